/*
 * Builds the settings form and runs the loop that validates it. show_settings_screen() waits for
 * the dialog through the runner or exec(), reads the widgets directly and stores the values once
 * every check has passed. A failed check sets a warning and starts another pass with a new dialog,
 * so what was typed in the refused pass is dropped and the stored values are shown again.
 */
#include "settings.h"

#include "penvora/errors.h"
#include "penvora/utils.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>

namespace penvora::encoder::trialcoder {

// The position of a text is cast back to ResponseMandatory when the dialog is accepted, so
// reordering the texts without the enum would change what a choice means.
const QStringList response_mandatory_texts{
    QStringLiteral("Optional"),
    QStringLiteral("Mandatory only for correct trials"),
    QStringLiteral("Mandatory for correct and error trials"),
};

AppConfig app_config;

SettingsDialog::SettingsDialog(const AppConfig& config, const QString& warning, bool show_cancel_button,
                               QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Settings"));
    setModal(true);
    auto* grid = new QGridLayout(this);

    warning_label = new QLabel(warning, this);
    warning_label->setObjectName(QStringLiteral("warning_label"));
    warning_label->setStyleSheet(QStringLiteral("color: red;"));
    grid->addWidget(warning_label, 0, 0, 1, 3);

    grid->addWidget(new QLabel(QStringLiteral("Typing in the participants' response is "), this), 1, 0);
    response_mandatory_box = new QComboBox(this);
    response_mandatory_box->setObjectName(QStringLiteral("response_mandatory_box"));
    response_mandatory_box->addItems(response_mandatory_texts);
    response_mandatory_box->setCurrentIndex(static_cast<int>(config.response_mandatory));
    grid->addWidget(response_mandatory_box, 1, 1, 1, 2);

    grid->addWidget(
        new QLabel(QStringLiteral("Merge 2 strokes into one character if their horizontal overlap exceeds"), this), 2,
        0);
    // Stored as a fraction and edited as a percentage with one decimal: 0.33 appears as 33.0 and
    // is divided by 100 again when stored.
    max_overlap_field = new QLineEdit(QString::number(config.max_within_char_overlap * 100, 'f', 1), this);
    max_overlap_field->setObjectName(QStringLiteral("max_overlap_field"));
    grid->addWidget(max_overlap_field, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("percent"), this), 2, 2);

    grid->addWidget(new QLabel(QStringLiteral("Error codes (comma-separated list): "), this), 3, 0);
    QStringList codes;
    for (const auto& code : config.error_codes)
        codes << QString::fromStdString(code);
    error_codes_field = new QLineEdit(codes.join(QLatin1Char(',')), this);
    error_codes_field->setObjectName(QStringLiteral("error_codes_field"));
    // Wide enough for the whole list, read from its start.
    error_codes_field->setMinimumWidth(
        std::max(300, error_codes_field->fontMetrics().horizontalAdvance(error_codes_field->text()) + 24));
    error_codes_field->setCursorPosition(0);
    grid->addWidget(error_codes_field, 3, 1, 1, 2);

    grid->addWidget(new QLabel(QStringLiteral("The size of dots for plotting the trajectories: "), this), 4, 0);
    dot_radius_box = new QComboBox(this);
    dot_radius_box->setObjectName(QStringLiteral("dot_radius_box"));
    for (int r = 1; r <= 5; ++r)
        dot_radius_box->addItem(QString::number(r));
    // Items 1 to 5 sit at indexes 0 to 4, so radius 3 selects index 2. A radius outside the range
    // is pulled to its nearer end: 9 selects index 4.
    dot_radius_box->setCurrentIndex(std::clamp(config.dot_radius, 1, 5) - 1);
    grid->addWidget(dot_radius_box, 4, 1, Qt::AlignLeft);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn_ok = new QPushButton(QStringLiteral("OK"), this);
    btn_ok->setObjectName(QStringLiteral("btn_ok"));
    btn_ok->setDefault(true);
    connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(btn_ok);
    // The member has no initializer in the class, so it must be given null here for the case
    // without the button.
    btn_cancel = nullptr;
    if (show_cancel_button) {
        btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
        btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
        connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(btn_cancel);
    }
    grid->addLayout(buttons, 5, 0, 1, 3);
}

bool show_settings_screen(bool show_cancel_button, const SettingsDialogRunner& runner)
{
    // The anchored pattern has to cover the whole text: "A,B_c" passes, while "A, B", "A,,B", "A1"
    // and an empty field fail.
    static const QRegularExpression codes_pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([a-zA-Z_]+)(,[a-zA-Z_]+)*")));
    QString warning;
    for (;;) {
        // Local to one pass, and still alive after exec() returns, which is what allows its fields
        // to be read below.
        SettingsDialog dialog(app_config, warning, show_cancel_button);
        const int code = runner ? runner(dialog) : dialog.exec();
        // Escape and the window's close button end here as well as Cancel. No pass has written to
        // app_config by this point.
        if (code != QDialog::Accepted)
            return false;

        double overlap = 0;
        try {
            overlap = *parse_float("Maximal overlap", dialog.max_overlap_field->text().toStdString());
        } catch (const ValueError&) {
            warning = QStringLiteral("Invalid \"Maximal overlap\" value");
            continue;
        }
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        // The limits 0 and 100 are themselves refused.
        if (!(overlap > 0 && overlap < 100)) {
            warning = QStringLiteral("Invalid \"Maximal overlap\" value (expecting a value between 0 and 100)");
            continue;
        }
        const QString codes = dialog.error_codes_field->text();
        if (!codes_pattern.match(codes).hasMatch()) {
            warning = QStringLiteral("Error codes must be a comma-separated list of letter codes, without spaces");
            continue;
        }

        // Storing starts after the last check, so a refused field cannot leave the settings half
        // changed.
        app_config.response_mandatory = static_cast<ResponseMandatory>(dialog.response_mandatory_box->currentIndex());
        app_config.max_within_char_overlap = overlap / 100;
        app_config.error_codes.clear();
        // The pattern guarantees at least one code and no empty pieces, so the parts can be stored
        // as they come.
        for (const QString& c : codes.split(QLatin1Char(',')))
            app_config.error_codes.push_back(c.toStdString());
        app_config.dot_radius = dialog.dot_radius_box->currentIndex() + 1;
        return true;
    }
}

} // namespace penvora::encoder::trialcoder
