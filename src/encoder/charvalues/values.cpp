/*
 * Guards the one-or-many result: each accessor checks which form is held and throws ProgramError
 * on the wrong one, while describe() and the stream operator choose the form through is_row() and
 * so never trigger those errors.
 */
#include "encoder/charvalues/values.h"

#include "penvora/errors.h"

#include <ostream>

namespace penvora::encoder::charvalues {

const CellValue& GenResult::value() const
{
    if (is_row())
        throw ProgramError("A row of " + std::to_string(values().size()) +
                           " values was used where a single value was expected");
    return std::get<CellValue>(result_);
}

const GenResult::Row& GenResult::values() const
{
    if (!is_row())
        throw ProgramError("A single value was used where a row of values was expected");
    return std::get<Row>(result_);
}

namespace {

std::string describe_value(const CellValue& value)
{
    if (value.is_absent())
        return "absent";
    if (value.is_text())
        return '"' + value.as_text() + '"';
    return value.to_text();
}

} // namespace

std::string GenResult::describe() const
{
    if (!is_row())
        return describe_value(value());
    std::string text;
    for (const auto& v : values()) {
        if (!text.empty())
            text += ", ";
        text += describe_value(v);
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const GenResult& result)
{
    // The brackets tell a row of one from a single value, which describe() alone does not: a row
    // holding "a" prints as ["a"], the value as "a".
    return out << (result.is_row() ? "[" + result.describe() + "]" : result.describe());
}

} // namespace penvora::encoder::charvalues
