/*
 * Turns pointer input into tablet values by plain arithmetic, and picks the pen tablets out of an
 * input device list. A position passes through area_to_device first and device_to_output second,
 * the DevicePoint between them being in device units with y upward. No function here keeps state
 * between calls.
 */
#include "pentablet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace penvora::recorder::wintab {

namespace {

constexpr int BTN_TOOL_PEN = 0x140;

// Holds the position inside the input range, then scales its distance from the origin. With input
// 0 to 15200, position 3800 and output origin 0, an extent of 2000 gives 500; an extent of -2000
// measures from the far end, 11400, and gives 1500.
std::int32_t scale_axis(double device, std::int32_t in_org, std::int32_t in_ext, std::int32_t out_org,
                        std::int32_t out_ext)
{
    if (in_ext == 0)
        return out_org;
    double span = std::abs(static_cast<double>(in_ext));
    double rel = std::clamp(device - in_org, 0.0, span);
    if (out_ext < 0)
        rel = span - rel;
    double scaled = std::floor(rel * std::abs(static_cast<double>(out_ext)) / span);
    return static_cast<std::int32_t>(out_org + scaled);
}

// Whether bit `bit` is set in a bitmap written as hexadecimal words, most
// significant word first.
bool bitmap_has(std::string_view words_text, int bit, int bits_per_word)
{
    std::vector<std::string> words;
    std::istringstream in{std::string(words_text)};
    for (std::string w; in >> w;)
        words.push_back(w);
    // Words count from the end of the text, where the lowest bits are: bit 320 with 64-bit words
    // is bit 0 of the sixth word from the end. Leading zero words may be left out, so a missing
    // word means a clear bit.
    auto index = static_cast<std::size_t>(bit / bits_per_word);
    if (index >= words.size())
        return false;
    const std::string& word = words[words.size() - 1 - index];
    // Each word is at most 16 hex digits; take the ones holding the bit.
    int in_word = bit % bits_per_word;
    std::size_t digit = static_cast<std::size_t>(in_word / 4);
    // Words carry no leading zeros, so a digit beyond the word's length is zero.
    if (digit >= word.size())
        return false;
    char c = word[word.size() - 1 - digit];
    int value = c >= '0' && c <= '9' ? c - '0'
        : c >= 'a' && c <= 'f'       ? c - 'a' + 10
        : c >= 'A' && c <= 'F'       ? c - 'A' + 10
                                     : 0;
    return (value >> (in_word % 4)) & 1;
}

} // namespace

DevicePoint area_to_device(double px, double py, double width, double height, std::int32_t x_max,
                           std::int32_t y_max)
{
    DevicePoint d;
    // Also keeps the divisions by width - 1 and height - 1 below from dividing by zero.
    if (width <= 1 || height <= 1)
        return d;
    // Device units per pixel: the device fits the area in both directions.
    double per_pixel = 0;
    if (x_max > 0)
        per_pixel = static_cast<double>(x_max) / (width - 1);
    // The larger ratio wins, so the whole device fits. A 101 x 101 area with axes to 2000 and 1000
    // has ratios 20 and 10 and uses 20; pixel rows 25 to 75 then span the y axis, and rows outside
    // them are clamped.
    if (y_max > 0)
        per_pixel = std::max(per_pixel, static_cast<double>(y_max) / (height - 1));
    d.x = std::clamp(x_max / 2.0 + (px - (width - 1) / 2.0) * per_pixel, 0.0, std::max(0.0, 1.0 * x_max));
    d.y = std::clamp(y_max / 2.0 - (py - (height - 1) / 2.0) * per_pixel, 0.0, std::max(0.0, 1.0 * y_max));
    return d;
}

void device_to_output(const LOGCONTEXT& context, DevicePoint device, std::int32_t& out_x, std::int32_t& out_y)
{
    out_x = scale_axis(device.x, context.lcInOrgX, context.lcInExtX, context.lcOutOrgX, context.lcOutExtX);
    out_y = scale_axis(device.y, context.lcInOrgY, context.lcInExtY, context.lcOutOrgY, context.lcOutExtY);
}

std::uint32_t raw_pressure(double fraction)
{
    if (!(fraction > 0)) // also NaN
        return 0;
    // Capped before the conversion, so the product stays in range; 0.5 gives 16383.5, rounded to
    // 16384.
    return static_cast<std::uint32_t>(std::lround(std::min(fraction, 1.0) * PRESSURE_MAX));
}

std::vector<std::string> pen_tablet_names(std::string_view text, int bits_per_word)
{
    std::vector<std::string> names;
    std::string name;
    bool pen = false;
    // Resets both values, so a device without a name or key line inherits nothing from the one
    // before.
    auto end_device = [&] {
        if (pen)
            names.push_back(name);
        name.clear();
        pen = false;
    };
    std::size_t pos = 0;
    // A last line without a newline is still read: its end becomes the text's size, and the next
    // position passes it and ends the loop.
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos)
            nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty()) {
            end_device();
        } else if (line.rfind("N: Name=", 0) == 0) {
            std::string_view v = line.substr(8);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.substr(1, v.size() - 2);
            name = std::string(v);
        } else if (line.rfind("B: KEY=", 0) == 0) {
            pen = bitmap_has(line.substr(7), BTN_TOOL_PEN, bits_per_word);
        }
        pos = nl + 1;
    }
    // The last device may have no blank line after it. If it had one, the flag is already false
    // and nothing is added twice.
    end_device();
    return names;
}

} // namespace penvora::recorder::wintab
