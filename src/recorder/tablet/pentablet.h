#pragma once

// The display-free parts of our own Wintab layer (used where no wintab32.dll
// exists): where a pointer position lands in a context's output, the raw
// pressure of Qt's pen pressure, and which of the system's input devices are
// pen tablets.

#include "recorder/tablet/wintab_params.h"

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace penvora::recorder::wintab {

// The layer's normal-pressure axis: 0 (no contact) to PRESSURE_MAX.
inline constexpr std::int32_t PRESSURE_MAX = 32767;

// Cursor numbers in the layer's packets.
inline constexpr std::uint32_t CURSOR_MOUSE = 0;
inline constexpr std::uint32_t CURSOR_PEN = 1;
inline constexpr std::uint32_t CURSOR_ERASER = 2;

// A position in device units: x to the right, y upward from the lower-left
// corner.
struct DevicePoint {
    double x = 0;
    double y = 0;
};

// The device position of a point of an area `width` x `height` pixels whose y
// grows downward from its top-left corner, for a device whose axes span 0 to
// `x_max` and 0 to `y_max`. One scale serves both axes, so shapes keep their
// proportions: the device is fitted into the area, centred, as the drawing
// area shows the output range. Where the area and the device have the same
// proportions the top-left pixel gives (0, y_max) and the bottom-right pixel
// (width - 1, height - 1) gives (x_max, 0); otherwise the area's margin
// beyond the device along its longer side, like any point outside the area,
// is held at the device's edge. An area one pixel wide or high or less gives 0.
DevicePoint area_to_device(double px, double py, double width, double height, std::int32_t x_max,
                           std::int32_t y_max);

// Wintab's scaling of a device position into a context's output: each axis
// maps lcInOrg..lcInOrg + lcInExt onto lcOutOrg..lcOutOrg + lcOutExt,
// truncated toward the origin; a negative output extent runs that axis the
// other way (y downward from the top for lcOutExtY < 0). Positions outside the
// input area are held at its edge; an empty input extent gives the origin.
void device_to_output(const LOGCONTEXT& context, DevicePoint device, std::int32_t& out_x, std::int32_t& out_y);

// Raw pressure of a pressure given from 0 (none) to 1 (full), rounded; values
// outside are held at the ends.
std::uint32_t raw_pressure(double fraction);

// The names of the pen tablets in the text of Linux's input device list
// (/proc/bus/input/devices), in list order: the devices that report the pen
// tool key (BTN_TOOL_PEN). `bits_per_word` is the width of the key bitmap's
// words, the kernel's long.
std::vector<std::string> pen_tablet_names(std::string_view proc_devices_text,
                                          int bits_per_word = static_cast<int>(sizeof(long) * CHAR_BIT));

} // namespace penvora::recorder::wintab
