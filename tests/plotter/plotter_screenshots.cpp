// Writes the screenshots of the plotter's two dialogs that README.md shows:
//   plotter_screenshots <folder>   (for example: docs)
// Runs headless (offscreen platform) on synthetic datasets.

#include "plotter/pdfplotter_ui/progressdialog.h"
#include "plotter/pdfplotter_ui/selectfilesdialog.h"

#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#include "uitestsupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>
#include <cstdlib>
#include <iostream>

using namespace penvora;
using namespace penvora::plotter;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: plotter_screenshots <folder>\n";
        return 2;
    }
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
    std::atomic<int> current{0};
    std::atomic<bool> held{false}, release{false};
    QObject::connect(progress.signaller, &Signaller::ds_started, progress.signaller,
                     [&](int n, const QString&) { current = n; }, Qt::DirectConnection);
    QObject::connect(
        progress.signaller, &Signaller::progress_changed, progress.signaller,
        [&](int) {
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
    const bool saved = progress.grab().save(out + "/progress-dialog.png");
    release = true;
    testing::wait_until([&] { return progress.btn_reveal->isEnabled(); });
    return saved ? 0 : 1;
}
