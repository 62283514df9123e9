// The recorder's writers when the disk refuses: each fails with the system's
// reason and leaves the session folder as it was; and a recorder killed at
// random moments never loses a saved trial nor leaves debris for good.

#include "recorder/dataio/results.h"
#include "recorder/dataio/sessionfolder.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "support/fakeclock.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#include "support/writefailure.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace penvora;
using namespace penvora::recorder::dataio;
using penvora::testing::FakeClock;
using penvora::testing::PromptCall;
using penvora::testing::run_with_file_size_limit;
using penvora::testing::ScriptedPrompt;
using penvora::testing::SmallTmpfs;
using penvora::testing::TempDir;

namespace {

std::string traj_name(std::int64_t trial_id, const Target& target)
{
    return "trajectory_trial_" + std::to_string(trial_id) + "_target_" + target.id + ".csv";
}

std::vector<Target> make_targets(int n)
{
    std::vector<Target> targets;
    for (int i = 1; i <= n; ++i)
        targets.emplace_back(std::to_string(i), "word" + std::to_string(i));
    return targets;
}

// Closes trial `id` on its target, as the recorder does after the turned rewrite.
void close_trial(std::vector<Target>& targets, std::int64_t id)
{
    Target& t = targets[static_cast<size_t>(id - 1) % targets.size()];
    t.rc_code = "OK";
    t.trials.emplace_back(id, t.id, t.value, "OK", 1.5 * static_cast<double>(id), traj_name(id, t), "2024-03-05",
                          "09:05:41", std::nullopt);
}

// Records trial `id` into `dir`: the header, a row per sample, the turned rewrite.
void record_trajectory(const std::string& dir, const Target& target, std::int64_t id, int n_rows, Clock& clock,
                       Prompt& prompt)
{
    Trajectory traj(traj_name(id, target), dir, clock, prompt);
    traj.open_traj_file("header");
    for (int k = 0; k < n_rows; ++k)
        traj.add_row(100 * id + k, 50 + k, 300 + k);
    traj.rotate_trajectory_file(0);
}

// Every file of a folder with its content.
std::map<std::string, std::string> snapshot(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& name : list_directory(dir))
        files[name] = read_file(join_path(dir, name));
    return files;
}

std::string boxes(const ScriptedPrompt& prompt)
{
    std::string out;
    for (const auto& call : prompt.calls_of(PromptCall::Kind::Critical))
        out += " | " + call.title.toStdString() + ": " + call.text.toStdString();
    return out;
}

// A begun session of three closed trials of five targets, made once by the
// recorder's writers and copied into each test's folder.
struct Session {
    explicit Session(const std::string& dir_) : dir(dir_), targets(make_targets(5))
    {
        for (std::int64_t id = 1; id <= 3; ++id)
            close_trial(targets, id);
        static const std::map<std::string, std::string> files = [] {
            TempDir first;
            FakeClock clock;
            ScriptedPrompt prompt;
            std::vector<Target> targets = make_targets(5);
            std::string targets_csv = "target_id,target\n";
            for (const auto& t : targets)
                targets_csv += t.id + "," + t.value + "\n";
            write_file(join_path(first.path(), std::string(original_targets_copy_filename)), targets_csv);
            for (std::int64_t id = 1; id <= 3; ++id) {
                record_trajectory(first.path(), targets[static_cast<size_t>(id - 1)], id, 6, clock, prompt);
                close_trial(targets, id);
            }
            save_trials(first.path(), targets);
            save_remaining_targets_file(first.path(), targets);
            return snapshot(first.path());
        }();
        for (const auto& [name, content] : files)
            write_file(join_path(dir, name), content, Sync::No);
    }
    std::string dir;
    std::vector<Target> targets;
    FakeClock clock;
    ScriptedPrompt prompt;
};

struct SaveCase {
    const char* name;
    bool appends; // extends an existing file (which a full tmpfs may still take in its last block)
    // Runs the writer and reports how it ended.
    std::function<std::string(Session& s, const std::string& big_targets_file)> run;
    // What it must report; {dir} stands for the session folder, {reason} for the system's text.
    std::string expected;
};

std::string io_error(const std::function<void()>& write)
{
    try {
        write();
        return "no error";
    } catch (const IoError& e) {
        return e.what();
    }
}

const SaveCase kSaveCases[] = {
    {"save_trials", false,
     [](Session& s, const std::string&) {
         for (std::int64_t id = 4; id <= 40; ++id)
             close_trial(s.targets, id);
         return io_error([&] { save_trials(s.dir, s.targets); });
     },
     "{reason}: '{dir}/trials.csv'"},
    {"save_remaining_targets_file", false,
     [](Session& s, const std::string&) {
         for (auto& t : s.targets)
             t.rc_code = "noValue";
         return io_error([&] { save_remaining_targets_file(s.dir, s.targets); });
     },
     "{reason}: '{dir}/remaining_targets.csv'"},
    {"copy_targets_file", false,
     [](Session& s, const std::string& big) { return io_error([&] { copy_targets_file(big, s.dir); }); },
     "{reason}: '{dir}/Original_targets_file_copy.csv'"},
    {"rotate_trajectory_file", false,
     [](Session& s, const std::string&) {
         Trajectory traj(traj_name(3, s.targets[2]), s.dir, s.clock, s.prompt);
         const bool done = traj.rotate_trajectory_file(90);
         return std::string(done ? "true" : "false") + boxes(s.prompt);
     },
     "false | Warning! file access error: Rotation was not applied to active trajectory"},
    {"the header of a new trajectory file", false,
     [](Session& s, const std::string&) {
         Trajectory traj(traj_name(4, s.targets[3]), s.dir, s.clock, s.prompt);
         const std::string error = io_error([&] { traj.open_traj_file("header"); });
         return error + boxes(s.prompt);
     },
     "Error writing trajectory file in:{dir}/trajectory_trial_4_target_4.csv | Warning! file access error: "
     "Penvora couldn't save Trajectory file. Last trial trajectory wasn't saved. If the problem repeats, restart the "
     "session."},
    {"add_row", true,
     [](Session& s, const std::string&) {
         Trajectory traj(traj_name(3, s.targets[2]), s.dir, s.clock, s.prompt);
         try {
             traj.add_row(123456, 123456, 1023);
             return std::string("no error");
         } catch (const IoError& e) {
             const std::string error = e.what() + (" (" + system_error_text(e.error_code()) + ")");
             return error + boxes(s.prompt);
         }
     },
     "Error writing trajectory file in:{dir}/trajectory_trial_3_target_3.csv ({reason}) | Warning! file access "
     "error: Penvora couldn't save Trajectory file. Last trial trajectory wasn't saved. If the problem repeats, "
     "restart the session."},
};

std::string expected_report(std::string text, const std::string& dir, const std::string& reason)
{
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{dir}", dir}, {"{reason}", reason}})
        for (size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    return text;
}

std::string big_targets_file(const TempDir& dir)
{
    std::string csv = "target_id,target\n";
    for (int i = 1; i <= 200; ++i)
        csv += std::to_string(i) + ",a target of some length\n";
    return dir.write("targets.csv", csv);
}

} // namespace

// Writes fail past a file-size limit: rewrites at their first bytes; an
// appended row part way, just past the trajectory file's old end.
TEST(RecorderSaveFailures, FileTooLargeLeavesTheSessionAsItWas)
{
    TempDir sources;
    const std::string big = big_targets_file(sources);
    for (const auto& c : kSaveCases) {
        TempDir dir;
        Session s(dir.path());
        const auto before = snapshot(dir.path());
        const std::string traj = join_path(dir.path(), traj_name(3, s.targets[2]));
        const auto limit = c.appends ? read_file(traj).size() + 3 : 16;
        const std::string got = run_with_file_size_limit(limit, [&] { return c.run(s, big); });
        EXPECT_EQ(got, expected_report(c.expected, dir.path(),
                                       c.expected.rfind("{reason}", 0) == 0 ? "[Errno 27] File too large"
                                                                             : "File too large"))
            << c.name;
        EXPECT_EQ(snapshot(dir.path()), before) << c.name;
    }
}

TEST(RecorderSaveFailures, FullDiskLeavesTheSessionAsItWas)
{
    TempDir sources;
    const std::string big = big_targets_file(sources);
    for (const auto& c : kSaveCases) {
        if (c.appends)
            continue;
        SmallTmpfs disk;
        if (!disk.mounted())
            GTEST_SKIP() << "needs root and permission to mount a tmpfs";
        Session s(disk.path());
        disk.fill();
        const auto before = snapshot(disk.path());
        const std::string got = c.run(s, big);
        EXPECT_EQ(got, expected_report(c.expected, disk.path(),
                                       c.expected.rfind("{reason}", 0) == 0 ? "[Errno 28] No space left on device"
                                                                             : "No space left on device"))
            << c.name;
        EXPECT_EQ(snapshot(disk.path()), before) << c.name;
    }
}

namespace {

constexpr int kKillTargets = 7;
constexpr int kKillRows = 30;

// The recorder's work: continues the session in `dir` after the trials its
// index holds, trial after trial, until `n_trials` are saved. A trial cut
// short is recorded again from its start. Returns whether no box was shown.
bool record_until(const std::string& dir, int n_trials)
{
    FakeClock clock;
    ScriptedPrompt prompt;
    std::vector<Target> targets = make_targets(kKillTargets);
    const auto saved = static_cast<std::int64_t>(recorder::results::_load_trials_index(dir).size());
    for (std::int64_t id = 1; id <= saved; ++id)
        close_trial(targets, id);
    for (std::int64_t id = saved + 1; id <= n_trials; ++id) {
        const Target& target = targets[static_cast<size_t>(id - 1) % targets.size()];
        std::remove(join_path(dir, traj_name(id, target)).c_str());
        record_trajectory(dir, target, id, kKillRows, clock, prompt);
        close_trial(targets, id);
        save_trials(dir, targets);
        save_remaining_targets_file(dir, targets);
    }
    return prompt.calls().empty();
}

// record_until in a child process; its exit status says how it went.
pid_t start_recorder(const std::string& dir, int n_trials)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    bool ok = false;
    try {
        ok = record_until(dir, n_trials);
    } catch (...) {
    }
    ::_exit(ok ? 0 : 1);
}

void begin_session(const std::string& dir)
{
    std::vector<Target> targets = make_targets(kKillTargets);
    write_file(join_path(dir, std::string(original_targets_copy_filename)), "target_id,target\n");
    save_trials(dir, targets);
    save_remaining_targets_file(dir, targets);
}

} // namespace

// A recorder killed at random moments, some of them inside a save: after each
// kill the folder loads with every trial saved so far, whole, and with at
// most the one temporary file of the write that was cut; the next run removes it.
TEST(RecorderSaveFailures, KilledAtRandomMomentsNeverLosesASavedTrial)
{
    // Kills spread over two trials' time, whatever this machine's disk takes.
    std::chrono::microseconds per_trial{};
    {
        TempDir scratch;
        begin_session(scratch.path());
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(record_until(scratch.path(), 3));
        per_trial = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 3;
    }
    TempDir dir;
    begin_session(dir.path());
    std::mt19937 random(20240305);
    std::uniform_int_distribution<long long> delay_us(0, 2 * per_trial.count());
    size_t saved = 0;
    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; ++round) {
        const pid_t child = start_recorder(dir.path(), 100000); // far more than it can do before the kill
        ASSERT_GE(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the recorder failed before the kill";

        const auto trials = recorder::results::load_experiment(dir.path()).trials();
        ASSERT_GE(trials.size(), saved) << "round " << round;
        saved = trials.size();
        for (size_t i = 0; i < trials.size(); ++i) {
            EXPECT_EQ(trials[i]->trial_id, static_cast<std::int64_t>(i + 1));
            EXPECT_EQ(trials[i]->n_traj_points(), static_cast<size_t>(kKillRows)) << "trial " << i + 1;
        }
        // Left by the cut write, or an earlier one, until the same file is
        // written again: the indexes, or the trajectory of the trial in progress.
        std::set<std::string> allowed = {".trials.csv.partial", ".remaining_targets.csv.partial"};
        const auto next = static_cast<std::int64_t>(saved) + 1;
        allowed.insert("." + traj_name(next, make_targets(kKillTargets)[static_cast<size_t>(next - 1) % kKillTargets]) +
                       ".partial");
        for (const auto& name : list_directory(dir.path()))
            EXPECT_TRUE(name.front() != '.' || allowed.count(name)) << "round " << round << ": " << name;
    }

    // The session ends normally: every trial, and no debris.
    const int n_trials = static_cast<int>(saved) + 2;
    const pid_t child = start_recorder(dir.path(), n_trials);
    ASSERT_GE(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(recorder::results::load_experiment(dir.path()).trials().size(), static_cast<size_t>(n_trials));
    for (const auto& name : list_directory(dir.path()))
        EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
    EXPECT_EQ(list_directory(dir.path()).size(), static_cast<size_t>(n_trials) + 3);
}
