#include "pdfdocument.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/numbers.h"

#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QIODevice>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointF>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace penvora::plotter {

namespace {

QColor qcolor(const Color& c)
{
    return QColor::fromRgbF(std::clamp(c.r, 0.0, 1.0), std::clamp(c.g, 0.0, 1.0), std::clamp(c.b, 0.0, 1.0));
}

// Dots are placed on a grid of 1/20 point, finer than any printer resolves:
// whole-number coordinates in a scaled system keep the PDF's numbers short,
// which makes files smaller and faster to write.
constexpr double kDotScale = 20.0;

QString tick_text(double v)
{
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::fromStdString(format_int(static_cast<long long>(v)));
    return QString::number(v, 'g', 6);
}

struct Mapper {
    QRectF r;
    Range x, y;
    double mx(double v) const { return r.left() + (v - x.low) / x.span() * r.width(); }
    double my(double v) const { return r.bottom() - (v - y.low) / y.span() * r.height(); }
};

// `text` laid out on one line, left to right whatever its first letter says:
// a title keeps the order of its template, and right-to-left runs (Hebrew,
// Arabic) read in their own order inside it.
struct Line {
    std::vector<QGlyphRun> runs; // positions from the line's top-left corner
    double width = 0;
    double ascent = 0;
};

// What painting a page needs besides the painter: fonts by size, made once
// per page, and scratch space reused from cell to cell.
struct Kit {
    explicit Kit(QPainter& painter) : p(painter) {}

    struct Font {
        double size;
        QFont font;
        QFontMetricsF metrics;
    };
    // DejaVu Sans at `size` points; Qt draws what it lacks (CJK, for one) in a
    // font of the system that has it, glyph by glyph.
    const Font& font(double size)
    {
        for (const Font& f : fonts)
            if (f.size == size)
                return f;
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(size);
        // Resolved for the device, so that text layouts measure in its units.
        const QFont on_device(f, p.device());
        fonts.push_back({size, on_device, QFontMetricsF(on_device, p.device())});
        return fonts.back();
    }

    // Lines of text already laid out on this page (cell numbers and scale
    // labels come back often).
    const Line& line(const QString& text, double size);

    QPainter& p;
    std::deque<Font> fonts;
    std::map<std::pair<double, QString>, Line> lines;
    std::vector<QRectF> squares;
    std::vector<QPointF> points;
};

const Line& Kit::line(const QString& text, double size)
{
    const Font& f = font(size);
    auto [it, added] = lines.try_emplace(std::make_pair(size, text));
    if (!added)
        return it->second;
    QString one = text;
    for (QChar& c : one)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    QTextLayout layout(one, f.font, p.device());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine tl = layout.createLine();
    layout.endLayout();
    Line& l = it->second;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    l.runs.assign(runs.begin(), runs.end());
    l.width = tl.naturalTextWidth();
    l.ascent = tl.ascent();
    return l;
}

double text_width(Kit& k, const QString& text, double size)
{
    return k.line(text, size).width;
}

// Draws one line of text with its anchor at (x, y), in page coordinates.
void draw_text(Kit& k, double x, double y, const QString& text, double size, const Color& color, HAlign h, VAlign v)
{
    if (text.isEmpty())
        return;
    const Kit::Font& f = k.font(size);
    const Line& line = k.line(text, size);
    double left = x;
    if (h != HAlign::Left)
        left -= h == HAlign::Center ? line.width / 2 : line.width;
    // Placed by the base font's measures, so that a line's baseline does not
    // move with the scripts it holds.
    double baseline = y;
    switch (v) {
    case VAlign::Baseline: break;
    case VAlign::Bottom: baseline -= f.metrics.descent(); break;
    case VAlign::Top: baseline += f.metrics.ascent(); break;
    case VAlign::Center: baseline += (f.metrics.ascent() - f.metrics.descent()) / 2; break;
    }
    k.p.setPen(qcolor(color));
    const QPointF origin(left, baseline - line.ascent);
    for (const QGlyphRun& run : line.runs)
        k.p.drawGlyphRun(origin, run);
}

// One run of dot groups of a cell: the clip and the scale are set once for the
// run, and only the pen changes from group to group, so the page says little
// besides the dots. Each dot is a square of 1/20 point around its centre,
// stroked with a round pen that much narrower than the dot: on paper a round
// dot of the group's size, and in the file one short "re" where a point would
// be a path of two segments. The squares are drawn in units of 1/40 point so
// that their corners, like the centres, are whole numbers, counted from the
// grid point nearest the cell's corner so that they stay short.
void draw_dots(Kit& k, const QRectF& clip, const Mapper& m, const Cell& c, const size_t* groups, size_t n_groups)
{
    QPainter& p = k.p;
    std::vector<QRectF>& squares = k.squares;
    std::vector<QPointF>& points = k.points;
    constexpr double unit = 2 * kDotScale;
    const double ox = std::round(clip.left() * kDotScale), oy = std::round(clip.top() * kDotScale);
    p.save();
    p.setClipRect(clip);
    p.translate(ox / kDotScale, oy / kDotScale);
    p.scale(1.0 / unit, 1.0 / unit);
    p.setBrush(Qt::NoBrush);
    QPen pen;
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    for (size_t gi = 0; gi < n_groups; ++gi) {
        const DotGroup& g = c.dots()[groups[gi]];
        const size_t n = std::min(g.x.size(), g.y.size());
        if (n == 0)
            continue;
        const double width = g.size * unit;
        pen.setColor(qcolor(g.color));
        if (width >= 4) {
            squares.clear();
            for (size_t i = 0; i < n; ++i) {
                const double x = 2 * (std::round(m.mx(g.x[i]) * kDotScale) - ox) - 1;
                const double y = 2 * (std::round(m.my(g.y[i]) * kDotScale) - oy) - 1;
                // A dot on top of the previous one of the same group changes nothing on paper.
                if (!squares.empty() && squares.back().x() == x && squares.back().y() == y)
                    continue;
                squares.emplace_back(x, y, 2, 2);
            }
            pen.setWidthF(width - 2);
            p.setPen(pen);
            p.drawRects(squares.data(), static_cast<int>(squares.size()));
        } else {
            // Dots of less than 0.1 point, where the square would show.
            points.clear();
            for (size_t i = 0; i < n; ++i) {
                const QPointF pt(2 * (std::round(m.mx(g.x[i]) * kDotScale) - ox),
                                 2 * (std::round(m.my(g.y[i]) * kDotScale) - oy));
                if (!points.empty() && points.back() == pt)
                    continue;
                points.push_back(pt);
            }
            pen.setWidthF(width);
            p.setPen(pen);
            p.drawPoints(points.data(), static_cast<int>(points.size()));
        }
    }
    p.restore();
}

void draw_rect(QPainter& p, const Mapper& m, const RectItem& r)
{
    const double x0 = m.mx(r.x), x1 = m.mx(r.x + r.width);
    const double y0 = m.my(r.y), y1 = m.my(r.y + r.height);
    QPen pen(qcolor(r.edge_color));
    pen.setWidthF(r.line_width);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(QPointF(std::min(x0, x1), std::min(y0, y1)), QPointF(std::max(x0, x1), std::max(y0, y1))));
}

void draw_frame(QPainter& p, const QRectF& r, const Frame& f)
{
    if (!f.visible)
        return;
    QPen pen(qcolor(f.color));
    pen.setWidthF(f.line_width);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}

void draw_secondary(Kit& k, const QRectF& r, const Range& xlim, const SecondaryScale& s)
{
    QPainter& p = k.p;
    if (!(s.ylim.span() > 0) || !(xlim.span() > 0))
        return;
    const Mapper m{r, xlim, s.ylim};
    p.save();
    p.setClipRect(r);
    if (s.grid_color) {
        QPen pen(qcolor(*s.grid_color));
        pen.setWidthF(s.grid_line_width);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        for (double t : s.ticks) {
            const double y = m.my(t);
            p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        }
    }
    for (const auto& g : s.bars) {
        p.setPen(Qt::NoPen);
        p.setBrush(qcolor(g.color));
        const double w = g.width / xlim.span() * r.width();
        const size_t n = std::min(g.x.size(), g.heights.size());
        for (size_t i = 0; i < n; ++i) {
            const double cx = m.mx(g.x[i]);
            const double y0 = m.my(0), y1 = m.my(g.heights[i]);
            p.drawRect(QRectF(QPointF(cx - w / 2, std::min(y0, y1)), QPointF(cx + w / 2, std::max(y0, y1))));
        }
    }
    p.restore();
    if (s.frame_visible)
        draw_frame(p, r, Frame{});
    if (!s.tick_labels.empty()) {
        const double gap = s.tick_length + 2;
        double widest = 0;
        for (size_t i = 0; i < s.ticks.size() && i < s.tick_labels.size(); ++i) {
            const QString text = QString::fromStdString(s.tick_labels[i]);
            widest = std::max(widest, text_width(k, text, s.tick_font_size));
            draw_text(k, r.right() + gap, m.my(s.ticks[i]), text, s.tick_font_size, s.tick_label_color, HAlign::Left,
                      VAlign::Center);
        }
        if (!s.label.empty()) {
            const double x = r.right() + gap + widest + 2 + k.font(s.label_font_size).metrics.ascent();
            p.save();
            p.translate(x, r.center().y());
            p.rotate(90);
            draw_text(k, 0, 0, QString::fromStdString(s.label), s.label_font_size, s.label_color, HAlign::Center,
                      VAlign::Baseline);
            p.restore();
        }
    }
}

void draw_axes(Kit& k, const Mapper& m)
{
    QPainter& p = k.p;
    const double size = 4;
    QPen pen(Qt::black);
    pen.setWidthF(0.5);
    for (double t : nice_ticks(m.x)) {
        const double x = m.mx(t);
        p.setPen(pen);
        p.drawLine(QPointF(x, m.r.bottom()), QPointF(x, m.r.bottom() + 2));
        draw_text(k, x, m.r.bottom() + 3, tick_text(t), size, Color{}, HAlign::Center, VAlign::Top);
    }
    for (double t : nice_ticks(m.y)) {
        const double y = m.my(t);
        p.setPen(pen);
        p.drawLine(QPointF(m.r.left() - 2, y), QPointF(m.r.left(), y));
        draw_text(k, m.r.left() - 3, y, tick_text(t), size, Color{}, HAlign::Right, VAlign::Center);
    }
}

void paint_cell(Kit& k, const Cell& c)
{
    QPainter& p = k.p;
    if (!c.visible)
        return;
    const QRectF r(c.box.left, c.box.top, c.box.width, c.box.height);
    Range xl = c.xlim(), yl = c.ylim();
    if (!(xl.span() != 0) || !std::isfinite(xl.span()))
        xl = {xl.low - 0.5, xl.low + 0.5};
    if (!(yl.span() != 0) || !std::isfinite(yl.span()))
        yl = {yl.low - 0.5, yl.low + 0.5};
    const Mapper m{r, xl, yl};

    if (!c.transparent_background)
        p.fillRect(r, Qt::white);
    if (c.secondary)
        draw_secondary(k, r, xl, *c.secondary);

    // Everything of the cell's own layer in stacking order; the frame sits at 2.5.
    enum Kind { FrameKind, DotsKind, RectKind, TextKind };
    struct Item {
        double z;
        Kind kind;
        size_t index;
    };
    std::vector<Item> items;
    items.push_back({2.5, FrameKind, 0});
    for (size_t i = 0; i < c.dots().size(); ++i)
        items.push_back({c.dots()[i].zorder, DotsKind, i});
    for (size_t i = 0; i < c.rects().size(); ++i)
        items.push_back({c.rects()[i].zorder, RectKind, i});
    for (size_t i = 0; i < c.texts().size(); ++i)
        items.push_back({c.texts()[i].zorder, TextKind, i});
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.z < b.z; });

    // Items of one kind that follow each other share their clip and state.
    std::vector<size_t> run;
    for (size_t i = 0; i < items.size();) {
        size_t j = i + 1;
        while (j < items.size() && items[j].kind == items[i].kind)
            ++j;
        switch (items[i].kind) {
        case FrameKind:
            draw_frame(p, r, c.frame);
            break;
        case DotsKind:
            run.clear();
            for (size_t n = i; n < j; ++n)
                run.push_back(items[n].index);
            draw_dots(k, r, m, c, run.data(), run.size());
            break;
        case RectKind:
            p.save();
            p.setClipRect(r.adjusted(-1, -1, 1, 1));
            for (size_t n = i; n < j; ++n)
                draw_rect(p, m, c.rects()[items[n].index]);
            p.restore();
            break;
        case TextKind:
            for (size_t n = i; n < j; ++n) {
                const TextItem& t = c.texts()[items[n].index];
                draw_text(k, m.mx(t.x), m.my(t.y), QString::fromStdString(t.text), t.font_size, t.color, t.halign,
                          t.valign);
            }
            break;
        }
        i = j;
    }
    if (c.axes_visible)
        draw_axes(k, m);
    if (!c.title.empty())
        draw_text(k, r.center().x(), r.top() - 3, QString::fromStdString(c.title), c.title_font_size, Color{},
                  HAlign::Center, VAlign::Baseline);
}

} // namespace

void paint_page(QPainter& painter, const Page& page)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    Kit kit(painter);
    for (const Cell& c : page.cells())
        paint_cell(kit, c);
}

namespace {

// Puts `when` in place of the creation date that the PDF engine writes (the
// time of writing, to the second, in the local time zone) when `data` holds
// it. The text keeps its length, so the engine's byte offsets stay right.
bool stamp_creation_date(QByteArray& data, const QDateTime& when)
{
    static const QByteArray key = QByteArrayLiteral("/CreationDate (D:");
    constexpr int digits = 14; // yyyyMMddHHmmss
    const int at = data.indexOf(key);
    if (at < 0 || at + key.size() + digits > data.size())
        return false;
    // The engine writes the time zone after the digits from its own clock.
    const QByteArray stamp = when.toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                                 .toString(QStringLiteral("yyyyMMddHHmmss"))
                                 .toLatin1();
    if (stamp.size() != digits)
        return false;
    for (int i = 0; i < digits; ++i)
        if (!std::isdigit(static_cast<unsigned char>(data[at + key.size() + i])))
            return false;
    data.replace(at + key.size(), digits, stamp);
    return true;
}

// Hands the PDF engine's output to the checked file writer. The engine does
// not look at the results of its writes, so the first failure is kept here
// for close() to report. A chosen creation date goes into the head of the
// file as it passes: the engine writes the date in its first few hundred
// bytes, in one piece.
class CheckedFileDevice : public QIODevice {
public:
    CheckedFileDevice(WholeFileWriter& file, std::optional<QDateTime> created)
        : file_(file), created_(std::move(created))
    {
        open(QIODevice::WriteOnly);
    }
    bool isSequential() const override { return true; }
    const std::optional<IoError>& error() const { return error_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (error_)
            return -1;
        constexpr qint64 head = 4096;
        QByteArray chunk;
        if (created_ && written_ < head) {
            chunk = QByteArray(data, static_cast<int>(len));
            if (stamp_creation_date(chunk, *created_))
                created_.reset();
            data = chunk.constData();
        }
        written_ += len;
        try {
            file_.write(std::string_view(data, static_cast<size_t>(len)));
            return len;
        } catch (const IoError& e) {
            error_ = e;
            return -1;
        }
    }

private:
    WholeFileWriter& file_;
    std::optional<IoError> error_;
    std::optional<QDateTime> created_;
    qint64 written_ = 0;
};

IoError pdf_error(const std::string& what, const std::string& path, const IoError& cause)
{
    const int code = cause.error_code();
    return IoError(what + " " + path + ": " + (code ? system_error_text(code) : std::string(cause.what())), code);
}

} // namespace

PdfDocument::PdfDocument(const std::string& path, const PageLayout& layout, const DocumentInfo& info) : path_(path)
{
    try {
        file_ = std::make_unique<WholeFileWriter>(path);
    } catch (const IoError& e) {
        throw pdf_error("Cannot create the PDF file", path, e);
    }
    device_ = std::make_unique<CheckedFileDevice>(*file_, info.created);
    writer_ = std::make_unique<QPdfWriter>(device_.get());
    writer_->setTitle(QString::fromStdString(info.title));
    writer_->setCreator(QString::fromStdString(info.creator));
    writer_->setResolution(72);
    writer_->setPageSize(QPageSize(QSizeF(layout.width, layout.height), QPageSize::Point));
    writer_->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(writer_.get())) {
        release();
        throw IoError("Cannot create the PDF file " + path);
    }
}

PdfDocument::~PdfDocument()
{
    release();
}

void PdfDocument::release() noexcept
{
    if (painter_ && painter_->isActive())
        painter_->end();
    painter_.reset();
    writer_.reset();
    device_.reset();
    file_.reset(); // discards the temporary file unless it was committed
}

void PdfDocument::add_page(const Page& page)
{
    if (!painter_)
        throw Error("The PDF file " + path_ + " is already closed");
    if (pages_ > 0)
        writer_->newPage();
    paint_page(*painter_, page);
    ++pages_;
}

void PdfDocument::close()
{
    if (!painter_)
        return;
    const bool ended = painter_->end();
    painter_.reset();
    writer_.reset();
    const std::optional<IoError> failure = static_cast<CheckedFileDevice*>(device_.get())->error();
    try {
        if (failure)
            throw pdf_error("Cannot complete the PDF file", path_, *failure);
        if (!ended)
            throw IoError("Cannot complete the PDF file " + path_);
        try {
            file_->commit();
        } catch (const IoError& e) {
            throw pdf_error("Cannot complete the PDF file", path_, e);
        }
    } catch (...) {
        release();
        throw;
    }
    release();
}

} // namespace penvora::plotter
