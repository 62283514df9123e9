// Writes the pictures that README.md shows: the plotter's two dialogs, and a
// page whose targets and responses are in several scripts.
//   plotter_screenshots <folder>   (for example: docs)
// Runs headless (offscreen platform) on synthetic datasets.

#include "plotter/pdfplotter_ui/progressdialog.h"
#include "plotter/pdfplotter_ui/selectfilesdialog.h"
#include "plotter/pdfplotter/titles.h"

#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#include "synth/codedfolder.h"
#include "synth/session.h"
#include "uitestsupport.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

#include <poppler-qt5.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>

using namespace penvora;
using namespace penvora::plotter;

namespace {

// Plots ten generated trials whose targets and responses are in several
// scripts (the last one left empty) and renders the page like plot-page.png.
bool save_scripts_page(const QString& png, const std::string& pdf)
{
    // The fixed seed and the ten trials keep the picture repeatable and match the ten word pairs
    // below.
    synth::SessionOptions so;
    so.seed = 5;
    so.n_trials = 10;
    so.p_empty = 0;
    so.p_split = 0;
    const encoder::CodedDataset ds = synth::to_coded_dataset(synth::generate_session(so));
    const char* const words[][2] = {
        {"שלום", "שלום"},   {"مرحبا", "مرحبا"},     {"Ωμέγα", "ωμεγα"}, {"Привет", "Привет"}, {"こんにちは", "こんにちわ"},
        {"日本語", "日本語"}, {"你好 世界", "你好世界"}, {"안녕하세요", "안녕"},  {"naïve", "naive"},   {"עולם 42", ""},
    };
    const auto trials = ds.sorted_trials();
    // Changes the trials in place through their pointers, before the plotter is given the dataset.
    // The second bound keeps the index inside the table if the number of trials ever grows.
    for (size_t i = 0; i < trials.size() && i < std::size(words); ++i) {
        trials[i]->stimulus = std::string(words[i][0]);
        trials[i]->response = words[i][1];
    }
    // Points with z 0 leave no ink to draw, so the last trial's cell has a title but no writing.
    for (auto& stroke : trials.back()->strokes)
        for (auto& point : stroke->trajectory)
            point.z = 0;
    PdfPlotterConfig::Args a;
    a.bounding_box = a.char_order = true;
    a.trial_title = TrialTitle("{stimulus} - trial {trial_id}{ (response)}");
    // Takes the plotter's text output, which would otherwise mix with the console's.
    std::ostringstream quiet;
    OneFilePdfPlotter plotter(ds, pdf, std::nullopt, PdfPlotterConfig(a), quiet);
    plotter.init().plot();
    // The caller owns the loaded document and its pages. The page is declared later, so it is
    // destroyed before the document it came from.
    std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(QString::fromStdString(pdf)));
    if (!doc)
        return false;
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);
    std::unique_ptr<Poppler::Page> page(doc->page(0));
    return page->renderToImage(110, 110).save(png);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: plotter_screenshots <folder>\n";
        return 2;
    }
    // Must come before QApplication is built, because that is when Qt picks its platform plugin.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);

    testing::ScriptedPrompt prompt;
    testing::RecordingLauncher launcher;
    SelectFilesDialog select(prompt, launcher);
    select.add_selected_input_dirs({"/home/lab/study/coded/subj01", "/home/lab/study/coded/subj02",
                                    "/home/lab/study/coded/subj03"});
    select.output_lineedit->setText("/home/lab/study/pdfs");
    select.show();
    // No event loop is running here, so pending show and layout events are handled by hand before
    // the picture is taken.
    app.processEvents();
    if (!select.grab().save(out + "/plotter-dialog.png"))
        return 1;

    // The progress dialog held on the first page of the second of three datasets.
    testing::TempDir tmp;
    for (auto [name, n] : {std::pair{"subj01", 12}, std::pair{"subj02", 30}, std::pair{"subj03", 8}})
        testing::write_dataset(tmp.mkdir(name), n, static_cast<unsigned>(n));
    PdfPlotterConfig::Args a;
    a.bounding_box = a.char_order = true;
    PreparePdfProgressDialog progress({tmp.file("subj01"), tmp.file("subj02"), tmp.file("subj03")}, tmp.mkdir("pdfs"),
                                      PdfPlotterConfig(a), prompt, launcher);
    progress.show();
    progress.start_plotting();
    // Shared between the plotting thread and this one, hence atomic: current is the dataset being
    // plotted, held says that plotting has stopped, and release lets it go on.
    std::atomic<int> current{0};
    std::atomic<bool> held{false}, release{false};
    QObject::connect(progress.signaller, &Signaller::ds_started, progress.signaller,
                     [&](int n, const QString&) { current = n; }, Qt::DirectConnection);
    // A direct connection runs the lambda in the thread that emits the signal. Sleeping there
    // stops the plotting, while this thread stays free to paint the dialog.
    QObject::connect(
        progress.signaller, &Signaller::progress_changed, progress.signaller,
        [&](int) {
            // Testing held makes this stop once; later progress of dataset 2 passes straight
            // through.
            if (current == 2 && !held) {
                held = true;
                while (!release)
                    QThread::msleep(5);
            }
        },
        Qt::DirectConnection);
    testing::wait_until([&] { return held.load(); });
    // Let the dialog show what was reported so far.
    testing::wait_until([&] { return progress.progress_bar->value() > 0; });
    // The result is kept for later, because returning now would leave the plotting thread waiting
    // in its loop.
    const bool saved = progress.grab().save(out + "/progress-dialog.png");
    release = true;
    // Waits for plotting to end before any return, since the connected lambdas refer to local
    // variables of this function.
    testing::wait_until([&] { return progress.btn_reveal->isEnabled(); });
    if (!saved)
        return 1;
    // The PDF is just an intermediate step, so it goes to the temporary folder and the picture
    // alone to the output folder.
    return save_scripts_page(out + "/plot-page-scripts.png", tmp.file("scripts.pdf")) ? 0 : 1;
}
