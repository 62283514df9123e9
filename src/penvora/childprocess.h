#pragma once

// Running a helper program of the suite and collecting what it writes.

#include <cstdint>
#include <string>
#include <vector>

namespace penvora {

struct ChildResult {
    enum class End {
        Exited,        // exit_code holds the program's exit status
        Crashed,       // ended by a signal or an exception
        TimedOut,      // killed after the time allowed
        TooMuchOutput, // killed once its output passed the limit
        NotStarted,    // could not be started; `reason` says why
    };
    End end = End::NotStarted;
    int exit_code = -1;
    std::string output; // standard output, at most the limit
    std::string reason; // the system's reason when it did not start
};

// Runs `program` with `args` (passed as they are, no shell), without input,
// and returns its standard output; its error output goes to ours. The child
// is killed when it runs longer than `timeout_ms` or writes more than
// `max_output` bytes. Needs no Qt application object and blocks the caller.
ChildResult run_child(const std::string& program, const std::vector<std::string>& args, std::uint64_t max_output,
                      int timeout_ms);

// The folder of the running executable (empty when the system does not say).
std::string executable_dir();

} // namespace penvora
