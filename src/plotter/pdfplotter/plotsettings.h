#pragma once

// The plotter's settings as its user sets them (the dialog's controls, the
// batch command line's options): their defaults and limits, and the one rule
// that turns them into a PdfPlotterConfig. Both front ends build their
// configuration here, so equal settings make equal files.

#include "config.h"

#include <optional>
#include <string>

namespace penvora::plotter {

// Limits of the settings (the dialog's spin boxes and field).
inline constexpr int kMinColsPerPage = 1;
inline constexpr int kMaxColsPerPage = 3;
inline constexpr int kMinRowsPerPage = 1;
inline constexpr int kMaxRowsPerPage = 10;
inline constexpr double kMinDotSize = 1.0;
inline constexpr double kMaxDotSize = 10.0;
inline constexpr double kDotSizeStep = 0.5;
inline constexpr int kDotSizeDecimals = 1;
inline constexpr double kMaxBoxPercent = 100.0; // from 0
inline constexpr int kBoxPercentDecimals = 1;
inline constexpr int kMaxGapDigits = 9;         // keeps the milliseconds within an int

inline const std::string kDefaultPlotTitle = "Trial #{trial_id}";
// The title keywords a user is told about, with what they stand for, in the
// order the help texts list them.
struct TitleKeywordHelp {
    const char* keyword;
    const char* description;
};
inline constexpr TitleKeywordHelp kTitleKeywordHelp[] = {
    {"trial_id", "The trial number (two attempts = two separate IDs)"},
    {"block", "Block number in the experiment"},
    {"stimulus", "The target shown"},
    {"response", "What the participant wrote, \"=\" for correct"},
    {"rc", "\"OK\" or the error code"},
    {"nchars", "Number of response characters"},
    {"nstrokes", "Number of response strokes"},
};

// Caption of the message that invalid_title_message() gives.
inline const std::string kInvalidTitleCaption = "Invalid keyword in trial title";

struct PlotSettings {
    StrokesToPlot strokes_to_plot = StrokesToPlot::InChar; // the dialog offers All ("Plot deleted strokes") and InChar
    bool bounding_box = true;
    double box_percent_x = 100; // % of a character's x coordinates inside its box; used with bounding_box
    double box_percent_y = 100;
    bool char_order = true;
    bool temporal_gaps = false;
    // Milliseconds shown by a full-height gap bar; absent: each dataset's own scale.
    std::optional<int> gap_ms;
    // Trimmed before use; empty: cells without titles.
    std::string title = kDefaultPlotTitle;
    bool real_proportions = true;
    bool mirror_x = false;
    bool mirror_y = false;
    double dot_size = 2.0;
    int cols_per_page = 2;
    int rows_per_page = 5;

    // The configuration of a run with these settings (n_colors 10, no
    // description). ValueError with invalid_title_message() for a title with
    // unknown keywords, and "Cannot show character order without bounding
    // box" for char_order without bounding_box. Values outside the limits
    // above are the caller's to refuse.
    PdfPlotterConfig to_config() const;
};

// For a title whose keywords are not all known: "Unknown keyword(s) in
// "Trial Title" definition: " + the unknown keywords, last first, + a line
// break + "Allowed keywords are: " + every keyword, sorted. Absent for a
// valid or empty title (trimmed).
std::optional<std::string> invalid_title_message(const std::string& title);

} // namespace penvora::plotter
