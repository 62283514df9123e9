#pragma once

// Rebuilding a trial's characters, and the spaces between them, from its
// strokes' character numbers. Used by the loader for every trial and by the
// saving path for the trial being saved.

#include "encoder/datatypes.h"

#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

namespace penvora::encoder::dataio {

// Builds the characters of a trial from `strokes` (the trial's strokes in
// writing order; the characters refer to these same objects):
//   1. groups strokes by char_num (0 = in no character), failing with
//      ValueError when the strokes of one character are not consecutive;
//   2. prints an ERROR line when the numbers are not 1, 2, ..., n;
//   3. attaches the char_num 0 strokes as pre/post spaces of their neighbours;
//   4. when `response` is given and not empty, gives the characters its
//      letters (UTF-8 code points); for an "OK" trial (trial_rc_ok) whose
//      character count differs from the letter count, prints an ERROR line
//      and assigns nothing. Characters whose `extends` is set do not count
//      and take the letter of the character they extend (the strokes carry
//      no joins: the loader sets them from the characters table and then
//      calls step 4 itself).
// Console lines go to `out`, one per problem.
std::vector<Character> _create_characters(const std::vector<StrokePtr>& strokes, std::int64_t trial_id,
                                          const CellValue& target_id, bool trial_rc_ok = false,
                                          std::optional<std::string_view> response = std::nullopt,
                                          std::ostream& out = std::cout);

// Step 1: characters in order of appearance, each with its strokes.
std::vector<Character> _create_characters_without_spaces(const std::vector<StrokePtr>& strokes,
                                                         std::int64_t trial_id);
// Step 2: reports numbering other than 1..n; changes nothing.
void _validate_consecutive_char_numbers(const std::vector<Character>& characters, std::int64_t trial_id,
                                        const CellValue& target_id, std::ostream& out = std::cout);
// Step 3: sets pre_char_space / post_char_space from the char_num 0 strokes.
void _update_between_char_spaces(std::vector<Character>& characters, const std::vector<StrokePtr>& strokes,
                                 std::ostream& out = std::cout);
// Step 4, for a given response.
void _update_response_characters(std::vector<Character>& characters, std::int64_t trial_id,
                                 const CellValue& target_id, bool trial_rc_ok, std::string_view response,
                                 std::ostream& out = std::cout);

// The text's letters: one UTF-8 sequence each (an undecodable byte is a letter of its own).
std::vector<std::string> utf8_letters(std::string_view text);

} // namespace penvora::encoder::dataio
