/*
 * Computes the box and width-normalised values that value generators store in the characters
 * table. Constructors check the fractions and box columns up front, so a bad setting fails before
 * a trial is processed. The two box measures feed points into a bounding box and hand the chosen
 * attributes to one shared helper, which shapes the result. NormalizeByCharWidth works from the
 * character's row instead, so the generators that fill its source and width columns must come
 * earlier in the list.
 */
#include "encoder/charvalues/measures.h"

#include "penvora/errors.h"
#include "penvora/numbers.h"

#include <algorithm>

namespace penvora::encoder::charvalues {

namespace {

// An absent fraction passes unchecked. The condition is written as a negated range test so that
// NaN, which fails both comparisons, is rejected too: 1 passes, while 0, 1.5 and NaN throw.
void check_fraction(std::optional<double> fraction, const char* name)
{
    if (fraction && !(*fraction > 0 && *fraction <= 1))
        throw ProgramError(std::string(name) + " must be greater than 0 and at most 1, got " +
                           format_double(*fraction));
}

std::string columns_text(const std::vector<BBoxAttr>& columns)
{
    std::string text = "[";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += fld_name(columns[i]);
    }
    return text + "]";
}

// An empty list passes, since all_of holds for no elements; box_values then returns an empty row.
void check_columns(const std::vector<BBoxAttr>& columns)
{
    if (!std::all_of(columns.begin(), columns.end(), [](BBoxAttr a) { return is_valid(a); }))
        throw ValueError("Invalid columns argument: expected a list of BBoxColumn objects, got " +
                         columns_text(columns));
}

std::string fraction_text(std::optional<double> fraction)
{
    return fraction ? format_double(*fraction) : std::string("absent");
}

// The result's shape follows the column count, because save_values_on_character takes a plain
// value for one output column and a row for several.
GenResult box_values(const CharBoundingBox& box, const std::vector<BBoxAttr>& columns)
{
    if (columns.size() == 1)
        return GenResult(box.get(columns.front()));
    GenResult::Row row;
    row.reserve(columns.size());
    for (BBoxAttr attr : columns)
        row.emplace_back(box.get(attr));
    return GenResult(std::move(row));
}

} // namespace

// Values come out in this order, so the output names given to the generator must be listed in the
// same order.
std::vector<BBoxAttr> default_bbox_columns()
{
    return {BBoxAttr::xmid, BBoxAttr::width, BBoxAttr::ymid, BBoxAttr::height};
}

// ---------------------------------------------------------------- GetCharBoundingBox

GetCharBoundingBox::GetCharBoundingBox(std::optional<double> fraction_of_x_points_,
                                       std::optional<double> fraction_of_y_points_, std::vector<BBoxAttr> columns_)
    : fraction_of_x_points(fraction_of_x_points_),
      fraction_of_y_points(fraction_of_y_points_),
      columns(std::move(columns_))
{
    // The checks read the members, not the parameters: columns_ has already been moved from here.
    check_fraction(fraction_of_x_points, "fraction_of_x_points");
    check_fraction(fraction_of_y_points, "fraction_of_y_points");
    check_columns(columns);
}

GenResult GetCharBoundingBox::operator()(const CodedTrial& /*trial*/, const Character& character) const
{
    return box_values(get_bounding_box(character, fraction_of_x_points, fraction_of_y_points), columns);
}

// Becomes the generator's description when none is passed to its constructor, and so names this
// measure in error messages.
std::string GetCharBoundingBox::description() const
{
    return "GetCharBoundingBox(" + fraction_text(fraction_of_x_points) + ", " + fraction_text(fraction_of_y_points) +
           ", " + columns_text(columns) + ")";
}

// ---------------------------------------------------------------- GetTrialBoundingBox

GetTrialBoundingBox::GetTrialBoundingBox(std::optional<double> fraction_of_x_points_,
                                         std::optional<double> fraction_of_y_points_, bool only_on_paper_,
                                         std::vector<BBoxAttr> columns_)
    : fraction_of_x_points(fraction_of_x_points_),
      fraction_of_y_points(fraction_of_y_points_),
      only_on_paper(only_on_paper_),
      columns(std::move(columns_))
{
    check_fraction(fraction_of_x_points, "fraction_of_x_points");
    check_fraction(fraction_of_y_points, "fraction_of_y_points");
    check_columns(columns);
}

// Delegates with a one-element list, so the same checks run and box_values yields a plain value.
GetTrialBoundingBox::GetTrialBoundingBox(std::optional<double> fraction_of_x_points_,
                                         std::optional<double> fraction_of_y_points_, bool only_on_paper_,
                                         BBoxAttr column)
    : GetTrialBoundingBox(fraction_of_x_points_, fraction_of_y_points_, only_on_paper_,
                          std::vector<BBoxAttr>{column})
{
}

GenResult GetTrialBoundingBox::operator()(const CodedTrial& trial) const
{
    // Straight from the strokes: traj_points() would copy every point first.
    detail::BoxBuilder box(fraction_of_x_points, fraction_of_y_points);
    for (const auto& stroke : trial.strokes) {
        // Null stroke pointers are skipped and add no points.
        if (!stroke)
            continue;
        for (const auto& p : stroke->trajectory)
            if (!only_on_paper || p.z > 0)
                box.add(p.x, p.y);
    }
    // Must come before finish(): with no point counted there are no extents to report. The wording
    // of the message depends on whether the pressure filter was on.
    if (box.size() == 0)
        throw ValueError("Trial " + std::to_string(trial.trial_id) + " (sub-trial " +
                         std::to_string(trial.sub_trial_num) + ") has no " +
                         (only_on_paper ? "points with pressure above 0" : "points") +
                         ": its bounding box is undefined");
    return box_values(box.finish(), columns);
}

std::string GetTrialBoundingBox::description() const
{
    return "GetTrialBoundingBox(" + fraction_text(fraction_of_x_points) + ", " +
           fraction_text(fraction_of_y_points) + ", only_on_paper=" + (only_on_paper ? "true" : "false") + ", " +
           columns_text(columns) + ")";
}

// ---------------------------------------------------------------- NormalizeByCharWidth

NormalizeByCharWidth::NormalizeByCharWidth(std::vector<std::string> src_cols_, std::string trial_width_col_)
    : src_cols(std::move(src_cols_)), trial_width_col(std::move(trial_width_col_))
{
}

namespace {

// Reads a value stored by an earlier generator. A missing column and a non-numeric value both
// leave `number` empty; comparing `it` with end() tells them apart and keeps the message from
// dereferencing an end iterator.
double number_in_row(const CsvRow& row, const std::string& name, const CodedTrial& trial,
                     const Character& character)
{
    const auto it = row.find(name);
    std::optional<double> number;
    if (it != row.end())
        number = it->second.to_number();
    if (!number)
        throw ValueError("Cannot normalise by the character width: the value " + name + " of character #" +
                         std::to_string(character.char_num) + " in trial " + std::to_string(trial.trial_id) +
                         (it == row.end() ? " is missing" : " is not a number (\"" + it->second.to_text() + "\")"));
    return *number;
}

} // namespace

GenResult NormalizeByCharWidth::operator()(const CodedTrial& trial, const Character& character,
                                           const CsvRow& extra_values) const
{
    // Counts all of the trial's characters, including those a character filter leaves without a
    // row.
    const double n_chars = static_cast<double>(trial.characters.size());
    const double trial_width = number_in_row(extra_values, trial_width_col, trial, character);
    // For example, a trial width of 120 over 4 characters gives an average of 30, and a source
    // value of 45 becomes 1.5. Without characters the average is set to 0, avoiding a division by
    // zero.
    const double avg_char_width = n_chars > 0 ? trial_width / n_chars : 0.0;

    GenResult::Row row;
    row.reserve(src_cols.size());
    for (const auto& name : src_cols) {
        // When the average is not positive (or is NaN), the source columns are not read at all, so
        // a missing or non-numeric source raises no error; the width column is still required.
        if (avg_char_width > 0)
            row.emplace_back(number_in_row(extra_values, name, trial, character) / avg_char_width);
        else
            row.emplace_back();
    }
    // Unwraps a single value, as the generator rejects a row for one output column.
    if (row.size() == 1)
        return GenResult(std::move(row.front()));
    return GenResult(std::move(row));
}

// Sources a and b with width column w give "NormalizeByCharWidth([a, b], w)".
std::string NormalizeByCharWidth::description() const
{
    std::string text = "NormalizeByCharWidth([";
    for (size_t i = 0; i < src_cols.size(); ++i)
        text += (i > 0 ? ", " : "") + src_cols[i];
    return text + "], " + trial_width_col + ")";
}

} // namespace penvora::encoder::charvalues
