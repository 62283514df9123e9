// A coded folder stays loadable, with each trial its old or its new coding,
// whenever the saving process dies.
#include "killloop.h"
#include "savingfixtures.h"

#include "encoder/dataio.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/folderlock.h"
#include "support/tempdir.h"
#include "support/writefailure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace penvora;
using namespace penvora::encoder;
using namespace penvora::encoder::dataio;
using namespace killloop;
using manipfixtures::build;
using penvora::encoder::manip::UiCharacterList;
using penvora::testing::TempDir;

namespace {

constexpr std::int64_t kTrials = 6;

void perform(const std::string& dir, const Op& op)
{
    std::ostringstream out;
    if (op.kind == 'D') {
        delete_trial(dir, op.trial, std::nullopt, out);
        return;
    }
    UiCharacterList chars = build(shape(op.version));
    const auto raw = savingfixtures::raw_trial(chars, op.trial);
    const std::string response = "v" + std::to_string(op.version);
    if (op.kind == 'F') {
        save_trial(raw, response, "OK", chars, 1, dir, out, Replaces::WholeTrial);
    } else {
        save_trial(raw, response, "OK", chars, op.sub, dir, out);
    }
}

void write_all(int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w <= 0 && errno != EINTR)
            return;
        if (w > 0)
            done += static_cast<size_t>(w);
    }
}

std::string read_all(int fd)
{
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return text;
        text.append(buf, static_cast<size_t>(r));
    }
}

// Runs steps from `model` in a child until it is killed after `delay_us`;
// returns what the child reported: "B kind trial sub version" before a step,
// "E" after it, "X message" when a step failed.
std::string run_child_until_killed(const std::string& dir, const Model& model, std::int64_t version,
                                   unsigned seed, unsigned delay_us)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "X pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "X fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        std::mt19937 rng(seed);
        Model m = model;
        for (std::int64_t v = version;; ++v) {
            const Op op = next_op(rng, m, v, kTrials);
            write_all(fds[1], std::string("B ") + op.kind + " " + std::to_string(op.trial) + " " +
                                  std::to_string(op.sub) + " " + std::to_string(op.version) + "\n");
            try {
                perform(dir, op);
            } catch (const std::exception& e) {
                write_all(fds[1], std::string("X ") + e.what() + "\n");
                ::_exit(1);
            }
            write_all(fds[1], "E\n");
            m = after_op(m, op);
        }
    }
    ::close(fds[1]);
    // The delay counts from the child's first step, however long it takes
    // to get going on a busy machine.
    std::string report;
    for (char c = 0; c != '\n';) {
        const ssize_t r = ::read(fds[0], &c, 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        report += c;
    }
    ::usleep(delay_us);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    report += read_all(fds[0]);
    ::close(fds[0]);
    return report;
}

struct Figures {
    int kills = 0;
    int cut = 0;         // kills that cut a step short
    int steps = 0;       // steps the children completed
    int unloadable = 0;  // the loader refuses the folder
    int half_saved = 0;  // an index row that does not load
    int lost = 0;        // a coding saved before the cut step is gone or changed
    int neither = 0;     // the cut step's trial is neither its old nor its new coding
    int mixed = 0;       // a trial loads with parts of two codings
    int leftovers = 0;   // something of the cut step is left in the folder
    std::vector<std::string> examples;

    int faults() const { return unloadable + half_saved + lost + neither + mixed; }
    std::string summary() const
    {
        return std::to_string(kills) + " kills (" + std::to_string(cut) + " cut a step short, " +
               std::to_string(steps) + " steps done): " +
               std::to_string(unloadable) + " unloadable, " + std::to_string(half_saved) + " half saved, " +
               std::to_string(lost) + " lost a saved coding, " + std::to_string(neither) +
               " neither old nor new, " + std::to_string(mixed) + " mixed, " + std::to_string(leftovers) +
               " left files behind";
    }
    void note(const std::string& what)
    {
        if (examples.size() < 5)
            examples.push_back(what);
    }
};

std::vector<std::string> hidden_entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& name : list_directory(dir))
        if (!name.empty() && name[0] == '.')
            names.push_back(name);
    return names;
}

void empty_folder(const std::string& dir)
{
    for (const auto& name : list_directory(dir))
        delete_file(join_path(dir, name));
}

// Looks at the folder after a kill; returns the codings it holds, or absent
// (after counting the fault) when it is not what a save may leave.
std::optional<Model> check_folder(const std::string& dir, const Model& before, const std::optional<Op>& cut,
                                  Figures& f)
{
    if (!hidden_entries(dir).empty())
        ++f.leftovers;
    std::ostringstream out;
    CodedDataset ds;
    try {
        ds = load_experiment(dir, std::nullopt, {}, out);
    } catch (const std::exception& e) {
        ++f.unloadable;
        f.note(std::string("unloadable: ") + e.what());
        return std::nullopt;
    }
    Model seen;
    bool ok = true;
    for (const auto& t : ds.trials()) {
        const std::int64_t version = std::stoll(t->response.substr(1));
        if (const auto why = mixed(*t, version)) {
            ++f.mixed;
            f.note("trial " + std::to_string(t->trial_id) + ": " + *why);
            ok = false;
        }
        seen[{t->trial_id, t->sub_trial_num}] = version;
    }
    const auto index = _load_trials_index(dir, out);
    const size_t rows = index ? index->rows.size() : 0;
    if (rows != ds.size()) {
        ++f.half_saved;
        f.note(std::to_string(rows - ds.size()) + " index rows do not load: " + out.str().substr(0, 200));
        ok = false;
    }
    const Model after = cut ? after_op(before, *cut) : before;
    for (std::int64_t trial = 1; trial <= kTrials; ++trial) {
        const Model now = of_trial(seen, trial);
        if (now == of_trial(before, trial))
            continue;
        if (cut && cut->trial == trial) {
            if (now == of_trial(after, trial))
                continue;
            ++f.neither;
            f.note("trial " + std::to_string(trial) + " is neither its old nor its new coding (step " + cut->kind +
                   ")");
        } else {
            ++f.lost;
            f.note("trial " + std::to_string(trial) + " lost its saved coding");
        }
        ok = false;
    }
    return ok ? std::optional<Model>(seen) : std::nullopt;
}

// Kills children saving into one folder `kills` times, at random moments of
// up to `max_delay_us`, and checks the folder after each kill.
Figures kill_loop(const std::string& dir, int kills, unsigned seed, unsigned max_delay_us)
{
    Figures f;
    Model model;
    std::int64_t version = 1;
    std::mt19937 rng(seed);
    for (int i = 0; i < kills; ++i) {
        const unsigned delay = std::uniform_int_distribution<unsigned>(0, max_delay_us)(rng);
        const std::string report = run_child_until_killed(dir, model, version, rng(), delay);
        ++f.kills;

        Model before = model;
        std::optional<Op> cut;
        std::istringstream lines(report);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("X ", 0) == 0) {
                f.note("a step failed: " + line.substr(2));
                ADD_FAILURE() << "a step failed: " << line.substr(2);
            } else if (line.rfind("B ", 0) == 0) {
                Op op;
                std::istringstream words(line.substr(2));
                words >> op.kind >> op.trial >> op.sub >> op.version;
                cut = op;
                version = op.version + 1;
            } else if (line == "E" && cut) {
                before = after_op(before, *cut);
                cut.reset();
                ++f.steps;
            }
        }
        f.cut += cut ? 1 : 0;
        if (const auto seen = check_folder(dir, before, cut, f)) {
            model = *seen;
        } else {
            empty_folder(dir);
            model.clear();
        }
    }
    return f;
}

int kills_to_run()
{
    // PENVORA_KILLS runs a longer loop by hand (the figures of the note).
    if (const char* n = std::getenv("PENVORA_KILLS"))
        return std::max(1, std::atoi(n));
    return 40;
}

} // namespace

TEST(CrashSafety, KilledAtRandomMomentsTheFolderLoadsWithEachTrialOldOrNew)
{
    TempDir dir;
    const Figures f = kill_loop(dir.path(), kills_to_run(), 20240611u, 20000);
    std::printf("kill loop: %s\n", f.summary().c_str());
    for (const auto& e : f.examples)
        std::printf("  %s\n", e.c_str());
    EXPECT_EQ(f.faults(), 0) << f.summary();
    EXPECT_GT(f.cut, 0) << "the kills should land inside steps";
    // What the last kill left goes with the next change.
    perform(dir.path(), Op{'S', 1, 1, 1000000});
    EXPECT_TRUE(hidden_entries(dir.path()).empty());
}

// ---------------------------------------------------------------- each step of a change

namespace {

// The folder each case starts from: trial 1 in two sub-trials, trials 2 and 3.
struct Base {
    TempDir tmp;
    std::string dir;
    Model model;
    int copies = 0;

    Base() : dir(tmp.mkdir("base"))
    {
        for (const Op& op : {Op{'F', 1, 1, 1}, Op{'S', 1, 2, 2}, Op{'F', 2, 1, 3}, Op{'F', 3, 1, 4}}) {
            perform(dir, op);
            model = after_op(model, op);
        }
    }
    // A fresh copy of the folder, inside `parent` (the base's own folder by default).
    std::string copy(const std::string& parent = {})
    {
        const std::string to = join_path(parent.empty() ? tmp.path() : parent, "case" + std::to_string(++copies));
        std::filesystem::create_directory(std::filesystem::u8path(to));
        for (const auto& name : list_directory(dir))
            write_file(join_path(to, name), read_file(join_path(dir, name)), Sync::No);
        return to;
    }
};

// A new trial, a trial coded again from its first sub-trial (its second one
// goes), one sub-trial saved again, and a trial of two sub-trials deleted.
const std::vector<Op> kChanges = {{'S', 4, 1, 10}, {'F', 1, 1, 11}, {'S', 2, 1, 12}, {'S', 1, 2, 13}, {'D', 1, 1, 0}};

std::string describe(const Op& op)
{
    return std::string(1, op.kind) + " trial " + std::to_string(op.trial) + " sub " + std::to_string(op.sub);
}

// Runs `op` in a child process that is killed (SIGKILL) right after step `k`
// of the change. Returns the steps done, then "completed" when the child was
// not killed.
std::vector<std::string> run_killed_after_step(const std::string& dir, const Op& op, int k)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {"pipe failed"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        int n = 0;
        set_change_step_hook([&](const std::string& step) {
            write_all(fds[1], step + "\n");
            if (++n == k)
                ::raise(SIGKILL);
        });
        try {
            perform(dir, op);
            write_all(fds[1], "completed\n");
        } catch (const std::exception& e) {
            write_all(fds[1], std::string("failed: ") + e.what() + "\n");
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    const std::string report = read_all(fds[0]);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::vector<std::string> steps;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        steps.push_back(line);
    return steps;
}

std::set<Key> keys_of(const Model& m)
{
    std::set<Key> keys;
    for (const auto& [k, v] : m)
        keys.insert(k);
    return keys;
}

std::set<Key> loading_keys(const std::string& dir)
{
    std::ostringstream out;
    const auto keys = codings_that_load(dir, out);
    return std::set<Key>(keys.begin(), keys.end());
}

// The folder reads as `expected` and its loading codings are those.
void expect_folder(const std::string& dir, const Model& before, const Op& op, const Model& expected)
{
    Figures f;
    const auto seen = check_folder(dir, before, op, f);
    ASSERT_TRUE(seen) << f.summary() << ": " << (f.examples.empty() ? "" : f.examples[0]);
    EXPECT_EQ(*seen, expected);
    EXPECT_EQ(loading_keys(dir), keys_of(expected));
}

} // namespace

// Killed after each step: before the change is recorded the folder reads
// as before, from then on as after, while the change is still half in
// place; the next writer completes it and leaves nothing behind.
TEST(CrashSafety, KilledAfterEachStepOfAChange)
{
    Base base;
    for (const Op& op : kChanges) {
        const Model after = after_op(base.model, op);
        int k = 1;
        for (;; ++k) {
            const std::string dir = base.copy();
            const std::vector<std::string> steps = run_killed_after_step(dir, op, k);
            ASSERT_FALSE(steps.empty());
            if (steps.back() == "completed") {
                expect_folder(dir, base.model, op, after);
                EXPECT_TRUE(hidden_entries(dir).empty());
                break;
            }
            ASSERT_EQ(static_cast<int>(steps.size()), k) << steps.back();
            SCOPED_TRACE(describe(op) + ", killed after \"" + steps.back() + "\"");
            const bool made = std::find(steps.begin(), steps.end(), "recorded") != steps.end();
            expect_folder(dir, base.model, op, made ? after : base.model);
            finish_interrupted_change(dir);
            EXPECT_TRUE(hidden_entries(dir).empty());
            expect_folder(dir, base.model, op, made ? after : base.model);
        }
        // Staged files, the record, each file put in place or removed, finished.
        EXPECT_GE(k, op.kind == 'D' ? 6 : 8) << describe(op);
    }
}

namespace {

// Saves or deletes `op` in a child whose writes fail ("File too large") from
// step `k` of the change on (0: from the start). Returns the number of steps
// done, a space and the error's text (empty when it went through).
std::string run_with_writes_failing_from(const std::string& dir, const Op& op, int k)
{
    return penvora::testing::run_with_file_size_limit(std::uint64_t(1) << 30, [&] {
        int n = 0;
        auto stop_writes = [] {
            const rlimit none{0, 0};
            ::setrlimit(RLIMIT_FSIZE, &none);
        };
        if (k == 0)
            stop_writes();
        set_change_step_hook([&](const std::string&) {
            if (++n == k)
                stop_writes();
        });
        std::string error;
        try {
            perform(dir, op);
        } catch (const std::exception& e) {
            error = e.what();
        }
        return std::to_string(n) + " " + error;
    });
}

} // namespace

// Writes fail from each step on (a file system that is full, or a file that
// may not grow): either the change is made whole, or it fails with the
// file, the system's reason and word that the coding is intact, and the
// folder reads as before. The next change, with room again, leaves nothing
// behind.
TEST(CrashSafety, WritesFailingFromEachStepOfAChange)
{
    Base base;
    penvora::testing::SmallTmpfs tmpfs(1 << 20);
    if (!tmpfs.mounted())
        std::printf("(only the file size limit: a small file system needs root)\n");
    for (const bool full_disk : {false, true}) {
        if (full_disk && !tmpfs.mounted())
            continue;
        for (const Op& op : kChanges) {
            for (int k = 0;; ++k) {
                SCOPED_TRACE(describe(op) + (full_disk ? ", disk full" : ", file size limit") +
                             " from step " + std::to_string(k));
                const std::string dir = base.copy(full_disk ? tmpfs.path() : std::string());
                int steps = 0;
                std::string error;
                if (full_disk) {
                    int n = 0;
                    if (k == 0)
                        tmpfs.fill();
                    set_change_step_hook([&](const std::string&) {
                        if (++n == k)
                            tmpfs.fill();
                    });
                    try {
                        perform(dir, op);
                    } catch (const std::exception& e) {
                        error = e.what();
                    }
                    set_change_step_hook({});
                    std::filesystem::remove(std::filesystem::u8path(join_path(tmpfs.path(), "filler")));
                    steps = n;
                } else {
                    const std::string got = run_with_writes_failing_from(dir, op, k);
                    const size_t space = got.find(' ');
                    ASSERT_NE(space, std::string::npos) << got;
                    steps = std::stoi(got.substr(0, space));
                    error = got.substr(space + 1);
                }
                if (error.empty()) {
                    expect_folder(dir, base.model, op, after_op(base.model, op));
                } else {
                    EXPECT_NE(error.find(full_disk ? "No space left on device" : "File too large"), std::string::npos)
                        << error;
                    EXPECT_NE(error.find("'" + dir + "/"), std::string::npos) << error;
                    EXPECT_NE(error.find("is intact."), std::string::npos) << error;
                    expect_folder(dir, base.model, op, base.model);
                }
                // With room again, the next change goes through and cleans up.
                perform(dir, Op{'S', 5, 1, 20});
                EXPECT_TRUE(hidden_entries(dir).empty());
                std::filesystem::remove_all(std::filesystem::u8path(dir));
                if (error.empty() && steps < k)
                    break; // the whole change went by before writes were to fail
            }
        }
    }
}

// What the next writer deletes: staged and partial files of the folder's own
// files, in every form their names take; nothing else.
TEST(CrashSafety, LeftoversOfCutChangesAndNothingElseAreDeleted)
{
    TempDir dir;
    const std::string long_traj = "trajectory_trial_1_target_" + std::string(240, 'x') + ".csv";
    const std::vector<std::string> leftovers = {
        ".trials.csv.new",
        ".strokes.csv.partial",
        "..characters.csv.new.partial",
        ".trajectory_trial_3_2_target_5.csv.new",
        "..committed_change.csv.partial",
        staged_file_name(long_traj),
        partial_file_name(staged_file_name(long_traj)),
        partial_file_name(long_traj),
    };
    const std::vector<std::string> kept = {".hidden", "notes.txt", ".subj04.pdf.partial", ".other.csv.new",
                                           std::string(kLockFileName), "trajectory_trial_3_target_5.csv"};
    for (const auto& name : leftovers)
        dir.write(name, "x");
    for (const auto& name : kept)
        dir.write(name, "x");
    auto done = finish_interrupted_change(dir.path());
    std::sort(done.begin(), done.end());
    auto expected = leftovers;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(done, expected);
    auto left = list_directory(dir.path());
    std::sort(left.begin(), left.end());
    auto sorted_kept = kept;
    std::sort(sorted_kept.begin(), sorted_kept.end());
    EXPECT_EQ(left, sorted_kept);
}
