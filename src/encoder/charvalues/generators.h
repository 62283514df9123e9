#pragma once

// The value-generator framework that builds the characters table: each
// generator wraps a function computing one or more named values per
// character, or once per trial; a list of generators is applied in order to
// every trial, each seeing the values of the ones before it, and the rows are
// written to a CSV file.

#include "encoder/charvalues/values.h"
#include "encoder/datatypes.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace penvora::encoder::charvalues {

// ---------------------------------------------------------------- rows

// The first columns of every row, in order: trial_id, sub_trial_num,
// target_id, target, char_num, char.
const std::vector<std::string>& fixed_columns();

// The rows of one trial: char_num -> row, in the order the rows were added
// (character order). A few rows per trial, so lookups scan.
class RowMap {
public:
    using Entry = std::pair<std::int64_t, CsvRow>;

    // Adds a row for char_num at the end, or replaces the existing one in place.
    CsvRow& set(std::int64_t char_num, CsvRow row);
    // The row of char_num; null when there is none. Valid until the next set().
    CsvRow* find(std::int64_t char_num);
    const CsvRow* find(std::int64_t char_num) const;

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    // Copies of the rows, in order.
    std::vector<CsvRow> rows() const;

private:
    std::vector<Entry> entries_;
};

// ---------------------------------------------------------------- output columns

// The columns a generator fills: one name, or a sequence of names (one or
// more). A single name is a one-element sequence.
class OutFields {
public:
    OutFields(const char* name) : names_{std::string(name)} {}
    OutFields(std::string name) : names_{std::move(name)} {}
    OutFields(std::string_view name) : names_{std::string(name)} {}
    OutFields(std::initializer_list<std::string> names) : names_(names) {}
    OutFields(std::vector<std::string> names) : names_(std::move(names)) {}

    // Names given as loosely typed values (e.g. read from a table): a text is
    // one name, a list of texts several. ValueError "Invalid "{value}"
    // argument - expecting either a field name or a list of field names" for
    // anything else.
    static OutFields from_cells(const CellValue& value);
    static OutFields from_cells(const std::vector<CellValue>& values);

    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;
};

// ---------------------------------------------------------------- generators

// Functions of a per-character generator, one type per kind. The row map and
// rows are read-only views of what earlier generators stored.
using CharValueFunc = std::function<GenResult(const CodedTrial& trial, const Character& character)>;
using CharValueFuncWithCharValues =
    std::function<GenResult(const CodedTrial& trial, const Character& character, const CsvRow& extra_values)>;
using CharValueFuncWithTrialValues = std::function<GenResult(const CodedTrial& trial, const Character& character,
                                                             const RowMap& trial_extra_values)>;
using CharValueFuncWithBoth = std::function<GenResult(const CodedTrial& trial, const Character& character,
                                                      const RowMap& trial_extra_values, const CsvRow& extra_values)>;

// Functions of a trial-level generator: one result that every character
// receives, or one result per character in character order; each plain or
// with a read-only view of the rows so far.
using TrialValueFunc = std::function<GenResult(const CodedTrial& trial)>;
using TrialValueFuncWithValues = std::function<GenResult(const CodedTrial& trial, const RowMap& extra_values)>;
using TrialValuesPerCharFunc = std::function<std::vector<GenResult>(const CodedTrial& trial)>;
using TrialValuesPerCharFuncWithValues =
    std::function<std::vector<GenResult>(const CodedTrial& trial, const RowMap& extra_values)>;

namespace detail {
template <typename F, typename = void>
struct has_description : std::false_type {};
template <typename F>
struct has_description<F, std::void_t<decltype(std::declval<const F&>().description())>> : std::true_type {};

// The callable's own description() when it has one (the measure objects do).
template <typename F>
std::string description_of(const F& func)
{
    if constexpr (has_description<F>::value)
        return func.description();
    else
        return {};
}
} // namespace detail

// The common base: the output columns and the storing of results.
class BaseValueGenerator {
public:
    virtual ~BaseValueGenerator() = default;

    const std::vector<std::string>& out_fields() const { return out_fields_; }
    // How messages name the generator's function.
    const std::string& description() const { return description_; }

    // One result per character of trial.characters, in order. `rows` holds
    // the rows built so far (possibly for only some of the characters).
    virtual std::vector<GenResult> generate_values(const CodedTrial& trial, const RowMap& rows) const = 0;

    // Stores one character's result in its row: with one output column the
    // result is that column's value; with several it must hold exactly one
    // value per column, else ValueError "the generator {description} was
    // expected to return {n} values ({columns}) but it returned {m} values
    // ({values})". A column already in the row is overwritten. A result of
    // the wrong shape (a row for one column, a single value for several) is a
    // ProgramError.
    void save_values_on_character(const GenResult& gen_values, const Character& character, CsvRow& csv_row) const;

protected:
    // ProgramError "No output fields were provided for the value generator"
    // for an empty sequence of names. An empty description becomes one built
    // from the column names.
    BaseValueGenerator(OutFields out_fields, std::string description);

    // ProgramError unless `result` has the shape the output columns need.
    void check_shape(const GenResult& result) const;

private:
    std::vector<std::string> out_fields_;
    std::string description_;
};

// A generator computing one character's values. Its kind is chosen when it is
// built, from what the function takes:
//   (trial, character)                                        plain
//   (trial, character, extra_values: the character's row)     with the character's values
//   (trial, character, trial_extra_values: the row map)       with the trial's values
//   (trial, character, trial_extra_values, extra_values)      with both
// A callable that fits more than one kind (a generic lambda) must be wrapped in
// the std::function type of the kind meant.
class ValueGenerator : public BaseValueGenerator {
public:
    enum class Kind { plain, with_char_values, with_trial_values, with_both };

    template <typename F>
    ValueGenerator(F func, OutFields out_fields, std::string description = {});

    Kind kind() const { return static_cast<Kind>(func_.index()); }

    // Calls the function for every character of trial.characters, in order.
    // A character without a row in `result_all_characters` (left out by a
    // character filter) sees an empty row as its extra_values.
    std::vector<GenResult> generate_values(const CodedTrial& trial,
                                           const RowMap& result_all_characters) const override;

private:
    std::variant<CharValueFunc, CharValueFuncWithCharValues, CharValueFuncWithTrialValues, CharValueFuncWithBoth> func_;
};

// A generator computing once per trial. Its kind (plain, or with the rows so
// far as extra_values) follows from what the function takes, and
// same_value_for_all_chars from what it returns: one result (every character
// receives it) or a std::vector<GenResult> with one result per character.
class TrialLevelValueGenerator : public BaseValueGenerator {
public:
    template <typename F>
    TrialLevelValueGenerator(F func, OutFields out_fields, std::string description = {});

    bool same_value_for_all_chars() const { return func_.index() < 2; }
    bool takes_extra_values() const { return func_.index() % 2 == 1; }

    // The results for the characters of trial.characters, in order. A per-
    // character function must return exactly one result per character
    // (ProgramError otherwise).
    std::vector<GenResult> generate_values(const CodedTrial& trial, const RowMap& extra_values) const override;

private:
    std::variant<TrialValueFunc, TrialValueFuncWithValues, TrialValuesPerCharFunc, TrialValuesPerCharFuncWithValues>
        func_;
};

using ValueGeneratorPtr = std::shared_ptr<const BaseValueGenerator>;

// ---------------------------------------------------------------- building the table

using TrialFilter = std::function<bool(const CodedTrial& trial)>;
using CharFilter = std::function<bool(const Character& character, const CodedTrial& trial)>;

// Computes one row per character of every trial (those kept by
// `trial_filter`; of each, the characters kept by `char_filter`) with the
// generators in order, then, when `out_filename` is given, writes them as
// CSV: the fixed columns and every generator's columns, generator by
// generator. With `append` (and an existing, non-empty file) the rows are
// appended without a header (append_or_create); otherwise the file is
// replaced whole (write_file) by the header and the rows. A trial without
// characters gives no rows.
//
// All rows are computed before the file is touched, so any failure (a
// generator's error, the ValueError of save_values_on_character) leaves it as
// it was; so does a failed write, which throws IoError with the system's
// reason. ProgramError "No value generators were provided" for an empty
// list, "Invalid value generator (null): expecting a value-genrator object"
// for a null element.
void generate_char_level_custom_values(const std::vector<CodedTrialPtr>& trials,
                                       const std::vector<ValueGeneratorPtr>& value_generators = {},
                                       const TrialFilter& trial_filter = {}, const CharFilter& char_filter = {},
                                       const std::optional<std::string>& out_filename = std::nullopt,
                                       bool append = false);
void generate_char_level_custom_values(const std::vector<CodedTrial>& trials,
                                       const std::vector<ValueGeneratorPtr>& value_generators = {},
                                       const TrialFilter& trial_filter = {}, const CharFilter& char_filter = {},
                                       const std::optional<std::string>& out_filename = std::nullopt,
                                       bool append = false);

// The table that generate_char_level_custom_values writes, as CSV text: the
// header line and the rows (empty when no trial has characters). Fails as it
// does, without writing anything.
struct CharLevelTableText {
    std::string header;
    std::string rows;
};
CharLevelTableText char_level_table_text(const std::vector<CodedTrialPtr>& trials,
                                         const std::vector<ValueGeneratorPtr>& value_generators,
                                         const TrialFilter& trial_filter = {}, const CharFilter& char_filter = {});

// The rows of one trial in character order: the fixed columns, the response
// letters, then each generator's values. Characters that `char_filter` leaves
// out get no row, although every generator is still asked for all
// characters of the trial (their results are dropped).
std::vector<CsvRow> _apply_value_generators_to_trial(const std::vector<ValueGeneratorPtr>& value_generators,
                                                     const CodedTrial& trial, const CharFilter& char_filter = {});

// Fills the char column of the rows of `characters`: when the response has
// exactly as many letters (code points) as there are characters without
// `extends`, those take its letters in order; then each character that
// extends one with a row takes that row's char. Otherwise chars stay empty.
void _populate_response(const std::vector<Character>& characters, RowMap& csv_row_per_char, const CodedTrial& trial);

// ---------------------------------------------------------------- template bodies

template <typename F>
ValueGenerator::ValueGenerator(F func, OutFields out_fields, std::string description)
    : BaseValueGenerator(std::move(out_fields), description.empty() ? detail::description_of(func) : description)
{
    constexpr bool both = std::is_invocable_r_v<GenResult, const F&, const CodedTrial&, const Character&,
                                                 const RowMap&, const CsvRow&>;
    constexpr bool char_values =
        std::is_invocable_r_v<GenResult, const F&, const CodedTrial&, const Character&, const CsvRow&>;
    constexpr bool trial_values =
        std::is_invocable_r_v<GenResult, const F&, const CodedTrial&, const Character&, const RowMap&>;
    constexpr bool plain = std::is_invocable_r_v<GenResult, const F&, const CodedTrial&, const Character&>;
    static_assert(int(both) + int(char_values) + int(trial_values) + int(plain) == 1,
                  "a value function must take exactly one of (trial, character), (trial, character, row), "
                  "(trial, character, row map) or (trial, character, row map, row), and return a GenResult");
    if constexpr (both)
        func_.emplace<CharValueFuncWithBoth>(std::move(func));
    else if constexpr (char_values)
        func_.emplace<CharValueFuncWithCharValues>(std::move(func));
    else if constexpr (trial_values)
        func_.emplace<CharValueFuncWithTrialValues>(std::move(func));
    else
        func_.emplace<CharValueFunc>(std::move(func));
}

template <typename F>
TrialLevelValueGenerator::TrialLevelValueGenerator(F func, OutFields out_fields, std::string description)
    : BaseValueGenerator(std::move(out_fields), description.empty() ? detail::description_of(func) : description)
{
    using PerChar = std::vector<GenResult>;
    constexpr bool takes_values = std::is_invocable_v<const F&, const CodedTrial&, const RowMap&>;
    constexpr bool plain = std::is_invocable_v<const F&, const CodedTrial&>;
    static_assert(int(takes_values) + int(plain) == 1,
                  "a trial-level value function must take either (trial) or (trial, row map)");
    if constexpr (takes_values) {
        using R = std::invoke_result_t<const F&, const CodedTrial&, const RowMap&>;
        if constexpr (std::is_same_v<std::decay_t<R>, PerChar>) {
            func_.emplace<TrialValuesPerCharFuncWithValues>(std::move(func));
        } else {
            static_assert(std::is_convertible_v<R, GenResult>, "a trial-level value function must return a "
                                                               "GenResult or a std::vector<GenResult>");
            func_.emplace<TrialValueFuncWithValues>(std::move(func));
        }
    } else {
        using R = std::invoke_result_t<const F&, const CodedTrial&>;
        if constexpr (std::is_same_v<std::decay_t<R>, PerChar>) {
            func_.emplace<TrialValuesPerCharFunc>(std::move(func));
        } else {
            static_assert(std::is_convertible_v<R, GenResult>, "a trial-level value function must return a "
                                                               "GenResult or a std::vector<GenResult>");
            func_.emplace<TrialValueFunc>(std::move(func));
        }
    }
}

} // namespace penvora::encoder::charvalues
