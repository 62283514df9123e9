#include "plotter/plotting/page.h"
#include "plotter/plotting/pdfdocument.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "support/pdfcheck.h"
#include "support/qtmain.h"
#include "support/scriptedprompt.h" // PrintTo for QString
#include "support/tempdir.h"
#include "support/writefailure.h"

#include <QGuiApplication>
#include <QImage>

#include <poppler-qt5.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

using namespace penvora;
using namespace penvora::plotter;
using penvora::testing::run_with_file_size_limit;
using penvora::testing::TempDir;

TEST(Color, HexAndNames)
{
    EXPECT_EQ(Color::hex("#FFA500"), Color::named("orange"));
    const Color c = Color::hex("#D9FAEC");
    EXPECT_DOUBLE_EQ(c.r, 0xD9 / 255.0);
    EXPECT_DOUBLE_EQ(c.b, 0xEC / 255.0);
    EXPECT_THROW(Color::hex("D9FAEC"), ValueError);
    EXPECT_THROW(Color::hex("#D9FAEG"), ValueError);
    EXPECT_THROW(Color::named("mauve-ish"), ValueError);
}

TEST(Cell, LimitsFitContentWithMarginUnlessSet)
{
    Cell c;
    EXPECT_EQ(c.xlim(), (Range{0, 1})); // empty cell
    c.add_dots({{0, 100}, {10, 30}, Color{}, 2, 20});
    EXPECT_DOUBLE_EQ(c.xlim().low, -5);
    EXPECT_DOUBLE_EQ(c.xlim().high, 105);
    EXPECT_DOUBLE_EQ(c.ylim().low, 9);
    EXPECT_DOUBLE_EQ(c.ylim().high, 31);
    c.add_rect({100, 30, 20, 10, Color{}, 0.5, 10}); // rectangles widen the fit too
    EXPECT_DOUBLE_EQ(c.xlim().high, 126);
    c.set_ylim({0, 5});
    EXPECT_EQ(c.ylim(), (Range{0, 5}));
    EXPECT_TRUE(c.has_ylim());
    EXPECT_FALSE(c.has_xlim());

    Cell one;
    one.add_dots({{7}, {0}, Color{}, 2, 20});
    EXPECT_LT(one.xlim().low, 7);
    EXPECT_GT(one.xlim().high, 7);
    EXPECT_LT(one.ylim().low, 0);
}

TEST(Page, GridSpacingFollowsTheLayout)
{
    PageLayout layout;
    Page page(5, 2, layout);
    const Box a = page.cell(0, 0).box, b = page.cell(0, 1).box, d = page.cell(1, 0).box;
    EXPECT_NEAR(b.left - (a.left + a.width), 0.3 * a.width, 1e-9);
    EXPECT_NEAR(d.top - (a.top + a.height), 0.8 * a.height, 1e-9);
    const Box last = page.cell(4, 1).box;
    EXPECT_NEAR(last.left + last.width, layout.width - layout.margin_right, 1e-9);
    EXPECT_NEAR(last.top + last.height, layout.height - layout.margin_bottom, 1e-9);
    Page row(1, 3), column(4, 1);
    EXPECT_EQ(row.cells().size(), 3u);
    EXPECT_EQ(column.cells().size(), 4u);
    EXPECT_THROW(Page(0, 2), ValueError);
}

TEST(NiceTicks, RoundValuesCoveringTheRange)
{
    const auto unit = nice_ticks({0, 1});
    const std::vector<double> expected{0, 0.2, 0.4, 0.6, 0.8, 1};
    ASSERT_EQ(unit.size(), expected.size());
    for (size_t i = 0; i < unit.size(); ++i)
        EXPECT_NEAR(unit[i], expected[i], 1e-12);
    EXPECT_EQ(nice_ticks({-5, 105}), (std::vector<double>{0, 25, 50, 75, 100}));
    EXPECT_TRUE(nice_ticks({3, 3}).empty());
}

namespace {

QImage render_first_page(const std::string& pdf, double dpi = 72)
{
    std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(QString::fromStdString(pdf)));
    if (!doc)
        return {};
    std::unique_ptr<Poppler::Page> page(doc->page(0));
    return page->renderToImage(dpi, dpi);
}

} // namespace

TEST(PdfDocument, WritesPagesWithTextFramesDotsAndBars)
{
    TempDir dir;
    const std::string path = dir.file("out.pdf");
    {
        PdfDocument doc(path);
        for (int p = 0; p < 3; ++p) {
            Page page(2, 2);
            Cell& c = page.cell(0, 0);
            c.title = "Trial " + std::to_string(p + 1) + "(#7): héllo";
            c.axes_visible = false;
            c.frame = {Color::named("orange"), 0.25, true};
            c.add_dots({{0, 10, 20}, {0, 10, 0}, Color::grey(0), 6, 20});
            SecondaryScale s;
            s.ylim = {0, 1};
            s.ticks = {0, 0.25, 0.5, 0.75, 1};
            s.tick_labels = {"0", "", "500", "", "1000"};
            s.label = "Gap (ms)";
            s.grid_color = Color::hex("#D9FAEC");
            s.bars.push_back({{10}, {0.5}, 4, Color::hex("#dcefe7"), 5});
            c.secondary = s;
            c.transparent_background = true;
            page.cell(1, 1).visible = false;
            doc.add_page(page);
        }
        EXPECT_EQ(doc.page_count(), 3);
        doc.close();
    }
    EXPECT_TRUE(penvora::testing::qpdf_check(path));
    std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(QString::fromStdString(path)));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->numPages(), 3);
    std::unique_ptr<Poppler::Page> second(doc->page(1));
    const QString text = second->text(QRectF());
    EXPECT_TRUE(text.contains("Trial 2(#7): héllo")) << text.toStdString();
    EXPECT_TRUE(text.contains("Gap (ms)"));
    EXPECT_TRUE(text.contains("1000"));

    // The orange frame's top edge, just right of the cell's top-left corner.
    const QImage img = render_first_page(path, 144);
    Page probe(2, 2);
    const Box b = probe.cell(0, 0).box;
    const QColor edge = img.pixelColor(int((b.left + b.width / 2) * 2), int(b.top * 2));
    EXPECT_GT(edge.red(), 200);
    EXPECT_GT(edge.green(), 120);
    EXPECT_LT(edge.blue(), 120);
}

namespace {

std::string error_of(const std::function<void()>& action)
{
    try {
        action();
        return "no error";
    } catch (const IoError& e) {
        return e.what();
    }
}

void add_pages(PdfDocument& doc, int n)
{
    for (int p = 0; p < n; ++p) {
        Page page(2, 2);
        page.cell(0, 0).title = "Page " + std::to_string(p + 1);
        page.cell(0, 0).add_dots({{0, 10, 20}, {0, 10, 0}, Color::grey(0), 6, 20});
        doc.add_page(page);
    }
}

} // namespace

TEST(PdfDocument, UnwritablePathSaysWhy)
{
    TempDir dir;
    const std::string path = dir.file("no/such/folder/x.pdf");
    EXPECT_EQ(error_of([&] { PdfDocument doc(path); }),
              "Cannot create the PDF file " + path + ": No such file or directory");
}

// A PDF that cannot be written whole says why and leaves the earlier file; so
// does one abandoned part way.
TEST(PdfDocument, UnfinishedDocumentsLeaveTheOldFile)
{
    TempDir dir;
    const std::string path = dir.write("out.pdf", "an earlier plot");
    const std::string got = run_with_file_size_limit(2000, [&] {
        return error_of([&] {
            PdfDocument doc(path);
            add_pages(doc, 3);
            doc.close();
        });
    });
    EXPECT_EQ(got, "Cannot complete the PDF file " + path + ": File too large");
    {
        PdfDocument abandoned(path);
        add_pages(abandoned, 2);
    }
    EXPECT_EQ(read_file(path), "an earlier plot");
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"out.pdf"});

    PdfDocument doc(path);
    add_pages(doc, 2);
    EXPECT_EQ(read_file(path), "an earlier plot");
    doc.close();
    EXPECT_TRUE(penvora::testing::qpdf_check(path));
    std::unique_ptr<Poppler::Document> written(Poppler::Document::load(QString::fromStdString(path)));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->numPages(), 2);
}

namespace {

// Text as a reader means it: bidirectional marks dropped, letters in their
// plain forms (Arabic is extracted in its contextual forms), one blank
// between words.
QString plain(const QString& text)
{
    QString out;
    for (const QChar c : text.normalized(QString::NormalizationForm_KC)) {
        const ushort u = c.unicode();
        if (u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            continue;
        out += c;
    }
    return out.simplified();
}

} // namespace

TEST(PdfDocument, TitlesInEveryScriptReadInTheirOwnOrder)
{
    // Each title is extracted as written: in the template's left-to-right
    // order, right-to-left runs in theirs, and no glyph missing (a glyph that
    // no font has is lost to extraction).
    const std::vector<std::string> titles = {
        "Trial 3(#52358): שלום",
        "שלום: trial 3 (#7)", // right-to-left first: still the template's order
        "Trial 4(#12): مرحبا بالعالم",
        "Trial 5(#13): αβγ Ωμέγα / Привет мир",
        "Trial 7(#15): こんにちは 日本語",
        "Trial 8(#16): 你好 = 안녕하세요",
    };
    // Poppler puts mixed runs back in logical order only word by word, so
    // this one is read by position: left to right, Hebrew letters right to left.
    const std::string mixed = "Ωμέγα = שלום עולם = 你好 (#9)";
    const QString mixed_seen = QString::fromUtf8("Ωμέγα=םלועםולש=你好(#9)");
    TempDir dir;
    const std::string path = dir.file("scripts.pdf");
    Page page(4, 2);
    {
        PdfDocument doc(path);
        for (size_t i = 0; i <= titles.size(); ++i) {
            Cell& c = page.cells()[i];
            c.title = i < titles.size() ? titles[i] : mixed;
            c.title_font_size = 10;
        }
        doc.add_page(page);
        doc.close();
    }
    EXPECT_TRUE(penvora::testing::qpdf_check(path));
    std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(QString::fromStdString(path)));
    ASSERT_TRUE(doc);
    std::unique_ptr<Poppler::Page> p(doc->page(0));
    auto title_band = [&](size_t i) {
        const Box& b = page.cells()[i].box;
        return QRectF(b.left, b.top - 16, b.width, 16);
    };
    for (size_t i = 0; i < titles.size(); ++i)
        EXPECT_EQ(plain(p->text(title_band(i))), plain(QString::fromStdString(titles[i])));

    const QRectF band = title_band(titles.size());
    std::vector<std::pair<double, QString>> words;
    const auto boxes = p->textList();
    for (const auto* w : boxes)
        if (band.contains(w->boundingBox().center()))
            words.emplace_back(w->boundingBox().left(), w->text());
    qDeleteAll(boxes);
    std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QString seen;
    for (const auto& w : words)
        seen += w.second;
    EXPECT_EQ(seen, mixed_seen);

    // Glyphs come from more than one font, each embedded, and only those used:
    // the CJK font alone is megabytes.
    const auto fonts = doc->fonts();
    EXPECT_GE(fonts.size(), 2);
    for (const auto& f : fonts)
        EXPECT_TRUE(f.isEmbedded()) << f.name().toStdString();
    EXPECT_LT(std::filesystem::file_size(path), 60000u);
}

namespace {

// Titles of one page written with the fonts embedded, or drawn as outlines
// with the text laid invisibly over them; what poppler reads in each title's
// band, and the page rendered.
struct ScriptsPage {
    std::vector<QString> texts;
    QImage image;
    std::vector<bool> embedded;
};

ScriptsPage write_titles(const std::string& path, const std::vector<std::string>& titles, bool outlines)
{
    Page page(static_cast<int>(titles.size()), 1);
    {
        PdfDocument doc(path);
        if (outlines)
            doc.draw_all_fonts_as_outlines();
        for (size_t i = 0; i < titles.size(); ++i) {
            page.cells()[i].title = titles[i];
            page.cells()[i].title_font_size = 10;
        }
        doc.add_page(page);
        doc.close();
    }
    ScriptsPage out;
    EXPECT_TRUE(penvora::testing::qpdf_check(path));
    std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(QString::fromStdString(path)));
    if (!doc)
        return out;
    std::unique_ptr<Poppler::Page> p(doc->page(0));
    for (const Cell& c : page.cells())
        out.texts.push_back(p->text(QRectF(c.box.left, c.box.top - 16, c.box.width, 16)));
    for (const auto& f : doc->fonts())
        out.embedded.push_back(f.isEmbedded());
    out.image = render_first_page(path, 100).convertToFormat(QImage::Format_RGB32);
    return out;
}

// Where each title's ink lies: the box around the dark pixels of its band,
// in pixels.
std::vector<QRect> ink_in_titles(const QImage& img, int n_titles)
{
    Page page(n_titles, 1);
    std::vector<QRect> ink;
    const double k = 100.0 / 72;
    for (const Cell& c : page.cells()) {
        QRect box;
        for (int y = int((c.box.top - 14) * k); y < int(c.box.top * k); ++y)
            for (int x = int(c.box.left * k); x < int((c.box.left + c.box.width) * k); ++x)
                if (img.valid(x, y) && qGray(img.pixel(x, y)) < 160)
                    box |= QRect(x, y, 1, 1);
        ink.push_back(box);
    }
    return ink;
}

} // namespace

// Clusters of several characters in one glyph, or of one character in
// several glyphs, or with a vowel sign drawn before its consonant, still
// extract as written: once each, in logical order.
TEST(PdfDocument, ComplexClustersExtractInLogicalOrder)
{
    const std::vector<std::string> titles = {
        "नमस्ते दुनिया (#3)",        // Devanagari: conjuncts, a vowel sign drawn first
        "สวัสดี ภาษาไทย",           // Thai: marks above and below
        "office flow e\u0301te\u0301", // ligatures, combining accents
        "दिन किताब नि",             // the same vowel sign with different consonants
    };
    TempDir dir;
    const ScriptsPage got = write_titles(dir.file("clusters.pdf"), titles, false);
    ASSERT_EQ(got.texts.size(), titles.size());
    for (size_t i = 0; i < titles.size(); ++i)
        EXPECT_EQ(plain(got.texts[i]), plain(QString::fromStdString(titles[i])));
}

// A font that cannot be embedded (outlines that are not TrueType, or a
// licence that forbids it) is drawn as outlines: the glyphs stand where the
// embedded ones do and the text still reads (poppler draws the outlines a
// little bolder than its hinted glyphs).
TEST(PdfDocument, FontsDrawnAsOutlinesLookAndReadTheSame)
{
    const std::vector<std::string> titles = {
        "Trial 3(#52358): héllo",
        "שלום: trial 3 (#7)",
        "Trial 4(#12): مرحبا بالعالم",
        "Trial 7(#15): こんにちは 日本語",
        "नमस्ते दुनिया",
    };
    TempDir dir;
    const ScriptsPage embedded = write_titles(dir.file("embedded.pdf"), titles, false);
    const ScriptsPage outlines = write_titles(dir.file("outlines.pdf"), titles, true);
    ASSERT_EQ(outlines.texts.size(), titles.size());
    for (size_t i = 0; i < titles.size(); ++i)
        EXPECT_EQ(plain(outlines.texts[i]), plain(embedded.texts[i])) << titles[i];
    EXPECT_EQ(std::count(embedded.embedded.begin(), embedded.embedded.end(), false), 0);
    EXPECT_EQ(std::count(outlines.embedded.begin(), outlines.embedded.end(), true), 0);
    // The same glyphs in the same places: the ink of each title spans the
    // same box, within a pixel or two of anti-aliasing.
    const auto ink_e = ink_in_titles(embedded.image, static_cast<int>(titles.size()));
    const auto ink_o = ink_in_titles(outlines.image, static_cast<int>(titles.size()));
    for (size_t i = 0; i < titles.size(); ++i) {
        EXPECT_GT(ink_e[i].width(), 50) << titles[i];
        EXPECT_NEAR(ink_o[i].left(), ink_e[i].left(), 2) << titles[i];
        EXPECT_NEAR(ink_o[i].right(), ink_e[i].right(), 2) << titles[i];
        EXPECT_NEAR(ink_o[i].top(), ink_e[i].top(), 2) << titles[i];
        EXPECT_NEAR(ink_o[i].bottom(), ink_e[i].bottom(), 2) << titles[i];
    }
}

int main(int argc, char** argv)
{
    return penvora::testing::run_tests_with_app<QGuiApplication>(argc, argv);
}
