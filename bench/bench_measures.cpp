// The measures command on a generated coded folder (default 2,000 trials of
// 2 to 4 characters, about 1.4 million samples): the built penvora-batch run
// as a user runs it, at each level, with its wall and processor time, samples
// a second, peak memory and output size; the same at a quarter of the trials,
// to show that memory does not grow with them; and, in this process, how the
// time splits between loading the folder and measuring.
//
//   bench_measures [n_trials] [seed] [repeats] [keep_dir]
//
// With keep_dir, the folders are written there (keep_dir/full, keep_dir/quarter)
// and left for profiling and comparing outputs.
#include "benchutil.h"

#include "encoder/dataio/loader.h"
#include "encoder/kinematics/table.h"
#include "synth/codedfolder.h"
#include "synth/session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

using namespace penvora;
namespace kin = penvora::encoder::kinematics;

namespace {

struct ChildRun {
    double seconds = 0;
    double cpu_seconds = 0;
    double peak_mb = 0;
    int status = -1;
};

ChildRun run_child(const std::vector<std::string>& args)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ChildRun r;
    bench::Timer t;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage ru{};
        wait4(pid, &status, 0, &ru);
        r.seconds = t.seconds();
        r.peak_mb = static_cast<double>(ru.ru_maxrss) / 1024.0;
        r.cpu_seconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                        static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

// Best of `repeats` runs by processor time (the least disturbed by other work).
ChildRun best_run(const std::vector<std::string>& args, int repeats)
{
    ChildRun best;
    for (int i = 0; i < repeats; ++i) {
        const ChildRun r = run_child(args);
        if (i == 0 || r.cpu_seconds < best.cpu_seconds)
            best = r;
    }
    return best;
}

// Writes the folder in a child process, so that this process's memory stays
// out of it; returns the number of samples of the trials coded "OK".
size_t generate(const std::string& dir, int n_trials, std::uint64_t seed, size_t& all_samples)
{
    synth::SessionOptions o;
    o.n_trials = n_trials;
    o.seed = seed;
    o.min_chars = 2;
    o.max_chars = 4;
    const auto trials = synth::generate_session(o);
    all_samples = 0;
    for (const auto& t : trials)
        all_samples += t.points.size();
    synth::write_coded_folder(dir, trials);
    size_t ok = 0;
    for (const auto& t : synth::to_coded_dataset(trials).trials())
        if (t->rc == encoder::CellValue("OK"))
            ok += t->n_traj_points();
    return ok;
}

double file_mb(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<double>(size) / 1e6;
}

std::string load_average()
{
    std::ifstream f("/proc/loadavg");
    std::string one, five, fifteen;
    f >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace

int main(int argc, char** argv)
{
    const int n_trials = argc > 1 ? std::max(4, std::atoi(argv[1])) : 2000;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const std::string program = PENVORA_BATCH_EXE;
    const bool keep = argc > 4;
    const std::filesystem::path root =
        keep ? std::filesystem::path(argv[4])
             : std::filesystem::temp_directory_path() / ("penvora-bench-measures-" + std::to_string(getpid()));
    if (keep && std::filesystem::exists(root / "full")) {
        std::fprintf(stderr, "%s already holds a full/ folder\n", argv[4]);
        return 2;
    }
    const std::string full = (root / "full").string(), quarter = (root / "quarter").string();
    std::filesystem::create_directories(full);
    std::filesystem::create_directories(quarter);

    size_t samples = 0, ok_samples = 0, quarter_samples = 0;
    {
        // Generated in a child so that the generator's memory is not this process's.
        int pipe_fd[2];
        if (pipe(pipe_fd) != 0)
            return 1;
        const pid_t child = fork();
        if (child == 0) {
            size_t counts[3] = {0, 0, 0};
            counts[1] = generate(full, n_trials, seed, counts[0]);
            generate(quarter, n_trials / 4, seed, counts[2]);
            if (write(pipe_fd[1], counts, sizeof counts) != sizeof counts)
                _exit(1);
            _exit(0);
        }
        size_t counts[3] = {0, 0, 0};
        const bool got = read(pipe_fd[0], counts, sizeof counts) == sizeof counts;
        int status = 0;
        waitpid(child, &status, 0);
        if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "generating the folders failed\n");
            return 1;
        }
        samples = counts[0];
        ok_samples = counts[1];
        quarter_samples = counts[2];
    }
    std::uint64_t folder_bytes = 0;
    for (const auto& e : std::filesystem::directory_iterator(full))
        folder_bytes += e.file_size();
    std::printf("coded folder: %d trials, %zu samples (%zu in trials coded OK, which are measured), %.1f MB; "
                "load average %s\n",
                n_trials, samples, ok_samples, static_cast<double>(folder_bytes) / 1e6, load_average().c_str());

    // The command, as a user runs it: one process, one core.
    std::printf("\npenvora-batch measures (best of %d by processor time; samples/s over all samples of the folder):\n",
                repeats);
    for (const char* level : {"stroke", "character", "trial"}) {
        const std::string out = (root / (std::string(level) + ".csv")).string();
        const ChildRun r = best_run({program, "measures", full, "-o", out, "--level", level, "--force", "-q"}, repeats);
        const ChildRun q = best_run(
            {program, "measures", quarter, "-o", (root / "q.csv").string(), "--level", level, "--force", "-q"}, 1);
        std::printf("  --level %-9s: %6.3f s wall %6.3f s cpu  %5.1f M samples/s (wall)  %5.1f M/s (cpu)  "
                    "peak RSS %5.1f MB (%d trials: %5.1f MB)  table %6.2f MB + sidecar %.3f MB  (exit %d)\n",
                    level, r.seconds, r.cpu_seconds, static_cast<double>(samples) / r.seconds / 1e6,
                    static_cast<double>(samples) / r.cpu_seconds / 1e6, r.peak_mb, n_trials / 4, q.peak_mb,
                    file_mb(out), file_mb((root / (std::string(level) + ".json")).string()), r.status);
    }
    (void)quarter_samples;
    const ChildRun start = best_run({program, "--version"}, repeats);
    std::printf("  the program's start alone (--version, loading its libraries): %6.3f s wall %6.3f s cpu\n",
                start.seconds, start.cpu_seconds);

    // In this process: loading alone, then loading and measuring.
    std::printf("\nin process (best of %d):\n", repeats);
    const auto ok = [](const encoder::dataio::IndexRow& row) {
        const auto it = row.find("rc");
        return it != row.end() && it->second == encoder::CellValue("OK");
    };
    std::ostringstream console;
    size_t loaded = 0;
    const double t_load = bench::best_of(repeats, [&] {
        loaded = 0;
        encoder::dataio::visit_coded_trials(
            full, std::nullopt, ok, [&](encoder::CodedTrialPtr t) { loaded += t->n_traj_points(); }, console);
    });
    std::printf("  load only              : %6.3f s  %5.1f M samples/s\n", t_load,
                static_cast<double>(samples) / t_load / 1e6);
    for (kin::Level level : {kin::Level::Stroke, kin::Level::Character, kin::Level::Trial}) {
        kin::MeasuresTable table(level, kin::Parameters{});
        std::string rows;
        const double t = bench::best_of(repeats, [&] {
            rows.clear();
            encoder::dataio::visit_coded_trials(
                full, std::nullopt, ok, [&](encoder::CodedTrialPtr trial) { table.append_trial(*trial, "s", rows, console); },
                console);
        });
        std::printf("  load + measure %-9s: %6.3f s  %5.1f M samples/s  (measuring %.3f s, %.0f ns a measured "
                    "sample)\n",
                    kin::level_name(level), t, static_cast<double>(samples) / t / 1e6, t - t_load,
                    (t - t_load) / static_cast<double>(loaded) * 1e9);
    }
    if (!keep)
        std::filesystem::remove_all(root);
    return 0;
}
