#pragma once

// Plotting coded datasets into PDF files: OneFilePdfPlotter draws one dataset
// into one document, page by page, one trial per cell; MultiFilePdfPlotter
// plots a list of dataset folders, one document each. Subclasses override the
// hooks to report progress (the plotter application does so from a worker
// thread); the base hooks print a console progress bar.
//
// Coordinates inside a cell are the trial's tablet units (after mirroring),
// y up; sizes of dots, lines and fonts are typographic points.

#include "config.h"
#include "datasets.h"

#include "encoder/charvalues/bbox.h"
#include "encoder/datatypes.h"
#include "plotter/plotting/page.h"
#include "penvora/utils.h"

#include <QDateTime>

#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace penvora::plotter {

using encoder::CodedDataset;
using encoder::CodedTrialPtr;
using encoder::Stroke;
using encoder::charvalues::CharBoundingBox;

// Colours and fixed values of the drawing.
inline const Color spine_color = Color::grey(0.6);
inline const Color grid_color = Color::hex("#D9FAEC");
inline const Color temporal_gaps_bar_color = Color::hex("#dcefe7");
inline const Color temporal_gaps_ylabel_color = Color::hex("#75bc9c");
inline const Color bounding_box_colors[2] = {Color::hex("#e57070"), Color::hex("#5858e0")};
inline constexpr double lightest_color = 0.95;
inline constexpr double frame_line_width = 0.25;
inline constexpr double xy_bbox_fraction = 0.95;
inline constexpr double distance_threshold = 2;
inline constexpr double title_font_size = 5;

// A point chosen for drawing, with the character number of its stroke: 0 for
// strokes outside characters and for above-paper strokes inside one (deleted
// strokes merged into the movement between two of its strokes), whose points
// are drawn only where deleted strokes are.
struct SelectedPoint {
    double x, y, z;
    std::int64_t char_num;
};

// Maps pressures to integer levels 0..n_colors.
using LevelFunction = std::function<std::vector<int>(const std::vector<double>&)>;

// For each pressure z: z * (n_colors / max_z) rounded to the nearest integer,
// halves to even.
std::vector<int> _convert_z_to_level(const std::vector<double>& z_values, double max_z, int n_colors);

class OneFilePdfPlotter {
public:
    // What to plot: a coded dataset (its trials sorted by block and trial
    // number), a folder path (loaded, then sorted likewise), or a list of
    // trials (used as given).
    using DsSpec = std::variant<CodedDataset, std::string, std::vector<CodedTrialPtr>>;

    // `out` receives the console lines, the loader's ERROR/WARNING lines and
    // the progress bar.
    OneFilePdfPlotter(DsSpec ds_spec, std::string out_fn, std::optional<int> max_trials = std::nullopt,
                      std::optional<PdfPlotterConfig> config = std::nullopt, std::ostream& out = std::cout);
    virtual ~OneFilePdfPlotter();
    OneFilePdfPlotter(const OneFilePdfPlotter&) = delete;
    OneFilePdfPlotter& operator=(const OneFilePdfPlotter&) = delete;

    // Resolves the input into `trials`. Fails with "No trials to plot" when
    // there are none, with "Input must be a list of CodedTrial objects, an
    // Experiment object (coded), or a directory name (string)" for a list
    // holding a null trial, and with the loader's errors.
    OneFilePdfPlotter& init();
    // Writes the document (see the page loop in driver.cpp). Fails with
    // "plotter error: init() must be called before plot()" before init().
    // Returns normally after a stop, with the pages written so far. The
    // document takes the place of out_fn only once complete: a failure part
    // way leaves no file and an existing out_fn as it was (PdfDocument).
    void plot();
    // Asks plot() to end after the page it is drawing. Any thread.
    void stop() { keep_working = false; }

    // Progress hooks: once before the first page, once after each page with the
    // number of trials done.
    virtual void init_progress_bar();
    virtual void update_progress_bar(int n_done);

    // ---- drawing one trial into one cell
    // Draws `trial` into `ax`; `col_num` is the cell's column (0 = leftmost),
    // `get_z_levels` the dataset's level function (null: levels against this
    // trial's highest drawn pressure), `tgaps_ylim` the gap scale in seconds
    // (needed when gaps are drawn). Sets trial.correct_writing_order when
    // boxes or gaps are drawn.
    void plot_trial(encoder::CodedTrial& trial, int col_num, int n_colors, const LevelFunction& get_z_levels, Cell& ax,
                    std::optional<std::pair<double, double>> tgaps_ylim) const;
    std::vector<SelectedPoint> _get_points_to_plot(const encoder::CodedTrial& trial) const;
    bool _stroke_is_too_far(const Stroke& stroke, const CharBoundingBox& trial_bounding_box) const;
    // (largest y - smallest y) / (largest x - smallest x); absent without
    // points or with no x extent.
    static std::optional<double> single_trial_proportions(const std::vector<SelectedPoint>& points);
    // The cell's height / width on the page.
    static double plotted_yx_proportion(const Cell& ax);
    bool recalibrate_to_real_proportions(const std::vector<SelectedPoint>& points, double pdf_yx_proportions) const;
    void set_xylim_for_pdf_proportions(const std::vector<double>& x, const std::vector<double>& y,
                                       double pdf_yx_proportion, Cell& ax) const;
    void _draw_trial_rectangles(encoder::CodedTrial& trial, Cell& ax,
                                std::optional<std::pair<double, double>> tgaps_ylim, bool is_rightmost_col) const;

    const PdfPlotterConfig config;
    const std::string out_fn;
    const std::optional<int> max_trials;
    std::atomic<bool> keep_working{true};
    const DsSpec ds_spec;
    double max_condense_x = 8;
    double max_condense_y = 3;
    // The trials to plot, in order (set by init).
    std::optional<std::vector<CodedTrialPtr>> trials;
    // The console progress bar (set by init_progress_bar).
    std::unique_ptr<ProgressBar> progress;
    // The creation date the document records; absent: the time of writing.
    // With it set, the same input makes the same bytes.
    std::optional<QDateTime> creation_date;
    // Whether plot() wrote out_fn (not when there was nothing to draw).
    bool document_written = false;

protected:
    std::ostream& out_;
};

class MultiFilePdfPlotter {
public:
    MultiFilePdfPlotter(std::vector<std::string> input_dirs, std::string out_path,
                        std::optional<PdfPlotterConfig> config = std::nullopt);
    virtual ~MultiFilePdfPlotter();

    // Plots every folder in turn into out_path + "/" + its name in pdf_names.
    // A failure of one dataset goes to on_exception and the next one goes on;
    // failures of the hooks themselves end the run.
    virtual void plot();
    // Asks the run to end: the dataset in progress finishes its page and no
    // further dataset starts. Any thread.
    void stop();

    virtual std::shared_ptr<OneFilePdfPlotter> create_one_file_plotter(const std::string& ds_dir_name,
                                                                       const std::string& out_fn,
                                                                       const PdfPlotterConfig& config);
    virtual void on_ds_started(int ds_num, const std::string& ds_dir);
    virtual void on_ds_finished(int ds_num, const std::string& ds_dir);
    virtual void on_exception(int ds_num, const std::string& ds_dir, const std::exception& e);

    // The one-dataset plotter of the dataset being plotted (null before the first).
    std::shared_ptr<OneFilePdfPlotter> current_file_plotter() const;

    const std::vector<std::string> input_dirs;
    const std::string out_path;
    const PdfPlotterConfig config;
    // The PDF file name of each input folder (pdf_file_names).
    const std::vector<std::string> pdf_names;
    std::atomic<bool> keep_working{true};

private:
    mutable std::mutex mutex_;
    std::shared_ptr<OneFilePdfPlotter> current_file_plotter_;
};

} // namespace penvora::plotter
