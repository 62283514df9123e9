/*
 * Shows one plotting run and lets the user cancel it or reveal its output. start_plotting builds
 * the signaller, the plotter and the worker; the worker's queued signals then call the on_* slots,
 * which update the label, bar and message box. The counters and flags are changed in slots on the
 * interface thread, so they need no lock. Cancelling only asks the plotter to stop, and the end
 * state comes with on_finished_all. Closing and destroying the dialog both go through
 * stop_and_wait.
 */
#include "progressdialog.h"

#include "penvora/fileio.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace penvora::plotter {

PreparePdfProgressDialog::PreparePdfProgressDialog(std::vector<std::string> input_dirs_, std::string target_dir_,
                                                   PdfPlotterConfig config_, Prompt& prompt, Launcher& launcher,
                                                   QWidget* parent)
    : QDialog(parent),
      input_dirs(std::move(input_dirs_)),
      target_dir(std::move(target_dir_)),
      config(std::move(config_)),
      prompt_(prompt),
      launcher_(launcher)
{
    setWindowTitle(QStringLiteral("Penvora: pdf Plotter"));
    resize(500, 350);

    auto* layout = new QVBoxLayout(this);

    top_label = new QLabel(this);
    top_label->setObjectName(QStringLiteral("top_label"));
    layout->addWidget(top_label);

    progress_bar = new QProgressBar(this);
    progress_bar->setObjectName(QStringLiteral("progress_bar"));
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    layout->addWidget(progress_bar);

    message_box = new QPlainTextEdit(this);
    message_box->setObjectName(QStringLiteral("message_box"));
    message_box->setReadOnly(true);
    message_box->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Room for twelve text lines plus frame and document margins: with line spacing 16, frame
    // width 1 and margin 4 that is 192 + 10 = 202 pixels before the contents margins.
    const int text_height = message_box->fontMetrics().lineSpacing() * 12;
    const int margins = 2 * (message_box->frameWidth() + static_cast<int>(message_box->document()->documentMargin()));
    message_box->setFixedHeight(text_height + margins + message_box->contentsMargins().top() +
                                message_box->contentsMargins().bottom());
    layout->addWidget(message_box);

    auto* buttons = new QHBoxLayout;
    btn_reveal = new QPushButton(QStringLiteral("preparing..."), this);
    btn_reveal->setObjectName(QStringLiteral("btn_reveal"));
    btn_reveal->setEnabled(false);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    // Return must not cancel a run by accident.
    for (QPushButton* b : {btn_reveal, btn_cancel})
        b->setAutoDefault(false);
    buttons->addWidget(btn_reveal);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);

    connect(btn_reveal, &QPushButton::clicked, this, &PreparePdfProgressDialog::reveal_in_finder);
    connect(btn_cancel, &QPushButton::clicked, this, &PreparePdfProgressDialog::on_clicked_cancel);
}

PreparePdfProgressDialog::~PreparePdfProgressDialog()
{
    // Must come before the base destructor deletes the child objects: destroying a QThread that is
    // still running aborts the program.
    stop_and_wait();
}

void PreparePdfProgressDialog::start_plotting()
{
    if (runner)
        return; // the worker is not restarted
    // Connected before the worker starts, so no signal is lost. The plotter is shared between the
    // dialog, which stops it, and the runner, which runs it.
    signaller = (new Signaller(this))->connect_signals(this);
    plotter = std::make_shared<MultiPlotter>(input_dirs, target_dir, config, signaller);
    runner = new PlotRunner(plotter, this);
    runner->start();
}

bool PreparePdfProgressDialog::is_running() const
{
    return runner && runner->isRunning();
}

void PreparePdfProgressDialog::on_dataset_started(int ds_num, const QString& ds_name)
{
    top_label->setText(QStringLiteral("Processing dataset %1/%2 (%3)")
                           .arg(ds_num)
                           .arg(static_cast<int>(input_dirs.size()))
                           .arg(ds_name));
    progress_bar->setValue(0);
}

void PreparePdfProgressDialog::on_progress(int pcnt)
{
    progress_bar->setValue(pcnt);
}

void PreparePdfProgressDialog::on_dataset_finished(int, bool succeeded, const QString& msg)
{
    // Only successes count towards the summary; a failed dataset still adds its line and fills the
    // bar.
    if (succeeded)
        ++n_succeeded;
    message_box->appendPlainText(msg);
    progress_bar->setValue(100);
}

void PreparePdfProgressDialog::on_finished_all()
{
    finished_ = true;
    const int n = static_cast<int>(input_dirs.size());
    // Replaces the text set by on_clicked_cancel. Cancelling after two of five datasets succeeded
    // ends with "created PDFs for 2/5 datasets".
    top_label->setText(canceled ? QStringLiteral("Canceled; still, created PDFs for %1/%2 datasets").arg(n_succeeded).arg(n)
                                : QStringLiteral("Finished creating PDFs for %1/%2 datasets").arg(n_succeeded).arg(n));
    btn_cancel->setEnabled(false);
    btn_reveal->setText(QStringLiteral("reveal in finder"));
    btn_reveal->setEnabled(true);
}

void PreparePdfProgressDialog::on_clicked_cancel()
{
    // Remembered for the final summary. The worker may still be busy after stop(), so the dialog
    // stays open until all_finished arrives.
    canceled = true;
    btn_cancel->setEnabled(false);
    if (plotter)
        plotter->stop();
    top_label->setText(QStringLiteral("Operation cancelled"));
}

void PreparePdfProgressDialog::reveal_in_finder()
{
    const QString folder = QString::fromStdString(target_dir);
    if (!QFileInfo(folder).isDir()) {
        prompt_.warning(this, QStringLiteral("File not found"), QStringLiteral("The output file does not exist."));
        return;
    }
    // The first dataset's file, as the run names it.
    const QString file = QString::fromStdString(join_path(
        target_dir, input_dirs.empty() ? std::string(".pdf") : pdf_file_names(input_dirs).front()));

    // Filled by the launcher on failure and appended to the warning below.
    QString error;
    bool started = true;
    switch (reveal_platform) {
    case RevealPlatform::MacOS:
        // The path is a separate argument and no shell is involved, so spaces in it need no
        // quoting.
        started = launcher_.run_and_wait(QStringLiteral("open"), {QStringLiteral("-R"), file}, error);
        break;
    case RevealPlatform::Windows:
        // Explorer selects the file; with no file to select, it shows the folder.
        if (QFileInfo::exists(file))
            started = launcher_.run_and_wait(QStringLiteral("explorer"),
                                             {QStringLiteral("/select,"), QDir::toNativeSeparators(file)}, error);
        else
            started = launcher_.open_folder(folder, error);
        break;
    case RevealPlatform::OtherDesktop:
        started = launcher_.open_folder(folder, error);
        break;
    }
    if (!started)
        prompt_.warning(this, QStringLiteral("Error"), QStringLiteral("Failed to open in Finder: \n") + error);
}

void PreparePdfProgressDialog::reject()
{
    // Between a cancel and the end of the run neither branch applies, because the cancel button is
    // already disabled, so Escape does nothing then.
    if (finished_)
        close();
    else if (btn_cancel->isEnabled())
        on_clicked_cancel();
}

void PreparePdfProgressDialog::closeEvent(QCloseEvent* event)
{
    // The worker has to be finished before end_application is emitted, since that signal leads to
    // the application quitting.
    stop_and_wait();
    event->accept();
    emit end_application();
}

void PreparePdfProgressDialog::stop_and_wait()
{
    if (!runner)
        return;
    // stop() comes first because wait() has no time limit here. The worker only posts queued
    // signals and never waits for this thread, so blocking here cannot deadlock the two. A
    // non-null runner implies a non-null plotter, as start_plotting sets the plotter first.
    if (runner->isRunning()) {
        plotter->stop();
        runner->wait();
    }
}

} // namespace penvora::plotter
