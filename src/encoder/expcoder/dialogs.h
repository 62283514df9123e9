#pragma once

// The session flow's own dialogs: a question with one button per answer, and
// the choice of a trial to go to.

#include "recorder/dataio/results.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace penvora::encoder::expcoder {

using recorder::results::RawTrialPtr;

// A modal question: one label per line of the question, one button per
// answer (in one row, or each on a line of its own). A click on an answer
// records its index and accepts the dialog.
class QuestionDialog : public QDialog {
    Q_OBJECT
public:
    QuestionDialog(const QString& title, const QStringList& question_lines, const QStringList& answer_options,
                   bool answers_in_one_line = true, QWidget* parent = nullptr);

    std::vector<QLabel*> question_labels;
    std::vector<QPushButton*> answer_buttons;
    const bool answers_in_one_line;
    // The index of the chosen answer; -1 until one is chosen.
    int selected_option = -1;
};

// Shows a dialog and returns its result code (QDialog::Accepted or
// Rejected); the default runs it modally. Tests click instead.
using QuestionDialogRunner = std::function<int(QuestionDialog&)>;

// The index of the chosen answer, or -1 when the dialog was closed without one.
int show_question(const QString& title, const QStringList& question_text, const QStringList& answer_options,
                  bool answers_in_one_line = true, const QuestionDialogRunner& runner = {});
int show_question(const QString& title, const QString& question_text, const QStringList& answer_options,
                  bool answers_in_one_line = true, const QuestionDialogRunner& runner = {});

// "Choose trial": a drop-down of the session's trials, "{trial_id}:
// {stimulus}" with " (already encoded)" for a processed one, the current
// trial selected. The coder may also type a trial number into it. OK reads
// the number before the first ":" and accepts when a trial has it; otherwise
// a red warning says what is wrong and the dialog stays open.
class ChooseTrialDialog : public QDialog {
    Q_OBJECT
public:
    ChooseTrialDialog(const RawTrialPtr& curr_trial, std::vector<RawTrialPtr> all_trials,
                      QWidget* parent = nullptr);

    QLabel* warning_label;
    QComboBox* trial_box;
    QPushButton* btn_ok;
    QPushButton* btn_cancel;
    // Set when the dialog is accepted: the first trial with the chosen number.
    RawTrialPtr selected_trial;

    // What OK does.
    void on_ok();

private:
    std::vector<RawTrialPtr> trials_;
};

using ChooseTrialDialogRunner = std::function<int(ChooseTrialDialog&)>;

// The trial the coder chose, or `curr_trial` when the dialog was cancelled.
RawTrialPtr _open_choose_trial(const RawTrialPtr& curr_trial, const std::vector<RawTrialPtr>& all_trials,
                               const ChooseTrialDialogRunner& runner = {});

} // namespace penvora::encoder::expcoder
