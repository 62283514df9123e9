/*
 * Runs the two commands that need the drawing libraries or the workbook readers, plot and check.
 * The entry point lets the shared parser choose the command, then creates the Qt application
 * object that fits it and calls its function. Plot settles the date, settings, datasets and output
 * folder before any worker starts, and then reports a parallel run through one console. A signal
 * handler leaves its number in a global, which that run polls in order to stop. Check goes through
 * its folders one after another and takes its exit status from the collected reports.
 */
#include "run.h"

#include "check.h"
#include "plotrun.h"

#include "plotter/pdfplotter/datasets.h"
#include "plotter/pdfplotter/driver.h"

#include "penvora/errors.h"
#include "penvora/utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QString>

#include <csignal>
#include <cstdlib>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace penvora::batch {

namespace {

// ---------------------------------------------------------------- stopping

volatile std::sig_atomic_t g_stop_signal = 0;

// Storing a sig_atomic_t is one of the few things a handler may do; the printing and the clean-up
// happen later on the main thread.
extern "C" void on_stop_signal(int sig)
{
    g_stop_signal = sig;
}

// Ctrl-C, SIGTERM and (ssh gone) SIGHUP ask the run to stop; the handler is
// reset at once, so a second signal ends the program the usual way.
void install_stop_signals()
{
#ifdef _WIN32
    // The C runtime here restores the default action before it calls the handler, so no
    // counterpart to SA_RESETHAND is needed.
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
#else
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
#endif
}

bool stderr_is_terminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr));
#else
    return isatty(STDERR_FILENO);
#endif
}

// Qt's own warnings go to standard error as usual, except the one about a
// missing XDG_RUNTIME_DIR, which every run without a desktop session (cron,
// ssh without a login session) would print and which does not concern us.
void qt_messages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Matched by its beginning, since the folder named in the rest of the message varies.
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    std::cerr << qFormatLogMessage(type, context, message).toLocal8Bit().constData() << std::endl;
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

// ---------------------------------------------------------------- plot

int run_plot(const PlotCommand& command, std::ostream& out, std::ostream& err, bool err_is_terminal)
{
    Console console(out, err, err_is_terminal && !command.quiet, command.quiet);
    // Set to failed by a given folder without datasets or by a dataset that fails. A later success
    // does not set it back.
    int status = kExitOk;

    std::optional<QDateTime> creation_date;
    // The reproducible-builds convention: documents dated by the environment
    // are the same bytes whenever they are made again.
    if (qEnvironmentVariableIsSet("SOURCE_DATE_EPOCH")) {
        const QString text = qEnvironmentVariable("SOURCE_DATE_EPOCH");
        bool ok = false;
        const qint64 seconds = text.trimmed().toLongLong(&ok);
        // A variable that is set but empty fails to parse and is refused like "12x"; blanks around
        // the number are accepted.
        if (!ok || seconds < 0 || seconds > 253402300799) { // up to the year 9999
            console.error(error_line("SOURCE_DATE_EPOCH: expecting a whole number of seconds since 1970, got \"" +
                                     text.toStdString() + "\""));
            return kExitUsage;
        }
        // Fixed to UTC, so that the machine's time zone does not enter the document: 0 gives
        // midnight on 1 January 1970.
        creation_date = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    }

    std::optional<plotter::PdfPlotterConfig> config;
    try {
        // Done before any folder is searched or created, so a bad setting leaves the disk as it
        // was.
        config = command.settings.to_config();
    } catch (const Error& e) {
        console.error(error_line(e.what()));
        return kExitUsage;
    }

    // Folders without datasets have been reported by this call; the command goes on with the rest
    // and gives up only when nothing is left.
    const std::vector<std::string> dirs = datasets_to_use(console, command.dirs, command.discovery, status);
    if (dirs.empty())
        return kExitFailed;

    const std::string out_dir = plotter::absolute_dir_path(command.out_dir);
    try {
        plotter::create_output_dir(out_dir);
    } catch (const Error& e) {
        console.error(error_line(e.what()));
        return kExitFailed;
    }
    // Must get the same list as the run below, because the PDF names are derived from it. One
    // clash without --force stops the whole command before anything is plotted.
    const std::vector<std::string> existing = plotter::existing_pdf_names(out_dir, dirs);
    if (!existing.empty() && !command.force) {
        console.error(error_line("The following files exist in '" + plotter::folder_display_name(out_dir) +
                                 "' and would be replaced: " + join(existing, ", ") +
                                 "\nUse --force to replace them."));
        return kExitFailed;
    }

    ParallelPlotRun plot_run(dirs, out_dir, *config, command.max_trials, command.jobs);
    plot_run.creation_date = creation_date;

    // Plain counters are enough, as the callbacks run on this thread. Failures count in n_done but
    // not in n_succeeded: 5 datasets with one failure end as 5 done and "4/5".
    size_t n_done = 0, n_succeeded = 0;
    plot_run.on_result = [&](const PlotResult& r) {
        ++n_done;
        // Printed first, so that a dataset's warnings stand directly above its own result or
        // error.
        print_diagnostics(console, r.diagnostics, command.quiet);
        if (!r.succeeded) {
            console.error(error_line(r.dir + ": " + r.error));
            status = kExitFailed;
            return;
        }
        ++n_succeeded;
        // A dataset with nothing to draw still counts as succeeded and leaves the status alone.
        if (r.written)
            console.result(r.pdf_name + ": " + std::to_string(r.pages) + (r.pages == 1 ? " page, " : " pages, ") +
                           seconds_text(r.seconds));
        else
            console.result(r.pdf_name + ": not written, no data to plot");
    };
    plot_run.on_progress = [&](double share) { console.progress(share, n_done, dirs.size()); };
    plot_run.interrupted = [] { return g_stop_signal != 0; };
    plot_run.run();
    console.finish();

    if (plot_run.abandoned) {
        console.error(error_line("stopped; the PDFs being written were abandoned, " + std::to_string(n_succeeded) +
                                 " of " + std::to_string(dirs.size()) + " datasets done"));
        // The shell's convention for a program ended by a signal: SIGINT (2) gives 130, SIGTERM
        // (15) gives 143.
        return 128 + static_cast<int>(g_stop_signal);
    }
    console.result("Finished creating PDFs for " + std::to_string(n_succeeded) + "/" + std::to_string(dirs.size()) +
                   " datasets");
    // Can be a failure even after "2/2", when a third given folder held no dataset: it is not part
    // of dirs.
    return status;
}

// ---------------------------------------------------------------- check

int run_check(const CheckCommand& command, std::ostream& out, std::ostream&)
{
    // Unlike plot, check turns a folder without datasets into a report of its own, so it appears
    // in the JSON and counts as an error in the exit status. These reports come first, wherever
    // the folders stood on the command line.
    const Datasets found = find_datasets(command.dirs, command.discovery);
    std::vector<FolderReport> reports;
    for (const auto& dir : found.barren) {
        FolderReport r;
        r.folder = clean_path(dir);
        r.problems.push_back(problem_from_message(Problem::Severity::Error, r.folder, barren_message(r.folder)));
        reports.push_back(std::move(r));
    }
    for (const auto& dir : found.dirs) {
        reports.push_back(check_folder(dir));
        // JSON is one document made from the complete list, so nothing is printed until the last
        // folder is done; the text form follows folder by folder.
        if (command.json)
            continue;
        // Refers into the vector and is valid only until the next push_back, which comes in the
        // next round.
        const FolderReport& r = reports.back();
        for (const auto& p : r.problems)
            out << format_problem(p, r.folder) << '\n';
        out << format_folder_summary(r) << '\n';
        for (const auto& t : r.timing)
            out << format_trial_timing(t) << '\n';
        // Lets someone watching a pipe or a log see each folder as soon as it is checked.
        out << std::flush;
    }
    if (command.json)
        out << to_json(reports);
    else
        out << format_summary(reports) << '\n';
    out << std::flush;
    // One error in one folder is enough for a failed status; problems that n_errors() does not
    // count leave it at 0.
    for (const auto& r : reports)
        if (r.n_errors())
            return kExitFailed;
    return kExitOk;
}

// ---------------------------------------------------------------- main

int run(int argc, char** argv)
{
    return parse_and_run(argc, argv, [](const Command& command, int, char** argv) {
        // Qt sees only the program's name: the arguments are ours.
        static int qt_argc = 1;
        // Static because the application object keeps references to the count and the array, which
        // must live as long as it does.
        static char* qt_argv[] = {argv[0], nullptr};
        if (const auto* plot = std::get_if<PlotCommand>(&command)) {
            // Text in PDFs needs the Gui module's fonts, not a display.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            // Installed before the application object is created, so that messages from its
            // start-up pass through the filter too.
            qInstallMessageHandler(qt_messages);
            QGuiApplication app(qt_argc, qt_argv);
            // Only plot polls the stop flag. Check runs without these handlers, so Ctrl-C ends it
            // directly.
            install_stop_signals();
            return run_plot(*plot, std::cout, std::cerr, stderr_is_terminal());
        }
        QCoreApplication app(qt_argc, qt_argv);
        // std::get throws if the variant holds another type; it relies on the parser handing over
        // nothing but plot and check.
        return run_check(std::get<CheckCommand>(command), std::cout, std::cerr);
    });
}

} // namespace penvora::batch
