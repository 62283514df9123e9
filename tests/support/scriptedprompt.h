#pragma once

#include "penvora/prompt.h"

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace penvora::testing {

// What one dialog asked.
struct PromptCall {
    enum class Kind { Information, Warning, Critical, About, Plain, Question, Text, Directory, OpenFile, SaveFile };
    Kind kind;
    QString title; // or the chooser's caption
    QString text;  // message, question, input label; the filter for file choosers
    QString initial; // preset text, start folder; "Yes"/"No" for the preselected answer of a question
    bool had_parent = false;
};

const char* to_string(PromptCall::Kind kind);

// A Prompt for tests: records every call and answers from queues filled by the
// test. A question or input with an empty queue fails the test (the test did not
// expect it) and answers No / cancel.
class ScriptedPrompt : public Prompt {
public:
    // Queued answers, consumed in order.
    void answer_question(bool yes) { questions_.push_back(yes); }
    void answer_text(std::optional<QString> text) { texts_.push_back(std::move(text)); }
    void answer_path(QString path) { paths_.push_back(std::move(path)); }

    const std::vector<PromptCall>& calls() const { return calls_; }
    // Calls of one kind, in order.
    std::vector<PromptCall> calls_of(PromptCall::Kind kind) const;
    void clear() { calls_.clear(); }
    bool all_answers_used() const { return questions_.empty() && texts_.empty() && paths_.empty(); }

    void message(MessageKind kind, QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text, bool default_yes) override;
    std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                    const QString& initial_text) override;
    QString get_existing_directory(QWidget* parent, const QString& caption, const QString& start_dir) override;
    QString get_open_file_name(QWidget* parent, const QString& caption, const QString& start_dir,
                               const QString& filter) override;
    QString get_save_file_name(QWidget* parent, const QString& caption, const QString& start_dir,
                               const QString& filter) override;

private:
    QString next_path(PromptCall::Kind kind, QWidget* parent, const QString& caption, const QString& start_dir,
                      const QString& filter);

    std::vector<PromptCall> calls_;
    std::deque<bool> questions_;
    std::deque<std::optional<QString>> texts_;
    std::deque<QString> paths_;
};

std::ostream& operator<<(std::ostream& out, const PromptCall& call);

} // namespace penvora::testing

// gtest prints QStrings readably.
void PrintTo(const QString& s, std::ostream* os);
