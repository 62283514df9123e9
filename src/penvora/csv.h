#pragma once

// Reading and writing the suite's CSV files: commas, double-quote quoting,
// one header line naming the columns, rows found by header name.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvora {

enum class Utf8Mode {
    Strict,      // undecodable bytes fail the read with a ValueError naming the line
    DropInvalid, // undecodable bytes are dropped silently
};

struct CsvReadOptions {
    Utf8Mode utf8 = Utf8Mode::Strict;
    // Lines without any character are not rows (they still count as lines).
    bool skip_blank_lines = true;
};

// The most fields one record may hold (a spreadsheet has at most 16,384
// columns); a longer record fails the read, so that a line of commas cannot
// make the reader keep millions of fields.
inline constexpr size_t kMaxCsvFields = 65536;

// A forward-only reader over one CSV text held in memory. The first non-blank
// record is the header; read_row() then walks the data rows. A UTF-8 byte-order
// mark at the start is dropped. Line ends may be LF, CR LF or CR; quoted fields
// may span lines. Fields are views into the reader's own buffer and stay valid
// until the reader is destroyed (moving the reader keeps them valid).
class CsvReader {
public:
    // `source_name` is used only in messages. Fails with ValueError on
    // undecodable bytes in Strict mode.
    CsvReader(std::string data, std::string source_name, CsvReadOptions options = {});
    // Reads the whole file first; FileNotFoundError / IoError when it cannot be read.
    static CsvReader from_file(const std::string& path, CsvReadOptions options = {});

    CsvReader(CsvReader&&) noexcept;
    CsvReader& operator=(CsvReader&&) noexcept;
    ~CsvReader();

    // The header's field names; empty when the text has no line at all.
    const std::vector<std::string>& header() const { return header_; }
    bool has_header() const { return !header_.empty(); }
    // Index of the column named `name` (the last one when the name repeats), or -1.
    int column(std::string_view name) const;

    // Moves to the next data row; false at the end. Fails with ValueError when
    // the text ends inside a quoted field or a record has more than
    // kMaxCsvFields fields.
    bool read_row();
    // Number of fields of the current row (may be fewer or more than the header).
    size_t size() const { return fields_.size(); }
    // The field at `index`; absent when the row is shorter or index < 0.
    std::optional<std::string_view> field(int index) const
    {
        if (index < 0 || static_cast<size_t>(index) >= fields_.size())
            return std::nullopt;
        return fields_[static_cast<size_t>(index)];
    }
    // The field under the header name `name`; absent when there is no such
    // column or the row is shorter.
    std::optional<std::string_view> get(std::string_view name) const { return field(column(name)); }
    const std::vector<std::string_view>& fields() const { return fields_; }
    // Upper bound of the rows still to come that take at least `min_row_size`
    // bytes with their line end, for reserving: the line ends left, and no
    // more than the bytes left allow (so that blank lines cannot make a
    // reader reserve room for rows that never come).
    size_t remaining_lines_hint(size_t min_row_size = 1) const;

    // Physical lines consumed so far (the header line is line 1; after a row
    // that spans lines, the row's last line).
    long line_num() const { return line_num_; }
    // How many data rows were read so far (1 after the first read_row()).
    long row_count() const { return row_count_; }
    const std::string& source_name() const { return source_name_; }
    // The line of the first row read so far that has a non-empty field past
    // the header's last column (0 when none). Readers ignore such fields;
    // empty ones are trailing separators and pass silently.
    long first_extra_fields_line() const { return first_extra_fields_line_; }

private:
    bool next_record();

    std::unique_ptr<std::string> data_;
    std::string source_name_;
    CsvReadOptions options_;
    size_t pos_ = 0;
    long line_num_ = 0;
    long row_count_ = 0;
    long first_extra_fields_line_ = 0;
    std::vector<std::string> header_;
    std::vector<std::string_view> fields_;
};

// Keeps a reader's parsed form in proportion to what it is for. Rows kept as
// maps or objects can take far more memory than their text (a row of empty
// fields costs an entry per field, each with its own copy of the column
// name), so a reader charges the estimated size of every row it keeps; past
// `limit` bytes the read fails with IoError "Cannot load {file}: it would take
// more than {limit} MB of memory". No file the suite writes comes near it.
class LoadBudget {
public:
    static constexpr size_t kDefaultLimit = size_t(256) << 20;
    // The estimated cost of one kept entry besides its texts.
    static constexpr size_t kEntryCost = 96;

    explicit LoadBudget(std::string file, size_t limit = kDefaultLimit);
    void charge(size_t bytes);

private:
    std::string file_;
    size_t limit_;
    size_t used_ = 0;
};

// Prints "WARNING: line {} in {} has more fields than the header; the extra
// fields are ignored" to `out` when the reader met such a row (the first one).
void warn_extra_fields(const CsvReader& reader, std::ostream& out);

// Builds CSV text row by row into a string with minimal quoting (quotes only
// around a field holding a comma, a double quote, CR or LF; inner quotes doubled)
// and the given line end (the platform's by default).
class CsvWriter {
public:
    explicit CsvWriter(std::string& out);
    CsvWriter(std::string& out, std::string_view line_end);

    CsvWriter& add(std::string_view text);
    CsvWriter& add(const char* text) { return add(std::string_view(text)); }
    CsvWriter& add(const std::string& text) { return add(std::string_view(text)); }
    CsvWriter& add_int(std::int64_t value);
    // Shortest round-trip form (format_double).
    CsvWriter& add_double(double value);
    // Fixed decimals (format_fixed).
    CsvWriter& add_fixed(double value, int decimals);
    CsvWriter& add_empty();
    // Ends the row. A row of one empty field is written as "" so that it does
    // not read back as a blank line.
    void end_row();

    void write_row(const std::vector<std::string>& fields);
    void write_row(std::initializer_list<std::string_view> fields);

private:
    void separator();

    std::string& out_;
    std::string line_end_;
    int fields_in_row_ = 0;
    bool last_field_empty_ = false;
};

// The field text with CSV quoting applied when it needs it.
void append_csv_field(std::string& out, std::string_view field);

// UTF-8 checks on raw bytes.
// Offset of the first byte that does not decode, or npos when all decode.
size_t find_invalid_utf8(std::string_view bytes);
// The bytes with every undecodable byte removed.
std::string drop_invalid_utf8(std::string_view bytes);

} // namespace penvora
