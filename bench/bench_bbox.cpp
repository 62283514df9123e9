// Robust boxes of 100,000 characters of 150 points each (three on-paper
// strokes of 50 points plus an above-paper stroke, a stray point now and
// then), as the characters table and the plotter ask for them: the box of a
// Character, and the box of a plain point list.
#include "benchutil.h"

#include "encoder/charvalues/bbox.h"

#include <cstdio>
#include <cstdlib>
#include <random>

using namespace penvora;
using namespace penvora::encoder;
using namespace penvora::encoder::charvalues;

// Builds characters as random walks, keeping the on-paper points of each one twice: split into the
// strokes of a Character and as one flat list. It then times the box functions over both forms,
// once with fractions of 0.95 and once with none, taking the best of three passes. All data is
// built before the first timing, so generation stays out of the figures. The results are printed
// per character and per point.
int main(int argc, char** argv)
{
    const long n_chars = argc > 1 ? std::atol(argv[1]) : 100000;
    const int strokes_per_char = 3, points_per_stroke = 50;
    // The fixed seed makes runs with the same count on the same build measure the same points.
    std::mt19937 rng(42);
    std::normal_distribution<double> step(0.0, 2.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    std::vector<Character> chars;
    std::vector<std::vector<TrajectoryPoint>> point_lists;
    chars.reserve(static_cast<size_t>(n_chars));
    point_lists.reserve(static_cast<size_t>(n_chars));
    for (long c = 0; c < n_chars; ++c) {
        std::vector<StrokePtr> strokes;
        std::vector<TrajectoryPoint> all;
        // Starting positions cycle through 20 columns: character 0 starts at x = 0, character 19
        // at 1900 and character 20 at 0 again.
        double x = 100.0 * static_cast<double>(c % 20), y = 500, t = 0;
        for (int s = 0; s < strokes_per_char; ++s) {
            std::vector<TrajectoryPoint> pts;
            for (int i = 0; i < points_per_stroke; ++i) {
                x += step(rng);
                y += step(rng);
                t += 0.005;
                // A stray shifts just the stored point by 400; the walk goes on from the unshifted
                // x, so the next point is back in place. At 1 in 100, a character of 150 points
                // has 1.5 strays on average.
                const bool stray = unit(rng) < 0.01;
                pts.emplace_back(stray ? x + 400 : x, y, 300, t);
            }
            // The copy has to come before the stroke is made, since pts is moved into it and must
            // not be read afterwards.
            all.insert(all.end(), pts.begin(), pts.end());
            strokes.push_back(std::make_shared<Stroke>(2 * s + 1, c + 1, true, std::move(pts)));
            // The above-paper strokes lie between the others, with none after the last: for three
            // on-paper strokes the numbers run 1 to 5, with 2 and 4 above the paper.
            if (s + 1 < strokes_per_char)
                strokes.push_back(std::make_shared<Stroke>(2 * s + 2, c + 1, false,
                                                           std::vector<TrajectoryPoint>{{x, y, 0, t}}));
        }
        chars.emplace_back(c + 1, std::move(strokes));
        point_lists.push_back(std::move(all));
    }
    // Counts on-paper points only, 15,000,000 for the default run. The single points of the
    // above-paper strokes are left out, so the time per point is comparable between the two forms.
    const double points = static_cast<double>(n_chars) * strokes_per_char * points_per_stroke;

    // Each box's width is added here and the sum is printed, so the compiler cannot drop the
    // measured calls as unused.
    double checksum = 0;
    auto run_chars = [&](std::optional<double> f) {
        return bench::best_of(3, [&] {
            for (const auto& ch : chars)
                checksum += get_bounding_box(ch, f, f).width;
        });
    };
    auto run_lists = [&](std::optional<double> f) {
        return bench::best_of(3, [&] {
            for (const auto& pts : point_lists)
                checksum += get_bounding_box_traj(pts, f, f).width;
        });
    };
    const double t_char_robust = run_chars(0.95);
    const double t_char_plain = run_chars(std::nullopt);
    const double t_traj_robust = run_lists(0.95);
    const double t_traj_plain = run_lists(std::nullopt);

    std::printf("robust boxes: %ld characters of %d points (%.0f points)\n", n_chars,
                strokes_per_char * points_per_stroke, points);
    auto line = [&](const char* what, double s) {
        // Seconds become nanoseconds per point: 0.15 s over 15,000,000 points is 10 ns.
        std::printf("  %-42s: %7.3f s  %10.0f characters/s  %6.1f ns/point\n", what, s,
                    static_cast<double>(n_chars) / s, s / points * 1e9);
    };
    line("get_bounding_box, fractions 0.95", t_char_robust);
    line("get_bounding_box, fractions absent", t_char_plain);
    line("get_bounding_box_traj, fractions 0.95", t_traj_robust);
    line("get_bounding_box_traj, fractions absent", t_traj_plain);
    std::printf("  peak memory: %.0f MB (checksum %.1f)\n", bench::peak_rss_mb(), checksum);
    return 0;
}
