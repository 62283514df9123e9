/*
 * Checks how per-character columns are computed for coded trials and written to a CSV table. Small
 * trials from make_trial and generators from gen go either to _apply_value_generators_to_trial,
 * which returns one row per character, or to generate_char_level_custom_values, which also
 * filters, fills in response letters and writes the file. Generators run in list order over shared
 * rows, so each sees the columns of those before it but not of those after. The file tests compare
 * whole files as text, including what is left on disk after a failure.
 */
#include "encoder/charvalues.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "support/tempdir.h"
#include "support/writefailure.h"

#include <gtest/gtest.h>

using namespace penvora;
using namespace penvora::encoder;
using namespace penvora::encoder::charvalues;

namespace {

// A trial of characters 1..n, character i one on-paper stroke at x = 100 * i;
// extends[i] is the char_num that character i + 1 extends (0 for none).
CodedTrial make_trial(std::int64_t trial_id, int n_chars, std::string response = "",
                      std::vector<std::int64_t> extends = {})
{
    std::vector<StrokePtr> strokes;
    std::vector<Character> chars;
    for (int i = 1; i <= n_chars; ++i) {
        // Stroke i runs from (100 * i, 0) to (100 * i + 20, 10), so character 2 spans x 200 to 220
        // and starts at time 0.2. The box and width figures expected further down rest on these
        // points.
        auto s = std::make_shared<Stroke>(i, i, true,
                                          std::vector<TrajectoryPoint>{{100.0 * i, 0, 1, 0.1 * i},
                                                                       {100.0 * i + 20, 10, 1, 0.1 * i + 0.05}});
        strokes.push_back(s);
        Character c(i, {s});
        // The list may be shorter than n_chars: characters past its end, or with a 0 entry, keep
        // extends unset. The size test comes first to keep the index in range.
        if (static_cast<size_t>(i) <= extends.size() && extends[i - 1] > 0)
            c.extends = extends[i - 1];
        chars.push_back(std::move(c));
    }
    return CodedTrial(std::nullopt, trial_id, 1, CellValue(trial_id * 10), CellValue("tgt"), CellValue(1.5),
                      CellValue("OK"), std::move(response), 0.0, std::nullopt, CellValue(), CellValue(),
                      std::move(chars), std::move(strokes));
}

// Returns the common base pointer, so generators of different classes fit in one list. The
// callable keeps its own type up to G's constructor, because its parameters decide the kind of
// generator.
template <typename G, typename F>
ValueGeneratorPtr gen(F func, OutFields fields, std::string description = {})
{
    return std::make_shared<G>(std::move(func), std::move(fields), std::move(description));
}

// An absent column gives "<missing>" instead of throwing, so a comparison shows a column that was
// never set.
std::string cell(const CsvRow& row, const std::string& column)
{
    const auto it = row.find(column);
    return it == row.end() ? "<missing>" : it->second.to_text();
}

std::vector<std::string> column(const std::vector<CsvRow>& rows, const std::string& name)
{
    std::vector<std::string> values;
    for (const auto& r : rows)
        values.push_back(cell(r, name));
    return values;
}

// Only exceptions derived from std::exception are caught; others escape and fail the test. A
// normal return gives "<no exception>", which then shows up in the failed comparison.
template <typename F>
std::string message_of(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

using Strings = std::vector<std::string>;

} // namespace

// ---------------------------------------------------------------- generators and results

TEST(ValueGenerator, SingleColumnValueAndRowOfWrongLength)
{
    const CodedTrial trial = make_trial(1, 2);
    const auto t0 = gen<ValueGenerator>([](const CodedTrial&, const Character&) { return 1.5; }, "t0");
    auto rows = _apply_value_generators_to_trial({t0}, trial);
    EXPECT_EQ(column(rows, "t0"), (Strings{"1.5", "1.5"}));
    // The cell still holds a double, not its text, so later generators can compute with it.
    EXPECT_TRUE(rows[0].at("t0").is_double());

    // The shape is right here, a row for a list of names, and only the count is off. That is a
    // ValueError quoting names and values, while the shape mismatches of the next test are
    // ProgramErrors.
    const auto three = gen<ValueGenerator>(
        [](const CodedTrial&, const Character&) { return GenResult::row({1, 2.5, "x"}); }, {"a", "b"}, "three");
    EXPECT_EQ(message_of([&] { _apply_value_generators_to_trial({three}, trial); }),
              "the generator three was expected to return 2 values (a, b) but it returned 3 values (1, 2.5, \"x\")");
    EXPECT_THROW(_apply_value_generators_to_trial({three}, trial), ValueError);
}

// A single name wants a bare value and a list of two names wants a row; a mismatch either way
// raises ProgramError.
TEST(ValueGenerator, ResultsOfTheWrongShapeAreProgramErrors)
{
    const CodedTrial trial = make_trial(1, 1);
    const auto row_for_one =
        gen<ValueGenerator>([](const CodedTrial&, const Character&) { return GenResult::row({1, 2}); }, "a");
    const auto one_for_row = gen<ValueGenerator>([](const CodedTrial&, const Character&) { return 1; }, {"a", "b"});
    EXPECT_THROW(_apply_value_generators_to_trial({row_for_one}, trial), ProgramError);
    EXPECT_THROW(_apply_value_generators_to_trial({one_for_row}, trial), ProgramError);

    // A sequence of one name is one column: it takes a single value.
    const auto listed_one = gen<ValueGenerator>([](const CodedTrial&, const Character&) { return 4; }, {"a"});
    EXPECT_EQ(column(_apply_value_generators_to_trial({listed_one}, trial), "a"), Strings{"4"});

    // Saving makes the same check when called directly. The row holds exactly one value for the
    // one column, so it is the row form that is refused, not the number of values.
    CsvRow row;
    EXPECT_THROW(row_for_one->save_values_on_character(GenResult::row({1}), trial.characters[0], row), ProgramError);
}

// The callable's parameters decide the kind: no rows, the character's own row, all rows of the
// trial, or both. Each generator finishes all characters before the next one starts, which is why
// a trial-wide sum can be formed from an earlier column.
TEST(ValueGenerator, KindsSeeTheValuesOfEarlierGeneratorsOnly)
{
    const CodedTrial trial = make_trial(1, 3);
    // Which columns a row holds, as text.
    auto columns_of = [](const CsvRow& row) {
        std::string names;
        for (const auto& [name, value] : row)
            names += name + (name == "a" ? "=" + value.to_text() : "") + ";";
        return names;
    };

    const auto a = gen<ValueGenerator>(
        [](const CodedTrial&, const Character& c) { return CellValue(c.char_num * 10); }, "a");
    const auto own_row = gen<ValueGenerator>(
        [&](const CodedTrial&, const Character&, const CsvRow& extra_values) { return columns_of(extra_values); },
        "own");
    const auto all_rows = gen<ValueGenerator>(
        [](const CodedTrial&, const Character&, const RowMap& trial_extra_values) {
            std::int64_t sum = 0;
            // The 1000 and the 1 act as markers: the sum tells how many rows already held later or
            // own when this generator ran.
            for (const auto& [num, row] : trial_extra_values)
                sum += row.at("a").as_int() + (row.count("later") ? 1000 : 0) + (row.count("own") ? 1 : 0);
            return CellValue(sum);
        },
        "sum");
    // The row count comes from the trial-wide map, while sum_seen copies what the previous
    // generator stored in this character's own row.
    const auto both = gen<ValueGenerator>(
        [](const CodedTrial&, const Character& c, const RowMap& trial_extra_values, const CsvRow& extra_values) {
            return GenResult::row({CellValue(static_cast<std::int64_t>(trial_extra_values.size())),
                                   extra_values.at("sum"), CellValue(c.char_num)});
        },
        {"n_rows", "sum_seen", "num"});
    const auto later = gen<ValueGenerator>([](const CodedTrial&, const Character&) { return "z"; }, "later");

    EXPECT_EQ(static_cast<const ValueGenerator&>(*a).kind(), ValueGenerator::Kind::plain);
    EXPECT_EQ(static_cast<const ValueGenerator&>(*own_row).kind(), ValueGenerator::Kind::with_char_values);
    EXPECT_EQ(static_cast<const ValueGenerator&>(*all_rows).kind(), ValueGenerator::Kind::with_trial_values);
    EXPECT_EQ(static_cast<const ValueGenerator&>(*both).kind(), ValueGenerator::Kind::with_both);

    // The list order is the order of execution. Putting later before all_rows would add 1000 per
    // row and turn each sum into 3063.
    const auto rows = _apply_value_generators_to_trial({a, own_row, all_rows, both, later}, trial);
    ASSERT_EQ(rows.size(), 3u);
    // own does not list itself, because its value is stored after the call returns. The six names
    // after a are the columns a row starts with, here in alphabetical order.
    EXPECT_EQ(cell(rows[1], "own"), "a=20;char;char_num;sub_trial_num;target;target_id;trial_id;");
    // a of all three rows (60) plus 1 per row for own: later is not there yet.
    EXPECT_EQ(column(rows, "sum"), (Strings{"63", "63", "63"}));
    EXPECT_EQ(column(rows, "n_rows"), (Strings{"3", "3", "3"}));
    EXPECT_EQ(column(rows, "sum_seen"), (Strings{"63", "63", "63"}));
    EXPECT_EQ(column(rows, "num"), (Strings{"1", "2", "3"}));
    EXPECT_EQ(column(rows, "later"), (Strings{"z", "z", "z"}));
}

// Sharing a column name is not an error; the generator later in the list wins.
TEST(ValueGenerator, LaterGeneratorOverwritesAColumnOfTheSameName)
{
    const CodedTrial trial = make_trial(1, 1);
    const auto first = gen<ValueGenerator>([](const CodedTrial&, const Character&) { return 1; }, "v");
    const auto second = gen<ValueGenerator>([](const CodedTrial&, const Character&) { return 2; }, "v");
    EXPECT_EQ(column(_apply_value_generators_to_trial({first, second}, trial), "v"), Strings{"2"});
}

// A callable that returns one value has it copied to all rows; one that returns a vector must
// supply a result for each character. The return type decides same_value_for_all_chars, the
// parameters takes_extra_values.
TEST(TrialLevelValueGenerator, SameValueForAllCharsOrOnePerChar)
{
    const CodedTrial trial = make_trial(4, 3);
    const auto same = std::make_shared<TrialLevelValueGenerator>([](const CodedTrial&) { return 7.25; }, "w");
    EXPECT_TRUE(same->same_value_for_all_chars());
    EXPECT_FALSE(same->takes_extra_values());

    const auto per_char = std::make_shared<TrialLevelValueGenerator>(
        [](const CodedTrial&, const RowMap& extra_values) {
            // One result is made per row, in row order. w can be read because same stands earlier
            // in the list.
            std::vector<GenResult> out;
            for (const auto& [num, row] : extra_values)
                out.push_back(GenResult::row({row.at("w"), CellValue(num * 2)}));
            return out;
        },
        OutFields{"w_seen", "double_num"});
    EXPECT_FALSE(per_char->same_value_for_all_chars());
    EXPECT_TRUE(per_char->takes_extra_values());

    const auto rows = _apply_value_generators_to_trial({same, per_char}, trial);
    EXPECT_EQ(column(rows, "w"), (Strings{"7.25", "7.25", "7.25"}));
    EXPECT_EQ(column(rows, "w_seen"), (Strings{"7.25", "7.25", "7.25"}));
    EXPECT_EQ(column(rows, "double_num"), (Strings{"2", "4", "6"}));

    // Two results for the three characters of the trial: the count has to match, as there would be
    // no value for the third.
    const auto short_list = std::make_shared<TrialLevelValueGenerator>(
        [](const CodedTrial&) { return std::vector<GenResult>{1, 2}; }, "x");
    EXPECT_THROW(short_list->generate_values(trial, RowMap()), ProgramError);
    const auto wrong_shape = std::make_shared<TrialLevelValueGenerator>(
        [](const CodedTrial&) { return GenResult::row({1, 2}); }, "x");
    EXPECT_THROW(wrong_shape->generate_values(trial, RowMap()), ProgramError);
}

// Character 1 spans x 100 to 120, so its middle is 110 and its width 20; the trial spans 100 to
// 420, so it is 320 wide. Normalising divides by the width per character, 320 / 4 = 80, which
// gives 110 / 80 = 1.375 and 20 / 80 = 0.25.
TEST(ValueGenerators, MeasureObjectsAsGenerators)
{
    const CodedTrial trial = make_trial(1, 4);
    // NormalizeByCharWidth reads x, width and trial_width from the rows, so it has to come after
    // the two generators that fill them.
    const std::vector<ValueGeneratorPtr> generators = {
        gen<ValueGenerator>(GetCharBoundingBox(0.9, 0.9), {"x", "width", "y", "height"}),
        gen<TrialLevelValueGenerator>(GetTrialBoundingBox(0.9, 0.9, true, BBoxAttr::width), "trial_width"),
        gen<ValueGenerator>(NormalizeByCharWidth({"x", "width"}, "trial_width"), {"x_norm", "width_norm"}),
    };
    const auto rows = _apply_value_generators_to_trial(generators, trial);
    EXPECT_EQ(column(rows, "x"), (Strings{"110.0", "210.0", "310.0", "410.0"}));
    EXPECT_EQ(column(rows, "width"), (Strings{"20.0", "20.0", "20.0", "20.0"}));
    EXPECT_EQ(column(rows, "trial_width"), (Strings{"320.0", "320.0", "320.0", "320.0"}));
    EXPECT_EQ(column(rows, "x_norm"), (Strings{"1.375", "2.625", "3.875", "5.125"}));
    EXPECT_EQ(column(rows, "width_norm"), (Strings{"0.25", "0.25", "0.25", "0.25"}));
    // The measure object's own description names it in messages.
    EXPECT_EQ(generators[0]->description(), "GetCharBoundingBox(0.9, 0.9, [xmid, width, ymid, height])");
}

TEST(BaseValueGenerator, OutputFieldsAreRequired)
{
    auto f = [](const CodedTrial&, const Character&) { return 1; };
    EXPECT_EQ(message_of([&] { ValueGenerator(f, std::vector<std::string>{}); }),
              "No output fields were provided for the value generator");
    EXPECT_THROW(TrialLevelValueGenerator([](const CodedTrial&) { return 1; }, std::vector<std::string>{}),
                 ProgramError);

    // Names may come as one text cell or as a list of text cells. A number, a list with a non-text
    // item and an absent cell are refused, and the message shows the offending argument.
    EXPECT_EQ(OutFields::from_cells(CellValue("t0")).names(), Strings{"t0"});
    EXPECT_EQ(OutFields::from_cells(std::vector<CellValue>{"a", "b"}).names(), (Strings{"a", "b"}));
    EXPECT_EQ(message_of([] { OutFields::from_cells(CellValue(5)); }),
              "Invalid \"5\" argument - expecting either a field name or a list of field names");
    EXPECT_EQ(message_of([] { OutFields::from_cells(std::vector<CellValue>{"a", 2.5}); }),
              "Invalid \"[\"a\", 2.5]\" argument - expecting either a field name or a list of field names");
    EXPECT_THROW(OutFields::from_cells(CellValue()), ValueError);
}

// ---------------------------------------------------------------- response letters

struct ResponseCase {
    const char* name;
    std::string response;
    int n_chars;
    // Same form as in make_trial: entry i - 1 belongs to character i, and an empty list means no
    // joins.
    std::vector<std::int64_t> extends;
    Strings chars;
};

// Letters go to base characters, those that extend nothing, and only when the counts agree;
// otherwise the whole trial stays empty. For "25" with character 3 extending 2, rows 1 and 2 take
// 2 and 5, and row 3 copies the 5.
TEST(PopulateResponse, LettersAndExtendingCharacters)
{
    // The two accented letters take four bytes but count as two. An extension pointing at 9, which
    // has no row, stays empty without spoiling the others. In the chain, character 3 copies from
    // 2, which is itself an extension, so the single x has to reach it through that row.
    const std::vector<ResponseCase> cases = {
        {"one letter per character", "abc", 3, {}, {"a", "b", "c"}},
        {"character 3 extends 2", "25", 3, {0, 0, 2}, {"2", "5", "5"}},
        {"one base row against two letters", "25", 2, {0, 1}, {"", ""}},
        {"one base row, one letter", "2", 2, {0, 1}, {"2", "2"}},
        {"too few letters", "ab", 3, {}, {"", "", ""}},
        {"too many letters", "abcd", 3, {}, {"", "", ""}},
        {"no response", "", 2, {}, {"", ""}},
        {"letters are code points", "\xc3\xa9\xc3\x9f", 2, {}, {"\xc3\xa9", "\xc3\x9f"}},
        {"extends a character without a row", "ab", 3, {0, 0, 9}, {"a", "b", ""}},
        {"chain of extensions", "x", 3, {0, 1, 2}, {"x", "x", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CodedTrial trial = make_trial(1, c.n_chars, c.response, c.extends);
        // char starts as empty text, which is what remains in a row that gets no letter.
        RowMap rows;
        for (const auto& ch : trial.characters)
            rows.set(ch.char_num, CsvRow{{"char", ""}});
        _populate_response(trial.characters, rows, trial);
        Strings chars;
        for (const auto& [num, row] : rows)
            chars.push_back(row.at("char").as_text());
        EXPECT_EQ(chars, c.chars);
    }
}

// ---------------------------------------------------------------- the driver and its file

namespace {

// Covers the cell forms the file has to show: a double, an absent value, a text whose comma forces
// quoting, and an integer. The second generator fills three columns at once.
std::vector<ValueGeneratorPtr> sample_generators()
{
    return {
        gen<ValueGenerator>([](const CodedTrial&, const Character& c) { return CellValue(c.char_num * 1.5); }, "half"),
        gen<ValueGenerator>(
            [](const CodedTrial& t, const Character& c) {
                return GenResult::row({CellValue(), CellValue(t.response + ", ok"), CellValue(c.char_num)});
            },
            {"none", "note", "num"}),
    };
}

} // namespace

TEST(GenerateCharLevelCustomValues, WritesHeaderAndRowsInTheFileForms)
{
    penvora::testing::TempDir dir;
    const std::string path = dir.file("characters.csv");
    // Trial 2 has no characters and so adds no line. The response of trial 3 is three letters
    // long, quotes included, against one character, so its char cell stays empty while note shows
    // each quote doubled.
    const std::vector<CodedTrial> trials = {make_trial(1, 2, "ab"), make_trial(2, 0), make_trial(3, 1, "\"q\"")};

    generate_char_level_custom_values(trials, sample_generators(), {}, {}, path);
    // The generators' columns follow the fixed ones in list order. Doubles keep a decimal, so 2 *
    // 1.5 is written as 3.0, while the integer num is plain.
    EXPECT_EQ(read_file(path), "trial_id,sub_trial_num,target_id,target,char_num,char,half,none,note,num\n"
                               "1,1,10,tgt,1,a,1.5,,\"ab, ok\",1\n"
                               "1,1,10,tgt,2,b,3.0,,\"ab, ok\",2\n"
                               "3,1,30,tgt,1,,1.5,,\"\"\"q\"\", ok\",1\n");

    // Appending adds rows without a header; overwriting replaces everything.
    generate_char_level_custom_values(std::vector<CodedTrial>{make_trial(5, 1, "z")}, sample_generators(), {}, {},
                                      path, true);
    EXPECT_EQ(read_file(path), "trial_id,sub_trial_num,target_id,target,char_num,char,half,none,note,num\n"
                               "1,1,10,tgt,1,a,1.5,,\"ab, ok\",1\n"
                               "1,1,10,tgt,2,b,3.0,,\"ab, ok\",2\n"
                               "3,1,30,tgt,1,,1.5,,\"\"\"q\"\", ok\",1\n"
                               "5,1,50,tgt,1,z,1.5,,\"z, ok\",1\n");
    // With false, the four earlier rows vanish and this one is left under a new header.
    generate_char_level_custom_values(std::vector<CodedTrial>{make_trial(5, 1, "z")}, sample_generators(), {}, {},
                                      path, false);
    EXPECT_EQ(read_file(path), "trial_id,sub_trial_num,target_id,target,char_num,char,half,none,note,num\n"
                               "5,1,50,tgt,1,z,1.5,,\"z, ok\",1\n");
}

TEST(GenerateCharLevelCustomValues, HeaderOnlyFilesAndAppendingToNothing)
{
    penvora::testing::TempDir dir;
    const std::string header = "trial_id,sub_trial_num,target_id,target,char_num,char,half,none,note,num\n";
    // A trial without characters gives a table without rows; the header needs only the generators'
    // column names.
    const std::vector<CodedTrial> no_chars = {make_trial(2, 0)};

    const std::string fresh = dir.file("fresh.csv");
    generate_char_level_custom_values(no_chars, sample_generators(), {}, {}, fresh);
    EXPECT_EQ(read_file(fresh), header);

    // Appending to a file that does not exist writes the header first.
    const std::string missing = dir.file("missing.csv");
    generate_char_level_custom_values(no_chars, sample_generators(), {}, {}, missing, true);
    EXPECT_EQ(read_file(missing), header);
    const std::string missing2 = dir.file("missing2.csv");
    generate_char_level_custom_values(std::vector<CodedTrial>{make_trial(1, 1, "a")}, sample_generators(), {}, {},
                                      missing2, true);
    EXPECT_EQ(read_file(missing2), header + "1,1,10,tgt,1,a,1.5,,\"a, ok\",1\n");

    // Appending no rows leaves an existing file as it was (header not compared).
    const std::string existing = dir.write("existing.csv", "other,header\n1,2\n");
    generate_char_level_custom_values(no_chars, sample_generators(), {}, {}, existing, true);
    EXPECT_EQ(read_file(existing), "other,header\n1,2\n");
}

// The trial filter drops trial 2 before its characters are computed, while the character filter
// only decides which rows exist: generators still run for character 2.
TEST(GenerateCharLevelCustomValues, FiltersTrialsAndCharacters)
{
    penvora::testing::TempDir dir;
    const std::string path = dir.file("out.csv");
    const std::vector<CodedTrial> trials = {make_trial(1, 3, "abc"), make_trial(2, 2, "de")};

    int calls = 0;
    // Packs the number of columns seen and the character number into one figure: six starting
    // columns and character 3 give 6 * 100 + 3 = 603.
    const auto counting = gen<ValueGenerator>(
        [&calls](const CodedTrial&, const Character& c, const CsvRow& extra_values) {
            ++calls;
            // Characters left out have no row: they see an empty one.
            return CellValue(static_cast<std::int64_t>(extra_values.size()) * 100 + c.char_num);
        },
        "v");
    generate_char_level_custom_values(
        trials, {counting}, [](const CodedTrial& t) { return t.trial_id == 1; },
        [](const Character& c, const CodedTrial&) { return c.char_num != 2; }, path);

    // Every character of the kept trial is computed; only kept ones are written.
    EXPECT_EQ(calls, 3);
    // Two rows against three letters: the chars stay empty.
    EXPECT_EQ(read_file(path), "trial_id,sub_trial_num,target_id,target,char_num,char,v\n"
                               "1,1,10,tgt,1,,601\n"
                               "1,1,10,tgt,3,,603\n");
}

// Trial 1 succeeds and trial 2 throws, so writing rows trial by trial would already have changed
// the file. The old content survives because all trials are computed first.
TEST(GenerateCharLevelCustomValues, AFailingGeneratorLeavesTheFileAsItWas)
{
    penvora::testing::TempDir dir;
    const std::vector<CodedTrial> trials = {make_trial(1, 2, "ab"), make_trial(2, 1, "c")};
    auto failing = sample_generators();
    failing.push_back(gen<ValueGenerator>(
        [](const CodedTrial& t, const Character&) -> GenResult {
            if (t.trial_id == 2)
                throw ValueError("bad trial 2");
            return 1;
        },
        "f"));

    for (bool append : {false, true}) {
        SCOPED_TRACE(append);
        const std::string path = dir.write(append ? "a.csv" : "b.csv", "old content\n");
        EXPECT_EQ(message_of([&] { generate_char_level_custom_values(trials, failing, {}, {}, path, append); }),
                  "bad trial 2");
        EXPECT_EQ(read_file(path), "old content\n");
    }
    // A wrong number of values fails the same way, before the file is opened.
    const std::string path = dir.write("c.csv", "old content\n");
    const auto three = gen<ValueGenerator>(
        [](const CodedTrial&, const Character&) { return GenResult::row({1, 2, 3}); }, {"a", "b"}, "three");
    EXPECT_THROW(generate_char_level_custom_values(trials, {three}, {}, {}, path), ValueError);
    EXPECT_EQ(read_file(path), "old content\n");
}

// The table is written whole or appended whole: a disk that refuses leaves it as it was.
TEST(GenerateCharLevelCustomValues, AFailedWriteLeavesTheFileAsItWas)
{
    penvora::testing::TempDir dir;
    const std::vector<CodedTrial> trials = {make_trial(1, 2, "ab"), make_trial(2, 1, "c")};
    for (bool append : {false, true}) {
        SCOPED_TRACE(append);
        const std::string path = dir.write(append ? "a.csv" : "b.csv", "old,content\n");
        // The limit of 16 has room for the 12 bytes of old content but not for the new header, so
        // the write must fail. The generators themselves succeed here, which leaves it to the file
        // handling to keep the old table.
        const std::string got = penvora::testing::run_with_file_size_limit(16, [&] {
            return message_of([&] { generate_char_level_custom_values(trials, sample_generators(), {}, {}, path, append); });
        });
        EXPECT_EQ(got, "[Errno 27] File too large: '" + path + "'");
        EXPECT_EQ(read_file(path), "old,content\n");
    }
    // Two files, one per mode: a failed write leaves no temporary file behind.
    EXPECT_EQ(list_directory(dir.path()).size(), 2u);

    // An empty file appended to gets the header, or its rows would read as one.
    const std::string empty = dir.write("empty.csv", "");
    generate_char_level_custom_values(std::vector<CodedTrial>{make_trial(5, 1, "z")}, sample_generators(), {}, {},
                                      empty, true);
    EXPECT_EQ(read_file(empty), "trial_id,sub_trial_num,target_id,target,char_num,char,half,none,note,num\n"
                                "5,1,50,tgt,1,z,1.5,,\"z, ok\",1\n");
}

TEST(GenerateCharLevelCustomValues, PreconditionsOnTheGenerators)
{
    const std::vector<CodedTrial> trials = {make_trial(1, 1)};
    EXPECT_EQ(message_of([&] { generate_char_level_custom_values(trials); }), "No value generators were provided");
    // The null stands second, so the check has to cover the whole list and not just its first
    // entry.
    EXPECT_EQ(message_of([&] { generate_char_level_custom_values(trials, {sample_generators()[0], nullptr}); }),
              "Invalid value generator (null): expecting a value-genrator object");
    EXPECT_THROW(generate_char_level_custom_values(trials, {nullptr}), ProgramError);
    EXPECT_THROW(generate_char_level_custom_values(std::vector<CodedTrialPtr>{nullptr}, sample_generators()),
                 ProgramError);
    // No file given: rows are computed (and checked) but nothing is written.
    EXPECT_NO_THROW(generate_char_level_custom_values(std::vector<CodedTrialPtr>{std::make_shared<CodedTrial>(
                                                          make_trial(1, 2))},
                                                      sample_generators()));
}
