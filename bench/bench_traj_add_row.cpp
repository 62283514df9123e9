// Appends 100,000 rows to one trajectory file through Trajectory::add_row,
// which opens, appends to and closes the file for every sample (so each
// sample is on disk at once). A tablet delivers about 200 samples a second.
#include "benchutil.h"
#include "nullprompt.h"

#include "penvora/clock.h"
#include "penvora/fileio.h"
#include "recorder/dataio/sessionfolder.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace penvora;
using namespace penvora::recorder::dataio;

int main(int argc, char** argv)
{
    const long rows = argc > 1 ? std::atol(argv[1]) : 100000;
    // argv[2]: the folder to write in (default: a fresh folder under the system's temporary folder).
    QTemporaryDir tmp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + "/penvora-bench-XXXXXX"
                               : QDir::tempPath() + "/penvora-bench-XXXXXX");
    if (!tmp.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    SystemClock clock;
    bench::ConsolePrompt prompt;
    Trajectory traj("trajectory_trial_1_target_1.csv", tmp.path().toStdString(), clock, prompt);
    traj.open_traj_file("header");

    bench::Timer timer;
    for (long i = 0; i < rows; ++i)
        traj.add_row(i % 2001, (i * 7) % 1400, i % 101);
    const double seconds = timer.seconds();
    const double mb = static_cast<double>(read_file(traj.full_path()).size()) / 1e6;

    std::printf("Trajectory::add_row: %ld rows into %s\n", rows, tmp.path().toUtf8().constData());
    std::printf("  time        : %.3f s\n", seconds);
    std::printf("  throughput  : %.0f rows/s (%.1f us per row; a tablet gives ~200 rows/s)\n", rows / seconds,
                seconds / rows * 1e6);
    std::printf("  file size   : %.2f MB\n", mb);
    std::printf("  peak memory : %.0f MB\n", bench::peak_rss_mb());
    return 0;
}
