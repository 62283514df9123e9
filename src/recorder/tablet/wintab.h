#pragma once

// The recorder's binding to the pen tablet through the Wintab interface: the
// interface's constants, its four ANSI entry points as an injectable library,
// and the operations the recorder window uses (device queries, one context
// opened on the window, packets read by polling, closing).
//
// On Windows the library is wintab32.dll (load_wintab32); elsewhere our own
// layer serves the same entry points from Qt's pen and mouse input. Tests
// serve them from a double.
//
// Coordinates of a context opened by OpenTabletContexts: 0 to
// X_AXIS_OUTPUT_RANGE_MAX across the tablet's width, 0 to lcOutExtY up its
// height, origin at the lower-left corner, y growing upward. Raw pressure as
// the device reports it (0 to 32767 from our layer).

#include "recorder/tablet/wintab_params.h"

#include "penvora/errors.h"

#include <array>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace penvora::recorder::wintab {

// Information categories and indexes for WTInfoA.
inline constexpr UINT WTI_INTERFACE = 1;
inline constexpr UINT IFC_NDEVICES = 4;
inline constexpr UINT WTI_DEFCONTEXT = 3;
inline constexpr UINT WTI_DEVICES = 100; // device 0; device n is WTI_DEVICES + n
inline constexpr UINT DVC_NAME = 1;
inline constexpr UINT DVC_X = 12;
inline constexpr UINT DVC_Y = 13;
inline constexpr UINT DVC_NPRESSURE = 15;
inline constexpr UINT DVC_TPRESSURE = 16;

// Packet field bits.
inline constexpr WTPKT PK_TIME = 0x0004;
inline constexpr WTPKT PK_CHANGED = 0x0008;
inline constexpr WTPKT PK_SERIAL_NUMBER = 0x0010;
inline constexpr WTPKT PK_CURSOR = 0x0020;
inline constexpr WTPKT PK_BUTTONS = 0x0040;
inline constexpr WTPKT PK_X = 0x0080;
inline constexpr WTPKT PK_Y = 0x0100;
inline constexpr WTPKT PK_NORMAL_PRESSURE = 0x0400;
// The fields of every packet the recorder's context delivers: the PACKET record.
inline constexpr WTPKT PACKETDATA =
    PK_TIME | PK_CHANGED | PK_SERIAL_NUMBER | PK_CURSOR | PK_BUTTONS | PK_X | PK_Y | PK_NORMAL_PRESSURE;
static_assert(PACKETDATA == 0x05FC);

// Context option: the context posts packet messages to its window.
inline constexpr std::uint32_t CXO_MESSAGES = 0x0004;

// Width of the context's output range, in output units.
inline constexpr std::int32_t X_AXIS_OUTPUT_RANGE_MAX = 2000;

// Packet slots GetPackets asks for and returns.
inline constexpr int PACKET_BLOCK_SIZE = 100;

// The four entry points of the Wintab library, with its semantics:
// - WTInfoA copies the item (category, index) into `lpOutput` and returns the
//   bytes it needs; with a null `lpOutput` it only returns that size; 0 for an
//   unknown item.
// - WTOpenA opens a context described by `lpLogCtx` for the window; returns 0
//   on failure.
// - WTClose closes a context; false for an unknown handle.
// - WTPacketsGet moves up to `cMaxPkts` of the context's oldest queued packets
//   into `lpPkts` (an array of the context's packet record), oldest first, and
//   returns how many.
class WintabApi {
public:
    virtual ~WintabApi();

    virtual UINT WTInfoA(UINT wCategory, UINT nIndex, void* lpOutput) = 0;
    virtual HCTX WTOpenA(HWND hWnd, LOGCONTEXT* lpLogCtx, BOOL fEnable) = 0;
    virtual BOOL WTClose(HCTX hCtx) = 0;
    virtual int WTPacketsGet(HCTX hCtx, int cMaxPkts, void* lpPkts) = 0;
};

// What a poll took from the context: PACKET_BLOCK_SIZE slots, the first
// `received` filled oldest first, the rest zero. A caller that stops at the
// first slot whose pkX and pkY are both 0 sees exactly the received packets
// (and also stops at a received packet at 0, 0).
struct PacketBlock {
    std::array<PACKET, PACKET_BLOCK_SIZE> packets{};
    int received = 0;
};

// lcOutExtY for a context whose input spans `in_ext_x` by `in_ext_y` device
// units and whose output is X_AXIS_OUTPUT_RANGE_MAX wide: the same aspect
// ratio, computed in floating point and truncated toward zero (15200 x 9500
// gives 1250, 3000 x 2000 gives 1333). Absent when `in_ext_x` is not positive,
// where no ratio exists.
std::optional<std::int32_t> output_extent_y(std::int32_t in_ext_x, std::int32_t in_ext_y);

// The binding's state and operations: the loaded library and `hctx`, the
// context the window opened. Every call goes to the library given at
// construction, which must outlive this object. Console lines go to `out`.
// Single-threaded: everything runs on the user-interface thread.
class Wintab {
public:
    explicit Wintab(WintabApi& library, std::ostream& out = std::cout);

    WintabApi& library;
    // The open context; 0 until the window stores OpenTabletContexts' result.
    HCTX hctx = nullptr;

    // The first device's name (the bytes up to the first NUL), or absent when
    // the interface reports no device. Writes "Wintab: Found {} connected
    // devices" first.
    std::optional<std::string> getTabletInfo();
    // Fill the records with the first device's axes; results not checked.
    void getTabletAxisInfo(AXIS& TabletX, AXIS& TabletY);
    void getTabletPressureInfo(AXIS& normal_press, AXIS& tangential_press);

    // Opens and enables a context for the window: the driver's default
    // context with PACKETDATA packets in absolute mode, the device's whole X
    // and Y axes as input, and output 0..X_AXIS_OUTPUT_RANGE_MAX across with
    // the tablet's aspect ratio. A device whose X axis maximum is not positive
    // gets a square output range, said on the console. Returns WTOpenA's
    // handle unchecked (0 when the open failed).
    HCTX OpenTabletContexts(HWND hWnd);

    // Writes "Wintab: Closing tablet context" and closes the context.
    void CloseTabletContext(HCTX hctx);

    // Takes up to PACKET_BLOCK_SIZE waiting packets of `hctx`; absent when none
    // waits (also when no context is open).
    std::optional<PacketBlock> GetPackets();

private:
    std::ostream& out_;
};

// ---------------------------------------------------------------- loading

// The texts of a failed load of wintab32.dll.
inline constexpr std::string_view load_failure_box_title = "Couldn't Load wintab32.dll file!";
inline constexpr std::string_view load_failure_box_text =
    "wintab32.dll file couldn't be found. \nTry to install/reinstall Tablet drivers.";
inline constexpr std::string_view load_failure_error_text =
    "wintab32 library couldn't load. wintab32.dll file couldn't be found. Try to install Tablet drivers.";

// The load failure: what() is load_failure_error_text; system_error() is the
// operating system's reason.
class WintabLoadError : public Error {
public:
    explicit WintabLoadError(std::string system_error)
        : Error(std::string(load_failure_error_text)), system_error_(std::move(system_error)) {}
    const std::string& system_error() const { return system_error_; }

private:
    std::string system_error_;
};

#ifdef _WIN32
// Loads wintab32.dll and binds its four entry points. On failure shows the
// native error box (no Qt application is needed) and throws WintabLoadError.
std::unique_ptr<WintabApi> load_wintab32();
#endif

} // namespace penvora::recorder::wintab
