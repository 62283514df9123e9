/*
 * Turns the first sheet of an .xls workbook into a byte stream of cell records. write_xls_stream
 * opens the file with FreeXL, refuses password-protected or sheetless workbooks, then walks the
 * sheet row by row and hands each filled cell to xls_stream, which appends it to the buffer held
 * by StreamOut. That buffer goes to the output in pieces as it fills. A stream closes with an end
 * record on success or an error record on failure.
 */
#include "xlsreader.h"

#include "recorder/dataio/workbook.h"

#include "penvora/fileio.h"

#include <freexl.h>

namespace penvora::recorder {

namespace {

using Kind = WorkbookCell::Kind;

// Writes the stream piece by piece, so that a large sheet is never held twice.
class StreamOut {
public:
    // The magic goes into the buffer first, so a stream that holds nothing but an error still
    // begins with it.
    explicit StreamOut(std::FILE* out) : out_(out) { buf_.append(xls_stream::kMagic); }
    std::string& buffer() { return buf_; }
    // Called after a whole cell has been appended, so the buffer may pass 1 MiB (1,048,576 bytes)
    // by the length of that last cell.
    void flush_if_full()
    {
        if (buf_.size() >= (1u << 20))
            flush();
    }
    void flush()
    {
        if (!buf_.empty())
            std::fwrite(buf_.data(), 1, buf_.size(), out_);
        buf_.clear();
    }

private:
    std::FILE* out_;
    std::string buf_;
};

} // namespace

bool write_xls_stream(const std::string& path, std::FILE* out)
{
    StreamOut stream(out);
    const void* handle = nullptr;
    // Holds a reference to `handle`, not a copy: freexl_open fills the variable later, and each
    // return after that closes the workbook.
    struct Closer {
        const void*& h;
        ~Closer()
        {
            if (h)
                freexl_close(h);
        }
    } closer{handle};
    // Cells flushed before the failure stay in the output, so the error record can follow valid
    // cells.
    auto failed = [&](const std::string& reason) {
        xls_stream::put_error(stream.buffer(), reason);
        stream.flush();
        std::fflush(out);
        return false;
    };
    // An empty string means success. A code of -12 while reading a cell gives "cannot read a cell
    // (freexl error -12)".
    auto check = [&](int rc, const char* what) {
        return rc == FREEXL_OK ? std::string() : std::string(what) + " (freexl error " + std::to_string(rc) + ")";
    };
    // The caller checked the file; it is checked again here, as it may have
    // changed in between, before the library opens it.
    if (!is_regular_file(path))
        return failed("it is not a regular file");
    std::string error = check(freexl_open(path.c_str(), &handle), "not a readable .xls workbook");
    unsigned int info = 0;
    // From here on each step runs only while `error` is empty, so the first failure is the one
    // reported and `info` is tested only after a query that succeeded.
    if (error.empty())
        error = check(freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info), "cannot read the workbook's properties");
    if (error.empty() && info == FREEXL_BIFF_OBFUSCATED)
        error = "the workbook is protected by a password";
    if (error.empty())
        error = check(freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &info), "cannot read the workbook's properties");
    if (error.empty() && info == 0)
        error = "the workbook has no sheet";
    if (error.empty())
        error = check(freexl_select_active_worksheet(handle, 0), "cannot open the first sheet");
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (error.empty())
        error = check(freexl_worksheet_dimensions(handle, &rows, &cols), "cannot read the first sheet's size");
    if (!error.empty())
        return failed(error);

    // A sheet with no rows or columns skips the loop and yields just the magic and the end record.
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            error = check(freexl_get_cell_value(handle, r, c, &v), "cannot read a cell");
            if (!error.empty())
                return failed(error);
            WorkbookCell cell;
            // text_value shares its place with the numbers: read only for text kinds.
            auto text = [&v] { return std::string(v.value.text_value ? v.value.text_value : ""); };
            switch (v.type) {
            case FREEXL_CELL_INT:
                cell = WorkbookCell::make_number(v.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                cell = WorkbookCell::make_number(v.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                cell = WorkbookCell::make_text(text());
                break;
            case FREEXL_CELL_DATE:
                cell.kind = Kind::DateTime;
                // FreeXL gives a date without a time; midnight is added so both date kinds share
                // one form: "2024-03-05" becomes "2024-03-05 00:00:00".
                cell.text = text() + " 00:00:00";
                break;
            case FREEXL_CELL_DATETIME:
                cell.kind = Kind::DateTime;
                cell.text = text();
                break;
            case FREEXL_CELL_TIME:
                cell.kind = Kind::Time;
                cell.text = text();
                break;
            default:
                break;
            }
            // Blank cells leave no record; the gaps stay recognisable because put_cell receives
            // the row and column of each cell written.
            if (cell.kind != Kind::Empty) {
                xls_stream::put_cell(stream.buffer(), r, c, cell);
                stream.flush_if_full();
            }
        }
    }
    xls_stream::put_end(stream.buffer());
    stream.flush();
    return std::fflush(out) == 0;
}

} // namespace penvora::recorder
