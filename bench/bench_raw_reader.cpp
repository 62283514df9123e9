// Loads a raw session folder of 2,000 trials (about 1,000 samples each, as a
// tablet gives in 5 s of writing) through the raw session reader, the way the
// encoder opens a session. The session is written first with the recorder's
// own writers (targets, trials index, trajectory files).
#include "benchutil.h"

#include "penvora/fileio.h"
#include "recorder/dataio.h"
#include "recorder/results.h"

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace penvora;
using namespace penvora::recorder;

namespace {

// Pen samples of a word: per character two strokes on the paper with the
// lifted pen's movement before each, 200 samples a second.
std::vector<TrajectoryPoint> make_trial_points(std::mt19937& rng, int n_chars)
{
    std::uniform_real_distribution<double> jitter(-3, 3);
    std::uniform_int_distribution<int> stroke_len(60, 110);
    std::vector<TrajectoryPoint> pts;
    double t = 0;
    const double base_x = 200, base_y = 600;
    for (int c = 0; c < n_chars; ++c) {
        for (int s = 0; s < 2; ++s) {
            // lifted: 15 hover samples moving to the stroke's start
            for (int i = 0; i < 15; ++i, t += 0.005)
                pts.emplace_back(std::round(base_x + c * 220 + s * 60 + i), std::round(base_y + 150 + jitter(rng)), 0, t);
            const int n = stroke_len(rng);
            for (int i = 0; i < n; ++i, t += 0.005) {
                const double a = 2 * M_PI * i / n;
                const double x = base_x + c * 220 + s * 60 + 60 * std::sin(a) + jitter(rng);
                const double y = base_y + 80 * std::cos(a) + 80 + jitter(rng);
                pts.emplace_back(std::round(x), std::round(y), 20 + (i * 53) % 60, t);
            }
        }
    }
    return pts;
}

} // namespace

int main(int argc, char** argv)
{
    const int n_trials = argc > 1 ? std::atoi(argv[1]) : 2000;
    QTemporaryDir tmp(QDir::tempPath() + "/penvora-bench-XXXXXX");
    const std::string folder = tmp.path().toStdString();

    bench::Timer write_timer;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> chars(3, 5);
    std::vector<dataio::Target> targets;
    for (int i = 0; i < n_trials; ++i) {
        dataio::Target target(std::to_string(i + 1), "word " + std::to_string(i + 1), "w" + std::to_string(i + 1) + ".mp3");
        const std::string traj_name = "trajectory_trial_" + std::to_string(i + 1) + "_target_" + target.id + ".csv";
        dataio::write_trajectory_file(join_path(folder, traj_name), make_trial_points(rng, chars(rng)));
        target.rc_code = i % 13 == 0 ? "Motor" : "OK";
        target.trials.emplace_back(i + 1, target.id, target.value, target.rc_code, 6.5 * i, traj_name, "2024-03-05",
                                   "09:05:41", 1.57);
        targets.push_back(std::move(target));
    }
    dataio::save_trials(folder, targets);
    dataio::save_remaining_targets_file(folder, targets);
    const double t_write = write_timer.seconds();

    double bytes = 0;
    for (const auto& name : list_directory(folder))
        bytes += static_cast<double>(read_file(join_path(folder, name)).size());
    const double mb = bytes / 1e6;

    size_t n_loaded = 0, n_points = 0;
    const double t_load = bench::best_of(3, [&] {
        const results::RawDataset ds = results::load_experiment(folder);
        n_loaded = ds.trials().size();
        n_points = ds.n_traj_points();
    });

    std::printf("raw session: %d trials, %zu samples, %.1f MB (written in %.2f s)\n", n_trials, n_points, mb, t_write);
    std::printf("  load_experiment : %.3f s  %8.0f trials/s  %6.0f MB/s  %10.0f samples/s  (%zu trials loaded)\n",
                t_load, n_loaded / t_load, mb / t_load, n_points / t_load, n_loaded);
    std::printf("  peak memory     : %.0f MB\n", bench::peak_rss_mb());
    return 0;
}
