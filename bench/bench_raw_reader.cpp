// Loads a raw session folder of 2,000 trials through the raw session reader,
// the way the encoder opens a session. The session is synthetic handwriting
// (about 1,000 samples a trial, as a tablet gives in 5 s of writing), written
// first with the recorder's own writers (targets, trials index, trajectory files).
#include "benchutil.h"

#include "penvora/fileio.h"
#include "recorder/dataio/results.h"
#include "synth/rawfolder.h"
#include "synth/session.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace penvora;
using namespace penvora::recorder;

int main(int argc, char** argv)
{
    const int n_trials = argc > 1 ? std::atoi(argv[1]) : 2000;
    QTemporaryDir tmp(QDir::tempPath() + "/penvora-bench-XXXXXX");
    if (!tmp.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const std::string folder = tmp.path().toStdString();

    synth::SessionOptions options;
    options.seed = 7;
    options.n_trials = n_trials;
    double t_gen = 0, t_write = 0, mb = 0;
    {
        // The generated session is freed before loading, so that the peak
        // memory below is mostly the loader's.
        bench::Timer gen_timer;
        const auto trials = synth::generate_session(options);
        t_gen = gen_timer.seconds();
        bench::Timer write_timer;
        mb = static_cast<double>(synth::write_raw_folder(folder, trials)) / 1e6;
        t_write = write_timer.seconds();
    }
    const double rss_before_load = bench::peak_rss_mb();

    size_t n_loaded = 0, n_points = 0;
    const double t_load = bench::best_of(3, [&] {
        const results::RawDataset ds = results::load_experiment(folder);
        n_loaded = ds.trials().size();
        n_points = ds.n_traj_points();
    });

    std::printf("raw session: %d trials, %zu samples (%.0f a trial), %.1f MB (generated in %.2f s, written in %.2f s)\n",
                n_trials, n_points, n_loaded ? static_cast<double>(n_points) / n_loaded : 0.0, mb, t_gen, t_write);
    std::printf("  load_experiment : %.3f s  %8.0f trials/s  %6.0f MB/s  %10.0f samples/s  (%zu trials loaded)\n",
                t_load, n_loaded / t_load, mb / t_load, n_points / t_load, n_loaded);
    std::printf("  peak memory     : %.0f MB (%.0f MB before loading)\n", bench::peak_rss_mb(), rss_before_load);
    return 0;
}
