#pragma once

// The joins of a coded trial: which saved character extends which. Only the
// characters table records them, so reopening a coded trial reads them there.

#include "encoder/manip/savedcoding.h"

#include <cstdint>
#include <string>

namespace penvora::encoder::dataio {

// The joins of trial `trial_id` in the folder's "characters.csv": for every
// row of the trial with a non-empty extends cell, (sub_trial_num, char_num) ->
// extends. Empty when the folder has no such file. The file must lie inside
// the folder and is read within the reader's size bound; undecodable bytes are
// dropped. ValueError for a header without trial_id, sub_trial_num, char_num
// or extends, or a cell of those columns that is not a whole number ("line {}
// in {path}").
manip::CharacterJoins load_character_joins(const std::string& dir_name, std::int64_t trial_id);

} // namespace penvora::encoder::dataio
