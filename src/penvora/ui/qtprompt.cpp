/*
 * Shows each request of the Prompt interface as a modal Qt dialog and translates the outcome into
 * the interface's terms: a bool, an optional text or a path. No state is kept between calls, and
 * each call returns only after its dialog has closed.
 */
#include "qtprompt.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace penvora {

void QtPrompt::message(MessageKind kind, QWidget* parent, const QString& title, const QString& text)
{
    // There is no default branch, so a kind added to MessageKind shows nothing until it gets a
    // case here.
    switch (kind) {
    case MessageKind::Information:
        QMessageBox::information(parent, title, text);
        break;
    case MessageKind::Warning:
        QMessageBox::warning(parent, title, text);
        break;
    case MessageKind::Critical:
        QMessageBox::critical(parent, title, text);
        break;
    case MessageKind::About:
        QMessageBox::about(parent, title, text);
        break;
    case MessageKind::Plain: {
        // QMessageBox has no static helper for a box without an icon, so one is built on the stack
        // and run with exec(), which blocks like the helpers above.
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
        box.exec();
        break;
    }
    }
}

bool QtPrompt::question(QWidget* parent, const QString& title, const QString& text, bool default_yes)
{
    // Only an explicit Yes gives true; default_yes merely decides which button Enter presses.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 default_yes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> QtPrompt::get_text(QWidget* parent, const QString& title, const QString& label,
                                          const QString& initial_text)
{
    bool ok = false;
    QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial_text, &ok);
    // The flag, not the text, tells cancelling apart: confirming an empty field returns an empty
    // string, while cancelling returns no value.
    if (!ok)
        return std::nullopt;
    return text;
}

QString QtPrompt::get_existing_directory(QWidget* parent, const QString& caption, const QString& start_dir)
{
    // Cancelling yields a null QString, which isEmpty() reports as empty, as the interface
    // promises; the same goes for the two file choosers below.
    return QFileDialog::getExistingDirectory(parent, caption, start_dir);
}

QString QtPrompt::get_open_file_name(QWidget* parent, const QString& caption, const QString& start_dir,
                                     const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, start_dir, filter);
}

QString QtPrompt::get_save_file_name(QWidget* parent, const QString& caption, const QString& start_dir,
                                     const QString& filter)
{
    // The chosen file need not exist yet; if it does, the dialog by default asks before accepting
    // it.
    return QFileDialog::getSaveFileName(parent, caption, start_dir, filter);
}

} // namespace penvora
