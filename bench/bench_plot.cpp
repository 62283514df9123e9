// Plots synthetic coded results folders of 100, 500 and 2,000 trials into PDF
// files, with the default options and with every overlay on, and prints what
// the run costs beside its floor:
//   load     loading the folder alone;
//   total    the whole run from the folder: load, draw, write;
//   deflate  compressing the document's raw page content alone with zlib at
//            the level the PDF writer uses (the least any writer of these
//            bytes pays);
//   ratio    total / (load + deflate), the share above that floor;
//   raw B/d  page content per drawn dot before compression;
//   file B/d the file's size per drawn dot.
// Memory is sampled after every page to show that it stays flat.
//
//   bench_plot [out_dir] [sizes...]     (default: a temporary folder; 100 500 2000)

#include "benchutil.h"

#include "encoder/dataio.h"
#include "plotter/pdfplotter/driver.h"
#include "synth/codedfolder.h"
#include "synth/session.h"

#include <QGuiApplication>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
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

std::string read_all(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string inflate_at(const std::string& pdf, size_t pos)
{
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.data() + pos));
    zs.avail_in = static_cast<uInt>(pdf.size() - pos);
    std::string out;
    char buf[1 << 16];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
    }
    inflateEnd(&zs);
    return out;
}

// The decompressed content stream of every page, in page order.
std::vector<std::string> page_contents(const std::string& pdf)
{
    std::vector<std::string> pages;
    const std::string key = "/Contents ";
    for (size_t at = pdf.find(key); at != std::string::npos; at = pdf.find(key, at + 1)) {
        const long obj = std::strtol(pdf.c_str() + at + key.size(), nullptr, 10);
        const std::string head = "\n" + std::to_string(obj) + " 0 obj\n";
        const size_t def = pdf.find(head);
        const size_t stream = def == std::string::npos ? def : pdf.find("stream\n", def);
        if (stream == std::string::npos)
            continue;
        pages.push_back(inflate_at(pdf, stream + 7));
    }
    return pages;
}

// Wall and processor seconds, each the least of `repeats` runs.
struct Cost {
    double wall = 1e300, cpu = 1e300;
};

template <typename F>
Cost least_of(int repeats, F&& f)
{
    Cost c;
    for (int i = 0; i < repeats; ++i) {
        const double cpu0 = bench::cpu_seconds();
        bench::Timer t;
        f();
        c.wall = std::min(c.wall, t.seconds());
        c.cpu = std::min(c.cpu, bench::cpu_seconds() - cpu0);
    }
    return c;
}

// Compresses every stream once at zlib's default level, as the PDF writer does.
void deflate_all(const std::vector<std::string>& streams)
{
    std::vector<Bytef> out;
    for (const auto& s : streams) {
        uLongf n = compressBound(static_cast<uLong>(s.size()));
        out.resize(n);
        compress(out.data(), &n, reinterpret_cast<const Bytef*>(s.data()), static_cast<uLong>(s.size()));
    }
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

    std::printf("Seconds are the least of 3 runs, wall (processor time of all threads).\n");
    std::printf("%-6s %-8s %5s %8s %13s %13s %13s %11s %7s %8s %6s %s\n", "trials", "options", "pages", "dots",
                "load s", "total s", "deflate s", "ratio", "raw B/d", "file B/d", "MB", "RSS MB first->max");
    for (int n : sizes) {
        synth::SessionOptions so;
        so.n_trials = n;
        so.seed = 7;
        const std::string folder = out_dir + "/session_" + std::to_string(n);
        std::filesystem::create_directories(folder);
        synth::write_coded_folder(folder, synth::generate_session(so));
        std::ostringstream quiet;
        size_t dots = 0;
        const Cost load = least_of(3, [&] {
            dots = count_dots(encoder::dataio::load_experiment(folder, std::nullopt, {}, quiet).sorted_trials());
        });
        for (int overlays = 0; overlays < 2; ++overlays) {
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
            int pages = 0;
            double first_rss = 0, max_rss = 0;
            // The loader reports skipped strokes on the console; not wanted here.
            std::streambuf* console = std::cout.rdbuf(quiet.rdbuf());
            const Cost total = least_of(3, [&] {
                MeasuredPlotter p(folder, path, std::nullopt, PdfPlotterConfig(a), quiet);
                p.init().plot();
                pages = p.pages;
                first_rss = p.first_page_rss;
                max_rss = p.max_rss;
            });
            std::cout.rdbuf(console);
            const std::string pdf = read_all(path);
            const auto contents = page_contents(pdf);
            size_t raw = 0;
            for (const auto& c : contents)
                raw += c.size();
            const Cost deflate = least_of(3, [&] { deflate_all(contents); });
            const double d = static_cast<double>(dots);
            std::printf("%-6d %-8s %5d %8zu %5.3f (%5.3f) %5.3f (%5.3f) %5.3f (%5.3f) %4.2f (%4.2f) %7.2f %8.2f %6.2f "
                        "%5.0f->%-5.0f\n",
                        n, overlays ? "overlays" : "default", pages, dots, load.wall, load.cpu, total.wall, total.cpu,
                        deflate.wall, deflate.cpu, total.wall / (load.wall + deflate.wall),
                        total.cpu / (load.cpu + deflate.cpu), static_cast<double>(raw) / d,
                        static_cast<double>(pdf.size()) / d, static_cast<double>(pdf.size()) / 1e6, first_rss,
                        max_rss);
        }
    }
    std::printf("peak RSS of the process: %.0f MB\n", bench::peak_rss_mb());
    return 0;
}
