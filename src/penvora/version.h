#pragma once

#include <tuple>

namespace penvora {

// The suite's version as (major, minor, patch); the numbers come from the
// CMake project version, so the build and the code cannot disagree.
std::tuple<int, int, int> version();

} // namespace penvora
