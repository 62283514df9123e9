// Loads a synthetic coded results folder (default 2,000 trials of about 1,000
// samples) with load_experiment, and in the same run reads and plainly parses
// the same bytes, to show what the loader adds to the cost of the bytes.
//
//   bench_coded_load [n_trials] [seed]
#include "benchutil.h"

#include "encoder/dataio.h"
#include "synth/codedfolder.h"
#include "synth/session.h"

#include "penvora/csv.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifdef __linux__
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace penvora;

namespace {

// Writes a synthetic coded folder to the temporary directory, then compares load_experiment with
// three plainer passes over the same files: reading, splitting, and splitting with number
// conversion. Memory is measured on one load before the repeated timings, so that heap left over
// from those passes does not blur it. The folder is removed once the last timing is done, and the
// figures are printed after that.
void generate(const std::string& dir, int n_trials, std::uint64_t seed)
{
    synth::SessionOptions o;
    o.n_trials = n_trials;
    o.seed = seed;
    synth::write_coded_folder(dir, synth::generate_session(o));
}

} // namespace

int main(int argc, char** argv)
{
    const int n_trials = argc > 1 ? std::atoi(argv[1]) : 2000;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
#ifdef __linux__
    // The process id keeps runs going on at the same time from sharing, and deleting, one
    // another's folder.
    const std::string tag = std::to_string(getpid());
#else
    const std::string tag = "0";
#endif
    const auto dir_path = std::filesystem::temp_directory_path() / ("penvora_bench_coded_" + tag);
    const std::string dir = dir_path.string();
    std::filesystem::create_directories(dir_path);

    // The session is generated in a child process so that its memory does not
    // count in this process's figures.
    bench::Timer gen_timer;
#ifdef __linux__
    // The child inherits dir and the options and writes the files; the parent takes nothing from
    // it but the exit status and the folder. Without fork, the session is generated in this
    // process and its memory can show in the process peak.
    const pid_t child = fork();
    if (child == 0) {
        generate(dir, n_trials, seed);
        // Ends the child without running exit handlers or flushing stdio buffers copied from the
        // parent.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Covers both a child that returned an error and one ended by a signal, so a partly written
    // folder is never measured.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "generating the session failed\n");
        return 1;
    }
#else
    generate(dir, n_trials, seed);
#endif
    const double t_gen = gen_timer.seconds();

    std::vector<std::string> files;
    std::uint64_t bytes = 0;
    // Collects full paths and the total size together; the read pass below checks itself against
    // this total.
    for (const auto& name : list_directory(dir)) {
        files.push_back(join_path(dir, name));
        bytes += std::filesystem::file_size(files.back());
    }
    // File sizes and throughput use units of 1,000,000 bytes, unlike the memory figures further
    // down.
    const double mb = static_cast<double>(bytes) / 1e6;

    // Warm the page cache so every figure below is about parsing, not the disk.
    for (const auto& f : files)
        (void)read_file(f).size();

    // Memory: the loaded dataset alone, and the peak while loading.
    const double rss_before = bench::current_rss_mb();
    // When the peak cannot be reset, the load's own peak is unknown. The process-wide peak is then
    // used without subtracting the starting memory, and the printed line is marked as such.
    const bool have_peak = bench::reset_peak();
    size_t samples = 0, sub_trials = 0;
    double held_mb = 0, peak_mb = 0;
    {
        // Takes the loader's messages, so they do not mix with the printed figures.
        std::ostringstream console;
        const encoder::CodedDataset ds = encoder::dataio::load_experiment(dir, std::nullopt, {}, console);
        samples = ds.n_traj_points();
        sub_trials = ds.size();
        // Has to be read while ds is still alive. The block then ends its life, so the dataset is
        // not held during the timings.
        held_mb = bench::current_rss_mb() - rss_before;
        peak_mb = have_peak ? bench::peak_since_reset_mb() - rss_before : bench::peak_rss_mb();
    }

    // Comparing the sum with the known size uses the result of the reads and reveals a file that
    // changed during the run.
    const double t_read = bench::best_of(3, [&] {
        size_t n = 0;
        for (const auto& f : files)
            n += read_file(f).size();
        if (n != bytes)
            std::puts("size changed");
    });
    // Visits each field, not just each row, so the cost of reaching the split text is part of the
    // baseline.
    const double t_split = bench::best_of(3, [&] {
        size_t n = 0;
        for (const auto& f : files) {
            CsvReader r = CsvReader::from_file(f);
            while (r.read_row())
                for (const auto& field : r.fields())
                    n += field.size();
        }
        if (n == 0)
            std::puts("no fields");
    });
    // Repeats the split and adds the conversion, so the difference from the previous figure is
    // about the cost of to_double. Fields that yield no number, such as column names, are tried
    // and skipped.
    const double t_convert = bench::best_of(3, [&] {
        double sum = 0;
        for (const auto& f : files) {
            CsvReader r = CsvReader::from_file(f);
            while (r.read_row())
                for (const auto& field : r.fields())
                    if (auto v = to_double(field))
                        sum += *v;
        }
        if (sum == 0)
            std::puts("no numbers");
    });
    // The dataset is destroyed inside the timed call, so freeing it counts towards the load time.
    // The sample count is checked against the first load, which shows whether repeated loads
    // agree.
    const double t_load = bench::best_of(3, [&] {
        std::ostringstream console;
        const auto ds = encoder::dataio::load_experiment(dir, std::nullopt, {}, console);
        if (ds.n_traj_points() != samples)
            std::puts("sample count changed");
    });
    std::filesystem::remove_all(dir_path);

    // Memory figures are in MiB, as the system reports them.
    const double mib = 1024.0 * 1024.0;
    // The yardstick for the memory ratios: 2,000 trials of 1,000 samples make 2,000,000 × 32
    // bytes, or about 61.0 MiB.
    const double ideal_mb = static_cast<double>(samples) * 32 / mib;
    std::printf("coded folder: %d trials (%zu sub-trials), %zu samples (%.0f a trial), %zu files, %.1f MB "
                "(generated and written in %.2f s)\n",
                n_trials, sub_trials, samples, static_cast<double>(samples) / n_trials, files.size(), mb, t_gen);
    std::printf("  read bytes only         : %7.3f s  %7.0f MB/s\n", t_read, mb / t_read);
    std::printf("  plain CSV parse (split) : %7.3f s  %7.0f MB/s\n", t_split, mb / t_split);
    std::printf("  split + numbers         : %7.3f s  %7.0f MB/s\n", t_convert, mb / t_convert);
    std::printf("  load_experiment         : %7.3f s  %7.0f MB/s  %9.0f trials/s  %11.0f samples/s\n", t_load,
                mb / t_load, n_trials / t_load, static_cast<double>(samples) / t_load);
    // Each ratio divides the load time by a baseline: a load of 0.6 s against a split of 0.2 s
    // prints 3.00x.
    std::printf("  load / plain parse      : %.2fx   (load / split + numbers %.2fx, load / read %.2fx)\n",
                t_load / t_split, t_load / t_convert, t_load / t_read);
    // Turns MiB back into bytes before dividing by the samples. The figure covers all that the
    // dataset holds, not its trajectory points alone.
    std::printf("  memory held by dataset  : %7.1f MiB (%.1f bytes a sample; 32 bytes a sample = %.1f MiB, %.2fx)\n",
                held_mb, held_mb * mib / static_cast<double>(samples), ideal_mb, held_mb / ideal_mb);
    std::printf("  peak memory of the load : %7.1f MiB (%.2fx of 32 bytes a sample)%s\n", peak_mb, peak_mb / ideal_mb,
                have_peak ? "" : "  [process peak]");
    std::printf("  process peak RSS        : %7.1f MiB\n", bench::peak_rss_mb());
    return 0;
}
