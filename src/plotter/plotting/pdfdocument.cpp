#include "pdfdocument.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/numbers.h"

#include <QFont>
#include <QFontMetricsF>
#include <QIODevice>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace penvora::plotter {

namespace {

QColor qcolor(const Color& c)
{
    return QColor::fromRgbF(std::clamp(c.r, 0.0, 1.0), std::clamp(c.g, 0.0, 1.0), std::clamp(c.b, 0.0, 1.0));
}

QFont font_of(double size)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(size);
    return f;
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

void draw_text(QPainter& p, double x, double y, const QString& text, double size, const Color& color, HAlign h,
               VAlign v)
{
    const QFont f = font_of(size);
    const QFontMetricsF fm(f, p.device());
    double left = x;
    const double w = fm.horizontalAdvance(text);
    if (h == HAlign::Center)
        left -= w / 2;
    else if (h == HAlign::Right)
        left -= w;
    double baseline = y;
    switch (v) {
    case VAlign::Baseline: break;
    case VAlign::Bottom: baseline -= fm.descent(); break;
    case VAlign::Top: baseline += fm.ascent(); break;
    case VAlign::Center: baseline += (fm.ascent() - fm.descent()) / 2; break;
    }
    p.setFont(f);
    p.setPen(qcolor(color));
    p.drawText(QPointF(left, baseline), text);
}

void draw_dots(QPainter& p, const Mapper& m, const DotGroup& g, std::vector<QPointF>& buf)
{
    const size_t n = std::min(g.x.size(), g.y.size());
    if (n == 0)
        return;
    buf.clear();
    buf.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const QPointF pt(std::round(m.mx(g.x[i]) * kDotScale), std::round(m.my(g.y[i]) * kDotScale));
        // A dot on top of the previous one of the same group changes nothing on paper.
        if (!buf.empty() && buf.back() == pt)
            continue;
        buf.push_back(pt);
    }
    QPen pen(qcolor(g.color));
    pen.setWidthF(g.size * kDotScale);
    pen.setCapStyle(Qt::RoundCap);
    p.save();
    p.scale(1.0 / kDotScale, 1.0 / kDotScale);
    p.setPen(pen);
    p.drawPoints(buf.data(), static_cast<int>(buf.size()));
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

void draw_secondary(QPainter& p, const QRectF& r, const Range& xlim, const SecondaryScale& s)
{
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
        const QFontMetricsF fm(font_of(s.tick_font_size), p.device());
        for (size_t i = 0; i < s.ticks.size() && i < s.tick_labels.size(); ++i) {
            const QString text = QString::fromStdString(s.tick_labels[i]);
            widest = std::max(widest, fm.horizontalAdvance(text));
            draw_text(p, r.right() + gap, m.my(s.ticks[i]), text, s.tick_font_size, s.tick_label_color, HAlign::Left,
                      VAlign::Center);
        }
        if (!s.label.empty()) {
            const QFontMetricsF lfm(font_of(s.label_font_size), p.device());
            const double x = r.right() + gap + widest + 2 + lfm.ascent();
            p.save();
            p.translate(x, r.center().y());
            p.rotate(90);
            draw_text(p, 0, 0, QString::fromStdString(s.label), s.label_font_size, s.label_color, HAlign::Center,
                      VAlign::Baseline);
            p.restore();
        }
    }
}

void draw_axes(QPainter& p, const Mapper& m)
{
    const double size = 4;
    QPen pen(Qt::black);
    pen.setWidthF(0.5);
    for (double t : nice_ticks(m.x)) {
        const double x = m.mx(t);
        p.setPen(pen);
        p.drawLine(QPointF(x, m.r.bottom()), QPointF(x, m.r.bottom() + 2));
        draw_text(p, x, m.r.bottom() + 3, tick_text(t), size, Color{}, HAlign::Center, VAlign::Top);
    }
    for (double t : nice_ticks(m.y)) {
        const double y = m.my(t);
        p.setPen(pen);
        p.drawLine(QPointF(m.r.left() - 2, y), QPointF(m.r.left(), y));
        draw_text(p, m.r.left() - 3, y, tick_text(t), size, Color{}, HAlign::Right, VAlign::Center);
    }
}

void paint_cell(QPainter& p, const Cell& c)
{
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
        draw_secondary(p, r, xl, *c.secondary);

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

    std::vector<QPointF> buf;
    for (const Item& it : items) {
        switch (it.kind) {
        case FrameKind:
            draw_frame(p, r, c.frame);
            break;
        case DotsKind:
            p.save();
            p.setClipRect(r);
            draw_dots(p, m, c.dots()[it.index], buf);
            p.restore();
            break;
        case RectKind:
            p.save();
            p.setClipRect(r.adjusted(-1, -1, 1, 1));
            draw_rect(p, m, c.rects()[it.index]);
            p.restore();
            break;
        case TextKind: {
            const TextItem& t = c.texts()[it.index];
            draw_text(p, m.mx(t.x), m.my(t.y), QString::fromStdString(t.text), t.font_size, t.color, t.halign,
                      t.valign);
            break;
        }
        }
    }
    if (c.axes_visible)
        draw_axes(p, m);
    if (!c.title.empty())
        draw_text(p, r.center().x(), r.top() - 3, QString::fromStdString(c.title), c.title_font_size, Color{},
                  HAlign::Center, VAlign::Baseline);
}

} // namespace

void paint_page(QPainter& painter, const Page& page)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const Cell& c : page.cells())
        paint_cell(painter, c);
}

namespace {

// Hands the PDF engine's output to the checked file writer. The engine does
// not look at the results of its writes, so the first failure is kept here
// for close() to report.
class CheckedFileDevice : public QIODevice {
public:
    explicit CheckedFileDevice(WholeFileWriter& file) : file_(file) { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }
    const std::optional<IoError>& error() const { return error_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (error_)
            return -1;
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
};

IoError pdf_error(const std::string& what, const std::string& path, const IoError& cause)
{
    const int code = cause.error_code();
    return IoError(what + " " + path + ": " + (code ? system_error_text(code) : std::string(cause.what())), code);
}

} // namespace

PdfDocument::PdfDocument(const std::string& path, const PageLayout& layout) : path_(path)
{
    try {
        file_ = std::make_unique<WholeFileWriter>(path);
    } catch (const IoError& e) {
        throw pdf_error("Cannot create the PDF file", path, e);
    }
    device_ = std::make_unique<CheckedFileDevice>(*file_);
    writer_ = std::make_unique<QPdfWriter>(device_.get());
    writer_->setCreator(QStringLiteral("Penvora"));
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
