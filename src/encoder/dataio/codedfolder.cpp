/*
 * Answers small questions about a coded results folder from its index table or its file names,
 * without loading the trials. The index is read through CommittedFiles or the single-path helpers
 * built on it, so a change that is recorded but not yet renamed into place already shows. The scan
 * for trajectory files instead goes by the names on disk, where a staged file's leading dot keeps
 * it from matching.
 */
#include "codedfolder.h"

#include "folderchange.h"

#include "penvora/csv.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"

#include <charconv>
#include <regex>

namespace penvora::encoder::dataio {

namespace {

// The whole text must be a number that fits: from_chars signals overflow through ec and a stray
// character through ptr, so "12x" gives nullopt and not 12.
std::optional<std::int64_t> to_int64(std::string_view digits)
{
    std::int64_t v = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size())
        return std::nullopt;
    return v;
}

} // namespace

std::string trial_index_filename(std::string_view dir_name)
{
    return join_path(dir_name, "trials.csv");
}

bool is_encoder_results_directory(const std::string& dir_name)
{
    try {
        const std::string path = trial_index_filename(dir_name);
        // Stays inside the try, since taking the change record can itself fail, for example on a
        // record without its columns; the answer is then false.
        const CommittedFiles files(dir_name);
        if (!files.exists("trials.csv"))
            return false;
        CsvReadOptions options;
        options.utf8 = Utf8Mode::DropInvalid;
        const CsvReader reader(files.read("trials.csv"), path, options);
        return reader.has_header() && missing_fields(reader.header(), trials_index_cols).empty();
    } catch (...) {
        return false;
    }
}

std::vector<std::int64_t> load_coded_trials_nums(const std::string& dir_name)
{
    const std::string path = trial_index_filename(dir_name);
    std::vector<std::int64_t> nums;
    const CommittedFiles files(dir_name);
    if (!files.exists("trials.csv"))
        return nums;
    CsvReadOptions options;
    options.utf8 = Utf8Mode::DropInvalid;
    CsvReader reader(files.read("trials.csv"), path, options);
    validate_csv_format(path, reader, trials_index_cols);
    const int col = reader.column("trial_id");
    while (reader.read_row())
        nums.push_back(*parse_int("trial_id", reader.field(col).value_or(std::string_view()),
                                  line_location(reader.line_num(), path)));
    return nums;
}

std::vector<std::string> traj_filenames(const std::string& filename, std::int64_t trial_id,
                                        std::optional<std::int64_t> sub_trial_num)
{
    std::vector<std::string> names;
    if (!committed_file_exists(filename))
        return names;
    CsvReader reader(read_committed_file(filename), filename);
    validate_csv_format(filename, reader, {"trial_id", "sub_trial_num", "traj_file_name"});
    const int c_trial = reader.column("trial_id");
    const int c_sub = reader.column("sub_trial_num");
    const int c_name = reader.column("traj_file_name");
    while (reader.read_row()) {
        const std::string where = line_location(reader.line_num(), filename);
        if (*parse_int("trial_id", reader.field(c_trial).value_or(std::string_view()), where) != trial_id)
            continue;
        // Parsed just for rows whose trial_id matched and when a sub-trial was asked for, so a
        // malformed cell in another trial's row does not stop the lookup.
        if (sub_trial_num &&
            *parse_int("sub_trial_num", reader.field(c_sub).value_or(std::string_view()), where) != *sub_trial_num)
            continue;
        names.emplace_back(reader.field(c_name).value_or(std::string_view()));
    }
    return names;
}

std::map<std::pair<std::int64_t, std::int64_t>, std::string> _load_trajectory_filenames(const std::string& dir_name)
{
    // Matched at the start of the name only; anything may follow "csv".
    static const std::regex pattern("trajectory_([0-9]+)(_part([0-9]+))?.csv");
    std::map<std::pair<std::int64_t, std::int64_t>, std::string> found;
    for (const auto& name : list_directory(dir_name)) {
        std::smatch m;
        if (!std::regex_search(name, m, pattern, std::regex_constants::match_continuous))
            continue;
        // "trajectory_12_part2.csv" gives group 1 "12" and group 3 "2", so key (12, 2);
        // "trajectory_12.csv" leaves group 3 unmatched and keeps part 1.
        const auto trial = to_int64(std::string_view(name).substr(m.position(1), m.length(1)));
        std::optional<std::int64_t> part = 1;
        if (m[3].matched)
            part = to_int64(std::string_view(name).substr(m.position(3), m.length(3)));
        if (!trial || !part)
            continue;
        // "trajectory_5.csv", "trajectory_05.csv" and "trajectory_5_part1.csv" share the key (5,
        // 1), so one entry stands for them.
        found[{*trial, *part}] = name;
    }
    return found;
}

} // namespace penvora::encoder::dataio
