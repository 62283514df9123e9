#pragma once

// The cells of a CSV table read back for checks.

#include "penvora/csv.h"

#include <string>
#include <vector>

namespace penvora::testing {

// The cells of column `name` of a CSV file, row by row ("<missing>" where a
// row is short).
inline std::vector<std::string> column_of(const std::string& path, const std::string& name)
{
    CsvReader reader = CsvReader::from_file(path);
    const int col = reader.column(name);
    std::vector<std::string> cells;
    while (reader.read_row())
        cells.emplace_back(reader.field(col).value_or("<missing>"));
    return cells;
}

} // namespace penvora::testing
