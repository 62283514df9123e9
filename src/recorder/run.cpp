/*
 * Loads the tablet library before any window exists and gives up with exit code 1 if that fails.
 */
#include "run.h"

#include "recorder/window/startup.h"
#include "recorder/window/tabletlibrary.h"

#include <iostream>
#include <memory>

namespace penvora::recorder {

int run(int argc, char** argv)
{
    // Declared outside the try block because run_window works on a reference to it.
    std::unique_ptr<wintab::WintabApi> library;
    try {
        library = load_tablet_library();
    } catch (const wintab::WintabLoadError& e) {
        // The native box has been shown.
        std::cerr << e.what() << " (" << e.system_error() << ")" << std::endl;
        return 1;
    }
    return run_window(argc, argv, *library);
}

} // namespace penvora::recorder
