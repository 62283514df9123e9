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
#include <optional>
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

// A sample as a coded trajectory file keeps it and the loader reads it back:
// pressure 0 when 0 or less, time rounded to three decimals.
TrajectoryPoint as_saved(const TrajectoryPoint& p);

// Coded strokes with the editor strokes' char_num, stroke_num and on_paper.
// The coded model holds samples by value, so the samples are copied, each as
// the trajectory file keeps it (as_saved): the rows a save appends are the
// rows a rebuild of the folder computes from its files. ProgramError for a
// null stroke or one without char_num.
std::vector<StrokePtr> _ui_to_coded_strokes(const std::vector<manip::UiStrokePtr>& ui_strokes);

// Which trials a characters table holds: every saved trial, as the table the
// encoder appends to, or only those coded "OK".
enum class TrialsInTable { All, OnlyOk };

// The characters table of a coded results folder computed from its other
// files, as CSV text, without writing it: the trials in index order, each
// character's join as the folder's "characters.csv" records it (see
// load_experiment). Fails as load_experiment does, or with the generators'
// errors.
charvalues::CharLevelTableText characters_table_text(const std::string& session_dir, std::ostream& out = std::cout,
                                                     TrialsInTable which = TrialsInTable::All);

struct CharactersRebuild {
    std::string path;                        // session_dir + "/characters.csv"
    std::optional<std::string> backup_path;  // path + ".bak" when the old table was kept there
    bool changed = false;                    // false: the table already held these bytes, nothing was written
    size_t n_rows = 0;
};

// Rebuilds "characters.csv" of a coded results folder from its other files,
// after completing a change that a dead writer left
// (finish_interrupted_change): the rows of every trial, whatever its code, with the joins and letters the
// old table records, so that the table of a folder the encoder wrote comes
// out byte for byte as the encoder left it. The rebuild refuses (ValueError
// "Cannot rebuild {path}: ...", nothing written) rather than lose what only
// the old table holds: a row that the other files do not make again, or a
// char or extends cell that they make otherwise. Rows of the old table that
// cannot be read at all are reported by the load (WARNING lines on `out`)
// and survive in the backup: when the table changes, the old one is first
// written whole to "characters.csv.bak" (replacing an earlier backup); the
// new one then replaces it whole. Fails as characters_table_text does, or
// with IoError (an old table that cannot be read cannot be kept), leaving
// the table as it was.
CharactersRebuild save_characters_file(const std::string& session_dir, std::ostream& out = std::cout);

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
