#pragma once

// Reading the first sheet of a spreadsheet workbook (.xlsx or .xls) into a
// typed table, and the two ways the recorder turns such a table into text:
// cell by cell (targets) and as a whole CSV file with typed columns (the
// session folder's copies of the targets file).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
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

// The first sheet of a workbook, kept in proportion to the cells that hold a
// value. The header is the first row that holds a value; only the columns
// whose header cell holds a value are kept (a column without a name can be
// neither found nor copied by name), renumbered from 0 in sheet order, and
// rows without a value in those columns are dropped. Each row lists its
// non-empty cells by ascending column.
struct WorkbookTable {
    using Row = std::vector<std::pair<std::uint32_t, WorkbookCell>>;
    std::vector<Row> rows;

    // The number of columns: one past the header's last cell.
    size_t width() const;
    // The cell at (row, col); an empty cell where the row has none.
    const WorkbookCell& cell(size_t row, size_t col) const;
    // A table from full rows (empty cells left out); for tests and tools.
    static WorkbookTable from_rows(const std::vector<std::vector<WorkbookCell>>& rows);
};

// Limits of a workbook read (besides kMaxReadSize for the file): the
// inflated size of any one part of an .xlsx archive, the parts an archive may
// list, the attributes of one XML element (the XML reader checks attributes
// in quadratic time), the kept cells' memory (LoadBudget), the fields of the
// CSV conversion (rows x columns) and the time and output of the .xls reader.
// A targets workbook stays far below each; passing one is an IoError.
inline constexpr std::uint64_t kMaxWorkbookPartSize = std::uint64_t(64) << 20;
inline constexpr std::uint64_t kMaxWorkbookParts = 10000;
inline constexpr int kMaxXmlAttributes = 100;
inline constexpr std::uint64_t kMaxWorkbookFields = std::uint64_t(16) << 20;
inline constexpr int kXlsReaderTimeoutMs = 30000;
inline constexpr std::uint64_t kMaxXlsReaderOutput = std::uint64_t(128) << 20;

// Reads the first sheet (in the workbook's tab order, whichever sheet is
// active) of the workbook at `path`. The kind is told by the file's content:
// a zip archive is read as Office Open XML (.xlsx, .xlsm), an OLE2 compound
// file as BIFF (.xls, in a helper process: see read_xls). Formula cells give
// their stored result (.xlsx) or nothing (.xls). Dates are recognised by the
// cells' number formats. Throws FileNotFoundError when the file does not exist
// and IoError for anything else that stops the read: not a regular file,
// unreadable, too large, not a workbook, encrypted, damaged, past a limit.
WorkbookTable read_workbook(const std::string& path);

// The same over the file's content, already read: an .xlsx archive is read
// from `data`, an .xls workbook from the file at `path` (read_xls).
WorkbookTable read_workbook_data(std::string data, const std::string& path);

// The first sheet of an .xlsx archive held in memory; `name` names it in
// messages. IoError as read_workbook.
WorkbookTable read_xlsx(std::string_view data, const std::string& name);

// The first sheet of the .xls workbook at `path`, read by the helper program
// xls_reader_program() in a process of its own: the .xls library is not
// trusted with crafted files, so a crash, a hang (kXlsReaderTimeoutMs) or an
// output past kMaxXlsReaderOutput in there is an IoError here, and nothing
// the helper sends can do more than fail the read.
WorkbookTable read_xls(const std::string& path);

// The helper that reads .xls files ("penvora-xls-reader", with ".exe" on
// Windows): by default in the folder of the running executable, where the
// suite's programs are installed; programs that live elsewhere (tests,
// benchmarks) name it with set_xls_reader_program.
std::string xls_reader_program();
void set_xls_reader_program(std::string path);

// What the .xls helper sends to read_xls (the helper's side is xlsreader.h).
namespace xls_stream {
// The stream: the magic "PXLS1\n", then records, each a tag byte:
//   'C' row u32, column u32, kind u8, length u32, payload (text in UTF-8, or
//       a number as the 8 bytes of an IEEE double), integers little-endian;
//   'E' length u32, message: the read failed;
//   'Z': the end; nothing may follow.
inline constexpr std::string_view kMagic = "PXLS1\n";
void put_cell(std::string& out, std::uint32_t row, std::uint32_t col, const WorkbookCell& cell);
void put_error(std::string& out, std::string_view message);
void put_end(std::string& out);
// Decodes a whole stream into a table (IoError naming `path` for a failure
// record, a damaged or truncated stream, or a read past a limit).
WorkbookTable decode(std::string_view stream, const std::string& path);
} // namespace xls_stream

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
