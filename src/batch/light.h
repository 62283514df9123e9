#pragma once

// penvora-batch as a user starts it on Linux: help, characters and measures
// run here, with Qt Core alone loaded; plot and check, which need Qt Gui, the
// PDF writer's libraries or the workbook readers, are handed to the whole
// program, penvora-batch-full beside it, which replaces this one in the same
// process (same id, signals, output and exit status).

namespace penvora::batch {

// The name of the whole program, looked for in the folder of this one.
inline constexpr const char* kFullProgram = "penvora-batch-full";

// The program's main, with the statuses of run().
int run_light(int argc, char** argv);

} // namespace penvora::batch
