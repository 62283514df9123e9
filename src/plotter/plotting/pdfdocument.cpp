#include "pdfdocument.h"

#include "pdftext.h"
#include "pdfwriter.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/numbers.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace penvora::plotter {

using pdf::append_int;
using pdf::append_number;

namespace {

// Dots are placed on a grid of 1/20 point, finer than any printer resolves:
// whole-number coordinates in a scaled system keep the content's numbers
// short, which makes files smaller and faster to write.
constexpr double kDotScale = 20.0;

QString tick_text(double v)
{
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::fromStdString(format_int(static_cast<long long>(v)));
    return QString::number(v, 'g', 6);
}

// Data coordinates of a cell to page coordinates.
struct Mapper {
    Mapper(double left, double top, double width, double height, Range x, Range y)
        : left(left), top(top), width(width), height(height), x(x), y(y), kx(width / x.span()),
          ky(height / y.span())
    {
    }
    double left, top, width, height;
    Range x, y;
    double kx, ky; // points per data unit
    double right() const { return left + width; }
    double bottom() const { return top + height; }
    double mx(double v) const { return left + (v - x.low) * kx; }
    double my(double v) const { return top + height - (v - y.low) * ky; }
};

// A plane transform as PDF writes it: x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    double map_x(double x, double y) const { return a * x + c * y + e; }
    double map_y(double x, double y) const { return b * x + d * y + f; }
};

// One page's content stream. Page coordinates are points from the top-left
// corner, y down, as in the page model; the stream starts by turning PDF's
// y-up space into that. The graphics state is tracked so that colours, widths,
// caps and joins are written only when they change.
class Content {
public:
    std::string s;

    void start(double page_height)
    {
        s.clear();
        stack_.clear();
        gs_ = State{};
        s += "1 0 0 -1 0 ";
        append_number(s, page_height);
        s += " cm\n";
    }
    void save()
    {
        s += "q\n";
        stack_.push_back(gs_);
    }
    void restore()
    {
        s += "Q\n";
        gs_ = stack_.back();
        stack_.pop_back();
    }
    void num(double v)
    {
        append_number(s, v);
        s += ' ';
    }
    void stroke_color(const Color& c)
    {
        if (!gs_.stroke || *gs_.stroke != c)
            color(c, "G\n", "RG\n");
        gs_.stroke = c;
    }
    void fill_color(const Color& c)
    {
        if (!gs_.fill || *gs_.fill != c)
            color(c, "g\n", "rg\n");
        gs_.fill = c;
    }
    void line_width(double w)
    {
        if (gs_.width != w) {
            num(w);
            s += "w\n";
        }
        gs_.width = w;
    }
    // 0 butt, 1 round, 2 square
    void cap(int c)
    {
        if (gs_.cap != c) {
            append_int(s, c);
            s += " J\n";
        }
        gs_.cap = c;
    }
    // 0 miter, 1 round, 2 bevel
    void join(int j)
    {
        if (gs_.join != j) {
            append_int(s, j);
            s += " j\n";
        }
        gs_.join = j;
    }
    void rect(double x, double y, double w, double h)
    {
        num(x);
        num(y);
        num(w);
        num(h);
        s += "re\n";
    }
    void clip_rect(double x, double y, double w, double h)
    {
        rect(x, y, w, h);
        s += "W n\n";
    }
    void line(double x0, double y0, double x1, double y1)
    {
        num(x0);
        num(y0);
        s += "m ";
        num(x1);
        num(y1);
        s += "l\n";
    }
    void matrix(const Affine& m, const char* op)
    {
        num(m.a);
        num(m.b);
        num(m.c);
        num(m.d);
        num(m.e);
        num(m.f);
        s += op;
    }

private:
    void color(const Color& c, const char* grey_op, const char* rgb_op)
    {
        const double r = std::clamp(c.r, 0.0, 1.0), g = std::clamp(c.g, 0.0, 1.0), b = std::clamp(c.b, 0.0, 1.0);
        if (r == g && g == b) {
            num(r);
            s += grey_op;
            return;
        }
        num(r);
        num(g);
        num(b);
        s += rgb_op;
    }

    struct State {
        // PDF's initial state: black, width 1, butt caps, miter joins.
        std::optional<Color> stroke = Color{}, fill = Color{};
        double width = 1;
        int cap = 0, join = 0;
    };
    State gs_;
    std::vector<State> stack_;
};

} // namespace

struct PdfDocument::Impl {
    Impl(const std::string& path, int level) : file(path), out(file), deflater(level), pages_deflater(level) {}

    WholeFileWriter file;
    pdf::ObjectWriter out;
    pdf::Deflater deflater;              // fonts and forms
    pdf::BackgroundDeflater pages_deflater; // each page while the next is drawn
    pdf::FontSet fonts;
    std::unique_ptr<pdf::TextLayouter> text;
    PageLayout layout;
    DocumentInfo info;
    int catalog = 0, pages = 0, resources = 0, info_object = 0;
    std::vector<int> page_objects;
    Content content;
    std::vector<size_t> run;

    void paint_cell(const Cell& c);
    void draw_dots(const Mapper& m, const Cell& c, const size_t* groups, size_t n_groups);
    void draw_rect(const Mapper& m, const RectItem& r);
    void draw_frame(double left, double top, double width, double height, const Frame& f);
    void draw_secondary(const Mapper& cell, const SecondaryScale& s);
    void draw_axes(const Mapper& m);
    void draw_text(double x, double y, const QString& text, double size, const Color& color, HAlign h, VAlign v,
                   const Affine& frame = {});
    void write_pending_page();
    void write_trailer();
};

// One run of dot groups of a cell: the clip and the scale are set once for the
// run, and only the pen changes from group to group, so the page says little
// besides the dots. Each dot is a square of 1/20 point around its centre,
// stroked with a round pen that much narrower than the dot: on paper a round
// dot of the group's size, and in the file one short "re". The squares are
// drawn in units of 1/40 point so that their corners, like the centres, are
// whole numbers, counted from the grid point nearest the cell's corner so
// that they stay short.
void PdfDocument::Impl::draw_dots(const Mapper& m, const Cell& c, const size_t* groups, size_t n_groups)
{
    Content& k = content;
    constexpr double unit = 2 * kDotScale;
    const double ox = std::round(m.left * kDotScale), oy = std::round(m.top * kDotScale);
    k.save();
    k.clip_rect(m.left, m.top, m.width, m.height);
    k.matrix({1 / unit, 0, 0, 1 / unit, ox / kDotScale, oy / kDotScale}, "cm\n");
    k.cap(1);
    k.join(1);
    std::string& s = k.s;
    for (size_t gi = 0; gi < n_groups; ++gi) {
        const DotGroup& g = c.dots()[groups[gi]];
        const size_t n = std::min(g.x.size(), g.y.size());
        if (n == 0)
            continue;
        const double width = g.size * unit;
        k.stroke_color(g.color);
        long long px = 0, py = 0;
        bool any = false;
        // Dots of less than 0.1 point, where the square would show, are a
        // point instead, which a round pen paints as a dot.
        const bool squares = width >= 4;
        k.line_width(squares ? width - 2 : width);
        const long long corner = squares ? 1 : 0; // a square starts at its corner, one unit from the centre
        for (size_t i = 0; i < n; ++i) {
            const long long x = 2 * (std::llround(m.mx(g.x[i]) * kDotScale) - static_cast<long long>(ox)) - corner;
            const long long y = 2 * (std::llround(m.my(g.y[i]) * kDotScale) - static_cast<long long>(oy)) - corner;
            // A dot on top of the previous one of the same group changes nothing on paper.
            if (any && x == px && y == py)
                continue;
            any = true;
            px = x;
            py = y;
            append_int(s, x);
            s += ' ';
            append_int(s, y);
            if (squares) {
                s += " 2 2 re\n";
            } else {
                s += " m ";
                append_int(s, x);
                s += ' ';
                append_int(s, y);
                s += " l\n";
            }
        }
        s += "S\n";
    }
    k.restore();
}

void PdfDocument::Impl::draw_rect(const Mapper& m, const RectItem& r)
{
    const double x0 = m.mx(r.x), x1 = m.mx(r.x + r.width);
    const double y0 = m.my(r.y), y1 = m.my(r.y + r.height);
    content.stroke_color(r.edge_color);
    content.line_width(r.line_width);
    content.join(0);
    content.rect(std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
    content.s += "S\n";
}

void PdfDocument::Impl::draw_frame(double left, double top, double width, double height, const Frame& f)
{
    if (!f.visible)
        return;
    content.stroke_color(f.color);
    content.line_width(f.line_width);
    content.cap(2);
    content.join(0);
    content.rect(left, top, width, height);
    content.s += "S\n";
}

// One line of text with its anchor at (x, y), in the coordinates of `frame`
// (page coordinates when it is the identity).
void PdfDocument::Impl::draw_text(double x, double y, const QString& text, double size, const Color& color, HAlign h,
                                  VAlign v, const Affine& frame)
{
    if (text.isEmpty())
        return;
    const pdf::TextLayouter::Metrics fm = this->text->metrics(size);
    const pdf::Line& line = this->text->line(text, size);
    double left = x;
    if (h != HAlign::Left)
        left -= h == HAlign::Center ? line.width / 2 : line.width;
    // Placed by the base font's measures, so that a line's baseline does not
    // move with the scripts it holds.
    double baseline = y;
    switch (v) {
    case VAlign::Baseline: break;
    case VAlign::Bottom: baseline -= fm.descent; break;
    case VAlign::Top: baseline += fm.ascent; break;
    case VAlign::Center: baseline += (fm.ascent - fm.descent) / 2; break;
    }
    const double ox = left, oy = baseline - line.ascent;
    Content& k = content;
    std::string& s = k.s;

    // Glyphs of fonts that are not embedded are drawn as outlines first
    // (forms may not be drawn inside a text object).
    for (const pdf::GlyphRun& run : line.runs) {
        const pdf::FontSet::Font& font = fonts.fonts()[static_cast<size_t>(run.font)];
        if (font.mode != pdf::FontSet::Mode::Outlines)
            continue;
        k.fill_color(color);
        const double scale = run.size / 1000;
        for (size_t i = 0; i < run.cids.size(); ++i) {
            const double gx = ox + run.x[i], gy = oy + run.y[i];
            s += "q ";
            k.matrix({frame.a * scale, frame.b * scale, frame.c * scale, frame.d * scale, frame.map_x(gx, gy),
                      frame.map_y(gx, gy)},
                     "cm /O");
            append_int(s, font.outline[run.cids[i] - 1]);
            s += " Do Q\n";
        }
    }

    k.fill_color(color);
    s += "BT\n";
    bool invisible = false;
    for (const pdf::GlyphRun& run : line.runs) {
        const pdf::FontSet::Font& font = fonts.fonts()[static_cast<size_t>(run.font)];
        const bool outlines = font.mode == pdf::FontSet::Mode::Outlines;
        if (outlines != invisible) {
            s += outlines ? "3 Tr\n" : "0 Tr\n";
            invisible = outlines;
        }
        s += "/F";
        append_int(s, run.font + 1);
        s += ' ';
        append_number(s, run.size);
        s += " Tf\n";
        // Each glyph at the place the layout gave it: a text matrix where the
        // line (or a mark) starts, then the glyphs with the differences
        // between their places and the fonts' advances, in 1/1000 em.
        double pen = 0; // where the next glyph goes without adjustment, from the matrix's origin
        double start_y = 0, start_x = 0;
        bool open = false, in_string = false;
        for (size_t i = 0; i < run.cids.size(); ++i) {
            const double gx = run.x[i], gy = run.y[i];
            if (!open || gy != start_y) {
                if (open)
                    s += in_string ? ">]TJ\n" : "]TJ\n";
                const double px = ox + gx, py = oy + gy;
                k.matrix({frame.a, frame.b, -frame.c, -frame.d, frame.map_x(px, py), frame.map_y(px, py)}, "Tm\n[");
                open = true;
                in_string = false;
                start_x = gx;
                start_y = gy;
                pen = 0;
            }
            const long long adjust = std::llround(-(gx - start_x - pen) * 1000 / run.size);
            if (adjust != 0) {
                if (in_string)
                    s += '>';
                append_int(s, adjust);
                in_string = false;
                pen -= static_cast<double>(adjust) * run.size / 1000;
            }
            if (!in_string)
                s += '<';
            in_string = true;
            const unsigned cid = run.cids[i];
            static const char digits[] = "0123456789ABCDEF";
            s += digits[(cid >> 12) & 15];
            s += digits[(cid >> 8) & 15];
            s += digits[(cid >> 4) & 15];
            s += digits[cid & 15];
            pen += font.width[cid - 1] * run.size / 1000;
        }
        if (open)
            s += in_string ? ">]TJ\n" : "]TJ\n";
    }
    s += "ET\n";
}

void PdfDocument::Impl::draw_secondary(const Mapper& cell, const SecondaryScale& sc)
{
    if (!(sc.ylim.span() > 0) || !(cell.x.span() > 0))
        return;
    Content& k = content;
    const Mapper m{cell.left, cell.top, cell.width, cell.height, cell.x, sc.ylim};
    k.save();
    k.clip_rect(m.left, m.top, m.width, m.height);
    if (sc.grid_color) {
        k.stroke_color(*sc.grid_color);
        k.line_width(sc.grid_line_width);
        k.cap(0);
        for (double t : sc.ticks) {
            const double y = m.my(t);
            k.line(m.left, y, m.right(), y);
        }
        k.s += "S\n";
    }
    for (const auto& g : sc.bars) {
        k.fill_color(g.color);
        const double w = g.width / m.x.span() * m.width;
        const size_t n = std::min(g.x.size(), g.heights.size());
        for (size_t i = 0; i < n; ++i) {
            const double cx = m.mx(g.x[i]);
            const double y0 = m.my(0), y1 = m.my(g.heights[i]);
            k.rect(cx - w / 2, std::min(y0, y1), w, std::fabs(y1 - y0));
        }
        if (n > 0)
            k.s += "f\n";
    }
    k.restore();
    if (sc.frame_visible)
        draw_frame(m.left, m.top, m.width, m.height, Frame{});
    if (!sc.tick_labels.empty()) {
        const double gap = sc.tick_length + 2;
        double widest = 0;
        for (size_t i = 0; i < sc.ticks.size() && i < sc.tick_labels.size(); ++i) {
            const QString t = QString::fromStdString(sc.tick_labels[i]);
            if (!t.isEmpty())
                widest = std::max(widest, text->line(t, sc.tick_font_size).width);
            draw_text(m.right() + gap, m.my(sc.ticks[i]), t, sc.tick_font_size, sc.tick_label_color, HAlign::Left,
                      VAlign::Center);
        }
        if (!sc.label.empty()) {
            // Read from top to bottom, beside the labels.
            const double x = m.right() + gap + widest + 2 + text->metrics(sc.label_font_size).ascent;
            const Affine turned{0, 1, -1, 0, x, m.top + m.height / 2};
            draw_text(0, 0, QString::fromStdString(sc.label), sc.label_font_size, sc.label_color, HAlign::Center,
                      VAlign::Baseline, turned);
        }
    }
}

void PdfDocument::Impl::draw_axes(const Mapper& m)
{
    const double size = 4;
    for (double t : nice_ticks(m.x)) {
        const double x = m.mx(t);
        content.stroke_color(Color{});
        content.line_width(0.5);
        content.cap(2);
        content.line(x, m.bottom(), x, m.bottom() + 2);
        content.s += "S\n";
        draw_text(x, m.bottom() + 3, tick_text(t), size, Color{}, HAlign::Center, VAlign::Top);
    }
    for (double t : nice_ticks(m.y)) {
        const double y = m.my(t);
        content.stroke_color(Color{});
        content.line_width(0.5);
        content.cap(2);
        content.line(m.left - 2, y, m.left, y);
        content.s += "S\n";
        draw_text(m.left - 3, y, tick_text(t), size, Color{}, HAlign::Right, VAlign::Center);
    }
}

void PdfDocument::Impl::paint_cell(const Cell& c)
{
    if (!c.visible)
        return;
    const Box& b = c.box;
    Range xl = c.xlim(), yl = c.ylim();
    if (!(xl.span() != 0) || !std::isfinite(xl.span()))
        xl = {xl.low - 0.5, xl.low + 0.5};
    if (!(yl.span() != 0) || !std::isfinite(yl.span()))
        yl = {yl.low - 0.5, yl.low + 0.5};
    const Mapper m{b.left, b.top, b.width, b.height, xl, yl};

    if (!c.transparent_background) {
        content.fill_color(Color::grey(1));
        content.rect(b.left, b.top, b.width, b.height);
        content.s += "f\n";
    }
    if (c.secondary)
        draw_secondary(m, *c.secondary);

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
    for (size_t i = 0; i < items.size();) {
        size_t j = i + 1;
        while (j < items.size() && items[j].kind == items[i].kind)
            ++j;
        switch (items[i].kind) {
        case FrameKind:
            draw_frame(b.left, b.top, b.width, b.height, c.frame);
            break;
        case DotsKind:
            run.clear();
            for (size_t n = i; n < j; ++n)
                run.push_back(items[n].index);
            draw_dots(m, c, run.data(), run.size());
            break;
        case RectKind:
            content.save();
            content.clip_rect(b.left - 1, b.top - 1, b.width + 2, b.height + 2);
            for (size_t n = i; n < j; ++n)
                draw_rect(m, c.rects()[items[n].index]);
            content.restore();
            break;
        case TextKind:
            for (size_t n = i; n < j; ++n) {
                const TextItem& t = c.texts()[items[n].index];
                draw_text(m.mx(t.x), m.my(t.y), QString::fromStdString(t.text), t.font_size, t.color, t.halign,
                          t.valign);
            }
            break;
        }
        i = j;
    }
    if (c.axes_visible)
        draw_axes(m);
    if (!c.title.empty())
        draw_text(b.left + b.width / 2, b.top - 3, QString::fromStdString(c.title), c.title_font_size, Color{},
                  HAlign::Center, VAlign::Baseline);
}

namespace {

IoError pdf_error(const std::string& what, const std::string& path, const IoError& cause)
{
    const int code = cause.error_code();
    return IoError(what + " " + path + ": " + (code ? system_error_text(code) : std::string(cause.what())), code);
}

// D:YYYYMMDDHHmmSS+HH'mm', in the local time of that moment.
std::string pdf_date(const QDateTime& when)
{
    const QDateTime local = when.toLocalTime();
    std::string out = "D:" + local.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
    const int offset = local.offsetFromUtc();
    if (offset == 0)
        return out + "Z";
    const int minutes = std::abs(offset) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d'%02d'", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return out + zone;
}

std::uint64_t fnv1a(std::uint64_t h, std::string_view s)
{
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

void PdfDocument::Impl::write_trailer()
{
    fonts.write(out, deflater);

    std::string r = "<</ProcSet[/PDF/Text]";
    std::string font_entries, form_entries;
    for (size_t i = 0; i < fonts.fonts().size(); ++i) {
        const pdf::FontSet::Font& f = fonts.fonts()[i];
        if (f.object == 0)
            continue;
        font_entries += "/F";
        append_int(font_entries, static_cast<long long>(i + 1));
        font_entries += ' ';
        append_int(font_entries, f.object);
        font_entries += " 0 R";
        std::vector<int> forms = f.outline;
        std::sort(forms.begin(), forms.end());
        forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
        for (int n : forms) {
            form_entries += "/O";
            append_int(form_entries, n);
            form_entries += ' ';
            append_int(form_entries, n);
            form_entries += " 0 R";
        }
    }
    if (!font_entries.empty())
        r += "/Font<<" + font_entries + ">>";
    if (!form_entries.empty())
        r += "/XObject<<" + form_entries + ">>";
    r += ">>";
    out.object(resources, r);

    std::string kids = "<</Type/Pages/Count ";
    append_int(kids, static_cast<long long>(page_objects.size()));
    kids += "/Kids[";
    for (size_t i = 0; i < page_objects.size(); ++i) {
        if (i)
            kids += ' ';
        append_int(kids, page_objects[i]);
        kids += " 0 R";
    }
    kids += "]>>";
    out.object(pages, kids);

    std::string cat = "<</Type/Catalog/Pages ";
    append_int(cat, pages);
    cat += " 0 R>>";
    out.object(catalog, cat);

    const std::string date = pdf_date(info.created ? *info.created : QDateTime::currentDateTime());
    std::string i = "<</Title";
    pdf::append_text_string(i, info.title);
    i += "/Creator";
    pdf::append_text_string(i, info.creator);
    i += "/Producer";
    pdf::append_text_string(i, info.creator);
    i += "/CreationDate(" + date + ")>>";
    out.object(info_object, i);

    // The file's identifier: the same document gives the same one.
    std::string seed = info.title + '\n' + info.creator + '\n' + date + '\n' + std::to_string(out.offset());
    const std::uint64_t h1 = fnv1a(14695981039346656037ull, seed), h2 = fnv1a(h1 ^ 0x9E3779B97F4A7C15ull, seed);
    std::string id(16, '\0');
    for (int k = 0; k < 8; ++k) {
        id[static_cast<size_t>(k)] = static_cast<char>((h1 >> (8 * k)) & 0xFF);
        id[static_cast<size_t>(8 + k)] = static_cast<char>((h2 >> (8 * k)) & 0xFF);
    }
    out.finish(catalog, info_object, id);
}

PdfDocument::PdfDocument(const std::string& path, const PageLayout& layout, const DocumentInfo& info,
                         int deflate_level)
    : path_(path)
{
    try {
        d_ = std::make_unique<Impl>(path, deflate_level);
    } catch (const IoError& e) {
        throw pdf_error("Cannot create the PDF file", path, e);
    }
    d_->layout = layout;
    d_->info = info;
    d_->catalog = d_->out.reserve();
    d_->pages = d_->out.reserve();
    d_->resources = d_->out.reserve();
    d_->info_object = d_->out.reserve();
    d_->text = std::make_unique<pdf::TextLayouter>(d_->fonts, d_->out, d_->deflater);
}

PdfDocument::~PdfDocument() = default; // an unfinished document's temporary file is discarded

void PdfDocument::draw_all_fonts_as_outlines()
{
    if (d_ && d_->fonts.fonts().empty())
        d_->fonts = pdf::FontSet(true);
}

void PdfDocument::fail(const IoError& e)
{
    d_.reset();
    throw pdf_error("Cannot complete the PDF file", path_, e);
}

// The page compressed last, written as its content stream and its page
// object.
void PdfDocument::Impl::write_pending_page()
{
    const std::string& packed = pages_deflater.collect();
    const int contents = out.reserve();
    out.stream(contents, "/Filter/FlateDecode", packed);
    const int object = out.reserve();
    std::string p = "<</Type/Page/Parent ";
    append_int(p, pages);
    p += " 0 R/MediaBox[0 0 ";
    append_number(p, layout.width);
    p += ' ';
    append_number(p, layout.height);
    p += "]/Resources ";
    append_int(p, resources);
    p += " 0 R/Contents ";
    append_int(p, contents);
    p += " 0 R>>";
    out.object(object, p);
    page_objects.push_back(object);
}

void PdfDocument::add_page(const Page& page)
{
    if (!d_)
        throw Error("The PDF file " + path_ + " is already closed");
    Impl& d = *d_;
    d.content.start(d.layout.height);
    for (const Cell& c : page.cells())
        d.paint_cell(c);
    d.text->forget();
    content_bytes_ += d.content.s.size();
    try {
        // The page before this one was compressed while this one was drawn.
        if (d.pages_deflater.pending())
            d.write_pending_page();
        d.pages_deflater.submit(d.content.s);
    } catch (const IoError& e) {
        fail(e);
    }
    ++pages_;
}

void PdfDocument::close()
{
    if (!d_)
        return;
    try {
        if (d_->pages_deflater.pending())
            d_->write_pending_page();
        d_->write_trailer();
        d_->file.commit();
    } catch (const IoError& e) {
        fail(e);
    }
    d_.reset();
}

} // namespace penvora::plotter
