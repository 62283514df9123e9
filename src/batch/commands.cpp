/*
 * Turns a command line into a finished run and its exit status. parse_and_run parses the
 * arguments, prints help text, hands plot and check to the caller's function and runs the two
 * table commands here. Both of these pass their folders through find_datasets and dataset_list,
 * take session names that run parallel to the folders, and then work folder by folder. A folder
 * that fails is reported and makes the status a failure while the loop goes on; a failure of the
 * output table ends the command. Output goes through Console, which takes its progress bar off the
 * terminal before a line is printed and puts it back after.
 */
#include "commands.h"

#include "measuresfiles.h"

#include "encoder/dataio/characterstable.h"
#include "encoder/dataio/loader.h"
#include "encoder/kinematics/table.h"
#include "plotter/pdfplotter/datasets.h"

#include "penvora/csv.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/folderlock.h"
#include "penvora/utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <iostream>
#include <set>
#include <sstream>

namespace penvora::batch {

namespace {

// The folders as plot takes them: absolute, each once, in character-code order.
std::vector<std::string> dataset_list(const std::vector<std::string>& found)
{
    // Made absolute before the merge, so that a relative and an absolute spelling of one folder
    // can be seen as the same.
    std::vector<std::string> absolute;
    for (const auto& dir : found)
        absolute.push_back(plotter::absolute_dir_path(dir));
    return plotter::merge_dataset_dirs({}, absolute);
}

// Each dataset's name in a long table: its PDF's name without ".pdf", so
// that clashing folder names stay apart as they do among the PDFs.
std::vector<std::string> session_names(const std::vector<std::string>& dirs)
{
    // The names keep the order of dirs: callers pair name i with folder i.
    std::vector<std::string> names = plotter::pdf_file_names(dirs);
    // Cuts the four characters of ".pdf": "anna.pdf" has 8 and becomes "anna". This relies on
    // every name having that ending.
    for (auto& name : names)
        name.resize(name.size() - 4);
    return names;
}

std::string rows_text(size_t n)
{
    return std::to_string(n) + (n == 1 ? " row" : " rows");
}

} // namespace

// ---------------------------------------------------------------- output

void Console::result(const std::string& line)
{
    // Quiet drops result lines only; error() doesn't look at it.
    if (quiet_)
        return;
    // The bar has no line end, so without this the line would be printed right behind it.
    clear();
    // Flushed before the bar returns: the line and the bar use different streams, and a buffered
    // line could otherwise appear after the bar.
    out_ << line << '\n' << std::flush;
    redraw();
}

void Console::error(const std::string& line)
{
    clear();
    err_ << line << '\n' << std::flush;
    redraw();
}

// share must lie within 0 to 1: both fill counts are cast to size_t, where a negative one would
// become a huge string length.
void Console::progress(double share, size_t done, size_t total)
{
    if (!bar_)
        return;
    constexpr int kWidth = 30;
    // The bar rounds to the nearest mark, but the percentage below is cut off. A share of 0.999
    // gives 30.47, so all 30 marks, yet reads 99%; 100% appears only at a share of 1.
    const int filled = static_cast<int>(share * kWidth + 0.5);
    std::ostringstream s;
    s << '[' << std::string(static_cast<size_t>(filled), '#') << std::string(static_cast<size_t>(kWidth - filled), '-')
      << "] " << static_cast<int>(share * 100) << "%  " << done << '/' << total << " datasets";
    // An unchanged bar is left alone, so frequent calls don't make it flicker.
    if (s.str() == text_ && shown_)
        return;
    text_ = s.str();
    clear();
    redraw();
}

// With bar_ off, lines printed later no longer bring the bar back, and further progress() calls do
// nothing.
void Console::finish()
{
    clear();
    bar_ = false;
}

void Console::clear()
{
    if (!shown_)
        return;
    // Goes back to the start of the line and erases to its end. text_ is kept, so redraw() can
    // show the same bar again.
    err_ << "\r\033[K" << std::flush;
    shown_ = false;
}

void Console::redraw()
{
    // text_ is empty until the first progress() call, so lines printed before it bring up no bar.
    if (!bar_ || text_.empty())
        return;
    err_ << text_ << std::flush;
    shown_ = true;
}

std::string error_line(const std::string& text)
{
    return std::string(kToolName) + ": " + text;
}

std::string seconds_text(double s)
{
    // One decimal: 12.34 becomes "12.3 s". snprintf cuts a text that would not fit the buffer.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", s);
    return buf;
}

std::string clean_path(const std::string& path)
{
    // Works on the text alone, without looking at the disk: "data/x/../anna/" becomes "data/anna",
    // but symbolic links are not resolved.
    return QDir::toNativeSeparators(QDir::cleanPath(QString::fromStdString(path))).toStdString();
}

Datasets find_datasets(const std::vector<std::string>& given, Discovery discovery)
{
    // dirs keeps the order of discovery, each cleaned path once. With Given, a folder is taken
    // without checking that it exists, so a missing one is reported later by the command's own
    // loop, and barren stays empty.
    Datasets d;
    std::set<std::string> seen;
    for (const std::string& dir : given) {
        std::vector<std::string> found;
        if (discovery == Discovery::Given)
            found.push_back(clean_path(dir));
        else
            found = plotter::descendent_folders(clean_path(dir), discovery == Discovery::Recursive, true);
        // Kept as the user typed it, for the message.
        if (found.empty())
            d.barren.push_back(dir);
        for (auto& f : found)
            if (seen.insert(f).second)
                d.dirs.push_back(std::move(f));
    }
    return d;
}

std::string barren_message(const std::string& dir)
{
    // A search finds nothing in a missing folder either, so the two causes are told apart here.
    if (!is_directory(dir))
        return "No such folder: '" + dir + "'";
    return "no folder below " + dir + " holds a \"trials.csv\"";
}

// The datasets a command works on, as dataset_list gives them; a given folder
// below which discovery found none is an error (printed, `status` set).
std::vector<std::string> datasets_to_use(Console& console, const std::vector<std::string>& given, Discovery discovery,
                                         int& status)
{
    const Datasets found = find_datasets(given, discovery);
    // The other folders are still processed. If one of two given folders is barren, the other's
    // results are written and the command still ends with kExitFailed.
    for (const auto& dir : found.barren) {
        console.error(error_line(barren_message(dir)));
        status = kExitFailed;
    }
    return dataset_list(found.dirs);
}

void print_diagnostics(Console& console, const std::string& text, bool quiet)
{
    std::istringstream lines(text);
    // Blank lines are dropped. The rfind from position 0 tests only the start of the line, so
    // quiet hides "WARNING ..." but not a line with the word further in.
    for (std::string line; std::getline(lines, line);)
        if (line.find_first_not_of(" \t\r") != std::string::npos && (!quiet || line.rfind("WARNING", 0) != 0))
            console.error(line);
}

// ---------------------------------------------------------------- characters

int run_characters(const CharactersCommand& command, std::ostream& out, std::ostream& err)
{
    Console console(out, err, false, command.quiet);
    int status = kExitOk;
    const std::vector<std::string> dirs = datasets_to_use(console, command.dirs, command.discovery, status);
    if (dirs.empty())
        return kExitFailed;

    std::string out_file;
    // Checked before any folder is read, so a refusal costs no work. Rebuilding has no common
    // output file and doesn't consult force here.
    if (!command.rebuild) {
        out_file = plotter::absolute_dir_path(command.out_file);
        if (path_exists(out_file) && !command.force) {
            console.error(error_line(out_file + " exists already\nUse --force to replace it."));
            return kExitFailed;
        }
    }

    const std::vector<std::string> sessions = session_names(dirs);
    // Collected in memory and written in one go after the loop, so out_file isn't touched while
    // folders are being read.
    std::string table_header, table_rows;
    size_t n_ok = 0, n_rows = 0;
    for (size_t i = 0; i < dirs.size(); ++i) {
        const std::string& dir = dirs[i];
        // Declared outside the try, so that the catch can still print what was gathered before the
        // exception.
        std::ostringstream diagnostics;
        try {
            if (!is_directory(dir))
                throw IoError("No such folder: '" + dir + "'");
            if (command.rebuild) {
                // Not while an encoder saves into the folder.
                const FolderLock lock(dir, "penvora-batch characters --rebuild");
                const auto rebuilt = encoder::dataio::save_characters_file(dir, diagnostics);
                print_diagnostics(console, diagnostics.str(), command.quiet);
                const std::string rows = rows_text(rebuilt.n_rows);
                if (!rebuilt.changed)
                    console.result(rebuilt.path + ": unchanged, " + rows);
                else if (rebuilt.backup_path)
                    console.result(rebuilt.path + ": rebuilt, " + rows + "; the old table is kept as " +
                                   *rebuilt.backup_path);
                else
                    console.result(rebuilt.path + ": rebuilt, " + rows);
            } else {
                const std::string& session = sessions[i];
                const auto text = encoder::dataio::characters_table_text(dir, diagnostics,
                                                                         encoder::dataio::TrialsInTable::OnlyOk);
                print_diagnostics(console, diagnostics.str(), command.quiet);
                // Read back and written out again cell by cell, each cell keeps
                // the text the folder's own table would have.
                CsvReader reader(text.header + text.rows, join_path(dir, "characters.csv"));
                // Taken from the first folder that gets this far, not simply from folder 0: if
                // that one fails to load, the next supplies the header.
                if (table_header.empty()) {
                    std::vector<std::string> header{"session"};
                    header.insert(header.end(), reader.header().begin(), reader.header().end());
                    CsvWriter(table_header).write_row(header);
                }
                CsvWriter writer(table_rows);
                size_t rows = 0;
                while (reader.read_row()) {
                    // Puts the session before the folder's own cells: for session "anna", a row
                    // 1,2 becomes anna,1,2.
                    writer.add(session);
                    for (const auto& field : reader.fields())
                        writer.add(field);
                    writer.end_row();
                    ++rows;
                }
                n_rows += rows;
                console.result(session + ": " + rows_text(rows));
            }
            // Reached only when no step above threw, so a failed folder is not counted.
            ++n_ok;
        } catch (const std::exception& e) {
            print_diagnostics(console, diagnostics.str(), command.quiet);
            console.error(error_line(dir + ": " + e.what()));
            status = kExitFailed;
        }
    }

    if (command.rebuild) {
        // Unchanged tables count as well: two rebuilt, one unchanged and one failed give "Rebuilt
        // 3/4".
        console.result("Rebuilt " + std::to_string(n_ok) + "/" + std::to_string(dirs.size()) + " characters tables");
        return status;
    }
    // Without a single usable folder nothing is written, and a file that --force would have
    // replaced stays as it is.
    if (n_ok == 0)
        return kExitFailed;
    try {
        write_file(out_file, table_header + table_rows);
    } catch (const std::exception& e) {
        console.error(error_line(e.what()));
        return kExitFailed;
    }
    console.result("Wrote " + std::to_string(n_rows) + " rows of " + std::to_string(n_ok) + "/" +
                   std::to_string(dirs.size()) + " sessions to " + out_file);
    return status;
}

// ---------------------------------------------------------------- measures

int run_measures(const MeasuresCommand& command, std::ostream& out, std::ostream& err)
{
    Console console(out, err, false, command.quiet);
    int status = kExitOk;
    const std::vector<std::string> dirs = datasets_to_use(console, command.dirs, command.discovery, status);
    if (dirs.empty())
        return kExitFailed;

    const std::string out_file = plotter::absolute_dir_path(command.out_file);
    const std::string sidecar = measures_sidecar_path(out_file);
    // Either file is enough to refuse, so that a table is not replaced beside an older sidecar or
    // the other way round.
    for (const auto& path : {out_file, sidecar}) {
        if (path_exists(path) && !command.force) {
            console.error(error_line(path + " exists already\nUse --force to replace it."));
            return kExitFailed;
        }
    }

    encoder::kinematics::MeasuresTable table(command.level, command.parameters);
    const auto rc_ok = [](const encoder::dataio::IndexRow& row) {
        // A row without an "rc" cell fails the test too.
        const auto it = row.find("rc");
        return it != row.end() && it->second == encoder::CellValue("OK");
    };
    const std::vector<std::string> session_of = session_names(dirs);
    std::vector<MeasuredSession> sessions;
    // Filled inside the try, so that a failure to open the file is reported by the outer catch.
    std::optional<WholeFileWriter> writer;
    size_t n_ok = 0, n_rows = 0, n_left_out = 0;
    try {
        writer.emplace(out_file);
        writer->write(table.header());
        // Rows go to the file as they come, a piece at a time, so that the
        // memory stays the same however many trials there are.
        constexpr size_t kPiece = size_t(64) << 10;
        std::string rows;
        // A trial is added while rows is below 64 KiB, so the text can pass that mark before it is
        // written. Twice the size avoids reallocation as long as one trial adds no more than 64
        // KiB.
        rows.reserve(2 * kPiece);
        // A failed write inside the trial callback arrives at the same catch as a folder's own
        // errors; this pointer tells them apart.
        std::exception_ptr write_failure;
        const auto write_rows = [&] {
            try {
                writer->write(rows);
            } catch (const Error&) {
                write_failure = std::current_exception();
                throw;
            }
            rows.clear();
        };
        for (size_t i = 0; i < dirs.size(); ++i) {
            MeasuredSession s;
            s.folder = dirs[i];
            // rows is empty here, since each earlier folder ended with a write or a clear. The
            // file size therefore marks exactly where this folder's rows begin.
            const std::uint64_t folder_start = writer->size();
            s.session = session_of[i];
            // The loader's lines and the trials left out, in the order they come.
            std::ostringstream diagnostics;
            // Exactly one of trial and row is given: the trial if it was loaded, otherwise its
            // index row, where a missing cell shows as "?". The text reads like "trial #7
            // (sub-trial 1) left out: ...".
            auto left_out = [&](const encoder::CodedTrial* trial, const encoder::dataio::IndexRow* row,
                                const std::string& why) {
                const auto id = [&](const char* name) {
                    const auto it = row->find(name);
                    return it == row->end() ? std::string("?") : it->second.to_text();
                };
                diagnostics << error_line(s.folder + ": trial #" +
                                          (trial ? std::to_string(trial->trial_id) : id("trial_id")) +
                                          " (sub-trial " +
                                          (trial ? std::to_string(trial->sub_trial_num) : id("sub_trial_num")) +
                                          ") left out: " + why)
                            << '\n';
                ++s.trials_left_out;
            };
            try {
                if (!is_directory(s.folder))
                    throw IoError("No such folder: '" + s.folder + "'");
                encoder::dataio::visit_coded_trials(
                    s.folder, std::nullopt, rc_ok,
                    [&](encoder::CodedTrialPtr trial) {
                        // A ValueError costs only this trial and the visit goes on; other
                        // exceptions leave the visit.
                        try {
                            s.rows += table.append_trial(*trial, s.session, rows, diagnostics);
                            ++s.trials;
                        } catch (const ValueError& e) {
                            left_out(trial.get(), nullptr, e.what());
                        }
                        if (rows.size() >= kPiece)
                            write_rows();
                    },
                    diagnostics,
                    [&](const encoder::dataio::IndexRow& row, const Error& e) { left_out(nullptr, &row, e.what()); });
            } catch (const Error& e) {
                if (write_failure) {
                    // The table, not the folder, failed: that ends the command.
                    print_diagnostics(console, diagnostics.str(), command.quiet);
                    throw;
                }
                // The folder's own tables failed (before any of its trials was
                // measured); none of its rows stays.
                rows.clear();
                // Needed besides clearing rows, because full pieces may already be in the file. If
                // the folder began at byte 5200 and 65536 bytes followed, the file goes back to
                // 5200.
                writer->truncate(folder_start);
                s.rows = s.trials = 0;
                s.error = e.what();
            }
            print_diagnostics(console, diagnostics.str(), command.quiet);
            n_left_out += s.trials_left_out;
            // A left-out trial makes the exit status a failure even though the folder's other rows
            // are kept.
            if (s.trials_left_out)
                status = kExitFailed;
            if (!s.error.empty()) {
                console.error(error_line(s.folder + ": " + s.error));
                status = kExitFailed;
            } else {
                // Writes the remainder that never reached a full piece, which also leaves rows
                // empty for the next folder.
                write_rows();
                n_rows += s.rows;
                ++n_ok;
                console.result(s.session + ": " + rows_text(s.rows) +
                               (s.trials_left_out ? ", " + std::to_string(s.trials_left_out) + " trial" +
                                                        (s.trials_left_out == 1 ? "" : "s") + " left out"
                                                  : std::string()));
            }
            // Failed folders are recorded too, with their error, so the sidecar accounts for every
            // folder tried.
            sessions.push_back(std::move(s));
        }
        // Leaves before the commit and the sidecar.
        if (n_ok == 0)
            return kExitFailed;
        writer->commit();
        // Comes after the commit, so a table that fails to commit gets no new sidecar.
        write_file(sidecar, measures_sidecar_json(out_file, command.level, command.parameters, sessions));
    } catch (const Error& e) {
        console.error(error_line(e.what()));
        return kExitFailed;
    }
    console.result("Wrote " + std::to_string(n_rows) + " rows (" + encoder::kinematics::level_name(command.level) +
                   " level) of " + std::to_string(n_ok) + "/" + std::to_string(dirs.size()) + " sessions to " +
                   out_file + (n_left_out ? "; " + std::to_string(n_left_out) + " trials left out" : std::string()));
    return status;
}

// ---------------------------------------------------------------- parsing

int parse_and_run(int argc, char** argv, const DrawingCommand& drawing)
{
    QStringList args;
    // Starts at 1 to skip the program's name; argv holds text in the system's local encoding.
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    Command command;
    try {
        command = parse_command_line(args);
    } catch (const UsageError& e) {
        // The hint names the command concerned: "penvora-batch plot --help" for an error in plot,
        // "penvora-batch --help" when e.command is empty.
        std::cerr << error_line(e.what()) << "\nTry '" << kToolName << (e.command.empty() ? "" : " " + e.command)
                  << " --help' for more information.\n";
        return kExitUsage;
    }

    if (const auto* text = std::get_if<ShowText>(&command)) {
        std::cout << text->text << std::flush;
        return kExitOk;
    }
    // Handed on with the untouched argc and argv, before any Qt application object is created
    // here.
    if (std::holds_alternative<PlotCommand>(command) || std::holds_alternative<CheckCommand>(command))
        return drawing(command, argc, argv);
    if (const auto* measures = std::get_if<MeasuresCommand>(&command))
        return run_measures(*measures, std::cout, std::cerr);
    // Qt sees only the program's name: the arguments are ours.
    static int qt_argc = 1;
    // Static because QCoreApplication keeps referring to argc and argv for as long as it lives.
    static char* qt_argv[] = {argv[0], nullptr};
    QCoreApplication app(qt_argc, qt_argv);
    return run_characters(std::get<CharactersCommand>(command), std::cout, std::cerr);
}

} // namespace penvora::batch
