// Runs the built penvora-batch on generated coded datasets (default 4 of 500
// trials of about 1,000 samples) with --jobs 1 and --jobs 2, as a user would,
// and prints the wall time, the speed-up, how many cores the run kept busy
// (CPU time over wall time) and each run's peak memory. A run of
// one dataset alone gives the memory of one job, so the growth per job
// shows. Two processes side by side, each plotting half the datasets, show
// what parallel speed-up the machine offers at the moment; the machine's
// load is printed too, since other work on its cores slows the parallel run
// most.
//
//   bench_batch_plot [n_datasets] [n_trials] [max_jobs]
#include "benchutil.h"

#include "synth/codedfolder.h"
#include "synth/session.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

using namespace penvora;

namespace {

struct ChildRun {
    double seconds = 0;
    double peak_mb = 0;
    double cpu_seconds = 0; // user + system
    int status = -1;
};

// Runs the programs given by `commands` side by side, their output sent to
// /dev/null, and waits for all. Wall time until the last ends; CPU time of
// all; the largest peak resident set size (from wait4).
ChildRun run_children(const std::vector<std::vector<std::string>>& commands)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun r;
    r.status = 0;
    bench::Timer t;
    std::vector<pid_t> pids;
    for (const auto& args : commands) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            r.status = -1;
        else
            pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        rusage ru{};
        wait4(pid, &status, 0, &ru);
        r.peak_mb = std::max(r.peak_mb, static_cast<double>(ru.ru_maxrss) / 1024.0);
        r.cpu_seconds += static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    r.seconds = t.seconds();
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

std::string load_average()
{
    std::ifstream f("/proc/loadavg");
    std::string one, five, fifteen;
    f >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double pdf_mb(const std::string& dir)
{
    double total = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".pdf")
            total += static_cast<double>(e.file_size());
    return total / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const int n_datasets = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    const int n_trials = argc > 2 ? std::max(1, std::atoi(argv[2])) : 500;
    const int max_jobs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
    const std::string program = PENVORA_BATCH_EXE;

    const auto root = std::filesystem::temp_directory_path() / ("penvora-bench-batch-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "study");
    std::size_t samples = 0;
    for (int i = 0; i < n_datasets; ++i) {
        const auto dir = root / "study" / ("subj" + std::to_string(i + 1));
        std::filesystem::create_directories(dir);
        synth::SessionOptions o;
        o.n_trials = n_trials;
        o.seed = static_cast<std::uint64_t>(i + 1);
        const auto trials = synth::generate_session(o);
        for (const auto& t : trials)
            samples += t.points.size();
        synth::write_coded_folder(dir.string(), trials);
    }
    std::printf("%d datasets of %d trials (%zu samples in all); default settings plus time gaps; %u cores; "
                "load average before: %s\n",
                n_datasets, n_trials, samples, std::max(1u, static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN))),
                load_average().c_str());

    auto plot_args = [&](const std::vector<std::string>& inputs, int jobs, const std::string& out) {
        std::vector<std::string> args = {program, "plot"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        for (const char* a : {"-o", out.c_str(), "--gaps", "--force", "--jobs"})
            args.emplace_back(a);
        args.push_back(std::to_string(jobs));
        return args;
    };
    auto subject = [&](int i) { return (root / "study" / ("subj" + std::to_string(i + 1))).string(); };
    std::vector<std::string> all;
    for (int i = 0; i < n_datasets; ++i)
        all.push_back(subject(i));

    const ChildRun single = run_children({plot_args({subject(0)}, 1, (root / "one").string())});
    std::printf("one dataset, one job:   %7.2f s  peak RSS %6.1f MB  (exit %d)\n", single.seconds, single.peak_mb,
                single.status);

    double base = 0, base_peak = 0;
    for (int jobs = 1; jobs <= max_jobs; ++jobs) {
        const std::string out = (root / ("jobs" + std::to_string(jobs))).string();
        // Best of two: the first run also warms the file cache.
        ChildRun best;
        for (int repeat = 0; repeat < 2; ++repeat) {
            const ChildRun r = run_children({plot_args(all, jobs, out)});
            if (repeat == 0 || r.seconds < best.seconds)
                best = r;
        }
        if (jobs == 1) {
            base = best.seconds;
            base_peak = best.peak_mb;
        }
        std::printf("all datasets, --jobs %d: %7.2f s  speed-up %.2fx  cores busy %.2f  peak RSS %6.1f MB (%+.1f MB per "
                    "extra job)  output %.1f MB  (exit %d)\n",
                    jobs, best.seconds, base / best.seconds, best.cpu_seconds / best.seconds, best.peak_mb,
                    jobs > 1 ? (best.peak_mb - base_peak) / (jobs - 1) : 0.0, pdf_mb(out), best.status);
    }
    // What the machine gives two processes side by side, each --jobs 1 on
    // half the datasets: the speed-up --jobs 2 can reach here and now.
    if (n_datasets >= 2) {
        const auto half = all.begin() + n_datasets / 2;
        const std::vector<std::string> first(all.begin(), half), second(half, all.end());
        const ChildRun pair = run_children({plot_args(first, 1, (root / "pairA").string()),
                                            plot_args(second, 1, (root / "pairB").string())});
        std::printf("two processes side by side, --jobs 1 each on half: %7.2f s  speed-up %.2fx  cores busy %.2f  "
                    "(exit %d)\n",
                    pair.seconds, base / pair.seconds, pair.cpu_seconds / pair.seconds, pair.status);
    }
    std::printf("load average after: %s\n", load_average().c_str());
    std::filesystem::remove_all(root);
    return 0;
}
