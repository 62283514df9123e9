#include "config.h"

#include "titles.h"

#include "penvora/errors.h"

#include <QString>

namespace penvora::plotter {

namespace {

struct Member {
    StrokesToPlot value;
    std::string_view text;
};

constexpr Member kMembers[] = {
    {StrokesToPlot::All, "all"},
    {StrokesToPlot::InChar, "in_char"},
    {StrokesToPlot::ExcludeFar, "exclude_far"},
    {StrokesToPlot::ExcludeFarAndLast, "exclude_far_and_last"},
};

} // namespace

std::string_view to_text(StrokesToPlot value)
{
    for (const auto& m : kMembers)
        if (m.value == value)
            return m.text;
    return {};
}

std::optional<StrokesToPlot> strokes_to_plot_from_text(std::string_view text)
{
    for (const auto& m : kMembers)
        if (m.text == text)
            return m.value;
    return std::nullopt;
}

PdfPlotterConfig::PdfPlotterConfig() : PdfPlotterConfig(Args{}) {}

PdfPlotterConfig::PdfPlotterConfig(Args args) : a_(std::move(args))
{
    if (a_.char_order && !a_.bounding_box)
        throw ValueError("Cannot show character order without bounding box");
    if (a_.description && QString::fromStdString(*a_.description).trimmed().isEmpty())
        a_.description.reset();
    if (!a_.trial_title)
        a_.trial_title = TrialTitle();
}

} // namespace penvora::plotter
