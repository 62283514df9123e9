#include "light.h"

#include "commands.h"

#include "penvora/childprocess.h"
#include "penvora/fileio.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace penvora::batch {

namespace {

// Replaces this process with the whole program, given the same arguments.
// Returns only when that fails.
int hand_over(int argc, char** argv)
{
    const std::string dir = executable_dir();
    const std::string full = join_path(dir.empty() ? "." : dir, kFullProgram);
    std::vector<char*> args(argv, argv + argc);
    args[0] = const_cast<char*>(full.c_str());
    args.push_back(nullptr);
    std::cout.flush();
    ::execv(full.c_str(), args.data());
    const int error = errno;
    std::cerr << error_line("cannot start " + full + ": " + std::strerror(error)) << std::endl;
    return kExitFailed;
}

} // namespace

int run_light(int argc, char** argv)
{
    return parse_and_run(argc, argv, [](const Command&, int argc, char** argv) { return hand_over(argc, argv); });
}

} // namespace penvora::batch
