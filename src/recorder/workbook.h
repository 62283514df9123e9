#pragma once

// Reading the first sheet of a spreadsheet workbook (.xlsx or .xls) into a
// typed table, and the two ways the recorder turns such a table into text:
// cell by cell (targets) and as a whole CSV file with typed columns (the
// session folder's copies of the targets file).

#include <string>
#include <string_view>
#include <vector>

namespace penvora::recorder {

// One cell as the workbook stores it.
struct WorkbookCell {
    enum class Kind {
        Empty,    // no value, an empty text, an error value (#N/A, #DIV/0!) or a formula without a stored result
        Text,     // `text`
        Number,   // `number`
        Boolean,  // `number` is 1 or 0
        DateTime, // `text` is "YYYY-MM-DD HH:MM:SS" (".ffffff" added when the value has milliseconds)
        Time,     // `text` is "HH:MM:SS": a time of day without a date
    };
    Kind kind = Kind::Empty;
    std::string text;
    double number = 0;

    static WorkbookCell make_text(std::string text);
    static WorkbookCell make_number(double value);
    static WorkbookCell make_boolean(bool value);

    bool operator==(const WorkbookCell& o) const { return kind == o.kind && text == o.text && number == o.number; }
};

// The first sheet of a workbook. Rows without any value are dropped (the
// first remaining row is the header); every row has width() cells, the table
// ending at the rightmost column that holds a value. Columns start at A.
struct WorkbookTable {
    std::vector<std::vector<WorkbookCell>> rows;

    size_t width() const { return rows.empty() ? 0 : rows.front().size(); }
};

// Reads the first sheet (in the workbook's tab order, whichever sheet is
// active) of the workbook at `path`. The kind is told by the file's content:
// a zip archive is read as Office Open XML (.xlsx, .xlsm), an OLE2 compound
// file as BIFF (.xls, through freexl). Formula cells give their stored result
// (.xlsx) or nothing (.xls). Dates are recognised by the cells' number
// formats. Throws FileNotFoundError when the file does not exist and IoError
// for anything else that stops the read: unreadable, not a workbook,
// encrypted, damaged.
WorkbookTable read_workbook(const std::string& path);

// The cell as text: text as written; whole numbers plainly (12, -3, including
// those the workbook stores as 12.0); other numbers in shortest form (2.5,
// 1e-05); booleans True or False; dates and times as their text; empty as "".
std::string cell_text(const WorkbookCell& cell);

// The table as CSV text: the header row, then every data row, no index column,
// minimal quoting, `line_end` after every line. Each column is typed over its
// data cells: a column of whole numbers without empty cells is written as
// integers (12); any other column holding only numbers, with a fraction or an
// empty cell, in decimal form (12.0, 12.5); a column of only dates as
// YYYY-MM-DD when every one falls at midnight, else with its time; any other
// column cell by cell as cell_text. Empty cells are empty fields.
std::string workbook_table_to_csv(const WorkbookTable& table, std::string_view line_end);

} // namespace penvora::recorder
