// What a continued session reads back from its folder: the trials index
// matched to the targets, the ids already taken, the temporary files of
// killed writes, and the session record.

#include "recorder/dataio/sessionfolder.h"
#include "recorder/dataio/sessionrecord.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "support/fakeclock.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#ifndef _WIN32
#include "support/specialfiles.h"
#endif

#include <gtest/gtest.h>

#include <sstream>

using namespace penvora;
using namespace penvora::recorder::dataio;
using penvora::testing::FakeClock;
using penvora::testing::ScriptedPrompt;
using penvora::testing::TempDir;

namespace {

// Ends with its own newline, so a test can append rows to it directly. Their cells must follow
// this column order.
const char* const kHeader =
    "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n";

std::vector<Target> targets_of(std::initializer_list<std::pair<const char*, const char*>> list)
{
    std::vector<Target> out;
    for (const auto& [id, value] : list)
        out.emplace_back(id, value);
    return out;
}

// Reduces trials to their ids, in order, so that one comparison checks both which trials a target
// holds and their sequence.
std::vector<std::int64_t> ids(const std::vector<Trial>& trials)
{
    std::vector<std::int64_t> out;
    for (const Trial& t : trials)
        out.push_back(t.id);
    return out;
}

} // namespace

// Follows five index rows through restore_trials and back through save_trials. Four rows find a
// target and one does not, and the rewritten file must still equal the original byte for byte.
TEST(RestoreTrials, RowsBelongToTheirTargetByIdAndText)
{
    TempDir dir;
    dir.write("trials.csv", std::string(kHeader) +
                                "1,1,cat,OK,0.500,2024-03-01,10:00:00,trajectory_trial_1_target_1.csv,\n"
                                "2,2,dog,Motor,3.000,2024-03-01,10:00:03,trajectory_trial_2_target_2.csv,\n"
                                "3,4,cat,Motor,4.000,2024-03-01,10:00:04,trajectory_trial_3_target_4.csv,\n"
                                "4,9,owl,OK,5.000,2024-03-01,10:00:05,trajectory_trial_4_target_9.csv,\n"
                                "5,7,12,OK,6.000,2024-03-01,10:00:06,trajectory_trial_5_target_7.csv,\n");
    // Targets 1 and 4 share their text; 9 is no longer listed; 7.0 and 12.0
    // are how a workbook's copy may write what the first part read as 7 and 12.
    std::vector<Target> targets = targets_of({{"1", "cat"}, {"2", "dog"}, {"3", "sun"}, {"4", "cat"}, {"7.0", "12.0"}});
    std::ostringstream warnings;
    // The targets are filled in place. The returned value carries what belongs to no single
    // target: leftover rows, the next free id and the latest session time.
    const RestoredTrials restored = restore_trials(dir.path(), targets, warnings);

    EXPECT_TRUE(restored.index_found);
    EXPECT_EQ(targets[0].rc_code, "OK");
    EXPECT_EQ(ids(targets[0].trials), std::vector<std::int64_t>{1});
    // Row 3 says target 4, text cat. Matching by text alone would have put it on target 1 and
    // overwritten that target's OK with Motor.
    EXPECT_EQ(targets[3].rc_code, "Motor") << "the repeated text is another target";
    EXPECT_EQ(ids(targets[3].trials), std::vector<std::int64_t>{3});
    EXPECT_EQ(targets[3].trials[0].target_id, "4");
    // Target 3 has no row in the index, so its code stays empty.
    EXPECT_EQ(targets[2].rc_code, "");
    EXPECT_EQ(targets[4].rc_code, "OK");
    // Row 5 was matched to the target listed as 7.0 and 12.0, yet the trial keeps 7 and 12. This
    // is what lets the save below reproduce the row unchanged.
    EXPECT_EQ(targets[4].trials[0].target_id, "7") << "a restored row keeps its own texts";
    ASSERT_EQ(restored.unmatched.size(), 1U);
    EXPECT_EQ(restored.unmatched[0].target, "owl");
    // The largest id in the index is 5, so the next trial gets 6. The unmatched row 4 would count
    // too, since its id is in use.
    EXPECT_EQ(restored.next_trial_id, 6);
    EXPECT_EQ(restored.largest_time_in_session, 6.0);

    // Written back, every row is as it was.
    save_trials(dir.path(), targets, restored.unmatched);
    // The owl row returns to its place between trials 3 and 5 rather than at the end, although it
    // is passed separately from the targets.
    EXPECT_EQ(read_file(dir.file("trials.csv")),
              std::string(kHeader) + "1,1,cat,OK,0.500,2024-03-01,10:00:00,trajectory_trial_1_target_1.csv,\n"
                                     "2,2,dog,Motor,3.000,2024-03-01,10:00:03,trajectory_trial_2_target_2.csv,\n"
                                     "3,4,cat,Motor,4.000,2024-03-01,10:00:04,trajectory_trial_3_target_4.csv,\n"
                                     "4,9,owl,OK,5.000,2024-03-01,10:00:05,trajectory_trial_4_target_9.csv,\n"
                                     "5,7,12,OK,6.000,2024-03-01,10:00:06,trajectory_trial_5_target_7.csv,\n");
}

// The next id must clear both the index and the trajectory files on disk, or a new trial could
// take the file name of an interrupted one. Here the index ends at 1 but a file carries id 5, so
// the answer is 6. The notes file with a 9 does not have the form of a trajectory name and is not
// counted.
TEST(RestoreTrials, IdsOfTrajectoryFilesWithoutARowAreTaken)
{
    TempDir dir;
    dir.write("trials.csv", std::string(kHeader) +
                                "1,1,cat,OK,0.500,2024-03-01,10:00:00,trajectory_trial_1_target_1.csv,\n");
    dir.write("trajectory_trial_1_target_1.csv", "x,y,pressure,time\n");
    dir.write("trajectory_trial_5_target_2.csv", "x,y,pressure,time\n1,2,0,0.35\n"); // a killed trial
    dir.write("trajectory_trial_9_notes.txt", "");
    std::vector<Target> targets = targets_of({{"1", "cat"}, {"2", "dog"}});
    std::ostringstream warnings;
    EXPECT_EQ(restore_trials(dir.path(), targets, warnings).next_trial_id, 6);

    // No index at all (killed before the first save): nothing restored, ids still free.
    delete_file(dir.file("trials.csv"));
    // Fresh targets are needed because the call above already added a trial to the old ones, which
    // would make the last check fail.
    targets = targets_of({{"1", "cat"}});
    const RestoredTrials none = restore_trials(dir.path(), targets, warnings);
    EXPECT_FALSE(none.index_found);
    // Still 6, now found from the trajectory file names alone.
    EXPECT_EQ(none.next_trial_id, 6);
    EXPECT_TRUE(targets[0].trials.empty());
}

// Each case is an index that must raise an Error whose text contains the given part. The empty
// part of the last case, a quote that is never closed, matches any message, so only the error's
// type is checked there. The id 9223372036854775807 is the largest 64-bit signed value, which
// leaves no room for a next one.
TEST(RestoreTrials, BadIndexesFail)
{
    const struct {
        const char* index;
        const char* message_part;
    } cases[] = {
        {"trial_id,target\n1,cat\n", "does not contain the field/s"},
        {"x", "does not contain the field/s"},
        {"HEADERx,1,cat,OK,0.5,d,t,f.csv,\n", "trial_id"},
        {"HEADER9223372036854775807,1,cat,OK,0.5,d,t,f.csv,\n", "no id for a next trial"},
        {"HEADER1,1,cat,OK,soon,d,t,f.csv,\n", "time_in_session"},
        {"HEADER1,1,cat,OK,0.5,d,t,f.csv,long\n", "sound_file_length"},
        {"HEADER1,1,\"cat,OK,0.5,d,t,f.csv,\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        TempDir dir;
        std::string text = c.index;
        // The word HEADER, six characters long, stands for the full header line, so those cases
        // have valid columns and fail on their row instead.
        if (text.rfind("HEADER", 0) == 0)
            text = kHeader + text.substr(6);
        dir.write("trials.csv", text);
        std::vector<Target> targets = targets_of({{"1", "cat"}});
        std::ostringstream warnings;
        try {
            restore_trials(dir.path(), targets, warnings);
            // This records a failure without throwing an Error, so the handler below does not
            // swallow it.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

// The id is taken only when the whole name fits the pattern. The target part may be empty, but the
// id part may not. The 19-digit id is refused although it would fit in 64 bits, and the dotted
// partial name is refused as well.
TEST(SessionFolder, WhatHoldsASessionAndWhichIdsFilesTake)
{
    const struct {
        const char* name;
        std::optional<std::int64_t> id;
    } names[] = {
        {"trajectory_trial_12_target_5.csv", 12},  {"trajectory_trial_7_target_007.csv", 7},
        {"trajectory_trial_3_target_.csv", 3},     {"trajectory_trial__target_1.csv", std::nullopt},
        {"trajectory_trial_3.csv", std::nullopt},  {"trajectory_trial_3_target_1.txt", std::nullopt},
        {"trajectory_trial_x_target_1.csv", std::nullopt},
        {"trajectory_trial_1234567890123456789_target_1.csv", std::nullopt},
        {".trajectory_trial_3_target_1.csv.partial", std::nullopt},
    };
    for (const auto& n : names)
        EXPECT_EQ(trajectory_file_trial_id(n.name), n.id) << n.name;

    // Each name is tried alone in a new folder and with no content, so the presence of any one of
    // them is enough and its text does not matter.
    for (const char* name : {"trials.csv", "remaining_targets.csv", "Original_targets_file_copy.csv", "session.json",
                             "trajectory_trial_1_target_1.csv"}) {
        TempDir dir;
        dir.write(name, "");
        EXPECT_TRUE(folder_holds_session(dir.path())) << name;
    }
    TempDir other;
    EXPECT_FALSE(folder_holds_session(other.path()));
    // Near misses: an unrelated file, a temporary index and a trajectory name with an added
    // ending. Together they still do not make the folder a session.
    other.write("notes.txt", "");
    other.write(".trials.csv.partial", "trial_id");
    other.write("trajectory_trial_1_target_1.csv.bak", "");
    EXPECT_FALSE(folder_holds_session(other.path()));
    // A folder that does not exist gives a plain false here, not an exception.
    EXPECT_FALSE(folder_holds_session(other.file("missing")));
}

// Removal needs a regular file whose name is a trajectory name with a leading dot and an ending of
// exactly .partial. The files kept each miss one of these conditions: the finished trajectory, the
// index's own partial, a name with .txt after .partial, and a directory.
TEST(SessionFolder, StaleTrajectoryPartialsAreRemovedAndNothingElse)
{
    TempDir dir;
    // (The file first: writing it would take up its own temporary file.)
    dir.write("trajectory_trial_5_target_1.csv", "x,y,pressure,time\n1,2,0,0.0\n");
    dir.write(".trajectory_trial_5_target_1.csv.partial", "x,y,pressure,time\n");
    dir.write(".trials.csv.partial", "t");
    dir.write(".trajectory_trial_6_target_1.csv.partial.txt", "");
    dir.mkdir(".trajectory_trial_7_target_1.csv.partial");
    const std::vector<std::string> removed = remove_stale_trajectory_partials(dir.path());
    EXPECT_EQ(removed, std::vector<std::string>{".trajectory_trial_5_target_1.csv.partial"});
    EXPECT_FALSE(path_exists(dir.file(".trajectory_trial_5_target_1.csv.partial")));
    for (const char* kept : {"trajectory_trial_5_target_1.csv", ".trials.csv.partial",
                             ".trajectory_trial_6_target_1.csv.partial.txt", ".trajectory_trial_7_target_1.csv.partial"})
        EXPECT_TRUE(path_exists(dir.file(kept))) << kept;
    // Unlike folder_holds_session, this reports a missing folder as an error.
    EXPECT_THROW(remove_stale_trajectory_partials(dir.file("missing")), IoError);
}

// Restarting drops the rows written so far and sets the time origin again. The clock runs at 10000
// ticks a second: the 4839 and 1000 ticks before the restart do not count, and the 500 after it
// give the 0.05 in the row.
TEST(Trajectory, RestartBeginsTheFileAfresh)
{
    TempDir dir;
    FakeClock clock;
    ScriptedPrompt prompt;
    Trajectory t("trajectory_trial_1_target_1.csv", dir.path(), clock, prompt);
    t.open_traj_file("header");
    clock.advance_ticks(4839);
    t.add_row(1, 2, 0);
    clock.advance_ticks(1000);
    t.restart();
    clock.advance_ticks(500);
    t.add_row(3, 4, 0);
    EXPECT_EQ(read_file(t.full_path()), "x,y,pressure,time\n3,4,0,0.05\n");

    delete_file(t.full_path());
    // Restarting must not depend on the old file still being there. With the file deleted, it
    // writes a new one holding just the header.
    t.restart();
    EXPECT_EQ(read_file(t.full_path()), "x,y,pressure,time\n") << "made again when it has gone";

    // The folder is missing, so the file cannot be created. The failure reaches the caller as an
    // exception, and the prompt is left unused so the user is not told twice.
    Trajectory lost("t.csv", dir.file("missing"), clock, prompt);
    EXPECT_THROW(lost.restart(), IoError);
    EXPECT_TRUE(prompt.calls().empty()) << "the caller says what failed";
}

// ---------------------------------------------------------------- the session record

namespace {

// A record chosen to strain the writer and the reader: quotes, a comma, a non-ASCII letter and a
// tab in the texts, three different UTC offsets, and one tablet with a name and one without.
SessionRecord sample_record()
{
    SessionRecord r;
    r.started = QDateTime(QDate(2024, 3, 5), QTime(9, 5, 41, 250), Qt::OffsetFromUTC, 3600);
    r.rotation_angle = 90;
    r.error_types = {"Motor", "Spelling, \"late\"", "caf\u00e9\ttab"};
    r.only_ok_completes = false;
    SessionEvent start;
    start.event = "start";
    start.at = r.started;
    start.program_version = "1.2.3";
    start.tablet = TabletDescription{std::string("Pen \"Pro\""), 0, 15200, 0, 9500, 2000, 1250};
    SessionEvent turn;
    turn.event = "rotation";
    // An offset of -19800 seconds, that is -05:30. The half hour shows that minutes survive and
    // that the sign covers both parts.
    turn.at = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 0), Qt::OffsetFromUTC, -5 * 3600 - 1800);
    turn.rotation_angle = 90;
    SessionEvent cont;
    cont.event = "continue";
    cont.at = QDateTime(QDate(2024, 3, 6), QTime(14, 0, 0), Qt::UTC);
    cont.program_version = "1.2.4";
    cont.tablet = TabletDescription{std::nullopt, 0, 1919, 0, 1079, 2000, 1125};
    r.events = {start, turn, cont};
    return r;
}

} // namespace

// Checks the written text first and then the values read from it, so that a mistake made the same
// way by writer and reader would still show in the text.
TEST(SessionRecord, WrittenAndReadBack)
{
    TempDir dir;
    const SessionRecord r = sample_record();
    save_session_record(dir.path(), r);
    const std::string json = read_file(dir.file("session.json"));
    // Times keep their milliseconds and their own offset; they are not converted to UTC.
    EXPECT_NE(json.find("\"started\": \"2024-03-05T09:05:41.250+01:00\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"at\": \"2024-03-05T09:07:00.000-05:30\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"at\": \"2024-03-06T14:00:00.000+00:00\""), std::string::npos) << json;
    // The flag only_ok_completes is stored as words, and false becomes "any mark".
    EXPECT_NE(json.find("\"completed_targets\": \"any mark\""), std::string::npos);
    EXPECT_NE(json.find("\"x_axis\": [0, 15200]"), std::string::npos);

    const std::optional<SessionRecord> back = load_session_record(dir.path());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->started, r.started);
    // Comparing two QDateTime values compares the instants only, so a lost offset would pass the
    // line above. It needs this check of its own.
    EXPECT_EQ(back->started.offsetFromUtc(), 3600);
    EXPECT_EQ(back->rotation_angle, 90);
    EXPECT_EQ(back->error_types, r.error_types);
    EXPECT_FALSE(back->only_ok_completes);
    ASSERT_EQ(back->events.size(), 3U);
    EXPECT_EQ(back->events[0].event, "start");
    EXPECT_EQ(back->events[0].program_version, "1.2.3");
    ASSERT_TRUE(back->events[0].tablet);
    EXPECT_EQ(back->events[0].tablet->name, "Pen \"Pro\"");
    EXPECT_EQ(back->events[0].tablet->y_max, 9500);
    EXPECT_EQ(back->events[0].tablet->output_height, 1250);
    EXPECT_EQ(back->events[1].rotation_angle, 90);
    EXPECT_EQ(back->events[1].at, r.events[1].at);
    EXPECT_FALSE(back->events[2].tablet->name);
    // Writing the loaded record again also covers the fields that are not compared one by one
    // above.
    EXPECT_EQ(session_record_json(*back), json) << "read and written again, the same text";

    TempDir empty;
    // A folder without a record is an ordinary case: the result is empty and nothing is thrown.
    EXPECT_FALSE(load_session_record(empty.path()));
}

// Each text must raise a ValueError that names the problem. Byte positions count from 0: in the
// trailing case the object fills bytes 0 to 7, a space follows, and the stray text starts at 9.
// When a key is repeated the last value counts, so error_types is reported as 3 and not as the
// list before it. The long array holds 260001 values, just past its limit.
TEST(SessionRecord, HostileRecordsAreRefusedBriefly)
{
    const std::string long_text(5000, 'x');
    const struct {
        std::string json;
        const char* message_part;
    } cases[] = {
        {"", "not valid JSON"},
        {"[1, 2]", "not a JSON object"},
        {"{\"rotation_angle\": 45}", "rotation_angle should be 0, 90, 180 or 270 but it is 45"},
        {"{\"rotation_angle\": \"90\"}", "should be a whole number but it is \"90\""},
        {"{\"rotation_angle\": 1e300}", "whole number"},
        {"{\"started\": \"yesterday\"}", "started should be a date and time"},
        {"{\"started\": 5}", "started should be a date and time"},
        {"{\"error_types\": \"Motor\"}", "error_types should be a list"},
        {"{\"error_types\": [1]}", "error_types should be a text but it is 1"},
        {"{\"error_types\": [\"" + long_text + "\"]}", "at most 1000 characters"},
        {"{\"completed_targets\": \"some\"}", "\"only OK\" or \"any mark\""},
        {"{\"events\": [3]}", "events[0] should be an object"},
        {"{\"events\": [{\"event\": \"start\"}]}", "events[0].at should be a date and time but it is missing"},
        {"{\"events\": [{\"event\": \"start\", \"at\": \"2024-03-05T09:05:41Z\", \"tablet\": {\"x_axis\": [1]}}]}",
         "events[0].tablet.x_axis should be a pair"},
        {std::string(2000, '[') + std::string(2000, ']'), "levels of nesting"},
        {"{\"a\": \"\\ud800\"}", "a lone UTF-16 surrogate"},
        {"{\"a\": 1} trailing", "text after the end at byte 9"},
        {"{\"a\": \"caf\xe9\"}", "not UTF-8 at byte 10"},
        {"{\"a\": 01}", "leading zero"},
        {"{\"a\": 1e999}", "out of range"},
        {"[" + [] { std::string s; for (int i = 0; i < 260000; ++i) s += "0,"; return s + "0"; }() + "]", "more than 250000 values"},
        {"{\"error_types\": [\"a\", \"b\"], \"error_types\": 3}", "error_types should be a list but it is 3"},
    };
    for (const auto& c : cases) {
        // Shortened because some of these texts run to hundreds of thousands of characters.
        SCOPED_TRACE(c.json.substr(0, 80));
        try {
            parse_session_record(c.json, "session.json");
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
            // The bound matters for the 5000-character error type, which must not be copied whole
            // into the message.
            EXPECT_LT(std::string(e.what()).size(), 300U) << "quoted briefly";
        }
    }
    // Unknown keys and absent ones are fine: a later version may add some.
    const SessionRecord minimal = parse_session_record("{\"record_version\": 7, \"colour\": \"blue\"}", "s");
    // Absent keys leave defaults: an invalid start time, no rotation, and only OK completing a
    // target. Callers must test the start time before using it.
    EXPECT_FALSE(minimal.started.isValid());
    EXPECT_EQ(minimal.rotation_angle, 0);
    EXPECT_TRUE(minimal.only_ok_completes);
}

TEST(SessionRecord, OnlyARegularFileInsideTheFolderOfBoundedSizeIsRead)
{
    TempDir dir;
    // One byte over the limit. An IoError, not the ValueError that bad JSON gives, shows that the
    // size is what stops it.
    dir.write("session.json", std::string(kMaxSessionRecordSize + 1, ' '));
    EXPECT_THROW(load_session_record(dir.path()), IoError);
    // An unreadable record is kept aside before a new one replaces it.
    dir.write("session.json", "{broken");
    EXPECT_THROW(load_session_record(dir.path()), ValueError);
    EXPECT_EQ(keep_unreadable_session_record(dir.path()), "session.unreadable-1.json");
    // The second call takes the next free number instead of overwriting the copy made by the
    // first.
    EXPECT_EQ(keep_unreadable_session_record(dir.path()), "session.unreadable-2.json");
    EXPECT_EQ(read_file(dir.file("session.unreadable-2.json")), "{broken");

    TempDir folder_record;
    // A directory with the record's name is an error, not an absent record.
    folder_record.mkdir("session.json");
    EXPECT_THROW(load_session_record(folder_record.path()), IoError);
#ifndef _WIN32
    TempDir outside, linked;
    outside.write("session.json", "{}");
    // The linked file holds valid JSON, so the refusal can only come from where it lies.
    penvora::testing::make_link(outside.file("session.json"), linked.file("session.json"));
    EXPECT_THROW(load_session_record(linked.path()), IoError) << "a link out of the folder";
    TempDir fifo;
    // Opening a named pipe for reading can block until a writer appears, so the loader has to
    // recognise it before opening. The watcher tells whether it was opened after all.
    penvora::testing::WatchedFifo pipe(fifo.file("session.json"));
    EXPECT_THROW(load_session_record(fifo.path()), IoError);
    EXPECT_FALSE(pipe.opened_by_reader()) << "never waits on a pipe";
#endif
}
