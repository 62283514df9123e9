/*
 * Reads and writes the files of a session folder and keeps them in step with the targets and
 * trials in memory. A targets file, CSV or workbook, becomes a list of targets and is copied into
 * the folder as CSV text; the trials index and the remaining targets are then rewritten whole from
 * that list. To continue a session, restore_trials puts the index rows back on their targets and
 * picks the next free trial id, also counting ids found in trajectory file names. A Trajectory
 * appends one trial's samples row by row under a header that has to be written first, and can
 * later turn the finished file.
 */
#include "sessionfolder.h"
#include "sessionrecord.h"

#include "penvora/clock.h"
#include "penvora/csv.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/numbers.h"
#include "penvora/prompt.h"
#include "penvora/utils.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <unordered_map>

namespace penvora::recorder::dataio {

namespace {

constexpr std::string_view kFileAccessTitle = "Warning! file access error";
// append_row_text writes its values in this order, so the two must change together. Reading back
// for a rotation goes by column name instead.
constexpr std::string_view kTrajectoryHeader = "x,y,pressure,time";

// The length is passed along because a string_view need not end in a NUL.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// ---------------------------------------------------------------- targets

enum Known { kId, kTarget, kSound, kKnownCount };
// The order must match the Known enum, whose values index this array, the flags in TargetsTable
// and the texts of each row.
constexpr std::array<std::string_view, kKnownCount> kKnownColumns = {"target_id", "target", "sound_file_name"};

// The known columns of a targets file, as text.
struct TargetsTable {
    // Tells a column that is missing from one whose cells are empty, since both leave empty text
    // in rows.
    std::array<bool, kKnownCount> present{};
    std::vector<std::array<std::string, kKnownCount>> rows;
};

// Position of the first header name equal to `name`, or -1.
template <typename Names>
int find_column(const Names& header, std::string_view name)
{
    // With a repeated header name the first column counts.
    for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == name)
            return static_cast<int>(i);
    return -1;
}

// What one targets row keeps: its three texts, the Target made of them and
// the row's place in both lists.
constexpr size_t kTargetRowCost = 3 * LoadBudget::kEntryCost;

TargetsTable read_csv_targets(std::string data, const std::string& path)
{
    TargetsTable table;
    try {
        CsvReader reader(std::move(data), path);
        std::array<int, kKnownCount> cols{};
        for (int k = 0; k < kKnownCount; ++k) {
            // A missing column leaves -1 here, and the row loop still asks the reader for it,
            // relying on getting no cell back.
            cols[k] = find_column(reader.header(), kKnownColumns[k]);
            table.present[k] = cols[k] >= 0;
        }
        LoadBudget budget(path);
        while (reader.read_row()) {
            auto& row = table.rows.emplace_back();
            size_t text = 0;
            for (int k = 0; k < kKnownCount; ++k)
                if (auto cell = reader.field(cols[k])) {
                    row[k] = std::string(*cell);
                    text += cell->size();
                }
            // The text counts twice because it is held in this table and again in the Target built
            // from it. Texts of 2, 10 and 8 bytes add 40 to the fixed row cost.
            budget.charge(kTargetRowCost + 2 * text);
        }
        warn_extra_fields(reader, std::cout);
    } catch (const ValueError& e) {
        // Bad quoting or bytes that are not UTF-8: the file cannot be read as CSV.
        throw IoError(e.what());
    }
    return table;
}

TargetsTable read_workbook_targets(const WorkbookTable& sheet, const std::string& path)
{
    TargetsTable table;
    // No column is marked present in this case, so load_targets_data reports a wrong file format
    // for an empty sheet.
    if (sheet.rows.empty())
        return table;
    std::vector<std::string> header;
    for (size_t c = 0; c < sheet.width(); ++c)
        header.push_back(cell_text(sheet.cell(0, c)));
    std::array<int, kKnownCount> cols{};
    std::array<CellConverter, kKnownCount> convert{};
    for (int k = 0; k < kKnownCount; ++k) {
        cols[k] = find_column(header, kKnownColumns[k]);
        table.present[k] = cols[k] >= 0;
        convert[k] = _targets_file_converters.find(kKnownColumns[k])->second;
    }
    LoadBudget budget(path);
    // Row 0 held the column names, so the data starts at row 1.
    for (size_t r = 1; r < sheet.rows.size(); ++r) {
        auto& row = table.rows.emplace_back();
        size_t text = 0;
        for (int k = 0; k < kKnownCount; ++k)
            if (cols[k] >= 0) {
                row[k] = convert[k](sheet.cell(r, static_cast<size_t>(cols[k])));
                text += row[k].size();
            }
        budget.charge(kTargetRowCost + 2 * text);
    }
    return table;
}

// The cell is compared untrimmed and in lower case only: "nan" means no sound, but "NaN" is taken
// as a file name.
bool is_no_sound(std::string_view cell)
{
    return cell.empty() || cell == "nan";
}

// ---------------------------------------------------------------- writing

void write_copy(const std::string& source, const std::string& destination, std::string_view data)
{
    // When both paths lead to the same file, for example a targets file already lying in the
    // session folder, it is left as it is. The error code keeps a destination that does not exist
    // yet from throwing; the call then gives false and the copy is written.
    std::error_code ec;
    if (std::filesystem::equivalent(std::filesystem::u8path(source), std::filesystem::u8path(destination), ec))
        return;
    write_file(destination, data);
}

void append_row_text(std::string& out, const TrajectoryRow& row)
{
    append_int(out, row.x);
    out += ',';
    append_int(out, row.y);
    out += ',';
    append_int(out, row.pressure);
    out += ',';
    out += format_trajectory_time(row.time_ticks);
    out += newline();
}

} // namespace

// ---------------------------------------------------------------- records

Trial::Trial(std::int64_t trial_id, std::string target_id_, std::string target_, std::string rc_code_,
             double time_in_session_, std::string traj_file_name_, std::string date_, std::string abs_time_,
             std::optional<double> sound_file_length_)
    : id(trial_id),
      target_id(std::move(target_id_)),
      target(std::move(target_)),
      rc_code(std::move(rc_code_)),
      time_in_session(time_in_session_),
      date(std::move(date_)),
      abs_time(std::move(abs_time_)),
      traj_file_name(std::move(traj_file_name_)),
      sound_file_length(sound_file_length_)
{
}

Target::Target(std::string target_id, std::string target, std::string sound_file_name_)
    : id(std::move(target_id)), value(std::move(target)), sound_file_name(std::move(sound_file_name_))
{
}

// ---------------------------------------------------------------- targets file

bool is_csv_file_name(std::string_view path)
{
    // The folder part is cut off first, so a dot in a folder name is not taken for the start of an
    // extension.
    const std::string name = base_name(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'C' is 0x43 and becomes 0x63,
    // 'c'. So "CSV" and "Csv" match too.
    return ext.size() == 3 && (ext[0] | 0x20) == 'c' && (ext[1] | 0x20) == 's' && (ext[2] | 0x20) == 'v';
}

std::string _null_converter(const WorkbookCell& cell)
{
    return cell_text(cell);
}

// Needs an entry for every name in kKnownColumns: read_workbook_targets uses the result of its
// lookup without testing for a missing one.
const std::map<std::string, CellConverter, std::less<>> _targets_file_converters = {
    {"target_id", &_null_converter},
    {"target", &_null_converter},
    {"sound_file_name", &_null_converter},
};

LoadedTargets load_targets(const std::string& targets_file_path)
{
    return load_targets_data(read_file(targets_file_path), targets_file_path);
}

LoadedTargets load_targets_data(std::string data, const std::string& targets_file_path)
{
    // The name alone decides how the bytes are read; the content is not looked at to tell a CSV
    // from a workbook.
    const TargetsTable table =
        is_csv_file_name(targets_file_path)
            ? read_csv_targets(std::move(data), targets_file_path)
            : read_workbook_targets(read_workbook_data(std::move(data), targets_file_path), targets_file_path);
    LoadedTargets result;
    // A missing column comes back as an error in the result, whereas a file that cannot be read as
    // CSV throws IoError. Callers have to handle both.
    if (!table.present[kId] || !table.present[kTarget]) {
        result.error = TargetsFileError{
            "Wrong targets file format",
            "targets file must contain the following fields: 'target_id', 'target'.\nOptional field: 'sound_file_name'"};
        return result;
    }
    std::vector<Target> targets;
    targets.reserve(table.rows.size());
    for (const auto& row : table.rows) {
        const std::string_view value = trim(row[kTarget]);
        const bool no_sound = is_no_sound(row[kSound]);
        // All three cells must be blank for the row to be skipped; a row holding just a sound name
        // still becomes a target.
        if (trim(row[kId]).empty() && value.empty() && (no_sound || trim(row[kSound]).empty()))
            continue; // a blank row (see the header)
        // Only the target text is trimmed. A row with id " 7" and target " 12 " keeps the space in
        // the id and gets the target "12".
        targets.emplace_back(row[kId], std::string(value), no_sound ? std::string() : row[kSound]);
    }
    result.targets = std::move(targets);
    result.has_sound_column = table.present[kSound];
    return result;
}

std::string workbook_to_csv(const std::string& workbook_path)
{
    return workbook_table_to_csv(read_workbook(workbook_path), newline());
}

void copy_targets_file(const std::string& targets_file_path, const std::string& results_path)
{
    // Everything is read or converted before the first write, so an unreadable targets file leaves
    // the folder untouched. For a workbook both copies hold the converted CSV text.
    const std::string data =
        is_csv_file_name(targets_file_path) ? read_file(targets_file_path) : workbook_to_csv(targets_file_path);
    // The copy first: a folder holding remaining_targets.csv counts as a begun
    // session, which is continued from the copy.
    write_copy(targets_file_path, join_path(results_path, original_targets_copy_filename), data);
    write_copy(targets_file_path, join_path(results_path, remaining_targets_filename), data);
}

// ---------------------------------------------------------------- index files

void save_trials(const std::string& results_path, const std::vector<Target>& targets, const std::vector<Trial>& kept)
{
    // Pointers avoid copying each trial; they hold because neither list changes before the rows
    // are written.
    std::vector<const Trial*> trials;
    for (const auto& target : targets)
        for (const auto& trial : target.trials)
            trials.push_back(&trial);
    // The file is rewritten whole, so a trial that is in neither list disappears from it.
    for (const auto& trial : kept)
        trials.push_back(&trial);
    // Gathering by target loses the recording order, and sorting by id brings it back. Trials with
    // equal ids stay as gathered, those of the targets ahead of the kept ones.
    std::stable_sort(trials.begin(), trials.end(), [](const Trial* a, const Trial* b) { return a->id < b->id; });

    std::string out;
    CsvWriter w(out);
    w.write_row({"trial_id", "target_id", "target", "rc", "time_in_session", "date", "time_in_day",
                 "traj_file_name", "sound_file_length"});
    for (const Trial* t : trials) {
        // Three decimals are kept, so 12.0344 is written as 12.034 and a continued session starts
        // from the rounded value.
        w.add_int(t->id).add(t->target_id).add(t->target).add(t->rc_code).add_fixed(t->time_in_session, 3);
        w.add(t->date).add(t->abs_time).add(t->traj_file_name);
        // An unknown length is written as an empty cell, which restore_trials reads back as
        // absent, so it is not confused with a length of 0.
        if (t->sound_file_length)
            w.add_double(*t->sound_file_length);
        else
            w.add_empty();
        w.end_row();
    }
    write_file(join_path(results_path, trials_csv_filename), out);
}

void save_remaining_targets_file(const std::string& results_path, const std::vector<Target>& targets)
{
    std::string out;
    CsvWriter w(out);
    w.write_row({"target_id", "target", "sound_file_name"});
    // Any code other than exactly "OK" keeps the target in the file, including the code of a
    // target not tried yet. When all are done the file still gets its header.
    for (const auto& target : targets)
        if (target.rc_code != "OK")
            w.write_row({target.id, target.value, target.sound_file_name});
    write_file(join_path(results_path, remaining_targets_filename), out);
}

// ---------------------------------------------------------------- continuing a session

namespace {

// Two texts of the same target id or target: equal, or the same number.
bool same_text(const std::string& a, const std::string& b, bool exact)
{
    if (a == b)
        return true;
    if (exact)
        return false;
    // Lets "7" match "7.0" or "007", as when another program has rewritten the numbers. The finite
    // test keeps two different spellings of infinity from matching, and a NaN is not equal even to
    // itself.
    const std::optional<double> x = to_decimal(a), y = to_decimal(b);
    return x && y && std::isfinite(*x) && *x == *y;
}

constexpr std::string_view kTrajectoryPrefix = "trajectory_trial_";
constexpr std::string_view kPartialSuffix = ".partial";

} // namespace

// Targets are changed in place, but not before every index row has been parsed, so a bad row
// throws with the list still as it was passed in.
RestoredTrials restore_trials(const std::string& results_path, std::vector<Target>& targets, std::ostream& warnings)
{
    RestoredTrials restored;
    std::int64_t largest_id = 0;
    // Trajectory files without an index row (a trial that was being recorded
    // when the recorder stopped) hold their ids too.
    if (is_directory(results_path))
        for (const std::string& name : list_directory(results_path))
            if (const auto id = trajectory_file_trial_id(name))
                largest_id = std::max(largest_id, *id);

    const std::string path = join_path(results_path, trials_csv_filename);
    // With no index the ids still go on from the trajectory files: files for trials 1 to 4 give 5
    // as the next id, and an empty folder gives 1.
    if (!path_exists(path)) {
        restored.next_trial_id = largest_id + 1;
        return restored;
    }
    restored.index_found = true;
    CsvReader reader = CsvReader::from_file(path);
    validate_csv_format(path, reader,
                        {"trial_id", "target_id", "target", "rc", "time_in_session", "date", "time_in_day",
                         "traj_file_name", "sound_file_length"});
    const int c_id = reader.column("trial_id"), c_target_id = reader.column("target_id");
    const int c_target = reader.column("target"), c_rc = reader.column("rc");
    const int c_time = reader.column("time_in_session"), c_date = reader.column("date");
    const int c_day = reader.column("time_in_day"), c_file = reader.column("traj_file_name");
    const int c_sound = reader.column("sound_file_length");

    std::vector<Trial> rows;
    LoadBudget budget(path);
    while (reader.read_row()) {
        const std::string where = line_location(reader.line_num(), path);
        // A cell missing from a short row is treated as an empty one, so the number parsers decide
        // whether that is allowed.
        auto text = [&](int column) { return std::string(reader.field(column).value_or("")); };
        const std::int64_t id = *parse_int("trial_id", text(c_id), where);
        // Adding 1 to this value for the next id would overflow. Ids taken from file names cannot
        // reach it, as they have at most 18 digits.
        if (id == std::numeric_limits<std::int64_t>::max())
            throw ValueError("Invalid value in " + where + ": trial_id " + shown_value(text(c_id)) +
                             " leaves no id for a next trial");
        const double time_in_session = *parse_float("time_in_session", text(c_time), where);
        Trial row(id, text(c_target_id), text(c_target), text(c_rc), time_in_session, text(c_file), text(c_date),
                  text(c_day), parse_float("sound_file_length", text(c_sound), where, true));
        // The largest id is tracked, not the last one, because nothing requires the rows to be in
        // id order.
        largest_id = std::max(largest_id, id);
        // An infinite time would otherwise stay the maximum whatever the other rows hold.
        if (std::isfinite(time_in_session))
            restored.largest_time_in_session = std::max(restored.largest_time_in_session, time_in_session);
        // Each row is kept twice while it is matched.
        budget.charge(2 * (sizeof(Trial) + row.target_id.size() + row.target.size() + row.rc_code.size() +
                           row.date.size() + row.abs_time.size() + row.traj_file_name.size()));
        rows.push_back(std::move(row));
    }
    warn_extra_fields(reader, warnings);

    // Targets by id text, so a long index against a long list stays fast.
    std::unordered_map<std::string, std::vector<size_t>> by_id;
    // Several targets may share an id, so each id keeps a list of positions, in the order of the
    // targets.
    for (size_t i = 0; i < targets.size(); ++i)
        by_id[targets[i].id].push_back(i);
    auto find_target = [&](const Trial& row) -> Target* {
        // The exact pass runs over all targets before any numeric match is tried. For a row with
        // id "1" and target "20", a target "1", "20" is found even if "1.0", "20.0" stands earlier
        // in the list. The numeric pass compares against the whole list, so it is left for rows
        // that found nothing by text.
        for (bool exact : {true, false}) {
            if (exact) {
                const auto found = by_id.find(row.target_id);
                if (found == by_id.end())
                    continue;
                for (size_t i : found->second)
                    if (targets[i].value == row.target)
                        return &targets[i];
            } else {
                for (Target& target : targets)
                    if (same_text(target.id, row.target_id, false) && same_text(target.value, row.target, false))
                        return &target;
            }
        }
        return nullptr;
    };
    for (Trial& row : rows) {
        Target* target = find_target(row);
        if (!target) {
            // Handed back to the caller instead of dropped; save_trials takes such trials in its
            // `kept` list.
            restored.unmatched.push_back(std::move(row));
            continue;
        }
        // An "OK" sticks: codes "OK" then "ERR" leave "OK", so the target is not put back among
        // the remaining ones. Without an "OK", the last row decides. The code has to be copied
        // before the row is moved away below.
        if (target->rc_code != "OK")
            target->rc_code = row.rc_code;
        target->trials.push_back(std::move(row));
    }
    restored.next_trial_id = largest_id + 1;
    return restored;
}

std::optional<std::int64_t> trajectory_file_trial_id(std::string_view name)
{
    // Expects names such as "trajectory_trial_12_target_5.csv", which gives 12. What follows
    // "_target_" is not checked, apart from the ending.
    if (name.substr(0, kTrajectoryPrefix.size()) != kTrajectoryPrefix || name.size() < 4 ||
        name.substr(name.size() - 4) != ".csv")
        return std::nullopt;
    name.remove_prefix(kTrajectoryPrefix.size());
    const size_t digits = name.find_first_not_of("0123456789");
    // `digits` is the number of leading digits. Stopping at 18 keeps the sum below from
    // overflowing, as eighteen nines still fit in 64 bits.
    if (digits == 0 || digits == std::string_view::npos || digits > 18 || name.substr(digits, 8) != "_target_")
        return std::nullopt;
    std::int64_t id = 0;
    for (char c : name.substr(0, digits))
        id = id * 10 + (c - '0');
    return id;
}

// A single matching file is enough, even one trajectory without an index. A folder that cannot be
// listed counts as holding no session.
bool folder_holds_session(const std::string& folder)
{
    std::vector<std::string> names;
    try {
        names = list_directory(folder);
    } catch (const IoError&) {
        return false;
    }
    for (const std::string& name : names)
        if (name == trials_csv_filename || name == remaining_targets_filename ||
            name == original_targets_copy_filename || name == session_record_filename ||
            trajectory_file_trial_id(name))
            return true;
    return false;
}

std::vector<std::string> remove_stale_trajectory_partials(const std::string& folder)
{
    // The leading dot sets partial files apart from finished ones, which trajectory_file_trial_id
    // recognises by a name without it. Only the name is compared, so a partial still being written
    // would be deleted too.
    static const std::string prefix = "." + std::string(kTrajectoryPrefix);
    std::vector<std::string> removed;
    for (const std::string& name : list_directory(folder)) {
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + kPartialSuffix.size() ||
            name.compare(name.size() - kPartialSuffix.size(), kPartialSuffix.size(), kPartialSuffix) != 0)
            continue;
        const std::string path = join_path(folder, name);
        // A folder that happens to have such a name is left alone.
        if (!is_regular_file(path))
            continue;
        delete_file(path);
        removed.push_back(name);
    }
    return removed;
}

// ---------------------------------------------------------------- trajectory files

std::string format_trajectory_time(std::int64_t ticks)
{
    std::string s;
    std::uint64_t magnitude = static_cast<std::uint64_t>(ticks);
    if (ticks < 0) {
        s += '-';
        // Negating as an unsigned number also works for the smallest 64-bit value, whose positive
        // counterpart does not fit in a signed one.
        magnitude = 0 - magnitude;
    }
    const std::uint64_t per_second = static_cast<std::uint64_t>(Clock::ticks_per_second);
    s += std::to_string(magnitude / per_second);
    s += '.';
    std::uint64_t frac = magnitude % per_second;
    // Whole seconds keep one decimal, so 2 seconds is written as "2.0".
    if (frac == 0) {
        s += '0';
        return s;
    }
    char digits[4];
    // Filling from the right keeps the leading zeros of the fraction. At 10000 ticks a second, 50
    // ticks give the digits 0050, and dropping the last zero leaves "0.005".
    for (int i = 3; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + frac % 10);
        frac /= 10;
    }
    int n = 4;
    // Stops before the start of the array because a fraction of 0 has already returned, so some
    // digit is not zero.
    while (digits[n - 1] == '0')
        --n;
    s.append(digits, static_cast<size_t>(n));
    return s;
}

void write_trajectory_file(const std::string& path, const std::vector<TrajectoryPoint>& points, Sync sync)
{
    std::string out(kTrajectoryHeader);
    out += newline();
    // 24 bytes a row is only an estimate to save reallocations; longer rows still fit.
    out.reserve(points.size() * 24 + out.size());
    // Positions and pressure become whole numbers, with halves rounded away from zero: 2.5 gives 3
    // and -2.5 gives -3. Times turn from seconds into ticks, so they are formatted like those of a
    // live recording.
    for (const auto& p : points)
        append_row_text(out, TrajectoryRow{std::llround(p.x), std::llround(p.y), std::llround(p.z),
                                           std::llround(p.t * static_cast<double>(Clock::ticks_per_second))});
    write_file(path, out, sync);
}

// Time zero is the moment of construction until reset_start_time or restart moves it. The clock
// and the prompt are kept as pointers, so both must outlive the trajectory.
Trajectory::Trajectory(std::string filename_, std::string filepath_, Clock& clock, Prompt& prompt)
    : filename(std::move(filename_)),
      filepath(std::move(filepath_)),
      start_time(clock.monotonic_ticks()),
      clock_(&clock),
      prompt_(&prompt)
{
}

std::string Trajectory::full_path() const
{
    return join_path(filepath, filename);
}

// Does not return normally: the message is shown first, then an IoError carrying the system's code
// goes on to whoever asked for the write.
void Trajectory::fail_write(const IoError& cause)
{
    prompt_->critical(nullptr, qs(kFileAccessTitle),
                      QStringLiteral("Penvora couldn't save Trajectory file. Last trial trajectory wasn't saved. "
                                     "If the problem repeats, restart the session."));
    throw IoError("Error writing trajectory file in:" + full_path(), cause.error_code());
}

void Trajectory::open_traj_file(std::string_view request)
{
    if (request != "header")
        throw ValueError("open_traj_file: unknown request \"" + std::string(request) + "\"");
    // A file that already holds rows keeps them and gets no second header.
    std::string line(kTrajectoryHeader);
    line += newline();
    try {
        append_or_create(full_path(), line, {});
    } catch (const IoError& e) {
        fail_write(e);
    }
}

// Each sample is appended by a call of its own instead of being gathered, so a recorder that stops
// mid-trial leaves the earlier rows in the file.
void Trajectory::open_traj_file(const TrajectoryRow& row)
{
    std::string line;
    append_row_text(line, row);
    try {
        append_file(full_path(), line);
    } catch (const IoError& e) {
        fail_write(e);
    }
}

void Trajectory::add_row(std::int64_t x_cord, std::int64_t y_cord, std::int64_t pressure)
{
    add_row(x_cord, y_cord, pressure, clock_->monotonic_ticks());
}

// `taken_at` must come from the same clock as start_time, since the two are subtracted.
void Trajectory::add_row(std::int64_t x_cord, std::int64_t y_cord, std::int64_t pressure, std::int64_t taken_at)
{
    // Times in the file never run backwards or below 0. With a start of 1000 and a last time of
    // 250, a sample taken at 1200 would get 200 and is written as 250.
    const std::int64_t time = std::max({taken_at - start_time, last_time_, std::int64_t{0}});
    open_traj_file(TrajectoryRow{x_cord, y_cord, pressure, time});
    // Reached only if the append succeeded, so the last time and the tally cover just the rows
    // that were written.
    last_time_ = time;
    timing_.add(x_cord, y_cord, pressure, time);
}

void Trajectory::reset_start_time()
{
    start_time = clock_->monotonic_ticks();
    // Must go back to 0 together with the start; otherwise add_row would hold the new samples at
    // the old last time until the clock caught up.
    last_time_ = 0;
    timing_ = TimingTally();
}

void Trajectory::restart()
{
    std::string line(kTrajectoryHeader);
    line += newline();
    // The file is emptied down to its header before the clock and tally are reset, so if this
    // write throws, both still describe the old recording.
    write_file(full_path(), line);
    reset_start_time();
}

std::vector<TurnedRow> _read_turned_rows(CsvReader& reader, int angle)
{
    if (angle % 90 != 0)
        throw ValueError("rotate_trajectory_file: the angle " + std::to_string(angle) +
                         " is not a multiple of 90 degrees");
    // A turn by (180 - angle) degrees counterclockwise with y up.
    static constexpr int kCos[4] = {1, 0, -1, 0};
    static constexpr int kSin[4] = {0, 1, 0, -1};
    // Counts quarter turns, wrapped into 0 to 3 because % keeps the sign. Angle 270 gives -1, then
    // 3; angle 90 gives 1, which takes (3, 5) to (-5, 3). Angle 180 leaves the points as they are,
    // and angle 0 is a half turn.
    const int quarter = (((180 - angle) / 90) % 4 + 4) % 4;
    const std::int64_t c = kCos[quarter];
    const std::int64_t s = kSin[quarter];

    std::vector<TurnedRow> rows;
    const int cx = reader.column("x"), cy = reader.column("y");
    const int cp = reader.column("pressure"), ct = reader.column("time");
    if (cx < 0 || cy < 0 || cp < 0 || ct < 0)
        throw ValueError("missing column");
    while (reader.read_row()) {
        const auto x = reader.field(cx), y = reader.field(cy);
        const auto p = reader.field(cp), t = reader.field(ct);
        // One bad row gives up the whole file, so a trajectory is never turned in part.
        if (!x || !y || !p || !t)
            throw ValueError("short row");
        const auto xv = to_decimal(*x), yv = to_decimal(*y);
        // The limit lies below 2^53, up to which a double holds every whole number exactly, and
        // well inside the 64-bit range of the casts below.
        if (!xv || !yv || std::fabs(*xv) > 1e15 || std::fabs(*yv) > 1e15)
            throw ValueError("not a position");
        // One of c and s is 0 and the other 1 or -1, so the turn adds no error of its own. Halves
        // go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
        const double nx = round_half_even(static_cast<double>(c) * *xv - static_cast<double>(s) * *yv);
        const double ny = round_half_even(static_cast<double>(s) * *xv + static_cast<double>(c) * *yv);
        rows.push_back({static_cast<std::int64_t>(nx), static_cast<std::int64_t>(ny), *p, *t});
    }
    return rows;
}

bool Trajectory::rotate_trajectory_file(int angle)
{
    // Tested ahead of the try block, because the same exception from _read_turned_rows would be
    // caught there and shown as a file that cannot be loaded.
    if (angle % 90 != 0)
        throw ValueError("rotate_trajectory_file: the angle " + std::to_string(angle) +
                         " is not a multiple of 90 degrees");
    using Row = TurnedRow;
    std::vector<Row> rows;
    // Declared outside the try block so that the reader lives until the rows have been written
    // out.
    std::optional<CsvReader> reader;
    try {
        reader.emplace(CsvReader::from_file(full_path()));
        rows = _read_turned_rows(*reader, angle);
    } catch (const Error&) {
        prompt_->critical(nullptr, qs(kFileAccessTitle), QStringLiteral("Penvora couldn't load the trajectory file."));
        return false;
    }

    // Starting at 0 means only negative positions cause a shift: x values -5 and -2 become 0 and
    // 3, while 4 and 9 stay where they are.
    std::int64_t min_x = 0, min_y = 0;
    for (const Row& r : rows) {
        min_x = std::min(min_x, r.x);
        min_y = std::min(min_y, r.y);
    }
    std::string out;
    CsvWriter w(out);
    // Just these four columns are written back, so any further column of the old file is lost.
    // Pressure and time keep the text they were read with.
    w.write_row({"x", "y", "pressure", "time"});
    for (const Row& r : rows) {
        w.add_int(r.x - min_x).add_int(r.y - min_y).add(r.pressure).add(r.time);
        w.end_row();
    }
    try {
        // One rename replaces the file: a crash mid-write cannot leave half a trajectory.
        write_file(full_path(), out);
    } catch (const IoError& e) {
        // The box's text is fixed; the reason goes to the error stream.
        std::cerr << ("ERROR: " + std::string(e.what()) + "\n") << std::flush;
        // A failed write ends in false, not in an exception as it does while recording, so the
        // caller must look at the result.
        prompt_->critical(nullptr, qs(kFileAccessTitle), QStringLiteral("Rotation was not applied to active trajectory"));
        return false;
    }
    return true;
}

} // namespace penvora::recorder::dataio
