#pragma once

// Small helpers shared by the three tools: value parsing with one message
// form, the CSV header check, the console progress bar, list splitting and
// platform queries.

#include <cstdint>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace penvora {

class CsvReader;

inline constexpr std::string_view kDefaultErrLocation = "configuration file";

// ---------------------------------------------------------------- value parsing
//
// All parsers fail with ValueError:
//   Invalid parameter {arg_name} in {err_location}: expecting a whole number, got "{value}"
// (or "expecting a number" / "expecting yes/no"), the value as shown_value
// gives it. Callers pass locations of the form "line {} in {}". Text is
// trimmed of Unicode white space (trim).

// A whole number is returned unchanged.
template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
std::int64_t parse_int(std::string_view /*arg_name*/, T arg_value,
                       std::string_view /*err_location*/ = kDefaultErrLocation, bool /*allow_empty*/ = false)
{
    return static_cast<std::int64_t>(arg_value);
}
// A double without fractional part gives its whole value; any other double
// (including NaN and infinities) fails, the value shown in shortest form.
std::int64_t parse_int(std::string_view arg_name, double arg_value,
                       std::string_view err_location = kDefaultErrLocation, bool allow_empty = false);
// Text is trimmed; empty with allow_empty gives absent; otherwise it must be an
// optional sign and decimal digits that fit 64 bits.
std::optional<std::int64_t> parse_int(std::string_view arg_name, std::string_view arg_value,
                                      std::string_view err_location = kDefaultErrLocation,
                                      bool allow_empty = false);
inline std::optional<std::int64_t> parse_int(std::string_view arg_name, const char* arg_value,
                                             std::string_view err_location = kDefaultErrLocation,
                                             bool allow_empty = false)
{
    return parse_int(arg_name, std::string_view(arg_value), err_location, allow_empty);
}
inline std::optional<std::int64_t> parse_int(std::string_view arg_name, const std::string& arg_value,
                                             std::string_view err_location = kDefaultErrLocation,
                                             bool allow_empty = false)
{
    return parse_int(arg_name, std::string_view(arg_value), err_location, allow_empty);
}

// Text is trimmed; empty with allow_empty gives absent; otherwise a decimal
// number with optional sign, fraction and exponent, or inf / infinity / nan in
// any letter case.
std::optional<double> parse_float(std::string_view arg_name, std::string_view arg_value,
                                  std::string_view err_location = kDefaultErrLocation,
                                  bool allow_empty = false);

// Text is trimmed; empty with allow_empty gives absent; "true"/"yes" (any case)
// or "1" give true, "false"/"no" (any case) or "0" give false.
std::optional<bool> parse_bool(std::string_view arg_name, std::string_view arg_value,
                               std::string_view err_location = kDefaultErrLocation,
                               bool allow_empty = false);

// The location text "line {line} in {file}" that messages about file content use.
std::string line_location(long line, std::string_view file);

// Reads a double with surrounding white space allowed, without any message;
// absent when the text is not a number. The fast path of the parsers above.
std::optional<double> to_double(std::string_view text);
// A finite number in decimal or exponent form only (12, -0.5, 1e-3), white
// space around allowed; absent for anything else, including the words for
// infinity and not-a-number and values too large for a double.
std::optional<double> to_decimal(std::string_view text);
// The text without white space at both ends: ASCII blanks and the other
// Unicode white space characters (no-break space, ideographic space, ...)
// encoded in UTF-8.
std::string_view trim(std::string_view text);

// A value as error messages quote it: at most `max_chars` characters, then
// "…" (U+2026) when there was more; control characters, line and paragraph
// separators, bidirectional controls and bytes that are not UTF-8 are shown
// escaped (\n, \t, \x00, \u2028), so that a message stays short, on one
// line and whole whatever the value holds.
std::string shown_value(std::string_view text, size_t max_chars = 100);

// ---------------------------------------------------------------- CSV header check

// Fails with ValueError "Invalid format for CSV file {filename}: the file does
// not contain the field/s {missing}" when any of expected_fields is not among
// the reader's header names; the missing names keep the order of
// expected_fields and are joined by ", ". A reader without header misses all.
void validate_csv_format(std::string_view filename, const CsvReader& reader,
                         const std::vector<std::string>& expected_fields);
// The names of expected_fields that are not in `header`, in expected order.
std::vector<std::string> missing_fields(const std::vector<std::string>& header,
                                        const std::vector<std::string>& expected_fields);
// The names joined by ", ".
std::string join(const std::vector<std::string>& names, std::string_view separator = ", ");

// ---------------------------------------------------------------- one value or many
//
// Where an argument may be one item or a list of items, the C++ API takes two
// explicit forms instead of asking at run time. Text is always one item. A
// value is a collection when it has a size and can be iterated; with
// allow_set = false it must also be indexable (so a set is then one item).
// The places that use the rule:
//   - encoder::dataio::load_experiment: one folder name, or a sequence of them;
//   - encoder::charvalues value generators: one output column name and one
//     value per character, or a sequence of names and a row of values.
// is_collection_v mirrors the rule for templates that need it.

template <typename T, typename = void>
struct is_sized_iterable : std::false_type {};
template <typename T>
struct is_sized_iterable<T, std::void_t<decltype(std::size(std::declval<const T&>())),
                                        decltype(std::begin(std::declval<const T&>()))>>
    : std::true_type {};

template <typename T, typename = void>
struct is_indexable : std::false_type {};
template <typename T>
struct is_indexable<T, std::void_t<decltype(std::declval<const T&>()[0])>> : std::true_type {};

template <typename T>
inline constexpr bool is_text_v = std::is_convertible_v<const T&, std::string_view>;

template <typename T, bool AllowSet = true>
inline constexpr bool is_collection_v =
    !is_text_v<std::decay_t<T>> && is_sized_iterable<std::decay_t<T>>::value &&
    (AllowSet || is_indexable<std::decay_t<T>>::value);

// The run-time part of the rule: a collection whose every element satisfies
// `element_validator`. Text and single values answer false.
template <bool AllowSet = true, typename T, typename Pred>
bool is_collection(const T& value, Pred element_validator)
{
    if constexpr (is_collection_v<T, AllowSet>) {
        for (const auto& e : value)
            if (!element_validator(e))
                return false;
        return true;
    } else {
        (void)value;
        (void)element_validator;
        return false;
    }
}
template <bool AllowSet = true, typename T>
bool is_collection(const T& value)
{
    return is_collection<AllowSet>(value, [](const auto&) { return true; });
}

// ---------------------------------------------------------------- console progress

// Writes "\r{prefix} |{bar}| {percent}% {suffix}" to `out`, where the bar has
// `length` characters (floor(length * iteration / total) of `fill`, then '-')
// and percent is 100 * iteration / total with `decimals` decimals. A line feed
// follows only when iteration == total. Flushes.
void print_progress_bar(double iteration, double total, std::string_view prefix = "Progress: ",
                        std::string_view suffix = "", int decimals = 1, int length = 100,
                        std::string_view fill = "\u2588", std::ostream& out = std::cout);

// A console progress indicator over `total` items (total > 0). Prints only
// when the one-decimal percentage changes.
class ProgressBar {
public:
    ProgressBar(int total, std::string prefix = "", std::string suffix = "", bool start_now = true,
                std::ostream& out = std::cout);

    // `n` items are done: percentage = round_half_even(n / total * 1000) / 10.
    void progress(int n);
    // The next progress() prints even when the percentage did not change.
    void must_print_on_next() { _last_progress.reset(); }

    int total() const { return _total; }
    std::optional<double> last_progress() const { return _last_progress; }

private:
    int _total;
    std::string _prefix;
    std::string _suffix;
    std::optional<double> _last_progress;
    std::ostream& _out;
};

// ---------------------------------------------------------------- lists

// Splits `elems` into consecutive runs; a new run starts at element i when
// is_bound(key[i-1], key[i]) is true. The keys are the elements themselves, or
// `is_bound_args` when it is given and not empty (it must then be as long as
// `elems`; ValueError otherwise). An empty input gives one empty run.
template <typename T, typename Pred>
std::vector<std::vector<T>> split_list_at(const std::vector<T>& elems, Pred is_bound);
template <typename T, typename A, typename Pred>
std::vector<std::vector<T>> split_list_at(const std::vector<T>& elems, Pred is_bound,
                                          const std::vector<A>& is_bound_args);

// ---------------------------------------------------------------- platform

constexpr bool is_windows()
{
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

// "\r\n" on Windows, "\n" elsewhere.
constexpr std::string_view newline()
{
    return is_windows() ? std::string_view("\r\n") : std::string_view("\n");
}

// ---------------------------------------------------------------- implementation

[[noreturn]] void throw_split_length_mismatch(size_t elems, size_t args);

template <typename T, typename Keys, typename Pred>
std::vector<std::vector<T>> split_runs(const std::vector<T>& elems, const Keys& keys, Pred& is_bound)
{
    std::vector<std::vector<T>> runs(1);
    if (elems.empty())
        return runs;
    runs.back().push_back(elems[0]);
    for (size_t i = 1; i < elems.size(); ++i) {
        if (is_bound(keys[i - 1], keys[i]))
            runs.emplace_back();
        runs.back().push_back(elems[i]);
    }
    return runs;
}

template <typename T, typename Pred>
std::vector<std::vector<T>> split_list_at(const std::vector<T>& elems, Pred is_bound)
{
    return split_runs(elems, elems, is_bound);
}

template <typename T, typename A, typename Pred>
std::vector<std::vector<T>> split_list_at(const std::vector<T>& elems, Pred is_bound,
                                          const std::vector<A>& is_bound_args)
{
    if (is_bound_args.empty()) {
        if constexpr (std::is_invocable_v<Pred&, const T&, const T&>)
            return split_runs(elems, elems, is_bound);
        else if (!elems.empty())
            throw_split_length_mismatch(elems.size(), 0);
        else
            return std::vector<std::vector<T>>(1);
    }
    if (is_bound_args.size() != elems.size())
        throw_split_length_mismatch(elems.size(), is_bound_args.size());
    return split_runs(elems, is_bound_args, is_bound);
}

} // namespace penvora
