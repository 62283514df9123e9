/*
 * Reads a recorded session folder back into memory. load_experiment first takes every row of the
 * trials index through _load_trials_index, then opens the trajectory file each row names and joins
 * the two into shared trials. Because the index is parsed whole beforehand, a bad row anywhere in
 * it stops the load before any trajectory is read. is_invalid_data_directory applies the same
 * column check but stops at the header, so a folder it accepts can still fail to load.
 */
#include "results.h"

#include "recorder/dataio/sessionfolder.h"

#include "penvora/csv.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"

#include <iostream>

namespace penvora::recorder::results {

// The validity check and the loader both pass this list to the header check. load_experiment
// depends on it: it reads trial_id and sound_file_length with at(), which throws for a column that
// is not in the row.
const std::vector<std::string> trials_csv_columns = {
    "date", "rc", "sound_file_length", "target", "target_id", "time_in_day", "time_in_session", "traj_file_name",
    "trial_id",
};

namespace {

std::string index_path_of(const std::string& dir_name)
{
    return join_path(dir_name, dataio::trials_csv_filename);
}

// Null means either no such column or a value that is not text, such as an empty rc cell. The
// pointer refers into the row and is good only as long as the row is.
const std::string* text_of(const IndexRow& row, std::string_view column)
{
    auto it = row.find(column);
    return it == row.end() ? nullptr : std::get_if<std::string>(&it->second);
}

std::optional<std::string> optional_text(const IndexRow& row, std::string_view column)
{
    if (const std::string* s = text_of(row, column))
        return *s;
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------- RawTrial

RawTrial::RawTrial(std::int64_t trial_id_, std::string target_id_, std::string stimulus_,
                   std::vector<TrajectoryPoint> traj_points_, std::optional<std::string> time_in_session_,
                   std::optional<std::string> rc_, std::optional<std::string> source_,
                   std::optional<double> sound_file_length_, std::optional<std::string> traj_file_name_,
                   std::optional<std::string> time_in_day_, std::optional<std::string> date_)
    : trial_id(trial_id_),
      target_id(std::move(target_id_)),
      stimulus(std::move(stimulus_)),
      traj_points(std::move(traj_points_)),
      time_in_session(std::move(time_in_session_)),
      rc(std::move(rc_)),
      source(std::move(source_)),
      sound_file_length(sound_file_length_),
      traj_file_name(std::move(traj_file_name_)),
      time_in_day(std::move(time_in_day_)),
      date(std::move(date_))
{
}

// Nothing marks where samples were dropped: pressures 0, 5, 0, 7 give two neighbouring points, 5
// and 7, though the pen was lifted between them.
std::vector<TrajectoryPoint> RawTrial::on_paper_points() const
{
    std::vector<TrajectoryPoint> out;
    for (const auto& p : traj_points)
        if (p.z > 0)
            out.push_back(p);
    return out;
}

std::string RawTrial::stim_chars() const
{
    std::string out;
    out.reserve(stimulus.size());
    for (char ch : stimulus)
        if (ch != ' ')
            out += ch;
    return out;
}

// ---------------------------------------------------------------- RawDataset

RawDataset::RawDataset(std::vector<RawTrialPtr> trials) : trials_(std::move(trials)) {}

size_t RawDataset::n_traj_points() const
{
    size_t n = 0;
    for (const auto& t : trials_)
        n += t->n_traj_points();
    return n;
}

// ---------------------------------------------------------------- reading

std::optional<std::string> is_invalid_data_directory(const std::string& dir_name)
{
    const std::string path = index_path_of(dir_name);
    if (!is_regular_file(path))
        return "Invalid directory (it contains no '" + std::string(dataio::trials_csv_filename) + "' file )";
    try {
        // Undecodable bytes are dropped here as in _load_trials_index, so both see the same header
        // text.
        const CsvReader reader(read_file(path), path, {Utf8Mode::DropInvalid});
        validate_csv_format(path, reader, trials_csv_columns);
    } catch (const Error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

std::vector<IndexRow> _load_trials_index(const std::string& dir_name)
{
    const std::string path = index_path_of(dir_name);
    std::vector<IndexRow> rows;
    // A folder without an index therefore loads as an empty dataset, not as an error.
    if (!path_exists(path))
        return rows;
    CsvReader reader(read_file(path), path, {Utf8Mode::DropInvalid});
    validate_csv_format(path, reader, trials_csv_columns);
    const auto& header = reader.header();
    LoadBudget budget(path);
    std::string location;
    while (reader.read_row()) {
        location = line_location(reader.line_num(), path);
        IndexRow& row = rows.emplace_back();
        for (size_t i = 0; i < header.size(); ++i) {
            const auto cell = reader.field(static_cast<int>(i));
            const std::string& name = header[i];
            // The column name is charged for each cell because every row's map holds its own copy
            // of it.
            budget.charge(LoadBudget::kEntryCost + name.size() + (cell ? cell->size() : 0));
            IndexValue value;
            if (name == "sound_file_length") {
                const auto number = cell ? parse_float(name, *cell, location, true) : std::nullopt;
                // The fallback keeps a double in the value even for an empty cell, which the
                // std::get<double> in load_experiment needs.
                value = number.value_or(0.0);
            } else if (name == "trial_id") {
                value = *parse_int(name, cell.value_or(std::string_view()), location);
            } else if (name == "rc") {
                // An empty rc cell leaves the value absent, while an empty cell of another text
                // column is stored as empty text.
                if (cell && !cell->empty())
                    value = std::string(*cell);
            } else if (cell) {
                value = std::string(*cell);
            }
            // If the header repeats a name, the later column overwrites the earlier one.
            row[name] = std::move(value);
        }
    }
    warn_extra_fields(reader, std::cout);
    return rows;
}

RawDataset load_experiment(const std::string& dir_name)
{
    const std::vector<IndexRow> index = _load_trials_index(dir_name);
    const std::string index_path = index_path_of(dir_name);
    RawDataset dataset;
    dataset.source_path = dir_name;
    for (size_t i = 0; i < index.size(); ++i) {
        const IndexRow& row = index[i];
        const std::int64_t trial_id = std::get<std::int64_t>(row.at("trial_id"));
        const std::string* traj_file_name = text_of(row, "traj_file_name");
        // The pointer is null for a short row and the text is empty for an empty cell; both skip
        // just this trial.
        if (!traj_file_name || traj_file_name->empty()) {
            std::cout << "ERROR: trial " << trial_id << " in " << index_path
                      << " has no traj_file_name; the trial was left out" << std::endl;
            continue;
        }
        // The name is joined to the folder's path, so it is checked before the file is opened.
        // Unlike a missing name, a name such as "../a.csv" ends the whole load.
        if (!is_plain_file_name(*traj_file_name))
            throw ValueError("Invalid value of traj_file_name for trial " + std::to_string(trial_id) + " in " +
                             index_path + ": expecting a file name inside the folder, got \"" +
                             shown_value(*traj_file_name) + "\"");
        std::vector<TrajectoryPoint> points = load_trajectory(dir_name, *traj_file_name);
        if (points.empty()) {
            dataset.empty_trial_ids.push_back(trial_id);
            continue;
        }
        const std::string* target_id = text_of(row, "target_id");
        const std::string* stimulus = text_of(row, "target");
        // RawTrial holds target_id and stimulus as plain strings, so a missing cell becomes empty
        // text there, while the optional fields stay absent.
        dataset.append(std::make_shared<RawTrial>(
            trial_id, target_id ? *target_id : std::string(), stimulus ? *stimulus : std::string(), std::move(points),
            optional_text(row, "time_in_session"), optional_text(row, "rc"), std::nullopt,
            std::get<double>(row.at("sound_file_length")), *traj_file_name, optional_text(row, "time_in_day"),
            optional_text(row, "date")));
    }
    return dataset;
}

} // namespace penvora::recorder::results
