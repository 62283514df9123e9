/*
 * Feeds CSV text from memory to CsvReader and compares header, rows and line numbers, then checks
 * what CsvWriter appends to a string. The reader takes the header while it is constructed; each
 * read_row then moves to the next record, which fields, get, size and line_num describe. Bad UTF-8
 * is refused at construction, but an open quote or too many fields only when read_row reaches
 * them. The last test joins both halves by reading back what the writer produced.
 */
#include "penvora/csv.h"
#include "penvora/errors.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace penvora;

namespace {

using Rows = std::vector<std::vector<std::string>>;

struct Read {
    std::vector<std::string> header;
    Rows rows;
    std::vector<long> lines;
};

Read read_all(const std::string& text, CsvReadOptions options = {})
{
    CsvReader r(text, "t.csv", options);
    Read out{r.header(), {}, {}};
    while (r.read_row()) {
        out.rows.emplace_back(r.fields().begin(), r.fields().end());
        out.lines.push_back(r.line_num());
    }
    return out;
}

} // namespace

TEST(CsvReader, LineEndsQuotingAndLineNumbers)
{
    struct Case {
        const char* name;
        std::string text;
        // Rows keep the fields they have: 1, under a header of three columns gives two, with no
        // padding. A line holding just two quotes is a row with one empty field, whereas an empty
        // line is no row.
        Rows rows;
        std::vector<long> lines;
    } cases[] = {
        {"LF", "a,b\n1,2\n3,4\n", {{"1", "2"}, {"3", "4"}}, {2, 3}},
        {"CRLF", "a,b\r\n1,2\r\n3,4\r\n", {{"1", "2"}, {"3", "4"}}, {2, 3}},
        {"CR only", "a,b\r1,2\r", {{"1", "2"}}, {2}},
        {"no final line end", "a,b\n1,2", {{"1", "2"}}, {2}},
        {"blank lines skipped but counted", "a,b\n\n1,2\r\n\r\n3,4\n", {{"1", "2"}, {"3", "4"}}, {3, 5}},
        {"quoted comma and quote", "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}, {2}},
        {"quoted line break spans lines", "a,b\n\"one\ntwo\",3\n4,5\n", {{"one\ntwo", "3"}, {"4", "5"}}, {3, 4}},
        {"quoted CRLF kept", "a\r\n\"x\r\ny\"\r\n", {{"x\r\ny"}}, {3}},
        {"text after closing quote", "a\n\"ab\"cd\n", {{"abcd"}}, {2}},
        {"quote inside unquoted field is literal", "a\n5\" screen\n", {{"5\" screen"}}, {2}},
        {"empty fields and trailing comma", "a,b,c\n,,\n1,\n", {{"", "", ""}, {"1", ""}}, {2, 3}},
        {"BOM dropped", "\xEF\xBB\xBFtrial_id,x\n1,2\n", {{"1", "2"}}, {2}},
        {"quoted empty single field", "a\n\"\"\n", {{""}}, {2}},
        {"leading blank lines before header", "\n\na\n1\n", {{"1"}}, {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Read r = read_all(c.text);
        EXPECT_FALSE(r.header.empty());
        EXPECT_EQ(r.rows, c.rows);
        EXPECT_EQ(r.lines, c.lines);
    }
    EXPECT_EQ(read_all("\xEF\xBB\xBFtrial_id,x\n").header, (std::vector<std::string>{"trial_id", "x"}));
}

TEST(CsvReader, FieldsByHeaderNameAndShortRows)
{
    CsvReader r("x,y,pressure,time\n1,2,3,4\n5,6\n", "t.csv");
    ASSERT_TRUE(r.read_row());
    EXPECT_EQ(r.get("time"), "4");
    EXPECT_EQ(r.get("missing"), std::nullopt);
    EXPECT_EQ(r.row_count(), 1);
    ASSERT_TRUE(r.read_row());
    EXPECT_EQ(r.get("y"), "6");
    EXPECT_EQ(r.get("pressure"), std::nullopt);
    EXPECT_FALSE(r.read_row());
    // get gives nullopt both for an unknown name and for a row too short; column tells them apart,
    // with 2 for pressure and -1 for nope.
    EXPECT_EQ(r.column("pressure"), 2);
    EXPECT_EQ(r.column("nope"), -1);
}

TEST(CsvReader, EmptyTextHasNoHeader)
{
    CsvReader r("", "e.csv");
    EXPECT_FALSE(r.has_header());
    EXPECT_FALSE(r.read_row());
    CsvReader blank("\n\n", "e.csv");
    EXPECT_FALSE(blank.has_header());
}

TEST(CsvReader, Utf8StrictFailsNamingTheLineDropModeDropsBytes)
{
    const std::string text = "a,b\n1,x\xFFy\n";
    try {
        CsvReader r(text, "bad.csv");
        FAIL() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Cannot decode line 2 in bad.csv as UTF-8 (byte 0xFF)");
    }
    Read r = read_all(text, {Utf8Mode::DropInvalid, true});
    EXPECT_EQ(r.rows, (Rows{{"1", "xy"}}));
    // Valid multibyte text, truncated sequences, overlongs and surrogates.
    EXPECT_EQ(drop_invalid_utf8("é\xC3"), "é");
    // The literal is split because b is a hex digit and would join the escape before it. C0 AF is
    // an overlong form of the slash, and both bytes go.
    EXPECT_EQ(drop_invalid_utf8("a\xC0\xAF" "b"), "ab");
    EXPECT_EQ(drop_invalid_utf8("\xED\xA0\x80z"), "z");
    EXPECT_EQ(find_invalid_utf8("plain ascii and ünïcödé 𝄞"), std::string_view::npos);
    EXPECT_EQ(find_invalid_utf8("12345678\xF5"), 8u);
}

TEST(CsvReader, UnterminatedQuoteIsAnError)
{
    CsvReader r("a\n\"open\n", "q.csv");
    EXPECT_THROW(r.read_row(), ValueError);
}

TEST(CsvReader, RecordsHaveAtMostTheFieldLimit)
{
    // n commas part n + 1 fields, so 65535 commas just reach the limit of 65536 and one more goes
    // over it.
    CsvReader fits("h\n" + std::string(kMaxCsvFields - 1, ','), "f.csv");
    ASSERT_TRUE(fits.read_row());
    EXPECT_EQ(fits.size(), kMaxCsvFields);
    CsvReader wide("h\n" + std::string(kMaxCsvFields, ','), "w.csv");
    try {
        wide.read_row();
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid format in line 2 in w.csv: more than 65536 fields");
    }
}

TEST(CsvReader, NotesTheFirstRowWithValuesPastTheHeader)
{
    CsvReader r("a,b\n1,2,,\n\n3,4,x\n5,6,y\n", "e.csv");
    std::ostringstream out;
    while (r.read_row())
        if (r.row_count() == 1) {
            warn_extra_fields(r, out);
            EXPECT_EQ(out.str(), ""); // trailing separators only
        }
    EXPECT_EQ(r.first_extra_fields_line(), 4);
    warn_extra_fields(r, out);
    EXPECT_EQ(out.str(), "WARNING: line 4 in e.csv has more fields than the header; the extra fields are ignored\n");
}

TEST(CsvReader, RowHintCountsOnlyRowsThatFit)
{
    const CsvReader blank("h\n" + std::string(1000, '\n'), "b.csv");
    EXPECT_EQ(blank.remaining_lines_hint(), 1001u);
    // After the header 1000 bytes are left: 1000 / 8 + 1 = 126 with a row size of 8, against 1000
    // + 1 = 1001 without one.
    EXPECT_EQ(blank.remaining_lines_hint(8), 126u);
}

TEST(CsvWriter, MinimalQuotingAndLineEnds)
{
    std::string out;
    CsvWriter w(out, "\n");
    // A comma, a quote, a line feed or a lone carriage return forces quotes; the empty last field
    // stays bare, since the comma before it already marks it.
    w.write_row({"a", "b,c", "say \"hi\"", "two\nlines", "cr\r", ""});
    w.add_int(12).add_double(0.5).add_fixed(12.3, 3).add_empty().end_row();
    w.add_empty().end_row(); // a lone empty field must not read back as a blank line
    EXPECT_EQ(out, "a,\"b,c\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\",\n12,0.5,12.300,\n\"\"\n");

    std::string crlf;
    CsvWriter(crlf, "\r\n").write_row({"x", "y"});
    EXPECT_EQ(crlf, "x,y\r\n");
}

TEST(CsvWriter, RoundTripsThroughTheReader)
{
    const std::vector<std::vector<std::string>> rows = {
        {"id", "text"}, {"1", "plain"}, {"2", "comma, inside"}, {"3", "\"quoted\""}, {"4", "multi\r\nline"}, {"5", ""}};
    std::string out;
    CsvWriter w(out);
    for (const auto& r : rows)
        w.write_row(r);
    Read back = read_all(out);
    EXPECT_EQ(back.header, rows[0]);
    // The reader takes the first row as its header, so the comparison starts at the second.
    EXPECT_EQ(back.rows, (Rows(rows.begin() + 1, rows.end())));
}
