/*
 * Stands in for real dialogs in tests: each request is appended to one shared log, and those that
 * need an answer take it from the front of a queue the test filled beforehand. The choosers share
 * one helper and one queue, so paths must be queued in the order the choosers will open, whatever
 * their kind. The log entry is made before the queue is looked at, so a failure message can print
 * it and unanswered requests are logged too.
 */
#include "scriptedprompt.h"

#include <gtest/gtest.h>

namespace penvora::testing {

const char* to_string(PromptCall::Kind kind)
{
    switch (kind) {
    case PromptCall::Kind::Information: return "information";
    case PromptCall::Kind::Warning: return "warning";
    case PromptCall::Kind::Critical: return "critical";
    case PromptCall::Kind::About: return "about";
    case PromptCall::Kind::Plain: return "plain";
    case PromptCall::Kind::Question: return "question";
    case PromptCall::Kind::Text: return "text";
    case PromptCall::Kind::Directory: return "directory";
    case PromptCall::Kind::OpenFile: return "open-file";
    case PromptCall::Kind::SaveFile: return "save-file";
    }
    // Reached only for a value outside the enumerators. With no default label, the compiler can
    // warn when a new kind has no case.
    return "?";
}

// Returns copies, so the result keeps its contents after clear() or later dialogs, while calls()
// refers to the live log.
std::vector<PromptCall> ScriptedPrompt::calls_of(PromptCall::Kind kind) const
{
    std::vector<PromptCall> out;
    for (const auto& c : calls_)
        if (c.kind == kind)
            out.push_back(c);
    return out;
}

void ScriptedPrompt::message(MessageKind kind, QWidget* parent, const QString& title, const QString& text)
{
    PromptCall::Kind k = PromptCall::Kind::Information;
    switch (kind) {
    case MessageKind::Information: k = PromptCall::Kind::Information; break;
    case MessageKind::Warning: k = PromptCall::Kind::Warning; break;
    case MessageKind::Critical: k = PromptCall::Kind::Critical; break;
    case MessageKind::About: k = PromptCall::Kind::About; break;
    case MessageKind::Plain: k = PromptCall::Kind::Plain; break;
    }
    // A message needs no answer, so no queue is touched. Only the presence of a parent is kept,
    // not the pointer, so the record cannot refer to a widget that is gone by the time the test
    // looks.
    calls_.push_back({k, title, text, QString(), parent != nullptr});
}

bool ScriptedPrompt::question(QWidget* parent, const QString& title, const QString& text, bool default_yes)
{
    calls_.push_back({PromptCall::Kind::Question, title, text, default_yes ? "Yes" : "No", parent != nullptr});
    if (questions_.empty()) {
        // ADD_FAILURE marks the test as failed but does not leave the function, so a value must
        // still be returned.
        ADD_FAILURE() << "unexpected question: " << calls_.back();
        return false;
    }
    bool answer = questions_.front();
    questions_.pop_front();
    return answer;
}

std::optional<QString> ScriptedPrompt::get_text(QWidget* parent, const QString& title, const QString& label,
                                                const QString& initial_text)
{
    calls_.push_back({PromptCall::Kind::Text, title, label, initial_text, parent != nullptr});
    // A queued nullopt also means cancel, but without failing the test.
    if (texts_.empty()) {
        ADD_FAILURE() << "unexpected text input: " << calls_.back();
        return std::nullopt;
    }
    auto answer = texts_.front();
    texts_.pop_front();
    return answer;
}

QString ScriptedPrompt::next_path(PromptCall::Kind kind, QWidget* parent, const QString& caption,
                                  const QString& start_dir, const QString& filter)
{
    calls_.push_back({kind, caption, filter, start_dir, parent != nullptr});
    if (paths_.empty()) {
        ADD_FAILURE() << "unexpected chooser: " << calls_.back();
        return QString();
    }
    QString answer = paths_.front();
    paths_.pop_front();
    return answer;
}

QString ScriptedPrompt::get_existing_directory(QWidget* parent, const QString& caption, const QString& start_dir)
{
    return next_path(PromptCall::Kind::Directory, parent, caption, start_dir, QString());
}

QString ScriptedPrompt::get_open_file_name(QWidget* parent, const QString& caption, const QString& start_dir,
                                           const QString& filter)
{
    return next_path(PromptCall::Kind::OpenFile, parent, caption, start_dir, filter);
}

QString ScriptedPrompt::get_save_file_name(QWidget* parent, const QString& caption, const QString& start_dir,
                                           const QString& filter)
{
    return next_path(PromptCall::Kind::SaveFile, parent, caption, start_dir, filter);
}

std::ostream& operator<<(std::ostream& out, const PromptCall& call)
{
    return out << to_string(call.kind) << " \"" << call.title.toStdString() << "\": \"" << call.text.toStdString()
               << "\"";
}

} // namespace penvora::testing

// Stays in the global namespace because gtest finds PrintTo by argument-dependent lookup, in the
// namespace of QString itself.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
