#pragma once

// The Wintab records in the memory layout wintab32.dll fills and reads: natural
// alignment, fields in the interface's order. Plain C++ with fixed-width types,
// so the same header serves the Windows library and our own layer elsewhere.
// The static_asserts below are the layout's contract; the Windows cross-compile
// check (scripts/check-windows-build.sh) verifies them with the Windows ABI.

#include <cstddef>
#include <cstdint>

namespace penvora::recorder::wintab {

using FIX32 = std::uint32_t; // 16.16 fixed point
using WTPKT = std::uint32_t; // a set of PK_ field bits
using UINT = std::uint32_t;
using BOOL = std::int32_t;   // the Win32 32-bit boolean
// Handles as the interface passes them: a context handle, and the native
// window handle a context belongs to (Qt's WId elsewhere). 0 means none.
using HCTX = void*;
using HWND = void*;

struct AXIS {
    std::int32_t axMin;
    std::int32_t axMax;
    std::uint32_t axUnits;
    FIX32 axResolution;
};

// The ANSI context record (LOGCONTEXTA).
struct LOGCONTEXT {
    char lcName[40];
    std::uint32_t lcOptions;
    std::uint32_t lcStatus;
    std::uint32_t lcLocks;
    std::uint32_t lcMsgBase;
    std::uint32_t lcDevice;
    std::uint32_t lcPktRate;
    WTPKT lcPktData;
    WTPKT lcPktMode;
    WTPKT lcMoveMask;
    std::uint32_t lcBtnDnMask;
    std::uint32_t lcBtnUpMask;
    std::int32_t lcInOrgX;
    std::int32_t lcInOrgY;
    std::int32_t lcInOrgZ;
    std::int32_t lcInExtX;
    std::int32_t lcInExtY;
    std::int32_t lcInExtZ;
    std::int32_t lcOutOrgX;
    std::int32_t lcOutOrgY;
    std::int32_t lcOutOrgZ;
    std::int32_t lcOutExtX;
    std::int32_t lcOutExtY;
    std::int32_t lcOutExtZ;
    FIX32 lcSensX;
    FIX32 lcSensY;
    FIX32 lcSensZ;
    BOOL lcSysMode;
    std::int32_t lcSysOrgX;
    std::int32_t lcSysOrgY;
    std::int32_t lcSysExtX;
    std::int32_t lcSysExtY;
    FIX32 lcSysSensX;
    FIX32 lcSysSensY;
};

// The packet PACKETDATA selects: Wintab writes the selected fields in the
// order of their bits.
struct PACKET {
    // When the sample was taken: milliseconds on the platform's own clock,
    // a 32-bit counter that wraps (see SampleClock).
    std::uint32_t pkTime;
    WTPKT pkChanged;
    std::uint32_t pkSerialNumber;
    std::uint32_t pkCursor;
    std::uint32_t pkButtons;
    std::int32_t pkX;
    std::int32_t pkY;
    std::uint32_t pkNormalPressure;
};

struct ORIENTATION {
    std::int32_t orAzimuth;
    std::int32_t orAltitude;
    std::int32_t orTwist;
};

struct ROTATION {
    std::int32_t roPitch;
    std::int32_t roRoll;
    std::int32_t roYaw;
};

// Every packet field; declared for completeness, unused by the recorder.
struct FULLPACKET {
    HCTX pkContext;
    std::uint32_t pkStatus;
    std::int32_t pkTime;
    WTPKT pkChanged;
    std::uint32_t pkSerialNumber;
    std::uint32_t pkCursor;
    std::uint32_t pkButtons;
    std::int32_t pkX;
    std::int32_t pkY;
    std::int32_t pkZ;
    std::uint32_t pkNormalPressure;
    std::uint32_t pkTangentPressure;
    ORIENTATION pkOrientation;
    ROTATION pkRotation;
};

static_assert(sizeof(AXIS) == 16);
static_assert(offsetof(AXIS, axUnits) == 8 && offsetof(AXIS, axResolution) == 12);

static_assert(sizeof(LOGCONTEXT) == 172);
static_assert(offsetof(LOGCONTEXT, lcOptions) == 40);
static_assert(offsetof(LOGCONTEXT, lcPktRate) == 60);
static_assert(offsetof(LOGCONTEXT, lcPktData) == 64);
static_assert(offsetof(LOGCONTEXT, lcMoveMask) == 72);
static_assert(offsetof(LOGCONTEXT, lcBtnDnMask) == 76);
static_assert(offsetof(LOGCONTEXT, lcBtnUpMask) == 80);
static_assert(offsetof(LOGCONTEXT, lcInOrgX) == 84);
static_assert(offsetof(LOGCONTEXT, lcInExtX) == 96);
static_assert(offsetof(LOGCONTEXT, lcInExtY) == 100);
static_assert(offsetof(LOGCONTEXT, lcOutOrgX) == 108);
static_assert(offsetof(LOGCONTEXT, lcOutExtX) == 120);
static_assert(offsetof(LOGCONTEXT, lcOutExtY) == 124);
static_assert(offsetof(LOGCONTEXT, lcSensX) == 132);
static_assert(offsetof(LOGCONTEXT, lcSysMode) == 144);
static_assert(offsetof(LOGCONTEXT, lcSysOrgX) == 148);
static_assert(offsetof(LOGCONTEXT, lcSysExtY) == 160);
static_assert(offsetof(LOGCONTEXT, lcSysSensX) == 164);
static_assert(offsetof(LOGCONTEXT, lcSysSensY) == 168);

static_assert(sizeof(PACKET) == 32);
static_assert(offsetof(PACKET, pkTime) == 0 && offsetof(PACKET, pkChanged) == 4);
static_assert(offsetof(PACKET, pkSerialNumber) == 8);
static_assert(offsetof(PACKET, pkX) == 20 && offsetof(PACKET, pkY) == 24);
static_assert(offsetof(PACKET, pkNormalPressure) == 28);

static_assert(sizeof(ORIENTATION) == 12 && sizeof(ROTATION) == 12);

// The handle comes first and sets the alignment: 80 bytes with 64-bit
// pointers, 72 with 32-bit ones.
static_assert(offsetof(FULLPACKET, pkStatus) == sizeof(void*));
static_assert(offsetof(FULLPACKET, pkX) == sizeof(void*) + 24);
static_assert(offsetof(FULLPACKET, pkOrientation) == sizeof(void*) + 44);
static_assert(offsetof(FULLPACKET, pkRotation) == sizeof(void*) + 56);
static_assert(sizeof(FULLPACKET) == (sizeof(void*) == 8 ? 80 : 72));

} // namespace penvora::recorder::wintab
