#include "check.h"

#include "encoder/dataio.h"
#include "recorder/dataio/results.h"

#include "penvora/fileio.h"
#include "penvora/utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <iostream>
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

// Collects the problems of one folder, each message once: loading trials one
// by one repeats the lines about the index and the strokes table.
class Collector {
public:
    Collector(FolderReport& report) : report_(report) {}

    void add(Severity severity, const std::string& message)
    {
        if (seen_.insert(message).second)
            report_.problems.push_back(problem_from_message(severity, report_.folder, message));
    }

    // The ERROR/WARNING lines a reader printed.
    void add_lines(const std::string& text)
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.find_first_not_of(" \t") == std::string::npos)
                continue;
            if (line.rfind("ERROR: ", 0) == 0)
                add(Severity::Error, line.substr(7));
            else if (line.rfind("WARNING: ", 0) == 0)
                add(Severity::Warning, line.substr(9));
            else
                add(Severity::Warning, line);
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

void check_coded(FolderReport& report)
{
    // A failure in one trial's file ends a load; the load is then repeated
    // without the trials of that file, until it goes through or fails in a
    // file no trial names (the index, the strokes table). One load per broken
    // file, so every broken trial is found.
    Collector problems(report);
    std::set<std::string> skipped;
    for (;;) {
        std::ostringstream out;
        try {
            report.n_trials =
                encoder::dataio::load_experiment(report.folder, std::nullopt,
                                                 [&](const encoder::dataio::IndexRow& row) {
                                                     return skipped.count(traj_file_of(row)) == 0;
                                                 },
                                                 out)
                    .size();
            problems.add_lines(out.str());
            return;
        } catch (const std::exception& e) {
            problems.add_lines(out.str());
            problems.add(Severity::Error, e.what());
            const Problem p = problem_from_message(Severity::Error, report.folder, e.what());
            if (p.file.empty() || !skipped.insert(base_name(p.file)).second)
                return;
        }
    }
}

void check_raw(FolderReport& report)
{
    Collector problems(report);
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
        const std::string index = join_path(report.folder, "trials.csv");
        for (const std::int64_t id : dataset.empty_trial_ids)
            problems.add(Severity::Warning, "trial " + std::to_string(id) + " in " + index +
                                                " has a trajectory file without samples; the trial is left out");
    } catch (const std::exception& e) {
        problems.add_lines(printed);
        problems.add(Severity::Error, e.what());
    }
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
