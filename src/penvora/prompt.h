#pragma once

// The one seam through which the suite talks to the user in dialogs: message
// boxes, Yes/No questions, text input and file and folder choosers. Windows and
// core modules take a Prompt&; the application passes QtPrompt (Qt dialogs),
// tests pass a scripted double that records what was asked.

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace penvora {

enum class MessageKind {
    Information,
    Warning,
    Critical,
    About, // the about-style box (application icon, no sound)
    Plain, // no icon
};

class Prompt {
public:
    virtual ~Prompt();

    // A message box with one OK button; returns when it is closed. `parent`
    // may be null (the box then has no owner window).
    virtual void message(MessageKind kind, QWidget* parent, const QString& title, const QString& text) = 0;

    // A Yes/No question; true for Yes. `default_yes` chooses the preselected
    // button. Closing the box counts as No.
    virtual bool question(QWidget* parent, const QString& title, const QString& text, bool default_yes) = 0;

    // A one-line text input; absent when cancelled.
    virtual std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                            const QString& initial_text) = 0;

    // Choosers; an empty text when cancelled.
    virtual QString get_existing_directory(QWidget* parent, const QString& caption, const QString& start_dir) = 0;
    virtual QString get_open_file_name(QWidget* parent, const QString& caption, const QString& start_dir,
                                       const QString& filter) = 0;
    virtual QString get_save_file_name(QWidget* parent, const QString& caption, const QString& start_dir,
                                       const QString& filter) = 0;

    // Shorthands for message().
    void information(QWidget* parent, const QString& title, const QString& text)
    {
        message(MessageKind::Information, parent, title, text);
    }
    void warning(QWidget* parent, const QString& title, const QString& text)
    {
        message(MessageKind::Warning, parent, title, text);
    }
    void critical(QWidget* parent, const QString& title, const QString& text)
    {
        message(MessageKind::Critical, parent, title, text);
    }
    void about(QWidget* parent, const QString& title, const QString& text)
    {
        message(MessageKind::About, parent, title, text);
    }
    void plain(QWidget* parent, const QString& title, const QString& text)
    {
        message(MessageKind::Plain, parent, title, text);
    }
};

} // namespace penvora
