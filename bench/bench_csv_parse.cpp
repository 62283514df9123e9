// Parses a trajectory-like CSV of 1,000,000 rows (x, y, pressure, time, as the
// recorder writes them) three ways: reading the bytes, splitting the CSV, and the
// full trajectory reader that converts every cell to a double.
#include "benchutil.h"

#include "penvora/commonio.h"
#include "penvora/csv.h"
#include "penvora/fileio.h"
#include "penvora/numbers.h"

#include <cstdio>
#include <filesystem>
#include <random>

using namespace penvora;

// Generates a trajectory CSV in memory, writes it to a temporary file and times three passes that
// each do more work on it: reading, splitting into fields, and loading as trajectory points. Each
// figure is the best of three runs. The gaps between them show what splitting and conversion add
// to the plain read.
int main(int argc, char** argv)
{
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pos(0, 2000), pres(0, 1023);
    std::string text = "x,y,pressure,time\n";
    // An estimate of 24 bytes a row avoids most regrowth while the text is built; a longer text
    // still fits, as the string grows by itself.
    text.reserve(static_cast<size_t>(rows) * 24);
    long ticks = 0;
    for (long i = 0; i < rows; ++i) {
        // Time is kept as whole ticks and divided only when written, so rounding errors do not add
        // up. The steps run from 50 to 56 ticks: the first two rows get 0.005 and 0.0101, and time
        // rises with every row.
        ticks += 50 + (i % 7);
        append_int(text, pos(rng));
        text += ',';
        append_int(text, pos(rng));
        text += ',';
        append_int(text, pres(rng));
        text += ',';
        append_double(text, static_cast<double>(ticks) / 10000.0);
        text += '\n';
    }
    const auto path = (std::filesystem::temp_directory_path() / "penvora_bench_traj.csv").string();
    write_file(path, text, Sync::No);
    const double mb = static_cast<double>(text.size()) / 1e6;

    const double t_read = bench::best_of(3, [&] { (void)read_file(path).size(); });
    const double t_split = bench::best_of(3, [&] {
        CsvReader r = CsvReader::from_file(path);
        size_t n = 0;
        // Counts the fields, header row included, so that the split has a result that is used.
        while (r.read_row())
            n += r.size();
        if (n == 0)
            std::puts("no fields");
    });
    // Declared outside the timed call so that the point count of the last load can be printed
    // beside the row count.
    size_t points = 0;
    const double t_load = bench::best_of(3, [&] { points = load_trajectory(path).size(); });
    std::remove(path.c_str());

    std::printf("trajectory CSV: %ld rows, %.1f MB\n", rows, mb);
    std::printf("  read bytes only    : %7.3f s  %8.0f MB/s\n", t_read, mb / t_read);
    std::printf("  CSV split (reader) : %7.3f s  %8.0f MB/s  %10.0f rows/s\n", t_split, mb / t_split, rows / t_split);
    std::printf("  load_trajectory    : %7.3f s  %8.0f MB/s  %10.0f rows/s  (%zu points)\n", t_load, mb / t_load,
                rows / t_load, points);
    std::printf("  load / read ratio  : %.1fx\n", t_load / t_read);
    std::printf("  peak memory        : %.0f MB\n", bench::peak_rss_mb());
    return 0;
}
