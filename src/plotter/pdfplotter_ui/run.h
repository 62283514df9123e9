#pragma once

namespace penvora::plotter {

// The plotter application: creates the Qt application with the process's
// arguments (they go to Qt only), shows the plotter dialog, runs the event
// loop and returns its exit code.
int run(int argc, char** argv);

} // namespace penvora::plotter
