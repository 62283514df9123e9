/*
 * Lets code that would open dialogs run unattended: each request returns at once with what a user
 * who declined would give, and the parent widget is ignored.
 */
#pragma once

// A Prompt for benchmarks: prints messages to standard error, answers No.

#include "penvora/prompt.h"

#include <cstdio>

namespace penvora::bench {

class ConsolePrompt : public Prompt {
public:
    void message(MessageKind, QWidget*, const QString& title, const QString& text) override
    {
        // The byte arrays from toUtf8() live until the full expression ends, so both pointers stay
        // valid during the call.
        std::fprintf(stderr, "[%s] %s\n", title.toUtf8().constData(), text.toUtf8().constData());
    }
    bool question(QWidget*, const QString&, const QString&, bool) override { return false; }
    std::optional<QString> get_text(QWidget*, const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    QString get_existing_directory(QWidget*, const QString&, const QString&) override { return {}; }
    QString get_open_file_name(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString get_save_file_name(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
};

} // namespace penvora::bench
