#pragma once

// Drawing a trial as coloured dots in a GraphicsView, scaling it to the
// screen, finding what a click is nearest to, and recolouring.
//
// Positions on the screen are scene pixels (x right, y down); tablet y points
// up, so a tablet point (x, y) is drawn at ((x - smallest x) * ratio + margin,
// (largest y - y) * ratio + margin) and the coder sees the writing as it was
// written. Every dot is its own item (DotItem), so each point's `ui` is its
// own dot.

#include "encoder/manip/uimodel.h"

#include <QAbstractGraphicsShapeItem>
#include <QPointF>
#include <QRectF>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penvora::encoder::trialcoder {

class GraphicsView;

using manip::UiCharacter;
using manip::UiCharacterList;
using manip::UiCharacterPtr;
using manip::UiStroke;
using manip::UiStrokePtr;
using manip::UiTrajPoint;

// A filled circle in the box `rect`, fill in its brush's colour and outline
// in its pen's. It paints a small image shared by all dots of the same look
// rather than rasterising an ellipse each time: a trial of 10,000 dots then
// draws and recolours about ten times faster than with ellipse items
// (bench_trial_display).
class DotItem : public QAbstractGraphicsShapeItem {
public:
    explicit DotItem(const QRectF& rect, QGraphicsItem* parent = nullptr);

    enum { Type = UserType + 1 };
    int type() const override { return Type; }

    QRectF rect() const { return rect_; }
    QRectF boundingRect() const override { return bounds_; }
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QRectF rect_;
    QRectF bounds_; // the box and the outline's half pixel, rounded up
};

using Palette = std::array<std::string_view, 3>;

// Strokes of ordinary characters with an odd, resp. even, number.
inline constexpr Palette ORANGES{"#FF8B00", "#FF7F00", "#FF6600"};
inline constexpr Palette CYANS{"#00FFFF", "#A0FFFF", "#C0FFFF"};
// Strokes of extending characters with an odd, resp. even, number.
inline constexpr Palette REDS{"#FF0000", "#FF8080", "#FFA0A0"};
inline constexpr Palette PURPLES{"#BF0FF8", "#CE54F5", "#E191FA"};
// Every selection highlight, and the split dialog's marking.
inline constexpr std::string_view GREEN = "#00FF00";
// Stroke labels.
inline constexpr std::string_view LABEL_COLOR = "#FFFF00";

struct ExpandRatio {
    double ratio = 1;
    std::pair<double, double> offset;  // smallest x and y of the points, tablet units
    std::pair<int, int> size;          // (width, height) of the drawing area, pixels
    double top = 0;                    // largest y of the points, drawn at the top

    // The tablet position drawn at (margin, margin): smallest x, largest y.
    std::pair<double, double> origin() const { return {offset.first, top}; }
};

// The scale that fits the points into `screen_size` less 2 * (inner +
// outer) margins on each axis, and the drawing area that holds them with
// `inner_margin` on every side. ValueError for no points.
ExpandRatio _get_expand_ratio(const std::vector<UiTrajPoint>& dots, std::pair<int, int> screen_size,
                              int inner_margin, int outer_margin);

// The palette of a character's strokes: by its parity, and whether it extends.
const Palette& _palette_for(const UiCharacter& chr);

// Clears the scene and draws the trial for coding: each on-paper stroke's
// points as dots of app_config.dot_radius in the stroke's colour (stored in
// the stroke's `color`), each stroke labelled "{char index}.{stroke index}"
// (with "(E{base})" for an extending character) in yellow beside its last
// point. Extending characters are left out while app_config.show_extending is
// off. Every drawn point gets its screen position and its dot item; every
// point not drawn (above-paper strokes, hidden characters) loses both, so no
// point keeps an item of an earlier scene. The scene rectangle becomes
// (0, 0, screen_size). `origin` is the tablet position drawn at (margin,
// margin), ExpandRatio::origin().
void _plot_dots_for_markup(const UiCharacterList& characters, GraphicsView& graphics_view,
                           std::pair<int, int> screen_size, double expand_ratio, std::pair<double, double> origin,
                           int margin);

// One point of the split-stroke dialog: the stroke's point with its grey.
struct UiTrajPointForSplit {
    UiTrajPointForSplit(UiTrajPoint dot, std::string color);

    UiTrajPoint dot;
    std::string color; // "#rrggbb"
    QAbstractGraphicsShapeItem* graphics_item = nullptr; // owned by the scene; null until drawn
    std::optional<double> screen_x;
    std::optional<double> screen_y;

    double x() const { return dot.x(); }
    double y() const { return dot.y(); }
    double t() const { return dot.t(); }
};

// The grey of a pressure level from 0 to n_colors: 100 + 155 * level /
// n_colors rounded half to even, as "#vvvvvv" in lower-case hexadecimal.
std::string _split_grey(int level, int n_colors = 10);
// A point's pressure level: its pressure over `max_pressure`, times
// `n_colors`, rounded half to even (0 when max_pressure is not positive).
int _split_level(double pressure, double max_pressure, int n_colors = 10);

// Clears the scene and draws the points of one stroke in greys by pressure
// (lighter for more), radius `dot_radius`. Returns the drawn points ordered by
// level, then by time. The stroke's own points are not changed. The scene
// rectangle becomes (0, 0, screen_size); `origin` as for _plot_dots_for_markup.
std::vector<UiTrajPointForSplit> _plot_dots_for_split(const std::vector<UiTrajPoint>& dot_list,
                                                      GraphicsView& graphics_view, std::pair<int, int> screen_size,
                                                      double expand_ratio, std::pair<double, double> origin,
                                                      int margin, int dot_radius = 6, int n_colors = 10);

// Squared distance between a drawn point's screen position and a click;
// infinite for a point that is not drawn.
double distance2(const UiTrajPoint& dot, QPointF coord);
double distance2(const UiTrajPointForSplit& dot, QPointF coord);

// The drawn candidate nearest to the click; on equal distances the earlier
// one. Null when no candidate is drawn.
const UiTrajPointForSplit* _find_dot_closest_to(const std::vector<UiTrajPointForSplit>& dots, QPointF coord);
const UiTrajPoint* _find_dot_closest_to(const std::vector<UiTrajPoint>& dots, QPointF coord);
// By the nearest of a stroke's points.
UiStrokePtr _find_stroke_closest_to(const std::vector<UiStrokePtr>& strokes, QPointF coord);
// By the nearest of a character's on-paper points.
UiCharacterPtr _find_char_closest_to(const UiCharacterList& characters, QPointF coord);

// Paints fill and outline of each drawn point of the stroke in `color`, or in
// the stroke's own `color` when absent.
void _set_stroke_color(const UiStroke& stroke, std::optional<std::string_view> color);
// The same for each on-paper stroke of the character, resp. of each character.
void _set_char_color(const UiCharacter& chr, std::optional<std::string_view> color);
void _set_chars_color(const UiCharacterList& chars_to_highlight, std::optional<std::string_view> color);

// Whether the display drew the stroke: on the paper, with points, each with
// its dot item.
bool is_drawn(const UiStroke& stroke);
// Whether any on-paper stroke of the character is drawn.
bool is_drawn(const UiCharacter& chr);

} // namespace penvora::encoder::trialcoder
