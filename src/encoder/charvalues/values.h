#pragma once

// What the value generators and the measure objects produce, and the row of
// a characters table under construction.

#include "encoder/datatypes.h"

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace penvora::encoder::charvalues {

// One character's row under construction: column name -> value.
using CsvRow = std::map<std::string, CellValue, std::less<>>;

// The result of one generator for one character: a single value when the
// generator fills one column, or a row of values, one per output column in
// column order, when it fills several (the suite's one-or-many rule, made
// explicit). A value may be absent, a whole number, a decimal number or text.
class GenResult {
public:
    using Row = std::vector<CellValue>;

    // One absent value.
    GenResult() = default;
    GenResult(CellValue value) : result_(std::move(value)) {}
    // Anything a CellValue is made from (whole numbers, doubles, text), as one value.
    template <typename T,
              std::enable_if_t<std::is_constructible_v<CellValue, T> && !std::is_same_v<std::decay_t<T>, bool> &&
                                   !std::is_same_v<std::decay_t<T>, CellValue>,
                               int> = 0>
    GenResult(T&& value) : result_(CellValue(std::forward<T>(value)))
    {
    }
    // One number, or one absent value.
    GenResult(std::optional<double> value) : result_(value ? CellValue(*value) : CellValue()) {}
    // A row of values.
    GenResult(Row values) : result_(std::move(values)) {}
    static GenResult row(Row values) { return GenResult(std::move(values)); }

    bool is_row() const { return std::holds_alternative<Row>(result_); }
    // The single value; ProgramError when this is a row.
    const CellValue& value() const;
    // The row; ProgramError when this is a single value.
    const Row& values() const;

    // The result as the messages show it: the value's text form, or the row's
    // values joined by ", "; text in double quotes, absent values as absent.
    std::string describe() const;

    friend bool operator==(const GenResult& a, const GenResult& b) { return a.result_ == b.result_; }
    friend bool operator!=(const GenResult& a, const GenResult& b) { return !(a == b); }

private:
    std::variant<CellValue, Row> result_;
};

std::ostream& operator<<(std::ostream& out, const GenResult& result);

} // namespace penvora::encoder::charvalues
