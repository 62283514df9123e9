#pragma once

// The plotting run of the progress dialog: the page drivers subclassed to
// report through Qt signals, and the worker thread that runs them. Nothing
// here touches a widget; the dialog receives the signals through queued
// connections, so its slots run on the user-interface thread in the order of
// emission.

#include "plotter/pdfplotter/driver.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace penvora::plotter {

class PreparePdfProgressDialog;

// The worker's messages to the dialog. Lives on the user-interface thread and
// is emitted from the worker.
class Signaller : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Connects each signal to the dialog's slot (queued) and returns this.
    Signaller* connect_signals(PreparePdfProgressDialog* ui);

signals:
    // ds_num counts from 1; ds_name is the folder's last path component.
    void ds_started(int ds_num, const QString& ds_name);
    // ds_num counts from 0; msg is the result line shown to the user.
    void ds_finished(int ds_num, bool succeeded, const QString& msg);
    void all_finished();
    // Percent of the dataset's trials done, 0..100.
    void progress_changed(int pcnt);
};

// A dataset's name as the dialog shows it: the folder's last path component
// (trailing separators ignored).
QString dataset_name(const std::string& ds_dir);

// Plots one dataset folder and reports its progress per page.
class Plotter : public OneFilePdfPlotter {
public:
    // `signaller` must outlive the plotter.
    Plotter(const std::string& ds_dir_name, const std::string& out_fn, const PdfPlotterConfig& config,
            Signaller* signaller);

    void init_progress_bar() override;
    void update_progress_bar(int n_done) override;

private:
    Signaller* signaller_;
};

// Plots every dataset folder into its own PDF file and reports each dataset's
// start and result, then the end of the run.
class MultiPlotter : public MultiFilePdfPlotter {
public:
    // `signaller` must outlive the plotter.
    MultiPlotter(std::vector<std::string> input_dirs, std::string target_dir, PdfPlotterConfig config,
                 Signaller* signaller);

    std::shared_ptr<OneFilePdfPlotter> create_one_file_plotter(const std::string& ds_dir_name,
                                                               const std::string& out_fn,
                                                               const PdfPlotterConfig& config) override;
    // The dataset loop, then all_finished. all_finished is emitted even when a
    // hook fails and ends the loop early, so the dialog always reaches its end state.
    void plot() override;
    void on_ds_started(int ds_num, const std::string& ds_dir) override;
    // "Finished processing dataset #n: name", followed by " (saved as
    // file.pdf)" when the file written is not named name.pdf.
    void on_ds_finished(int ds_num, const std::string& ds_dir) override;
    // Prints the error on the error stream, then reports the dataset as failed.
    void on_exception(int ds_num, const std::string& ds_dir, const std::exception& e) override;

private:
    Signaller* signaller_;
};

// The worker thread of one plotting run: waits 200 ms, then plots.
class PlotRunner : public QThread {
    Q_OBJECT
public:
    PlotRunner(std::shared_ptr<MultiPlotter> plotter, PreparePdfProgressDialog* ui);

protected:
    void run() override;

private:
    std::shared_ptr<MultiPlotter> plotter_;
};

// The error's class name and message, as printed on the error stream.
std::string describe_exception(const std::exception& e);

} // namespace penvora::plotter
