#pragma once

// The pen tablet through the Wintab interface: the records in wintab32.dll's
// layout, the entry points as an injectable library with the operations the
// window uses, a context's packet queue, the packets' times on the recorder's
// clock and the display-free arithmetic of our own layer. No Qt: this builds with the Windows compiler alone (see
// scripts/check-windows-build.sh). The layer that serves these entry points
// from Qt's pen input needs a window and lives in recorder/window.

#include "recorder/tablet/packetqueue.h"
#include "recorder/tablet/pentablet.h"
#include "recorder/tablet/sampleclock.h"
#include "recorder/tablet/wintab.h"
#include "recorder/tablet/wintab_params.h"
