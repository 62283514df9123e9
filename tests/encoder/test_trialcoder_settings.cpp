/*
 * Checks the settings dialog and show_settings_screen, which shows it, stores accepted values in
 * app_config and shows it again with a warning when an entry is refused. Tests of that loop pass a
 * ScriptedDialogs runner, which edits the fields and returns a dialog result, so nothing waits for
 * a user. They then compare the recorded warnings and the shared app_config with what was entered.
 */
#include "trialcoderfixtures.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <vector>

using namespace trialcoderfixtures;

namespace {

using Settings = TrialCoderTest;

// A runner that plays one pass per function: each edits the dialog it gets
// and says how it was closed. Records the warning shown on every pass and
// the fields the dialog was built with.
struct ScriptedDialogs {
    std::vector<std::function<int(SettingsDialog&)>> passes;
    std::vector<QString> warnings;
    std::vector<QString> overlap_fields;
    size_t next = 0;

    int operator()(SettingsDialog& d)
    {
        // Recorded before the pass edits anything, so both lists show the dialog as it was built.
        warnings.push_back(d.warning_label->text());
        overlap_fields.push_back(d.max_overlap_field->text());
        // Rejected ends the loop, so an unexpected extra showing fails the test instead of reading
        // past the last pass.
        if (next >= passes.size()) {
            ADD_FAILURE() << "the dialog was shown once too often";
            return QDialog::Rejected;
        }
        return passes[next++](d);
    }
};

// Returns Accepted whatever the texts are; whether they are valid is decided by
// show_settings_screen after the runner returns.
int accept_with(SettingsDialog& d, const QString& overlap, const QString& codes)
{
    d.max_overlap_field->setText(overlap);
    d.error_codes_field->setText(codes);
    return QDialog::Accepted;
}

int reject(SettingsDialog&)
{
    return QDialog::Rejected;
}

const QString default_codes = QStringLiteral("WrongNumber,NoResponse,BadHandwriting,TooConnected");

} // namespace

TEST_F(Settings, DialogShowsTheStoredSettings)
{
    app_config.response_mandatory = ResponseMandatory::MandatoryForAll;
    app_config.dot_radius = 5;
    // The setting is a fraction and the field a percentage with one decimal: 0.125 is shown as
    // 12.5, and the default 0.33 as 33.0.
    app_config.max_within_char_overlap = 0.125;
    SettingsDialog with_cancel(app_config, "a warning", true);
    EXPECT_EQ(with_cancel.windowTitle(), "Settings");
    EXPECT_TRUE(with_cancel.isModal());
    EXPECT_EQ(with_cancel.warning_label->text(), "a warning");
    EXPECT_EQ(with_cancel.response_mandatory_box->currentText(), "Mandatory for correct and error trials");
    EXPECT_EQ(with_cancel.response_mandatory_box->count(), 3);
    EXPECT_EQ(with_cancel.max_overlap_field->text(), "12.5");
    EXPECT_EQ(with_cancel.error_codes_field->text(), default_codes);
    EXPECT_EQ(with_cancel.dot_radius_box->currentText(), "5");
    EXPECT_EQ(with_cancel.dot_radius_box->count(), 5);
    ASSERT_NE(with_cancel.btn_cancel, nullptr);
    EXPECT_EQ(with_cancel.btn_cancel->text(), "Cancel");
    EXPECT_EQ(with_cancel.btn_ok->text(), "OK");

    app_config = AppConfig{};
    SettingsDialog without_cancel(app_config, "", false);
    EXPECT_EQ(without_cancel.btn_cancel, nullptr);
    // The null pointer alone would not rule out a button that exists in the dialog, so the
    // children are searched too.
    EXPECT_EQ(without_cancel.findChild<QPushButton*>("btn_cancel"), nullptr);
    EXPECT_EQ(without_cancel.max_overlap_field->text(), "33.0");
    EXPECT_EQ(without_cancel.response_mandatory_box->currentText(), "Mandatory only for correct trials");
    EXPECT_EQ(without_cancel.dot_radius_box->currentText(), "3");
    // The order matters: other tests choose Optional by its index, 0.
    EXPECT_EQ(response_mandatory_texts,
              QStringList({"Optional", "Mandatory only for correct trials", "Mandatory for correct and error trials"}));
}

TEST_F(Settings, AcceptedValuesAreStored)
{
    ScriptedDialogs dialogs;
    dialogs.passes.push_back([](SettingsDialog& d) {
        d.response_mandatory_box->setCurrentIndex(0);
        d.dot_radius_box->setCurrentText("1");
        return accept_with(d, " 33 ", "my_code,Other");
    });
    // std::ref makes the runner this very object, so the warnings it records can be read
    // afterwards.
    EXPECT_TRUE(show_settings_screen(true, std::ref(dialogs)));
    // The comparison is exact. Spaces around the number are ignored, and 33 divided by 100 rounds
    // to the same double as the literal 0.33.
    EXPECT_EQ(app_config.max_within_char_overlap, 0.33);
    EXPECT_EQ(app_config.error_codes, (std::vector<std::string>{"my_code", "Other"}));
    EXPECT_EQ(app_config.response_mandatory, ResponseMandatory::Optional);
    EXPECT_EQ(app_config.dot_radius, 1);
    EXPECT_EQ(dialogs.warnings, std::vector<QString>{""});
}

TEST_F(Settings, InvalidOverlapIsRefusedAndTheStoredValuesShownAgain)
{
    const QString not_a_number = QStringLiteral("Invalid \"Maximal overlap\" value");
    const QString out_of_range =
        QStringLiteral("Invalid \"Maximal overlap\" value (expecting a value between 0 and 100)");
    // Both limits are excluded, so 0 and 100 are refused. "nan" parses as a number and therefore
    // gets the range warning, while "33%" does not parse at all.
    const struct {
        const char* entry;
        QString warning;
    } cases[] = {
        {"abc", not_a_number}, {"", not_a_number},   {"33%", not_a_number}, {"0", out_of_range},
        {"100", out_of_range}, {"150", out_of_range}, {"-5", out_of_range}, {"nan", out_of_range},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        app_config = AppConfig{};
        ScriptedDialogs dialogs;
        // The response mode is changed as well, to show that one bad entry keeps the valid ones
        // from being stored.
        dialogs.passes.push_back([&](SettingsDialog& d) {
            d.response_mandatory_box->setCurrentIndex(0);
            return accept_with(d, c.entry, default_codes);
        });
        dialogs.passes.push_back(reject);
        EXPECT_FALSE(show_settings_screen(true, std::ref(dialogs)));
        EXPECT_EQ(dialogs.warnings, (std::vector<QString>{"", c.warning}));
        // The second pass is built from the stored settings, not the rejected entry.
        EXPECT_EQ(dialogs.overlap_fields.back(), "33.0");
        EXPECT_EQ(app_config.max_within_char_overlap, 0.33);
        EXPECT_EQ(app_config.response_mandatory, ResponseMandatory::Mandatory);
    }
}

TEST_F(Settings, ErrorCodesMustBeACommaSeparatedListOfLetterCodes)
{
    const QString warning =
        QStringLiteral("Error codes must be a comma-separated list of letter codes, without spaces");
    // Letters of either case and underscores pass. Digits, spaces, line breaks, accented letters
    // and empty items before, between or after commas do not, nor does an empty list.
    const struct {
        const char* codes;
        bool ok;
    } cases[] = {
        {"WrongNumber,NoResponse", true}, {"my_code", true}, {"_", true},      {"A,b,C", true},
        {"Wrong Number", false},          {"a,,b", false},   {",a", false},    {"a,", false},
        {"code1", false},                 {"", false},       {"a, b", false},  {"a\nb", false},
        {"caf\u00e9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codes);
        app_config = AppConfig{};
        ScriptedDialogs dialogs;
        // The overlap of 40 is valid, so a refusal can come only from the codes.
        dialogs.passes.push_back([&](SettingsDialog& d) { return accept_with(d, "40", QString::fromUtf8(c.codes)); });
        // An accepted entry gets no second pass, so showing the dialog again would fail through
        // the runner.
        if (!c.ok)
            dialogs.passes.push_back(reject);
        EXPECT_EQ(show_settings_screen(true, std::ref(dialogs)), c.ok);
        if (c.ok) {
            EXPECT_EQ(app_config.max_within_char_overlap, 0.4);
        } else {
            EXPECT_EQ(dialogs.warnings.back(), warning);
            EXPECT_EQ(app_config.max_within_char_overlap, 0.33);
            EXPECT_EQ(app_config.error_codes, AppConfig{}.error_codes);
        }
    }
}

TEST_F(Settings, ClosingWithoutOkChangesNothingAlsoWithoutCancelButton)
{
    ScriptedDialogs dialogs;
    dialogs.passes.push_back([](SettingsDialog& d) {
        EXPECT_EQ(d.btn_cancel, nullptr);
        // The returned Accepted is dropped here; the edits are made only so that there is
        // something to discard.
        accept_with(d, "50", "X");
        d.dot_radius_box->setCurrentIndex(4);
        d.reject(); // Escape or the title bar's close button
        // reject() has set the result to Rejected, and that is what the loop receives despite the
        // edited fields.
        return d.result();
    });
    EXPECT_FALSE(show_settings_screen(false, std::ref(dialogs)));
    EXPECT_EQ(app_config.max_within_char_overlap, 0.33);
    EXPECT_EQ(app_config.error_codes, AppConfig{}.error_codes);
    EXPECT_EQ(app_config.dot_radius, 3);
}

TEST_F(Settings, OkButtonAcceptsAndCancelButtonRejects)
{
    SettingsDialog dialog(app_config, "", true);
    dialog.btn_ok->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    SettingsDialog other(app_config, "", true);
    other.btn_cancel->click();
    EXPECT_EQ(other.result(), QDialog::Rejected);
}
