#include "recorder/workbook.h"

#include "penvora/errors.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>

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
        EXPECT_EQ(workbook_table_to_csv(read_workbook(fixture(c.file)), "\n"), c.csv);
    }
}

TEST(Workbook, CellsKeepTheirKinds)
{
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
    for (const auto& c : cases)
        EXPECT_EQ(cell_text(c.cell), c.text);
}

TEST(Workbook, ColumnTyping)
{
    using C = WorkbookCell;
    const WorkbookTable t = WorkbookTable::from_rows({
        {C::make_text("whole"), C::make_text("big"), C::make_text("empty"), C::make_text("bools")},
        {C::make_number(1), C::make_number(1e16), C{}, C::make_boolean(true)},
        {C::make_number(-2), C::make_number(0.5), C{}, C{}},
    });
    EXPECT_EQ(workbook_table_to_csv(t, "\r\n"), "whole,big,empty,bools\r\n1,1e+16,,True\r\n-2,0.5,,\r\n");
    EXPECT_EQ(workbook_table_to_csv(WorkbookTable{}, "\n"), "");
}

TEST(Workbook, UnreadableFilesFailAsIoErrors)
{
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
            ADD_FAILURE() << "not a missing file";
        } catch (const IoError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(path), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
    EXPECT_THROW(read_workbook(dir.file("missing.xlsx")), FileNotFoundError);
}

TEST(Workbook, ZipWithoutWorkbookPartFails)
{
    try {
        read_workbook(fixture("no_workbook.xlsx"));
        ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("the part xl/workbook.xml is missing"), std::string::npos) << e.what();
    }
}
