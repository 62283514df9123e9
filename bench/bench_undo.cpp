// What undo and redo cost the coder on a long trial: a recording of 10,000
// samples (40 characters of 200 on-paper samples and 50 hovering ones), an
// edit (a mirroring, which gives every point a new sample, or a merge), then
// undo and redo, each from the command until the coding window shows the
// state it brings back, drawn and painted. The part of it that is the
// history itself (the copy kept for the next edit, the swap of states) is
// timed apart. Wall time, and the process's processor time, which other
// programs on a busy machine disturb less.
// Runs headless (offscreen platform).
//   bench_undo [samples] [rounds]   (default 10000 samples, 7 rounds)
#include "benchutil.h"
#include "nullprompt.h"

#include "encoder/trialcoder.h"
#include "recorder/dataio/results.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace penvora;
using namespace penvora::encoder::trialcoder;

using penvora::bench::median;

namespace {

// Characters side by side, each an on-paper loop followed by a hover.
RawTrialPtr long_trial(size_t n_samples)
{
    std::vector<TrajectoryPoint> points;
    const size_t per_char = 250;
    for (size_t i = 0; i < n_samples; ++i) {
        const size_t c = i / per_char;
        const size_t k = i % per_char;
        const double a = 2 * M_PI * static_cast<double>(k) / 200.0;
        const double x = static_cast<double>(c) * 120 + 50 + 40 * std::sin(a);
        const double y = 500 + 80 * std::cos(a);
        const double z = k < 200 ? 300 : 0;
        points.emplace_back(x, y, z, 0.005 * static_cast<double>(i));
    }
    return std::make_shared<recorder::results::RawTrial>(1, "1", "long", std::move(points), "1.000", "OK");
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const size_t n_samples = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    QTemporaryDir tmp;
    const RawTrialPtr trial = long_trial(n_samples);

    bench::ConsolePrompt prompt;
    bench::Timer clock;
    struct Edit {
        const char* name;
        std::function<void(TrialEncodingWindow&)> apply;
    };
    const Edit edits[] = {
        {"mirror", [](TrialEncodingWindow& w) { w.handle_command("rotate_hor"); }},
        {"merge",
         [](TrialEncodingWindow& w) {
             w.handle_command("merge_chars");
             const auto& p = w.characters[3]->on_paper_strokes().front()->trajectory.front();
             w.on_graph_clicked(QPointF(*p.screen_x, *p.screen_y));
             w.handle_command("confirm");
         }},
    };
    std::printf("%zu samples, %zu characters by default\n", n_samples,
                CodeSingleTrial(prompt, tmp.path().toStdString())._init_trial_queue(trial).front().size());
    std::printf("%-8s %11s %11s %11s %15s %13s\n", "edit", "undo (ms)", "redo (ms)", "undo+redo", "undo+redo cpu", "history (ms)");
    for (const auto& edit : edits) {
        std::vector<double> undo_ms, redo_ms, both_ms, both_cpu_ms;
        for (int r = 0; r < rounds; ++r) {
            int window = 0;
            CycleRunners runners;
            runners.screen_area = [] { return QRect(0, 0, 1600, 1000); };
            runners.window = [&](TrialEncodingWindow& w) {
                w.show();
                QApplication::processEvents();
                if (window++ == 0) {
                    edit.apply(w);
                    return;
                }
                const double cpu = bench::cpu_seconds();
                double asked = clock.seconds();
                w.handle_command("undo");
                w.graphics_view->viewport()->repaint();
                undo_ms.push_back((clock.seconds() - asked) * 1e3);
                asked = clock.seconds();
                w.handle_command("redo");
                w.graphics_view->viewport()->repaint();
                redo_ms.push_back((clock.seconds() - asked) * 1e3);
                both_ms.push_back(undo_ms.back() + redo_ms.back());
                both_cpu_ms.push_back((bench::cpu_seconds() - cpu) * 1e3);
                // Leaving without the question about unsaved edits.
                w.result = "prev_trial";
                w.close();
            };
            CodeSingleTrial cycle(prompt, tmp.path().toStdString(), std::string("bench"), runners);
            cycle.encode(trial);
        }

        // The history alone: the copy taken before each window, and undo
        // then redo, which swap whole states.
        CodeSingleTrial cycle(prompt, tmp.path().toStdString());
        TrialState state = cycle.open_trial(trial);
        std::vector<double> history_ms;
        for (int r = 0; r < rounds; ++r) {
            encoder::manip::EditHistory<TrialState> history;
            clock.restart();
            history.record(copy_state(state));
            state = history.undo(std::move(state));
            state = history.redo(std::move(state));
            TrialState next_window = copy_state(state);
            history_ms.push_back(clock.seconds() * 1e3);
            (void)next_window;
        }
        std::printf("%-8s %11.2f %11.2f %11.2f %15.2f %13.3f  (medians of %d)\n", edit.name, median(undo_ms),
                    median(redo_ms), median(both_ms), median(both_cpu_ms), median(history_ms), rounds);
    }
    std::printf("peak memory: %.0f MB\n", bench::peak_rss_mb());
    return 0;
}
