#pragma once

// The coder's settings: one in-memory set for the whole process (never saved
// between runs), and the modal dialog that edits them.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace penvora::encoder::trialcoder {

// When the participant's response must be typed. The values index the option
// texts of the settings dialog.
enum class ResponseMandatory {
    Optional = 0,        // never asked for; an empty response is acceptable
    Mandatory = 1,       // required to accept a trial as correct
    MandatoryForAll = 2, // required to accept a trial as correct or as an error
};

// "Optional", "Mandatory only for correct trials", "Mandatory for correct and
// error trials", in the order of the values.
extern const QStringList response_mandatory_texts;

struct AppConfig {
    // Overlap fraction at or above which an on-paper stroke joins the
    // character before it.
    double max_within_char_overlap = 0.33;
    // Offered for rejecting a trial, in this order.
    std::vector<std::string> error_codes{"WrongNumber", "NoResponse", "BadHandwriting", "TooConnected"};
    ResponseMandatory response_mandatory = ResponseMandatory::Mandatory;
    bool show_extending = true;
    int dot_radius = 3; // pixels, 1 to 5
};

// The settings of this process. Only the GUI thread reads or writes them.
extern AppConfig app_config;

// The settings dialog, filled from `config`; it never writes the settings
// itself (show_settings_screen reads its fields).
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(const AppConfig& config, const QString& warning, bool show_cancel_button,
                   QWidget* parent = nullptr);

    QLabel* warning_label;
    QComboBox* response_mandatory_box;
    QLineEdit* max_overlap_field;
    QLineEdit* error_codes_field;
    QComboBox* dot_radius_box;
    QPushButton* btn_ok;
    QPushButton* btn_cancel; // null without a Cancel button
};

// Shows a dialog and returns its result code (QDialog::Accepted or
// Rejected); the default runs it modally. Tests fill in the fields instead.
using SettingsDialogRunner = std::function<int(SettingsDialog&)>;

// Shows the settings dialog, created afresh from app_config on every pass,
// until it is accepted with valid values, which are then stored, or closed
// without OK, which changes nothing. Returns whether it stored.
bool show_settings_screen(bool show_cancel_button = true, const SettingsDialogRunner& runner = {});

} // namespace penvora::encoder::trialcoder
