// Opening a trial in the coding window and recolouring it, as the coder
// waits for them: 1,000 and 10,000 samples of synthetic handwriting. Opening
// is building the window, scaling and drawing the dots, showing it and
// painting the drawing area once; a full recolour paints every dot green and
// back (as cancelling a selection of everything would) and repaints. Runs
// headless (offscreen platform).
#include "benchutil.h"
#include "nullprompt.h"

#include "encoder/manip.h"
#include "encoder/trialcoder.h"
#include "synth/session.h"

#include <QApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace penvora;
using namespace penvora::encoder::manip;
using namespace penvora::encoder::trialcoder;

namespace {

// Generated trials written in rows of four (later ones shifted right, then
// down a row, and in time), cut to n_samples.
std::shared_ptr<recorder::results::RawTrial> long_trial(const std::vector<synth::SynthTrial>& trials, size_t n_samples)
{
    std::vector<TrajectoryPoint> points;
    double t_shift = 0;
    // Each call starts again at the first trial, so the 1,000-sample recording is the beginning of
    // the 10,000-sample one. The index wraps around when the session runs out of trials.
    for (size_t k = 0; points.size() < n_samples; ++k) {
        const auto& trial = trials[k % trials.size()];
        const double x_shift = 2000.0 * static_cast<double>(k % 4);
        // The integer division gives the row: for k = 5 the trial is shifted right by 2000 (5 % 4
        // = 1) and down by 1500 (5 / 4 = 1).
        const double y_shift = 1500.0 * static_cast<double>(k / 4);
        for (const auto& p : trial.points)
            points.emplace_back(p.x + x_shift, p.y + y_shift, p.z, p.t + t_shift);
        // The next trial's times are added to this, which leaves a gap of 5 ms after the last
        // sample so far and keeps the clock from starting over.
        t_shift = points.back().t + 0.005;
    }
    points.resize(n_samples);
    return std::make_shared<recorder::results::RawTrial>(1, "1", "long response", std::move(points));
}

// Copies the on-paper points of all characters into one flat list, which main uses for the scale
// and for the printed count; hovering samples are left out.
std::vector<UiTrajPoint> on_paper_points(const UiCharacterList& chars)
{
    std::vector<UiTrajPoint> out;
    for (const auto& c : chars)
        for (const auto& p : c->on_paper_dots())
            out.push_back(p);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // This has to come before the QApplication is built, because Qt picks its platform plugin
    // there. A platform already set in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    bench::ConsolePrompt prompt;
    const std::pair<int, int> screen{1920, 1050};

    synth::SessionOptions options;
    options.seed = 5;
    options.n_trials = 200;
    options.p_empty = 0;
    const auto trials = synth::generate_session(options);

    std::printf("drawing area fitted to %d x %d, dot radius %d, 7 runs each, best run\n", screen.first,
                screen.second, app_config.dot_radius);
    for (size_t n_samples : {size_t{1000}, size_t{10000}}) {
        const auto trial = long_trial(trials, n_samples);
        // The aliasing constructor points at the trial's own samples but shares ownership of the
        // whole trial, so nothing is copied and the trial lives as long as this pointer.
        const std::shared_ptr<const std::vector<TrajectoryPoint>> samples(trial, &trial->traj_points);
        const UiCharacterList chars = create_default_characters(samples, 0.33);
        const auto points = on_paper_points(chars);

        double t_draw = 1e300, t_paint = 1e300, t_open = 1e300;
        for (int run = 0; run < 7; ++run) {
            // This timer runs over scaling, window, drawing, showing and painting, so the draw and
            // paint times lie inside it. The window is destroyed only after the last reading, so
            // its teardown is not counted.
            bench::Timer open;
            const ExpandRatio scale = _get_expand_ratio(points, screen, 25, 25);
            TrialEncodingWindow window(prompt, trial, chars, 1, scale.size, "", std::string("[Saving to .../bench]"));
            bench::Timer draw;
            _plot_dots_for_markup(chars, *window.graphics_view, scale.size, scale.ratio, scale.origin(), 25);
            t_draw = std::min(t_draw, draw.seconds());
            window.show();
            // Handles the events that showing has queued, so that they count as opening and not as
            // painting.
            app.processEvents();
            bench::Timer paint;
            const QPixmap shot = window.graphics_view->viewport()->grab();
            t_paint = std::min(t_paint, paint.seconds());
            t_open = std::min(t_open, open.seconds());
        }

        const ExpandRatio scale = _get_expand_ratio(points, screen, 25, 25);
        // The windows of the timed runs are gone by now, so the dots are plotted again in one that
        // stays open for the measurements below.
        TrialEncodingWindow window(prompt, trial, chars, 1, scale.size);
        _plot_dots_for_markup(chars, *window.graphics_view, scale.size, scale.ratio, scale.origin(), 25);
        window.show();
        app.processEvents();
        // Each run recolours and repaints twice, to green and back, hence the halving: a run of 30
        // ms is reported as 15 ms.
        const double t_recolour = bench::best_of(7, [&] {
            _set_chars_color(chars, GREEN);
            app.processEvents();
            window.graphics_view->viewport()->grab();
            _set_chars_color(chars, std::nullopt);
            app.processEvents();
            window.graphics_view->viewport()->grab();
        }) / 2;

        // For comparison: the same dots as plain ellipse items in the same view.
        for (const auto& c : chars)
            for (const auto& s : c->on_paper_strokes())
                for (auto& p : s->trajectory) {
                    // The cast is unchecked and relies on the dots still being the plotted
                    // DotItems, so this loop can run only once per plotting. Box, pen and brush
                    // are read before the old item is deleted, which also takes it out of its
                    // scene.
                    const QRectF box = static_cast<DotItem*>(p.ui)->rect();
                    auto* e = window.graphics_view->scene->addEllipse(box, p.ui->pen(), p.ui->brush());
                    delete p.ui;
                    // The point is held by reference, so the stroke itself now refers to the
                    // ellipse and not to the deleted dot.
                    p.ui = e;
                }
        app.processEvents();
        const double t_ellipse_paint =
            bench::best_of(7, [&] { window.graphics_view->viewport()->grab(); });
        const double t_ellipse_recolour = bench::best_of(7, [&] {
            _set_chars_color(chars, GREEN);
            app.processEvents();
            window.graphics_view->viewport()->grab();
            _set_chars_color(chars, std::nullopt);
            app.processEvents();
            window.graphics_view->viewport()->grab();
        }) / 2;

        // Each time is the best of its own seven runs, so the drawing and paint figures may come
        // from other runs than the opening figure.
        std::printf("%6zu samples (%zu on paper, %zu characters): open %6.1f ms (drawing %5.1f ms, first paint "
                    "%5.1f ms); full recolour and repaint %5.1f ms\n",
                    n_samples, points.size(), chars.size(), 1e3 * t_open, 1e3 * t_draw, 1e3 * t_paint,
                    1e3 * t_recolour);
        std::printf("%6s with ellipse items instead: paint %5.1f ms; full recolour and repaint %5.1f ms\n", "",
                    1e3 * t_ellipse_paint, 1e3 * t_ellipse_recolour);
    }
    return 0;
}
