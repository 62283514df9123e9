#pragma once

// Plotting several datasets at once: each dataset is plotted by its own
// one-dataset driver on one of `jobs` worker threads, exactly as the
// plotter's run would plot it alone, into the file that pdf_file_names gives
// it. Results and progress are handed to the calling thread, which does all
// the reporting.

#include "plotter/pdfplotter/config.h"

#include <QDateTime>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace penvora::batch {

struct PlotResult {
    size_t index = 0;         // position in the input list
    std::string dir;          // the dataset's folder
    std::string pdf_name;     // its file name in the output folder
    bool succeeded = false;
    bool written = false;     // a PDF was written (not for a dataset without any on-paper point)
    int pages = 0;
    int trials = 0;           // trials plotted
    double seconds = 0;       // loading and plotting
    std::string error;        // the failure's message, when not succeeded
    std::string diagnostics;  // ERROR/WARNING lines of the loader and the driver
};

class ParallelPlotRun {
public:
    // `input_dirs` are plotted into `out_dir` (which must exist), at most
    // `jobs` (at least 1) at a time; `max_trials` keeps only each dataset's
    // first trials.
    ParallelPlotRun(std::vector<std::string> input_dirs, std::string out_dir, plotter::PdfPlotterConfig config,
                    std::optional<int> max_trials, int jobs);

    // Plots every dataset and returns once all have ended, or once
    // `interrupted` has answered true and the datasets in progress have been
    // abandoned: a dataset abandoned part way leaves no file, and an earlier
    // file of its name as it was. The callbacks run on the calling thread:
    // `on_result` once per dataset as it ends (not for abandoned ones), in
    // the order they end; `on_progress` with the share of the whole run done
    // (0 to 1, counting pages) every `tick_ms` and after each result;
    // `interrupted` is asked as often.
    void run();

    std::function<void(const PlotResult&)> on_result;
    std::function<void(double)> on_progress;
    std::function<bool()> interrupted;
    int tick_ms = 100;
    // The creation date every document records; absent: the time of writing.
    std::optional<QDateTime> creation_date;

    const std::vector<std::string> input_dirs;
    const std::string out_dir;
    const plotter::PdfPlotterConfig config;
    const std::optional<int> max_trials;
    const int jobs;
    // The file name of each dataset (plotter::pdf_file_names).
    const std::vector<std::string> pdf_names;
    // Whether the last run was abandoned.
    bool abandoned = false;
};

} // namespace penvora::batch
