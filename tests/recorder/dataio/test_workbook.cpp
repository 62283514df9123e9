/*
 * Checks how the first sheet of an .xlsx or .xls workbook becomes a WorkbookTable and then CSV
 * text, and which error comes out when it cannot. The input is either a stored fixture or an
 * archive built in a temporary directory by write_xlsx, and read_error turns a failure into text
 * to compare. An .xls file is read by a separate helper program, whose output stream is also
 * decoded here directly. The path of that helper is shared by the whole process: it is set before
 * the tests run, and a test that changes it has to put it back.
 */
#include "recorder/dataio/workbook.h"

#include "penvora/errors.h"
#include "support/tempdir.h"

#include "penvora/fileio.h"

#include <QChar>
#include <QString>

#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

using namespace penvora;
using namespace penvora::recorder;
using penvora::testing::TempDir;

namespace {

std::string fixture(const std::string& name)
{
    return std::string(PENVORA_TEST_DATA_DIR) + "/workbooks/" + name;
}

// The test program does not sit beside the .xls helper.
const bool xls_reader_named = (set_xls_reader_program(PENVORA_XLS_READER), true);

} // namespace

// Each fixture comes from a different writer (see make_workbooks.py); the CSV
// text shows every cell's reading and the column typing at once.
TEST(Workbook, FirstSheetOfEveryWriterToCsv)
{
    // The CSV form of a value depends on its whole column. In the first fixture count has no gaps
    // and stays 1, 2, 3, 4, while level has an empty cell and its whole numbers are written as
    // 4.0, 6.0 and 7.0. One time of 14:30:00 in a date column makes the midnight beside it keep
    // its 00:00:00. A column that also holds text, such as mixed, keeps the form of each cell.
    struct Case {
        const char* file;
        const char* csv;
    } cases[] = {
        // Inline strings, absolute part names, a later sheet active, a blank
        // row between data rows and a styled empty row at the end.
        {"openpyxl_targets.xlsx",
         "target_id,target,sound_file_name,count,weight,level,mixed\n"
         "007,  cat  ,cat.mp3,1,1.5,4.0,a\n"
         "12,\"dog, big\",nan,2,2.0,,5\n"
         "3.25,\"say \"\"hi\"\"\",,3,3.0,6.0,2.5\n"
         "x1,last,,4,4.5,7.0,True\n"},
        // Shared strings with a rich-text run, a string formula's stored
        // result, dates with and without time, booleans, skipped cells.
        {"xlsxwriter_targets.xlsx",
         "target_id,target,sound_file_name,when,flag\n"
         "1,big cat,a.mp3,2024-03-05 00:00:00,True\n"
         "2,dog,,2024-03-06 14:30:00,False\n"
         "3,bird,,,True\n"
         "4,caf\u00e9 \u2713,,,\n"},
        {"xlsxwriter_inline.xlsx", "target_id,target\n5,five\n06,six\n"},
        // Prefixed element names, relative "../" and absolute targets, rows and
        // cells without references, a phonetic guide, _x000D_ escapes, an
        // error cell, a formula without result, the 1904 date system.
        {"handmade.xlsx",
         "target_id,target,sound_file_name,day\n"
         "15,sun rise,,1904-01-02 00:00:00\n"
         "08,\"line\r\nbreak\",,2027-03-16 12:00:00\n"
         ",True,,\n"},
        // BIFF: a date column of midnights is written as dates.
        {"xlwt_targets.xls",
         "target_id,target,sound_file_name,n,w,when\n"
         "007, cat ,cat.mp3,1,1.5,2024-03-05\n"
         "12,\"dog, big\",nan,2,,\n"
         "123456789012,caf\u00e9,,3,2.0,\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The line ending is passed in, so the expected text is the same on every platform; a line
        // break inside a quoted cell is not touched by it.
        EXPECT_EQ(workbook_table_to_csv(read_workbook(fixture(c.file)), "\n"), c.csv);
    }
}

TEST(Workbook, CellsKeepTheirKinds)
{
    // Looks at the table before any column typing. Row 0 is the header, so the 5 rows are the
    // header and four records, and cell(1, 0) is the first record's target_id.
    const WorkbookTable t = read_workbook(fixture("xlsxwriter_targets.xlsx"));
    ASSERT_EQ(t.rows.size(), 5u);
    ASSERT_EQ(t.width(), 5u);
    EXPECT_EQ(t.cell(1, 0), WorkbookCell::make_number(1));
    EXPECT_EQ(t.cell(1, 4), WorkbookCell::make_boolean(true));
    EXPECT_EQ(t.cell(1, 3).kind, WorkbookCell::Kind::DateTime);
    EXPECT_EQ(t.cell(3, 2).kind, WorkbookCell::Kind::Empty);
}

TEST(Workbook, CellText)
{
    // A time cell is put together by hand from its kind and its finished text, which cell_text
    // returns as it is.
    WorkbookCell time;
    time.kind = WorkbookCell::Kind::Time;
    time.text = "14:30:00";
    struct Case {
        WorkbookCell cell;
        const char* text;
    } cases[] = {
        {WorkbookCell::make_number(12.0), "12"},
        {WorkbookCell::make_number(-3), "-3"},
        {WorkbookCell::make_number(1e20), "100000000000000000000"},
        {WorkbookCell::make_number(2.5), "2.5"},
        {WorkbookCell::make_number(1e-05), "1e-05"},
        {WorkbookCell::make_boolean(false), "False"},
        {WorkbookCell::make_text("007"), "007"},
        {time, "14:30:00"},
        {WorkbookCell{}, ""},
    };
    // cell_text sees one cell without its column, so 12.0 is always "12" here, whereas the CSV may
    // write a whole number with ".0".
    for (const auto& c : cases)
        EXPECT_EQ(cell_text(c.cell), c.text);
}

TEST(Workbook, ColumnTyping)
{
    using C = WorkbookCell;
    // The first row gives the column names. The 0.5 makes big a column of decimals, so 1e16 comes
    // out as 1e+16, although cell_text writes the larger 1e20 in full. The blank in bools leaves
    // True as it is.
    const WorkbookTable t = WorkbookTable::from_rows({
        {C::make_text("whole"), C::make_text("big"), C::make_text("empty"), C::make_text("bools")},
        {C::make_number(1), C::make_number(1e16), C{}, C::make_boolean(true)},
        {C::make_number(-2), C::make_number(0.5), C{}, C{}},
    });
    EXPECT_EQ(workbook_table_to_csv(t, "\r\n"), "whole,big,empty,bools\r\n1,1e+16,,True\r\n-2,0.5,,\r\n");
    // A table without rows has no header line either, so the result is empty and not a lone line
    // break.
    EXPECT_EQ(workbook_table_to_csv(WorkbookTable{}, "\n"), "");
}

TEST(Workbook, UnreadableFilesFailAsIoErrors)
{
    // The content decides, not the name alone: empty.xlsx is refused as no workbook at all. The
    // two broken files begin with the opening bytes of their format, so they pass that first check
    // and fail later, in the reader for that format.
    TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    } cases[] = {
        {"targets.txt", "target_id,target\n1,cat\n", "it is neither an .xlsx nor an .xls workbook"},
        {"empty.xlsx", "", "it is neither an .xlsx nor an .xls workbook"},
        {"broken.xlsx", std::string("PK\x03\x04", 4) + "not really a zip archive", "Cannot read the workbook"},
        {"broken.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'),
         "not a readable .xls workbook"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, c.content);
        try {
            read_workbook(path);
            ADD_FAILURE() << "no error";
        } catch (const FileNotFoundError&) {
            // This handler stands before the one for IoError so that a file that exists but is
            // reported as missing cannot pass as the expected failure.
            ADD_FAILURE() << "not a missing file";
        } catch (const IoError& e) {
            const std::string what = e.what();
            // The user must be able to tell which file failed, so the message has to hold the full
            // path as well as the reason.
            EXPECT_NE(what.find(path), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
    EXPECT_THROW(read_workbook(dir.file("missing.xlsx")), FileNotFoundError);
}

TEST(Workbook, ZipWithoutWorkbookPartFails)
{
    try {
        // The archive itself opens here; what fails is the search for the part that lists the
        // sheets, and the message names that part.
        read_workbook(fixture("no_workbook.xlsx"));
        ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("the part xl/workbook.xml is missing"), std::string::npos) << e.what();
    }
}

namespace {

std::string hostile(const std::string& name)
{
    return std::string(PENVORA_TEST_DATA_DIR) + "/hostile/" + name;
}

// The IoError's text, or "(no error)".
std::string read_error(const std::function<void()>& read)
{
    // Only IoError is turned into text. An exception of an unrelated type leaves this function and
    // fails the test that called it.
    try {
        read();
    } catch (const IoError& e) {
        return e.what();
    }
    // No expected message equals this text, so a read that wrongly succeeds shows up in the
    // comparison.
    return "(no error)";
}

// Writes an archive of the given parts.
void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& parts)
{
    // ZIP_TRUNCATE lets a test write one path again and again without keeping parts of the
    // previous archive. A failed ASSERT leaves only this function, and the calling test goes on.
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, content] : parts) {
        // The last argument 0 means that libzip neither copies nor frees the buffer. It reads the
        // content at zip_close, so the strings must live until then; the loop binds references to
        // the caller's vector for that reason, and a copy made per pass would be gone too early.
        zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    // The archive is written to disk only here, so errors in writing it appear here and not in the
    // loop.
    ASSERT_EQ(zip_close(z), 0);
}

// A one-sheet workbook around the given sheet part (and shared strings).
void write_xlsx(const std::string& path, const std::string& sheet, const std::string& shared_strings = {})
{
    // These are the parts needed to reach a sheet: the workbook names the relationship rId1, and
    // the relationships part maps it to worksheets/sheet1.xml, relative to xl/. The sheet's bytes
    // go in unchanged, so a test can pass a broken part or one in another encoding.
    std::vector<std::pair<std::string, std::string>> parts = {
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    // The relationships part above does not list the shared strings; they are added under their
    // usual name only.
    if (!shared_strings.empty())
        parts.emplace_back("xl/sharedStrings.xml", shared_strings);
    write_zip(path, parts);
}

// The rows are inserted as raw XML without escaping, so the caller must pass complete row
// elements.
std::string sheet_of(const std::string& rows)
{
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows +
           "</sheetData></worksheet>";
}

// An inline string keeps the text in the cell itself, so no shared strings part is needed. The
// text is not escaped, which lets a caller pass a CDATA section.
std::string text_cell(const std::string& ref, const std::string& text)
{
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// Column letters of a 0-based column number.
std::string column_name(int col)
{
    // Letters count from 1 with no zero digit, hence the step up first and the col - 1 in each
    // round. For 27, col becomes 28: 27 % 26 = 1 gives 'B', then 27 / 26 = 1 gives 'A' in front,
    // so "AB". Column 25 is "Z", and 16383 is "XFD".
    std::string name;
    for (++col; col > 0; col = (col - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (col - 1) % 26));
    return name;
}

} // namespace

// The files that once made the reader hang, exhaust memory or read outside a
// buffer: each now gives a correct table or a clear error, quickly.
TEST(Workbook, HostileFiles)
{
    // One cell in the last column: only the header's three columns are kept.
    const WorkbookTable wide = read_workbook(hostile("wide_5000.xlsx"));
    EXPECT_EQ(wide.width(), 3u);
    ASSERT_EQ(wide.rows.size(), 5001u);
    EXPECT_EQ(cell_text(wide.cell(0, 2)), "1");
    EXPECT_EQ(cell_text(wide.cell(5000, 0)), "5001");
    std::string csv = "target_id,target,1\n";
    // The header takes the place of id 1, so the ids 2 to 5001 are the 5000 records and id 5001 is
    // at row index 5000. The two commas stand for the empty target and the empty third column.
    for (int id = 2; id <= 5001; ++id)
        csv += std::to_string(id) + ",,\n";
    EXPECT_EQ(workbook_table_to_csv(wide, "\n"), csv);

    EXPECT_EQ(read_error([] { read_workbook(hostile("bomb_1500M.xlsx")); }),
              "Cannot read the workbook " + hostile("bomb_1500M.xlsx") +
                  ": the part xl/worksheets/sheet1.xml inflates to more than 64 MiB");

    const WorkbookTable escapes = read_workbook(hostile("xescape_400000.xlsx"));
    // The whole table is one cell, whose 400000 characters must arrive without being cut.
    ASSERT_EQ(escapes.rows.size(), 1u);
    EXPECT_EQ(escapes.cell(0, 0).text, std::string(400000, 'A'));

    // The .xls library reads outside a buffer on this one; in its own process
    // that ends in an error here whatever it does.
    const std::string xls = read_error([] { read_workbook(hostile("freexl_iconv_overread.xls")); });
    // rfind with position 0 matches only at the start. The end of the message is left open because
    // it depends on how the helper ended.
    EXPECT_EQ(xls.rfind("Cannot read the workbook " + hostile("freexl_iconv_overread.xls") + ": ", 0), 0u) << xls;
}

TEST(Workbook, PartsTheXmlReaderCannotReadInLinearTimeAreRefused)
{
    TempDir dir;
    const std::string path = dir.file("w.xlsx");
    // The cell has its r attribute and 100 more, which makes 101, the smallest number above the
    // limit of 100.
    std::string many_attributes = "<c r=\"A1\"";
    for (int i = 0; i < 100; ++i)
        many_attributes += " a" + std::to_string(i) + "=\"1\"";
    many_attributes += "><v>1</v></c>";
    struct Case {
        const char* what;
        std::string sheet;
        std::string error; // after "Cannot read the workbook {path}: "
    } cases[] = {
        {"document type with entities",
         "<!DOCTYPE w [<!ENTITY e \"" + std::string(1000, 'x') + "\">]>" +
             sheet_of("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&e;&e;&e;</t></is></c></row>"),
         "the part xl/worksheets/sheet1.xml holds a document type declaration, which workbooks never use"},
        {"an element with 101 attributes", sheet_of("<row r=\"1\">" + many_attributes + "</row>"),
         "the part xl/worksheets/sheet1.xml has an element with more than 100 attributes"},
        {"an unknown encoding", "<?xml version=\"1.0\" encoding=\"x-none\"?>" + sheet_of(""),
         "the part xl/worksheets/sheet1.xml is in the unknown encoding x-none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the same file, so the path in the expected message stays the same.
        write_xlsx(path, c.sheet);
        EXPECT_EQ(read_error([&] { read_workbook(path); }), "Cannot read the workbook " + path + ": " + c.error);
    }
    // Quotes, comments and markup that hide '=' and '<' do not count.
    write_xlsx(path, "<?xml version=\"1.0\"?><!-- a=1 b=2 <x> -->" +
                         sheet_of("<row r=\"1\">" + text_cell("A1", "<![CDATA[a=b<c]]>") +
                                  "<c r=\"B1\" t=\"str\" x=\"&quot;=>'\"><v>1=1</v></c></row>"));
    // The only row is the header, so the CSV is a single line. It shows that the CDATA text and
    // the '=' in the value arrive unchanged after the check.
    EXPECT_EQ(workbook_table_to_csv(read_workbook(path), "\n"), "a=b<c,1=1\n");
}

TEST(Workbook, PartsInOtherEncodingsAreRead)
{
    TempDir dir;
    const std::string path = dir.file("w.xlsx");
    // The second row is left open on purpose: each encoding below adds its own B2 cell and then
    // closes the row.
    const std::string rows =
        "<row r=\"1\">" + text_cell("A1", "target_id") + text_cell("B1", "target") +
        "</row><row r=\"2\"><c r=\"A2\"><v>1</v></c>";
    // UTF-16 little-endian with a byte-order mark, as some writers make it.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") +
                         QString::fromStdString(sheet_of(rows + text_cell("B2", "caf\u00e9") + "</row>"));
    std::string utf16 = "\xFF\xFE";
    for (QChar ch : text) {
        // Each UTF-16 unit is written low byte first, to match the byte-order mark, whatever the
        // byte order of the machine. The accented letter, U+00E9, becomes the bytes E9 00.
        utf16 += static_cast<char>(ch.unicode() & 0xFF);
        utf16 += static_cast<char>(ch.unicode() >> 8);
    }
    // Most of the text now has a zero in every second byte; write_zip passes content.size(), so
    // these zeros do not end the part.
    write_xlsx(path, utf16);
    EXPECT_EQ(workbook_table_to_csv(read_workbook(path), "\n"), "target_id,target\n1,caf\u00e9\n");
    write_xlsx(path, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                         sheet_of(rows + text_cell("B2", "caf\xE9") + "</row>"));
    // Here the accented letter is the single byte E9, and it must give the same UTF-8 text as the
    // UTF-16 part did.
    EXPECT_EQ(workbook_table_to_csv(read_workbook(path), "\n"), "target_id,target\n1,caf\u00e9\n");
}

// Only the columns that the header names are kept; a sheet too large to copy
// as CSV, an archive listing more parts than a workbook has, and cells that
// repeat a long shared string beyond any targets file are refused.
TEST(Workbook, TablesKeepTheHeadersColumnsWithinLimits)
{
    TempDir dir;
    const std::string path = dir.file("w.xlsx");
    // The header is the first row present, row 2, and it names columns A and C. The values in B
    // and D are therefore dropped. Row 4 has only a B cell, so nothing of it is left and the row
    // disappears: header, row 3 and row 5 make 3 rows. The id column is then 1 and a blank, which
    // gives "1.0".
    write_xlsx(path, sheet_of("<row r=\"2\">" + text_cell("A2", "id") + text_cell("C2", "name") + "</row>" +
                              "<row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"B3\"><v>2</v></c>"
                              "<c r=\"D3\"><v>4</v></c></row>"
                              "<row r=\"4\"><c r=\"B4\"><v>5</v></c></row>" +
                              "<row r=\"5\">" + text_cell("C5", "x") + "</row>"));
    const WorkbookTable t = read_workbook(path);
    EXPECT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(workbook_table_to_csv(t, "\n"), "id,name\n1.0,\n,x\n");

    // Every column gets a header cell, so none can be dropped. The sheet stores only 16384 + 1024
    // cells but spans 1025 * 16384 = 16,793,600, and it is this span that is refused.
    std::string header = "<row r=\"1\">";
    for (int c = 0; c < 16384; ++c)
        header += "<c r=\"" + column_name(c) + "1\"><v>" + std::to_string(c) + "</v></c>";
    std::string rows = header + "</row>";
    for (int r = 2; r <= 1025; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>1</v></c></row>";
    write_xlsx(path, sheet_of(rows));
    EXPECT_EQ(read_error([&] { read_workbook(path); }),
              "Cannot read the workbook " + path +
                  ": the first sheet spans 1025 rows of 16384 columns, more than a targets file can hold");

    // All 300 cells refer to shared string 0, which is 1 MiB long. The part holds it once, but a
    // copy for each cell would take 300 MiB, above the limit of 256 MB.
    std::string cells = "<row r=\"1\">";
    for (int c = 0; c < 300; ++c)
        cells += "<c r=\"" + column_name(c) + "1\" t=\"s\"><v>0</v></c>";
    write_xlsx(path, sheet_of(cells + "</row>"),
               "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>" +
                   std::string(1 << 20, 'w') + "</t></si></sst>");
    EXPECT_EQ(read_error([&] { read_workbook(path); }),
              "Cannot load " + path + ": it would take more than 256 MB of memory");

    // The archive's own count of parts is checked before its directory is read.
    std::string zip = read_file(fixture("xlsxwriter_inline.xlsx"));
    // This signature opens the ZIP end record, which stands last in the archive, so the search
    // runs from the back.
    const size_t end = zip.rfind("PK\x05\x06");
    ASSERT_NE(end, std::string::npos);
    // Bytes 10 and 11 of the end record are the total number of entries, low byte first: 20000 is
    // 0x4E20, so 0x20 and then 0x4E. The archive's real parts stay as they were, so the refusal
    // can only come from the number it states.
    zip[end + 10] = static_cast<char>(20000 & 0xFF);
    zip[end + 11] = static_cast<char>(20000 >> 8);
    // read_xlsx takes the archive's bytes, and the name serves for the message; no such file
    // exists.
    EXPECT_EQ(read_error([&] { read_xlsx(zip, "patched.xlsx"); }),
              "Cannot read the workbook patched.xlsx: the archive lists 20000 parts, more than a workbook has");
}

TEST(XlsStream, DecodesWhatTheHelperWritesAndRefusesDamage)
{
    std::string good(xls_stream::kMagic);
    xls_stream::put_cell(good, 0, 0, WorkbookCell::make_text("target_id"));
    xls_stream::put_cell(good, 0, 1, WorkbookCell::make_text("target"));
    xls_stream::put_cell(good, 1, 0, WorkbookCell::make_number(7));
    WorkbookCell date;
    date.kind = WorkbookCell::Kind::DateTime;
    date.text = "2024-03-05 00:00:00";
    xls_stream::put_cell(good, 1, 1, date);
    // The end marker goes on a copy, so good stays without one and can serve as the start of the
    // damaged streams below.
    std::string complete = good;
    xls_stream::put_end(complete);
    // The date cell is sent with its midnight time, but it is alone in its column, so the CSV
    // shows only the date.
    EXPECT_EQ(workbook_table_to_csv(xls_stream::decode(complete, "w.xls"), "\n"), "target_id,target\n7,2024-03-05\n");

    std::string failure(xls_stream::kMagic);
    // No end marker follows: the helper's own error text ends the stream and becomes the reason in
    // the message.
    xls_stream::put_error(failure, "not a readable .xls workbook (freexl error -3)");
    // The damaged streams are built by hand from the 6 bytes of kMagic and one cell record: 'C',
    // four bytes each for row and column, one for the kind, four for the length, then the content.
    // This one has the kind 9, which is refused.
    std::string bad_kind = good.substr(0, 6) + 'C' + std::string(8, '\0') + '\x09' + std::string(4, '\0') + 'Z';
    // A number's content must have its full size; here the length says 1 and one byte follows.
    std::string short_number = good.substr(0, 6) + 'C' + std::string(8, '\0') + '\x02' + '\x01' +
                               std::string(3, '\0') + 'x' + 'Z';
    // The row is 0x7FFFFFFF, low byte first. It has to be refused before the table grows to hold
    // it.
    std::string far_row = good.substr(0, 6) + "C\xFF\xFF\xFF\x7F" + std::string(4, '\0') + '\x01' +
                          std::string(4, '\0') + 'Z';
    // The length claims 4294967295 bytes and none follow, so it must be compared with what is left
    // of the stream before anything is read or reserved.
    std::string huge_length = good.substr(0, 6) + "C" + std::string(8, '\0') + '\x01' + "\xFF\xFF\xFF\xFF";
    struct Case {
        std::string stream;
        const char* reason;
    } cases[] = {
        {failure, "not a readable .xls workbook (freexl error -3)"},
        {"", "the .xls reader sent no table (the file is damaged)"},
        {good, "the .xls reader's table ends early (the file is damaged)"},
        {huge_length, "the .xls reader's table ends early (the file is damaged)"},
        {complete + "x", "the .xls reader's table is damaged"},
        {good + "Q", "the .xls reader's table is damaged"},
        {bad_kind, "the .xls reader's table is damaged"},
        {short_number, "the .xls reader's table is damaged"},
        {far_row, "the .xls reader's table is damaged"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_error([&] { xls_stream::decode(c.stream, "w.xls"); }),
                  std::string("Cannot read the workbook w.xls: ") + c.reason);
}

#ifndef _WIN32
// Whatever becomes of the helper, the reader ends with an error of its own.
TEST(ReadXls, AHelperThatFailsIsAnError)
{
    // The helpers are small shell scripts, which is why this test is not built on Windows.
    TempDir dir;
    const std::string xls = fixture("xlwt_targets.xls");
    // Death by a signal has no exit status to report, while exit 1 has one. The printf case sends
    // the right opening bytes and then half a record, so the table ends early; echo exits with
    // success but sends something else, which counts as no table.
    struct Case {
        const char* script; // the helper's body; empty: no such program
        std::string reason;
    } cases[] = {
        {"kill -SEGV $$", "the .xls reader failed on it (the file is damaged)"},
        {"exit 1", "the .xls reader failed on it (exit status 1; the file is damaged)"},
        {"printf 'PXLS1\\nC'", "the .xls reader's table ends early (the file is damaged)"},
        {"echo hello", "the .xls reader sent no table (the file is damaged)"},
        {"", "the .xls reader " + dir.file("helper") + " could not be started: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The script of the previous case must go, or the last case would still find a program to
        // start. On the first pass there is nothing to remove, and the result is ignored.
        std::remove(dir.file("helper").c_str());
        if (*c.script) {
            dir.write("helper", std::string("#!/bin/sh\n") + c.script + "\n");
            // The script needs the execute permission; without it, the case would test a failed
            // start and not the script's behaviour.
            std::filesystem::permissions(dir.file("helper"), std::filesystem::perms::owner_all);
        }
        set_xls_reader_program(dir.file("helper"));
        const std::string error = read_error([&] { read_workbook(xls); });
        // Only the start is compared, because in the last case the system's own reason follows the
        // colon.
        EXPECT_EQ(error.rfind("Cannot read the workbook " + xls + ": " + c.reason, 0), 0u) << error;
    }
    // The setting outlives this test, and the temporary helper does not. The read below shows that
    // the real helper is in use again: a header and three records.
    set_xls_reader_program(PENVORA_XLS_READER);
    EXPECT_EQ(read_workbook(xls).rows.size(), 4u);
}
#endif
