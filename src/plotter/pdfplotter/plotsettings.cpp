/*
 * Checks the title's keywords and then converts the user's settings into the plotter's
 * configuration, changing percentages to fractions and milliseconds to seconds. Both steps trim
 * the title the same way, so the text that is checked is the text that is used.
 */
#include "plotsettings.h"

#include "titles.h"

#include "penvora/errors.h"
#include "penvora/utils.h"

#include <QString>

#include <set>
#include <vector>

namespace penvora::plotter {

namespace {

// A title of nothing but whitespace counts as absent.
std::optional<std::string> trimmed_title(const std::string& title)
{
    const QString t = QString::fromStdString(title).trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t.toStdString();
}

} // namespace

std::optional<std::string> invalid_title_message(const std::string& title)
{
    const auto t = trimmed_title(title);
    if (!t)
        return std::nullopt;
    const TrialTitle probe;
    const std::vector<std::string> invalid = probe.get_formatters(*t, return_invalid_keywords);
    if (invalid.empty())
        return std::nullopt;
    // The set sorts the keywords and drops repeats before they are listed.
    std::set<std::string> allowed;
    for (const auto& f : probe.all_title_formatters())
        allowed.insert(f->keyword);
    return "Unknown keyword(s) in \"Trial Title\" definition: " + join(invalid, ", ") + "\nAllowed keywords are: " +
           join(std::vector<std::string>(allowed.begin(), allowed.end()), ", ");
}

PdfPlotterConfig PlotSettings::to_config() const
{
    if (const auto message = invalid_title_message(title))
        throw ValueError(*message);
    PdfPlotterConfig::Args a;
    a.bounding_box = bounding_box;
    // Without boxes the fractions keep the defaults of Args; with them, 95 percent becomes 0.95.
    if (bounding_box) {
        a.fraction_of_x_points = box_percent_x / 100;
        a.fraction_of_y_points = box_percent_y / 100;
    }
    a.char_order = char_order;
    a.temporal_gaps = temporal_gaps;
    // A gap of 500 ms gives the range 0 to 0.5 s. Left unset, the range is computed from each
    // dataset's own delays when it is plotted.
    if (temporal_gaps && gap_ms)
        a.temporal_gaps_ylim = std::pair<double, double>(0.0, *gap_ms / 1000.0);
    a.cols_per_page = cols_per_page;
    a.rows_per_page = rows_per_page;
    a.dot_size = dot_size;
    a.mirror_x = mirror_x;
    a.mirror_y = mirror_y;
    a.strokes_to_plot = strokes_to_plot;
    a.real_proportions = real_proportions;
    a.trial_title = TrialTitle(trimmed_title(title));
    return PdfPlotterConfig(std::move(a));
}

} // namespace penvora::plotter
