#pragma once

// The recorder's start-up: the window module's entry, the tablet check and
// the message boxes shown without a parent window.

#include "recorder/tablet/wintab.h"

#include "penvora/prompt.h"

#include <QString>

#include <functional>
#include <iosfwd>

namespace penvora::recorder {

// Creates the Qt application (Fusion style) with the program's arguments,
// builds and shows the recorder window on the bound tablet library, runs the
// tablet check (only reported) and the event loop; returns its exit code. A
// window that cannot be built (its form missing or broken) is reported in a
// critical box and gives 1.
int run_window(int argc, char** argv, wintab::WintabApi& library);

enum class HostSystem {
    Windows,
    Unix, // Linux, macOS and the like
    Other,
};

// The system the program was built for.
HostSystem host_system();

// Where a Unix-family system lists its devices for the tablet check: macOS's
// USB report ("system_profiler SPUSBDataType"), Linux's input device list
// (/proc/bus/input/devices); empty when it cannot be read.
QString unix_device_listing();

// Reports whether a tablet seems connected; the caller only reports it.
// Windows: the Wintab device name, with the console line "WintabW: Tablet
// Found: {}" or "WintabW: No tablet is connected" and the "No Tablet Detected"
// box. Unix-family: "WACOM" in the upper-cased device listing, else the box.
// Other systems: the "Unsupported system" box. Boxes have no parent window.
bool check_if_tablet_connected(wintab::Wintab& tablet, Prompt& prompt, std::ostream& console,
                               HostSystem system = host_system(),
                               const std::function<QString()>& device_listing = unix_device_listing);

// The user's Documents folder: the Windows shell's on Windows, the desktop's
// standard documents location elsewhere.
QString user_documents_folder();

// A warning and a critical box without a parent window.
void _warning(Prompt& prompt, const QString& title, const QString& msg);
void _critical_msg(Prompt& prompt, const QString& title, const QString& msg);

} // namespace penvora::recorder
