#include "check.h"

#include "encoder/dataio.h"
#include "recorder/dataio/results.h"

#include "penvora/csv.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <utility>

namespace penvora::batch {

namespace {

using Severity = Problem::Severity;

const char* severity_text(Severity s)
{
    return s == Severity::Error ? "error" : "warning";
}

std::string plural(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool is_path_separator(char c)
{
    return c == '/' || (is_windows() && c == '\\');
}

struct Location {
    std::string file;
    long line;
};

// Collects the problems of one folder, each message once: loading trials one
// by one repeats the lines about the index and the strokes table.
class Collector {
public:
    Collector(FolderReport& report) : report_(report) {}

    // A problem at `where` when its message names no line of its own (a
    // trial's problem, located at the trial's row of the index).
    void add(Severity severity, const std::string& message, const std::optional<Location>& where = std::nullopt)
    {
        if (!seen_.insert(message).second)
            return;
        Problem p = problem_from_message(severity, report_.folder, message);
        if (where && !p.line) {
            p.file = where->file;
            p.line = where->line;
        }
        report_.problems.push_back(std::move(p));
    }

    // The ERROR/WARNING lines a reader printed.
    void add_lines(const std::string& text, const std::optional<Location>& where = std::nullopt)
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.find_first_not_of(" \t") == std::string::npos)
                continue;
            if (line.rfind("ERROR: ", 0) == 0)
                add(Severity::Error, line.substr(7), where);
            else if (line.rfind("ERROR ", 0) == 0) // "ERROR in trial 8 (target 3): ..."
                add(Severity::Error, line, where);
            else if (line.rfind("WARNING: ", 0) == 0)
                add(Severity::Warning, line.substr(9), where);
            else
                add(Severity::Warning, line, where);
        }
    }

private:
    FolderReport& report_;
    std::set<std::string> seen_;
};

// Standard output redirected into a string while it lives.
class CaptureStdout {
public:
    CaptureStdout() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~CaptureStdout() { std::cout.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf* old_;
};

// The trajectory file a trial's index row names.
std::string traj_file_of(const encoder::dataio::IndexRow& row)
{
    const auto it = row.find("traj_file_name");
    return it == row.end() || it->second.is_absent() ? std::string() : it->second.to_text();
}

// The rows of a folder's "trials.csv" as written: the line each ends on
// (its only line, but for a field holding a line break) and the cells that
// identify a trial and its file. Empty when the file
// cannot be read as a table (the readers report that).
struct IndexEntry {
    long line;
    std::string trial_id, sub_trial_num, traj_file_name;
};

std::vector<IndexEntry> index_entries(const std::string& index_path)
{
    std::vector<IndexEntry> entries;
    try {
        CsvReadOptions options;
        options.utf8 = Utf8Mode::DropInvalid;
        // As the readers see it: a made change's index in its staged form.
        CsvReader reader(encoder::dataio::read_committed_file(index_path), index_path, options);
        const int c_trial = reader.column("trial_id"), c_sub = reader.column("sub_trial_num");
        const int c_traj = reader.column("traj_file_name");
        auto text = [&](int col) { return std::string(trim(reader.field(col).value_or(std::string_view()))); };
        while (reader.read_row())
            entries.push_back({reader.line_num(), text(c_trial), text(c_sub), text(c_traj)});
    } catch (const std::exception&) {
        entries.clear();
    }
    return entries;
}

// Rows that name the same trial (and sub-trial, in a coded index) or the
// same trajectory file as an earlier row: the readers load both, and one
// trial's writing would be shown, measured or coded twice.
void check_index_duplicates(const std::string& index, const std::vector<IndexEntry>& entries, Collector& problems,
                            bool coded)
{
    std::map<std::pair<std::string, std::string>, long> trials;
    std::map<std::string, long> files;
    for (const IndexEntry& e : entries) {
        const Location here{index, e.line};
        if (!e.trial_id.empty()) {
            const auto [it, first] = trials.emplace(std::pair{e.trial_id, coded ? e.sub_trial_num : ""}, e.line);
            if (!first)
                problems.add(Severity::Error,
                             "trial " + e.trial_id + (coded ? " (sub-trial " + e.sub_trial_num + ")" : "") +
                                 " is listed again in " + index + " (first at line " + std::to_string(it->second) +
                                 ")",
                             here);
        }
        if (!e.traj_file_name.empty()) {
            const auto [it, first] = files.emplace(e.traj_file_name, e.line);
            if (!first)
                problems.add(Severity::Error,
                             "the trajectory file " + e.traj_file_name + " is named again in " + index +
                                 " (first at line " + std::to_string(it->second) + "), for trial " + e.trial_id,
                             here);
        }
    }
}

void check_coded(FolderReport& report)
{
    // A failure in one trial's file ends a load; the load is then repeated
    // without the trials of that file, until it goes through or fails in a
    // file no trial names (the index, the strokes table). One load per broken
    // file, so every broken trial is found.
    //
    // The loader prints a trial's problems while it handles the trial's
    // row, and asks the filter about each row first: the lines printed after
    // the filter's k-th call are about the k-th row, and those that name no
    // line of their own are reported at that row of the index.
    Collector problems(report);
    const std::string index = join_path(report.folder, "trials.csv");
    const std::vector<IndexEntry> entries = index_entries(index);
    std::set<std::string> skipped;
    for (;;) {
        std::ostringstream out;
        std::vector<std::pair<std::streamoff, size_t>> row_starts; // output offset, row
        auto add_printed = [&] {
            const std::string text = out.str();
            size_t from = 0;
            std::optional<Location> where;
            for (size_t k = 0; k <= row_starts.size(); ++k) {
                const size_t to = k < row_starts.size() ? static_cast<size_t>(row_starts[k].first) : text.size();
                problems.add_lines(text.substr(from, to - from), where);
                if (k < row_starts.size()) {
                    const size_t row = row_starts[k].second;
                    where = row < entries.size() ? std::optional<Location>(Location{index, entries[row].line})
                                                 : std::nullopt;
                }
                from = to;
            }
        };
        try {
            report.n_trials =
                encoder::dataio::load_experiment(report.folder, std::nullopt,
                                                 [&](const encoder::dataio::IndexRow& row) {
                                                     row_starts.push_back({out.tellp(), row_starts.size()});
                                                     return skipped.count(traj_file_of(row)) == 0;
                                                 },
                                                 out)
                    .size();
            add_printed();
            break;
        } catch (const std::exception& e) {
            add_printed();
            problems.add(Severity::Error, e.what());
            const Problem p = problem_from_message(Severity::Error, report.folder, e.what());
            if (p.file.empty() || !skipped.insert(base_name(p.file)).second)
                break;
        }
    }
    check_index_duplicates(index, entries, problems, true);
}

// How a raw trajectory file lies, from where its samples reach 0: the
// recorder turns a trial's file for the display's orientation and moves the
// turned samples back to 0 (x and y for a display at 0 degrees, x at 90, y at
// 270), while at 180 degrees it keeps the tablet's own coordinates, which
// reach 0 only at the tablet's very edge.
const char* orientation_of(const std::vector<TrajectoryPoint>& points)
{
    double min_x = points.front().x, min_y = points.front().y;
    for (const auto& p : points) {
        min_x = std::min(min_x, p.x);
        min_y = std::min(min_y, p.y);
    }
    const bool x0 = min_x == 0, y0 = min_y == 0;
    if (x0 && y0)
        return "turned for a display at 0 degrees (its samples reach x = 0 and y = 0)";
    if (x0)
        return "turned for a display at 90 degrees (its samples reach x = 0)";
    if (y0)
        return "turned for a display at 270 degrees (its samples reach y = 0)";
    return "as the tablet lies (display at 180 degrees; no sample at x = 0 or y = 0)";
}

// Trials of one session saved in another orientation than most of them: the
// display was turned during the session, and those trials' writing lies
// turned against the others'.
void check_orientations(const std::string& index, const std::vector<IndexEntry>& entries, Collector& problems,
                        const recorder::results::RawDataset& dataset)
{
    std::map<std::string, size_t> count;
    std::vector<std::pair<const recorder::results::RawTrial*, const char*>> trials;
    for (const auto& t : dataset.trials()) {
        if (t->traj_points.empty())
            continue;
        trials.push_back({t.get(), orientation_of(t->traj_points)});
        ++count[trials.back().second];
    }
    if (count.size() < 2)
        return;
    // The most common orientation; on a tie, the first trial's.
    const char* usual = trials.front().second;
    for (const auto& [o, n] : count)
        if (n > count[usual])
            usual = o.c_str();
    std::map<std::string, long> lines;
    for (const IndexEntry& e : entries)
        lines.emplace(e.trial_id, e.line);
    for (const auto& [trial, orientation] : trials) {
        if (std::string(orientation) == usual)
            continue;
        const auto line = lines.find(std::to_string(trial->trial_id));
        problems.add(Severity::Warning,
                     "trial " + std::to_string(trial->trial_id) + " (" + trial->traj_file_name.value_or("") +
                         ") looks saved " + orientation + ", while " + std::to_string(count[usual]) +
                         " trials of the session look saved " + usual + ": was the display turned during the session?",
                     line == lines.end() ? std::nullopt : std::optional<Location>(Location{index, line->second}));
    }
}

// Each trial's sampling, with what the recorder's timing table adds. A bad
// table is a warning: the session's own files are whole without it.
void add_timing(FolderReport& report, const recorder::results::RawDataset& dataset, Collector& problems)
{
    namespace dataio = recorder::dataio;
    std::map<std::int64_t, dataio::TrialTimingRecord> recorded;
    try {
        if (const auto rows = dataio::load_trial_timing(report.folder))
            for (const auto& row : *rows)
                recorded[row.trial_id] = row;
    } catch (const std::exception& e) {
        problems.add(Severity::Warning, std::string(e.what()) + "; lost packets are not known");
    }
    for (const auto& trial : dataset.trials()) {
        TrialTimingReport r;
        r.trial_id = trial->trial_id;
        r.traj_file_name = trial->traj_file_name.value_or(std::string());
        r.timing = dataio::trajectory_timing(trial->traj_points);
        if (const auto it = recorded.find(trial->trial_id); it != recorded.end()) {
            r.timing.lost_packets = it->second.lost_packets;
            r.timing.samples_without_time = it->second.samples_without_time;
        }
        report.timing.push_back(std::move(r));
    }
}

void check_raw(FolderReport& report)
{
    Collector problems(report);
    const std::string index = join_path(report.folder, "trials.csv");
    const std::vector<IndexEntry> entries = index_entries(index);
    std::string printed;
    try {
        recorder::results::RawDataset dataset;
        {
            CaptureStdout capture;
            try {
                dataset = recorder::results::load_experiment(report.folder);
            } catch (...) {
                printed = capture.text();
                throw;
            }
            printed = capture.text();
        }
        problems.add_lines(printed);
        report.n_trials = dataset.trials().size();
        add_timing(report, dataset, problems);
        for (const std::int64_t id : dataset.empty_trial_ids)
            problems.add(Severity::Warning, "trial " + std::to_string(id) + " in " + index +
                                                " has a trajectory file without samples; the trial is left out");
        check_orientations(index, entries, problems, dataset);
    } catch (const std::exception& e) {
        problems.add_lines(printed);
        problems.add(Severity::Error, e.what());
    }
    check_index_duplicates(index, entries, problems, false);
}

} // namespace

size_t FolderReport::n_errors() const
{
    size_t n = 0;
    for (const auto& p : problems)
        n += p.severity == Problem::Severity::Error;
    return n;
}

size_t FolderReport::n_warnings() const
{
    return problems.size() - n_errors();
}

Problem problem_from_message(Severity severity, const std::string& folder, const std::string& message)
{
    Problem p;
    p.severity = severity;
    p.message = message;

    // The readers' locations read "line N in FILE", FILE ending the message or
    // followed by ": ", ". ", ", ", ")" or " as UTF-8".
    static const std::regex located(R"(line (\d+) in (.+?)(?=: |\. |, |\)| as UTF-8|$))");
    std::smatch m;
    if (std::regex_search(message, m, located)) {
        try {
            p.line = std::stol(m[1].str());
        } catch (const std::exception&) {
            // a line number past long: keep the file only
        }
        p.file = m[2].str();
        bool has_folder = false;
        for (char c : p.file)
            has_folder = has_folder || is_path_separator(c);
        if (!has_folder)
            p.file = join_path(folder, p.file);
        return p;
    }

    // Otherwise the first path inside the folder that the message names.
    const std::string prefix = join_path(folder, "");
    const size_t at = message.find(prefix);
    if (at != std::string::npos) {
        // A quoted path ends at its quote; another at the first character
        // that cannot be part of a name the suite gives its files.
        const char quote = at > 0 && (message[at - 1] == '\'' || message[at - 1] == '"') ? message[at - 1] : '\0';
        size_t end = at + prefix.size();
        while (end < message.size() && !is_path_separator(message[end]) &&
               (quote ? message[end] != quote : std::string_view(" '\":,)").find(message[end]) == std::string_view::npos))
            ++end;
        std::string name = message.substr(at + prefix.size(), end - at - prefix.size());
        while (!name.empty() && name.back() == '.')
            name.pop_back();
        if (!name.empty())
            p.file = prefix + name;
    }
    return p;
}

std::string format_problem(const Problem& problem, const std::string& folder)
{
    std::string s = problem.file.empty() ? folder : problem.file;
    if (problem.line)
        s += ":" + std::to_string(*problem.line);
    s += ": ";
    s += severity_text(problem.severity);
    s += ": ";
    s += problem.message;
    return s;
}

namespace {

std::string kind_text(FolderReport::Kind kind)
{
    switch (kind) {
    case FolderReport::Kind::Coded: return "coded results folder";
    case FolderReport::Kind::Raw: return "raw session folder";
    case FolderReport::Kind::Unknown: break;
    }
    return "not a session folder";
}

} // namespace

std::string format_folder_summary(const FolderReport& r)
{
    const size_t errors = r.n_errors(), warnings = r.n_warnings();
    const std::string trials =
        r.kind == FolderReport::Kind::Unknown ? std::string() : ", " + plural(r.n_trials, "trial", "trials");
    if (errors == 0 && warnings == 0)
        return r.folder + ": OK: " + kind_text(r.kind) + trials;
    std::string s = r.folder + ": " + kind_text(r.kind) + trials + (r.kind == FolderReport::Kind::Unknown ? "" : " loaded");
    s += ", " + plural(errors, "error", "errors") + ", " + plural(warnings, "warning", "warnings");
    return s;
}

std::string format_trial_timing(const TrialTimingReport& report)
{
    return "  trial " + std::to_string(report.trial_id) + ": " +
           recorder::dataio::format_trajectory_timing(report.timing);
}

std::string format_summary(const std::vector<FolderReport>& reports)
{
    size_t clean = 0, warned = 0, failed = 0, errors = 0, warnings = 0;
    for (const auto& r : reports) {
        errors += r.n_errors();
        warnings += r.n_warnings();
        if (r.n_errors())
            ++failed;
        else if (r.n_warnings())
            ++warned;
        else
            ++clean;
    }
    return "Checked " + plural(reports.size(), "folder", "folders") + ": " + std::to_string(clean) + " clean, " +
           std::to_string(warned) + " with warnings, " + std::to_string(failed) + " with errors (" +
           plural(errors, "error", "errors") + ", " + plural(warnings, "warning", "warnings") + ")";
}

namespace {

QJsonArray timing_json(const std::vector<TrialTimingReport>& trials)
{
    auto number = [](const auto& value) {
        return value ? QJsonValue(static_cast<double>(*value)) : QJsonValue();
    };
    QJsonArray out;
    for (const auto& t : trials) {
        QJsonObject o;
        o["trial_id"] = static_cast<double>(t.trial_id);
        o["traj_file_name"] = QString::fromStdString(t.traj_file_name);
        o["samples"] = static_cast<double>(t.timing.samples);
        o["median_interval_ms"] = number(t.timing.median_interval_ms);
        o["rate_hz"] = number(t.timing.rate_hz());
        o["repeated_times"] = static_cast<double>(t.timing.repeated_times);
        o["largest_on_tablet_gap_ms"] = number(t.timing.largest_on_tablet_gap_ms);
        o["lost_packets"] = number(t.timing.lost_packets);
        o["samples_without_time"] = number(t.timing.samples_without_time);
        out.append(o);
    }
    return out;
}

} // namespace

std::string to_json(const std::vector<FolderReport>& reports)
{
    auto text = [](const std::string& s) { return QJsonValue(QString::fromStdString(s)); };
    QJsonArray folders;
    size_t clean = 0, warned = 0, failed = 0, errors = 0, warnings = 0;
    for (const auto& r : reports) {
        QJsonArray problems;
        for (const auto& p : r.problems) {
            QJsonObject o;
            o["severity"] = severity_text(p.severity);
            o["file"] = p.file.empty() ? QJsonValue() : text(p.file);
            o["line"] = p.line ? QJsonValue(static_cast<double>(*p.line)) : QJsonValue();
            o["message"] = text(p.message);
            problems.append(o);
        }
        QJsonObject f;
        f["folder"] = text(r.folder);
        f["kind"] = r.kind == FolderReport::Kind::Coded ? QJsonValue("coded")
                    : r.kind == FolderReport::Kind::Raw ? QJsonValue("raw")
                                                        : QJsonValue();
        f["trials"] = static_cast<double>(r.n_trials);
        f["errors"] = static_cast<double>(r.n_errors());
        f["warnings"] = static_cast<double>(r.n_warnings());
        f["status"] = r.n_errors() ? "errors" : r.n_warnings() ? "warnings" : "clean";
        f["problems"] = problems;
        if (r.kind == FolderReport::Kind::Raw)
            f["timing"] = timing_json(r.timing);
        folders.append(f);
        errors += r.n_errors();
        warnings += r.n_warnings();
        (r.n_errors() ? failed : r.n_warnings() ? warned : clean) += 1;
    }
    QJsonObject summary;
    summary["folders"] = static_cast<double>(reports.size());
    summary["clean"] = static_cast<double>(clean);
    summary["with_warnings"] = static_cast<double>(warned);
    summary["with_errors"] = static_cast<double>(failed);
    summary["errors"] = static_cast<double>(errors);
    summary["warnings"] = static_cast<double>(warnings);
    QJsonObject root;
    root["folders"] = folders;
    root["summary"] = summary;
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

FolderReport check_folder(const std::string& folder)
{
    FolderReport report;
    report.folder = folder;
    Collector problems(report);
    if (!path_exists(folder)) {
        problems.add(Severity::Error, "No such folder: '" + folder + "'");
        return report;
    }
    if (!is_directory(folder)) {
        problems.add(Severity::Error, "Not a folder: '" + folder + "'");
        return report;
    }
    // A folder, or an index, that cannot be read is said to be so, with the
    // system's reason, rather than taken for a folder without an index.
    std::vector<std::string> names;
    try {
        names = list_directory(folder);
    } catch (const std::exception& e) {
        problems.add(Severity::Error, "the folder cannot be read: " + std::string(e.what()));
        return report;
    }
    const std::string index = join_path(folder, "trials.csv");
    if (std::find(names.begin(), names.end(), "trials.csv") != names.end() && !is_regular_file(index)) {
        try {
            read_file(index);
        } catch (const std::exception& e) {
            problems.add(Severity::Error, "the index cannot be read: " + std::string(e.what()));
            return report;
        }
    }
    // Both kinds of folder have a "trials.csv"; only a coded one has a
    // strokes table, and its index has columns the recorder never writes.
    if (encoder::dataio::is_encoder_results_directory(folder) || path_exists(join_path(folder, "strokes.csv"))) {
        report.kind = FolderReport::Kind::Coded;
        check_coded(report);
    } else if (const auto invalid = recorder::results::is_invalid_data_directory(folder)) {
        problems.add(Severity::Error, *invalid);
        return report;
    } else {
        report.kind = FolderReport::Kind::Raw;
        check_raw(report);
    }
    if (report.n_trials == 0 && report.problems.empty())
        problems.add(Severity::Warning, "no trials in " + join_path(folder, "trials.csv"));
    return report;
}

} // namespace penvora::batch
