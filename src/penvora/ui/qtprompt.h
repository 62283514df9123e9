/*
 * Binds the Prompt interface to Qt's widget dialogs, so code that takes a Prompt& can run against
 * real windows without naming them.
 */
#pragma once

#include "penvora/prompt.h"

namespace penvora {

// The Prompt of the running application: Qt's standard dialogs.
class QtPrompt : public Prompt {
public:
    // Like the other overrides, this needs a running QApplication and must be called on the GUI
    // thread, since it opens widgets.
    void message(MessageKind kind, QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text, bool default_yes) override;
    std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                    const QString& initial_text) override;
    QString get_existing_directory(QWidget* parent, const QString& caption, const QString& start_dir) override;
    QString get_open_file_name(QWidget* parent, const QString& caption, const QString& start_dir,
                               const QString& filter) override;
    QString get_save_file_name(QWidget* parent, const QString& caption, const QString& start_dir,
                               const QString& filter) override;
};

} // namespace penvora
