#pragma once

// Running the built penvora-batch as a process, the way a user would: no
// display and no Qt platform in its environment.

#include <QProcessEnvironment>
#include <QStringList>

#include <string>

namespace penvora::testing {

struct BatchRun {
    int status = -1; // the exit status; -1 when it did not end normally
    std::string out;
    std::string err;
};

// The environment the tool runs in: the test's, without DISPLAY,
// WAYLAND_DISPLAY and QT_QPA_PLATFORM.
QProcessEnvironment headless_environment();

// Runs penvora-batch with `args` in `cwd` (the test's folder when empty),
// with the variables of `env` added to the headless environment, and waits up
// to two minutes.
BatchRun run_batch(const QStringList& args, const QString& cwd = {}, const QProcessEnvironment& env = {});

// The same for another program.
BatchRun run_program(const QString& program, const QStringList& args, const QString& cwd = {},
                     const QProcessEnvironment& env = {});

// The program's path.
QString batch_program();

// The file's bytes with the PDF creation date (and the identifier made from
// it) blanked, so that files written at different times compare equal when
// nothing else differs.
std::string pdf_bytes_without_date(const std::string& path);

} // namespace penvora::testing
