/*
 * Parses CSV text in memory and writes it back out. The reader's constructor removes a byte-order
 * mark, checks or filters the UTF-8, and takes the first record as the header; read_row then steps
 * through the rest with next_record, which unescapes quoted fields inside the buffer and leaves
 * views to them. Those views rely on the buffer keeping its size and address after construction.
 * The writer appends to a string owned by the caller and tracks the fields of the current row, so
 * each row has to be closed with end_row.
 */
#include "csv.h"

#include "errors.h"
#include "fileio.h"
#include "numbers.h"
#include "utils.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace penvora {

// ---------------------------------------------------------------- UTF-8

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it does not decode.
size_t utf8_sequence_length(const unsigned char* s, size_t i, size_t n)
{
    const unsigned char c = s[i];
    if (c < 0x80)
        return 1;
    // The bounds test comes first, so a sequence cut off by the end of the text counts as invalid
    // instead of being read past the end. Continuation bytes have the top bits 10: 0x82 & 0xC0
    // gives 0x80.
    auto cont = [&](size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
    // 0xC0 and 0xC1 are left out because they could only encode ASCII characters in two bytes,
    // which is overlong.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        const unsigned char c1 = s[i + 1];
        if (c == 0xE0 && c1 < 0xA0)
            return 0; // overlong
        if (c == 0xED && c1 > 0x9F)
            return 0; // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        const unsigned char c1 = s[i + 1];
        if (c == 0xF0 && c1 < 0x90)
            return 0; // overlong
        if (c == 0xF4 && c1 > 0x8F)
            return 0; // above U+10FFFF
        return 4;
    }
    return 0;
}

// Tests the top bit of eight bytes at once. The caller must have eight bytes to read; memcpy makes
// any alignment of `p` acceptable.
bool all_ascii8(const unsigned char* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return (w & 0x8080808080808080ULL) == 0;
}

} // namespace

size_t find_invalid_utf8(std::string_view bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // A shortcut for long ASCII runs. If any of the eight bytes is not ASCII, only one
        // sequence is decoded before the block test is tried again from the new position.
        if (i + 8 <= n && all_ascii8(s + i)) {
            i += 8;
            continue;
        }
        const size_t len = utf8_sequence_length(s, i, n);
        if (len == 0)
            return i;
        i += len;
    }
    return std::string_view::npos;
}

std::string drop_invalid_utf8(std::string_view bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        const size_t len = utf8_sequence_length(s, i, n);
        if (len == 0) {
            // Only one byte is skipped, so decoding can resume at the very next one: from E2 82 41
            // the first two bytes are dropped and the 41 is kept.
            ++i;
            continue;
        }
        out.append(bytes.data() + i, len);
        i += len;
    }
    return out;
}

// ---------------------------------------------------------------- reader

namespace {

// A CR directly before an LF is not counted, because the LF counts for the pair: "a\r\nb\rc\n" has
// three line ends.
long count_line_ends(std::string_view text)
{
    long lines = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            ++lines;
        else if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))
            ++lines;
    }
    return lines;
}

} // namespace

CsvReader::CsvReader(std::string data, std::string source_name, CsvReadOptions options)
    : data_(std::make_unique<std::string>(std::move(data))),
      source_name_(std::move(source_name)),
      options_(options)
{
    std::string& d = *data_;
    if (d.size() >= 3 && d.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos_ = 3;
    if (options_.utf8 == Utf8Mode::DropInvalid) {
        // The filter starts after the byte-order mark and its result replaces the whole buffer, so
        // the position has to go back to 0.
        d = drop_invalid_utf8(std::string_view(d).substr(pos_));
        pos_ = 0;
    } else {
        const size_t bad = find_invalid_utf8(std::string_view(d).substr(pos_));
        if (bad != std::string_view::npos) {
            const size_t at = pos_ + bad;
            const long line = count_line_ends(std::string_view(d).substr(0, at)) + 1;
            static const char hex[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(d[at]);
            std::string msg = "Cannot decode line ";
            msg += std::to_string(line);
            msg += " in ";
            msg += source_name_;
            msg += " as UTF-8 (byte 0x";
            // The high and low halves of the byte pick one digit each: 0xE9 gives 14 and 9, shown
            // as E9.
            msg += hex[byte >> 4];
            msg += hex[byte & 15];
            msg += ")";
            throw ValueError(msg);
        }
    }
    // With skip_blank_lines off, an empty first line is taken as the header, which then has no
    // fields.
    while (next_record()) {
        if (fields_.empty() && options_.skip_blank_lines)
            continue;
        // The names are copied into strings of their own, since `fields_` is cleared for the next
        // record.
        header_.assign(fields_.begin(), fields_.end());
        break;
    }
    fields_.clear();
}

CsvReader CsvReader::from_file(const std::string& path, CsvReadOptions options)
{
    return CsvReader(read_file(path), path, options);
}

// Moving hands over the pointer to the text, not the text itself, so the views in `fields_` still
// point at the same characters. A string held directly could move its short contents to another
// address.
CsvReader::CsvReader(CsvReader&&) noexcept = default;
CsvReader& CsvReader::operator=(CsvReader&&) noexcept = default;
CsvReader::~CsvReader() = default;

int CsvReader::column(std::string_view name) const
{
    // Searching from the back makes the last of several equal names win.
    for (size_t i = header_.size(); i-- > 0;)
        if (header_[i] == name)
            return static_cast<int>(i);
    return -1;
}

size_t CsvReader::remaining_lines_hint(size_t min_row_size) const
{
    const std::string& d = *data_;
    size_t lines = 0;
    const char* p = d.data() + pos_;
    const char* end = d.data() + d.size();
    while (p < end) {
        const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p));
        if (!hit)
            break;
        ++lines;
        p = static_cast<const char*>(hit) + 1;
    }
    // Both bounds add one for a last row without a line end. With 40 bytes and 30 line ends left
    // and a minimum row of 8 bytes, the result is min(31, 6) = 6.
    return std::min(lines + 1, (d.size() - pos_) / std::max<size_t>(min_row_size, 1) + 1);
}

bool CsvReader::read_row()
{
    while (next_record()) {
        if (fields_.empty() && options_.skip_blank_lines)
            continue;
        ++row_count_;
        // Once a line is recorded the test is skipped, so the first such row stays on record.
        // Extra fields that are all empty do not count.
        if (fields_.size() > header_.size() && first_extra_fields_line_ == 0) {
            for (size_t i = header_.size(); i < fields_.size(); ++i)
                if (!fields_[i].empty()) {
                    first_extra_fields_line_ = line_num_;
                    break;
                }
        }
        return true;
    }
    return false;
}

LoadBudget::LoadBudget(std::string file, size_t limit) : file_(std::move(file)), limit_(limit) {}

// Charges add up for the life of the object and are never given back. A total equal to the limit
// still passes. The shift by 20 turns bytes into the megabytes shown, so the default limit reads
// as 256.
void LoadBudget::charge(size_t bytes)
{
    used_ += bytes;
    if (used_ > limit_)
        throw IoError("Cannot load " + file_ + ": it would take more than " + std::to_string(limit_ >> 20) +
                      " MB of memory");
}

void warn_extra_fields(const CsvReader& reader, std::ostream& out)
{
    if (reader.first_extra_fields_line() > 0)
        out << "WARNING: line " << reader.first_extra_fields_line() << " in " << reader.source_name()
            << " has more fields than the header; the extra fields are ignored\n";
}

// Parses one record starting at pos_ into fields_. A line without any
// character gives a record of no fields. Quoted fields are unescaped in place
// (the unescaped text is never longer than the raw text).
bool CsvReader::next_record()
{
    fields_.clear();
    std::string& d = *data_;
    const size_t n = d.size();
    // A line end that closes the text does not start another record.
    if (pos_ >= n)
        return false;
    char* buf = d.data();
    size_t i = pos_;
    // Counted at the start of the record, so errors raised while parsing it already name its line.
    ++line_num_;

    auto end_line = [&](size_t at) {
        // Consumes the line end at `at` and returns the position after it.
        if (buf[at] == '\r' && at + 1 < n && buf[at + 1] == '\n')
            return at + 2;
        return at + 1;
    };

    // Only a line with no characters at all gets here; a line holding just "" goes on and yields
    // one empty field.
    if (buf[i] == '\n' || buf[i] == '\r') {
        pos_ = end_line(i);
        return true;
    }

    for (;;) {
        // One field starting at i.
        if (i < n && buf[i] == '"') {
            size_t r = i + 1;
            // `r` reads and `w` writes in the same buffer, and `w` never passes `r`. The raw text
            // a""b between the quotes becomes a"b, three characters from `start`. This overwrites
            // the source, so a record cannot be parsed twice.
            size_t w = r;
            const size_t start = r;
            bool closed = false;
            while (r < n) {
                const char c = buf[r];
                if (c == '"') {
                    if (r + 1 < n && buf[r + 1] == '"') {
                        buf[w++] = '"';
                        r += 2;
                        continue;
                    }
                    ++r;
                    closed = true;
                    break;
                }
                // A CR LF pair inside quotes counts once, at its LF; both characters stay in the
                // field.
                if (c == '\n' || (c == '\r' && !(r + 1 < n && buf[r + 1] == '\n')))
                    ++line_num_;
                buf[w++] = c;
                ++r;
            }
            // `line_num_` has followed the line breaks inside the field, so the message names the
            // line where the text ran out, not the one where the quote opened.
            if (!closed)
                throw ValueError("Unexpected end of file inside a quoted field in line " +
                                 std::to_string(line_num_) + " in " + source_name_);
            // Text after the closing quote belongs to the same field.
            while (r < n && buf[r] != ',' && buf[r] != '\n' && buf[r] != '\r')
                buf[w++] = buf[r++];
            fields_.emplace_back(buf + start, w - start);
            i = r;
        } else {
            const size_t start = i;
            while (i < n) {
                const char c = buf[i];
                if (c == ',' || c == '\n' || c == '\r')
                    break;
                ++i;
            }
            fields_.emplace_back(buf + start, i - start);
        }
        // Tested after a field is stored, so text ending in a comma still gets its last empty
        // field: "a," gives two fields.
        if (i >= n) {
            pos_ = n;
            return true;
        }
        if (buf[i] == ',') {
            // A comma promises one more field, so a record with exactly the permitted number
            // passes and the next comma fails.
            if (fields_.size() == kMaxCsvFields)
                throw ValueError("Invalid format in line " + std::to_string(line_num_) + " in " + source_name_ +
                                 ": more than " + std::to_string(kMaxCsvFields) + " fields");
            ++i;
            continue;
        }
        pos_ = end_line(i);
        return true;
    }
}

// ---------------------------------------------------------------- writer

void append_csv_field(std::string& out, std::string_view field)
{
    // A plain loop: find_first_of searches the set once per character, which
    // made writing large tables several times slower.
    bool plain = true;
    for (const char c : field) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            plain = false;
            break;
        }
    }
    if (plain) {
        out.append(field);
        return;
    }
    out += '"';
    // Each inner quote is written twice, so a"b comes out as "a""b", the form next_record undoes.
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

CsvWriter::CsvWriter(std::string& out) : CsvWriter(out, newline()) {}

// The line end is copied, but the output string is held by reference and must outlive the writer.
CsvWriter::CsvWriter(std::string& out, std::string_view line_end)
    : out_(out), line_end_(line_end)
{
}

// Every add function calls this first; it writes the comma between fields and counts the field
// about to come.
void CsvWriter::separator()
{
    if (fields_in_row_ > 0)
        out_ += ',';
    ++fields_in_row_;
}

CsvWriter& CsvWriter::add(std::string_view text)
{
    separator();
    append_csv_field(out_, text);
    last_field_empty_ = text.empty();
    return *this;
}

CsvWriter& CsvWriter::add_int(std::int64_t value)
{
    separator();
    append_int(out_, value);
    last_field_empty_ = false;
    return *this;
}

CsvWriter& CsvWriter::add_double(double value)
{
    separator();
    append_double(out_, value);
    last_field_empty_ = false;
    return *this;
}

CsvWriter& CsvWriter::add_fixed(double value, int decimals)
{
    separator();
    append_fixed(out_, value, decimals);
    last_field_empty_ = false;
    return *this;
}

CsvWriter& CsvWriter::add_empty()
{
    separator();
    last_field_empty_ = true;
    return *this;
}

void CsvWriter::end_row()
{
    // Two empty fields already show as a comma and need no quotes. A row ended without any field
    // writes just the line end, which a reader skips by default.
    if (fields_in_row_ == 1 && last_field_empty_)
        out_ += "\"\"";
    out_ += line_end_;
    fields_in_row_ = 0;
    last_field_empty_ = false;
}

void CsvWriter::write_row(const std::vector<std::string>& fields)
{
    for (const auto& f : fields)
        add(std::string_view(f));
    end_row();
}

void CsvWriter::write_row(std::initializer_list<std::string_view> fields)
{
    for (auto f : fields)
        add(f);
    end_row();
}

} // namespace penvora
