#include "batchprocess.h"

#include "batch/check.h"

#include "penvora/fileio.h"
#include "support/tempdir.h"
#include "synth/rawfolder.h"
#include "synth/session.h"
#include "uitestsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace penvora;
using penvora::batch::Problem;
using penvora::testing::BatchRun;
using penvora::testing::run_batch;
using penvora::testing::TempDir;
using penvora::testing::write_dataset;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

void write_raw(const std::string& dir, int n_trials)
{
    synth::SessionOptions o;
    o.n_trials = n_trials;
    o.p_empty = 0;
    synth::write_raw_folder(dir, synth::generate_session(o));
}

// The folder's file whose name starts with `prefix`.
std::string file_starting(const std::string& dir, const std::string& prefix)
{
    for (const auto& name : list_directory(dir))
        if (name.rfind(prefix, 0) == 0)
            return name;
    return {};
}

size_t line_count(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Replaces the first field of line `line` (from 1) of the file.
void break_field(const std::string& path, size_t line, const std::string& value)
{
    std::istringstream in(read_file(path));
    std::string out, l;
    for (size_t n = 1; std::getline(in, l); ++n)
        out += (n == line ? value + l.substr(l.find(',')) : l) + "\n";
    write_file(path, out);
}

std::vector<std::string> lines_with(const std::string& text, const std::string& part)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.find(part) != std::string::npos)
            found.push_back(l);
    return found;
}

// A study with good and broken folders of both kinds, named relative to its
// folder so that the report's paths are short.
class CheckStudy : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_dataset(tmp.mkdir("coded"), 5, 1);
        write_raw(tmp.mkdir("raw"), 5);

        // Two broken trials in one coded folder: a bad value and a missing file.
        write_dataset(tmp.mkdir("bad"), 5, 2);
        bad_value_file = file_starting(tmp.file("bad"), "trajectory_trial_2_");
        bad_value_line = line_count(read_file(tmp.file("bad/" + bad_value_file))) + 1;
        write_file(tmp.file("bad/" + bad_value_file),
                   read_file(tmp.file("bad/" + bad_value_file)) + "0,1,1,oops,1,1,1\n");
        missing_file = file_starting(tmp.file("bad"), "trajectory_trial_4_");
        std::remove(tmp.file("bad/" + missing_file).c_str());

        write_dataset(tmp.mkdir("badindex"), 5, 3);
        break_field(tmp.file("badindex/trials.csv"), 3, "2z");

        write_raw(tmp.mkdir("badraw"), 5);
        raw_file = file_starting(tmp.file("badraw"), "trajectory_trial_3_");
        break_field(tmp.file("badraw/" + raw_file), 2, "x7");

        tmp.mkdir("empty");
    }

    TempDir tmp;
    std::string bad_value_file, missing_file, raw_file;
    size_t bad_value_line = 0;
};

} // namespace

TEST_F(CheckStudy, GoodFoldersSaySo)
{
    const BatchRun r = run_batch({"check", "coded", "raw"}, q(tmp.path()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "coded: OK: coded results folder, 5 trials\n"
                     "raw: OK: raw session folder, 5 trials\n"
                     "Checked 2 folders: 2 clean, 0 with warnings, 0 with errors (0 errors, 0 warnings)\n");
}

TEST_F(CheckStudy, EveryProblemIsNamedWithItsFileAndLine)
{
    const BatchRun r = run_batch({"check", "coded", "bad", "badindex", "badraw", "empty", "missing"}, q(tmp.path()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> errors = lines_with(r.out, ": error: ");
    const std::vector<std::string> expected_starts = {
        "bad/" + bad_value_file + ":" + std::to_string(bad_value_line) + ": error: Invalid value in line " +
            std::to_string(bad_value_line) + " in bad/" + bad_value_file,
        "bad/" + missing_file + ": error: ",
        "badindex/trials.csv:3: error: ",
        "badraw/" + raw_file + ":2: error: ",
        "empty: error: Invalid directory (it contains no 'trials.csv' file )",
        "missing: error: No such folder: 'missing'",
    };
    ASSERT_EQ(errors.size(), expected_starts.size()) << r.out;
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_EQ(errors[i].substr(0, expected_starts[i].size()), expected_starts[i]);
    // The trials around the broken ones were still loaded and counted.
    EXPECT_NE(r.out.find("\nbad: coded results folder, 3 trials loaded, 2 errors, "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.rfind("coded: OK: coded results folder, 5 trials\n", 0), 0u);
    EXPECT_NE(r.out.find("\nempty: not a session folder, 1 error, 0 warnings\n"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.rfind("Checked")),
              "Checked 6 folders: 1 clean, 0 with warnings, 5 with errors (6 errors, 0 warnings)\n");
}

TEST_F(CheckStudy, JsonForScripts)
{
    const BatchRun r = run_batch({"check", ".", "--recursive", "--json"}, q(tmp.path()));
    EXPECT_EQ(r.status, 1);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
    const QJsonObject summary = doc.object()["summary"].toObject();
    // "empty" holds no trials.csv, so --recursive does not find it.
    EXPECT_EQ(summary["folders"].toInt(), 5);
    EXPECT_EQ(summary["clean"].toInt(), 2);
    EXPECT_EQ(summary["with_errors"].toInt(), 3);
    EXPECT_EQ(summary["errors"].toInt(), 4);

    const QJsonArray folders = doc.object()["folders"].toArray();
    ASSERT_EQ(folders.size(), 5);
    QJsonObject bad;
    for (const auto& f : folders)
        if (f.toObject()["folder"].toString() == "./bad")
            bad = f.toObject();
    EXPECT_EQ(bad["kind"].toString(), "coded");
    EXPECT_EQ(bad["status"].toString(), "errors");
    EXPECT_EQ(bad["trials"].toInt(), 3);
    const QJsonArray problems = bad["problems"].toArray();
    ASSERT_EQ(problems.size(), 2);
    EXPECT_EQ(problems[0].toObject()["severity"].toString(), "error");
    EXPECT_EQ(problems[0].toObject()["file"].toString(), q("./bad/" + bad_value_file));
    EXPECT_EQ(problems[0].toObject()["line"].toInt(), static_cast<int>(bad_value_line));
    EXPECT_EQ(problems[1].toObject()["file"].toString(), q("./bad/" + missing_file));
    EXPECT_TRUE(problems[1].toObject()["line"].isNull());
}

TEST(CheckMessages, FileAndLineFromTheReadersMessages)
{
    struct Case {
        std::string message;
        std::string file;
        std::optional<long> line;
    };
    const Case cases[] = {
        {"Invalid value in line 5 in d/t.csv: column x should be a number", "d/t.csv", 5},
        {"Invalid parameter trial_id in line 3 in trials.csv: expecting a whole number", "d/trials.csv", 3},
        {"Cannot decode line 4 in d/s.csv as UTF-8 (byte 0xFF)", "d/s.csv", 4},
        {"Unexpected end of file inside a quoted field in line 9 in d/s.csv", "d/s.csv", 9},
        {"[Errno 2] No such file or directory: 'd/t 7.csv'", "d/t 7.csv", std::nullopt},
        {"No points in trajectory file d/t.csv. Trajectory not loaded.", "d/t.csv", std::nullopt},
        {"Invalid format for d/trials.csv: the file does not contain the field/s rc", "d/trials.csv", std::nullopt},
        {"Invalid data in d: no strokes for trial #3 (sub-trial=1)", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Problem p = batch::problem_from_message(Problem::Severity::Warning, "d", c.message);
        EXPECT_EQ(p.file, c.file);
        EXPECT_EQ(p.line, c.line);
        EXPECT_EQ(p.message, c.message);
        EXPECT_EQ(p.severity, Problem::Severity::Warning);
    }
}
