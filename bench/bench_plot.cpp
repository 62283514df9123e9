// Plots synthetic coded datasets of 100, 500 and 2,000 trials into PDF files,
// with the default options and with every overlay on, and prints the time,
// throughput, file size per dot and memory. Memory is sampled after every page
// to show that it stays flat as pages grow.
//
//   bench_plot [out_dir] [sizes...]     (default: a temporary folder; 100 500 2000)

#include "benchutil.h"

#include "plotter/pdfplotter/driver.h"
#include "synth/codedfolder.h"
#include "synth/session.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

using namespace penvora;
using namespace penvora::plotter;

namespace {

class MeasuredPlotter : public OneFilePdfPlotter {
public:
    using OneFilePdfPlotter::OneFilePdfPlotter;
    void init_progress_bar() override {}
    void update_progress_bar(int) override
    {
        const double rss = bench::current_rss_mb();
        if (pages++ == 0)
            first_page_rss = rss;
        max_rss = std::max(max_rss, rss);
    }
    int pages = 0;
    double first_page_rss = 0;
    double max_rss = 0;
};

size_t count_dots(const std::vector<encoder::CodedTrialPtr>& trials)
{
    size_t n = 0;
    for (const auto& t : trials)
        for (const auto& s : t->strokes)
            for (const auto& p : s->trajectory)
                n += p.z > 0;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const std::string out_dir =
        argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / "penvora_bench_plot").string();
    std::filesystem::create_directories(out_dir);
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {100, 500, 2000};

    std::printf("%-7s %-9s %6s %8s %9s %11s %9s %8s %11s\n", "trials", "options", "pages", "seconds", "trials/s",
                "dots/s", "MB", "B/dot", "RSS MB");
    for (int n : sizes) {
        synth::SessionOptions so;
        so.n_trials = n;
        so.seed = 7;
        const auto session = synth::generate_session(so);
        for (int overlays = 0; overlays < 2; ++overlays) {
            // A fresh copy per run: plotting mirrors and marks the trials it draws.
            const encoder::CodedDataset ds = synth::to_coded_dataset(session);
            const auto trials = ds.sorted_trials();
            const size_t dots = count_dots(trials);
            PdfPlotterConfig::Args a;
            if (overlays) {
                a.bounding_box = true;
                a.char_order = true;
                a.temporal_gaps = true;
                a.fraction_of_x_points = 0.95;
                a.fraction_of_y_points = 0.95;
            }
            const std::string path =
                out_dir + "/bench_" + std::to_string(n) + (overlays ? "_overlays" : "_default") + ".pdf";
            std::ostringstream quiet;
            bench::Timer timer;
            MeasuredPlotter p(ds, path, std::nullopt, PdfPlotterConfig(a), quiet);
            p.init().plot();
            const double s = timer.seconds();
            const double bytes = static_cast<double>(std::filesystem::file_size(path));
            std::printf("%-7d %-9s %6d %8.2f %9.0f %11.0f %9.2f %8.2f %5.0f->%-5.0f\n", n,
                        overlays ? "overlays" : "default", p.pages, s, n / s, static_cast<double>(dots) / s,
                        bytes / 1e6, bytes / static_cast<double>(dots), p.first_page_rss, p.max_rss);
        }
    }
    std::printf("peak RSS of the process: %.0f MB (includes the generated datasets)\n", bench::peak_rss_mb());
    return 0;
}
