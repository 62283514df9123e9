/*
 * Checks how trial titles are built from a format with {keywords}, then the defaults and rules of
 * the plot configuration and the text names of the stroke choices. A format is parsed and each
 * keyword matched to a formatter when the title is constructed or reassigned, so bad formats fail
 * there; rendering for a given trial comes later. One helper builds a sample trial with chosen
 * cell values, and another turns a thrown exception into its message so that wording can be
 * compared directly.
 */
#include "plotter/pdfplotter/config.h"
#include "plotter/pdfplotter/titles.h"
#include "penvora/errors.h"

#include <gtest/gtest.h>

using namespace penvora;
using namespace penvora::plotter;
using encoder::CellValue;
using encoder::CodedTrial;

namespace {

// The trial id is fixed at 12 and the target id defaults to 5, which explains the numbers in the
// expected titles. Passing an empty CellValue() leaves that cell without a value.
CodedTrial trial(CellValue stimulus, std::string response = "", CellValue target_id = 5, CellValue rc = "OK")
{
    CodedTrial t(std::nullopt, 12, 1, target_id, stimulus, 1.5, rc, response, 0, std::string("t.csv"), "10:00:00",
                 "2026-01-01", {}, {});
    return t;
}

std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    // This marker makes a missing exception show up as a readable mismatch, since it equals none
    // of the expected messages.
    return "(no error)";
}

} // namespace

TEST(TrialTitle, DefaultFormatRendersIdTargetAndStimulus)
{
    TrialTitle title;
    EXPECT_EQ(title.title(), "Trial {trial_id}(#{target_id}): {stimulus}");
    EXPECT_EQ(title(trial("dog")), "Trial 12(#5): dog");
    EXPECT_EQ(default_trial_title(trial("dog")), "Trial 12(#5): dog");
    // Without a target id or stimulus, the surrounding "(#" and ": " disappear too, so no empty
    // brackets are left behind.
    EXPECT_EQ(default_trial_title(trial(CellValue(), "", CellValue())), "Trial 12");
    EXPECT_EQ(TrialTitle(std::nullopt)(trial("dog")), "");
}

TEST(TrialTitle, ParsingFindsLastKeywordFirst)
{
    TrialTitle title;
    // Passing return_invalid_keywords gives back the unknown names as strings instead of throwing.
    // Scanning starts from the last opening brace, so bar comes before foo; in a nested format,
    // removing the inner {b} from "{a{b}c}" leaves "{ac}" as the next keyword.
    EXPECT_EQ(title.get_formatters("{foo} {bar}", return_invalid_keywords), (std::vector<std::string>{"bar", "foo"}));
    // Empty braces name no keyword, and an opening brace that is never closed is plain text, so
    // nothing is reported.
    EXPECT_TRUE(title.get_formatters("{} { and {trial_id", return_invalid_keywords).empty());
    // Nested braces: the keyword runs from the last "{" that has a closing "}".
    EXPECT_EQ(title.get_formatters("{a{b}c}", return_invalid_keywords), (std::vector<std::string>{"b", "ac"}));
    const auto handlers = title.get_formatters("{rc} {trial_id}");
    ASSERT_EQ(handlers.size(), 2u);
    EXPECT_EQ(handlers[0]->keyword, "trial_id");
    EXPECT_EQ(handlers[1]->keyword, "rc");
}

TEST(TrialTitle, LookupErrors)
{
    // The first format is claimed by more than one formatter and is refused as ambiguous. The last
    // two show that a letter or underscore touching "response" stops it from matching.
    struct Case {
        const char* format;
        const char* error;
    } cases[] = {
        {"{block_rc}", "Keyword \"block_rc\" matched multiple title formatters"},
        {"{foo}", "No title formatter found for keyword \"foo\""},
        {"x {responses}", "No title formatter found for keyword \"responses\""},
        {"{my_response}", "No title formatter found for keyword \"my_response\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { TrialTitle t(std::string(c.format)); }), c.error);
        TrialTitle ok;
        EXPECT_THROW(ok.set_title(std::string(c.format)), ValueError);
        // The new format must be fully resolved before the old one is replaced, or a failed
        // set_title() would leave a title that cannot be rendered.
        EXPECT_EQ(ok.title(), kDefaultTrialTitle) << "a failed assignment keeps the old format";
    }
    EXPECT_EQ(error_of([] { TrialTitle t(kDefaultTrialTitle, {nullptr}); }),
              "All additional keyword appliers must be KwApplier objects");
    EXPECT_EQ(error_of([] { KwTitleFormatter().init("x"); }), "Not implemented");
}

TEST(TrialTitle, KeywordsRender)
{
    CodedTrial t = trial("dog", "dig");
    // Block is set to 3, and the two characters and five strokes feed the "2/5" expected from
    // {nchars}/{nstrokes}.
    t.block = 3;
    t.characters.emplace_back(1);
    t.characters.emplace_back(2);
    t.strokes.resize(5);
    struct Case {
        const char* format;
        const char* text;
    } cases[] = {
        {"{trial_id}-{trial_id}", "12-12"},
        {"{nchars}/{nstrokes}", "2/5"},
        {"{block}:{rc}", "3:OK"},
        {"{(rc)} {}", "{(rc)} {}"}, // accepted but only {rc} itself is replaced
        {"{ (response)}", " (dig)"},
        {"{resp: response!}", "resp: dig!"},
        {"{response}", "dig"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrialTitle(std::string(c.format))(t), c.text) << c.format;
    // A trial from a single folder has no block: it renders as nothing.
    EXPECT_EQ(TrialTitle(std::string("[{block}]"))(trial("x")), "[]");
}

TEST(TrialTitle, ResponseRule)
{
    // Text inside the braces around the keyword belongs to it: it is printed with the response and
    // vanishes when the response is empty.
    const TrialTitle title(std::string("{ (response)}"));
    // Spaces are ignored on both sides when comparing, so "1 2" matches 12 and "3 7" matches "37",
    // but case counts. A response that differs is shown as typed, spaces included, except that
    // "12.0" is shortened to "12".
    struct Case {
        CellValue stimulus;
        const char* response;
        const char* text;
    } cases[] = {
        {12, "12", " (=)"}, {12, "1 2", " (=)"}, {12, "13", " (13)"}, {12, "", ""},
        {"3 7", "37", " (=)"}, {"cat", "12.0", " (12)"}, {"ab", "a b", " (=)"}, {"ab", "A B", " (A B)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(title(trial(c.stimulus, c.response)), c.text) << c.response;
    // Unicode prefixes: a letter of another script is a word character.
    EXPECT_EQ(error_of([] { TrialTitle t(std::string("{éresponse}")); }),
              "No title formatter found for keyword \"éresponse\"");
    // Unlike a letter, the quotation mark « is not a word character, so it may touch the keyword
    // and is printed around the response.
    EXPECT_EQ(TrialTitle(std::string("{«response»}"))(trial("x", "y")), "«y»");
}

TEST(TrialTitle, StimulusRuleAndToStr)
{
    // Whole numbers get thousands separators and lose leading zeros, whether they arrive as a
    // number, as text or in Arabic-Indic digits. Anything else, such as "12a" or 1.5, passes
    // through as it is.
    struct Case {
        CellValue stimulus;
        const char* text;
    } cases[] = {
        {1234567, "1,234,567"}, {"1234567", "1,234,567"}, {"0042", "42"}, {"12a", "12a"}, {-1234, "-1,234"},
        {"000", "0"},           {1.5, "1.5"},             {"", ""},       {"١٢٣٤", "1,234"}, {CellValue(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stimulus_text(c.stimulus), c.text) << c.text;
    EXPECT_EQ(_to_str(CellValue(5.0)), "5");
    EXPECT_EQ(_to_str(CellValue(5.5)), "5.5");
    // Only a single ".0" after a number is dropped: "1.00" keeps both zeros, and "a.0" stays
    // because it is not a number.
    EXPECT_EQ(_to_str(CellValue("12.0")), "12");
    EXPECT_EQ(_to_str(CellValue("1.00")), "1.00");
    EXPECT_EQ(_to_str(CellValue("a.0")), "a.0");
    EXPECT_EQ(_to_str(CellValue(7)), "7");
}

TEST(TrialTitle, ExtraFormattersJoinTheLookup)
{
    // For trial 12 the function returns the double 24.0, which is rendered as "24" because a
    // trailing ".0" is removed.
    auto session = std::make_shared<FuncKwTitleFormatter>("session", [](const CodedTrial& t) {
        return CellValue(static_cast<double>(t.trial_id) * 2);
    });
    TrialTitle title(std::string("{session}|{date}"), {session, std::make_shared<TrialAttrTitleFormatter>("date")});
    EXPECT_EQ(title(trial("x")), "24|2026-01-01");
    // An extra attribute formatter for an attribute trials lack fails when rendering.
    TrialTitle bad(std::string("{colour}"), {std::make_shared<TrialAttrTitleFormatter>("colour")});
    // Construction succeeds because the keyword has a formatter; the missing attribute is noticed
    // only when a trial is rendered.
    EXPECT_THROW(bad(trial("x")), Error);
}

TEST(PdfPlotterConfig, DefaultsAndRules)
{
    const PdfPlotterConfig c;
    EXPECT_EQ(c.cols_per_page(), 2);
    EXPECT_EQ(c.rows_per_page(), 5);
    EXPECT_EQ(c.n_colors(), 10);
    EXPECT_EQ(c.dot_size(), 2);
    EXPECT_FALSE(c.bounding_box() || c.char_order() || c.temporal_gaps() || c.mirror_x() || c.mirror_y());
    EXPECT_TRUE(c.real_proportions());
    // The bare configuration defaults to All and to no bounding box, whereas the dialog's starting
    // options give InChar with the box on.
    EXPECT_EQ(c.strokes_to_plot(), StrokesToPlot::All);
    EXPECT_EQ(c.bounding_box_line_width(), 0.5);
    EXPECT_FALSE(c.temporal_gaps_ylim() || c.fraction_of_x_points() || c.fraction_of_y_points() || c.description());
    // target() returns null unless the stored callable is exactly a TrialTitle, so this also
    // proves the default is such an object and not a plain function.
    const TrialTitle* title = c.get_trial_title().target<TrialTitle>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->title(), "Trial {trial_id}(#{target_id}): {stimulus}");

    PdfPlotterConfig::Args a;
    // The same Args object is used twice: it is refused with character order alone and accepted
    // once the bounding box is added, so the box is what makes the difference.
    a.char_order = true;
    EXPECT_EQ(error_of([&] { PdfPlotterConfig x(a); }), "Cannot show character order without bounding box");
    a.bounding_box = true;
    EXPECT_NO_THROW(PdfPlotterConfig x(a));

    PdfPlotterConfig::Args d;
    // A description of nothing but whitespace counts as none, while any other text is kept
    // exactly, outer spaces included.
    d.description = " \t ";
    EXPECT_FALSE(PdfPlotterConfig(d).description());
    d.description = "  subj07 ";
    EXPECT_EQ(PdfPlotterConfig(d).description(), "  subj07 ");
}

TEST(StrokesToPlot, TextValues)
{
    // Each pair is converted in both directions, so a name changed on one side only is caught.
    for (auto [value, text] : {std::pair{StrokesToPlot::All, "all"}, {StrokesToPlot::InChar, "in_char"},
                               {StrokesToPlot::ExcludeFar, "exclude_far"},
                               {StrokesToPlot::ExcludeFarAndLast, "exclude_far_and_last"}}) {
        EXPECT_EQ(to_text(value), text);
        EXPECT_EQ(strokes_to_plot_from_text(text), value);
    }
    // An unknown name gives an empty optional and does not throw, so callers have to check the
    // result.
    EXPECT_EQ(strokes_to_plot_from_text("none"), std::nullopt);
}
