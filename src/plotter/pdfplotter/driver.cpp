/*
 * Turns coded trials into PDF pages, for one dataset or for a list of folders. For one dataset,
 * init() must run before plot(): it resolves the input into `trials`, and plot() settles the gap
 * and pressure scales for the whole document before it draws the first cell. A run over several
 * folders makes a new one-dataset plotter per folder, calls both steps on it and reports the
 * outcome through hooks. Stopping is cooperative: atomic flags are read between pages and between
 * datasets, and a mutex guards the pointer through which a stop reaches the plotter at work.
 */
#include "driver.h"

#include "encoder/dataio.h"
#include "plotter/plotting/pdfdocument.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/numbers.h"
#include "penvora/version.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <set>

namespace penvora::plotter {

// Expects max_z above 0, which plot() ensures by returning early when no point has positive
// pressure.
std::vector<int> _convert_z_to_level(const std::vector<double>& z_values, double max_z, int n_colors)
{
    std::vector<int> levels;
    levels.reserve(z_values.size());
    const double factor = static_cast<double>(n_colors) / max_z;
    // A tiny largest pressure overflows the factor; the quotient form keeps such levels in range.
    const bool finite_factor = std::isfinite(factor);
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    for (double z : z_values) {
        // With max_z 5 and 10 colours the factor is 2, so 1.25 becomes 2.5 and rounds to 2, while
        // 1.75 becomes 3.5 and rounds to 4.
        const double level = round_half_even(finite_factor ? z * factor : z / max_z * n_colors);
        // Converting NaN or a double outside the int range to int is undefined, so NaN becomes
        // level 0 and the rest is clamped first.
        levels.push_back(std::isnan(level) ? 0 : static_cast<int>(std::clamp(level, lo, hi)));
    }
    return levels;
}

// ---------------------------------------------------------------- OneFilePdfPlotter

OneFilePdfPlotter::OneFilePdfPlotter(DsSpec ds_spec_, std::string out_fn_, std::optional<int> max_trials_,
                                     std::optional<PdfPlotterConfig> config_, std::ostream& out)
    : config(config_ ? std::move(*config_) : PdfPlotterConfig()),
      out_fn(std::move(out_fn_)),
      max_trials(max_trials_),
      ds_spec(std::move(ds_spec_)),
      out_(out)
{
}

OneFilePdfPlotter::~OneFilePdfPlotter() = default;

// Works on a local list and assigns `trials` last, so a throw leaves the member as it was.
OneFilePdfPlotter& OneFilePdfPlotter::init()
{
    std::vector<CodedTrialPtr> resolved;
    if (const auto* ds = std::get_if<CodedDataset>(&ds_spec)) {
        resolved = ds->sorted_trials();
    } else if (const auto* dir = std::get_if<std::string>(&ds_spec)) {
        resolved = encoder::dataio::load_experiment(*dir, std::nullopt, {}, out_).sorted_trials();
    } else {
        resolved = std::get<std::vector<CodedTrialPtr>>(ds_spec);
        if (std::any_of(resolved.begin(), resolved.end(), [](const CodedTrialPtr& t) { return !t; }))
            throw ValueError("Input must be a list of CodedTrial objects, an Experiment object (coded), or a "
                             "directory name (string)");
    }
    if (resolved.empty())
        throw ValueError("No trials to plot");
    // Keeps the leading trials; a negative limit counts as 0. This comes after the emptiness
    // check, so a limit of 0 does not throw here but leads to the "No data to plot" warning in
    // plot().
    if (max_trials && static_cast<size_t>(std::max(*max_trials, 0)) < resolved.size())
        resolved.resize(static_cast<size_t>(std::max(*max_trials, 0)));
    trials = std::move(resolved);
    return *this;
}

// Needs `trials`, whose size is the bar's total, so it can run only after init().
void OneFilePdfPlotter::init_progress_bar()
{
    const std::string prefix =
        config.description() ? "Preparing pdf for " + *config.description() + "..." : "Preparing pdf...";
    progress = std::make_unique<ProgressBar>(static_cast<int>(trials->size()), prefix, "", true, out_);
}

void OneFilePdfPlotter::update_progress_bar(int n_done)
{
    // The bar is null when a subclass replaces init_progress_bar() without creating one.
    if (progress)
        progress->progress(n_done);
}

namespace {

// The last component of a folder's path; trailing separators are ignored.
std::string folder_name(std::string dir)
{
    // Stops at one character so that a root "/" is not emptied; "data/subj01//" is cut to
    // "data/subj01" and gives "subj01".
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == path_separator()))
        dir.pop_back();
    return base_name(dir);
}

// The dataset's name, as the document's title: the caller's description, the
// folder's name, the dataset's subject, or else the name of the file itself.
std::string dataset_title(const PdfPlotterConfig& config, const OneFilePdfPlotter::DsSpec& ds_spec,
                          const std::string& out_fn)
{
    if (config.description())
        return *config.description();
    if (const auto* dir = std::get_if<std::string>(&ds_spec))
        return folder_name(*dir);
    if (const auto* ds = std::get_if<CodedDataset>(&ds_spec); ds && ds->subj_id)
        return *ds->subj_id;
    const std::string file = base_name(out_fn);
    const size_t dot = file.rfind('.');
    // Drops only the last extension: "a.b.pdf" gives "a.b". A leading dot does not count as one,
    // so ".pdf" stays whole.
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

} // namespace

void OneFilePdfPlotter::plot()
{
    if (!trials)
        throw Error("plotter error: init() must be called before plot()");
    std::vector<CodedTrialPtr> work = *trials;
    const int per_page = config.cols_per_page() * config.rows_per_page();

    // Gap scale: the 98th percentile of the delays before every character but
    // a trial's first, plus one 0.
    std::pair<double, double> tgaps_ylim;
    if (config.temporal_gaps_ylim()) {
        tgaps_ylim = *config.temporal_gaps_ylim();
    } else {
        std::vector<double> delays;
        for (const auto& t : work)
            for (size_t i = 1; i < t->characters.size(); ++i)
                delays.push_back(t->characters[i].pre_char_delay());
        // Keeps the list from being empty when no trial has a second character, so the percentile
        // has a value to work on.
        delays.push_back(0);
        tgaps_ylim = {0, percentile(std::move(delays), 98)};
    }

    // Pressure scale: one for the whole document.
    double max_z = 0;
    // Only positive pressures count, so once this is true max_z is above 0 and can serve as a
    // divisor.
    bool any_point = false;
    for (const auto& t : work)
        for (const auto& s : t->strokes)
            for (const auto& p : s->trajectory)
                if (p.z > 0) {
                    max_z = any_point ? std::max(max_z, p.z) : p.z;
                    any_point = true;
                }
    if (!any_point) {
        out_ << "WARNING: No data to plot";
        if (config.description())
            out_ << " for " << *config.description();
        out_ << std::endl;
        // Leaves before the document is opened, so out_fn is untouched and document_written is not
        // set.
        return;
    }
    const int n_colors = config.n_colors();
    const LevelFunction get_z_levels = [max_z, n_colors](const std::vector<double>& z) {
        return _convert_z_to_level(z, max_z, n_colors);
    };

    // Rounds up: 23 trials at 10 per page give (23 + 9) / 10 = 3 pages.
    const int n_pages = static_cast<int>((work.size() + static_cast<size_t>(per_page) - 1) / static_cast<size_t>(per_page));
    init_progress_bar();
    int n_done = 0;
    DocumentInfo info;
    info.title = dataset_title(config, ds_spec, out_fn);
    const auto [major, minor, patch] = version();
    info.creator = "Penvora " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    info.created = creation_date;
    // A failure part way leaves no file: the document replaces out_fn only when closed.
    PdfDocument doc(out_fn, PageLayout{}, info);
    size_t next = 0;
    while (next < work.size()) {
        // The last page may be partly filled: 23 trials at 10 per page give 10, 10 and 3.
        const int on_page = static_cast<int>(std::min(static_cast<size_t>(per_page), work.size() - next));
        {
            Page page(config.rows_per_page(), config.cols_per_page());
            int cell_num = 0;
            for (int r = 0; r < config.rows_per_page(); ++r)
                for (int c = 0; c < config.cols_per_page(); ++c) {
                    Cell& cell = page.cell(r, c);
                    // Cells fill row by row, left to right. With 3 trials left on a page of 10
                    // cells, cells 4 to 10 are hidden.
                    if (++cell_num > on_page) {
                        cell.visible = false;
                        continue;
                    }
                    ++n_done;
                    // A reference to the trial itself, so the mirroring and the writing order set
                    // below stay on the object that `trials` points to.
                    encoder::CodedTrial& trial = *work[next++];
                    // Either the configuration or the trial can ask for mirroring; when both do,
                    // the axis is still flipped once.
                    const bool mx = config.mirror_x() || trial.mirror_x;
                    const bool my = config.mirror_y() || trial.mirror_y;
                    if (mx || my)
                        trial.mirror_in_place(mx, my);
                    // Clears any order left from earlier use, since plot_trial() sets it only when
                    // boxes or gaps are drawn.
                    trial.correct_writing_order.reset();
                    plot_trial(trial, c, n_colors, get_z_levels, cell, tgaps_ylim);
                    // Built after drawing, so the title function gets the trial with its mirroring
                    // and writing order already in place.
                    cell.title = config.get_trial_title()(trial);
                    cell.title_font_size = title_font_size;
                }
            doc.add_page(page);
        }
        update_progress_bar(n_done);
        // Tested after the page is added, so a stop requested before the first page still yields
        // one page.
        if (!keep_working)
            break;
    }
    // Also reached after a stop, which puts the pages drawn so far in place of out_fn.
    doc.close();
    document_written = true;
    if (n_pages > 3)
        out_ << std::endl;
}

// ---------------------------------------------------------------- MultiFilePdfPlotter

MultiFilePdfPlotter::MultiFilePdfPlotter(std::vector<std::string> input_dirs_, std::string out_path_,
                                         std::optional<PdfPlotterConfig> config_)
    : input_dirs(std::move(input_dirs_)),
      out_path(std::move(out_path_)),
      config(config_ ? std::move(*config_) : PdfPlotterConfig()),
      pdf_names(pdf_file_names(input_dirs))
{
}

MultiFilePdfPlotter::~MultiFilePdfPlotter() = default;

// Override this to supply a plotter with its own progress hooks. The base version sets no trial
// limit and writes to the default console stream.
std::shared_ptr<OneFilePdfPlotter> MultiFilePdfPlotter::create_one_file_plotter(const std::string& ds_dir_name,
                                                                               const std::string& out_fn,
                                                                               const PdfPlotterConfig& cfg)
{
    return std::make_shared<OneFilePdfPlotter>(ds_dir_name, out_fn, std::nullopt, cfg);
}

void MultiFilePdfPlotter::on_ds_started(int, const std::string&) {}
void MultiFilePdfPlotter::on_ds_finished(int, const std::string&) {}
void MultiFilePdfPlotter::on_exception(int, const std::string&, const std::exception&) {}

// Returns a shared pointer copied under the lock, so the plotter stays alive for the caller even
// if the run moves on to the next dataset.
std::shared_ptr<OneFilePdfPlotter> MultiFilePdfPlotter::current_file_plotter() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return current_file_plotter_;
}

void MultiFilePdfPlotter::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is set under the same lock as the publishing step in plot(): either the plotter is
    // already published and is stopped below, or plot() sees the flag right after publishing it.
    keep_working = false;
    if (current_file_plotter_)
        current_file_plotter_->stop();
}

void MultiFilePdfPlotter::plot()
{
    for (size_t i = 0; i < input_dirs.size(); ++i) {
        if (!keep_working)
            break;
        const int ds_num = static_cast<int>(i);
        const std::string& dir = input_dirs[i];
        // Called outside the try block, so an exception from this hook ends the run instead of
        // counting as a dataset failure.
        on_ds_started(ds_num, dir);
        bool failed = false;
        try {
            auto plotter = create_one_file_plotter(dir, out_path + "/" + pdf_names[i], config);
            {
                // Published under the lock that stop() takes, so a stop that
                // comes while this plotter is being set up reaches it.
                std::lock_guard<std::mutex> lock(mutex_);
                current_file_plotter_ = plotter;
                if (!keep_working)
                    plotter->stop();
            }
            plotter->init();
            plotter->plot();
        } catch (const std::exception& e) {
            failed = true;
            on_exception(ds_num, dir, e);
        } catch (...) {
            failed = true;
            // Something thrown that is not a std::exception is wrapped, because the hook takes a
            // std::exception.
            on_exception(ds_num, dir, Error("Unknown error"));
        }
        // Runs outside the try block too. It also follows a dataset that was stopped early or had
        // nothing to draw, as neither case throws.
        if (!failed)
            on_ds_finished(ds_num, dir);
    }
}

} // namespace penvora::plotter
