/*
 * Turns coded trials into the text of the characters table, for one sub-trial being saved or for a
 * whole session folder being rebuilt. Both paths end in char_level_table_text with the generators
 * of _default_value_generators, so they share one set of columns and formulas. The append path
 * first converts the on-screen strokes to the values a later load would read. The rebuild path
 * loads the folder, compares the result with the table already there and refuses to write if
 * recorded values would be lost. The value functions and distance objects near the end supply the
 * cells.
 */
#include "characterstable.h"

#include "charactersfromstrokes.h"
#include "folderchange.h"
#include "loader.h"

#include "encoder/charvalues/measures.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/numbers.h"
#include "penvora/utils.h"

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

namespace penvora::encoder::dataio {

using charvalues::GenResult;
using charvalues::OutFields;
using charvalues::RowMap;
using charvalues::TrialLevelValueGenerator;
using charvalues::ValueGenerator;
using charvalues::ValueGeneratorPtr;

namespace {

CellValue optional_text(const std::optional<std::string>& text)
{
    return text ? CellValue(*text) : CellValue();
}

// The delay of a space stroke: no space, or one without samples, lasts the
// whole number 0; otherwise its duration rounded.
GenResult space_delay(const StrokePtr& space)
{
    if (!space || space->trajectory.empty())
        return CellValue(0);
    return CellValue(round_to(space->duration(), 3));
}

// Gives no number in three cases: the character has no row, the row lacks the column, or the cell
// does not convert to a number. Callers therefore need no separate check for a neighbour that does
// not exist.
std::optional<double> number_in(const RowMap& rows, std::int64_t char_num, const std::string& column)
{
    const charvalues::CsvRow* row = rows.find(char_num);
    if (!row)
        return std::nullopt;
    const auto it = row->find(column);
    return it == row->end() ? std::nullopt : it->second.to_number();
}

// x(to) - x(from), or minus width(from) as well when not between centres.
GenResult distance(const RowMap& rows, std::int64_t from, std::int64_t to, bool between_centers,
                   const std::string& x_col, const std::string& width_col)
{
    // With x 10 and width 4 for the first character and x 17 for the second, the result is 7
    // between centres and 17 - (10 + 4) = 3 otherwise. A negative result is returned as it is.
    const auto x_from = number_in(rows, from, x_col);
    const auto x_to = number_in(rows, to, x_col);
    if (!x_from || !x_to)
        return GenResult();
    // Returning here means that a missing width does not matter between centres.
    if (between_centers)
        return CellValue(*x_to - *x_from);
    const auto width_from = number_in(rows, from, width_col);
    if (!width_from)
        return GenResult();
    return CellValue(*x_to - (*x_from + *width_from));
}

// Both distance classes build their description here, so the texts differ only in the name, for
// example GetPreCharDistance(between_centers=true, x, width).
std::string distance_description(const char* name, bool between_centers, const std::string& x_col,
                                 const std::string& width_col)
{
    return std::string(name) + "(between_centers=" + (between_centers ? "true" : "false") + ", " + x_col + ", " +
           width_col + ")";
}

} // namespace

// A z that is zero, negative or not a number becomes 0.0, since the comparison is false for each
// of them. Applying this before measuring keeps the rows written while saving in line with those
// computed from the loaded file.
TrajectoryPoint as_saved(const TrajectoryPoint& p)
{
    // x and y are written in shortest round-trip form and read back
    // unchanged; time is written with three decimals ("{:.3f}"), which
    // round_to gives as the double that the loader reads.
    return TrajectoryPoint(p.x, p.y, p.z > 0 ? p.z : 0.0, round_to(p.t, 3));
}

// ---------------------------------------------------------------- appending one sub-trial

std::vector<StrokePtr> _ui_to_coded_strokes(const std::vector<manip::UiStrokePtr>& ui_strokes)
{
    std::vector<StrokePtr> strokes;
    strokes.reserve(ui_strokes.size());
    for (const auto& ui : ui_strokes) {
        if (!ui)
            throw ProgramError("_ui_to_coded_strokes: a stroke is null");
        // A missing number is an error, but 0 passes: it marks a stroke that belongs to no
        // character and is needed later as a space.
        if (!ui->char_num)
            throw ProgramError("_ui_to_coded_strokes: stroke #" + std::to_string(ui->stroke_num) +
                               " has no character number");
        // The points are copied by value, so the coded stroke does not depend on the on-screen
        // trajectory afterwards. Every trajectory entry must have its dot set.
        std::vector<TrajectoryPoint> points;
        points.reserve(ui->trajectory.size());
        for (const auto& p : ui->trajectory)
            points.push_back(as_saved(*p.dot));
        strokes.push_back(std::make_shared<Stroke>(ui->stroke_num, *ui->char_num, ui->on_paper, std::move(points)));
    }
    return strokes;
}

// Builds a complete coded trial in memory and runs the full generator list on it, so one
// sub-trial's rows come out without loading the folder. It writes no file;
// append_to_characters_file does that.
charvalues::CharLevelTableText characters_rows_text(const RawTrial& raw_trial, std::int64_t sub_trial_num,
                                                    const std::string& trial_rc, const std::string& response,
                                                    const manip::UiCharacterList& ui_characters,
                                                    const std::vector<manip::UiStrokePtr>& ui_strokes,
                                                    std::ostream& out)
{
    std::vector<StrokePtr> strokes = _ui_to_coded_strokes(ui_strokes);
    const CellValue target_id(raw_trial.target_id);
    // No response: letters are the generators' business, and nothing about
    // the response is reported while saving.
    std::vector<Character> characters =
        _create_characters(strokes, raw_trial.trial_id, target_id, false, std::nullopt, out);

    // Joins are matched by position, not by number: entry i of ui_characters must describe the
    // i-th character in order of first stroke. Null entries leave the character without a join,
    // and surplus entries on either side are ignored.
    for (size_t i = 0; i < characters.size() && i < ui_characters.size(); ++i)
        if (ui_characters[i])
            characters[i].extends = ui_characters[i]->extends;

    // The strokes are moved into the trial only now, after the characters were built from them;
    // both hold pointers to the same stroke objects. A missing sound length is passed as 0.0,
    // while a missing time or date becomes an absent value.
    const auto trial = std::make_shared<CodedTrial>(
        std::nullopt, raw_trial.trial_id, sub_trial_num, target_id, CellValue(raw_trial.stimulus),
        optional_text(raw_trial.time_in_session), CellValue(trial_rc), response,
        raw_trial.sound_file_length.value_or(0.0), std::nullopt, optional_text(raw_trial.time_in_day),
        optional_text(raw_trial.date), std::move(characters), std::move(strokes));
    return charvalues::char_level_table_text({trial}, _default_value_generators(out));
}

void append_to_characters_file(const std::string& out_dir, const RawTrial& raw_trial, std::int64_t sub_trial_num,
                               const std::string& trial_rc, const std::string& response,
                               const manip::UiCharacterList& ui_characters,
                               const std::vector<manip::UiStrokePtr>& ui_strokes, std::ostream& out)
{
    // The rows are computed in full before the file is touched, so a ProgramError or ValueError
    // from bad strokes leaves the table as it was.
    const charvalues::CharLevelTableText text =
        characters_rows_text(raw_trial, sub_trial_num, trial_rc, response, ui_characters, ui_strokes, out);
    std::string path = out_dir;
    path += path_separator();
    path += "/characters.csv";
    // A missing (or empty) file gets the header.
    append_or_create(path, text.header, text.rows);
}

// ---------------------------------------------------------------- rebuilding the table

namespace {

// Shared by the index row filter and the trial filter, so both apply the same test for an OK
// trial.
bool rc_is_ok(const CellValue& rc)
{
    return rc == CellValue("OK");
}

// What a table's rows say of each character: its char and extends cells.
struct CharacterCells {
    std::string character, extends;
};
using CellsByCharacter = std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, CharacterCells>;

// Reads the freshly built table back through the CSV reader, so that its cells are compared with
// the old table's as text, after quoting and number formatting. The key is trial, sub-trial and
// character number.
CellsByCharacter cells_of(const charvalues::CharLevelTableText& table)
{
    CellsByCharacter cells;
    CsvReader reader(table.header + table.rows, "characters.csv");
    const int c_trial = reader.column("trial_id"), c_sub = reader.column("sub_trial_num");
    const int c_num = reader.column("char_num"), c_char = reader.column("char"), c_ext = reader.column("extends");
    auto number = [&](int col) {
        return *parse_int("char_num", reader.field(col).value_or(std::string_view()), "characters.csv");
    };
    // A later row with the same key replaces the earlier one. The char cell is taken as it stands,
    // while extends is trimmed.
    while (reader.read_row())
        cells[{number(c_trial), number(c_sub), number(c_num)}] = {
            std::string(reader.field(c_char).value_or(std::string_view())),
            std::string(trim(reader.field(c_ext).value_or(std::string_view())))};
    return cells;
}

std::string quoted(const std::string& text)
{
    return '"' + text + '"';
}

// What the old table records that the new one would not keep: a row the
// folder's other files do not make again, or a char or extends cell that
// they make otherwise. One text per character, in the old table's order.
std::vector<std::pair<long, std::string>> values_lost(const RecordedCharacters& old_table,
                                                      const CellsByCharacter& rebuilt)
{
    std::vector<std::pair<long, std::string>> lost;
    for (const auto& [key, old] : old_table.rows) {
        const auto& [trial_id, sub_trial_num, char_num] = key;
        const std::string what = "trial " + std::to_string(trial_id) + " (sub-trial " +
                                 std::to_string(sub_trial_num) + "), character " + std::to_string(char_num);
        const auto it = rebuilt.find(key);
        // The whole row would vanish, so there are no cells to compare and the entry is complete.
        if (it == rebuilt.end()) {
            lost.push_back({old.line, what + ": not in the other files"});
            continue;
        }
        std::string diff;
        // An empty old cell is never a loss, because the rebuild can only fill it. An old "a"
        // against a new "b" gives: char "a" would become "b".
        if (!old.character.empty() && old.character != it->second.character)
            diff = "char " + quoted(old.character) + " would become " + quoted(it->second.character);
        // When both cells differ, the two texts are joined by a comma, so the character still
        // counts as one entry.
        if (!old.extends_text.empty() && old.extends_text != it->second.extends)
            diff += (diff.empty() ? "" : ", ") + std::string("extends ") + quoted(old.extends_text) +
                    " would become " + quoted(it->second.extends);
        if (!diff.empty())
            lost.push_back({old.line, what + ": " + diff});
    }
    // Pairs sort by line number first and by text second, so the list follows the file and not the
    // key order.
    std::sort(lost.begin(), lost.end());
    return lost;
}

} // namespace

charvalues::CharLevelTableText characters_table_text(const std::string& session_dir, std::ostream& out,
                                                     TrialsInTable which)
{
    // Both filters stay empty for TrialsInTable::All, and then neither the load nor the table text
    // is given a condition.
    TrialIndexFilter filter;
    charvalues::TrialFilter trial_filter;
    if (which == TrialsInTable::OnlyOk) {
        // An index row without an rc column is treated as not OK. This filter works on the index
        // rows given to the load, the one below on the trials it returned.
        filter = [](const IndexRow& row) {
            const auto it = row.find("rc");
            return it != row.end() && rc_is_ok(it->second);
        };
        trial_filter = [](const CodedTrial& trial) { return rc_is_ok(trial.rc); };
    }
    const CodedDataset dataset = load_experiment(session_dir, std::nullopt, filter, out);
    return charvalues::char_level_table_text(dataset.trials(), _default_value_generators(out), trial_filter);
}

// Works in a fixed order: settle an interrupted change, read the old table, build the new one in
// memory, compare, and only then write. An exception before the writes leaves the old table in
// place.
CharactersRebuild save_characters_file(const std::string& session_dir, std::ostream& out)
{
    // A save cut after it was made would otherwise put its own table in
    // place over the rebuilt one later.
    finish_interrupted_change(session_dir);
    CharactersRebuild result;
    result.path = session_dir + "/characters.csv";
    // The old table is read first, whole, to be kept: one that cannot be read
    // cannot be kept, and the rebuild stops here (IoError).
    std::optional<std::string> old_text;
    // Without a file old_text stays empty, which later skips both the equality check and the
    // backup.
    if (path_exists(result.path))
        old_text = read_file(result.path);
    // Rows that cannot be read are reported by the load as WARNING lines and
    // stay in the backup; the others must come out of the rebuild unchanged.
    const std::optional<RecordedCharacters> old_table = _load_recorded_characters(session_dir);

    // All trials are included whatever their code; with OnlyOk, the recorded rows of the other
    // trials would be taken for lost ones.
    const charvalues::CharLevelTableText table = characters_table_text(session_dir, out, TrialsInTable::All);
    const std::string text = table.header + table.rows;
    if (old_table) {
        const std::string refusal = "Cannot rebuild " + result.path + ": ";
        const std::string move_away = " Nothing was written; move the table away to rebuild it without them.";
        const auto lost = values_lost(*old_table, cells_of(table));
        if (!lost.empty()) {
            std::string list;
            // At most five entries are spelled out to keep the message short: with eight lost
            // characters it lists five and ends in "; and 3 more".
            const size_t shown = std::min<size_t>(lost.size(), 5);
            for (size_t i = 0; i < shown; ++i)
                list += (i ? "; " : "") + std::string("line ") + std::to_string(lost[i].first) + ": " + lost[i].second;
            if (lost.size() > shown)
                list += "; and " + std::to_string(lost.size() - shown) + " more";
            throw ValueError(refusal + "it records what the folder's other files cannot give again, for " +
                             std::to_string(lost.size()) + (lost.size() == 1 ? " character" : " characters") +
                             " (" + list + ")." + move_away);
        }
    }
    // Rows are counted by their line ends, so each row must end in one and hold none inside a
    // cell. The header is kept apart and not counted.
    result.n_rows = static_cast<size_t>(std::count(table.rows.begin(), table.rows.end(), '\n'));

    // An identical table is left alone, and so is an existing backup, which would otherwise be
    // replaced by a copy of the current table. The row count is already set for the caller.
    if (old_text && *old_text == text)
        return result;
    if (old_text) {
        // The old table stays whole beside the new one until the next rebuild.
        result.backup_path = result.path + ".bak";
        // The backup is written before the table is replaced. In the other order, a failure
        // between the two writes would leave the old content nowhere on disk.
        write_file(*result.backup_path, *old_text);
    }
    write_file(result.path, text);
    result.changed = true;
    return result;
}

// ---------------------------------------------------------------- value functions

GenResult _get_char_t0(const CodedTrial& trial, const Character& character, std::ostream& out)
{
    // A negative start time is reported and gives an absent value, so it cannot enter the table as
    // a number. The test uses the unrounded time.
    const double t0 = character.t0();
    if (t0 < 0) {
        out << "WARNING: negative t0 for character #" << character.char_num << " in trial " << trial.trial_id
            << '\n';
        return GenResult();
    }
    return CellValue(round_to(t0, 3));
}

GenResult _get_char_duration(const CodedTrial&, const Character& character)
{
    return CellValue(round_to(character.duration(), 3));
}

GenResult _get_pre_char_delay(const CodedTrial& trial, const Character& character, std::ostream& out)
{
    GenResult delay;
    double value = 0;
    // The first character has no character before it, so its delay is its own t0, even when a
    // space stroke precedes it.
    if (character.char_num == 1) {
        value = character.t0();
        delay = CellValue(round_to(value, 3));
    } else {
        // Two sources are used here: pre_char_delay() only feeds the sign check below, while the
        // reported figure is the duration of the space stroke. Without such a stroke the result is
        // 0, provided the check passes.
        value = character.pre_char_delay();
        delay = space_delay(character.pre_char_space);
    }
    if (value < 0) {
        out << "WARNING: negative pre-char-delay for character #" << character.char_num << " in trial #"
            << trial.trial_id << '\n';
        return GenResult();
    }
    return delay;
}

// The last character normally has no space after it and so gets 0, not an absent value. Unlike the
// delay before a character, this one has no sign check.
GenResult _get_post_char_delay(const CodedTrial&, const Character& character)
{
    return space_delay(character.post_char_space);
}

// The value is the char_num of the extended character, the same number by which
// _update_response_characters finds the base.
GenResult _get_extends(const CodedTrial&, const Character& character)
{
    if (character.extends)
        return CellValue(*character.extends);
    return CellValue("");
}

// ---------------------------------------------------------------- distances

GetPreCharDistance::GetPreCharDistance(bool between_centers_, std::string x_col_, std::string width_col_)
    : between_centers(between_centers_), x_col(std::move(x_col_)), width_col(std::move(width_col_))
{
}

// The neighbour is found by number, not by position. Character 1 asks for number 0, which has no
// row in a normally numbered trial, so its distance is absent; a gap in the numbering has the same
// effect.
GenResult GetPreCharDistance::operator()(const CodedTrial&, const Character& character,
                                         const RowMap& trial_extra_values) const
{
    return distance(trial_extra_values, character.char_num - 1, character.char_num, between_centers, x_col,
                    width_col);
}

std::string GetPreCharDistance::description() const
{
    return distance_description("GetPreCharDistance", between_centers, x_col, width_col);
}

GetPostCharDistance::GetPostCharDistance(bool between_centers_, std::string x_col_, std::string width_col_)
    : between_centers(between_centers_), x_col(std::move(x_col_)), width_col(std::move(width_col_))
{
}

// Mirrors GetPreCharDistance with the pair shifted by one, so the value after character 2 equals
// the value before character 3. It reads the next character's row, which must already hold its x,
// and the last character gets an absent value.
GenResult GetPostCharDistance::operator()(const CodedTrial&, const Character& character,
                                          const RowMap& trial_extra_values) const
{
    return distance(trial_extra_values, character.char_num, character.char_num + 1, between_centers, x_col,
                    width_col);
}

std::string GetPostCharDistance::description() const
{
    return distance_description("GetPostCharDistance", between_centers, x_col, width_col);
}

// ---------------------------------------------------------------- the generator list

std::vector<ValueGeneratorPtr> _default_value_generators(std::ostream& out)
{
    using charvalues::BBoxAttr;
    using charvalues::GetCharBoundingBox;
    using charvalues::GetTrialBoundingBox;
    using charvalues::NormalizeByCharWidth;
    using Func = charvalues::CharValueFunc;
    // The lambdas below copy this pointer, so the stream must outlive the returned generators.
    // Their warnings appear when the generators run, not when the list is built.
    std::ostream* stream = &out;

    // Order matters here: the normalizing entry names x, width and trial_width, which the two
    // entries before it fill, and the distances read position and width columns from the rows.
    // Each generator must return as many values as its OutFields has names, so the bounding box
    // gives a row of four. The false and true arguments separate the gap distances from the centre
    // distances.
    return {
        std::make_shared<ValueGenerator>(GetCharBoundingBox(0.9, 0.9), OutFields{"x", "width", "y", "height"}),
        std::make_shared<TrialLevelValueGenerator>(GetTrialBoundingBox(0.9, 0.9, true, BBoxAttr::width),
                                                   OutFields("trial_width")),
        std::make_shared<ValueGenerator>(NormalizeByCharWidth({"x", "width"}, "trial_width"),
                                         OutFields{"x_norm", "width_norm"}),
        std::make_shared<ValueGenerator>(
            Func([](const CodedTrial& t, const Character&) { return GenResult(CellValue(t.response)); }),
            OutFields("response"), "response"),
        std::make_shared<ValueGenerator>(
            Func([stream](const CodedTrial& t, const Character& c) { return _get_char_t0(t, c, *stream); }),
            OutFields("t0"), "_get_char_t0"),
        std::make_shared<ValueGenerator>(Func(_get_char_duration), OutFields("duration"), "_get_char_duration"),
        std::make_shared<ValueGenerator>(
            Func([stream](const CodedTrial& t, const Character& c) { return _get_pre_char_delay(t, c, *stream); }),
            OutFields("pre_char_delay"), "_get_pre_char_delay"),
        std::make_shared<ValueGenerator>(Func(_get_post_char_delay), OutFields("post_char_delay"),
                                         "_get_post_char_delay"),
        std::make_shared<ValueGenerator>(GetPreCharDistance(false), OutFields("pre_char_distance")),
        std::make_shared<ValueGenerator>(GetPostCharDistance(false), OutFields("post_char_distance")),
        std::make_shared<ValueGenerator>(GetPreCharDistance(true), OutFields("pre_char_cdistance")),
        std::make_shared<ValueGenerator>(GetPostCharDistance(true), OutFields("post_char_cdistance")),
        std::make_shared<ValueGenerator>(Func(_get_extends), OutFields("extends"), "_get_extends"),
    };
}

} // namespace penvora::encoder::dataio
