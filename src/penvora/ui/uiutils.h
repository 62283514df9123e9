#pragma once

#include <utility>

namespace penvora {

// (width, height) in pixels of the primary screen: its available area (without
// task bars and docks) when only_available_area is true, the whole screen
// otherwise. Creates the Qt application object first when none exists yet.
std::pair<int, int> screen_size(bool only_available_area = true);

} // namespace penvora
