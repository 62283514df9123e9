/*
 * Turns one coded trial into rows of three tables plus a trajectory file, and replaces, removes or
 * rebuilds such rows. Saving and deleting share one path: the text of the new parts is built in
 * memory, each table is read without the trial's old rows, and change_trial_coding hands the
 * results to a FolderChange that puts them in place together. Stroke numbers tie the trajectory
 * file to strokes.csv, so both must be written from the same stroke list in the same order. The
 * standalone helpers write a single file directly, outside such a change, and the maintenance
 * functions rebuild the strokes table from loaded trials or from trajectory files.
 */
#include "saving.h"

#include "characterstable.h"
#include "codedfolder.h"
#include "folderchange.h"
#include "loader.h"

#include "penvora/csv.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/folderlock.h"
#include "penvora/numbers.h"
#include "penvora/utils.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <tuple>

namespace penvora::encoder::dataio {

namespace {

// The order must match the order in which trajectory_text adds its cells.
// compute_strokes_from_trajectory finds stroke, char_num and pen_down by these names when it reads
// such a file back.
const std::vector<std::string> kTrajCols = {"char_num", "stroke", "pen_down", "x", "y", "pressure", "time"};

// Uses the same writer as the rows, so header and rows share their quoting and line ends.
std::string header_line(const std::vector<std::string>& columns)
{
    std::string text;
    CsvWriter(text).write_row(columns);
    return text;
}

// A whole-number cell of a table being rewritten or read: the plain form
// without building a message, parse_int (and its message) otherwise.
std::int64_t int_cell(std::optional<std::string_view> cell, std::string_view name, long line,
                      std::string_view file)
{
    // The quick path counts only when the number fills the whole cell: "12" is returned here,
    // while "12a" stops before the end of the cell and goes on to parse_int.
    if (cell && !cell->empty()) {
        std::int64_t v = 0;
        const char* b = cell->data();
        const char* e = b + cell->size();
        const auto res = std::from_chars(b, e, v);
        if (res.ec == std::errc() && res.ptr == e)
            return v;
    }
    // An absent cell is passed as empty text, so a row too short to have the column is treated
    // like one whose cell is empty.
    return *parse_int(name, cell.value_or(std::string_view()), line_location(line, file));
}

// Extra fields that are empty are what some spreadsheets leave; extra values
// mean the row's columns are shifted, and rewriting it would lose them.
void check_row_width(const CsvReader& reader, std::string_view file)
{
    // With a header of 5 columns, a row of 7 fields passes when the last two are empty and throws
    // when either holds a value. Rows that are too short pass; scan_table fills them up when it
    // rewrites them.
    const size_t width = reader.header().size();
    for (size_t i = width; i < reader.size(); ++i)
        if (!reader.fields()[i].empty())
            throw ValueError("Invalid format in line " + std::to_string(reader.line_num()) + " in " +
                             std::string(file) + ": the row has " + std::to_string(reader.size()) +
                             " fields but the header has " + std::to_string(width));
}

// The order of the cells must follow strokes_cols, which is written as the header of the same
// table.
void write_stroke_row(CsvWriter& w, const StrokeRow& row)
{
    w.add_int(row.trial_id).add_int(row.sub_trial_num).add_int(row.char_num).add_int(row.stroke);
    w.add_int(row.on_paper).end_row();
}

// An empty list still gives the header line, so the file stays readable as a strokes table.
std::string strokes_text(const std::vector<StrokeRow>& rows)
{
    std::string text = header_line(strokes_cols);
    CsvWriter w(text);
    for (const auto& row : rows)
        write_stroke_row(w, row);
    return text;
}

// Only an absent number is an error. 0 is a valid value here: save_trial gives it to the movements
// between characters. The `where` text puts the calling operation at the front of the message.
std::int64_t char_num_of(const manip::UiStroke& stroke, const char* where)
{
    if (!stroke.char_num)
        throw ProgramError(std::string(where) + ": stroke #" + std::to_string(stroke.stroke_num) +
                           " has no character number");
    return *stroke.char_num;
}

// Runs over the whole list before any text is built, because trajectory_text then dereferences
// each stroke and its char_num without looking again. The number returned by char_num_of is
// dropped; the call is made for its exception.
void check_strokes(const std::vector<manip::UiStrokePtr>& strokes, const char* where)
{
    for (const auto& s : strokes) {
        if (!s)
            throw ProgramError(std::string(where) + ": a stroke is null");
        char_num_of(*s, where);
    }
}

// The target id as it may appear in a file name of the folder.
std::string file_name_part(std::string_view text)
{
    // An id such as "a/b" becomes "a_b", so it cannot turn part of the file name into a folder.
    // The colon is replaced on Windows only.
    std::string part(text);
    for (char& c : part)
        if (c == '/' || c == '\\' || c == '\0' || (is_windows() && c == ':'))
            c = '_';
    return part;
}

// Trial 7 with target 12 gives "trajectory_trial_7_target_12.csv" for sub-trial 1 and
// "trajectory_trial_7_2_target_12.csv" for sub-trial 2. The name depends on these three values
// alone, so coding the same sub-trial again gives the same name, a case change_trial_coding has to
// allow for.
std::string coded_traj_name(std::int64_t trial_id, std::int64_t sub_trial_num, std::string_view target_id)
{
    std::string name = "trajectory_trial_" + std::to_string(trial_id);
    if (sub_trial_num != 1)
        name += "_" + std::to_string(sub_trial_num);
    name += "_target_";
    name += file_name_part(target_id);
    name += ".csv";
    return name;
}

} // namespace

// ---------------------------------------------------------------- saving

namespace {

// Strokes are numbered 1, 2, ... by their place in the list, not by their own stroke_num. A stroke
// without samples uses up a number but leaves no row: if the second of three is empty, the file
// holds strokes 1 and 3.
std::string trajectory_text(const std::vector<manip::UiStrokePtr>& strokes)
{
    check_strokes(strokes, "save_trajectory");
    size_t n_points = 0;
    for (const auto& s : strokes)
        n_points += s->trajectory.size();

    std::string text = header_line(kTrajCols);
    // 40 bytes a row is an estimate that spares repeated growth; longer rows still fit, as the
    // string grows when needed.
    text.reserve(text.size() + n_points * 40);
    CsvWriter w(text);
    std::int64_t num = 0;
    for (const auto& s : strokes) {
        ++num;
        const std::int64_t char_num = *s->char_num;
        const int pen_down = s->on_paper ? 1 : 0;
        for (const auto& p : s->trajectory) {
            w.add_int(char_num).add_int(num).add_int(pen_down).add_double(p.x()).add_double(p.y());
            // Zero, negative and NaN pressure all fail this test and are written as a plain 0.
            if (p.z() > 0)
                w.add_double(p.z());
            else
                w.add("0");
            w.add_fixed(p.t(), 3).end_row();
        }
    }
    return text;
}

// Gives rows without a header, since they are added to a table that may already have one; the
// caller supplies the header for a new file.
std::string strokes_rows_text(const std::vector<manip::UiStrokePtr>& strokes, const RawTrial& trial,
                              std::int64_t sub_trial_num)
{
    check_strokes(strokes, "append_to_strokes_file");
    std::string rows;
    CsvWriter w(rows);
    // Position plus 1 is the numbering trajectory_text uses, which lets the loader match samples
    // to strokes. Changing one of the two without the other would give samples to the wrong
    // strokes.
    for (size_t i = 0; i < strokes.size(); ++i)
        write_stroke_row(w, _stroke_as_col(*strokes[i], static_cast<std::int64_t>(i) + 1, sub_trial_num, trial));
    return rows;
}

// The cells must be added in the order of trials_index_cols, the header this row is filed under.
// Absent texts become empty cells, whereas an absent sound length becomes 0.
std::string index_row_text(std::int64_t trial_id, std::int64_t sub_trial_num, std::string_view target_id,
                           std::string_view target, std::string_view response,
                           const std::optional<std::string>& trial_start_time, const std::optional<std::string>& rc,
                           std::optional<double> sound_file_length, std::string_view traj_file_name,
                           const std::optional<std::string>& time_in_day, const std::optional<std::string>& date,
                           bool has_corrections)
{
    std::string row;
    CsvWriter w(row);
    w.add_int(trial_id).add(target_id).add_int(sub_trial_num).add(target).add(response);
    w.add(trial_start_time.value_or("")).add(rc.value_or("")).add_int(has_corrections ? 1 : 0);
    w.add(traj_file_name).add(time_in_day.value_or("")).add(date.value_or(""));
    // The raw reader gives 0 for an empty cell, which is written as it was read: 0.
    if (!sound_file_length || *sound_file_length == 0)
        w.add_int(0);
    else
        w.add_double(*sound_file_length);
    w.end_row();
    return row;
}

// What one sub-trial's new coding adds to the folder; a part left absent
// adds nothing (append_to_trial_index adds the index row alone).
struct NewCoding {
    std::optional<std::pair<std::string, std::string>> trajectory; // file name, content
    std::optional<std::string> index_row;
    std::optional<std::string> strokes_rows;
    // Comes with a header of its own, which is used only when characters.csv is missing or empty.
    std::optional<charvalues::CharLevelTableText> characters;
};

// A table with rows added at its end: the header first when the file is
// missing or empty; a last line without its line end gets one.
std::string with_rows(const std::optional<std::string>& table, std::string_view header, std::string_view rows)
{
    // A missing table and an empty one are treated alike, and only then is the header written;
    // otherwise the table keeps the header it has.
    if (!table || table->empty())
        return std::string(header) + std::string(rows);
    std::string text = *table;
    // Without this, adding "3,4" to a table that ends in "1,2" with no line end would give the
    // single row "1,23,4".
    if (text.back() != '\n' && text.back() != '\r')
        text += newline();
    text += rows;
    return text;
}

// How a failed save or delete reads to the coder: the operation, then the
// file and the system's reason, then what became of the folder.
[[noreturn]] void rethrow_for_coder(const std::string& what_failed, const std::string& folder_state)
{
    // Throws again the exception being handled, so this function may be called only from inside a
    // catch block; elsewhere the bare throw ends the program. Both callers arrive with an IoError,
    // so the narrower types have to be tried before IoError itself, which would take them all.
    try {
        throw;
    } catch (const ChangeNotInPlaceError& e) {
        // `folder_state` is left out here: it says the folder is unchanged, which is untrue once
        // the change counts as made.
        throw ChangeNotInPlaceError(what_failed + " is done, but not all of its files could be put in place: " +
                                        e.what() + ". The folder already reads as after it, and the encoder " +
                                        "completes it the next time it opens the folder.",
                                    e.error_code());
    } catch (const FileNotFoundError& e) {
        throw FileNotFoundError(what_failed + " failed: " + e.what() + ". " + folder_state, e.error_code());
    } catch (const IoError& e) {
        throw IoError(what_failed + " failed: " + e.what() + ". " + folder_state, e.error_code());
    }
}

const char* const kUnchangedSaved = "The folder is unchanged: the trial's earlier coding, if it had one, is intact.";
const char* const kUnchangedDeleted = "The folder is unchanged: the trial's coding is intact.";

// Replaces, as one change of the folder (folderchange.h), the coding of
// trial `trial_id` (of its sub-trial `scope`, or of all its sub-trials) by
// `coding`, or removes it when `coding` is null. Each table is read and
// checked whole before anything is written.
void change_trial_coding(const std::string& dir, std::int64_t trial_id, std::optional<std::int64_t> scope,
                         const NewCoding* coding, std::ostream& out)
{
    // Made before the first table is read and kept until the commit, so all reading and writing
    // below falls within its lifetime.
    FolderChange change(dir);

    const std::string index_path = trial_index_filename(dir);
    // Gathered while the index still holds the rows to be replaced; once those rows are gone, so
    // are the names of the trajectory files that belonged to them.
    const std::vector<std::string> old_files = traj_filenames(index_path, trial_id, scope);

    struct Table {
        std::string name;
        // Points at an absent value when the table gets no new rows and is only to lose old ones.
        // The pointer itself is not null, and what it points at must outlive the list of tables.
        const std::optional<std::string>* rows;
        std::string header;
    };
    // Gives the tables something to point at when a coding is being deleted and there is no
    // NewCoding.
    static const std::optional<std::string> none;
    std::optional<std::string> character_rows;
    std::string character_header;
    if (coding && coding->characters) {
        character_rows = coding->characters->rows;
        character_header = coding->characters->header;
    }
    // Tables in the order their files are put in place: the index, which
    // names the rest, last.
    const std::vector<Table> tables = {
        {"strokes.csv", coding ? &coding->strokes_rows : &none, header_line(strokes_cols)},
        {"characters.csv", &character_rows, character_header},
        {"trials.csv", coding ? &coding->index_row : &none, header_line(trials_index_cols)},
    };
    std::vector<std::pair<std::string, std::string>> new_tables;
    // Three outcomes are possible for a table. With new rows it is written as the kept rows plus
    // the new ones; with none, it is written only if rows were taken out; otherwise it is left as
    // it is. The results wait in new_tables, so a malformed third table stops the operation before
    // the first is replaced.
    for (const Table& table : tables) {
        const std::string path = join_path(dir, table.name);
        std::optional<TableWithout> kept = _table_without(path, trial_id, scope);
        if (*table.rows)
            new_tables.emplace_back(table.name,
                                    with_rows(kept ? std::optional<std::string>(std::move(kept->text)) : std::nullopt,
                                              table.header, **table.rows));
        else if (kept && kept->removed)
            new_tables.emplace_back(table.name, std::move(kept->text));
    }

    // The trajectory goes in ahead of the tables, so the index row that names it comes after it.
    if (coding && coding->trajectory)
        change.replace(coding->trajectory->first, coding->trajectory->second);
    for (const auto& [name, text] : new_tables)
        change.replace(name, text);
    for (const auto& name : old_files) {
        // Coding a sub-trial again usually gives its trajectory file the same name as before. That
        // name then stands among the old files too, and removing it would take away the file just
        // replaced above.
        if (name.empty() || (coding && coding->trajectory && name == coding->trajectory->first))
            continue;
        // A crafted or damaged index must not delete files elsewhere.
        if (!is_plain_file_name(name) || name == kChangeRecordName || name == kLockFileName) {
            out << "ERROR: Invalid data in " << index_path << ": the trajectory file name \"" << shown_value(name)
                << "\" of trial #" << trial_id << " is not a file name in the folder; it was not deleted\n";
            continue;
        }
        // An index row may name one of the tables as its trajectory. The tables are kept, since
        // they also hold the rows of other trials.
        if (name != "trials.csv" && name != "strokes.csv" && name != "characters.csv")
            change.remove(name);
    }
    change.commit();
}

// Gives "trial #4 (sub-trial 2)", or just "trial #4" when all sub-trials are meant.
std::string sub_trial_text(std::int64_t trial_id, std::optional<std::int64_t> sub_trial_num)
{
    std::string text = "trial #" + std::to_string(trial_id);
    if (sub_trial_num)
        text += " (sub-trial " + std::to_string(*sub_trial_num) + ")";
    return text;
}

} // namespace

void save_trial(const RawTrial& raw_trial, const std::string& response, const std::string& trial_rc,
                const manip::UiCharacterList& characters, std::int64_t sub_trial_num, const std::string& out_dir,
                std::ostream& out, Replaces replaces)
{
    // Caller errors are found before anything is written.
    for (const auto& c : characters) {
        // This is a pass of its own because the loop further down changes the strokes: a null
        // found halfway through that loop would leave some of the caller's strokes renumbered.
        if (!c)
            throw ProgramError("save_trial: a character is null");
        for (const auto& s : c->strokes)
            if (!s)
                throw ProgramError("save_trial: a stroke of character #" + std::to_string(c->char_num) + " is null");
    }

    // Computed once and used both for the file and for the index cell, so that the index names the
    // file actually written.
    const std::string traj_name = coded_traj_name(raw_trial.trial_id, sub_trial_num, raw_trial.target_id);
    const bool has_corrections =
        std::any_of(characters.begin(), characters.end(), [](const auto& c) { return c->extends.has_value(); });

    // The movements before a character's first contact and after its last
    // one are the spaces between characters; those inside it stay in it.
    std::vector<manip::UiStrokePtr> strokes;
    // Writes into the caller's own stroke objects. For character 3 with strokes up, down, up,
    // down, up, the numbers become 0, 3, 3, 3, 0. Only the first and the last stroke are looked
    // at, so with up, up, down the second stroke keeps 3.
    for (const auto& c : characters) {
        for (const auto& s : c->strokes)
            s->char_num = c->char_num;
        // A character without strokes has no front or back to look at, and adds nothing to the
        // list.
        if (!c->strokes.empty()) {
            if (!c->strokes.front()->on_paper)
                c->strokes.front()->char_num = 0;
            if (!c->strokes.back()->on_paper)
                c->strokes.back()->char_num = 0;
        }
        // The order of this joined list sets the stroke numbers, which run on through the whole
        // trial and do not restart at each character.
        strokes.insert(strokes.end(), c->strokes.begin(), c->strokes.end());
    }

    // Everything is computed before the folder is touched: a sub-trial that
    // cannot be measured changes nothing.
    NewCoding coding;
    // From here on the strokes must carry their final char_num, including the zeros set above,
    // because the trajectory, the strokes rows and the characters rows are all computed from them.
    coding.trajectory.emplace(traj_name, trajectory_text(strokes));
    coding.index_row = index_row_text(raw_trial.trial_id, sub_trial_num, raw_trial.target_id, raw_trial.stimulus,
                                      response, raw_trial.time_in_session, trial_rc, raw_trial.sound_file_length,
                                      traj_name, raw_trial.time_in_day, raw_trial.date, has_corrections);
    coding.strokes_rows = strokes_rows_text(strokes, raw_trial, sub_trial_num);
    coding.characters =
        characters_rows_text(raw_trial, sub_trial_num, trial_rc, response, characters, strokes, out);

    // An absent scope matches every sub-trial. If trial 5 has sub-trials 1 and 2, saving sub-trial
    // 1 with WholeTrial removes the rows and trajectory files of both, while otherwise sub-trial 2
    // stays.
    const std::optional<std::int64_t> scope =
        replaces == Replaces::WholeTrial ? std::nullopt : std::optional<std::int64_t>(sub_trial_num);
    // Only IoError is reworded for the coder; an error of another type passes through with its own
    // message.
    try {
        change_trial_coding(out_dir, raw_trial.trial_id, scope, &coding, out);
    } catch (const IoError&) {
        rethrow_for_coder("Saving " + sub_trial_text(raw_trial.trial_id, sub_trial_num), kUnchangedSaved);
    }
}

// The null coding makes the shared change a pure removal. Without a sub_trial_num all sub-trials
// of the trial go, and a trial with no rows leaves the tables unwritten.
void delete_trial(const std::string& dir_name, std::int64_t trial_id, std::optional<std::int64_t> sub_trial_num,
                  std::ostream& out)
{
    try {
        change_trial_coding(dir_name, trial_id, sub_trial_num, nullptr, out);
    } catch (const IoError&) {
        rethrow_for_coder("Deleting the coding of " + sub_trial_text(trial_id, sub_trial_num), kUnchangedDeleted);
    }
}

void append_to_trial_index(const std::string& dir_name, std::int64_t trial_id, std::int64_t sub_trial_num,
                           std::string_view target_id, std::string_view target, std::string_view response,
                           const std::optional<std::string>& trial_start_time, const std::optional<std::string>& rc,
                           std::optional<double> sound_file_length, std::string_view traj_file_name,
                           const std::optional<std::string>& time_in_day, const std::optional<std::string>& date,
                           bool has_corrections, std::ostream& out)
{
    // Goes through the same change as a save, so an index row already there for this sub-trial is
    // replaced and not doubled. Unlike in save_trial, an IoError reaches the caller in its own
    // words.
    NewCoding coding;
    coding.index_row = index_row_text(trial_id, sub_trial_num, target_id, target, response, trial_start_time, rc,
                                      sound_file_length, traj_file_name, time_in_day, date, has_corrections);
    change_trial_coding(dir_name, trial_id, sub_trial_num, &coding, out);
}

namespace {

// A row of `width` fields none of which was quoted or needs quotes lies in
// the reader's buffer as one run "a,b,c", exactly as the writer would write
// it; most rows of our tables are such rows, and copying the run is much
// faster than writing field by field.
std::optional<std::string_view> plain_record(const std::vector<std::string_view>& fields, size_t width)
{
    // A single field has no neighbour to measure against, and a row of another width has to be
    // padded or cut by the writer. This test also keeps front() and back() off an empty list.
    if (width < 2 || fields.size() != width)
        return std::nullopt;
    // Each field must start one byte, the separator, after the end of the one before. In "a,b" the
    // fields start at 0 and 2, and 0 + 1 + 1 = 2. A closing quote after a field puts a further
    // byte in between, and the row is then written field by field.
    for (size_t i = 1; i < width; ++i)
        if (fields[i].data() != fields[i - 1].data() + fields[i - 1].size() + 1)
            return std::nullopt;
    const std::string_view run(fields.front().data(),
                               static_cast<size_t>(fields.back().data() + fields.back().size() - fields.front().data()));
    // A quote character inside the run means that some field needs the writer's quoting.
    if (run.find('"') != std::string_view::npos)
        return std::nullopt;
    return run;
}

// One pass over a table: every row is checked; the rows to keep are added to
// `kept_text` through `kept` (which writes into it) when they are given.
// Returns whether any row is to be removed.
bool scan_table(CsvReader& reader, const std::string& filename, std::int64_t trial_id,
                std::optional<std::int64_t> sub_trial_num, CsvWriter* kept, std::string* kept_text)
{
    // Both columns are known to exist, because _table_without validates the format before calling
    // this.
    const int c_trial = reader.column("trial_id");
    const int c_sub = reader.column("sub_trial_num");
    const size_t width = reader.header().size();
    bool any = false;
    while (reader.read_row()) {
        // Comes before the test for removal, so even a row about to be dropped must be well
        // formed; one bad row anywhere in the table stops the change.
        check_row_width(reader, filename);
        const long line = reader.line_num();
        const std::int64_t row_trial = int_cell(reader.field(c_trial), "trial_id", line, filename);
        const std::int64_t row_sub = int_cell(reader.field(c_sub), "sub_trial_num", line, filename);
        // Without a sub_trial_num, the trial number alone decides.
        if (row_trial == trial_id && (!sub_trial_num || row_sub == *sub_trial_num)) {
            any = true;
            continue;
        }
        if (kept) {
            // The run goes straight into the string that `kept` also writes to. The two can be
            // mixed because each adds whole rows, line end included.
            if (const auto run = plain_record(reader.fields(), width)) {
                kept_text->append(*run);
                kept_text->append(newline());
                continue;
            }
            // A row shorter than the header gets empty cells up to its width. Fields past the
            // header are dropped, and check_row_width has already made sure they are empty.
            for (size_t c = 0; c < width; ++c)
                kept->add(c < reader.size() ? reader.fields()[c] : std::string_view());
            kept->end_row();
        }
    }
    return any;
}

} // namespace

std::optional<TableWithout> _table_without(const std::string& filename, std::int64_t trial_id,
                                           std::optional<std::int64_t> sub_trial_num)
{
    // Absent means there is no file, which differs from a result whose `removed` is false: that
    // one carries the text of an existing table with nothing to take out.
    if (!path_exists(filename))
        return std::nullopt;
    std::string data = read_file(filename);
    {
        // Works on a copy, so that a table with nothing to remove can be returned byte for byte as
        // it was read.
        CsvReader check(std::string(data), filename);
        validate_csv_format(filename, check, {"trial_id", "sub_trial_num"});
        // Most saves find nothing to remove: the table is then only checked.
        if (!scan_table(check, filename, trial_id, sub_trial_num, nullptr, nullptr))
            return TableWithout{false, std::move(data)};
    }
    // The reader unquotes fields in its own buffer, so the pass that builds
    // the new table reads the text afresh (and checks it again).
    std::string text;
    text.reserve(data.size() + 1024);
    CsvReader reader(std::move(data), filename);
    validate_csv_format(filename, reader, {"trial_id", "sub_trial_num"});
    // The table's own header is written back, not the standard one, so columns beyond the usual
    // ones survive together with their cells.
    text += header_line(reader.header());
    CsvWriter w(text);
    scan_table(reader, filename, trial_id, sub_trial_num, &w, &text);
    return TableWithout{true, std::move(text)};
}

// Writes the file only if a row was removed, and touches neither the other tables nor the
// trajectory files.
void remove_trial_from_index_file(const std::string& filename, std::int64_t trial_id,
                                  std::optional<std::int64_t> sub_trial_num)
{
    const std::optional<TableWithout> kept = _table_without(filename, trial_id, sub_trial_num);
    if (kept && kept->removed)
        write_file(filename, kept->text);
}

// Only the target id is taken from `trial`; the number in the name is the separate `trial_id`
// argument. The function builds the path and creates no file.
std::string create_traj_file_name(const std::string& out_dir, std::int64_t sub_trial_num, const RawTrial& trial,
                                  std::int64_t trial_id)
{
    return out_dir + "/" + coded_traj_name(trial_id, sub_trial_num, trial.target_id);
}

std::string save_trajectory(const std::vector<manip::UiStrokePtr>& strokes, const std::string& filename)
{
    // The text is complete before write_file is called, so a null or unnumbered stroke throws
    // while an existing file is still untouched.
    write_file(filename, trajectory_text(strokes));
    return filename;
}

// Adds rows without looking for earlier ones of the same sub-trial; replacing them is the work of
// change_trial_coding.
void append_to_strokes_file(const std::vector<manip::UiStrokePtr>& strokes, const RawTrial& trial,
                            std::int64_t sub_trial_num, const std::string& out_dir)
{
    append_or_create(join_path(out_dir, "strokes.csv"), header_line(strokes_cols),
                     strokes_rows_text(strokes, trial, sub_trial_num));
}

// The number written is the argument, not the stroke's own stroke_num, so the caller decides the
// numbering.
StrokeRow _stroke_as_col(const manip::UiStroke& stroke, std::int64_t stroke_num, std::int64_t sub_trial_num,
                         const RawTrial& trial)
{
    return {trial.trial_id, sub_trial_num, char_num_of(stroke, "_stroke_as_col"), stroke_num,
            stroke.on_paper ? 1 : 0};
}

StrokeRow _stroke_as_col(const Stroke& stroke, std::int64_t stroke_num, std::int64_t sub_trial_num,
                         const CodedTrial& trial)
{
    return {trial.trial_id, sub_trial_num, stroke.char_num, stroke_num, stroke.on_paper ? 1 : 0};
}

void delete_all_files_from(const std::string& directory)
{
    // Done first so that the deletion meets a settled folder and not one with a change half in
    // place.
    finish_interrupted_change(directory);
    const std::string index = trial_index_filename(directory);
    // The index goes first: if the deletion is cut short, a folder without trials.csv loads as
    // empty instead of naming files that are gone.
    if (path_exists(index))
        delete_file(index);
    // The lock file is the one entry left in place.
    for (const auto& name : list_directory(directory))
        if (name != kLockFileName)
            delete_file(join_path(directory, name));
}

// ---------------------------------------------------------------- maintenance

void save_strokes_file(const std::vector<CodedTrialPtr>& trials, const std::string& out_dir)
{
    // A cut save would otherwise put its own table over this one later.
    finish_interrupted_change(out_dir);
    std::vector<StrokeRow> rows;
    for (const auto& trial : trials) {
        if (!trial)
            throw ProgramError("save_strokes_file: a trial is null");
        // Keeps each stroke's own number instead of counting anew, because the trajectory files,
        // which are not rewritten here, refer to strokes by those numbers.
        for (const auto& s : trial->strokes)
            rows.push_back(_stroke_as_col(*s, s->stroke_num, trial->sub_trial_num, *trial));
    }
    write_file(join_path(out_dir, "strokes.csv"), strokes_text(rows));
}

std::vector<StrokeRow> compute_strokes_from_trajectory(const std::string& traj_fn, std::int64_t trial_id,
                                                       std::int64_t sub_trial_num)
{
    return compute_strokes_from_trajectory(CsvReader::from_file(traj_fn), trial_id, sub_trial_num);
}

std::vector<StrokeRow> compute_strokes_from_trajectory(CsvReader reader, std::int64_t trial_id,
                                                       std::int64_t sub_trial_num, std::ostream& out)
{
    const std::string traj_fn = reader.source_name();
    validate_csv_format(traj_fn, reader, {"stroke", "char_num", "pen_down"});
    const int c_stroke = reader.column("stroke");
    const int c_char = reader.column("char_num");
    const int c_pen = reader.column("pen_down");

    std::vector<StrokeRow> rows;
    // Holds the combinations already listed, so a stroke gives one row however many samples it has
    // and wherever they lie. Samples (stroke 1, character 2), (1, 2), (1, 3), all pen down, give
    // two rows: a stroke number found with another character or pen state is listed again. Rows
    // keep the order of first appearance.
    std::set<std::tuple<std::int64_t, std::int64_t, bool>> seen;
    while (reader.read_row()) {
        const long line = reader.line_num();
        const std::int64_t stroke = int_cell(reader.field(c_stroke), "stroke", line, traj_fn);
        const std::int64_t char_num = int_cell(reader.field(c_char), "char_num", line, traj_fn);
        const bool pen_down =
            *parse_bool("pen_down", reader.field(c_pen).value_or(std::string_view()), line_location(line, traj_fn));
        if (seen.insert({stroke, char_num, pen_down}).second)
            rows.push_back({trial_id, sub_trial_num, char_num, stroke, pen_down ? 1 : 0});
    }
    // As the loader does, fields past the header are read past.
    warn_extra_fields(reader, out);
    return rows;
}

// Writes "strokes_new.csv" and leaves strokes.csv as it is. Rows come from samples, so a stroke
// that had none cannot reappear. A folder without an index gives a file with only the header.
void recreate_stroke_file(const std::string& session_dir)
{
    std::vector<StrokeRow> rows;
    // The index and the trajectory files are read through this one view, so they belong to the
    // same state of the folder.
    const CommittedFiles files(session_dir);
    if (const std::optional<TrialsIndex> index = load_trials_index(files)) {
        for (size_t r = 0; r < index->rows.size(); ++r) {
            const IndexRow& row = index->rows[r];
            const std::int64_t trial_id = row.at("trial_id").as_int();
            const std::int64_t sub_trial_num = row.at("sub_trial_num").as_int();
            const auto it = row.find("traj_file_name");
            const std::string name = it == row.end() || it->second.is_absent() ? "" : it->second.to_text();
            // Tested before the name is joined to the folder; an absent cell arrives here as empty
            // text.
            if (!is_plain_file_name(name))
                throw ValueError("Invalid parameter traj_file_name in " +
                                 line_location(index->row_lines[r], base_name(index->path)) +
                                 ": expecting a file name without folder, got \"" + shown_value(name) + "\"");
            const std::string path = session_dir + "/" + name;
            if (!files.exists(name))
                throw ValueError("ERROR: Trajectory file " + path + " not found for trial #" +
                                 std::to_string(trial_id) + " (sub-trial=" + std::to_string(sub_trial_num) + ")");
            // Named by the index: it must lie inside the folder.
            CsvReader reader(files.read_in_folder(name), path);
            const auto found = compute_strokes_from_trajectory(std::move(reader), trial_id, sub_trial_num);
            rows.insert(rows.end(), found.begin(), found.end());
        }
    }
    // Written only after all trials have been read, so a missing or malformed trajectory file ends
    // the run without a partial table.
    write_file(session_dir + "/strokes_new.csv", strokes_text(rows));
}

} // namespace penvora::encoder::dataio
