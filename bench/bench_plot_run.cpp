// Plots synthetic coded datasets (default 3 of 100 trials of about 1,000
// samples) twice: with the console driver, and through the progress dialog's
// background run (offscreen), to show what the worker thread, its signals and
// the dialog add, and how long the user-interface thread is ever kept busy.
//
//   bench_plot_run [n_datasets] [n_trials]
#include "benchutil.h"

#include "plotter/pdfplotter_ui/launcher.h"
#include "plotter/pdfplotter_ui/progressdialog.h"
#include "synth/codedfolder.h"
#include "synth/session.h"

#include "penvora/fileio.h"
#include "penvora/ui/qtprompt.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace penvora;
using namespace penvora::plotter;

namespace {

// Looks only at entries directly inside dir and matches the extension exactly, so subfolders are
// not searched and a folder with no PDFs gives 0. A missing folder throws.
std::uintmax_t pdf_bytes(const std::string& dir)
{
    std::uintmax_t total = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".pdf")
            total += e.file_size();
    return total;
}

// Both runs take their settings from here, so they draw the same overlays and differ only in what
// drives them.
PdfPlotterConfig options()
{
    PdfPlotterConfig::Args a;
    a.bounding_box = true;
    a.char_order = true;
    a.temporal_gaps = true;
    return PdfPlotterConfig(a);
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, and the lower bound turns that, or a negative
    // count, into 1.
    const int n_datasets = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int n_trials = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    // Has to come before the QApplication is built, since Qt picks its platform plugin there. A
    // value already in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    // The process id keeps two benchmarks running at once out of each other's folders.
    const auto root = std::filesystem::temp_directory_path() / ("penvora-bench-plot-" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(root);
    std::vector<std::string> dirs;
    std::size_t samples = 0;
    for (int i = 0; i < n_datasets; ++i) {
        const std::string dir = (root / ("subj" + std::to_string(i + 1))).string();
        std::filesystem::create_directories(dir);
        synth::SessionOptions o;
        o.n_trials = n_trials;
        // Seeds 1, 2, 3 and so on give each dataset its own seed, the same ones on every run.
        o.seed = static_cast<std::uint64_t>(i + 1);
        const auto trials = synth::generate_session(o);
        for (const auto& t : trials)
            samples += t.points.size();
        synth::write_coded_folder(dir, trials);
        dirs.push_back(dir);
    }
    const std::string out_console = (root / "console").string();
    const std::string out_ui = (root / "ui").string();
    std::filesystem::create_directories(out_console);
    std::filesystem::create_directories(out_ui);
    std::printf("%d datasets of %d trials (%zu samples in all), 10 trials per page, boxes, order and gaps on\n",
                n_datasets, n_trials, samples);

    // Console driver, its progress bar sent nowhere.
    bench::reset_peak();
    double console_s = 0;
    {
        std::ostringstream sink;
        std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
        bench::Timer t;
        MultiFilePdfPlotter(dirs, out_console, options()).plot();
        console_s = t.seconds();
        // Must happen before sink goes out of scope, or std::cout would be left writing to a
        // destroyed buffer.
        std::cout.rdbuf(old);
    }
    const double console_peak = bench::peak_since_reset_mb();

    // The progress dialog's run: the worker waits 200 ms before it starts.
    bench::reset_peak();
    QtPrompt prompt;
    SystemLauncher launcher;
    PreparePdfProgressDialog dialog(dirs, out_ui, options(), prompt, launcher);
    dialog.show();
    int progress_reports = 0, dataset_reports = 0;
    // Started after the dialog is built and shown, so that cost is left out, whereas the console
    // timing includes constructing its plotter.
    bench::Timer t;
    dialog.start_plotting();
    // With the dialog as context, a report emitted on the worker thread is queued to this thread,
    // so the counters change inside processEvents and need no lock.
    QObject::connect(dialog.signaller, &Signaller::progress_changed, &dialog, [&](int) { ++progress_reports; });
    QObject::connect(dialog.signaller, &Signaller::ds_finished, &dialog, [&](int, bool, const QString&) { ++dataset_reports; });
    double longest_busy_ms = 0;
    // The reveal button becoming enabled is the sign that the run is over.
    while (!dialog.btn_reveal->isEnabled()) {
        // Times one processEvents call without the sleep. A call may handle several waiting
        // events, so three of 2 ms each count as one step of 6 ms.
        bench::Timer busy;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest_busy_ms = std::max(longest_busy_ms, busy.seconds() * 1000);
        // Keeps the loop from spinning on a core the worker could use.
        QThread::msleep(1);
    }
    const double ui_s = t.seconds();
    const double ui_peak = bench::peak_since_reset_mb();
    // One progress report per page.
    const int pages = progress_reports;
    std::printf("console driver:      %7.2f s  (%6.1f pages/s)  peak RSS %6.1f MB  output %8.2f MB\n", console_s,
                pages / console_s, console_peak, pdf_bytes(out_console) / 1e6);
    // Takes the start delay off the time: 30 pages in 3.2 s count as 10 pages/s. The tiny minimum
    // keeps the divisor above zero.
    std::printf("progress dialog run: %7.2f s  (%6.1f pages/s without the 0.2 s start delay)  peak RSS %6.1f MB  "
                "output %8.2f MB\n",
                ui_s, pages / std::max(1e-9, ui_s - 0.2), ui_peak, pdf_bytes(out_ui) / 1e6);
    std::printf("%d pages; reports received: %d progress, %d dataset results; longest user-interface step %.2f ms\n",
                pages, progress_reports, dataset_reports, longest_busy_ms);
    std::printf("dialog says: %s\n", dialog.top_label->text().toStdString().c_str());

    // Deletes the datasets and both output folders, so the PDF sizes have to be read before this.
    std::filesystem::remove_all(root);
    return 0;
}
