#pragma once

// Measure objects of the characters table: box values of a character or of a
// whole trial, and positions in units of the trial's average character width.
// Each is a callable that a value generator wraps (generators.h).

#include "encoder/charvalues/bbox.h"
#include "encoder/charvalues/values.h"
#include "encoder/datatypes.h"

#include <optional>
#include <string>
#include <vector>

namespace penvora::encoder::charvalues {

// xmid, width, ymid, height.
std::vector<BBoxAttr> default_bbox_columns();

// Box values of one character (get_bounding_box over its on-paper strokes).
class GetCharBoundingBox {
public:
    // ProgramError when a given fraction is not in (0, 1]; ValueError "Invalid
    // columns argument: expected a list of BBoxColumn objects, got [...]" when
    // a column is not one of the six BBoxAttr members.
    explicit GetCharBoundingBox(std::optional<double> fraction_of_x_points = std::nullopt,
                                std::optional<double> fraction_of_y_points = std::nullopt,
                                std::vector<BBoxAttr> columns = default_bbox_columns());

    // The single column's value when there is one column, otherwise a row of
    // the columns' values in order. `trial` is not used. ValueError when the
    // character has no on-paper point.
    GenResult operator()(const CodedTrial& trial, const Character& character) const;

    std::string description() const;

    std::optional<double> fraction_of_x_points;
    std::optional<double> fraction_of_y_points;
    std::vector<BBoxAttr> columns;
};

// Box values of a whole trial, over its points in trial order (every
// stroke's, in characters or not).
class GetTrialBoundingBox {
public:
    // Requirements and errors as GetCharBoundingBox. A single column gives
    // single values, not rows of one.
    explicit GetTrialBoundingBox(std::optional<double> fraction_of_x_points = std::nullopt,
                                 std::optional<double> fraction_of_y_points = std::nullopt,
                                 bool only_on_paper = true,
                                 std::vector<BBoxAttr> columns = default_bbox_columns());
    GetTrialBoundingBox(std::optional<double> fraction_of_x_points, std::optional<double> fraction_of_y_points,
                        bool only_on_paper, BBoxAttr column);

    // With only_on_paper, only points whose z is above 0 count. ValueError
    // naming the trial when no point counts.
    GenResult operator()(const CodedTrial& trial) const;

    std::string description() const;

    std::optional<double> fraction_of_x_points;
    std::optional<double> fraction_of_y_points;
    bool only_on_paper;
    std::vector<BBoxAttr> columns;
};

// Earlier per-character values divided by the trial's average character
// width: the value `trial_width_col` divided by the number of the trial's
// characters.
class NormalizeByCharWidth {
public:
    NormalizeByCharWidth(std::vector<std::string> src_cols, std::string trial_width_col);

    // `extra_values` is the character's row so far. When the average width is
    // 0 or less, one absent value per source name; otherwise each source value
    // divided by it, in src_cols order. One source name gives a single value,
    // several a row. ValueError when a value needed is missing or not a number.
    GenResult operator()(const CodedTrial& trial, const Character& character, const CsvRow& extra_values) const;

    std::string description() const;

    std::vector<std::string> src_cols;
    std::string trial_width_col;
};

} // namespace penvora::encoder::charvalues
