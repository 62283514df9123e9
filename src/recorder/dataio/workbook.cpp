/*
 * Brings spreadsheet cells into a sparse table and writes that table as CSV text. The first bytes
 * of a file choose its reader, and loose sheet cells are gathered into rows under the columns of
 * the first filled row. Writing takes two passes over the data: one settles a single form for each
 * column, the next writes the fields in that form. A row is a list of column and cell pairs that
 * must be sorted by column, as both the binary search and the forward walk depend on it. Row 0 is
 * the header and sets the width.
 */
#include "workbook.h"
#include "workbook_sheet.h"

#include "penvora/csv.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/numbers.h"

#include <algorithm>
#include <cmath>

namespace penvora::recorder {

// Empty text gives an Empty cell, so from_rows drops it and it has no say in the form of its
// column.
WorkbookCell WorkbookCell::make_text(std::string text)
{
    WorkbookCell c;
    if (!text.empty()) {
        c.kind = Kind::Text;
        c.text = std::move(text);
    }
    return c;
}

WorkbookCell WorkbookCell::make_number(double value)
{
    WorkbookCell c;
    c.kind = Kind::Number;
    c.number = value;
    return c;
}

WorkbookCell WorkbookCell::make_boolean(bool value)
{
    WorkbookCell c;
    // Kept in number as 1 or 0; append_cell_text reads it from there.
    c.kind = Kind::Boolean;
    c.number = value ? 1 : 0;
    return c;
}

// Taken from the last cell of the first row alone: header cells in columns 0, 1 and 4 give 5.
// Cells of later rows beyond that do not widen the table.
size_t WorkbookTable::width() const
{
    return rows.empty() || rows.front().empty() ? 0 : rows.front().back().first + size_t(1);
}

// A column without a cell gives a shared empty cell, while a row past the end throws
// std::out_of_range. The reference may point into the table, so it must not be kept across changes
// to the rows.
const WorkbookCell& WorkbookTable::cell(size_t row, size_t col) const
{
    static const WorkbookCell empty;
    const Row& r = rows.at(row);
    auto before = [](const Row::value_type& c, size_t k) { return c.first < k; };
    const auto it = std::lower_bound(r.begin(), r.end(), col, before);
    return it != r.end() && it->first == col ? it->second : empty;
}

WorkbookTable WorkbookTable::from_rows(const std::vector<std::vector<WorkbookCell>>& rows)
{
    WorkbookTable table;
    for (const auto& row : rows) {
        // Added even when all its cells are empty, so row numbers match the input; table_from, by
        // contrast, drops such rows.
        Row& out = table.rows.emplace_back();
        for (size_t c = 0; c < row.size(); ++c)
            if (row[c].kind != WorkbookCell::Kind::Empty)
                out.emplace_back(static_cast<std::uint32_t>(c), row[c]);
    }
    return table;
}

namespace workbook_sheet {

// Columns are renumbered without gaps from the first row that has cells. With header cells in
// sheet columns 2, 3 and 5, these become 0, 1 and 2, and a later cell in column 4 is dropped.
WorkbookTable table_from(std::vector<SheetCell> cells, const std::string& path)
{
    auto before = [](const SheetCell& a, const SheetCell& b) {
        return a.row < b.row || (a.row == b.row && a.col < b.col);
    };
    // The sort must be stable: two cells for the same place keep their input order, which lets the
    // later one win below.
    if (!std::is_sorted(cells.begin(), cells.end(), before))
        std::stable_sort(cells.begin(), cells.end(), before);
    WorkbookTable table;
    if (cells.empty())
        return table;
    std::vector<std::uint32_t> columns;
    // Cells for the same place are neighbours after sorting, so comparing with the last column is
    // enough to list each once, in rising order.
    for (size_t i = 0; i < cells.size() && cells[i].row == cells.front().row; ++i)
        if (columns.empty() || columns.back() != cells[i].col)
            columns.push_back(cells[i].col);
    for (size_t i = 0; i < cells.size();) {
        const std::uint32_t row = cells[i].row;
        WorkbookTable::Row out;
        for (; i < cells.size() && cells[i].row == row; ++i) {
            const auto it = std::lower_bound(columns.begin(), columns.end(), cells[i].col);
            if (it == columns.end() || *it != cells[i].col)
                continue;
            const auto col = static_cast<std::uint32_t>(it - columns.begin());
            // A repeated cell replaces the earlier one, which also keeps each column single within
            // the row.
            if (!out.empty() && out.back().first == col)
                out.back().second = std::move(cells[i].cell);
            else
                out.emplace_back(col, std::move(cells[i].cell));
        }
        // Rows with nothing under a header column vanish, and the rows after them move up.
        if (!out.empty())
            table.rows.push_back(std::move(out));
    }
    // The CSV copy of the sheet writes every field of this extent.
    if (static_cast<std::uint64_t>(table.rows.size()) * columns.size() > kMaxWorkbookFields)
        fail(path, "the first sheet spans " + std::to_string(table.rows.size()) + " rows of " +
                       std::to_string(columns.size()) + " columns, more than a targets file can hold");
    return table;
}

} // namespace workbook_sheet

namespace {

using Kind = WorkbookCell::Kind;
using workbook_sheet::fail;

// ---------------------------------------------------------------- text forms

bool is_whole(double v)
{
    // The finite test is needed because infinity equals its own floor.
    return std::isfinite(v) && v == std::floor(v);
}

void append_whole(std::string& out, double v)
{
    // The limit lies just under 2^63, about 9.223e18; converting a larger double to a 64-bit
    // integer would be undefined.
    if (std::fabs(v) < 9.2e18)
        append_int(out, static_cast<std::int64_t>(v));
    else
        append_fixed(out, v, 0);
}

enum class ColumnForm { Cells, Integers, Decimals, Dates };

// What the data cells of one column hold, gathered cell by cell.
struct ColumnStats {
    size_t cells = 0;
    // These start true and can only turn false, so they also hold for a column without cells; form
    // therefore looks at the count first.
    bool all_numbers = true, all_whole = true, all_dates = true, all_midnight = true;

    void add(const WorkbookCell& cell)
    {
        ++cells;
        all_numbers = all_numbers && cell.kind == Kind::Number;
        all_whole = all_whole && cell.kind == Kind::Number && is_whole(cell.number) && std::fabs(cell.number) < 9.2e18;
        all_dates = all_dates && cell.kind == Kind::DateTime;
        // The length is tested first because compare throws when the text is shorter than its
        // start position. The time part begins at 10, after a date such as 2024-03-05.
        all_midnight = all_midnight && cell.kind == Kind::DateTime && cell.text.size() == 19 &&
                       cell.text.compare(10, 9, " 00:00:00") == 0;
    }

    // Integers needs a number in every data row: 1, 2 and a blank over three rows make Decimals.
    // Blanks do not stop Dates, but a single time other than midnight does, and then every cell
    // keeps its full text.
    ColumnForm form(size_t data_rows) const
    {
        if (cells == 0)
            return ColumnForm::Cells;
        if (all_numbers)
            return all_whole && cells == data_rows ? ColumnForm::Integers : ColumnForm::Decimals;
        if (all_dates && all_midnight)
            return ColumnForm::Dates;
        return ColumnForm::Cells;
    }
};

// The form of a cell taken by itself, used for the header and for mixed columns: a whole number
// has no decimals here, even if it was stored as a double.
void append_cell_text(std::string& out, const WorkbookCell& cell)
{
    switch (cell.kind) {
    case Kind::Empty:
        break;
    case Kind::Text:
    case Kind::DateTime:
    case Kind::Time:
        out += cell.text;
        break;
    case Kind::Number:
        if (is_whole(cell.number))
            append_whole(out, cell.number);
        else
            append_double(out, cell.number);
        break;
    case Kind::Boolean:
        out += cell.number != 0 ? "True" : "False";
        break;
    }
}

} // namespace

WorkbookTable read_workbook(const std::string& path)
{
    // read_file gives the platform's errors for a missing, unreadable or
    // oversized file and refuses what is not a regular file.
    return read_workbook_data(read_file(path), path);
}

WorkbookTable read_workbook_data(std::string data, const std::string& path)
{
    // The first bytes tell the kind.
    if (data.compare(0, 4, "PK\x03\x04", 4) == 0)
        return read_xlsx(data, path);
    // Data shorter than the signature simply compares unequal. The reader for this kind gets only
    // the path, so here it must name the actual file and not just serve the messages.
    if (data.compare(0, 8, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) == 0)
        return read_xls(path);
    fail(path, "it is neither an .xlsx nor an .xls workbook");
}

std::string cell_text(const WorkbookCell& cell)
{
    std::string out;
    append_cell_text(out, cell);
    return out;
}

std::string workbook_table_to_csv(const WorkbookTable& table, std::string_view line_end)
{
    std::string out;
    // Returning here also keeps the row count minus 1 below from wrapping around.
    if (table.rows.empty())
        return out;
    const size_t width = table.width();
    std::vector<ColumnStats> stats(width);
    // Starts at 1, since a text header would otherwise keep its column from ever being numeric or
    // a date. Cells right of the header are neither counted here nor written later.
    for (size_t r = 1; r < table.rows.size(); ++r)
        for (const auto& [c, cell] : table.rows[r])
            if (c < width)
                stats[c].add(cell);
    std::vector<ColumnForm> forms(width);
    for (size_t c = 0; c < width; ++c)
        forms[c] = stats[c].form(table.rows.size() - 1);
    CsvWriter writer(out, line_end);
    std::string field;
    static const WorkbookCell empty;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        auto next = table.rows[r].begin();
        const auto end = table.rows[r].end();
        for (size_t c = 0; c < width; ++c) {
            // The iterator only moves forward, so a row is walked once however wide it is. With
            // cells in columns 0 and 3, it waits at 3 while 1 and 2 are written as empty fields.
            while (next != end && next->first < c)
                ++next;
            const WorkbookCell& cell = next != end && next->first == c ? next->second : empty;
            field.clear();
            // Blanks are caught before the forms apply; in a Decimals column their number would
            // otherwise be written as if it were a value.
            if (r == 0 || cell.kind == Kind::Empty) {
                append_cell_text(field, cell);
            } else {
                // The number forms are chosen only when every counted cell is a Number, so reading
                // cell.number here needs no check of the kind.
                switch (forms[c]) {
                case ColumnForm::Integers:
                    append_whole(field, cell.number);
                    break;
                case ColumnForm::Decimals:
                    append_double(field, cell.number);
                    break;
                case ColumnForm::Dates:
                    // Only midnight times are cut off: 2024-03-05 00:00:00 becomes 2024-03-05.
                    field = cell.text.substr(0, 10);
                    break;
                case ColumnForm::Cells:
                    append_cell_text(field, cell);
                    break;
                }
            }
            writer.add(field);
        }
        writer.end_row();
    }
    return out;
}

} // namespace penvora::recorder
