// Moving between targets: next, previous, goto, cycling through the targets
// not yet "OK", and the menu entries for error types and help.

#include "mainwindow.h"

#include <QComboBox>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>

namespace penvora::recorder {

namespace {

// Title shared by the two messages that end a walk: past the last target, and no target left that
// is not "OK".
const QString kEndOfTargets = QStringLiteral("End of targets");

void set_centred_text(QTextEdit* field, const QString& text)
{
    field->clear();
    // Plain text: a target is shown as written, never read as markup.
    field->setPlainText(text);
    // Alignment belongs to the text block, not to the characters, so the format is merged over the
    // whole document once the text is in.
    QTextCursor cursor(field->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(Qt::AlignCenter);
    cursor.mergeBlockFormat(format);
}

} // namespace

// The order matters: close_current_trial files the trial under the current target with the mark
// the radio buttons show, so it runs before the marks are cleared and before the index moves.
void MainWindow::f_btn_next()
{
    clean_display();
    if (trial_started)
        close_current_trial();
    trial_started = false;
    toggle_rb(false);
    if (skip_ok_targets)
        read_next_error_target(false);
    else
        read_next_target();
    // Also off for a target without a sound: play would have nothing to play.
    play_btn->setEnabled(allow_sound_play);
}

void MainWindow::f_btn_prv()
{
    clean_display();
    if (trial_started)
        close_current_trial();
    trial_started = false;
    toggle_rb(false);
    // True walks backwards through the targets not yet "OK"; this walk wraps around, while
    // read_prev_target stops at the first target.
    if (skip_ok_targets)
        read_next_error_target(true);
    else
        read_prev_target();
    play_btn->setEnabled(allow_sound_play);
}

void MainWindow::f_btn_goto()
{
    // The index is -1 when the list is empty or nothing is selected.
    const int entry = combobox_targets->currentIndex();
    if (entry < 0)
        return;
    // The id is what stands before the first "-": an entry "12-house" gives "12".
    const std::string wanted_id = combobox_targets->currentText().section(QLatin1Char('-'), 0, 0).toStdString();
    clean_display();
    if (trial_started)
        close_current_trial();
    trial_started = false;
    toggle_rb(false);

    // Ids holding "-" are cut short in the list; the entry's own position then
    // names the target.
    int index = entry;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].id == wanted_id) {
            index = static_cast<int>(i);
            break;
        }
    }
    // Keeps read_next_target within the targets, since it uses goto_index unchecked.
    if (index >= static_cast<int>(targets.size()))
        return;
    read_next_target(true, index);
    play_btn->setEnabled(allow_sound_play);
}

// Saves the finished trial, then jumps (goto), steps on, or at the end starts cycling or reports
// the end. With 5 targets, last is 4: index 3 steps to 4, and a further call leaves the index at
// 4.
void MainWindow::read_next_target(bool from_goto, int goto_index)
{
    if (recording_on)
        save_trial_record_off();
    // The size is cast before subtracting, so an empty list gives -1 and not a huge unsigned
    // number.
    const int last = static_cast<int>(targets.size()) - 1;
    if (targets.empty()) {
        // Nothing to show; the session stays idle.
    } else if (from_goto || curr_target_index < last) {
        curr_target_index = from_goto ? goto_index : curr_target_index + 1;
        const dataio::Target& target = targets[static_cast<std::size_t>(curr_target_index)];
        update_target_textfields(QString::fromStdString(target.value), QString::fromStdString(target.id));
        allow_sound_play = target.has_sound();
        return;
    } else if (cyclic_remaining_targets) {
        // The flag stays set, so later clicks on next and prev take the cycling route too. The
        // trial is not saved twice, as save_trial_record_off has already cleared recording_on.
        skip_ok_targets = true;
        read_next_error_target(false);
        return;
    }
    show_info_msg(kEndOfTargets, QStringLiteral("Reached the end of the targets file.\nClick \"exit\" to finish, or "
                                                "go back using the \"prev\" or \"goto\" buttons"));
    target_textedit->setPlainText(QStringLiteral("*End of targets*"));
    targetnum_textedit_value->clear();
}

void MainWindow::read_next_error_target(bool read_backwards)
{
    if (recording_on)
        save_trial_record_off();
    const int n = static_cast<int>(targets.size());
    // Forward: the targets after the current one, wrapping around, the current
    // one last; backward the same the other way.
    for (int step = 1; step <= n; ++step) {
        // The second "+ n" and "% n" bring a negative remainder back into range. With n = 5 and
        // index 0, one step back gives -1, then 4; one step on from 4 gives 0. An empty list never
        // enters the loop, so there is no division by zero.
        const int index = ((curr_target_index + (read_backwards ? -step : step)) % n + n) % n;
        const dataio::Target& target = targets[static_cast<std::size_t>(index)];
        // close_current_trial has already set the code of the target just recorded, so one marked
        // "OK" is passed over, while an error or "noValue" stays in the cycle.
        if (target.rc_code != "OK") {
            curr_target_index = index;
            update_target_textfields(QString::fromStdString(target.value), QString::fromStdString(target.id));
            allow_sound_play = target.has_sound();
            return;
        }
    }
    show_info_msg(kEndOfTargets,
                  QStringLiteral("All the targets has been marked as OK. For target navigation, use \"goto\""));
    target_textedit->setPlainText(QStringLiteral("All targets marked OK"));
    targetnum_textedit_value->clear();
}

void MainWindow::read_prev_target()
{
    if (recording_on)
        save_trial_record_off();
    // At the first target nothing moves and the fields keep their text, but a finished trial has
    // still been saved above.
    if (curr_target_index > 0 && curr_target_index <= static_cast<int>(targets.size())) {
        --curr_target_index;
        const dataio::Target& target = targets[static_cast<std::size_t>(curr_target_index)];
        update_target_textfields(QString::fromStdString(target.value), QString::fromStdString(target.id));
        allow_sound_play = target.has_sound();
    }
}

void MainWindow::update_target_textfields(const QString& target, const QString& target_id)
{
    set_centred_text(target_textedit, target);
    set_centred_text(targetnum_textedit_value, target_id);
    // Shown from here on (the screen follows at its next repaint).
    target_shown_ticks_ = clock.monotonic_ticks();
    // The start of the sound belongs to the target shown before. report_trial_timing reads both
    // times, so the old trial must be closed before this method runs.
    sound_started_ticks_.reset();
}

void MainWindow::f_menu_add_error()
{
    const std::optional<QString> text =
        prompt.get_text(this, QStringLiteral("Insert new error type"),
                        QStringLiteral("Type the new error and press OK \nThe new error will be added to the list"),
                        QString());
    if (!text)
        return;
    // An entry of spaces alone trims to nothing and is ignored.
    const QString error_type = text->trimmed();
    if (!error_type.isEmpty()) {
        combobox_errortype->addItem(error_type);
        if (session_started)
            save_session_record();
    }
}

void MainWindow::f_menu_online_help()
{
    // Escaping keeps a quote or "&" in the address from breaking the link's markup.
    prompt.information(this, QStringLiteral("Online help"),
                       QStringLiteral("<a href=\"%1\">Press here to visit Penvora Recorder website</a>")
                           .arg(help_page_url.toHtmlEscaped()));
}

} // namespace penvora::recorder
