/*
 * Runs the plotting loop on a worker thread and turns its events into Qt signals for the progress
 * dialog. PlotRunner::run calls MultiPlotter::plot; the overridden hooks then report each dataset,
 * and the Plotter objects it creates report percentages. All of them emit through one Signaller
 * that they do not own, which has to be connected before the thread starts or early messages reach
 * nobody.
 */
#include "plotworker.h"

#include "progressdialog.h"

#include "penvora/fileio.h"

#include <iostream>
#include <typeinfo>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#include <cstdlib>
#define PENVORA_HAVE_CXXABI 1
#endif

namespace penvora::plotter {

// Returns this so that start_plotting can create and connect the object in one expression. Queued
// connections copy their arguments, so a temporary QString passed to a signal may die right after
// the emit.
Signaller* Signaller::connect_signals(PreparePdfProgressDialog* ui)
{
    // Queued explicitly: the signals are emitted on the worker thread, and the
    // slots touch widgets.
    connect(this, &Signaller::ds_started, ui, &PreparePdfProgressDialog::on_dataset_started, Qt::QueuedConnection);
    connect(this, &Signaller::ds_finished, ui, &PreparePdfProgressDialog::on_dataset_finished, Qt::QueuedConnection);
    connect(this, &Signaller::all_finished, ui, &PreparePdfProgressDialog::on_finished_all, Qt::QueuedConnection);
    connect(this, &Signaller::progress_changed, ui, &PreparePdfProgressDialog::on_progress, Qt::QueuedConnection);
    return this;
}

QString dataset_name(const std::string& ds_dir)
{
    std::string dir = ds_dir;
    // Stopping at one character keeps the root "/" from becoming empty and keeps back() off an
    // empty string. "/data/s1//" becomes "/data/s1" before base_name sees it.
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == path_separator()))
        dir.pop_back();
    return QString::fromStdString(base_name(dir));
}

std::string describe_exception(const std::exception& e)
{
    // typeid on a reference to a polymorphic class yields the thrown object's own class, not
    // std::exception.
    std::string type = typeid(e).name();
#ifdef PENVORA_HAVE_CXXABI
    int status = 0;
    // The demangler returns a malloc'ed buffer that must be freed here; on a null result the raw
    // type name stays in use.
    if (char* demangled = abi::__cxa_demangle(type.c_str(), nullptr, nullptr, &status)) {
        if (status == 0)
            type = demangled;
        std::free(demangled);
    }
#endif
    return type + ": " + e.what();
}

// ---------------------------------------------------------------- Plotter

Plotter::Plotter(const std::string& ds_dir_name, const std::string& out_fn, const PdfPlotterConfig& config,
                 Signaller* signaller)
    : OneFilePdfPlotter(ds_dir_name, out_fn, std::nullopt, config), signaller_(signaller)
{
}

void Plotter::init_progress_bar() {}

void Plotter::update_progress_bar(int n_done)
{
    const auto n_trials = static_cast<long long>(trials ? trials->size() : 0);
    // Multiplying in long long keeps n_done * 100 from overflowing an int, and the division
    // truncates: 2 of 3 trials gives 66. A missing or empty trial list gives 100 instead of a
    // division by zero.
    const int pcnt = n_trials > 0 ? static_cast<int>(static_cast<long long>(n_done) * 100 / n_trials) : 100;
    emit signaller_->progress_changed(pcnt);
    QThread::yieldCurrentThread();
}

// ---------------------------------------------------------------- MultiPlotter

MultiPlotter::MultiPlotter(std::vector<std::string> input_dirs_, std::string target_dir, PdfPlotterConfig config_,
                           Signaller* signaller)
    : MultiFilePdfPlotter(std::move(input_dirs_), std::move(target_dir), std::move(config_)), signaller_(signaller)
{
}

std::shared_ptr<OneFilePdfPlotter> MultiPlotter::create_one_file_plotter(const std::string& ds_dir_name,
                                                                       const std::string& out_fn,
                                                                       const PdfPlotterConfig& cfg)
{
    return std::make_shared<Plotter>(ds_dir_name, out_fn, cfg, signaller_);
}

void MultiPlotter::plot()
{
    // An exception leaving QThread::run would terminate the program, so both handlers end it here
    // and control still reaches the emit below.
    try {
        MultiFilePdfPlotter::plot();
    } catch (const std::exception& e) {
        std::cerr << ("ERROR: the plotting run stopped: " + describe_exception(e) + "\n") << std::flush;
    } catch (...) {
        std::cerr << "ERROR: the plotting run stopped on an unknown error" << std::endl;
    }
    emit signaller_->all_finished();
    QThread::yieldCurrentThread();
}

void MultiPlotter::on_ds_started(int ds_num, const std::string& ds_dir)
{
    emit signaller_->ds_started(ds_num + 1, dataset_name(ds_dir));
    QThread::yieldCurrentThread();
}

void MultiPlotter::on_ds_finished(int ds_num, const std::string& ds_dir)
{
    const QString name = dataset_name(ds_dir);
    QString line = QStringLiteral("Finished processing dataset #%1: %2").arg(ds_num + 1).arg(name);
    // Said where the file is not simply named after the dataset (clashing names).
    const QString file = QString::fromStdString(pdf_names.at(static_cast<size_t>(ds_num)));
    const auto plotter = current_file_plotter();
    // The suffix needs a document that was really written; otherwise there is no file to point to.
    if (file != name + QStringLiteral(".pdf") && plotter && plotter->document_written)
        line += QStringLiteral(" (saved as %1)").arg(file);
    emit signaller_->ds_finished(ds_num, true, line);
    QThread::yieldCurrentThread();
}

void MultiPlotter::on_exception(int ds_num, const std::string& ds_dir, const std::exception& e)
{
    // No stack trace in C++: the error's class and message, and where it happened.
    // One write, so lines of other threads do not land inside it.
    std::cerr << ("Error in dataset #" + std::to_string(ds_num + 1) + " (" + ds_dir + "):\n" + describe_exception(e) + "\n")
              << std::flush;
    // The two-string arg() fills %2 and %3 in one pass, so a folder name containing "%3" is not
    // itself expanded.
    emit signaller_->ds_finished(ds_num, false,
                                 QStringLiteral("Error in dataset #%1 (%2): %3")
                                     .arg(ds_num + 1)
                                     .arg(dataset_name(ds_dir), QString::fromStdString(e.what())));
    QThread::yieldCurrentThread();
}

// ---------------------------------------------------------------- PlotRunner

PlotRunner::PlotRunner(std::shared_ptr<MultiPlotter> plotter, PreparePdfProgressDialog* ui)
    : QThread(ui), plotter_(std::move(plotter))
{
}

void PlotRunner::run()
{
    // The caller shows the dialog only after starting this thread; the pause gives it time to
    // appear.
    msleep(200);
    plotter_->plot();
}

} // namespace penvora::plotter
