#pragma once

namespace penvora::recorder {

// The recorder application: binds the tablet library (wintab32.dll on
// Windows, whose absence is reported in a native box and ends the program
// with 1; our Qt layer elsewhere), then runs the recorder window until it is
// closed. The arguments go to Qt only. Returns the exit code.
int run(int argc, char** argv);

} // namespace penvora::recorder
