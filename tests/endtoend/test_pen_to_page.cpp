// The whole road, from pen to page: a session recorded through the recorder's
// window with fed tablet packets, coded through the encoder's windows by a
// scripted coder, loaded back with the coded loader and plotted into a PDF.
// Each tool sees only the folder the previous one left.

#include "support/pdfcheck.h"
#include "support/qtmain.h"
#include "support/recorderharness.h"
#include "support/scriptedcoder.h"
#include "support/tempdir.h"

#include "encoder/dataio/loader.h"
#include "plotter/pdfplotter/driver.h"
#include "recorder/dataio/results.h"

#include <QApplication>

#include <poppler-qt5.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

using namespace penvora;
using namespace penvora::testing;
using namespace penvora::encoder;

namespace {

struct Road {
    TempDir tmp;
    std::string raw_dir = tmp.mkdir("study/subj07/raw");
    std::string coded_dir = tmp.mkdir("study/subj07/coded");
    RecordedSession recorded;
    CodedDataset coded;
    std::string loader_console;

    explicit Road(int rotation_angle)
    {
        recorded = record_scripted_session(raw_dir, rotation_angle);
        code_raw_folder_accepting_every_trial(raw_dir, coded_dir);
        std::ostringstream console;
        coded = encoder::dataio::load_experiment(coded_dir, std::nullopt, {}, console);
        loader_console = console.str();
    }

    std::map<std::string, CodedTrialPtr> by_target() const
    {
        std::map<std::string, CodedTrialPtr> out;
        for (const auto& t : coded.trials())
            out[t->target_id.to_text()] = t;
        return out;
    }
};

double centre_x(const Character& c)
{
    double lo = 1e300, hi = -1e300;
    for (const auto& s : c.strokes)
        for (const auto& p : s->trajectory) {
            lo = std::min(lo, p.x);
            hi = std::max(hi, p.x);
        }
    return (lo + hi) / 2;
}

} // namespace

// With the display at 180 degrees the files keep the tablet's orientation,
// so the words come out upright, letter by letter, left to right.
TEST(PenToPage, RecordedCodedAndPlotted)
{
    Road road(180);
    const auto raw = recorder::results::load_experiment(road.raw_dir);
    ASSERT_EQ(raw.trials().size(), road.recorded.target_ids.size());

    // Every recorded trial is coded once, accepted with the word it shows.
    const auto coded = road.by_target();
    ASSERT_EQ(coded.size(), 4u);
    const std::map<std::string, std::string> words{{"1", "cat"}, {"2", "dog"}, {"3", "sun"}, {"4", "tree"}};
    for (const auto& [target_id, word] : words) {
        SCOPED_TRACE("target " + target_id);
        const auto& t = coded.at(target_id);
        EXPECT_EQ(t->rc.to_text(), "OK");
        EXPECT_EQ(t->response, word);
        ASSERT_EQ(t->characters.size(), word.size());
        for (size_t i = 0; i < word.size(); ++i)
            EXPECT_EQ(t->characters[i].character, std::string(1, word[i]));
        EXPECT_LT(centre_x(t->characters.front()), centre_x(t->characters.back()));
    }
    // Only the trials that start with the pen down (no hovering before the
    // first stroke) leave an empty leading space, which the loader reports.
    EXPECT_EQ(road.loader_console.find("ERROR"), std::string::npos) << road.loader_console;

    // The plotter draws them, titled with their words.
    const std::string pdf = road.tmp.file("subj07.pdf");
    std::ostringstream console;
    plotter::OneFilePdfPlotter plotter(road.coded_dir, pdf, std::nullopt, std::nullopt, console);
    plotter.init().plot();
    ASSERT_TRUE(plotter.document_written);
    EXPECT_TRUE(penvora::testing::qpdf_check(pdf));
    std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(QString::fromStdString(pdf)));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->numPages(), 1);
    std::unique_ptr<Poppler::Page> page(doc->page(0));
    const std::string text = page->text(QRectF()).toStdString();
    for (const auto& [target_id, word] : words)
        EXPECT_NE(text.find("(#" + target_id + "): " + word), std::string::npos) << text;
}

// At 0 degrees the display shows the tablet turned half a turn, and so do the
// saved files; the encoder keeps what the recorder saved, point for point.
TEST(PenToPage, TurnedRecordingReachesTheCodedFilesUnchanged)
{
    Road upright(180);
    Road turned(0);
    const auto a = upright.by_target();
    const auto b = turned.by_target();
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [target_id, t] : a) {
        SCOPED_TRACE("target " + target_id);
        const auto p = t->traj_points();
        const auto q = b.at(target_id)->traj_points();
        ASSERT_EQ(p.size(), q.size());
        ASSERT_FALSE(p.empty());
        double max_x = 0, max_y = 0;
        for (const auto& pt : p) {
            max_x = std::max(max_x, pt.x);
            max_y = std::max(max_y, pt.y);
        }
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_EQ(q[i].x, max_x - p[i].x);
            EXPECT_EQ(q[i].y, max_y - p[i].y);
            EXPECT_EQ(q[i].z, p[i].z);
        }
    }
}

int main(int argc, char** argv)
{
    return run_tests_with_app<QApplication>(argc, argv);
}
