#pragma once

// The page model of the plotting layer: a page is a grid of cells; a cell holds
// groups of dots, rectangles and texts in its own data coordinates (y grows
// upward), limits that are either set or fitted to the content, a frame, a title
// and optionally a second vertical scale with bars beneath its own layer.
// Nothing here paints: PdfDocument (pdfdocument.h) renders a finished Page.
// Page coordinates are typographic points from the page's top-left corner.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvora::plotter {

// An RGB colour, each component from 0 to 1.
struct Color {
    double r = 0, g = 0, b = 0;

    static Color rgb(double r, double g, double b) { return {r, g, b}; }
    static Color grey(double v) { return {v, v, v}; }
    // "#RRGGBB"; ValueError for any other form.
    static Color hex(std::string_view text);
    // A standard colour name ("orange", "black", "white", "red", "blue", ...);
    // ValueError for an unknown name.
    static Color named(std::string_view name);
    bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Color& o) const { return !(*this == o); }
};

struct Range {
    double low = 0;
    double high = 1;
    double span() const { return high - low; }
    bool operator==(const Range& o) const { return low == o.low && high == o.high; }
};

// Round dots of one colour and size; `size` is the diameter in points, so the
// marker's area is size squared.
struct DotGroup {
    std::vector<double> x, y;
    Color color;
    double size = 2;
    double zorder = 20;
};

// A rectangle with corner (x, y) in data coordinates, drawn as an outline.
struct RectItem {
    double x = 0, y = 0, width = 0, height = 0;
    Color edge_color;
    double line_width = 0.5;
    double zorder = 10;
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Baseline, Bottom, Center, Top };

// Text placed at a data position; not clipped to the cell.
struct TextItem {
    double x = 0, y = 0;
    std::string text;
    double font_size = 5;
    Color color;
    HAlign halign = HAlign::Left;
    VAlign valign = VAlign::Baseline;
    double zorder = 50;
};

// Vertical bars standing on 0, at x positions of the cell's x axis.
struct BarGroup {
    std::vector<double> x, heights;
    double width = 1;
    Color color;
    double zorder = 5;
};

// The four frame lines of a cell.
struct Frame {
    Color color;
    double line_width = 0.5;
    bool visible = true;
};

// A second vertical scale that shares the cell's x axis and lies on a layer
// beneath the cell's own content. Its labels stand at the cell's right edge.
struct SecondaryScale {
    Range ylim;
    std::vector<double> ticks;
    // One label per tick (empty texts allowed); no labels at all when empty.
    std::vector<std::string> tick_labels;
    double tick_font_size = 5;
    Color tick_label_color;
    double tick_length = 0;
    std::string label;
    double label_font_size = 5;
    Color label_color;
    std::optional<Color> grid_color; // horizontal lines at the ticks when set
    double grid_line_width = 0.25;
    std::vector<BarGroup> bars;
    bool frame_visible = false;
};

// A rectangle on the page: top-left corner and size, in points.
struct Box {
    double left = 0, top = 0, width = 0, height = 0;
};

class Cell {
public:
    // Switched-off cells show nothing at all.
    bool visible = true;

    void add_dots(DotGroup group);
    void add_rect(RectItem rect);
    void add_text(TextItem text);
    const std::vector<DotGroup>& dots() const { return dots_; }
    const std::vector<RectItem>& rects() const { return rects_; }
    const std::vector<TextItem>& texts() const { return texts_; }

    // Limits: set explicitly, or (when unset) fitted to the dots and rectangles
    // with a margin of 5 % of the content's extent on each side. An empty cell
    // fits (0, 1); content of zero extent gets a range around it.
    void set_xlim(Range r) { xlim_ = r; }
    void set_ylim(Range r) { ylim_ = r; }
    bool has_xlim() const { return xlim_.has_value(); }
    bool has_ylim() const { return ylim_.has_value(); }
    Range xlim() const;
    Range ylim() const;

    // A cell left empty looks like its drawn neighbours: a thin grey frame and
    // no ticks.
    Frame frame{Color::grey(0.6), 0.25, true};
    // Ticks and tick labels on the left and bottom edges.
    bool axes_visible = false;
    // When false the cell is painted white before its content.
    bool transparent_background = false;

    std::string title;
    double title_font_size = 5;

    std::optional<SecondaryScale> secondary;

    // Where the cell stands on the page (set by the page's layout).
    Box box;

private:
    struct Bounds {
        double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
        bool empty = true;
        void add(double x, double y);
    };

    std::vector<DotGroup> dots_;
    std::vector<RectItem> rects_;
    std::vector<TextItem> texts_;
    Bounds bounds_;
    std::optional<Range> xlim_, ylim_;
};

// Page size and the space around and between cells.
struct PageLayout {
    double width = 595.276;  // A4 portrait, in points
    double height = 841.89;
    double margin_left = 36;
    double margin_right = 48; // room for the right-hand scale's labels
    double margin_top = 42;
    double margin_bottom = 30;
    // Space between rows as a fraction of the average cell height, between
    // columns as a fraction of the average cell width.
    double hspace = 0.8;
    double wspace = 0.3;
};

class Page {
public:
    Page(int rows, int cols, PageLayout layout = {});

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    const PageLayout& layout() const { return layout_; }
    // Cells row by row from the top, left to right within a row.
    Cell& cell(int row, int col) { return cells_[static_cast<size_t>(row * cols_ + col)]; }
    const std::vector<Cell>& cells() const { return cells_; }
    std::vector<Cell>& cells() { return cells_; }

private:
    int rows_, cols_;
    PageLayout layout_;
    std::vector<Cell> cells_;
};

// About five round tick values covering the range (for cells whose axes show).
std::vector<double> nice_ticks(Range range);

} // namespace penvora::plotter
