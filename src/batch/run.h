#pragma once

// The batch tool's whole program: every command, plot and check included.

#include "commands.h"

#include <iosfwd>

namespace penvora::batch {

// The whole program's main: parses the command line, creates the Qt
// application the command needs (for plotting, a QGuiApplication on the
// "offscreen" platform unless QT_QPA_PLATFORM names another, so no display
// is needed), runs the command and returns the exit status: kExitOk,
// kExitFailed, kExitUsage, or 128 + the signal that stopped a run.
int run(int argc, char** argv);

// Plot and check, once parsed, with the application in place. Result lines
// go to `out`, errors and the progress bar to `err`.
int run_plot(const PlotCommand& command, std::ostream& out, std::ostream& err, bool err_is_terminal);
int run_check(const CheckCommand& command, std::ostream& out, std::ostream& err);

} // namespace penvora::batch
