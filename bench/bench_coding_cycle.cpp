// What the coder waits for between two trials: from "(A)ccept as OK" in one
// coding window to the next trial's window, drawn and shown, while the
// results folder grows. A scripted coder accepts every trial of a synthetic
// session (about 1,000 samples a trial) as soon as its window is shown.
// Each trial's time is split into opening the window (default segmentation,
// scale, window, drawing, showing) and saving it (removing any earlier
// coding, then the index row, trajectory file, strokes and characters rows).
// Last, trials from the middle are coded again, as after going back to them.
// Runs headless (offscreen platform).
//   bench_coding_cycle [trials] [folder]   (default 300 trials in a temporary folder)
#include "benchutil.h"
#include "nullprompt.h"

#include "encoder/trialcoder.h"
#include "recorder/dataio/results.h"
#include "synth/rawfolder.h"
#include "synth/session.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace penvora;
using namespace penvora::encoder::trialcoder;

using penvora::bench::median;

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int n_trials = argc > 1 ? std::atoi(argv[1]) : 300;
    QTemporaryDir tmp;
    const std::string root = argc > 2 ? argv[2] : tmp.path().toStdString();
    const std::string raw_dir = root + "/raw", coded_dir = root + "/coded";
    QDir().mkpath(QString::fromStdString(raw_dir));
    QDir().mkpath(QString::fromStdString(coded_dir));

    synth::SessionOptions options;
    options.n_trials = n_trials;
    options.p_empty = 0;
    synth::write_raw_folder(raw_dir, synth::generate_session(options));
    const auto trials = recorder::results::load_experiment(raw_dir).trials();

    app_config.response_mandatory = ResponseMandatory::Optional;
    bench::ConsolePrompt prompt;
    bench::Timer clock;
    double shown_at = 0;
    CycleRunners runners;
    runners.window = [&](TrialEncodingWindow& w) {
        w.show();
        QApplication::processEvents();
        shown_at = clock.seconds();
        w.handle_command("accept");
    };
    CodeSingleTrial cycle(prompt, coded_dir, std::string("bench/coded"), runners);

    std::vector<double> open_ms, save_ms;
    size_t samples = 0;
    for (const auto& t : trials) {
        clock.restart();
        cycle.encode(t);
        const double total = clock.seconds();
        open_ms.push_back(shown_at * 1e3);
        save_ms.push_back((total - shown_at) * 1e3);
        samples += t->n_traj_points();
    }

    std::printf("%d trials, %.0f samples a trial on average, into %s\n", n_trials,
                static_cast<double>(samples) / static_cast<double>(trials.size()), coded_dir.c_str());
    std::printf("%-22s %12s %12s %12s\n", "trials", "open (ms)", "save (ms)", "total (ms)");
    const size_t n = open_ms.size();
    const size_t band = std::max<size_t>(1, std::min<size_t>(20, n / 3));
    const std::pair<const char*, size_t> bands[] = {{"first", 0}, {"middle", n / 2 - band / 2}, {"last", n - band}};
    for (const auto& [name, from] : bands) {
        const std::vector<double> o(open_ms.begin() + from, open_ms.begin() + from + band);
        const std::vector<double> s(save_ms.begin() + from, save_ms.begin() + from + band);
        std::vector<double> sum(band);
        for (size_t i = 0; i < band; ++i)
            sum[i] = o[i] + s[i];
        std::printf("%-6s %2zu (#%zu-#%zu) %12.1f %12.1f %12.1f  (medians)\n", name, band, from + 1, from + band,
                    median(o), median(s), median(sum));
    }
    // Trials coded again from the middle of a full folder: the save first
    // removes their rows from all three tables.
    std::vector<double> o, sv, sum;
    for (size_t i = n / 2; i < n / 2 + band; ++i) {
        clock.restart();
        cycle.encode(trials[i]);
        const double total = clock.seconds();
        o.push_back(shown_at * 1e3);
        sv.push_back((total - shown_at) * 1e3);
        sum.push_back(total * 1e3);
    }
    std::printf("%-6s %2zu (#%zu-#%zu) %12.1f %12.1f %12.1f  (medians)\n", "again", band, n / 2 + 1, n / 2 + band,
                median(o), median(sv), median(sum));
    std::printf("peak memory: %.0f MB\n", bench::peak_rss_mb());
    return 0;
}
