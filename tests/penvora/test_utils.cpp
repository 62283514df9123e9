/*
 * Tests the helpers that turn user-supplied text into values, and a few small tools for lists,
 * progress output and CSV headers. The parsers share one pattern: trim the text, convert it, and
 * on failure throw a ValueError that names the parameter, the place and the value. Those messages
 * are compared word for word, so a change of wording breaks tests here. Printed output goes to
 * string streams and is compared character by character, carriage returns included.
 */
#include "penvora/csv.h"
#include "penvora/errors.h"
#include "penvora/utils.h"
#include "penvora/version.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <set>
#include <sstream>

using namespace penvora;

namespace {

// Runs f and returns the text of the ValueError it throws. If nothing is thrown, the marker text
// makes the caller's comparison fail readably; exceptions of other types pass through and fail the
// test.
std::string message_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "(no ValueError)";
}

} // namespace

TEST(Version, IsTwoZeroZero)
{
    EXPECT_EQ(version(), std::make_tuple(2, 0, 0));
}

TEST(ParseInt, AcceptedForms)
{
    EXPECT_EQ(parse_int("n", " 42 "), 42);
    EXPECT_EQ(parse_int("n", "+7"), 7);
    EXPECT_EQ(parse_int("n", "-7"), -7);
    EXPECT_EQ(parse_int("n", "007"), 7);
    // A double is accepted when it holds a whole number; 2.5, NaN and infinity are refused in the
    // next test.
    EXPECT_EQ(parse_int("n", 3.0), 3);
    EXPECT_EQ(parse_int("n", -0.0), 0);
    EXPECT_EQ(parse_int("n", 5), 5);
    EXPECT_EQ(parse_int("n", 5LL), 5);
    // With the last argument true, blank text means "no value" and gives nullopt. Without it,
    // blank text is an error.
    EXPECT_EQ(parse_int("n", "  ", "here", true), std::nullopt);
}

TEST(ParseInt, FailuresQuoteTheOffendingValue)
{
    // The calls are stored as functions so that each one throws inside message_of and not while
    // the table is built. Without a place argument the message says "configuration file". The text
    // " 1.0 " is refused although the double 3.0 is accepted, and the quoted value is the trimmed
    // one.
    struct Case {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[] { parse_int("count", 2.5, "line 3 in a.csv"); },
         "Invalid parameter count in line 3 in a.csv: expecting a whole number, got \"2.5\""},
        {[] { parse_int("count", ""); },
         "Invalid parameter count in configuration file: expecting a whole number, got \"\""},
        {[] { parse_int("n", " 1.0 ", "x"); }, "Invalid parameter n in x: expecting a whole number, got \"1.0\""},
        {[] { parse_int("n", "+-5", "x"); }, "Invalid parameter n in x: expecting a whole number, got \"+-5\""},
        {[] { parse_int("n", "-", "x"); }, "Invalid parameter n in x: expecting a whole number, got \"-\""},
        {[] { parse_int("n", "12a", "x"); }, "Invalid parameter n in x: expecting a whole number, got \"12a\""},
        {[] { parse_int("n", "99999999999999999999", "x"); },
         "Invalid parameter n in x: expecting a whole number, got \"99999999999999999999\""},
        {[] { parse_int("n", std::nan(""), "x"); }, "Invalid parameter n in x: expecting a whole number, got \"nan\""},
        {[] { parse_int("n", std::numeric_limits<double>::infinity(), "x"); },
         "Invalid parameter n in x: expecting a whole number, got \"inf\""},
        {[] { parse_float("v", " abc ", "line 2 in t.csv"); },
         "Invalid parameter v in line 2 in t.csv: expecting a number, got \"abc\""},
        {[] { parse_float("v", "1.5.2", "x"); }, "Invalid parameter v in x: expecting a number, got \"1.5.2\""},
        {[] { parse_float("v", "nan(1)", "x"); }, "Invalid parameter v in x: expecting a number, got \"nan(1)\""},
        {[] { parse_bool("flag", " 2 ", "x"); }, "Invalid parameter flag in x: expecting yes/no, got \"2\""},
        {[] { parse_bool("flag", "", "x"); }, "Invalid parameter flag in x: expecting yes/no, got \"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message_of(c.call), c.message);
}

TEST(ParseFloat, UsualNotations)
{
    // A number too large for a double, such as 1e500, becomes infinity here and is not an error;
    // to_decimal refuses such values.
    const std::pair<const char*, double> cases[] = {{" 1.5 ", 1.5}, {"-2", -2},   {"+3e2", 300},  {".5", 0.5},
                                                    {"5.", 5},      {"1E-3", 0.001}, {"1e500", INFINITY}};
    for (auto [text, value] : cases)
        EXPECT_EQ(parse_float("v", text), value) << text;
    EXPECT_TRUE(std::isinf(*parse_float("v", "-Infinity")));
    EXPECT_TRUE(std::isinf(*parse_float("v", "inf")));
    // NaN compares unequal to itself, so it cannot go in the table above.
    EXPECT_TRUE(std::isnan(*parse_float("v", "NaN")));
    EXPECT_EQ(parse_float("v", "", "x", true), std::nullopt);
}

TEST(ParseBool, YesNoWordsAndDigits)
{
    // Letter case and surrounding blanks do not matter, but of the digits just 0 and 1 count: "2"
    // is refused above.
    const std::pair<const char*, bool> cases[] = {{" YES ", true}, {"No", false}, {"1", true},    {"0", false},
                                                  {"True", true},  {"FALSE", false}, {"yes", true}};
    for (auto [text, value] : cases)
        EXPECT_EQ(parse_bool("b", text), value) << text;
    EXPECT_EQ(parse_bool("b", " ", "x", true), std::nullopt);
}

// White space at both ends is Unicode white space, in every parser; inside a
// value it stays, and characters that only look blank are no white space.
TEST(ParseValues, TrimUnicodeWhiteSpace)
{
    // Each of these characters takes two or three bytes in UTF-8, so trimming has to recognise
    // whole sequences and not single bytes.
    const std::string nbsp = "\u00A0", ideographic = "\u3000", thin = "\u2009", nel = "\u0085";
    EXPECT_EQ(parse_int("n", nbsp + "12" + nbsp), 12);
    EXPECT_EQ(parse_int("n", ideographic + " -3\t" + thin), -3);
    EXPECT_EQ(parse_float("v", nel + "2.5\u202F"), 2.5);
    EXPECT_EQ(parse_bool("b", "\u2028yes\u205F"), true);
    // Text made up of Unicode blanks alone counts as empty, just like "  ".
    EXPECT_EQ(parse_int("n", nbsp + ideographic, "x", true), std::nullopt);
    EXPECT_EQ(message_of([&] { parse_int("n", "1" + nbsp + "2", "x"); }),
              "Invalid parameter n in x: expecting a whole number, got \"1\u00A02\"");
    // A zero-width space and a byte-order mark are not white space.
    EXPECT_EQ(message_of([] { parse_int("n", "\u200B" "7", "x"); }),
              "Invalid parameter n in x: expecting a whole number, got \"\u200B" "7\"");
    // 0xC2 is the first byte of both U+00A0 and U+0085, so a lone one must not be taken for
    // either.
    EXPECT_EQ(trim("\xC2"), "\xC2"); // a cut sequence is left alone
}

TEST(ShownValue, ShortPrintableAndWhole)
{
    const std::string long_text(300, 'a');
    // 150 characters of two bytes each: cutting after 100 characters keeps 200 bytes, where a cut
    // after 100 bytes would keep just 50 characters.
    const std::string long_accented = [] {
        std::string s;
        for (int i = 0; i < 150; ++i)
            s += "\u00E9";
        return s;
    }();
    struct Case {
        std::string value;
        std::string shown;
    } cases[] = {
        {"plain text", "plain text"},
        {std::string(100, 'a'), std::string(100, 'a')},
        {long_text, std::string(100, 'a') + "\u2026"},
        {long_accented, long_accented.substr(0, 200) + "\u2026"}, // characters, not bytes
        {std::string("a\0b", 3), "a\\x00b"},
        {"line\nbreak\ttab\rcr\x1b[31m\x7f", "line\\nbreak\\ttab\\rcr\\x1b[31m\\x7f"},
        {"\xff\xc3(", "\\xff\\xc3("},
        {"\u0085\u2028\u202Eevil", "\\u0085\\u2028\\u202eevil"},
        {"caf\u00E9 \u2713 \U0001F600", "caf\u00E9 \u2713 \U0001F600"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown_value(c.value), c.shown) << c.value.substr(0, 20);
    // The second argument replaces the limit of 100 characters.
    EXPECT_EQ(shown_value(std::string(5, 'x'), 3), "xxx\u2026");
}

TEST(ParseValues, MessagesQuoteBadValuesBriefly)
{
    // Over a million digits, of which the message may quote just the first 100.
    const std::string huge(1 << 20, '7');
    const std::string msg = message_of([&] { parse_int("n", huge + "x", "line 2 in a.csv"); });
    EXPECT_EQ(msg, "Invalid parameter n in line 2 in a.csv: expecting a whole number, got \"" + std::string(100, '7') +
                       "\u2026\"");
    // A NUL inside the value no longer ends the message early.
    const std::string with_nul = message_of([] { parse_bool("b", std::string("ye\0s", 4), "x"); });
    EXPECT_EQ(with_nul, "Invalid parameter b in x: expecting yes/no, got \"ye\\x00s\"");
    // strlen stops at the first NUL, so equal lengths prove that the message contains none.
    EXPECT_EQ(std::strlen(with_nul.c_str()), with_nul.size());
}

TEST(ToDecimal, DecimalAndExponentFormsOnly)
{
    // A number too small for a double is accepted as 0, unlike one that is too large.
    const std::pair<const char*, double> numbers[] = {{" 1.5 ", 1.5}, {"-2", -2}, {"+3e2", 300}, {".5", 0.5},
                                                      {"5.", 5},      {"1E-3", 0.001}, {"1e-400", 0}};
    for (auto [text, value] : numbers)
        EXPECT_EQ(to_decimal(text), value) << text;
    // NaN and infinity are refused in every spelling, as are numbers that would overflow to
    // infinity. Hexadecimal, a decimal comma, and an exponent without digits before or after it
    // are no numbers either.
    for (const char* text : {"nan", "NaN", "inf", "-inf", "Infinity", "+INF", "nan(1)", "1e400", "-1e999", "0x10",
                             "1,5", "", " ", "e5", "1e", "--1"})
        EXPECT_EQ(to_decimal(text), std::nullopt) << text;
}

TEST(ValidateCsvFormat, ListsMissingFieldsInExpectedOrder)
{
    // The header has just one of the three wanted fields. The other two are named in the order of
    // the wanted list.
    CsvReader reader("sub_trial_num,x,y\n", "t.csv");
    EXPECT_EQ(message_of([&] { validate_csv_format("t.csv", reader, {"trial_id", "sub_trial_num", "response"}); }),
              "Invalid format for CSV file t.csv: the file does not contain the field/s trial_id, response");
    // Extra columns and a different column order are accepted.
    CsvReader ok("b,a,extra\n", "t.csv");
    EXPECT_NO_THROW(validate_csv_format("t.csv", ok, {"a", "b"}));
    // An empty file has no header, so all wanted fields are reported as missing.
    CsvReader empty("", "e.csv");
    EXPECT_EQ(message_of([&] { validate_csv_format("e.csv", empty, {"a", "b"}); }),
              "Invalid format for CSV file e.csv: the file does not contain the field/s a, b");
}

TEST(IsCollection, TextIsOneValueContainersAreMany)
{
    static_assert(!is_collection_v<std::string>);
    static_assert(!is_collection_v<const char*>);
    static_assert(!is_collection_v<int>);
    static_assert(is_collection_v<std::vector<std::string>>);
    static_assert(is_collection_v<std::set<int>>);
    // With false the test is narrower: a vector still counts, a set or a list does not.
    static_assert(!is_collection_v<std::set<int>, false>);
    static_assert(!is_collection_v<std::list<int>, false>);
    static_assert(is_collection_v<std::vector<int>, false>);
    EXPECT_FALSE(is_collection(std::string("abc")));
    EXPECT_TRUE(is_collection(std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(is_collection(std::set<int>{1}));
    EXPECT_FALSE(is_collection<false>(std::set<int>{1}));
    // An element validator that rejects one element makes the answer false.
    auto is_whole = [](const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == s.npos; };
    EXPECT_FALSE(is_collection(std::vector<std::string>{"1", "x"}, is_whole));
    EXPECT_TRUE(is_collection(std::vector<std::string>{"1", "2"}, is_whole));
}

TEST(ProgressBar, PrintsOnlyChangedPercentagesAndEndsTheLineAt100)
{
    std::ostringstream out;
    // The fourth argument makes the constructor print the 0% line at once; the second bar below
    // passes false and starts silent.
    ProgressBar bar(3, "P", "S", true, out);
    EXPECT_EQ(bar.last_progress(), 0.0);
    bar.progress(1);
    bar.progress(1); // unchanged: prints nothing
    bar.progress(2);
    bar.progress(3);
    const std::string s = out.str();
    // Builds the expected line. The carriage return sends the cursor back so that each print
    // overwrites the last. The bar has 100 cells and the filled count is cut down while the text
    // is rounded: 2 of 3 steps fill 66 cells but read 66.7%.
    auto line = [](int filled, const char* pct) {
        std::string l = "\rP |";
        for (int i = 0; i < filled; ++i)
            l += "\u2588";
        l += std::string(static_cast<size_t>(100 - filled), '-');
        return l + "| " + pct + "% S";
    };
    // Four prints for five chances: the repeated step 1 adds nothing, and the newline comes just
    // after 100%.
    EXPECT_EQ(s, line(0, "0.0") + line(33, "33.3") + line(66, "66.7") + line(100, "100.0") + "\n");

    std::ostringstream again;
    ProgressBar b2(3, "", "", false, again);
    EXPECT_EQ(again.str(), "");
    // Each print starts with one carriage return, so counting them counts the prints.
    auto prints = [&] {
        const std::string s = again.str();
        return std::count(s.begin(), s.end(), '\r');
    };
    b2.progress(1);
    b2.progress(1);
    EXPECT_EQ(prints(), 1);
    // Makes the next call print although the percentage has not changed.
    b2.must_print_on_next();
    b2.progress(1);
    EXPECT_EQ(prints(), 2);
    // A total of 0 would leave no percentage to compute, so it is refused.
    EXPECT_THROW(ProgressBar(0), ValueError);
}

TEST(PrintProgressBar, ThirtyPercentOfATenTrialPlot)
{
    std::ostringstream out;
    print_progress_bar(30.0, 100, "Preparing pdf...", "", 1, 100, "\u2588", out);
    std::string expected = "\rPreparing pdf... |";
    for (int i = 0; i < 30; ++i)
        expected += "\u2588";
    // The space before an empty suffix is still printed.
    expected += std::string(70, '-') + "| 30.0% ";
    EXPECT_EQ(out.str(), expected);

    std::ostringstream dflt;
    // 1 of 4 is 25%, which fills 2 of the 8 cells. The prefix ends in a space of its own, hence
    // the two spaces before the bar.
    print_progress_bar(1, 4, "Progress: ", "", 2, 8, "#", dflt);
    EXPECT_EQ(dflt.str(), "\rProgress:  |##------| 25.00% ");
}

TEST(SplitListAt, RunsStartWhereThePredicateHolds)
{
    // The predicate gets two neighbours, and a new run starts at the second one when it holds: 2
    // to 5 and 6 to 9 split, 5 to 6 does not.
    auto gap = [](int a, int b) { return b - a > 1; };
    using Runs = std::vector<std::vector<int>>;
    EXPECT_EQ(split_list_at(std::vector<int>{1, 2, 5, 6, 9}, gap), (Runs{{1, 2}, {5, 6}, {9}}));
    // An empty list gives one empty run, not an empty list of runs.
    EXPECT_EQ(split_list_at(std::vector<int>{}, gap), (Runs{{}}));
    EXPECT_EQ(split_list_at(std::vector<int>{4}, gap), (Runs{{4}}));
    // Keys given separately: split the letters where the parallel numbers jump.
    std::vector<std::string> letters{"a", "b", "c"};
    std::vector<int> keys{1, 5, 6};
    EXPECT_EQ(split_list_at(letters, gap, keys), (std::vector<std::vector<std::string>>{{"a"}, {"b", "c"}}));
    // Empty keys fall back to the elements.
    EXPECT_EQ(split_list_at(std::vector<int>{1, 3}, gap, std::vector<int>{}), (Runs{{1}, {3}}));
    // Keys that are not empty must match the elements in number.
    EXPECT_THROW(split_list_at(letters, gap, std::vector<int>{1}), ValueError);
}

TEST(Platform, NewlineMatchesPlatform)
{
    EXPECT_EQ(newline(), is_windows() ? "\r\n" : "\n");
}
