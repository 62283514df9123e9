// Default segmentation of long recordings, as the coder waits for it when a
// trial opens: 10,000 samples of synthetic handwriting per trial (about 50 s
// at the tablet's rate, some 50 characters). Also the mirroring of such a
// trial, which renews every point.
#include "benchutil.h"

#include "encoder/manip.h"
#include "synth/session.h"

#include <cstdio>
#include <cstdlib>

using namespace penvora;
using namespace penvora::encoder::manip;

int main(int argc, char** argv)
{
    const size_t n_samples = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    const int n_trials = argc > 2 ? std::atoi(argv[2]) : 20;

    // Each recording is generated trials written one after the other along
    // a long line (later ones shifted right and in time), cut to n_samples.
    synth::SessionOptions options;
    options.seed = 11;
    options.n_trials = 400;
    options.p_empty = 0;
    const auto trials = synth::generate_session(options);
    std::vector<std::shared_ptr<const std::vector<TrajectoryPoint>>> recordings;
    size_t next = 0;
    for (int r = 0; r < n_trials; ++r) {
        std::vector<TrajectoryPoint> points;
        double x_shift = 0, t_shift = 0;
        while (points.size() < n_samples) {
            const auto& trial = trials[next++ % trials.size()];
            for (const auto& p : trial.points)
                points.emplace_back(p.x + x_shift, p.y, p.z, p.t + t_shift);
            x_shift += 2000;
            t_shift = points.back().t + 0.005;
        }
        points.resize(n_samples);
        recordings.push_back(std::make_shared<const std::vector<TrajectoryPoint>>(std::move(points)));
    }

    size_t n_chars = 0, n_strokes = 0;
    const double before_mb = bench::current_rss_mb();
    bench::reset_peak();
    std::vector<UiCharacterList> kept;
    for (const auto& r : recordings) {
        kept.push_back(create_default_characters(r, 0.33));
        n_chars += kept.back().size();
        for (const auto& c : kept.back())
            n_strokes += c->strokes.size();
    }
    const double model_mb = bench::peak_since_reset_mb() - before_mb;

    // Sharing the raw trial's samples, and from a plain list (one copy first).
    const double t_shared = bench::best_of(5, [&] {
        for (const auto& r : recordings)
            create_default_characters(r, 0.33);
    });
    const double t_copied = bench::best_of(5, [&] {
        for (const auto& r : recordings)
            create_default_characters(*r, 0.33);
    });
    const double t_mirror = bench::best_of(5, [&] {
        for (const auto& chars : kept)
            rotate_horizontally(chars);
    });

    const double total = static_cast<double>(n_samples) * static_cast<double>(recordings.size());
    auto report = [&](const char* what, double seconds) {
        std::printf("%-36s %8.3f ms per trial  %6.3f ms per 1,000 samples  %6.1f M samples/s\n", what,
                    1e3 * seconds / recordings.size(), 1e6 * seconds / total, total / seconds / 1e6);
    };
    std::printf("%zu trials of %zu samples: %.1f characters, %.1f strokes per trial\n", recordings.size(),
                n_samples, static_cast<double>(n_chars) / recordings.size(),
                static_cast<double>(n_strokes) / recordings.size());
    report("create_default_characters (shared)", t_shared);
    report("create_default_characters (copied)", t_copied);
    report("rotate_horizontally", t_mirror);
    std::printf("editable model: about %.0f bytes per sample (%.1f MB for all trials)\n",
                model_mb * 1024 * 1024 / total, model_mb);
    return 0;
}
