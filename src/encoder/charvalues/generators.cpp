/*
 * Builds the characters table: one row per kept character, with the fixed columns first and then
 * the columns of the value generators, written as CSV text. For each trial that passes the filter,
 * the rows are created with their fixed cells, the response letters are filled in, and the
 * generators run in list order, each reading the rows as the earlier ones left them. Results
 * travel by position in the trial's character list and reach a row through its char_num. The text
 * of the whole table is ready before a file is touched, so an exception from a generator leaves
 * the output file as it was.
 */
#include "encoder/charvalues/generators.h"

#include "penvora/csv.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"

#include <algorithm>

namespace penvora::encoder::charvalues {

// ---------------------------------------------------------------- rows

const std::vector<std::string>& fixed_columns()
{
    // These names open the header in this order. They must match the keys that fixed_row sets,
    // because table_text looks cells up by name and prints an empty cell for a key it does not
    // find.
    static const std::vector<std::string> columns = {"trial_id", "sub_trial_num", "target_id",
                                                     "target",   "char_num",      "char"};
    return columns;
}

// Keeps one row per char_num. A number already present has its row replaced at its old place, so
// the order of the rows is that of first insertion.
CsvRow& RowMap::set(std::int64_t char_num, CsvRow row)
{
    if (CsvRow* existing = find(char_num)) {
        *existing = std::move(row);
        return *existing;
    }
    entries_.emplace_back(char_num, std::move(row));
    return entries_.back().second;
}

// A linear scan, so the cost grows with the number of characters in one trial. Null means that no
// row has this char_num, which callers use to recognise characters the filter dropped.
CsvRow* RowMap::find(std::int64_t char_num)
{
    for (auto& e : entries_)
        if (e.first == char_num)
            return &e.second;
    return nullptr;
}

const CsvRow* RowMap::find(std::int64_t char_num) const
{
    // Casting const away is harmless here because the non-const search changes nothing; the result
    // becomes const again on return.
    return const_cast<RowMap*>(this)->find(char_num);
}

// Copies the rows out in insertion order and leaves the map as it was.
std::vector<CsvRow> RowMap::rows() const
{
    std::vector<CsvRow> rows;
    rows.reserve(entries_.size());
    for (const auto& e : entries_)
        rows.push_back(e.second);
    return rows;
}

// ---------------------------------------------------------------- output columns

namespace {

[[noreturn]] void throw_invalid_out_fields(const std::string& shown)
{
    throw ValueError("Invalid \"" + shown + "\" argument - expecting either a field name or a list of field names");
}

} // namespace

// A number or an empty cell is refused rather than converted, since a column name has to be text.
OutFields OutFields::from_cells(const CellValue& value)
{
    if (!value.is_text())
        throw_invalid_out_fields(value.to_text());
    return OutFields(value.as_text());
}

OutFields OutFields::from_cells(const std::vector<CellValue>& values)
{
    std::vector<std::string> names;
    for (const auto& v : values) {
        // One bad entry rejects the whole list, and the message shows the full list, not just that
        // entry.
        if (!v.is_text())
            throw_invalid_out_fields("[" + GenResult(values).describe() + "]");
        names.push_back(v.as_text());
    }
    return OutFields(std::move(names));
}

// ---------------------------------------------------------------- BaseValueGenerator

BaseValueGenerator::BaseValueGenerator(OutFields out_fields, std::string description)
    : out_fields_(out_fields.names()), description_(std::move(description))
{
    // At least one column is required: the later code takes front() of this list and tells
    // single-value generators from row generators by its size.
    if (out_fields_.empty())
        throw ProgramError("No output fields were provided for the value generator");
    if (description_.empty())
        description_ = "function of " + join(out_fields_);
}

// Compares only the form of a result: one column needs a single value, several need a row. The
// number of values in a row is compared later, in save_values_on_character.
void BaseValueGenerator::check_shape(const GenResult& result) const
{
    if (out_fields_.size() == 1 && result.is_row())
        throw ProgramError("The value generator " + description_ + " returned a row of values (" +
                           result.describe() + ") for its single output column " + out_fields_.front());
    if (out_fields_.size() > 1 && !result.is_row())
        throw ProgramError("The value generator " + description_ + " returned a single value (" + result.describe() +
                           ") for its " + std::to_string(out_fields_.size()) + " output columns");
}

// Assignment is by column name, so a generator that names a column already in the row replaces its
// value, fixed columns included.
void BaseValueGenerator::save_values_on_character(const GenResult& gen_values, const Character& /*character*/,
                                                  CsvRow& csv_row) const
{
    check_shape(gen_values);
    if (out_fields_.size() == 1) {
        csv_row.insert_or_assign(out_fields_.front(), gen_values.value());
        return;
    }
    const auto& values = gen_values.values();
    // Tested before the first cell is assigned, so a row of the wrong length leaves the
    // character's row unchanged.
    if (values.size() != out_fields_.size())
        throw ValueError("the generator " + description_ + " was expected to return " +
                         std::to_string(out_fields_.size()) + " values (" + join(out_fields_) +
                         ") but it returned " + std::to_string(values.size()) + " values (" +
                         gen_values.describe() + ")");
    for (size_t i = 0; i < values.size(); ++i)
        csv_row.insert_or_assign(out_fields_[i], values[i]);
}

// ---------------------------------------------------------------- ValueGenerator

std::vector<GenResult> ValueGenerator::generate_values(const CodedTrial& trial,
                                                       const RowMap& result_all_characters) const
{
    // The functions get read-only views of the rows, so no copy is needed to
    // keep earlier values safe.
    static const CsvRow no_row;
    // Characters dropped by the filter are computed too but have no row, so their function
    // receives an empty one. The empty row is static because the lambda returns a reference that
    // must outlive the call.
    auto row_of = [&](const Character& c) -> const CsvRow& {
        const CsvRow* row = result_all_characters.find(c.char_num);
        return row ? *row : no_row;
    };

    std::vector<GenResult> results;
    results.reserve(trial.characters.size());
    for (const auto& character : trial.characters) {
        GenResult result;
        // The kind must agree with the function type held in the variant; std::get throws
        // std::bad_variant_access if they differ.
        switch (kind()) {
        case Kind::plain:
            result = std::get<CharValueFunc>(func_)(trial, character);
            break;
        case Kind::with_char_values:
            result = std::get<CharValueFuncWithCharValues>(func_)(trial, character, row_of(character));
            break;
        case Kind::with_trial_values:
            result = std::get<CharValueFuncWithTrialValues>(func_)(trial, character, result_all_characters);
            break;
        case Kind::with_both:
            result = std::get<CharValueFuncWithBoth>(func_)(trial, character, result_all_characters,
                                                            row_of(character));
            break;
        }
        // Checked for each character at once, so a badly shaped result stops the run even when it
        // belongs to a character without a row.
        check_shape(result);
        results.push_back(std::move(result));
    }
    return results;
}

// ---------------------------------------------------------------- TrialLevelValueGenerator

std::vector<GenResult> TrialLevelValueGenerator::generate_values(const CodedTrial& trial,
                                                                 const RowMap& extra_values) const
{
    const size_t n_chars = trial.characters.size();
    std::vector<GenResult> results;
    // The case numbers are positions in the variant's list of types, so reordering that list means
    // changing them here. In the first two forms the function runs once per trial and its result
    // is copied to every character; in the other two it returns the whole list itself.
    switch (func_.index()) {
    case 0:
        results.assign(n_chars, std::get<TrialValueFunc>(func_)(trial));
        break;
    case 1:
        results.assign(n_chars, std::get<TrialValueFuncWithValues>(func_)(trial, extra_values));
        break;
    case 2:
        results = std::get<TrialValuesPerCharFunc>(func_)(trial);
        break;
    default:
        results = std::get<TrialValuesPerCharFuncWithValues>(func_)(trial, extra_values);
        break;
    }
    // Results carry no character number and are matched by position, so a list of another length
    // could not be assigned to the right characters.
    if (results.size() != n_chars)
        throw ProgramError("The trial-level value generator " + description() + " returned " +
                           std::to_string(results.size()) + " results for the " + std::to_string(n_chars) +
                           " characters of trial " + std::to_string(trial.trial_id));
    for (const auto& r : results)
        check_shape(r);
    return results;
}

// ---------------------------------------------------------------- building the table

namespace {

// The code points of UTF-8 text, each as its bytes. A stray continuation
// byte stays with the letter before it.
std::vector<std::string_view> utf8_letters(std::string_view text)
{
    // The pieces are views into the caller's text, which must outlive them. Empty text gives an
    // empty list.
    std::vector<std::string_view> letters;
    size_t start = 0;
    for (size_t i = 1; i <= text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a letter, and any other byte starts a new one. For
        // the bytes 61 C3 A9, i = 1 closes "a", i = 2 is skipped, and i = 3, the end of the text,
        // closes the two-byte letter.
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            letters.push_back(text.substr(start, i - start));
            start = i;
        }
    }
    return letters;
}

// The "char" cell starts as empty text and stays so unless _populate_response finds a letter for
// it.
CsvRow fixed_row(const CodedTrial& trial, const Character& character)
{
    return CsvRow{{"trial_id", trial.trial_id},   {"sub_trial_num", trial.sub_trial_num},
                  {"target_id", trial.target_id}, {"target", trial.stimulus},
                  {"char_num", character.char_num}, {"char", ""}};
}

void check_generators(const std::vector<ValueGeneratorPtr>& value_generators)
{
    if (value_generators.empty())
        throw ProgramError("No value generators were provided");
    for (const auto& g : value_generators)
        if (!g)
            throw ProgramError("Invalid value generator (null): expecting a value-genrator object");
}

void add_cell(CsvWriter& writer, const CellValue& value)
{
    if (value.read_text())
        writer.add(*value.read_text()); // a cell copied from the index keeps its text
    else if (value.is_int())
        writer.add_int(value.as_int());
    else if (value.is_double())
        writer.add_double(value.as_double());
    else if (value.is_text())
        writer.add(value.as_text());
    else
        writer.add_empty();
}

// Filters left empty accept everything. Rows from all trials are gathered first and turned into
// text afterwards.
CharLevelTableText table_text(const std::vector<const CodedTrial*>& trials,
                              const std::vector<ValueGeneratorPtr>& value_generators, const TrialFilter& trial_filter,
                              const CharFilter& char_filter)
{
    check_generators(value_generators);

    std::vector<CsvRow> rows;
    for (const CodedTrial* trial : trials) {
        if (trial_filter && !trial_filter(*trial))
            continue;
        if (trial->characters.empty())
            continue;
        auto trial_rows = _apply_value_generators_to_trial(value_generators, *trial, char_filter);
        std::move(trial_rows.begin(), trial_rows.end(), std::back_inserter(rows));
    }

    std::vector<std::string> header = fixed_columns();
    for (const auto& g : value_generators)
        header.insert(header.end(), g->out_fields().begin(), g->out_fields().end());

    // Header and rows are kept apart so that appending to a file that already has content can
    // leave the header out.
    CharLevelTableText text;
    CsvWriter(text.header).write_row(header);
    CsvWriter writer(text.rows);
    for (const auto& row : rows) {
        for (const auto& column : header) {
            const auto it = row.find(column);
            // A column that no generator filled in this row becomes an empty cell, which keeps the
            // later cells under their own headings.
            add_cell(writer, it == row.end() ? CellValue() : it->second);
        }
        writer.end_row();
    }
    return text;
}

void generate_for(const std::vector<const CodedTrial*>& trials, const std::vector<ValueGeneratorPtr>& value_generators,
                  const TrialFilter& trial_filter, const CharFilter& char_filter,
                  const std::optional<std::string>& out_filename, bool append)
{
    // Runs even when no file name is given, so the generators are still called and their errors
    // still reach the caller.
    const CharLevelTableText text = table_text(trials, value_generators, trial_filter, char_filter);
    if (!out_filename)
        return;
    // A missing (or empty) file gets the header even when appending.
    if (append)
        append_or_create(*out_filename, text.header, text.rows);
    else
        write_file(*out_filename, text.header + text.rows);
}

// The pointers are borrowed: the caller's list must keep the trials alive while the result is in
// use.
std::vector<const CodedTrial*> trial_pointers(const std::vector<CodedTrialPtr>& trials)
{
    std::vector<const CodedTrial*> ptrs;
    ptrs.reserve(trials.size());
    for (const auto& t : trials) {
        if (!t)
            throw ProgramError("Invalid trial (null) given to generate_char_level_custom_values");
        ptrs.push_back(t.get());
    }
    return ptrs;
}

} // namespace

void generate_char_level_custom_values(const std::vector<CodedTrialPtr>& trials,
                                       const std::vector<ValueGeneratorPtr>& value_generators,
                                       const TrialFilter& trial_filter, const CharFilter& char_filter,
                                       const std::optional<std::string>& out_filename, bool append)
{
    generate_for(trial_pointers(trials), value_generators, trial_filter, char_filter, out_filename, append);
}

CharLevelTableText char_level_table_text(const std::vector<CodedTrialPtr>& trials,
                                         const std::vector<ValueGeneratorPtr>& value_generators,
                                         const TrialFilter& trial_filter, const CharFilter& char_filter)
{
    return table_text(trial_pointers(trials), value_generators, trial_filter, char_filter);
}

void generate_char_level_custom_values(const std::vector<CodedTrial>& trials,
                                       const std::vector<ValueGeneratorPtr>& value_generators,
                                       const TrialFilter& trial_filter, const CharFilter& char_filter,
                                       const std::optional<std::string>& out_filename, bool append)
{
    std::vector<const CodedTrial*> ptrs;
    ptrs.reserve(trials.size());
    for (const auto& t : trials)
        ptrs.push_back(&t);
    generate_for(ptrs, value_generators, trial_filter, char_filter, out_filename, append);
}

// The filter decides which characters get rows, but the generators receive the whole trial, so a
// value that depends on neighbouring characters is the same whether or not those are kept.
std::vector<CsvRow> _apply_value_generators_to_trial(const std::vector<ValueGeneratorPtr>& value_generators,
                                                     const CodedTrial& trial, const CharFilter& char_filter)
{
    std::vector<Character> characters;
    for (const auto& c : trial.characters)
        if (!char_filter || char_filter(c, trial))
            characters.push_back(c);

    RowMap rows;
    for (const auto& c : characters)
        rows.set(c.char_num, fixed_row(trial, c));
    // Must come after all rows exist, since it looks up base characters by number, and before the
    // generators, so that they can read the "char" cell.
    _populate_response(characters, rows, trial);

    for (const auto& generator : value_generators) {
        // Every character is computed, kept or not; only kept ones have a row
        // to receive the result.
        const std::vector<GenResult> results = generator->generate_values(trial, rows);
        // Saving starts only after the generator has returned for the whole trial, so its
        // functions never see its own new values for earlier characters. Two characters with the
        // same char_num share one row, and the later result wins.
        for (size_t i = 0; i < results.size() && i < trial.characters.size(); ++i) {
            const Character& c = trial.characters[i];
            if (CsvRow* row = rows.find(c.char_num))
                generator->save_values_on_character(results[i], c, *row);
        }
    }
    return rows.rows();
}

void _populate_response(const std::vector<Character>& characters, RowMap& csv_row_per_char, const CodedTrial& trial)
{
    // Base characters are those that extend no other; they take the letters of the response in
    // order.
    std::vector<CsvRow*> base_rows;
    for (const auto& c : characters)
        if (!c.extends)
            if (CsvRow* row = csv_row_per_char.find(c.char_num))
                base_rows.push_back(row);

    const auto letters = utf8_letters(trial.response);
    // Letters are given out only when the counts agree, since otherwise their places would be a
    // guess. With response "12" and characters 0, 1 and 2, where 2 extends 1, the two bases get
    // "1" and "2". If the filter drops character 0, two letters face one base and the cells stay
    // empty.
    if (!trial.response.empty() && letters.size() == base_rows.size())
        for (size_t i = 0; i < letters.size(); ++i)
            (*base_rows[i])["char"] = CellValue(letters[i]);

    // A second pass, because an extension copies the letter its base received above: character 2
    // in that example also gets "2". If the base has no row, the extension keeps its empty text.
    // When a base is itself an extension, it must come earlier in the list to have its letter by
    // then.
    for (const auto& c : characters) {
        if (!c.extends)
            continue;
        const CsvRow* base = csv_row_per_char.find(*c.extends);
        CsvRow* row = csv_row_per_char.find(c.char_num);
        if (!base || !row)
            continue;
        const auto it = base->find("char");
        (*row)["char"] = it != base->end() ? it->second : CellValue("");
    }
}

} // namespace penvora::encoder::charvalues
