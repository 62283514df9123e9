/*
 * Builds two modal dialogs and the functions that show them and turn their outcome into a plain
 * return value. Each function makes its dialog on the stack and passes it to the given runner, or
 * to exec() when there is none. The dialog stores the choice in a public field before it accepts,
 * and the function reads that field only when the result code is Accepted. A dialog closed in
 * another way gives the fallback: -1 for a question, the current trial for the choice of a trial.
 */
#include "dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace penvora::encoder::expcoder {

// Labels and buttons are children of the dialog, which deletes them; the two public vectors only
// point at them. Button i stands for answer_options[i], and that index is what show_question
// returns.
QuestionDialog::QuestionDialog(const QString& title, const QStringList& question_lines,
                               const QStringList& answer_options, bool answers_in_one_line_, QWidget* parent)
    : QDialog(parent), answers_in_one_line(answers_in_one_line_)
{
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    for (const QString& line : question_lines) {
        auto* label = new QLabel(line, this);
        question_labels.push_back(label);
        layout->addWidget(label);
    }
    // The casts give both branches one type, which the conditional operator needs. The row or
    // column has no parent until addLayout() below hands it to the dialog's layout.
    QBoxLayout* answers = answers_in_one_line ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                              : static_cast<QBoxLayout*>(new QVBoxLayout);
    for (int i = 0; i < answer_options.size(); ++i) {
        auto* button = new QPushButton(answer_options[i], this);
        button->setObjectName(QStringLiteral("answer_%1").arg(i));
        // No answer is preselected: Return must not choose one by accident.
        button->setAutoDefault(false);
        // The index is captured by value, since the loop variable is gone by the time of a click.
        // It is stored before accept(), because the caller reads it as soon as the dialog ends.
        connect(button, &QPushButton::clicked, this, [this, i] {
            selected_option = i;
            accept();
        });
        answer_buttons.push_back(button);
        answers->addWidget(button);
    }
    layout->addLayout(answers);
}

int show_question(const QString& title, const QStringList& question_text, const QStringList& answer_options,
                  bool answers_in_one_line, const QuestionDialogRunner& runner)
{
    QuestionDialog dialog(title, question_text, answer_options, answers_in_one_line);
    const int code = runner ? runner(dialog) : dialog.exec();
    // The result code decides, not the field: a rejected dialog gives -1 whatever selected_option
    // holds.
    return code == QDialog::Accepted ? dialog.selected_option : -1;
}

int show_question(const QString& title, const QString& question_text, const QStringList& answer_options,
                  bool answers_in_one_line, const QuestionDialogRunner& runner)
{
    // The text becomes a list of one line, so it gets a single label.
    return show_question(title, QStringList{question_text}, answer_options, answers_in_one_line, runner);
}

// The list is taken by value and moved into trials_, so the body must read trials_ and not
// all_trials, which is empty from here on.
ChooseTrialDialog::ChooseTrialDialog(const RawTrialPtr& curr_trial, std::vector<RawTrialPtr> all_trials,
                                     QWidget* parent)
    : QDialog(parent), trials_(std::move(all_trials))
{
    setWindowTitle(QStringLiteral("Choose trial"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    warning_label = new QLabel(this);
    warning_label->setObjectName(QStringLiteral("warning_label"));
    warning_label->setStyleSheet(QStringLiteral("color: red; font-size: 18px;"));
    layout->addWidget(warning_label);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Go to trial number: "), this));
    trial_box = new QComboBox(this);
    trial_box->setObjectName(QStringLiteral("trial_box"));
    // A number can be typed as well as picked; typing never adds an entry.
    trial_box->setEditable(true);
    trial_box->setInsertPolicy(QComboBox::NoInsert);
    // Stays 0, the first entry, when curr_trial is not in the list.
    int current = 0;
    for (size_t i = 0; i < trials_.size(); ++i) {
        const auto& t = *trials_[i];
        // The number goes in first and the stimulus last, so a % marker inside a stimulus is not
        // taken for a placeholder. Trial 7 with stimulus 42 reads "7: 42".
        QString entry = QStringLiteral("%1: %2").arg(t.trial_id).arg(QString::fromStdString(t.stimulus));
        if (t.processed)
            entry += QStringLiteral(" (already encoded)");
        trial_box->addItem(entry);
        // Compares the pointers, so among trials that share a number the current one itself is
        // selected.
        if (trials_[i] == curr_trial)
            current = static_cast<int>(i);
    }
    trial_box->setCurrentIndex(current);
    // Return in the box is OK, also right after the box completed a typed
    // number: one Return goes to the trial, and no key is left for the box.
    connect(trial_box->lineEdit(), &QLineEdit::returnPressed, this, &ChooseTrialDialog::on_ok);
    row->addWidget(trial_box, 1);
    layout->addLayout(row);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn_ok = new QPushButton(QStringLiteral("OK"), this);
    btn_ok->setObjectName(QStringLiteral("btn_ok"));
    btn_ok->setDefault(true);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    connect(btn_ok, &QPushButton::clicked, this, &ChooseTrialDialog::on_ok);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(btn_ok);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);
}

// Checks in three steps: the text must start with a number, the number must lie in the range of
// the trials, and a trial must have it. Each failure sets its own warning and returns without
// closing the dialog, so the coder can correct the entry.
void ChooseTrialDialog::on_ok()
{
    const QString text = trial_box->currentText();
    bool ok = false;
    // A picked entry "12: 35" and a typed " 12 " both give 12, as a text without a colon is taken
    // whole. An empty text or "abc" fails.
    const qlonglong num = text.section(QLatin1Char(':'), 0, 0).trimmed().toLongLong(&ok);
    if (!ok) {
        warning_label->setText(QStringLiteral("Invalid trial: please select a valid trial"));
        return;
    }
    // With no trials there is no smallest or largest one to dereference, so the range check is
    // left out and the search below reports the number as missing.
    if (!trials_.empty()) {
        // The range is searched for, so the trials may be in any order. With trials 1, 2 and 5,
        // the number 9 gets the range warning, while 3 passes here and fails in the search below.
        const auto [lo, hi] = std::minmax_element(trials_.begin(), trials_.end(),
                                                  [](const RawTrialPtr& a, const RawTrialPtr& b) {
                                                      return a->trial_id < b->trial_id;
                                                  });
        if (num < (*lo)->trial_id || num > (*hi)->trial_id) {
            warning_label->setText(QStringLiteral("Invalid trial number (choose a number between %1 and %2)")
                                       .arg((*lo)->trial_id)
                                       .arg((*hi)->trial_id));
            return;
        }
    }
    const auto it = std::find_if(trials_.begin(), trials_.end(),
                                 [num](const RawTrialPtr& t) { return t->trial_id == num; });
    if (it == trials_.end()) {
        warning_label->setText(QStringLiteral("A trial with this number does not exist"));
        return;
    }
    selected_trial = *it;
    accept();
}

RawTrialPtr _open_choose_trial(const RawTrialPtr& curr_trial, const std::vector<RawTrialPtr>& all_trials,
                               const ChooseTrialDialogRunner& runner)
{
    ChooseTrialDialog dialog(curr_trial, all_trials);
    const int code = runner ? runner(dialog) : dialog.exec();
    // Never null unless curr_trial is: an accepted dialog that holds no trial also falls back to
    // it.
    return code == QDialog::Accepted && dialog.selected_trial ? dialog.selected_trial : curr_trial;
}

} // namespace penvora::encoder::expcoder
