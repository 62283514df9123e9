/*
 * Checks the single-file PDF plotter and the multi-file driver built on it, by writing real PDFs
 * into a temporary folder and reading them back with poppler. Synthetic trials go into a plotter's
 * constructor, init() settles which trials are used and in what order, and plot() then draws page
 * after page, so the two calls must come in that order. After a page is drawn a virtual progress
 * method is called, and the test subclasses override it to record, stop or throw at a known point.
 * The multi-file tests also replace the method that creates each dataset's plotter, so the folder
 * paths they pass need not exist.
 */
#include "plotter/pdfplotter/driver.h"
#include "encoder/dataio.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/numbers.h"
#include "penvora/version.h"
#include "support/pdfcheck.h"
#include "support/qtmain.h"
#include "support/tempdir.h"
#include "synth/codedfolder.h"
#include "synth/session.h"

#include <QGuiApplication>
#include <QImage>

#include <poppler-qt5.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

using namespace penvora;
using namespace penvora::plotter;
using encoder::CodedTrial;
using encoder::CodedTrialPtr;
using penvora::testing::TempDir;

namespace {

// A trial of `n_chars` characters side by side, each a small zigzag, with
// above-paper movements between them lasting `gap` seconds each.
CodedTrialPtr make_trial(std::int64_t id, int n_chars, double gap = 0.1, double pressure = 5)
{
    std::vector<encoder::StrokePtr> strokes;
    std::int64_t num = 0;
    double t = 0;
    // Character c has six pen-down points from x = 100c to 100c + 50, and the hover after it runs
    // from 100c + 55 to 100c + 95, so neighbours never overlap. For c = 1 that is 100 to 150, then
    // 155 to 195, and character 2 starts at 200.
    for (int c = 1; c <= n_chars; ++c) {
        std::vector<TrajectoryPoint> pts;
        for (int i = 0; i < 6; ++i)
            pts.emplace_back(c * 100 + i * 10, (i % 2) * 60, pressure, t += 0.01);
        // Stroke numbers run from 1 through pen-down and hover strokes together, while the
        // character number belongs to the pen-down strokes alone; hovers get 0.
        strokes.push_back(std::make_shared<encoder::Stroke>(++num, c, true, pts));
        if (c < n_chars) {
            // The hover starts at the time of the last pen-down point and lasts exactly `gap`.
            // With the default 0.1 the first character ends at 0.06 s, the hover at 0.16 s, and
            // the next character's first point is at 0.17 s.
            std::vector<TrajectoryPoint> hover{{c * 100 + 55.0, 30, 0, t}, {c * 100 + 95.0, 30, 0, t + gap}};
            t += gap;
            strokes.push_back(std::make_shared<encoder::Stroke>(++num, 0, false, hover));
        }
    }
    std::ostringstream quiet;
    // The characters must be built before the return statement moves `strokes` away. The local
    // stream keeps any messages out of the test's output.
    auto chars = encoder::dataio::_create_characters(strokes, id, id, false, std::nullopt, quiet);
    return std::make_shared<CodedTrial>(std::nullopt, id, 1, id, "w" + std::to_string(id), 1.0, "OK", "", 0,
                                        std::nullopt, "", "", std::move(chars), std::move(strokes));
}

// Ids run from 1 to n, so a trial's id is also its place in the list, and tests can look for
// "Trial 11(#11): w11" as the eleventh.
std::vector<CodedTrialPtr> make_trials(int n, int n_chars = 2)
{
    std::vector<CodedTrialPtr> v;
    for (int i = 1; i <= n; ++i)
        v.push_back(make_trial(i, n_chars));
    return v;
}

// Every file the driver writes is also checked by qpdf.
std::unique_ptr<Poppler::Document> open_pdf(const std::string& path)
{
    // A failed check is recorded but does not end the test, so loading is still tried. Poppler
    // returns null for a file it cannot open, and otherwise a document the caller owns.
    EXPECT_TRUE(penvora::testing::qpdf_check(path));
    return std::unique_ptr<Poppler::Document>(Poppler::Document::load(QString::fromStdString(path)));
}

// Pages are counted from 0. The empty rectangle asks poppler for the text of the whole page.
std::string page_text(Poppler::Document& doc, int page)
{
    std::unique_ptr<Poppler::Page> p(doc.page(page));
    return p->text(QRectF()).toStdString();
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// Records the progress reported per page instead of printing it.
class RecordingPlotter : public OneFilePdfPlotter {
public:
    using OneFilePdfPlotter::OneFilePdfPlotter;
    void init_progress_bar() override { started = true; }
    void update_progress_bar(int n_done) override
    {
        done.push_back(n_done);
        // Compares the number of pages reported, not the number of trials in `n_done`. The stop
        // comes from inside plot(), right after the page that reached the limit.
        if (stop_after_page && static_cast<int>(done.size()) == stop_after_page)
            stop();
    }
    bool started = false;
    std::vector<int> done;
    // Counted in pages; 0 lets the plot run to its end.
    int stop_after_page = 0;
};

} // namespace

TEST(OneFilePdfPlotter, PaginatesRowByRowAndSwitchesOffSpareCells)
{
    TempDir dir;
    const std::string out = dir.file("eleven.pdf");
    RecordingPlotter p(make_trials(11), out);
    p.init().plot();
    // The values are running totals of trials, one per page. The default grid holds ten, so eleven
    // trials give 10 and then 11.
    EXPECT_EQ(p.done, (std::vector<int>{10, 11}));
    auto doc = open_pdf(out);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->numPages(), 2);
    EXPECT_EQ(count(page_text(*doc, 0), "Trial "), 10u);
    const std::string second = page_text(*doc, 1);
    EXPECT_EQ(count(second, "Trial "), 1u);
    EXPECT_NE(second.find("Trial 11(#11): w11"), std::string::npos);
    // The one trial of the last page sits in the top-left cell.
    std::unique_ptr<Poppler::Page> page(doc->page(1));
    // Poppler hands over raw pointers that the caller must delete, hence the qDeleteAll below. The
    // boxes are measured from the top-left corner of the page, so small values mean top and left.
    const auto words = page->textList();
    ASSERT_FALSE(words.empty());
    const QRectF box = words.front()->boundingBox();
    EXPECT_LT(box.left(), page->pageSizeF().width() / 2);
    EXPECT_LT(box.top(), page->pageSizeF().height() / 5);
    qDeleteAll(words);
}

TEST(OneFilePdfPlotter, GridsOfOneRowOrOneColumnAndMaxTrials)
{
    TempDir dir;
    // Both grids need a second page for five trials: three and two in the single row, four and one
    // in the single column.
    for (auto [rows, cols] : {std::pair{1, 3}, std::pair{4, 1}}) {
        PdfPlotterConfig::Args a;
        a.rows_per_page = rows;
        a.cols_per_page = cols;
        const std::string out = dir.file("grid.pdf");
        RecordingPlotter p(make_trials(5), out, 100, PdfPlotterConfig(a));
        p.init().plot();
        // The limit of 100 is above the number of trials, so none is dropped.
        EXPECT_EQ(p.trials->size(), 5u);
        auto doc = open_pdf(out);
        EXPECT_EQ(doc->numPages(), 2);
    }
    // The limit takes effect in init(): the list is already cut to two although plot() is never
    // called.
    RecordingPlotter few(make_trials(5), dir.file("few.pdf"), 2);
    few.init();
    EXPECT_EQ(few.trials->size(), 2u);
}

TEST(OneFilePdfPlotter, InputErrorsAndOrder)
{
    TempDir dir;
    // Turns the outcome into text, so that a call that wrongly succeeds shows up as "(no error)"
    // in the failed comparison instead of passing unnoticed.
    auto error_of = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    };
    EXPECT_EQ(error_of([&] { OneFilePdfPlotter(std::vector<CodedTrialPtr>{}, dir.file("a.pdf")).init(); }),
              "No trials to plot");
    EXPECT_EQ(error_of([&] { OneFilePdfPlotter(dir.file("no-such-folder"), dir.file("a.pdf")).init(); }),
              "No trials to plot");
    // A list holding one null pointer is not an empty list, and it is refused with a different
    // message.
    EXPECT_EQ(error_of([&] { OneFilePdfPlotter(std::vector<CodedTrialPtr>{nullptr}, dir.file("a.pdf")).init(); }),
              "Input must be a list of CodedTrial objects, an Experiment object (coded), or a directory name (string)");
    EXPECT_EQ(error_of([&] { OneFilePdfPlotter(make_trials(1), dir.file("a.pdf")).plot(); }),
              "plotter error: init() must be called before plot()");
    // A dataset is sorted by block and trial number; a list is used as given.
    encoder::CodedDataset ds({make_trial(3, 1), make_trial(1, 1), make_trial(2, 1)});
    OneFilePdfPlotter from_ds(ds, dir.file("a.pdf"));
    from_ds.init();
    EXPECT_EQ((*from_ds.trials)[0]->trial_id, 1);
    // This plotter is built after the dataset's one has sorted its trials. Finding trial 3 still
    // first shows that the sort did not reorder the dataset itself.
    OneFilePdfPlotter from_list(ds.trials(), dir.file("a.pdf"));
    from_list.init();
    EXPECT_EQ((*from_list.trials)[0]->trial_id, 3);
}

TEST(OneFilePdfPlotter, ConsoleProgressAndTheEmptyLineAfterLongDocuments)
{
    TempDir dir;
    std::ostringstream out;
    PdfPlotterConfig::Args a;
    a.rows_per_page = 1;
    a.cols_per_page = 1;
    a.description = "subj07";
    OneFilePdfPlotter p(make_trials(4), dir.file("four.pdf"), std::nullopt, PdfPlotterConfig(a), out);
    p.init().plot();
    const std::string s = out.str();
    // Searching backwards from position 0 can match only at the very start, so this tests what the
    // output begins with.
    EXPECT_EQ(s.rfind("\rPreparing pdf for subj07... |", 0), 0u);
    EXPECT_EQ(count(s, "\r"), 5u); // 0 %, then once per page
    EXPECT_NE(s.find("| 25.0% "), std::string::npos);
    // The last nine characters are "100.0%", a space and two line feeds. Four pages earn the extra
    // empty line, and the three pages below do not.
    EXPECT_EQ(s.substr(s.size() - 9), "100.0% \n\n");

    std::ostringstream short_out;
    OneFilePdfPlotter three(make_trials(3), dir.file("three.pdf"), std::nullopt, PdfPlotterConfig(a), short_out);
    three.init().plot();
    EXPECT_EQ(short_out.str().substr(short_out.str().size() - 8), "100.0% \n");
}

TEST(OneFilePdfPlotter, NoPressureAnywhereWarnsAndWritesNothing)
{
    TempDir dir;
    // A description of nothing but blanks must give the same message as none at all.
    for (auto [description, expected] :
         {std::pair<std::optional<std::string>, std::string>{std::nullopt, "WARNING: No data to plot\n"},
          {std::string("  "), "WARNING: No data to plot\n"},
          {std::string("s1"), "WARNING: No data to plot for s1\n"}}) {
        std::ostringstream out;
        PdfPlotterConfig::Args a;
        a.description = description;
        // With pressure 0 even the pen-down strokes leave nothing to draw.
        RecordingPlotter p(std::vector<CodedTrialPtr>{make_trial(1, 2, 0.1, 0)}, dir.file("none.pdf"),
                           std::nullopt, PdfPlotterConfig(a), out);
        p.init().plot();
        EXPECT_EQ(out.str(), expected);
        // The warning has to come before the progress bar and before the output file: neither may
        // be started for a plot with no data.
        EXPECT_FALSE(p.started);
        EXPECT_FALSE(path_exists(dir.file("none.pdf")));
    }
}

TEST(OneFilePdfPlotter, StopEndsAfterThePageBeingDrawn)
{
    TempDir dir;
    const std::string out = dir.file("stopped.pdf");
    RecordingPlotter p(make_trials(100), out);
    p.stop_after_page = 3;
    p.init().plot();
    EXPECT_EQ(p.done, (std::vector<int>{10, 20, 30}));
    // Stopping is not a failure: the pages drawn so far still make a complete, readable PDF.
    EXPECT_EQ(open_pdf(out)->numPages(), 3);
}

// A plot that fails part way neither replaces an earlier PDF nor leaves half a new one.
TEST(OneFilePdfPlotter, AFailurePartWayLeavesTheOldFileAsItWas)
{
    TempDir dir;
    const std::string out = dir.write("old.pdf", "an earlier plot");
    class FailingPlotter : public RecordingPlotter {
    public:
        using RecordingPlotter::RecordingPlotter;
        void update_progress_bar(int n_done) override
        {
            // Thirty trials fill three pages and the callback gets 10, then 20, so the error
            // strikes with two pages drawn and one still to come.
            if (n_done == 20)
                throw Error("drawing failed");
        }
    } p(make_trials(30), out);
    EXPECT_THROW(p.init().plot(), Error);
    EXPECT_FALSE(p.document_written);
    EXPECT_EQ(read_file(out), "an earlier plot");
    // Listing the whole folder also catches a temporary file left behind under another name.
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"old.pdf"});
}

TEST(OneFilePdfPlotter, MirroringAndTheDatasetPressureScale)
{
    TempDir dir;
    auto soft = make_trial(1, 1, 0.1, 2);
    auto hard = make_trial(2, 1, 0.1, 20);
    // This flag belongs to one trial, while mirror_x below applies to the whole plot. The two
    // trials together show that the vertical flip reaches only the flagged one.
    hard->mirror_y = true;
    PdfPlotterConfig::Args a;
    a.mirror_x = true;
    a.n_colors = 20;
    OneFilePdfPlotter p(std::vector<CodedTrialPtr>{soft, hard}, dir.file("m.pdf"), std::nullopt, PdfPlotterConfig(a));
    p.init().plot();
    // Plotting changes the trial objects themselves: the first point goes from x = 100 to -100. A
    // caller that shares trials between plotters sees the mirrored coordinates.
    EXPECT_EQ(soft->strokes[0]->trajectory[0].x, -100);
    EXPECT_EQ(soft->strokes[0]->trajectory[1].y, 60);
    EXPECT_EQ(hard->strokes[0]->trajectory[1].y, -60);
    // Plotting the same objects again mirrors them back.
    OneFilePdfPlotter again(std::vector<CodedTrialPtr>{soft}, dir.file("m2.pdf"), std::nullopt, PdfPlotterConfig(a));
    again.init().plot();
    EXPECT_EQ(soft->strokes[0]->trajectory[0].x, 100);
}

TEST(OneFilePdfPlotter, GapScaleIsThe98thPercentileOfTheDelays)
{
    // Trials of 3 characters with 0.1 s gaps and one with 1 s gaps: delays
    // 0.1 x 20, 1.0 x 2, plus 0 -> 23 values, rank 0.98 * 22 = 21.56.
    std::vector<CodedTrialPtr> trials;
    for (int i = 1; i <= 10; ++i)
        trials.push_back(make_trial(i, 3, 0.1));
    trials.push_back(make_trial(11, 3, 1.0));
    class GapProbe : public OneFilePdfPlotter {
    public:
        using OneFilePdfPlotter::OneFilePdfPlotter;
        void init_progress_bar() override {}
        void update_progress_bar(int) override {}
    };
    TempDir dir;
    PdfPlotterConfig::Args a;
    a.temporal_gaps = true;
    GapProbe p(trials, dir.file("g.pdf"), std::nullopt, PdfPlotterConfig(a));
    p.init().plot();
    auto doc = open_pdf(dir.file("g.pdf"));
    // The rightmost column's labels show the scale in milliseconds: top 1000 * P.
    std::vector<double> delays(20, 0.1);
    delays.push_back(1.0);
    delays.push_back(1.0);
    delays.push_back(0);
    // Sorted, index 0 holds 0, indexes 1 to 20 hold 0.1, and 21 and 22 hold 1.0. Rank 21.56 lies
    // between the last two, so the result is 1.0. With a single long delay it would fall between
    // 0.1 and 1.0.
    const double top = percentile(delays, 98);
    EXPECT_NEAR(top, 1.0, 1e-9);
    // The trial with the long gaps is the eleventh and lands on the second page. A scale of 1000
    // on this first page therefore shows that it is taken over all trials, not page by page.
    const std::string text = page_text(*doc, 0);
    EXPECT_NE(text.find("1000"), std::string::npos) << text;
    EXPECT_NE(text.find("500"), std::string::npos);
    EXPECT_NE(text.find("Gap (ms)"), std::string::npos);
}

TEST(OneFilePdfPlotter, OrangeFrameWhereProportionsAreRefused)
{
    TempDir dir;
    // A perfectly flat trial cannot keep its proportions.
    std::vector<TrajectoryPoint> pts{{0, 0, 5, 0}, {100, 0, 5, 0.01}};
    // Both points have y = 0, so the height is zero and no finite ratio of width to height exists.
    // The stroke is marked as on paper and has pressure, so there is still something to draw.
    auto flat = std::make_shared<CodedTrial>(
        std::nullopt, 1, 1, 1, "x", 0.0, "OK", "", 0, std::nullopt, "", "", std::vector<encoder::Character>{},
        std::vector<encoder::StrokePtr>{std::make_shared<encoder::Stroke>(1, 0, true, pts)});
    const std::string out = dir.file("orange.pdf");
    OneFilePdfPlotter p(std::vector<CodedTrialPtr>{flat}, out);
    std::ostringstream quiet;
    p.init().plot();
    auto doc = open_pdf(out);
    std::unique_ptr<Poppler::Page> page(doc->page(0));
    const QImage img = page->renderToImage(144, 144);
    // An empty page with the plotter's default grid gives the cell positions without repeating the
    // layout sums here. It must match the grid of the plot above.
    Page probe(5, 2);
    const Box b = probe.cell(0, 0).box;
    // Page positions are in points of 1/72 inch and the render is at 144 dpi, hence the factor 2.
    // The sample is on the top edge, a third of the way along, clear of the corners.
    const QColor c = img.pixelColor(int((b.left + b.width / 3) * 2), int(b.top * 2));
    // The three limits together rule out white paper, whose blue is 255, and any grey, whose equal
    // components cannot be above 200 and below 140 at once.
    EXPECT_GT(c.red(), 200);
    EXPECT_GT(c.green(), 120);
    EXPECT_LT(c.blue(), 140);
}

TEST(OneFilePdfPlotter, AnEmptyResponseIsFramedLikeItsNeighbours)
{
    TempDir dir;
    const std::string out = dir.file("empty.pdf");
    PdfPlotterConfig::Args a;
    a.rows_per_page = 2;
    a.cols_per_page = 1;
    // The second trial has pressure 0 and so nothing to draw, but the first one has ink, so the
    // plot as a whole goes ahead instead of ending in the no-data warning.
    OneFilePdfPlotter p(std::vector<CodedTrialPtr>{make_trial(1, 2), make_trial(2, 2, 0.1, 0)}, out, std::nullopt,
                        PdfPlotterConfig(a));
    p.init().plot();
    auto doc = open_pdf(out);
    // No tick labels around the empty cell.
    const std::string text = page_text(*doc, 0);
    EXPECT_EQ(text.find("0.2"), std::string::npos) << text;
    EXPECT_NE(text.find("Trial 2(#2): w2"), std::string::npos);
    // Both frames are the same thin grey: the darkest pixel across each top edge.
    std::unique_ptr<Poppler::Page> page(doc->page(0));
    const QImage img = page->renderToImage(144, 144);
    Page probe(2, 1);
    QColor edge[2];
    for (int i = 0; i < 2; ++i) {
        const Box& b = probe.cells()[static_cast<size_t>(i)].box;
        const int x = int((b.left + b.width / 3) * 2);
        // One more than the largest grey value, so the first pixel looked at is always taken and
        // edge[i] is always set. The seven rows scanned allow for a thin line landing a pixel or
        // so off the computed place.
        int darkest = 256;
        for (int y = int(b.top * 2) - 3; y <= int(b.top * 2) + 3; ++y)
            if (qGray(img.pixel(x, y)) < darkest) {
                darkest = qGray(img.pixel(x, y));
                edge[i] = img.pixelColor(x, y);
            }
    }
    for (const QColor& c : edge) {
        // The range leaves out both black and bare white paper, and equal red and blue leave out
        // an orange frame.
        EXPECT_GT(c.red(), 110);
        EXPECT_LT(c.red(), 230);
        EXPECT_EQ(c.red(), c.blue());
    }
    EXPECT_NEAR(edge[0].red(), edge[1].red(), 25);
}

TEST(OneFilePdfPlotter, TheSameInputMakesTheSameBytes)
{
    TempDir dir;
    PdfPlotterConfig::Args a;
    a.bounding_box = true;
    a.char_order = true;
    a.temporal_gaps = true;
    const QDateTime when(QDate(2024, 3, 5), QTime(9, 5, 41), Qt::UTC);
    std::string bytes[2];
    for (int run = 0; run < 2; ++run) {
        // The folders differ but the file name must not: without a description the title comes
        // from the file name, and another title would change the bytes.
        const std::string out = dir.mkdir("run" + std::to_string(run)) + "/subj07.pdf";
        std::ostringstream quiet;
        OneFilePdfPlotter p(make_trials(12, 3), out, std::nullopt, PdfPlotterConfig(a), quiet);
        // Fixes the creation date stored in the PDF; with the clock's time in it, two runs could
        // not be relied on to match.
        p.creation_date = when;
        p.init().plot();
        bytes[run] = read_file(out);
    }
    // Guards the comparison below, which two empty files would also pass.
    EXPECT_GT(bytes[0].size(), 1000u);
    EXPECT_TRUE(bytes[0] == bytes[1]);
    // The date is the one given, not the time of writing.
    auto doc = open_pdf(dir.file("run0/subj07.pdf"));
    EXPECT_EQ(doc->date(QStringLiteral("CreationDate")).toUTC(), when);
}

TEST(OneFilePdfPlotter, TheDocumentSaysWhatItHolds)
{
    TempDir dir;
    const auto [major, minor, patch] = version();
    const QString creator = QStringLiteral("Penvora %1.%2.%3").arg(major).arg(minor).arg(patch);
    // The title is the dataset's name: its folder's, or the description given.
    const std::string folder = dir.mkdir("שלום subj07");
    synth::SessionOptions so;
    so.n_trials = 2;
    synth::write_coded_folder(folder, synth::generate_session(so));
    struct Case {
        OneFilePdfPlotter::DsSpec input;
        std::optional<std::string> description;
        QString title;
    };
    // The trailing slash must not end up in the title, and the non-ASCII name has to survive the
    // trip through the PDF. A plain list has no name of its own, so its title falls back to the
    // output file's name, "out".
    const std::vector<Case> cases = {
        {folder + "/", std::nullopt, QStringLiteral("שלום subj07")},
        {make_trials(2), std::nullopt, QStringLiteral("out")},
        {make_trials(2), std::string("Subject 7"), QStringLiteral("Subject 7")},
        {encoder::CodedDataset(make_trials(2), std::string("s07")), std::nullopt, QStringLiteral("s07")},
    };
    for (const Case& c : cases) {
        PdfPlotterConfig::Args a;
        a.description = c.description;
        std::ostringstream quiet;
        OneFilePdfPlotter p(c.input, dir.file("out.pdf"), std::nullopt, PdfPlotterConfig(a), quiet);
        p.init().plot();
        auto doc = open_pdf(dir.file("out.pdf"));
        EXPECT_EQ(doc->info(QStringLiteral("Title")), c.title);
        EXPECT_EQ(doc->info(QStringLiteral("Creator")), creator);
    }
}

// ---------------------------------------------------------------- the multi-file driver

namespace {

// Logs the driver's callbacks in the order they arrive and supplies made-up trials, so that the
// order of events and the handling of errors can be compared as plain lists.
class RecordingMulti : public MultiFilePdfPlotter {
public:
    using MultiFilePdfPlotter::MultiFilePdfPlotter;
    std::vector<std::string> events;
    // Runs inside on_ds_started, before the dataset's plotter is created, which lets a test act at
    // exactly that moment.
    std::function<void(int)> on_started;
    void on_ds_started(int n, const std::string&) override
    {
        events.push_back("started " + std::to_string(n));
        // Calling an empty std::function throws, and most tests leave this one unset.
        if (on_started)
            on_started(n);
    }
    void on_ds_finished(int n, const std::string&) override { events.push_back("finished " + std::to_string(n)); }
    void on_exception(int n, const std::string&, const std::exception& e) override
    {
        events.push_back("error " + std::to_string(n) + ": " + e.what());
    }
    std::shared_ptr<OneFilePdfPlotter> create_one_file_plotter(const std::string& dir, const std::string& out_fn,
                                                               const PdfPlotterConfig& config) override
    {
        out_fns.push_back(out_fn);
        // A path containing "bad" gets no trials, so its plotter fails in init() with "No trials
        // to plot". Other paths get 25 trials, which fill three pages of ten cells.
        auto trials = dir.find("bad") != std::string::npos ? std::vector<CodedTrialPtr>{} : make_trials(25);
        return std::make_shared<Quiet>(trials, out_fn, std::nullopt, config);
    }
    std::vector<std::string> out_fns;

    // Keeps the progress bar off the console. It may be declared after its use above, because
    // member function bodies are compiled as if the whole class were already known.
    class Quiet : public OneFilePdfPlotter {
    public:
        using OneFilePdfPlotter::OneFilePdfPlotter;
        void init_progress_bar() override {}
        void update_progress_bar(int) override {}
    };
};

} // namespace

TEST(MultiFilePdfPlotter, OneFileEachErrorsGoOn)
{
    TempDir dir;
    RecordingMulti m({"/data/subj07", "/data/bad", "/data/subj09/"}, dir.path());
    m.plot();
    // A dataset that fails reports an error in place of "finished", and the next one is started as
    // usual.
    EXPECT_EQ(m.events, (std::vector<std::string>{"started 0", "finished 0", "started 1", "error 1: No trials to plot",
                                                  "started 2", "finished 2"}));
    // The failed dataset is listed too, since its file name is chosen and its plotter created
    // before init() throws.
    EXPECT_EQ(m.out_fns, (std::vector<std::string>{dir.path() + "/subj07.pdf", dir.path() + "/bad.pdf",
                                                   dir.path() + "/subj09.pdf"}));
    EXPECT_EQ(open_pdf(dir.path() + "/subj07.pdf")->numPages(), 3);

    RecordingMulti none({}, dir.path());
    none.plot();
    EXPECT_TRUE(none.events.empty());
}

TEST(MultiFilePdfPlotter, ClashingFolderNamesGetTheirParentsNames)
{
    struct Case {
        std::vector<std::string> dirs;
        std::vector<std::string> names;
    };
    // Names come back in the order of the folders. In the last case the repeats of "s" are
    // numbered from 2, but s_2 is a real folder's name, so they become s_3 and s_4.
    const Case cases[] = {
        {{"/d/subj07", "/d/subj09/"}, {"subj07.pdf", "subj09.pdf"}},
        {{"/data/groupA/subj01", "/data/groupB/subj01", "/data/groupB/subj02"},
         {"groupA_subj01.pdf", "groupB_subj01.pdf", "subj02.pdf"}},
        // As many parents as it takes, and only where it takes them.
        {{"/x/a/s/subj01", "/x/b/s/subj01", "/s/subj01"}, {"a_s_subj01.pdf", "b_s_subj01.pdf", "s_subj01.pdf"}},
        {{"/subj01", "/x/subj01"}, {"subj01.pdf", "x_subj01.pdf"}},
        // Letter case does not tell files apart everywhere.
        {{"/g/Subj01", "/h/subj01"}, {"g_Subj01.pdf", "h_subj01.pdf"}},
        // A longer name that meets a folder's own name.
        {{"/p/a_b", "/q/a/b", "/r/a/b"}, {"p_a_b.pdf", "q_a_b.pdf", "r_a_b.pdf"}},
        // The same folder twice.
        {{"/d/s", "/d/s/", "/d/./s", "/d/s_2"}, {"s.pdf", "s_3.pdf", "s_4.pdf", "s_2.pdf"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pdf_file_names(c.dirs), c.names) << c.dirs.front();
}

TEST(MultiFilePdfPlotter, WritesEachDatasetToItsOwnFile)
{
    TempDir dir;
    RecordingMulti m({"/data/groupA/subj01", "/data/groupB/subj01"}, dir.path());
    m.plot();
    // Both folders are called subj01, so without the parent's name the second PDF would overwrite
    // the first.
    EXPECT_EQ(m.out_fns, (std::vector<std::string>{dir.path() + "/groupA_subj01.pdf", dir.path() + "/groupB_subj01.pdf"}));
    EXPECT_EQ(open_pdf(dir.path() + "/groupA_subj01.pdf")->numPages(), 3);
    EXPECT_EQ(open_pdf(dir.path() + "/groupB_subj01.pdf")->numPages(), 3);
}

TEST(MultiFilePdfPlotter, StopDuringASetUpIsNotLost)
{
    TempDir dir;
    RecordingMulti m({"/d/a", "/d/b", "/d/c"}, dir.path());
    // A stop that arrives before the second dataset's plotter exists.
    m.on_started = [&](int n) {
        if (n == 1)
            m.stop();
    };
    m.plot();
    // The dataset being set up when the stop arrives is still plotted and finished, but cut to its
    // first page, and the third is never started.
    EXPECT_EQ(m.events, (std::vector<std::string>{"started 0", "finished 0", "started 1", "finished 1"}));
    EXPECT_EQ(open_pdf(dir.path() + "/b.pdf")->numPages(), 1);
}

TEST(MultiFilePdfPlotter, StopFromAnotherThread)
{
    TempDir dir;
    RecordingMulti m({"/d/a", "/d/b", "/d/c"}, dir.path());
    m.on_started = [&](int n) {
        // The thread is joined inside the callback, so the stop is complete before any page is
        // drawn and the result does not depend on timing.
        if (n == 0)
            std::thread([&] { m.stop(); }).join();
    };
    m.plot();
    EXPECT_FALSE(m.keep_working);
    EXPECT_EQ(m.events, (std::vector<std::string>{"started 0", "finished 0"}));
    // The first dataset ends after one of its three pages, even though the stop came before its
    // plotter existed.
    EXPECT_EQ(open_pdf(dir.path() + "/a.pdf")->numPages(), 1);
}

int main(int argc, char** argv)
{
    // Qt's font and text code needs a QGuiApplication to exist, so the tests are run through a
    // helper that is given that class.
    return penvora::testing::run_tests_with_app<QGuiApplication>(argc, argv);
}
