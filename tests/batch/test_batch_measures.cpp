/*
 * Runs the measures command in-process through run_batch on generated coded folders and checks the
 * CSV table and JSON sidecar it writes. Expected trial values come from by_hand, which works from
 * the samples themselves, while read_table, read_json and num turn the command's output into
 * something comparable. Each test builds its input in its own TempDir, so output names can repeat
 * between tests. The tests also pin the exit status: 0 for success, 1 when an input fails or an
 * output file exists already, 2 for bad usage.
 */
#include "batchprocess.h"

#include "synth/codedfolder.h"
#include "synth/session.h"

#include "penvora/csv.h"
#include "penvora/fileio.h"
#include "support/tempdir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace penvora;
using penvora::testing::BatchRun;
using penvora::testing::run_batch;
using penvora::testing::TempDir;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

using Row = std::map<std::string, std::string>;

// Rows are keyed by column name, which loses the order of the columns, so a caller that needs the
// order asks for it through header. A field without a value becomes an empty string.
std::vector<Row> read_table(const std::string& path, std::vector<std::string>* header = nullptr)
{
    CsvReader reader(read_file(path), path);
    if (header)
        *header = reader.header();
    std::vector<Row> rows;
    while (reader.read_row()) {
        // A row with a missing or surplus cell is recorded as a failure, but reading goes on, so
        // the caller still gets every row.
        EXPECT_EQ(reader.size(), reader.header().size());
        Row row;
        for (size_t i = 0; i < reader.header().size(); ++i)
            row[reader.header()[i]] = std::string(reader.field(static_cast<int>(i)).value_or(""));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Text that is not JSON, or whose top level is not an object, gives an empty object here. The
// mistake then shows up in the caller's checks on the keys.
QJsonObject read_json(const std::string& path)
{
    const std::string text = read_file(path);
    return QJsonDocument::fromJson(QByteArray(text.data(), static_cast<int>(text.size()))).object();
}

// Trial count and seed are the caller's choice; the character limits stay at 2 and 3 for all the
// tests.
std::vector<synth::SynthTrial> session(int n_trials, std::uint64_t seed)
{
    synth::SessionOptions o;
    o.n_trials = n_trials;
    o.seed = seed;
    o.min_chars = 2;
    o.max_chars = 3;
    return synth::generate_session(o);
}

// A trial's row worked out by hand from its samples as the folder holds them:
// the on-paper strokes of its characters, the gaps between them.
struct HandRow {
    // Times are in seconds, like the samples' t and the pause_s that by_hand compares them with.
    std::int64_t n_characters = 0, n_strokes = 0, n_samples = 0, air_pauses = 0;
    double latency = 0, duration = 0, on_paper = 0, in_air = 0, pause_time = 0, pressure_mean = 0,
           pressure_peak = 0, polyline = 0;
};

// Walks the strokes in stored order, with last at the final sample of the latest counted stroke.
// For example, strokes at 0.5 to 0.8 s and 1.2 to 1.5 s with pause_s 0.3 give latency 0.5,
// on_paper 0.6, in_air 0.4, one pause of 0.4 and duration 1.0.
HandRow by_hand(const encoder::CodedTrial& trial, double pause_s)
{
    HandRow h;
    std::set<std::int64_t> chars;
    const TrajectoryPoint* last = nullptr;
    double pressure_sum = 0;
    for (const auto& s : trial.strokes) {
        // Characters are collected before the filter below, so one whose strokes are all skipped
        // still counts. The set counts a character of several strokes once.
        if (s->char_num > 0)
            chars.insert(s->char_num);
        // A skipped stroke leaves last as it was, so its time falls into the gap between the
        // counted strokes around it. This is how movement in the air enters in_air without its
        // samples being read.
        if (!s->on_paper || s->char_num == 0 || s->trajectory.empty())
            continue;
        const auto& pts = s->trajectory;
        if (!last)
            h.latency = pts.front().t;
        else {
            const double gap = pts.front().t - last->t;
            h.in_air += gap;
            // The threshold is inclusive. A shorter gap still adds to in_air, but not to the
            // pauses.
            if (gap >= pause_s) {
                ++h.air_pauses;
                h.pause_time += gap;
            }
        }
        h.on_paper += pts.back().t - pts.front().t;
        for (size_t i = 0; i < pts.size(); ++i) {
            pressure_sum += pts[i].z;
            h.pressure_peak = std::max(h.pressure_peak, pts[i].z);
            // Distances are summed within a stroke, so the jump from one stroke's end to the next
            // one's start is no part of the length.
            if (i > 0)
                h.polyline += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
        }
        h.n_samples += static_cast<std::int64_t>(pts.size());
        ++h.n_strokes;
        // Points into the trial's own trajectory, which stays unchanged for the whole walk.
        last = &pts.back();
    }
    h.n_characters = static_cast<std::int64_t>(chars.size());
    h.duration = last ? last->t - h.latency : 0;
    // Needs at least one counted sample: with none this is 0/0, a NaN that fails the comparisons
    // made with it.
    h.pressure_mean = pressure_sum / static_cast<double>(h.n_samples);
    return h;
}

// An unknown column throws from at(), and text that is no number throws from stod. An empty cell
// records a failure under the column's name and returns NAN, so the comparison in the caller fails
// too.
double num(const Row& row, const std::string& column)
{
    const std::string& cell = row.at(column);
    EXPECT_FALSE(cell.empty()) << column;
    return cell.empty() ? NAN : std::stod(cell);
}

} // namespace

// The command on a generated folder: trial rows checked against values worked
// out by hand from the samples, the other levels' row counts, the sidecar.
TEST(BatchMeasures, TrialRowsAsWorkedOutByHand)
{
    TempDir tmp;
    const auto trials = session(12, 4);
    synth::write_coded_folder(tmp.mkdir("subj01"), trials);
    const auto coded = synth::to_coded_dataset(trials);

    const BatchRun r = run_batch({"measures", q(tmp.file("subj01")), "-o", q(tmp.file("t.csv")), "--level", "trial",
                                  "--pause-ms", "300"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> header;
    const auto rows = read_table(tmp.file("t.csv"), &header);

    size_t n_ok = 0, n_strokes = 0, n_chars = 0;
    for (const auto& t : coded.trials()) {
        // Trials not coded OK get no row. The table is expected in the dataset's order, so n_ok
        // serves as both the count and the index of the next row.
        if (t->rc != encoder::CellValue("OK"))
            continue;
        n_strokes += t->strokes.size();
        n_chars += t->characters.size();
        // Fatal, because the next line would otherwise read past the end of a table that is too
        // short.
        ASSERT_LT(n_ok, rows.size());
        const Row& row = rows[n_ok++];
        SCOPED_TRACE("trial " + std::to_string(t->trial_id) + "/" + std::to_string(t->sub_trial_num));
        EXPECT_EQ(row.at("session"), "subj01");
        EXPECT_EQ(row.at("trial_id"), std::to_string(t->trial_id));
        EXPECT_EQ(row.at("sub_trial_num"), std::to_string(t->sub_trial_num));
        // 0.3 s is the same threshold as the --pause-ms 300 passed to the command.
        const HandRow h = by_hand(*t, 0.3);
        EXPECT_EQ(num(row, "n_characters"), h.n_characters);
        EXPECT_EQ(num(row, "n_strokes"), h.n_strokes);
        EXPECT_EQ(num(row, "n_samples"), h.n_samples);
        // The tolerance of 0.0005 leaves room for a cell rounded to three decimals; the ratio
        // below gets 0.00005, for four.
        EXPECT_NEAR(num(row, "latency"), h.latency, 0.0005);
        EXPECT_NEAR(num(row, "duration"), h.duration, 0.0005);
        EXPECT_NEAR(num(row, "on_paper_time"), h.on_paper, 0.0005);
        EXPECT_NEAR(num(row, "in_air_time"), h.in_air, 0.0005);
        EXPECT_NEAR(num(row, "air_paper_ratio"), h.in_air / h.on_paper, 0.00005);
        EXPECT_EQ(num(row, "air_pauses"), h.air_pauses);
        EXPECT_NEAR(num(row, "air_pause_time"), h.pause_time, 0.0005);
        EXPECT_NEAR(num(row, "pressure_mean"), h.pressure_mean, 0.0005);
        EXPECT_EQ(num(row, "pressure_peak"), h.pressure_peak);
        // The filtered path is shorter than the raw polyline, whose whole-unit
        // steps zigzag and whose sharpest turns the filter rounds; mean speed
        // is length over on-paper time.
        EXPECT_LT(num(row, "path_length"), h.polyline);
        EXPECT_GT(num(row, "path_length"), 0.8 * h.polyline);
        // Both operands are read back from the table, already rounded, hence the wider tolerance.
        EXPECT_NEAR(num(row, "mean_velocity"), num(row, "path_length") / num(row, "on_paper_time"), 0.01);
        EXPECT_GE(num(row, "peak_velocity"), num(row, "mean_velocity"));
        EXPECT_GE(num(row, "niv"), num(row, "n_velocity_peaks"));
    }
    // The loop checks one row per OK trial; this catches rows left over after them.
    EXPECT_EQ(rows.size(), n_ok);
    // Keeps the test from passing on a session with hardly any OK trials to compare.
    EXPECT_GT(n_ok, 6u);

    // The sidecar: how the table was made, and what each column is.
    const QJsonObject meta = read_json(tmp.file("t.json"));
    EXPECT_EQ(meta["level"].toString(), "trial");
    EXPECT_EQ(meta["table"].toString(), "t.csv");
    EXPECT_FALSE(meta["version"].toString().isEmpty());
    const QJsonObject p = meta["parameters"].toObject();
    // The rate and cut-off were not given on the command line, so these are the defaults, whereas
    // pause_ms must echo the option.
    EXPECT_EQ(p["rate_hz"].toDouble(), 200);
    EXPECT_EQ(p["cutoff_hz"].toDouble(), 10);
    EXPECT_EQ(p["pause_ms"].toDouble(), 300);
    EXPECT_EQ(p["filter_order"].toDouble(), 4);
    const QJsonArray columns = meta["columns"].toArray();
    // Fatal, since the loop uses the position in this array to index header.
    ASSERT_EQ(static_cast<size_t>(columns.size()), header.size());
    for (int i = 0; i < columns.size(); ++i) {
        const QJsonObject c = columns[i].toObject();
        EXPECT_EQ(c["name"].toString().toStdString(), header[static_cast<size_t>(i)]);
        EXPECT_FALSE(c["formula"].toString().isEmpty()) << header[static_cast<size_t>(i)];
    }
    const QJsonObject s = meta["sessions"].toArray().at(0).toObject();
    EXPECT_EQ(s["session"].toString(), "subj01");
    EXPECT_EQ(s["rows"].toDouble(), static_cast<double>(n_ok));

    // The other levels: a row per stroke, per character.
    ASSERT_EQ(run_batch({"measures", q(tmp.file("subj01")), "-o", q(tmp.file("s.csv"))}).status, 0);
    // Run without --level, so stroke is the default. The count takes in all strokes of the OK
    // trials, including those in the air, unlike n_strokes in a trial's row.
    EXPECT_EQ(read_table(tmp.file("s.csv")).size(), n_strokes);
    EXPECT_EQ(read_json(tmp.file("s.json"))["level"].toString(), "stroke");
    ASSERT_EQ(run_batch({"measures", q(tmp.file("subj01")), "-o", q(tmp.file("c.csv")), "--level", "character",
                         "--rate", "100", "--cutoff", "5", "--stop-speed", "20", "--stop-ms", "40"})
                  .status,
              0);
    EXPECT_EQ(read_table(tmp.file("c.csv")).size(), n_chars);
    const QJsonObject pc = read_json(tmp.file("c.json"))["parameters"].toObject();
    EXPECT_EQ(pc["rate_hz"].toDouble(), 100);
    EXPECT_EQ(pc["cutoff_hz"].toDouble(), 5);
    EXPECT_EQ(pc["stop_speed"].toDouble(), 20);
    EXPECT_EQ(pc["stop_ms"].toDouble(), 40);

    // Neither file is replaced without --force.
    delete_file(tmp.file("c.csv"));
    // The table was just deleted, so the sidecar alone must be enough for the command to refuse,
    // and its content must survive.
    tmp.write("c.json", "mine");
    const BatchRun refused =
        run_batch({"measures", q(tmp.file("subj01")), "-o", q(tmp.file("c.csv")), "--level", "character"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(tmp.file("c.json") + " exists already"), std::string::npos) << refused.err;
    EXPECT_EQ(read_file(tmp.file("c.json")), "mine");
}

// A folder that cannot be read, a trial whose file is broken, a trial without
// samples: each reported, and everything else written.
TEST(BatchMeasures, BadInputIsReportedAndTheRestWritten)
{
    TempDir tmp;
    const auto trials = session(6, 9);
    const std::string good = tmp.mkdir("good"), bad = tmp.mkdir("bad");
    synth::write_coded_folder(good, trials);
    synth::write_coded_folder(bad, trials);
    const auto rows = synth::coded_rows(trials);
    // Two trials coded OK in the second folder: one file broken, one emptied.
    std::vector<std::string> ok_files;
    for (const auto& [trial, coding] : rows)
        if (coding->rc == "OK")
            ok_files.push_back(
                synth::coded_traj_file_name(trial->trial_id, coding->sub_trial_num, trial->target_id));
    // Two of these trials get damaged, so a third is needed for the bad folder to have a row left.
    ASSERT_GE(ok_files.size(), 3u);
    std::string broken = read_file(join_path(bad, ok_files[0]));
    // With one-character cells c, s and p, the commas sit at offsets 1, 3 and 5 and x starts at 6:
    // "1,1,1,523," becomes "1,1,1,oops,". The next line checks that layout before anything is
    // overwritten.
    const size_t row2 = broken.find('\n') + 1, x = row2 + 6; // the x cell of the first row: "c,s,p,x..."
    ASSERT_EQ(broken.substr(row2 + 1, 1) + broken.substr(row2 + 3, 1) + broken.substr(row2 + 5, 1), ",,,");
    broken.replace(x, broken.find(',', x) - x, "oops");
    write_file(join_path(bad, ok_files[0]), broken);
    // A valid header with no samples under it.
    write_file(join_path(bad, ok_files[1]), "char_num,stroke,pen_down,x,y,pressure,time\n");

    const BatchRun r = run_batch({"measures", q(good), q(bad), q(tmp.file("missing")), "-o", q(tmp.file("m.csv")),
                                  "--level", "trial"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("penvora-batch: " + bad + ": trial #"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(") left out: Invalid value in line 2 in " + join_path(bad, ok_files[0])), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("ERROR: No points in trajectory file " + join_path(bad, ok_files[1])), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("No such folder"), std::string::npos) << r.err;

    const auto table = read_table(tmp.file("m.csv"));
    size_t from_good = 0, from_bad = 0;
    // The conditional picks which counter to increment. Any session other than good counts as bad,
    // so a stray row from the missing folder would upset from_bad.
    for (const auto& row : table)
        (row.at("session") == "good" ? from_good : from_bad)++;
    EXPECT_EQ(from_good, ok_files.size());
    EXPECT_EQ(from_bad, ok_files.size() - 2);
    std::map<std::string, QJsonObject> sessions;
    for (const auto& s : read_json(tmp.file("m.json"))["sessions"].toArray())
        sessions[s.toObject()["session"].toString().toStdString()] = s.toObject();
    ASSERT_EQ(sessions.size(), 3u);
    // Both damaged trials lack a row, but just one counts as left out: the emptied file is
    // reported by its ERROR line instead.
    EXPECT_EQ(sessions["bad"]["trials_left_out"].toDouble(), 1);
    EXPECT_EQ(sessions["bad"]["rows"].toDouble(), static_cast<double>(from_bad));
    EXPECT_TRUE(sessions["good"]["error"].isNull());
    EXPECT_NE(sessions["missing"]["error"].toString().indexOf("No such folder"), -1);
}

// Tables of many rows, from several folders with one that fails between
// them: the rows of each good folder as it gives them alone, in order, and
// none of the failed one's.
TEST(BatchMeasures, SeveralLargeFoldersGiveTheirOwnRows)
{
    TempDir tmp;
    const std::string a = tmp.mkdir("a"), broken = tmp.mkdir("broken"), b = tmp.mkdir("b");
    synth::write_coded_folder(a, session(200, 5));
    synth::write_coded_folder(broken, session(20, 6));
    synth::write_coded_folder(b, session(100, 7));
    std::string index = read_file(join_path(broken, "trials.csv"));
    // Starting the search at size - 2 steps over the file's final newline, so rfind finds the one
    // before the last row: "h\n1,2\n" becomes "h\nx1,2\n". Spoiling the last row puts the error
    // after rows that are still good.
    index.insert(index.rfind('\n', index.size() - 2) + 1, "x"); // the last row's trial_id
    write_file(join_path(broken, "trials.csv"), index);

    const BatchRun all = run_batch({"measures", q(a), q(broken), q(b), "-o", q(tmp.file("all.csv"))});
    EXPECT_EQ(all.status, 1);
    EXPECT_NE(all.err.find("penvora-batch: " + broken + ": Invalid parameter trial_id"), std::string::npos)
        << all.err;
    std::string expected;
    for (const std::string& dir : {a, b}) {
        const std::string out = tmp.file(base_name(dir) + ".csv");
        ASSERT_EQ(run_batch({"measures", q(dir), "-o", q(out)}).status, 0);
        const std::string table = read_file(out);
        // The first table keeps its header line; later ones lose theirs, as the joint table has a
        // single header.
        expected += expected.empty() ? table : table.substr(table.find('\n') + 1);
    }
    EXPECT_GT(expected.size(), size_t(128) << 10); // pieces of the table written as they come
    EXPECT_EQ(read_file(tmp.file("all.csv")), expected);
}

// The folder x is never created, yet the messages are about the options alone, so usage errors
// come before any folder is reported. The cut-off limit of 50 is a quarter of the default rate of
// 200, and a rate of 30 fails because the default cut-off of 10 needs 40.
TEST(BatchMeasures, BadUsage)
{
    const std::pair<QStringList, std::string> cases[] = {
        {{"measures", "x"}, "the output file is missing (-o FILE)"},
        {{"measures", "x", "-o", "t.csv", "--level", "word"}, "--level: expecting stroke, character or trial, got \"word\""},
        {{"measures", "x", "-o", "t.csv", "--rate", "10"}, "--rate: expecting a number from 20 to 2000, got \"10\""},
        {{"measures", "x", "-o", "t.csv", "--cutoff", "60"}, "--cutoff: expecting a number above 0 to 50, got \"60\""},
        {{"measures", "x", "-o", "t.csv", "--cutoff", "0"}, "--cutoff: expecting a number above 0 to 50, got \"0\""},
        {{"measures", "x", "-o", "t.csv", "--rate", "30"},
         "--rate 30 is too low for the default cut-off of 10 Hz: the rate must be at least four times the cut-off"},
        {{"measures", "x", "-o", "t.csv", "--pause-ms", "-1"}, "--pause-ms: expecting a number from 0 to 3600000, got \"-1\""},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        const BatchRun r = run_batch(args);
        EXPECT_EQ(r.status, 2);
        // Compares the whole error output, so an additional message would fail as well.
        EXPECT_EQ(r.err, "penvora-batch: " + message + "\nTry 'penvora-batch measures --help' for more information.\n");
    }
    // Help that was asked for is a success and goes to standard output, not to the error stream.
    const BatchRun help = run_batch({"measures", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--pause-ms MS"), std::string::npos) << help.out;
}
