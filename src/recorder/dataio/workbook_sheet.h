#pragma once

// What the .xlsx and .xls readers share: the cells they collect from a sheet
// and the table made of them. Internal to the workbook readers.

#include "recorder/dataio/workbook.h"

#include "penvora/csv.h"
#include "penvora/errors.h"

#include <cstdint>
#include <string>
#include <vector>

namespace penvora::recorder::workbook_sheet {

using Kind = WorkbookCell::Kind;

[[noreturn]] inline void fail(const std::string& path, const std::string& reason)
{
    throw IoError("Cannot read the workbook " + path + ": " + reason);
}

// The size of a sheet.
inline constexpr long kMaxSheetRows = 1048576;
inline constexpr long kMaxSheetColumns = 16384;

// A cell with its place in the sheet (both from 0), as the readers collect them.
struct SheetCell {
    std::uint32_t row;
    std::uint32_t col;
    WorkbookCell cell;
};

inline void keep_cell(std::vector<SheetCell>& cells, LoadBudget& budget, std::uint32_t row, std::uint32_t col,
                      WorkbookCell cell)
{
    budget.charge(sizeof(SheetCell) + cell.text.size());
    cells.push_back({row, col, std::move(cell)});
}

inline std::string size_text(std::uint64_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

// The table of the collected cells: the first row is the header, only its
// columns are kept, a cell given twice keeps its last value.
WorkbookTable table_from(std::vector<SheetCell> cells, const std::string& path);

} // namespace penvora::recorder::workbook_sheet
