// Whole pages rendered by poppler at 150 dpi and compared with reference
// renders kept in tests/data/plotter: how a page is written may change, how it
// looks may not. After a deliberate change of the look, regenerate the
// references with PENVORA_WRITE_REFERENCE_RENDERS=1 and look at them.

#include "plotter/pdfplotter/driver.h"
#include "support/pdfcheck.h"
#include "support/qtmain.h"
#include "support/tempdir.h"
#include "synth/codedfolder.h"
#include "synth/session.h"

#include <QGuiApplication>
#include <QImage>

#include <poppler-qt5.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

using namespace penvora;
using namespace penvora::plotter;
using penvora::testing::TempDir;

namespace {

constexpr double kDpi = 150;

std::string reference_path(const std::string& name)
{
    return std::string(PENVORA_TEST_DATA_DIR) + "/plotter/" + name + ".png";
}

QImage render(const std::string& pdf)
{
    std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(QString::fromStdString(pdf)));
    if (!doc)
        return {};
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);
    std::unique_ptr<Poppler::Page> page(doc->page(0));
    return page->renderToImage(kDpi, kDpi).convertToFormat(QImage::Format_RGB32);
}

// Differences of two renders of the same size, measured on the average colour
// of each 4 x 4 pixel block (0.7 pt at 150 dpi): anti-aliasing puts an edge's
// pixels a little differently from one drawing of a shape to another, which
// averages out over a block, while a dot (4 pixels across), a line or a
// letter missing or out of place does not.
struct Difference {
    double worst = 0; // largest block difference of one colour component, 0..255
    long strong = 0;  // blocks that differ by more than a fifth of full scale
};

Difference compare(const QImage& a, const QImage& b)
{
    constexpr int kBlock = 4;
    Difference d;
    for (int by = 0; by + kBlock <= a.height(); by += kBlock)
        for (int bx = 0; bx + kBlock <= a.width(); bx += kBlock) {
            int sum[3] = {0, 0, 0};
            for (int y = by; y < by + kBlock; ++y) {
                const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
                const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
                for (int x = bx; x < bx + kBlock; ++x) {
                    sum[0] += qRed(pa[x]) - qRed(pb[x]);
                    sum[1] += qGreen(pa[x]) - qGreen(pb[x]);
                    sum[2] += qBlue(pa[x]) - qBlue(pb[x]);
                }
            }
            const double diff = std::max({std::abs(sum[0]), std::abs(sum[1]), std::abs(sum[2])}) /
                                static_cast<double>(kBlock * kBlock);
            d.worst = std::max(d.worst, diff);
            d.strong += diff > 51;
        }
    return d;
}

// One page of ten generated trials (characters, deleted strokes drawn red,
// every pressure level) with the given options.
std::string plot_page(const TempDir& dir, const std::string& name, PdfPlotterConfig::Args a)
{
    synth::SessionOptions so;
    so.seed = 11;
    so.n_trials = 10;
    so.p_stray_dot = 0.5;
    so.p_empty = 0;
    so.p_split = 0;
    const encoder::CodedDataset ds = synth::to_coded_dataset(synth::generate_session(so));
    const std::string out = dir.file(name + ".pdf");
    std::ostringstream quiet;
    OneFilePdfPlotter p(ds, out, std::nullopt, PdfPlotterConfig(a), quiet);
    p.init().plot();
    EXPECT_TRUE(penvora::testing::qpdf_check(out));
    return out;
}

class PageLook : public ::testing::TestWithParam<std::string> {};

PdfPlotterConfig::Args options_named(const std::string& name)
{
    PdfPlotterConfig::Args a;
    if (name == "page_overlays") {
        // Every overlay, on smaller cells with larger dots and twenty grey steps.
        a.bounding_box = true;
        a.char_order = true;
        a.temporal_gaps = true;
        a.fraction_of_x_points = 0.95;
        a.fraction_of_y_points = 0.95;
        a.rows_per_page = 4;
        a.cols_per_page = 3;
        a.dot_size = 3.5;
        a.n_colors = 20;
    }
    return a;
}

} // namespace

TEST_P(PageLook, LooksLikeTheReference)
{
    TempDir dir;
    const std::string name = GetParam();
    const QImage now = render(plot_page(dir, name, options_named(name)));
    ASSERT_FALSE(now.isNull());
    if (std::getenv("PENVORA_WRITE_REFERENCE_RENDERS")) {
        ASSERT_TRUE(now.save(QString::fromStdString(reference_path(name))));
        GTEST_SKIP() << "wrote " << reference_path(name);
    }
    QImage reference(QString::fromStdString(reference_path(name)));
    ASSERT_FALSE(reference.isNull()) << reference_path(name);
    reference = reference.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(now.size(), reference.size());
    const Difference d = compare(now, reference);
    const bool alike = d.strong == 0;
    // Kept for a look when the pages differ.
    const std::string actual = name + "_actual.png";
    if (!alike)
        now.save(QString::fromStdString(actual));
    EXPECT_TRUE(alike) << d.strong << " blocks differ, the worst by " << d.worst << "; see " << actual;
}

INSTANTIATE_TEST_SUITE_P(Pages, PageLook, ::testing::Values("page_default", "page_overlays"));

TEST(PageLook, TheComparisonSeesAMissingDot)
{
    // Guards the thresholds above: one dot fewer must fail them.
    TempDir dir;
    const std::string name = "page_default";
    QImage reference(QString::fromStdString(reference_path(name)));
    if (reference.isNull())
        GTEST_SKIP() << "no reference yet";
    QImage changed = reference.convertToFormat(QImage::Format_RGB32);
    // Paint a white disc of one dot's size over the darkest pixel of the page.
    int bx = 0, by = 0, darkest = 256;
    for (int y = 0; y < changed.height(); ++y)
        for (int x = 0; x < changed.width(); ++x) {
            const int v = qGray(changed.pixel(x, y));
            if (v < darkest) {
                darkest = v;
                bx = x;
                by = y;
            }
        }
    const int radius = static_cast<int>(kDpi / 72.0 + 0.5); // a 2 pt dot
    for (int y = by - radius; y <= by + radius; ++y)
        for (int x = bx - radius; x <= bx + radius; ++x)
            if ((x - bx) * (x - bx) + (y - by) * (y - by) <= radius * radius && changed.valid(x, y))
                changed.setPixel(x, y, qRgb(255, 255, 255));
    const Difference d = compare(changed, reference.convertToFormat(QImage::Format_RGB32));
    EXPECT_GT(d.strong, 0) << d.worst;
}

int main(int argc, char** argv)
{
    return penvora::testing::run_tests_with_app<QGuiApplication>(argc, argv);
}
