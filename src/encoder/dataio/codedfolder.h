#pragma once

// The files of a coded results folder: header columns, the index path, and the
// small readers that look at a folder without loading it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penvora::encoder::dataio {

// Header of "trials.csv", in writing order.
inline const std::vector<std::string> trials_index_cols = {
    "trial_id", "target_id", "sub_trial_num", "target", "response", "time_in_session",
    "rc", "has_corrections", "traj_file_name", "time_in_day", "date", "sound_file_length"};

// Header of "strokes.csv", in writing order.
inline const std::vector<std::string> strokes_cols = {"trial_id", "sub_trial_num", "char_num", "stroke",
                                                      "on_paper"};

// The folder's "trials.csv" path: folder + platform separator + name.
std::string trial_index_filename(std::string_view dir_name);

// True when the folder holds a "trials.csv" whose header has all the index
// columns (any order, more allowed). Never fails and prints nothing; a file
// that cannot be read answers false.
bool is_encoder_results_directory(const std::string& dir_name);

// The trial_id of every row of the folder's "trials.csv", in file order (a
// trial coded as two sub-trials is listed twice); empty when there is no such
// file. Undecodable bytes are skipped. ValueError for a header without every
// index column, or a trial_id that is not a whole number ("line {} in {}" with
// the physical line and the index path).
std::vector<std::int64_t> load_coded_trials_nums(const std::string& dir_name);

// The traj_file_name of every row of the index file `filename` whose trial_id
// equals `trial_id` and, when given, whose sub_trial_num equals
// `sub_trial_num`, in file order. Empty when the file does not exist.
// ValueError when the header lacks trial_id, sub_trial_num or traj_file_name,
// or a compared cell is not a whole number.
std::vector<std::string> traj_filenames(const std::string& filename, std::int64_t trial_id,
                                        std::optional<std::int64_t> sub_trial_num = std::nullopt);

// Folder entries named "trajectory_{trial}[_part{sub}]" + any one character +
// "csv" + anything, keyed by (trial, sub-trial; 1 without a part). A later
// listed entry replaces an earlier one with the same key; numbers too large
// for 64 bits are passed over. IoError when the folder cannot be listed.
std::map<std::pair<std::int64_t, std::int64_t>, std::string> _load_trajectory_filenames(const std::string& dir_name);

} // namespace penvora::encoder::dataio
