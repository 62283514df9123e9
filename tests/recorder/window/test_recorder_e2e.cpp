// Whole sessions recorded through the recorder window, headless: fed pen
// packets, a fake clock and scripted dialogs. Every file of the session folder
// is checked against the folder's format and the folder is loaded with the
// raw session reader, as the encoder would.

#include "support/recorderharness.h"
#include "support/tempdir.h"

#include "recorder/dataio/results.h"
#include "recorder/dataio/trialtiming.h"

#include "penvora/commonio.h"
#include "penvora/csv.h"
#include "penvora/fileio.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

using namespace penvora;
using namespace penvora::recorder;
using penvora::testing::ConfigScript;
using penvora::testing::PromptCall;
using penvora::testing::RecorderHarness;
using penvora::testing::TempDir;

namespace {

struct IndexRow {
    std::int64_t trial_id;
    std::string target_id, target, rc, traj_file_name, sound_file_length;
};

// Checks every file of a raw session folder against the folder's format and
// returns the rows of its trials index. `targets_copy` is the expected
// content of "Original_targets_file_copy.csv".
std::vector<IndexRow> check_raw_folder(const std::string& folder, const std::string& targets_copy)
{
    std::vector<IndexRow> rows;
    std::set<std::string> expected_files = {"trials.csv", "remaining_targets.csv", "Original_targets_file_copy.csv",
                                            "session.json", "trial_timing.csv"};

    EXPECT_EQ(read_file(join_path(folder, "Original_targets_file_copy.csv")), targets_copy);

    const std::string trials = read_file(join_path(folder, "trials.csv"));
    EXPECT_EQ(trials.find('\r'), std::string::npos);
    CsvReader index(trials, "trials.csv");
    EXPECT_EQ(index.header(), (std::vector<std::string>{"trial_id", "target_id", "target", "rc", "time_in_session",
                                                        "date", "time_in_day", "traj_file_name", "sound_file_length"}));
    const std::regex whole(R"(\d+)"), seconds3(R"(\d+\.\d{3})"), date(R"(\d{4}-\d{2}-\d{2})"),
        day_time(R"([0-2]\d:[0-5]\d:[0-5]\d)"), length(R"(|\d+\.\d+)");
    while (index.read_row()) {
        EXPECT_EQ(index.size(), 9U);
        auto f = [&](int i) { return std::string(index.field(i).value_or("")); };
        SCOPED_TRACE("trials.csv row " + f(0));
        EXPECT_TRUE(std::regex_match(f(0), whole));
        EXPECT_TRUE(std::regex_match(f(4), seconds3)) << f(4);
        EXPECT_TRUE(std::regex_match(f(5), date)) << f(5);
        EXPECT_TRUE(std::regex_match(f(6), day_time)) << f(6);
        EXPECT_TRUE(std::regex_match(f(8), length)) << f(8);
        IndexRow row{std::stoll(f(0)), f(1), f(2), f(3), f(7), f(8)};
        if (!rows.empty()) {
            EXPECT_LT(rows.back().trial_id, row.trial_id) << "ascending trial ids";
        }
        // The file name is made from the trial and the target.
        EXPECT_EQ(row.traj_file_name, "trajectory_trial_" + f(0) + "_target_" + row.target_id + ".csv");
        expected_files.insert(row.traj_file_name);
        rows.push_back(row);
    }

    // Each trajectory: header, whole-number positions and pressures, times in
    // their shortest form with at most four decimals, never going back.
    const std::regex number(R"(\d+)"), time(R"(\d+\.(0|\d{0,3}[1-9]))");
    for (const IndexRow& row : rows) {
        SCOPED_TRACE(row.traj_file_name);
        const std::string text = read_file(join_path(folder, row.traj_file_name));
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), "x,y,pressure,time\n");
        EXPECT_EQ(text.find('\r'), std::string::npos);
        CsvReader traj(text, row.traj_file_name);
        std::string last_time = "0.0";
        while (traj.read_row()) {
            EXPECT_EQ(traj.size(), 4U);
            if (traj.size() != 4U)
                break;
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(std::regex_match(std::string(*traj.field(i)), number)) << *traj.field(i);
            const std::string t(*traj.field(3));
            EXPECT_TRUE(std::regex_match(t, time)) << "shortest form, at most four decimals: " << t;
            EXPECT_GE(std::stod(t), std::stod(last_time));
            last_time = t;
        }
    }

    // The timing table: one row per closed trial, of the index's targets,
    // the target shown before the trial's first sample.
    std::map<std::int64_t, std::string> timed;
    const auto timing = recorder::dataio::load_trial_timing(folder);
    EXPECT_TRUE(timing);
    for (const auto& r : timing.value_or(std::vector<recorder::dataio::TrialTimingRecord>{})) {
        EXPECT_TRUE(timed.emplace(r.trial_id, r.target_id).second) << "trial " << r.trial_id << " once";
        EXPECT_LE(r.target_shown_ticks.value_or(1), 0);
        EXPECT_EQ(r.lost_packets, 0U);
    }
    std::map<std::int64_t, std::string> indexed;
    for (const IndexRow& row : rows)
        indexed.emplace(row.trial_id, row.target_id);
    EXPECT_EQ(timed, indexed);

    std::set<std::string> files;
    for (const std::string& name : list_directory(folder))
        files.insert(name);
    EXPECT_EQ(files, expected_files);
    return rows;
}

std::vector<std::pair<long, long>> positions(const std::string& path)
{
    std::vector<std::pair<long, long>> out;
    for (const TrajectoryPoint& p : load_trajectory(path))
        out.emplace_back(static_cast<long>(p.x), static_cast<long>(p.y));
    return out;
}

} // namespace

TEST(RecorderEndToEnd, ScriptedSessionInEveryDisplayAngle)
{
    const std::string copy = "target_id,target\n1,cat\n2,dog\n3,sun\n4,tree\n";
    TempDir root;
    const std::string reference = root.mkdir("angle180");
    const penvora::testing::RecordedSession recorded = penvora::testing::record_scripted_session(reference, 180);

    const std::vector<IndexRow> rows = check_raw_folder(reference, copy);
    ASSERT_EQ(rows.size(), 4U);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].trial_id, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(rows[i].target_id, recorded.target_ids[i]);
        EXPECT_EQ(rows[i].rc, recorded.codes[i]);
    }
    EXPECT_EQ(read_file(join_path(reference, "remaining_targets.csv")),
              "target_id,target,sound_file_name\n2,dog,\n4,tree,\n");

    // Loaded as the encoder loads it: every sample, pen lifts included.
    const results::RawDataset dataset = results::load_experiment(reference);
    ASSERT_EQ(dataset.trials().size(), 4U);
    for (const results::RawTrialPtr& trial : dataset.trials()) {
        SCOPED_TRACE(trial->trial_id);
        const auto points = load_trajectory(join_path(reference, *trial->traj_file_name));
        EXPECT_EQ(trial->n_traj_points(), points.size());
        EXPECT_GT(trial->on_paper_points().size(), 20U);
        EXPECT_LT(trial->on_paper_points().size(), points.size()) << "hovering is recorded too";
        // Every lift: two rows at pressure 0 at the same place and time.
        std::size_t lifts = 0;
        for (std::size_t i = 1; i + 1 < points.size(); ++i)
            if (points[i - 1].z > 0 && points[i].z == 0) {
                ++lifts;
                EXPECT_EQ(points[i + 1].z, 0);
                EXPECT_EQ(points[i + 1].x, points[i].x);
                EXPECT_EQ(points[i + 1].t, points[i].t);
            }
        EXPECT_GE(lifts, 3U);
    }
    EXPECT_EQ(dataset.trials()[1]->rc, "Motor");
    EXPECT_EQ(dataset.trials()[3]->rc, "noValue");

    // The same session with the view turned: each file turned the same way.
    for (int angle : {0, 90, 270}) {
        SCOPED_TRACE(angle);
        const std::string turned = root.mkdir("angle" + std::to_string(angle));
        penvora::testing::record_scripted_session(turned, angle);
        check_raw_folder(turned, copy);
        for (const IndexRow& row : rows) {
            const auto original = positions(join_path(reference, row.traj_file_name));
            const auto now = positions(join_path(turned, row.traj_file_name));
            ASSERT_EQ(now.size(), original.size());
            long max_x = 0, max_y = 0;
            for (const auto& [x, y] : original) {
                max_x = std::max(max_x, x);
                max_y = std::max(max_y, y);
            }
            for (std::size_t i = 0; i < original.size(); ++i) {
                const auto [x, y] = original[i];
                const std::pair<long, long> expected = angle == 0    ? std::pair{max_x - x, max_y - y}
                                                       : angle == 90 ? std::pair{max_y - y, x}
                                                                     : std::pair{y, max_x - x};
                ASSERT_EQ(now[i], expected) << row.traj_file_name << " row " << i;
            }
        }
        EXPECT_EQ(read_file(join_path(turned, "trials.csv")), read_file(join_path(reference, "trials.csv")));
    }
}

TEST(RecorderEndToEnd, WorkbookSessionWithEveryMoveContinuedAndQuit)
{
    TempDir root;
    const std::string workbook = PENVORA_TEST_DATA_DIR "/workbooks/xlsxwriter_targets.xlsx";
    const std::string folder = root.mkdir("subj01");
    const QString qfolder = QString::fromStdString(folder);
    std::string copy;

    {
        RecorderHarness h;
        // "Any trial that was presented and coded": no cycling.
        h.start_session(QString::fromStdString(workbook), qfolder, {std::nullopt, false, std::nullopt, true});
        ASSERT_TRUE(h.w().session_started);
        copy = read_file(join_path(folder, "Original_targets_file_copy.csv"));
        EXPECT_EQ(read_file(join_path(folder, "remaining_targets.csv")), copy);

        // 1 "big cat": written, reset, written again.
        h.write_text("big", QPoint(300, 400));
        h.prompt.answer_question(true);
        h.w().reset_btn->click();
        h.write_text("cat", QPoint(300, 400));
        h.click_ok();
        h.next();
        // 2 "dog": an error.
        h.write_text("dog", QPoint(300, 400));
        h.click_error(QStringLiteral("Motor"));
        h.next();
        // 3 "bird": skipped.
        h.next();
        // 4: written, then the end of the list.
        h.write_text("cafe", QPoint(300, 400));
        h.click_ok();
        h.next();
        EXPECT_EQ(h.w().target_textedit->toPlainText(), "*End of targets*");
        // Back to 3, and to 2 by goto.
        h.previous();
        EXPECT_EQ(h.w().target_textedit->toPlainText(), "bird");
        h.write_text("brd", QPoint(300, 400));
        h.click_error(QStringLiteral("Spelling"));
        h.go_to(1);
        EXPECT_EQ(h.w().target_textedit->toPlainText(), "dog");
        h.write_text("dog", QPoint(320, 380));
        h.click_ok();
        h.end_session();
        EXPECT_TRUE(h.prompt.all_answers_used());
    }
    std::vector<IndexRow> rows = check_raw_folder(folder, copy);
    std::vector<std::string> codes;
    for (const IndexRow& r : rows)
        codes.push_back(r.target_id + ":" + r.rc);
    EXPECT_EQ(codes, (std::vector<std::string>{"1:OK", "2:Motor", "4:OK", "3:Spelling", "2:OK"}));
    // The reset trial kept only what came after the reset: "cat", three strokes and their lifts.
    EXPECT_EQ(load_trajectory(join_path(folder, "trajectory_trial_1_target_1.csv")).front().t, 0.05);
    EXPECT_EQ(read_file(join_path(folder, "remaining_targets.csv")), "target_id,target,sound_file_name\n3,bird,\n");

    {
        // Continued, now cycling through what is not OK; quit in the middle of a trial.
        RecorderHarness h;
        h.continue_session(qfolder, {std::nullopt, true, std::nullopt, true});
        ASSERT_TRUE(h.w().session_started);
        EXPECT_EQ(h.w().trial_unique_id, 6);
        EXPECT_EQ(h.w().stats_complete_label->text(), "Completed targets: 3 OK, 1 Error");
        EXPECT_EQ(h.w().target_textedit->toPlainText(), "bird") << "where the session stopped: the first target not OK";
        h.write_text("bird", QPoint(300, 400));
        h.click_ok();
        h.next();
        h.next(); // past the end: cycling, and every target is OK
        EXPECT_TRUE(h.w().skip_ok_targets);
        EXPECT_EQ(h.w().target_textedit->toPlainText(), "All targets marked OK");
        h.go_to(0);
        h.write_text("cat", QPoint(300, 400));
        h.prompt.answer_question(true);
        h.w().quit_btn->click();
        EXPECT_FALSE(h.w().isVisible());
    }
    rows = check_raw_folder(folder, copy);
    codes.clear();
    for (const IndexRow& r : rows)
        codes.push_back(std::to_string(r.trial_id) + ":" + r.target_id + ":" + r.rc);
    EXPECT_EQ(codes, (std::vector<std::string>{"1:1:OK", "2:2:Motor", "3:4:OK", "4:3:Spelling", "5:2:OK", "6:3:OK",
                                               "7:1:noValue"}));
    EXPECT_EQ(read_file(join_path(folder, "remaining_targets.csv")),
              "target_id,target,sound_file_name\n1,big cat,a.mp3\n");

    const results::RawDataset dataset = results::load_experiment(folder);
    ASSERT_EQ(dataset.trials().size(), 7U);
    EXPECT_EQ(dataset.trials()[2]->stimulus, "caf\u00e9 \u2713");
    EXPECT_EQ(dataset.trials()[6]->rc, "noValue");
}
