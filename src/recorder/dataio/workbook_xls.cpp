// Reading .xls workbooks through the helper program, and the stream the
// helper answers with.

#include "workbook.h"
#include "workbook_sheet.h"

#include "penvora/childprocess.h"
#include "penvora/csv.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"

#include <cstring>
#include <mutex>

namespace penvora::recorder {

using namespace workbook_sheet;

namespace {

// Empty: beside the running executable. Built on first use, so that programs
// may name the helper while their own statics are initialised.
struct XlsProgram {
    // Held for each read and write of `path`, which one thread may set while another starts a
    // read.
    std::mutex mutex;
    std::string path;
};

XlsProgram& xls_program()
{
    // A function-local static is built once even when several threads make the first call.
    static XlsProgram program;
    return program;
}

} // namespace

// An empty `path` brings back the default beside the running executable. A read that has already
// taken its copy of the name keeps the old one.
void set_xls_reader_program(std::string path)
{
    XlsProgram& program = xls_program();
    const std::lock_guard<std::mutex> lock(program.mutex);
    program.path = std::move(path);
}

std::string xls_reader_program()
{
    {
        XlsProgram& program = xls_program();
        const std::lock_guard<std::mutex> lock(program.mutex);
        // The return value is copied while the lock is still held, so a later
        // set_xls_reader_program cannot change the string under the caller.
        if (!program.path.empty())
            return program.path;
    }
    return join_path(executable_dir(), is_windows() ? "penvora-xls-reader.exe" : "penvora-xls-reader");
}

// Runs the helper with the workbook's path as its one argument, then hands the collected output to
// decode. Each outcome other than a normal exit with status 0 or 2 becomes an IoError before a
// byte of the output is looked at.
WorkbookTable read_xls(const std::string& path)
{
    const std::string program = xls_reader_program();
    const ChildResult run = run_child(program, {path}, kMaxXlsReaderOutput, kXlsReaderTimeoutMs);
    // fail never returns, so the cases need no break; only Exited goes on to the status check.
    switch (run.end) {
    case ChildResult::End::NotStarted:
        fail(path, "the .xls reader " + program + " could not be started: " + run.reason);
    case ChildResult::End::TimedOut:
        fail(path, "the .xls reader gave no answer within " + std::to_string(kXlsReaderTimeoutMs / 1000) + " s");
    case ChildResult::End::TooMuchOutput:
        fail(path, "the .xls reader's table is larger than " + size_text(kMaxXlsReaderOutput));
    case ChildResult::End::Crashed:
        fail(path, "the .xls reader failed on it (the file is damaged)");
    case ChildResult::End::Exited:
        break;
    }
    // 0: a table; 2: an error record.
    if (run.exit_code != 0 && run.exit_code != 2)
        fail(path, "the .xls reader failed on it (exit status " + std::to_string(run.exit_code) +
                       "; the file is damaged)");
    // Both accepted statuses end here: the records in the stream, not the status, tell a table
    // from a failure message.
    return xls_stream::decode(run.output, path);
}

namespace xls_stream {

namespace {

// Lowest byte first whatever the machine's own order: 300 (0x12C) goes out as 2C 01 00 00.
// Cursor::u32 is the inverse.
void put_u32(std::string& out, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// Reads the stream front to back, every length checked against what is left.
class Cursor {
public:
    // Keeps a view of the stream and a reference to the path, so both must outlive the cursor.
    Cursor(std::string_view data, const std::string& path) : data_(data), path_(path) {}

    bool at_end() const { return pos_ == data_.size(); }
    unsigned char byte()
    {
        need(1);
        return static_cast<unsigned char>(data_[pos_++]);
    }
    std::uint32_t u32()
    {
        need(4);
        std::uint32_t v = 0;
        // The step through unsigned char matters where char is signed: a byte 0x80 would otherwise
        // widen to 0xFFFFFF80 and set the bits of the higher bytes too.
        for (int k = 0; k < 4; ++k)
            v |= std::uint32_t(static_cast<unsigned char>(data_[pos_ + static_cast<size_t>(k)])) << (8 * k);
        pos_ += 4;
        return v;
    }
    // The result points into the stream and is not a copy; a length of 0 gives an empty view.
    std::string_view bytes(size_t n)
    {
        need(n);
        const std::string_view v = data_.substr(pos_, n);
        pos_ += n;
        return v;
    }
    [[noreturn]] void damaged() const { fail(path_, "the .xls reader's table is damaged"); }

private:
    void need(size_t n) const
    {
        // `pos_` never passes the end, so the subtraction cannot wrap, whereas `pos_ + n` could
        // for a huge `n`.
        if (data_.size() - pos_ < n)
            fail(path_, "the .xls reader's table ends early (the file is damaged)");
    }

    std::string_view data_;
    const std::string& path_;
    size_t pos_ = 0;
};

} // namespace

// The cell must not be Empty: decode takes that kind byte for damage. The kind is sent as the
// enum's numeric value, so reordering WorkbookCell::Kind changes the format for both sides.
void put_cell(std::string& out, std::uint32_t row, std::uint32_t col, const WorkbookCell& cell)
{
    out += 'C';
    put_u32(out, row);
    put_u32(out, col);
    out += static_cast<char>(cell.kind);
    if (cell.kind == Kind::Number || cell.kind == Kind::Boolean) {
        std::uint64_t bits = 0;
        // Copies the double's bit pattern, so the value arrives exactly, without a trip through
        // decimal text.
        std::memcpy(&bits, &cell.number, sizeof bits);
        put_u32(out, 8);
        for (int k = 0; k < 8; ++k)
            out += static_cast<char>((bits >> (8 * k)) & 0xFF);
    } else {
        put_u32(out, static_cast<std::uint32_t>(cell.text.size()));
        out += cell.text;
    }
}

void put_error(std::string& out, std::string_view message)
{
    out += 'E';
    put_u32(out, static_cast<std::uint32_t>(message.size()));
    out.append(message);
}

void put_end(std::string& out)
{
    out += 'Z';
}

// Goes record by record until 'Z' and builds the table only then, so a stream cut off between two
// records fails in byte() instead of passing for a shorter sheet.
WorkbookTable decode(std::string_view stream, const std::string& path)
{
    // substr shortens itself on a stream smaller than the magic, so empty output also fails here.
    if (stream.substr(0, kMagic.size()) != kMagic)
        fail(path, "the .xls reader sent no table (the file is damaged)");
    Cursor in(stream.substr(kMagic.size()), path);
    // Charged by keep_cell for each kept cell, which bounds memory by what is stored rather than
    // by the stream's length.
    LoadBudget budget(path);
    std::vector<SheetCell> cells;
    for (;;) {
        const unsigned char tag = in.byte();
        if (tag == 'Z') {
            if (!in.at_end())
                in.damaged();
            break;
        }
        if (tag == 'E') {
            const std::uint32_t n = in.u32();
            fail(path, shown_value(in.bytes(n), 300));
        }
        if (tag != 'C')
            in.damaged();
        const std::uint32_t row = in.u32();
        const std::uint32_t col = in.u32();
        const unsigned char kind = in.byte();
        // The payload is taken by its stated length before the kind is judged; a length past the
        // end fails in need().
        const std::string_view payload = in.bytes(in.u32());
        if (row >= kMaxSheetRows || col >= kMaxSheetColumns)
            in.damaged();
        WorkbookCell cell;
        // The byte may match no enumerator; such values, and Empty, reach the default case.
        switch (static_cast<Kind>(kind)) {
        case Kind::Number:
        case Kind::Boolean: {
            if (payload.size() != 8)
                in.damaged();
            std::uint64_t bits = 0;
            for (int k = 0; k < 8; ++k)
                bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(payload[static_cast<size_t>(k)]))
                        << (8 * k);
            double v = 0;
            std::memcpy(&v, &bits, sizeof v);
            // Any nonzero number counts as true, so a Boolean cell holds just 1 or 0 whatever the
            // helper sent.
            cell = static_cast<Kind>(kind) == Kind::Number ? WorkbookCell::make_number(v)
                                                           : WorkbookCell::make_boolean(v != 0);
            break;
        }
        case Kind::Text:
        case Kind::DateTime:
        case Kind::Time:
            // The reader converts text to UTF-8; what does not decode is dropped.
            cell.kind = static_cast<Kind>(kind);
            cell.text = drop_invalid_utf8(payload);
            // Text that was empty, or had nothing valid in it, becomes Empty and is skipped below,
            // keeping to the rule that a table lists only cells with a value.
            if (cell.text.empty())
                cell.kind = Kind::Empty;
            break;
        default:
            in.damaged();
        }
        if (cell.kind != Kind::Empty)
            keep_cell(cells, budget, row, col, std::move(cell));
    }
    return table_from(std::move(cells), path);
}

} // namespace xls_stream

} // namespace penvora::recorder
