/*
 * Chooses the tablet backend at compile time and gives the caller sole ownership of it.
 */
#include "tabletlibrary.h"

#ifndef _WIN32
#include "recorder/window/qttabletlayer.h"
#endif

namespace penvora::recorder {

std::unique_ptr<wintab::WintabApi> load_tablet_library()
{
#ifdef _WIN32
    return wintab::load_wintab32();
#else
    return std::make_unique<wintab::QtTabletLayer>();
#endif
}

} // namespace penvora::recorder
