#pragma once

// The options of one plotting run.

#include "encoder/datatypes.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace penvora::plotter {

// Which points of a trial are drawn.
enum class StrokesToPlot {
    All,               // "all": every on-paper point of every stroke
    InChar,            // "in_char": only points of strokes inside characters
    ExcludeFar,        // "exclude_far": characters plus strokes outside them that are not too far
    ExcludeFarAndLast, // "exclude_far_and_last": as ExcludeFar, but strokes up to the last character stroke always
};

// The member's text value ("all", "in_char", ...).
std::string_view to_text(StrokesToPlot value);
// The member with the given text value; absent for any other text.
std::optional<StrokesToPlot> strokes_to_plot_from_text(std::string_view text);

// A cell title for a trial.
using TrialTitleFunction = std::function<std::string(const encoder::CodedTrial&)>;

// The options of a plotting run. Build it from an Args record whose members
// hold the defaults, so a call site names only what it changes:
//     PdfPlotterConfig::Args a;
//     a.bounding_box = true;
//     a.char_order = true;
//     PdfPlotterConfig config(a);
// The record is fixed once built.
class PdfPlotterConfig {
public:
    struct Args {
        bool bounding_box = false;      // a rectangle around each character
        bool char_order = false;        // each character's number at its rectangle's top-left corner
        bool temporal_gaps = false;     // bars for the time gaps between consecutive characters
        std::optional<std::pair<double, double>> temporal_gaps_ylim; // (low, high) seconds; absent: per dataset
        std::optional<double> fraction_of_x_points; // share of x coordinates inside a rectangle; absent: all
        std::optional<double> fraction_of_y_points;
        int cols_per_page = 2;
        int rows_per_page = 5;
        int n_colors = 10;              // pressure levels run from 0 to n_colors
        TrialTitleFunction trial_title; // empty: a TrialTitle with the default format
        std::optional<std::string> description; // the dataset's name in console messages
        double dot_size = 2;            // marker area is dot_size squared, in square points
        bool mirror_x = false;
        bool mirror_y = false;
        StrokesToPlot strokes_to_plot = StrokesToPlot::All;
        bool real_proportions = true;
    };

    // The defaults.
    PdfPlotterConfig();
    // ValueError "Cannot show character order without bounding box" when
    // char_order is on and bounding_box off. A description that is empty after
    // trimming white space is stored as absent; other text is kept untrimmed.
    explicit PdfPlotterConfig(Args args);

    bool bounding_box() const { return a_.bounding_box; }
    bool char_order() const { return a_.char_order; }
    bool temporal_gaps() const { return a_.temporal_gaps; }
    const std::optional<std::pair<double, double>>& temporal_gaps_ylim() const { return a_.temporal_gaps_ylim; }
    std::optional<double> fraction_of_x_points() const { return a_.fraction_of_x_points; }
    std::optional<double> fraction_of_y_points() const { return a_.fraction_of_y_points; }
    int cols_per_page() const { return a_.cols_per_page; }
    int rows_per_page() const { return a_.rows_per_page; }
    int n_colors() const { return a_.n_colors; }
    // The title function (trial_title, or the default TrialTitle).
    const TrialTitleFunction& get_trial_title() const { return a_.trial_title; }
    const std::optional<std::string>& description() const { return a_.description; }
    double dot_size() const { return a_.dot_size; }
    bool mirror_x() const { return a_.mirror_x; }
    bool mirror_y() const { return a_.mirror_y; }
    StrokesToPlot strokes_to_plot() const { return a_.strokes_to_plot; }
    bool real_proportions() const { return a_.real_proportions; }
    double bounding_box_line_width() const { return 0.5; }

private:
    Args a_;
};

} // namespace penvora::plotter
