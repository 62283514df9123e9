#pragma once

// Cell titles: a format text in which keywords in braces, such as {trial_id},
// stand for values of a trial, and the keyword formatters that supply them.

#include "encoder/datatypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penvora::plotter {

using encoder::CellValue;
using encoder::CodedTrial;

class KwTitleFormatter;
using KwTitleFormatterPtr = std::shared_ptr<KwTitleFormatter>;

// Base of the keyword formatters. Formatters are held through shared pointers
// because init() may answer with the formatter itself.
class KwTitleFormatter : public std::enable_shared_from_this<KwTitleFormatter> {
public:
    explicit KwTitleFormatter(std::string keyword = {}) : keyword(std::move(keyword)) {}
    virtual ~KwTitleFormatter();

    // The handler for keyword `k` when this formatter accepts it, null
    // otherwise. The base fails with "Not implemented".
    virtual KwTitleFormatterPtr init(const std::string& k);
    // `title` with every "{keyword}" replaced by keyword_value(trial).
    virtual std::string reformat_title(const CodedTrial& trial, const std::string& title) const;
    // The replacement text. The base fails with "Not implemented".
    virtual std::string keyword_value(const CodedTrial& trial) const;

    std::string keyword;
};

// Text form of a trial's attribute (block, trial_id, target_id, rc, stimulus,
// response, ...). Accepts any keyword that contains `attr_name`. An absent
// value (such as the block of a trial loaded from a single folder) gives the
// empty text; an attribute the trial does not have fails when rendering.
class TrialAttrTitleFormatter : public KwTitleFormatter {
public:
    explicit TrialAttrTitleFormatter(std::string attr_name);
    KwTitleFormatterPtr init(const std::string& k) override;
    std::string keyword_value(const CodedTrial& trial) const override;
};

// The number of elements of a trial's attribute (characters, strokes; the
// letters of response or a text stimulus). Accepts any keyword containing `keyword`.
class TrialAttrLenTitleFormatter : public KwTitleFormatter {
public:
    TrialAttrLenTitleFormatter(std::string keyword, std::string attr_name);
    KwTitleFormatterPtr init(const std::string& k) override;
    std::string keyword_value(const CodedTrial& trial) const override;

    std::string attr_name;
};

// Text form (_to_str) of what a function returns for the trial. Accepts only
// exactly `keyword`.
class FuncKwTitleFormatter : public KwTitleFormatter {
public:
    using GetText = std::function<CellValue(const CodedTrial&)>;
    FuncKwTitleFormatter(std::string keyword, GetText get_text);
    KwTitleFormatterPtr init(const std::string& k) override;
    std::string keyword_value(const CodedTrial& trial) const override;

private:
    GetText get_text_;
};

// The stimulus: digits only (or a whole number) print as an integer with
// thousands separators (0042 -> 42, 1234567 -> 1,234,567); anything else as it is.
class StimulusTitleFormatter : public KwTitleFormatter {
public:
    explicit StimulusTitleFormatter(std::string keyword = "stimulus");
    KwTitleFormatterPtr init(const std::string& k) override;
    std::string keyword_value(const CodedTrial& trial) const override;
};

// Accepts "response" with an optional prefix ending in a non-word character
// and an optional suffix starting with one ({response}, { (response)},
// {resp: response!}); the handler is a new ResponseTitleFormatterRunner.
class ResponseKwTitleFormatter : public KwTitleFormatter {
public:
    explicit ResponseKwTitleFormatter(std::string keyword = "response");
    KwTitleFormatterPtr init(const std::string& k) override;
};

// Renders prefix + response + suffix, prefix + "=" + suffix when the response
// equals the stimulus (blanks ignored), and nothing for an empty response.
class ResponseTitleFormatterRunner : public KwTitleFormatter {
public:
    ResponseTitleFormatterRunner(std::string keyword, std::string prefix, std::string suffix);
    KwTitleFormatterPtr init(const std::string& k) override; // not consulted in lookups: never accepts
    std::string keyword_value(const CodedTrial& trial) const override;

    std::string prefix;
    std::string suffix;
};

// Tag for the invalid-keyword mode of TrialTitle::get_formatters.
struct ReturnInvalidKeywords {};
inline constexpr ReturnInvalidKeywords return_invalid_keywords{};

inline const std::string kDefaultTrialTitle = "Trial {trial_id}(#{target_id}): {stimulus}";

// A title function made from a format text. Immutable once built, so one
// object may render titles from any thread.
class TrialTitle {
public:
    // Fails with ValueError when a keyword has no handler or several, and with
    // "All additional keyword appliers must be KwApplier objects" for a null
    // extra formatter.
    explicit TrialTitle(std::optional<std::string> title = kDefaultTrialTitle,
                        std::vector<KwTitleFormatterPtr> title_formatters = {});

    const std::optional<std::string>& title() const { return title_; }
    // Parses the format at once; on failure the title stays as it was.
    void set_title(std::optional<std::string> title);

    const std::vector<KwTitleFormatterPtr>& title_formatters() const { return title_formatters_; }
    const std::vector<KwTitleFormatterPtr>& all_title_formatters() const { return all_title_formatters_; }

    // The handlers of the format's keywords, last keyword first. Fails on the
    // first keyword without exactly one handler.
    std::vector<KwTitleFormatterPtr> get_formatters(const std::string& title_format) const;
    // Invalid-keyword mode: the keywords without exactly one handler, last first.
    std::vector<std::string> get_formatters(const std::string& title_format, ReturnInvalidKeywords) const;

    // The one handler for `keyword`; ValueError "No title formatter found for
    // keyword "k"" or "Keyword "k" matched multiple title formatters".
    KwTitleFormatterPtr find_title_formatter_for_keyword(const std::string& keyword) const;

    // The trial's title; empty for an absent format.
    std::string operator()(const CodedTrial& trial) const;

private:
    std::optional<std::string> title_;
    std::vector<KwTitleFormatterPtr> all_title_formatters_;
    std::vector<KwTitleFormatterPtr> title_formatters_;
};

// "Trial {trial_id}", then "(#{target_id})" when there is a target id, then
// ": " and the stimulus (stimulus rule) when there is a stimulus.
std::string default_trial_title(const CodedTrial& trial);

// Numbers with a whole value print as integers (5.0 -> 5); a text of digits
// followed by ".0" loses the ".0"; anything else prints as it is (absent: "").
std::string _to_str(const CellValue& val);
std::string _to_str(const std::string& val);

// The stimulus rule on its own.
std::string stimulus_text(const CellValue& stimulus);

} // namespace penvora::plotter
