#pragma once

#include "recorder/tablet/wintab.h"

#include <memory>

namespace penvora::recorder {

// The tablet library the recorder binds at start, before its Qt application
// exists: wintab32.dll on Windows (WintabLoadError, after the native error box,
// when it cannot be loaded), our Qt layer (QtTabletLayer) elsewhere.
std::unique_ptr<wintab::WintabApi> load_tablet_library();

} // namespace penvora::recorder
