#pragma once

// What the batch tool's commands share, and the commands that need no
// drawing libraries: help, characters and measures. The program a user starts
// on Linux (penvora-batch) is built from these and Qt Core alone, and hands
// plot and check to penvora-batch-full (light.h), so that these commands start
// without loading Qt Gui, the PDF writer's libraries or the workbook readers.

#include "commandline.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace penvora::batch {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1; // some dataset or folder failed; the others were done
inline constexpr int kExitUsage = 2;

// Result lines, error lines and a progress bar that the lines do not tear:
// the bar is taken off before a line is printed and drawn again after it.
class Console {
public:
    Console(std::ostream& out, std::ostream& err, bool bar, bool quiet)
        : out_(out), err_(err), bar_(bar), quiet_(quiet)
    {
    }
    ~Console() { clear(); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void result(const std::string& line);
    void error(const std::string& line);
    void progress(double share, size_t done, size_t total);
    // Takes the bar off for good.
    void finish();
    void clear();

private:
    void redraw();

    std::ostream& out_;
    std::ostream& err_;
    bool bar_;
    bool quiet_;
    bool shown_ = false;
    std::string text_;
};

// "penvora-batch: " + text.
std::string error_line(const std::string& text);

// Seconds with one decimal: "2.5 s".
std::string seconds_text(double s);

// The path cleaned, with the platform's separators.
std::string clean_path(const std::string& path);

// The folders a command works on, and the given folders below which
// discovery found none.
struct Datasets {
    std::vector<std::string> dirs;
    std::vector<std::string> barren;
};

Datasets find_datasets(const std::vector<std::string>& given, Discovery discovery);

// Why a given folder gave no dataset.
std::string barren_message(const std::string& dir);

// The datasets a command works on: absolute, each once, in character-code
// order; a given folder below which discovery found none is an error
// (printed, `status` set).
std::vector<std::string> datasets_to_use(Console& console, const std::vector<std::string>& given, Discovery discovery,
                                         int& status);

// The loader's lines of `text` as error lines; WARNING lines not when `quiet`.
void print_diagnostics(Console& console, const std::string& text, bool quiet);

// The commands, once parsed. Result lines go to `out`, errors to `err`.
int run_characters(const CharactersCommand& command, std::ostream& out, std::ostream& err);
int run_measures(const MeasuresCommand& command, std::ostream& out, std::ostream& err);

// Runs plot or check, parsed from `argv`.
using DrawingCommand = std::function<int(const Command& command, int argc, char** argv)>;

// Parses the command line and runs the command: help, characters and
// measures here, plot and check through `drawing`. A usage error is printed
// with a hint and gives kExitUsage.
int parse_and_run(int argc, char** argv, const DrawingCommand& drawing);

} // namespace penvora::batch
