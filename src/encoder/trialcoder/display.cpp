/*
 * Turns pen strokes into coloured dots on a scene and later maps clicks back to them. A caller
 * first gets scale and origin from _get_expand_ratio, then passes both to one of the two plotting
 * functions, which start on an empty scene and write each drawn point's screen position and item
 * pointer. The nearest-point searches and the recolouring functions work only from that stored
 * state, so they need a plot to have run first. Items belong to the scene; points merely borrow
 * them. Painting goes through a process-wide cache of dot images.
 */
#include "display.h"

#include "graphicsview.h"
#include "settings.h"

#include "penvora/errors.h"
#include "penvora/numbers.h"

#include <QBrush>
#include <QColor>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHash>
#include <QPainter>
#include <QPen>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace penvora::encoder::trialcoder {

namespace {

// Stands for "not drawn" in the searches below: they start from it and accept only strictly
// smaller distances, so an undrawn candidate can never win and the result stays null.
constexpr double infinity = std::numeric_limits<double>::infinity();

// Pointer and length are passed together, so the view need not end in a null character.
QColor to_qcolor(std::string_view color)
{
    return QColor(QLatin1String(color.data(), static_cast<int>(color.size())));
}

// A filled circle centred on (x, y), fill and outline in `color`, added to the scene.
QAbstractGraphicsShapeItem* add_dot(QGraphicsScene& scene, double x, double y, double r, const QPen& pen,
                                    const QBrush& brush)
{
    // The box is in scene coordinates and the item itself stays at position (0, 0). addItem then
    // hands ownership to the scene.
    auto* item = new DotItem(QRectF(x - r, y - r, 2 * r, 2 * r));
    item->setPen(pen);
    item->setBrush(brush);
    scene.addItem(item);
    return item;
}

// Drops the pointers without deleting anything, since the scene owns the items. The stroke's
// stored colour is left alone.
void forget_drawing(UiStroke& stroke)
{
    for (auto& p : stroke.trajectory) {
        p.ui = nullptr;
        p.screen_x.reset();
        p.screen_y.reset();
    }
}

// The stroke can be const because only the scene's items change; its stored `color` does not,
// which is what lets a highlight be undone later.
void paint_stroke(const UiStroke& stroke, const QColor& color)
{
    const QPen pen(color);
    const QBrush brush(color);
    for (const auto& p : stroke.trajectory)
        if (p.ui) {
            p.ui->setBrush(brush);
            p.ui->setPen(pen);
        }
}

template <typename Dot>
double distance2_of(const Dot& dot, QPointF coord)
{
    // Both coordinates must be present before they are dereferenced. Squared distance orders
    // points just as the true one does, without a root: a dot at (13, 14) and a click at (10, 10)
    // give 9 + 16 = 25.
    if (!dot.screen_x || !dot.screen_y)
        return infinity;
    const double dx = *dot.screen_x - coord.x();
    const double dy = *dot.screen_y - coord.y();
    return dx * dx + dy * dy;
}

// The result points into the caller's vector, so it is valid only while that vector is neither
// destroyed nor reallocated.
template <typename Dot>
const Dot* closest_dot(const std::vector<Dot>& dots, QPointF coord)
{
    const Dot* best = nullptr;
    double best_d = infinity;
    for (const auto& d : dots) {
        const double dist = distance2(d, coord);
        if (dist < best_d) {
            best_d = dist;
            best = &d;
        }
    }
    return best;
}

// The smallest distance of a drawn stroke's points; infinite otherwise.
double stroke_distance2(const UiStroke& stroke, QPointF coord)
{
    if (!is_drawn(stroke))
        return infinity;
    double best = infinity;
    for (const auto& p : stroke.trajectory)
        best = std::min(best, distance2(p, coord));
    return best;
}

} // namespace

namespace {

// One image per look of a dot, shared by every dot that looks the same.
struct DotLook {
    QRgb fill, outline;
    double diameter, pixel_ratio;
    bool operator==(const DotLook& o) const
    {
        return fill == o.fill && outline == o.outline && diameter == o.diameter && pixel_ratio == o.pixel_ratio;
    }
};

// Mixes the same four fields that operator== compares, so equal looks have equal hashes, as QHash
// requires.
uint qHash(const DotLook& look, uint seed = 0)
{
    return ::qHash(look.fill, seed) ^ ::qHash(look.outline, seed * 31 + 7) ^ ::qHash(look.diameter, seed) ^
           ::qHash(look.pixel_ratio, seed + 1);
}

// The dot drawn with its outline, centred in a square one pixel wider on
// each side than the dot's box.
const QPixmap& dot_image(const DotLook& look, const QPen& pen, const QBrush& brush)
{
    // The returned reference points into this table, and a later call may insert or clear. Use it
    // at once, as paint() does, and do not keep it.
    static QHash<DotLook, QPixmap> images;
    const auto it = images.constFind(look);
    if (it != images.constEnd())
        return *it;
    // Clearing comes before the new image is made and inserted, so the entry returned below
    // survives it.
    if (images.size() > 1000) // a palette's worth each; never reached in practice
        images.clear();
    // Side in device pixels, rounded up so that nothing is cut off: diameter 12 at ratio 1.25
    // gives 14 * 1.25 = 17.5, hence 18.
    const int side = static_cast<int>(std::ceil((look.diameter + 2) * look.pixel_ratio));
    QPixmap image(side, side);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pixmap still has ratio 1 here, so the painter is scaled by hand. Setting the pixmap's
    // ratio before painting would apply the scale twice.
    painter.scale(look.pixel_ratio, look.pixel_ratio);
    painter.setPen(pen);
    painter.setBrush(brush);
    painter.drawEllipse(QRectF(1, 1, look.diameter, look.diameter));
    // The painter must release the pixmap before it is altered and copied into the table.
    painter.end();
    image.setDevicePixelRatio(look.pixel_ratio);
    return *images.insert(look, image);
}

} // namespace

DotItem::DotItem(const QRectF& rect, QGraphicsItem* parent)
    : QAbstractGraphicsShapeItem(parent), rect_(rect), bounds_(rect.adjusted(-1, -1, 1, 1))
{
}

QPainterPath DotItem::shape() const
{
    QPainterPath path;
    path.addEllipse(rect_);
    return path;
}

void DotItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPen outline = pen();
    const QBrush fill = brush();
    // The key holds colours, width and pixel ratio only. Dots are therefore taken to be round and
    // to have pens that differ only in colour; a pen of another width or style would get whatever
    // image was cached first.
    const DotLook look{fill.color().rgba(), outline.color().rgba(), rect_.width(), ratio};
    // The image's one-pixel border matches the one by which bounds_ exceeds rect_, so the circle
    // lands exactly on rect_.
    painter->drawPixmap(bounds_.topLeft(), dot_image(look, outline, fill));
}

ExpandRatio _get_expand_ratio(const std::vector<UiTrajPoint>& dots, std::pair<int, int> screen_size,
                              int inner_margin, int outer_margin)
{
    // Must precede the calls to front(), which are undefined on an empty vector.
    if (dots.empty())
        throw ValueError("PEncoder problem: cannot scale a trial without points");
    double min_x = dots.front().x(), max_x = min_x, min_y = dots.front().y(), max_y = min_y;
    for (const auto& d : dots) {
        min_x = std::min(min_x, d.x());
        max_x = std::max(max_x, d.x());
        min_y = std::min(min_y, d.y());
        max_y = std::max(max_y, d.y());
    }
    // The added 1 keeps the extent positive, so a single point, or a perfectly straight horizontal
    // or vertical line, does not divide by zero below.
    const double width = max_x - min_x + 1;
    const double height = max_y - min_y + 1;
    const double margins = 2.0 * (inner_margin + outer_margin);
    const double avail_width = screen_size.first - margins;
    const double avail_height = screen_size.second - margins;
    ExpandRatio result;
    // One ratio serves both axes, so the writing keeps its proportions. With x from 0 to 999, y
    // from 0 to 499, a 1060 by 660 screen and margins 10 and 20, the available area is 1000 by
    // 600, the ratio is min(1, 1.2) = 1 and the size becomes 1020 by 520. The outer margin limits
    // the ratio but is not part of the size.
    result.ratio = std::min(avail_width / width, avail_height / height);
    result.offset = {min_x, min_y};
    result.top = max_y;
    result.size = {static_cast<int>(round_half_even(width * result.ratio)) + 2 * inner_margin,
                   static_cast<int>(round_half_even(height * result.ratio)) + 2 * inner_margin};
    return result;
}

const Palette& _palette_for(const UiCharacter& chr)
{
    // Comparing with 0 rather than 1 also classes negative odd numbers as odd.
    const bool odd = chr.char_num % 2 != 0;
    if (chr.extends)
        return odd ? REDS : PURPLES;
    return odd ? ORANGES : CYANS;
}

void _plot_dots_for_markup(const UiCharacterList& characters, GraphicsView& graphics_view,
                           std::pair<int, int> screen_size, double expand_ratio, std::pair<double, double> origin,
                           int margin)
{
    // Take the scene from this call and not from an earlier one, as the view may have switched to
    // a new scene. The old items live on briefly, but the loop below overwrites or clears every
    // point's pointer to them.
    QGraphicsScene& scene = graphics_view.clear_scene();
    scene.setSceneRect(0, 0, screen_size.first, screen_size.second);
    const double r = app_config.dot_radius;
    const QBrush label_brush(to_qcolor(LABEL_COLOR));

    int index = 0; // every character counts, also one that is not drawn
    for (const auto& chr : characters) {
        ++index;
        const bool hidden = chr->extends && !app_config.show_extending;
        const Palette& palette = _palette_for(*chr);
        // Counts on-paper strokes only, so strokes above the paper use up neither a colour nor a
        // label number.
        size_t i = 0;
        for (const auto& stroke : chr->strokes) {
            if (!stroke->on_paper || hidden) {
                forget_drawing(*stroke);
                continue;
            }
            // Strokes 0, 1 and 2 take the three colours in turn; all later ones share the last.
            const std::string_view color = palette[std::min<size_t>(i, palette.size() - 1)];
            stroke->color = std::string(color);
            const QColor qcolor = to_qcolor(color);
            const QPen pen(qcolor);
            const QBrush brush(qcolor);
            for (auto& p : stroke->trajectory) {
                // With origin (100, 900), ratio 0.5 and margin 10, the point (300, 800) lands at x
                // = 200 * 0.5 + 10 = 110 and y = 100 * 0.5 + 10 = 60.
                const double x = (p.x() - origin.first) * expand_ratio + margin;
                const double y = (origin.second - p.y()) * expand_ratio + margin;
                p.screen_x = x;
                p.screen_y = y;
                p.ui = add_dot(scene, x, y, r, pen, brush);
            }
            // Raised before the label is built, so labels count from 1. An empty on-paper stroke
            // still takes a number, but has no last point to put a label beside.
            ++i;
            if (stroke->empty())
                continue;
            // The second on-paper stroke of the third character reads "3.2", or "3.2(E2)" if it
            // extends 2.
            QString label = QStringLiteral("%1.%2").arg(index).arg(i);
            if (chr->extends)
                label += QStringLiteral("(E%1)").arg(*chr->extends);
            auto* text = new QGraphicsSimpleTextItem(label);
            text->setBrush(label_brush);
            const auto& last = stroke->trajectory.back();
            text->setPos(*last.screen_x + 2, *last.screen_y + 2);
            scene.addItem(text);
        }
    }
}

UiTrajPointForSplit::UiTrajPointForSplit(UiTrajPoint dot, std::string color)
    : dot(std::move(dot)), color(std::move(color))
{
}

std::string _split_grey(int level, int n_colors)
{
    // Level 0 gives 100 (#646464), level 10 of 10 gives 255 (#ffffff), and level 5 gives 177.5,
    // which rounds to the even 178 (#b2b2b2).
    const int grey = static_cast<int>(round_half_even(100 + 155.0 * level / n_colors));
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", grey, grey, grey);
    return text;
}

int _split_level(double pressure, double max_pressure, int n_colors)
{
    // Written as a negation so that NaN also ends up at level 0 instead of reaching the division.
    if (!(max_pressure > 0))
        return 0;
    // Ties go to the even level: with 10 colours, a quarter of the maximum is 2.5 and becomes 2,
    // while three quarters is 7.5 and becomes 8.
    return static_cast<int>(round_half_even(pressure / max_pressure * n_colors));
}

std::vector<UiTrajPointForSplit> _plot_dots_for_split(const std::vector<UiTrajPoint>& dot_list,
                                                      GraphicsView& graphics_view, std::pair<int, int> screen_size,
                                                      double expand_ratio, std::pair<double, double> origin,
                                                      int margin, int dot_radius, int n_colors)
{
    QGraphicsScene& scene = graphics_view.clear_scene();
    scene.setSceneRect(0, 0, screen_size.first, screen_size.second);

    double max_pressure = 0;
    for (const auto& d : dot_list)
        max_pressure = std::max(max_pressure, d.z());
    std::vector<int> levels;
    levels.reserve(dot_list.size());
    // The maximum comes from this same list, so the clamp matters for negative pressures, which
    // would otherwise match no level below and be lost from the result.
    for (const auto& d : dot_list)
        levels.push_back(std::clamp(_split_level(d.z(), max_pressure, n_colors), 0, n_colors));

    std::vector<UiTrajPointForSplit> result;
    result.reserve(dot_list.size());
    // One pass per level, darkest first: lighter dots enter the scene later and are painted over
    // darker ones. Within a level the points keep the order of the input list.
    for (int level = 0; level <= n_colors; ++level) {
        if (std::find(levels.begin(), levels.end(), level) == levels.end())
            continue;
        const std::string grey = _split_grey(level, n_colors);
        const QColor qcolor = to_qcolor(grey);
        const QPen pen(qcolor);
        const QBrush brush(qcolor);
        for (size_t k = 0; k < dot_list.size(); ++k) {
            if (levels[k] != level)
                continue;
            // Holds a copy of the point; screen position and item are stored in the wrapper,
            // leaving those of the stroke's own point untouched.
            UiTrajPointForSplit& p = result.emplace_back(dot_list[k], grey);
            const double x = (p.x() - origin.first) * expand_ratio + margin;
            const double y = (origin.second - p.y()) * expand_ratio + margin;
            p.screen_x = x;
            p.screen_y = y;
            p.graphics_item = add_dot(scene, x, y, dot_radius, pen, brush);
        }
    }
    return result;
}

double distance2(const UiTrajPoint& dot, QPointF coord)
{
    return distance2_of(dot, coord);
}

double distance2(const UiTrajPointForSplit& dot, QPointF coord)
{
    return distance2_of(dot, coord);
}

const UiTrajPointForSplit* _find_dot_closest_to(const std::vector<UiTrajPointForSplit>& dots, QPointF coord)
{
    return closest_dot(dots, coord);
}

const UiTrajPoint* _find_dot_closest_to(const std::vector<UiTrajPoint>& dots, QPointF coord)
{
    return closest_dot(dots, coord);
}

UiStrokePtr _find_stroke_closest_to(const std::vector<UiStrokePtr>& strokes, QPointF coord)
{
    UiStrokePtr best;
    double best_d = infinity;
    for (const auto& s : strokes) {
        // A stroke that is not drawn yields infinity here, so it needs no separate check.
        const double dist = stroke_distance2(*s, coord);
        if (dist < best_d) {
            best_d = dist;
            best = s;
        }
    }
    return best;
}

UiCharacterPtr _find_char_closest_to(const UiCharacterList& characters, QPointF coord)
{
    UiCharacterPtr best;
    double best_d = infinity;
    for (const auto& c : characters) {
        // Starts afresh for each character and shrinks to its nearest stroke; a character with
        // nothing drawn stays infinite and is passed over.
        double dist = infinity;
        for (const auto& s : c->strokes)
            if (s->on_paper)
                dist = std::min(dist, stroke_distance2(*s, coord));
        if (dist < best_d) {
            best_d = dist;
            best = c;
        }
    }
    return best;
}

void _set_stroke_color(const UiStroke& stroke, std::optional<std::string_view> color)
{
    if (color)
        paint_stroke(stroke, to_qcolor(*color));
    else if (!stroke.color.empty())
        paint_stroke(stroke, to_qcolor(stroke.color));
}

void _set_char_color(const UiCharacter& chr, std::optional<std::string_view> color)
{
    for (const auto& s : chr.strokes)
        if (s->on_paper)
            _set_stroke_color(*s, color);
}

void _set_chars_color(const UiCharacterList& chars_to_highlight, std::optional<std::string_view> color)
{
    for (const auto& c : chars_to_highlight)
        _set_char_color(*c, color);
}

bool is_drawn(const UiStroke& stroke)
{
    // Looking at the first point is enough, because the markup plot sets or clears the items of
    // all points of a stroke together.
    return stroke.on_paper && !stroke.empty() && stroke.trajectory.front().ui != nullptr;
}

bool is_drawn(const UiCharacter& chr)
{
    return std::any_of(chr.strokes.begin(), chr.strokes.end(), [](const UiStrokePtr& s) { return is_drawn(*s); });
}

} // namespace penvora::encoder::trialcoder
