// What the coder coded reads back as coded, through every tool: a session
// written by the recorder's writers, coded through the encoder's windows by a
// scripted coder (a late t-crossbar joined to its t, a stray dot inside a
// character deleted, a trial rejected), then checked, plotted and tabulated.

#include "support/qtmain.h"
#include "support/scriptedcoder.h"
#include "support/tablecells.h"
#include "support/tempdir.h"

#include "batch/check.h"
#include "encoder/dataio/characterstable.h"
#include "encoder/dataio/loader.h"
#include "penvora/fileio.h"
#include "plotter/pdfplotter/driver.h"
#include "synth/rawfolder.h"

#include <QApplication>
#include <QImage>

#include <poppler-qt5.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>

using namespace penvora;
using namespace penvora::testing;
using namespace penvora::encoder;

namespace {

using Polyline = std::vector<std::pair<double, double>>;

// A recorded trial that writes `polylines` one after the other, the pen
// lifted (pressure 0) between them and before the first; samples 0.0051 s
// apart, so that times fall between the coded files' three decimals. The
// pen presses 60, or `light` on the polyline of that index (light dots are
// pale, so a stroke outside characters shows red rather than black).
synth::SynthTrial written_trial(std::int64_t trial_id, const std::string& target_id, const std::string& target,
                                const std::vector<Polyline>& polylines, std::optional<size_t> light = std::nullopt)
{
    synth::SynthTrial t;
    t.trial_id = trial_id;
    t.target_id = target_id;
    t.target = target;
    t.written = target;
    t.time_in_session = 2.5 * static_cast<double>(trial_id);
    t.time_in_day = "10:00:0" + std::to_string(trial_id);
    t.date = "2024-03-05";
    double time = 0.1003;
    auto sample = [&](double x, double y, double z) {
        t.points.emplace_back(x, y, z, time);
        time += 0.0051;
    };
    for (size_t i = 0; i < polylines.size(); ++i) {
        const Polyline& line = polylines[i];
        sample(line.front().first - 5, line.front().second + 5, 0);
        sample(line.front().first - 2, line.front().second + 2, 0);
        for (const auto& [x, y] : line)
            sample(x, y, light == i ? 10 : 60);
    }
    sample(polylines.back().back().first + 5, polylines.back().back().second + 5, 0);
    t.codings.push_back({1, target, "OK", {}});
    return t;
}

Polyline segment(double x0, double y0, double x1, double y1, int n = 12)
{
    Polyline line;
    for (int i = 0; i < n; ++i) {
        const double f = static_cast<double>(i) / (n - 1);
        line.push_back({x0 + f * (x1 - x0), y0 + f * (y1 - y0)});
    }
    return line;
}

// Red dots (strokes drawn as outside characters) on the plotted page.
size_t red_pixels(const std::string& pdf)
{
    std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(QString::fromStdString(pdf)));
    if (!doc || doc->numPages() < 1)
        return 0;
    std::unique_ptr<Poppler::Page> page(doc->page(0));
    const QImage image = page->renderToImage(150, 150);
    size_t n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() > 150 && c.green() < 90 && c.blue() < 90;
        }
    return n;
}

std::string page_text(const std::string& pdf)
{
    std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(QString::fromStdString(pdf)));
    if (!doc || doc->numPages() < 1)
        return {};
    std::unique_ptr<Poppler::Page> page(doc->page(0));
    return page->text(QRectF()).toStdString();
}

class CodedAsCoded : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "ten" with the t's crossbar written last, after the n.
        const auto ten = written_trial(1, "001", "ten",
                                       {segment(100, 300, 104, 100), segment(150, 150, 200, 180),
                                        segment(230, 100, 280, 190), segment(80, 250, 130, 250)});
        // A "t" with a stray touch between its stem and its crossbar.
        const auto t = written_trial(2, "002", "t",
                                     {segment(100, 300, 102, 100), segment(100, 400, 101, 401, 3),
                                      segment(80, 250, 130, 250)},
                                     1);
        const auto ab = written_trial(3, "003", "ab", {segment(100, 100, 150, 200), segment(200, 100, 250, 200)});
        synth::write_raw_folder(raw_dir, {ten, t, ab});

        ScriptedCoder coder;
        coder.prompt.answer_path(QString::fromStdString(raw_dir));
        coder.prompt.answer_path(QString::fromStdString(coded_dir));
        coder.settings = {settings_ok()};
        coder.windows = {
            // Four characters by default; the crossbar joined to the t.
            steps({key("x"), click(character(3)), click(character(0)), press_return()}),
            accept(coder.prompt, "ten"),
            // One character of three strokes; the stray touch deleted.
            steps({key("d"), click(stroke(1)), press_return()}),
            accept(coder.prompt, "t"),
            reject("NoResponse"),
        };
        expcoder::run(coder.ui());
        ASSERT_TRUE(coder.all_steps_used()) << coder.err.str();
        appended = read_file(coded_dir + "/characters.csv");
    }

    void plot(const std::string& pdf, plotter::StrokesToPlot strokes)
    {
        plotter::PdfPlotterConfig::Args a;
        a.strokes_to_plot = strokes;
        std::ostringstream console;
        plotter::OneFilePdfPlotter(coded_dir, pdf, std::nullopt, plotter::PdfPlotterConfig(a), console).init().plot();
        EXPECT_EQ(console.str().find("ERROR"), std::string::npos) << console.str();
    }

    TempDir tmp;
    std::string raw_dir = tmp.mkdir("raw");
    std::string coded_dir = tmp.mkdir("coded");
    std::string appended;
};

} // namespace

TEST_F(CodedAsCoded, TheToolsAgreeWithTheCoder)
{
    // The join counts once: the loader gives the crossbar its t's letter.
    std::ostringstream console;
    const CodedDataset ds = dataio::load_experiment(coded_dir, std::nullopt, {}, console);
    EXPECT_EQ(console.str(), "");
    ASSERT_EQ(ds.size(), 3u);
    const CodedTrial& ten = *ds.trials()[0];
    ASSERT_EQ(ten.characters.size(), 4u);
    std::string letters;
    for (const auto& c : ten.characters)
        letters += c.character.value_or("?");
    EXPECT_EQ(letters, "tent");
    EXPECT_EQ(ten.characters[3].extends, 1);
    EXPECT_EQ(ten.target_id.to_text(), "001");

    // The deleted touch stays in the t's strokes, above the paper.
    const CodedTrial& t = *ds.trials()[1];
    ASSERT_EQ(t.characters.size(), 1u);
    size_t deleted_ink = 0;
    for (const auto& s : t.characters[0].strokes)
        if (!s->on_paper)
            for (const auto& p : s->trajectory)
                deleted_ink += p.z > 0;
    EXPECT_EQ(deleted_ink, 3u);

    // check finds nothing wrong with either folder.
    for (const auto& dir : {raw_dir, coded_dir}) {
        const batch::FolderReport report = batch::check_folder(dir);
        for (const auto& p : report.problems)
            ADD_FAILURE() << batch::format_problem(p, dir);
    }

    // Plotted: titles with the ids as typed; the deleted touch drawn only
    // where deleted strokes are.
    const std::string hidden = tmp.file("hidden.pdf"), shown = tmp.file("shown.pdf");
    plot(hidden, plotter::StrokesToPlot::InChar);
    plot(shown, plotter::StrokesToPlot::All);
    const std::string text = page_text(hidden);
    for (const char* title : {"Trial 1(#001): ten", "Trial 2(#002): t", "Trial 3(#003): ab"})
        EXPECT_NE(text.find(title), std::string::npos) << text;
    EXPECT_EQ(red_pixels(hidden), 0u);
    EXPECT_GT(red_pixels(shown), 0u);

    // The encoder's table: every trial, the join, the ids as typed.
    const std::string table = coded_dir + "/characters.csv";
    EXPECT_EQ(column_of(table, "target_id"),
              (std::vector<std::string>{"001", "001", "001", "001", "002", "003", "003"}));
    EXPECT_EQ(column_of(table, "char"), (std::vector<std::string>{"t", "e", "n", "t", "t", "", ""}));
    EXPECT_EQ(column_of(table, "extends"), (std::vector<std::string>{"", "", "", "1", "", "", ""}));

    // A rebuild of the untouched folder gives the same bytes and writes nothing.
    std::ostringstream rebuild_console;
    const auto rebuilt = dataio::save_characters_file(coded_dir, rebuild_console);
    EXPECT_FALSE(rebuilt.changed);
    EXPECT_EQ(read_file(table), appended);
    EXPECT_EQ(rebuild_console.str(), "");
    // The long table's rows of "OK" trials are the folder's own rows.
    const auto ok_only = dataio::characters_table_text(coded_dir, rebuild_console, dataio::TrialsInTable::OnlyOk);
    EXPECT_EQ(ok_only.header + ok_only.rows, appended.substr(0, appended.find("\n3,1,003,")) + "\n");
}

int main(int argc, char** argv)
{
    return run_tests_with_app<QApplication>(argc, argv);
}
