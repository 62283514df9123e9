#pragma once

// The characters table "characters.csv": one row per coded character with
// its box, timing and distances to its neighbours, built by the value
// generators of charvalues from one fixed list of generators.
//
// Times are seconds from the trial's start rounded to three decimals; a delay
// without its space (or whose space has no samples) is the whole number 0;
// positions and sizes are in tablet units. The x column is the middle of the
// character's box, also in the distance columns.

#include "encoder/charvalues/generators.h"
#include "encoder/datatypes.h"
#include "encoder/manip/uimodel.h"
#include "recorder/dataio/results.h"

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace penvora::encoder::dataio {

using recorder::results::RawTrial;

// Appends the rows of one saved sub-trial to "characters.csv" of `out_dir`
// (created with the header when missing or empty). `ui_strokes` is the
// trial's stroke list with its final char_num values (step 4 of save_trial),
// `ui_characters` the coder's characters, whose `extends` are copied onto the
// characters built from the strokes, pair by pair in order. A sub-trial
// without characters adds no rows. Console lines of the character
// derivation and of the value functions go to `out`.
//
// All rows are computed before the file is touched: any failure (ValueError
// for strokes of one character that are not consecutive or a character
// without an on-paper sample, IoError for the write) leaves the table as it was.
void append_to_characters_file(const std::string& out_dir, const RawTrial& raw_trial, std::int64_t sub_trial_num,
                               const std::string& trial_rc, const std::string& response,
                               const manip::UiCharacterList& ui_characters,
                               const std::vector<manip::UiStrokePtr>& ui_strokes, std::ostream& out = std::cout);
// The table's header and the rows append_to_characters_file adds, without
// writing anything; fails as it does before the write.
charvalues::CharLevelTableText characters_rows_text(const RawTrial& raw_trial, std::int64_t sub_trial_num,
                                                    const std::string& trial_rc, const std::string& response,
                                                    const manip::UiCharacterList& ui_characters,
                                                    const std::vector<manip::UiStrokePtr>& ui_strokes,
                                                    std::ostream& out = std::cout);

// Coded strokes with the editor strokes' char_num, stroke_num and on_paper.
// The coded model holds samples by value, so the samples are copied (nothing
// changes them while a trial is saved). ProgramError for a null stroke or
// one without char_num.
std::vector<StrokePtr> _ui_to_coded_strokes(const std::vector<manip::UiStrokePtr>& ui_strokes);

// Rebuilds "characters.csv" of a coded results folder from its other files,
// keeping only trials whose rc is "OK", after completing a change that a dead
// writer left (finish_interrupted_change). Since those files do not record
// joins, every extends cell is empty. Fails as load_experiment does, or with
// the generators' errors; the old table then stays as it was.
void save_characters_file(const std::string& session_dir, std::ostream& out = std::cout);
// The table save_characters_file writes, as CSV text, without writing it.
charvalues::CharLevelTableText characters_table_text(const std::string& session_dir, std::ostream& out = std::cout);

// ---------------------------------------------------------------- value functions

// The character's t0 rounded to three decimals; absent, with "WARNING:
// negative t0 for character #{} in trial {}", when negative.
charvalues::GenResult _get_char_t0(const CodedTrial& trial, const Character& character,
                                   std::ostream& out = std::cout);
// The character's duration rounded to three decimals.
charvalues::GenResult _get_char_duration(const CodedTrial& trial, const Character& character);
// For character 1 its t0, otherwise the duration of the space before it (the
// whole number 0 without one); absent, with "WARNING: negative pre-char-delay
// for character #{} in trial #{}", when negative.
charvalues::GenResult _get_pre_char_delay(const CodedTrial& trial, const Character& character,
                                          std::ostream& out = std::cout);
// The duration of the space after the character (the whole number 0 without one).
charvalues::GenResult _get_post_char_delay(const CodedTrial& trial, const Character& character);
// The number of the character this one extends, or empty text.
charvalues::GenResult _get_extends(const CodedTrial& trial, const Character& character);

// ---------------------------------------------------------------- distances

// Horizontal distance from the previous character (char_num - 1), read from
// the rows of the trial built so far: x(c) - x(c-1) between centres,
// otherwise x(c) - (x(c-1) + width(c-1)). Absent when either row is missing
// or either value is not a number.
class GetPreCharDistance {
public:
    explicit GetPreCharDistance(bool between_centers, std::string x_col = "x", std::string width_col = "width");

    charvalues::GenResult operator()(const CodedTrial& trial, const Character& character,
                                     const charvalues::RowMap& trial_extra_values) const;
    std::string description() const;

    bool between_centers;
    std::string x_col;
    std::string width_col;
};

// The same towards the next character (char_num + 1): x(c+1) - x(c) between
// centres, otherwise x(c+1) - (x(c) + width(c)).
class GetPostCharDistance {
public:
    explicit GetPostCharDistance(bool between_centers, std::string x_col = "x", std::string width_col = "width");

    charvalues::GenResult operator()(const CodedTrial& trial, const Character& character,
                                     const charvalues::RowMap& trial_extra_values) const;
    std::string description() const;

    bool between_centers;
    std::string x_col;
    std::string width_col;
};

// The generators of the characters table, in column order: box (x, width, y,
// height), trial_width, x_norm and width_norm, response, t0, duration,
// pre_char_delay, post_char_delay, the four distances, extends. Warnings of
// the value functions go to `out`, which must outlive the list.
std::vector<charvalues::ValueGeneratorPtr> _default_value_generators(std::ostream& out = std::cout);

} // namespace penvora::encoder::dataio
