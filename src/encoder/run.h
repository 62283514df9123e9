#pragma once

namespace penvora::encoder {

// The encoder application: asks for a raw session folder and a results
// folder and codes the session in Qt's windows. Uses the Qt application
// object that exists, or creates one. Returns when the coding session ends;
// ProgramError when it ends with an error in the program (the coder has been
// shown it).
void run();

} // namespace penvora::encoder
