/*
 * Builds the text above a trial's cell from a format such as "Trial {trial_id}", and holds the
 * rules for printing numbers and stimuli. TrialTitle cuts the format into keywords and asks its
 * formatters, through init(), which one handles each; exactly one must answer. The handlers are
 * kept, and rendering a trial passes the text from one to the next, each swapping its placeholder
 * for a value. Unknown or ambiguous keywords thus fail when the title is set, while a missing
 * attribute or length fails at rendering. The list of formatters has to be filled before a title
 * is set, because the lookup reads it.
 */
#include "titles.h"

#include "penvora/errors.h"
#include "penvora/numbers.h"
#include "penvora/utils.h"

#include <QChar>
#include <QRegularExpression>
#include <QString>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace penvora::plotter {

namespace {

std::string replace_all(std::string text, const std::string& what, const std::string& with)
{
    // An empty search text would be found at every position and the loop would never end.
    if (what.empty())
        return text;
    size_t pos = 0;
    while ((pos = text.find(what, pos)) != std::string::npos) {
        text.replace(pos, what.size(), with);
        // Continues after the inserted text, so a value that itself contains the placeholder is
        // not replaced again within this call.
        pos += with.size();
    }
    return text;
}

std::string remove_blanks(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

std::string optional_int_text(const std::optional<std::int64_t>& v)
{
    return v ? format_int(*v) : std::string();
}

// Text form of a trial attribute; absent when the trial has no such attribute.
std::optional<std::string> attribute_text(const CodedTrial& t, const std::string& name)
{
    if (name == "block")
        return optional_int_text(t.block);
    if (name == "trial_id")
        return format_int(t.trial_id);
    if (name == "sub_trial_num")
        return format_int(t.sub_trial_num);
    if (name == "target_id")
        return t.target_id.to_text();
    if (name == "stimulus")
        return t.stimulus.to_text();
    if (name == "time_in_session")
        return t.time_in_session.to_text();
    if (name == "rc")
        return t.rc.to_text();
    if (name == "response")
        return t.response;
    if (name == "sound_file_length")
        return format_double(t.sound_file_length);
    if (name == "traj_file_name")
        return t.traj_file_name.value_or(std::string());
    if (name == "time_in_day")
        return t.time_in_day.to_text();
    if (name == "date")
        return t.date.to_text();
    // The flag is optional and is filled in by _draw_trial_rectangles; while it is unset the text
    // is empty, not "False".
    if (name == "correct_writing_order")
        return t.correct_writing_order ? std::string(*t.correct_writing_order ? "True" : "False") : std::string();
    // An unknown name is kept apart from a known attribute without a value, which gives an empty
    // text; keyword_value() turns only the former into an error.
    return std::nullopt;
}

// Marked noreturn so that keyword_value() can end with this call and needs no return value after
// it.
[[noreturn]] void no_attribute(const std::string& name)
{
    throw Error("A coded trial has no attribute '" + name + "'");
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter such as
// "é" counts once. A combining mark is a code point of its own and adds one.
size_t code_points(const std::string& utf8)
{
    size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// The decimal digits of a text made only of digits (of any script), as ASCII;
// absent when the text is empty or holds anything else.
std::optional<std::string> ascii_digits(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    std::string digits;
    // Works on UCS-4 because digits of some scripts lie outside the 16-bit range and would appear
    // as two surrogates in the QString itself.
    for (uint cp : QString::fromStdString(text).toUcs4()) {
        // Just decimal digits pass: a superscript two belongs to another number category and makes
        // the whole text count as non-numeric.
        if (QChar::category(cp) != QChar::Number_DecimalDigit)
            return std::nullopt;
        digits += static_cast<char>('0' + QChar::digitValue(cp));
    }
    return digits;
}

// "{:,d}" of a non-negative decimal digit string (leading zeros dropped).
std::string group_thousands(std::string digits, bool negative)
{
    // Text made only of zeros has no first nonzero digit and becomes a single "0", which also
    // never gets a minus sign below.
    const size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        // A comma goes in where the count of digits left is a multiple of three: with 1234567 that
        // is before index 1 (six left) and index 4 (three left), giving 1,234,567.
        if (i > 0 && (n - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return negative && out != "0" ? "-" + out : out;
}

// Compiled once, on first use. With \A and \z the whole text must match, including a trailing
// newline, and the Unicode option lets \d accept digits of any script.
const QRegularExpression& digits_dot_zero()
{
    static const QRegularExpression re(QStringLiteral("\\A\\d+\\.0\\z"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

} // namespace

// ---------------------------------------------------------------- number and stimulus rules

std::string _to_str(const std::string& val)
{
    // Cutting two bytes is right even after multi-byte digits, since the matched ending ".0" is
    // plain ASCII: "12.0" becomes "12", while "12.00" stays.
    if (digits_dot_zero().match(QString::fromStdString(val)).hasMatch())
        return val.substr(0, val.size() - 2);
    return val;
}

std::string _to_str(const CellValue& val)
{
    if (val.is_double()) {
        const double d = val.as_double();
        // The bound lies just under the largest 64-bit integer, so the cast cannot overflow.
        // Larger values, fractions, infinities and NaN go to format_double().
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return format_int(static_cast<std::int64_t>(d));
        return format_double(d);
    }
    if (val.is_text())
        return _to_str(val.as_text());
    return val.to_text();
}

std::string stimulus_text(const CellValue& stimulus)
{
    if (stimulus.is_int()) {
        const std::int64_t v = stimulus.as_int();
        const std::string digits = format_int(v);
        // The sign is cut from the text instead of negating the number, which would overflow for
        // the smallest 64-bit value: -1234 becomes "1234", then "-1,234".
        return group_thousands(v < 0 ? digits.substr(1) : digits, v < 0);
    }
    if (stimulus.is_text())
        if (auto digits = ascii_digits(stimulus.as_text()))
            return group_thousands(*digits, false);
    return stimulus.to_text();
}

// ---------------------------------------------------------------- formatters

KwTitleFormatter::~KwTitleFormatter() = default;

KwTitleFormatterPtr KwTitleFormatter::init(const std::string&)
{
    throw Error("Not implemented");
}

std::string KwTitleFormatter::reformat_title(const CodedTrial& trial, const std::string& title) const
{
    // The value is asked for even when the placeholder is absent, so a
    // formatter that cannot render this trial fails rather than hiding it.
    const std::string value = keyword_value(trial);
    return replace_all(title, "{" + keyword + "}", value);
}

std::string KwTitleFormatter::keyword_value(const CodedTrial&) const
{
    throw Error("Not implemented");
}

TrialAttrTitleFormatter::TrialAttrTitleFormatter(std::string attr_name) : KwTitleFormatter(std::move(attr_name)) {}

KwTitleFormatterPtr TrialAttrTitleFormatter::init(const std::string& k)
{
    // shared_from_this() needs the formatter to be owned by a shared pointer already; otherwise it
    // throws std::bad_weak_ptr.
    return k.find(keyword) != std::string::npos ? shared_from_this() : nullptr;
}

std::string TrialAttrTitleFormatter::keyword_value(const CodedTrial& trial) const
{
    if (auto text = attribute_text(trial, keyword))
        return *text;
    no_attribute(keyword);
}

TrialAttrLenTitleFormatter::TrialAttrLenTitleFormatter(std::string keyword, std::string attr_name)
    : KwTitleFormatter(std::move(keyword)), attr_name(std::move(attr_name))
{
}

KwTitleFormatterPtr TrialAttrLenTitleFormatter::init(const std::string& k)
{
    return k.find(keyword) != std::string::npos ? shared_from_this() : nullptr;
}

std::string TrialAttrLenTitleFormatter::keyword_value(const CodedTrial& trial) const
{
    // The constructor takes any attribute name, so an unsupported one shows up here, at rendering.
    // A stimulus held as a number has no length either and reaches the error at the end.
    if (attr_name == "characters")
        return format_int(static_cast<std::int64_t>(trial.characters.size()));
    if (attr_name == "strokes")
        return format_int(static_cast<std::int64_t>(trial.strokes.size()));
    if (attr_name == "response")
        return format_int(static_cast<std::int64_t>(code_points(trial.response)));
    if (attr_name == "stimulus" && trial.stimulus.is_text())
        return format_int(static_cast<std::int64_t>(code_points(trial.stimulus.as_text())));
    throw Error("The attribute '" + attr_name + "' of a coded trial has no length");
}

FuncKwTitleFormatter::FuncKwTitleFormatter(std::string keyword, GetText get_text)
    : KwTitleFormatter(std::move(keyword)), get_text_(std::move(get_text))
{
}

KwTitleFormatterPtr FuncKwTitleFormatter::init(const std::string& k)
{
    return k == keyword ? shared_from_this() : nullptr;
}

std::string FuncKwTitleFormatter::keyword_value(const CodedTrial& trial) const
{
    return _to_str(get_text_(trial));
}

StimulusTitleFormatter::StimulusTitleFormatter(std::string keyword) : KwTitleFormatter(std::move(keyword)) {}

KwTitleFormatterPtr StimulusTitleFormatter::init(const std::string& k)
{
    return k == keyword ? shared_from_this() : nullptr;
}

std::string StimulusTitleFormatter::keyword_value(const CodedTrial& trial) const
{
    return stimulus_text(trial.stimulus);
}

ResponseKwTitleFormatter::ResponseKwTitleFormatter(std::string keyword) : KwTitleFormatter(std::move(keyword)) {}

// Splits the keyword around the response word: "resp: response!" gives the prefix "resp: " and the
// suffix "!", while "responses" is refused because "s" is a word character. The runner gets the
// full text k as its keyword, so that reformat_title() finds the whole placeholder, prefix and
// suffix included.
KwTitleFormatterPtr ResponseKwTitleFormatter::init(const std::string& k)
{
    // Word characters are letters of any script, digits and "_".
    const QRegularExpression re(QStringLiteral("\\A(.*\\W)?") + QRegularExpression::escape(QString::fromStdString(keyword)) +
                                    QStringLiteral("(\\W.*)?\\z"),
                                QRegularExpression::UseUnicodePropertiesOption);
    const auto m = re.match(QString::fromStdString(k));
    if (!m.hasMatch())
        return nullptr;
    return std::make_shared<ResponseTitleFormatterRunner>(k, m.captured(1).toStdString(), m.captured(2).toStdString());
}

ResponseTitleFormatterRunner::ResponseTitleFormatterRunner(std::string keyword, std::string prefix, std::string suffix)
    : KwTitleFormatter(std::move(keyword)), prefix(std::move(prefix)), suffix(std::move(suffix))
{
}

KwTitleFormatterPtr ResponseTitleFormatterRunner::init(const std::string&)
{
    return nullptr;
}

std::string ResponseTitleFormatterRunner::keyword_value(const CodedTrial& trial) const
{
    const std::string r = _to_str(trial.response);
    // Without a response the prefix and suffix go too, so "{ (response)}" leaves no empty brackets
    // behind.
    if (r.empty())
        return std::string();
    const std::string s = remove_blanks(_to_str(trial.stimulus));
    // Both sides pass through _to_str first, so a response "42.0" equals a stimulus 42 and "{
    // (response)}" prints " (=)". Spaces are dropped just for the comparison; a differing response
    // is printed with its own.
    if (s == remove_blanks(r))
        return prefix + "=" + suffix;
    return prefix + r + suffix;
}

// ---------------------------------------------------------------- TrialTitle

namespace {

// One pass of the keyword pattern: the last "{" followed by at least one
// character other than "}" and then a "}". Returns (position of "{", keyword).
std::optional<std::pair<size_t, std::string>> last_keyword(const std::string& text)
{
    // The nearest "}" after each position, kept while walking back, so that
    // a run of "{" without "}" costs one pass.
    size_t close = std::string::npos;
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] == '}') {
            close = i;
            continue;
        }
        if (text[i] != '{')
            continue;
        // Requires at least one character between the braces, so "{}" is passed over and stays in
        // the title as plain text.
        if (close != std::string::npos && close > i + 1)
            return std::make_pair(i, text.substr(i + 1, close - i - 1));
    }
    return std::nullopt;
}

// Works on its own copy, cutting out each keyword found so that the next pass meets the one before
// it: "{a}-{b}" calls f with "b", then "a". The cut can close outer braces: "{a{b}}" gives "b",
// then "a". The text shrinks on every pass, so the loop ends.
template <typename F>
void for_each_keyword(std::string text, F&& f)
{
    while (auto found = last_keyword(text)) {
        f(found->second);
        text.erase(found->first, found->second.size() + 2);
    }
}

} // namespace

TrialTitle::TrialTitle(std::optional<std::string> title, std::vector<KwTitleFormatterPtr> title_formatters)
{
    // Checked first because the lookup calls init() on each formatter without a null test.
    for (const auto& f : title_formatters)
        if (!f)
            throw ValueError("All additional keyword appliers must be KwApplier objects");
    all_title_formatters_ = {
        std::make_shared<StimulusTitleFormatter>("stimulus"),
        std::make_shared<ResponseKwTitleFormatter>("response"),
        std::make_shared<TrialAttrLenTitleFormatter>("nchars", "characters"),
        std::make_shared<TrialAttrLenTitleFormatter>("nstrokes", "strokes"),
        std::make_shared<TrialAttrTitleFormatter>("block"),
        std::make_shared<TrialAttrTitleFormatter>("trial_id"),
        std::make_shared<TrialAttrTitleFormatter>("target_id"),
        std::make_shared<TrialAttrTitleFormatter>("rc"),
    };
    // Extra formatters add to the built-in ones and cannot override them: if both accept a
    // keyword, the lookup fails as ambiguous.
    all_title_formatters_.insert(all_title_formatters_.end(), title_formatters.begin(), title_formatters.end());
    set_title(std::move(title));
}

void TrialTitle::set_title(std::optional<std::string> title)
{
    std::vector<KwTitleFormatterPtr> handlers;
    // The handlers are gathered in a local list because the lookup may throw; the members change
    // together afterwards, so title and handlers always match.
    if (title)
        handlers = get_formatters(*title);
    title_ = std::move(title);
    title_formatters_ = std::move(handlers);
}

KwTitleFormatterPtr TrialTitle::find_title_formatter_for_keyword(const std::string& keyword) const
{
    KwTitleFormatterPtr found;
    for (const auto& f : all_title_formatters_) {
        KwTitleFormatterPtr handler = f->init(keyword);
        if (!handler)
            continue;
        // The search goes on after the first hit to detect ambiguity: "block rc" contains the
        // names of two built-in formatters and is refused.
        if (found)
            throw ValueError("Keyword \"" + shown_value(keyword) + "\" matched multiple title formatters");
        found = std::move(handler);
    }
    if (!found)
        throw ValueError("No title formatter found for keyword \"" + shown_value(keyword) + "\"");
    return found;
}

std::vector<KwTitleFormatterPtr> TrialTitle::get_formatters(const std::string& title_format) const
{
    std::vector<KwTitleFormatterPtr> handlers;
    for_each_keyword(title_format, [&](const std::string& k) { handlers.push_back(find_title_formatter_for_keyword(k)); });
    return handlers;
}

std::vector<std::string> TrialTitle::get_formatters(const std::string& title_format, ReturnInvalidKeywords) const
{
    std::vector<std::string> invalid;
    for_each_keyword(title_format, [&](const std::string& k) {
        // ValueError marks the keyword as invalid and the scan continues; other exceptions reach
        // the caller.
        try {
            find_title_formatter_for_keyword(k);
        } catch (const ValueError&) {
            invalid.push_back(k);
        }
    });
    return invalid;
}

std::string TrialTitle::operator()(const CodedTrial& trial) const
{
    if (!title_)
        return std::string();
    std::string text = *title_;
    // With trial 3, target 5 and stimulus 42, the default format gets its stimulus first, then the
    // target, then the trial number: "Trial 3(#5): 42". A repeated keyword has a handler per
    // occurrence, but the first of them already replaces all of its placeholders.
    for (const auto& f : title_formatters_)
        text = f->reformat_title(trial, text);
    return text;
}

// Unlike the default format, this drops the punctuation along with an absent value: trial 3 alone
// gives "Trial 3", and with target 5 and stimulus 1234 it gives "Trial 3(#5): 1,234".
std::string default_trial_title(const CodedTrial& trial)
{
    std::string text = "Trial " + format_int(trial.trial_id);
    if (!trial.target_id.is_absent())
        text += "(#" + trial.target_id.to_text() + ")";
    if (!trial.stimulus.is_absent())
        text += ": " + stimulus_text(trial.stimulus);
    return text;
}

} // namespace penvora::plotter
