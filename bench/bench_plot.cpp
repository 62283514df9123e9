// Plots synthetic coded results folders of 100, 500 and 2,000 trials into PDF
// files, with the default options and with every overlay on, and prints what
// the run costs beside its floors:
//   load     loading the folder (the plotter's init());
//   writing  drawing and writing the pages (its plot());
//   total    the whole run from the folder: load + writing;
//   zlib     compressing the document's raw page content alone with zlib at
//            level 6, the level PDF writers commonly use;
//   ratio    total / (load + zlib): the floor as this benchmark has always
//            defined it;
//   own      total / (load + libdeflate at the writer's level of its own
//            content): what the writer adds above its own compression;
//   raw B/d  page content per drawn dot before compression;
//   file B/d the file's size per drawn dot.
// Memory is sampled after every page to show that it stays flat. The output
// ends with one line per size, default options, for scripts:
//   summary 2000: ratio 0.71 (processor 0.70), file 3.90 B/dot
//
//   bench_plot [out_dir] [sizes...]     (default: a temporary folder; 100 500 2000)

#include "benchutil.h"

#include "encoder/dataio.h"
#include "plotter/pdfplotter/driver.h"
#include "plotter/plotting/pdfdocument.h"
#include "synth/codedfolder.h"
#include "synth/session.h"

#include <QGuiApplication>

#include <libdeflate.h>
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

// Compresses every stream once with zlib at level 6.
void zlib_all(const std::vector<std::string>& streams)
{
    std::vector<Bytef> out;
    for (const auto& s : streams) {
        uLongf n = compressBound(static_cast<uLong>(s.size()));
        out.resize(n);
        compress2(out.data(), &n, reinterpret_cast<const Bytef*>(s.data()), static_cast<uLong>(s.size()), 6);
    }
}

// Compresses every stream once with libdeflate at the writer's level.
void libdeflate_all(const std::vector<std::string>& streams)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(PdfDocument::kDefaultDeflateLevel);
    std::vector<char> out;
    for (const auto& s : streams) {
        out.resize(libdeflate_zlib_compress_bound(c, s.size()));
        libdeflate_zlib_compress(c, s.data(), s.size(), out.data(), out.size());
    }
    libdeflate_free_compressor(c);
}

// One plotting run from the folder, timed in its two parts.
struct Run {
    Cost load, writing;
    int pages = 0;
    double first_rss = 0, max_rss = 0;
};

Run plot_once(const std::string& folder, const std::string& path, const PdfPlotterConfig& config,
              std::ostream& quiet)
{
    Run r;
    MeasuredPlotter p(folder, path, std::nullopt, config, quiet);
    double cpu0 = bench::cpu_seconds();
    bench::Timer t;
    p.init();
    r.load = {t.seconds(), bench::cpu_seconds() - cpu0};
    cpu0 = bench::cpu_seconds();
    t.restart();
    p.plot();
    r.writing = {t.seconds(), bench::cpu_seconds() - cpu0};
    r.pages = p.pages;
    r.first_rss = p.first_page_rss;
    r.max_rss = p.max_rss;
    return r;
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

    // Least of five: the figures are meant to show the program, not the
    // other programs of a shared machine.
    constexpr int kRepeats = 5;
    std::printf("Seconds are the least of %d runs, wall (processor time of all threads).\n", kRepeats);
    std::printf("%-6s %-8s %5s %8s %13s %13s %13s %13s %13s %11s %11s %7s %8s %s\n", "trials", "options", "pages",
                "dots", "load s", "writing s", "total s", "zlib 6 s", "libdeflate s", "ratio", "own", "raw B/d",
                "file B/d", "RSS MB first->max");
    struct Summary {
        int n;
        double ratio, cpu_ratio, file;
    };
    std::vector<Summary> summaries;
    for (int n : sizes) {
        synth::SessionOptions so;
        so.n_trials = n;
        so.seed = 7;
        const std::string folder = out_dir + "/session_" + std::to_string(n);
        std::filesystem::create_directories(folder);
        synth::write_coded_folder(folder, synth::generate_session(so));
        std::ostringstream quiet;
        const size_t dots =
            count_dots(encoder::dataio::load_experiment(folder, std::nullopt, {}, quiet).sorted_trials());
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
            // The loader reports skipped strokes on the console; not wanted here.
            std::streambuf* console = std::cout.rdbuf(quiet.rdbuf());
            Run last;
            Cost load, writing, total;
            for (int i = 0; i < kRepeats; ++i) {
                const Run r = plot_once(folder, path, PdfPlotterConfig(a), quiet);
                load = {std::min(load.wall, r.load.wall), std::min(load.cpu, r.load.cpu)};
                writing = {std::min(writing.wall, r.writing.wall), std::min(writing.cpu, r.writing.cpu)};
                total = {std::min(total.wall, r.load.wall + r.writing.wall),
                         std::min(total.cpu, r.load.cpu + r.writing.cpu)};
                last = r;
            }
            std::cout.rdbuf(console);
            const std::string pdf = read_all(path);
            const auto contents = page_contents(pdf);
            size_t raw = 0;
            for (const auto& c : contents)
                raw += c.size();
            const Cost zlib = least_of(kRepeats, [&] { zlib_all(contents); });
            const Cost own = least_of(kRepeats, [&] { libdeflate_all(contents); });
            const double d = static_cast<double>(dots);
            const double ratio = total.wall / (load.wall + zlib.wall);
            const double cpu_ratio = total.cpu / (load.cpu + zlib.cpu);
            std::printf("%-6d %-8s %5d %8zu %5.3f (%5.3f) %5.3f (%5.3f) %5.3f (%5.3f) %5.3f (%5.3f) %5.3f (%5.3f) "
                        "%4.2f (%4.2f) %4.2f (%4.2f) %7.2f %8.2f %5.0f->%-5.0f\n",
                        n, overlays ? "overlays" : "default", last.pages, dots, load.wall, load.cpu, writing.wall,
                        writing.cpu, total.wall, total.cpu, zlib.wall, zlib.cpu, own.wall, own.cpu, ratio, cpu_ratio,
                        total.wall / (load.wall + own.wall), total.cpu / (load.cpu + own.cpu),
                        static_cast<double>(raw) / d, static_cast<double>(pdf.size()) / d, last.first_rss,
                        last.max_rss);
            if (!overlays)
                summaries.push_back({n, ratio, cpu_ratio, static_cast<double>(pdf.size()) / d});
        }
    }
    std::printf("peak RSS of the process: %.0f MB\n", bench::peak_rss_mb());
    for (const Summary& m : summaries)
        std::printf("summary %d: ratio %.2f (processor %.2f), file %.2f B/dot\n", m.n, m.ratio, m.cpu_ratio, m.file);
    return 0;
}
