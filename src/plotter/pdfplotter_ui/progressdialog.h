#pragma once

// The progress dialog: plots the datasets on a worker thread and shows which
// dataset is being plotted, the progress within it, one result line per
// dataset and a final summary.

#include "launcher.h"
#include "plotworker.h"

#include "penvora/prompt.h"
#include "plotter/pdfplotter/config.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace penvora::plotter {

class PreparePdfProgressDialog : public QDialog {
    Q_OBJECT
public:
    // `input_dirs` and `target_dir` are absolute UTF-8 paths. `prompt` and
    // `launcher` must outlive the dialog.
    PreparePdfProgressDialog(std::vector<std::string> input_dirs, std::string target_dir, PdfPlotterConfig config,
                             Prompt& prompt, Launcher& launcher, QWidget* parent = nullptr);
    // Stops a run still going and waits for the worker, so the document being
    // written is closed properly.
    ~PreparePdfProgressDialog() override;

    // Creates the plotter and its worker and starts the worker. Once per dialog.
    void start_plotting();
    // Whether the worker thread is still running.
    bool is_running() const;

    const std::vector<std::string> input_dirs;
    const std::string target_dir;
    const PdfPlotterConfig config;
    int n_succeeded = 0;
    bool canceled = false;
    std::shared_ptr<MultiPlotter> plotter; // set by start_plotting
    PlotRunner* runner = nullptr;          // set by start_plotting; owned by the dialog
    Signaller* signaller = nullptr;        // set by start_plotting; owned by the dialog
    // Which way reveal_in_finder shows the output (tests choose).
    RevealPlatform reveal_platform = current_reveal_platform();

    QLabel* top_label;
    QProgressBar* progress_bar;
    QPlainTextEdit* message_box;
    QPushButton* btn_reveal;
    QPushButton* btn_cancel;

signals:
    // The dialog was closed: the application should end. run() quits on it.
    void end_application();

public slots:
    void on_dataset_started(int ds_num, const QString& ds_name);
    void on_progress(int pcnt);
    void on_dataset_finished(int ds_num, bool succeeded, const QString& msg);
    void on_finished_all();
    void on_clicked_cancel();
    void reveal_in_finder();
    // Escape cancels a run that is going, and closes the dialog once it has finished.
    void reject() override;

protected:
    // Stops and waits for a run still going, then asks the application to end.
    void closeEvent(QCloseEvent* event) override;

private:
    void stop_and_wait();

    Prompt& prompt_;
    Launcher& launcher_;
    bool finished_ = false;
};

} // namespace penvora::plotter
