#pragma once

// The batch tool's command line: its commands, their options (parsed with
// QCommandLineParser) and their help texts.

#include "encoder/kinematics/table.h"
#include "plotter/pdfplotter/plotsettings.h"

#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace penvora::batch {

inline constexpr const char* kToolName = "penvora-batch";

// How the folders on the command line become datasets.
enum class Discovery {
    Given,     // each folder is a dataset
    Children,  // the child folders holding a "trials.csv" (the plotter's "++")
    Recursive, // every folder below holding a "trials.csv" (the plotter's "+++")
};

struct PlotCommand {
    std::vector<std::string> dirs;
    Discovery discovery = Discovery::Given;
    std::string out_dir;
    plotter::PlotSettings settings;
    std::optional<int> max_trials;
    int jobs = 1;
    bool force = false;
    bool quiet = false;
};

struct CheckCommand {
    std::vector<std::string> dirs;
    Discovery discovery = Discovery::Given;
    bool json = false;
};

struct CharactersCommand {
    std::vector<std::string> dirs;
    Discovery discovery = Discovery::Given;
    std::string out_file; // the long table; empty with rebuild
    bool rebuild = false; // rewrite each folder's own "characters.csv" instead
    bool force = false;
    bool quiet = false;
};

struct MeasuresCommand {
    std::vector<std::string> dirs;
    Discovery discovery = Discovery::Given;
    std::string out_file; // the table; its sidecar is measures_sidecar_path(out_file)
    encoder::kinematics::Level level = encoder::kinematics::Level::Stroke;
    encoder::kinematics::Parameters parameters;
    bool force = false;
    bool quiet = false;
};

// Text to print on standard output, then end with status 0 (help, version).
struct ShowText {
    std::string text;
};

using Command = std::variant<PlotCommand, CheckCommand, CharactersCommand, MeasuresCommand, ShowText>;

// Bad usage. `command` is the command it concerns (empty for the tool).
class UsageError : public std::runtime_error {
public:
    UsageError(const std::string& message, std::string command = {})
        : std::runtime_error(message), command(std::move(command)) {}
    std::string command;
};

// Parses the arguments after the program's name. UsageError for anything
// that is not a valid command line; plot settings outside the plotter's
// limits and titles with unknown keywords are bad usage too.
Command parse_command_line(const QStringList& args);

// The tool's help, and each command's ("plot", "check", "characters", "measures").
std::string tool_help();
std::string command_help(const std::string& command);

} // namespace penvora::batch
