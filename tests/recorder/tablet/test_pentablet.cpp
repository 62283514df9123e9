#include "recorder/tablet/pentablet.h"
#include "recorder/tablet/wintab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace penvora::recorder::wintab;

namespace {

// The context OpenTabletContexts makes for a device with these axis maxima.
LOGCONTEXT recorder_context(std::int32_t x_max, std::int32_t y_max)
{
    LOGCONTEXT lc{};
    lc.lcPktData = PACKETDATA;
    lc.lcInExtX = x_max;
    lc.lcInExtY = y_max;
    lc.lcOutExtX = X_AXIS_OUTPUT_RANGE_MAX;
    lc.lcOutExtY = *output_extent_y(x_max, y_max);
    return lc;
}

struct Out {
    std::int32_t x, y;
};

struct QSizeLike {
    double w, h;
};

Out map(const LOGCONTEXT& lc, double px, double py, double width, double height)
{
    Out o{};
    device_to_output(lc, area_to_device(px, py, width, height, lc.lcInExtX, lc.lcInExtY), o.x, o.y);
    return o;
}

} // namespace

TEST(PenTabletMapping, WindowCornersSpanTheOutputWithYUpward)
{
    // An 800 x 600 screen as the device, the window covering it.
    LOGCONTEXT lc = recorder_context(799, 599);
    ASSERT_EQ(lc.lcOutExtY, 1499);
    const struct {
        double px, py;
        Out expected;
    } cases[] = {
        {0, 599, {0, 0}},        // lower-left corner is the origin
        {799, 599, {2000, 0}},   // lower-right
        {0, 0, {0, 1499}},       // upper-left: y grows upward
        {799, 0, {2000, 1499}},  // upper-right
        {-40, 900, {0, 0}},      // outside the window: held at the edge
        {5000, -3, {2000, 1499}},
        {799.6, 0.25, {2000, 1498}}, // a pen's sub-pixel position
    };
    for (const auto& c : cases) {
        Out o = map(lc, c.px, c.py, 800, 600);
        EXPECT_EQ(o.x, c.expected.x) << c.px << ", " << c.py;
        EXPECT_EQ(o.y, c.expected.y) << c.px << ", " << c.py;
    }
    // A smaller window still spans the whole range.
    Out corner = map(lc, 399, 0, 400, 300);
    EXPECT_EQ(corner.x, 2000);
    EXPECT_EQ(corner.y, 1499);
    Out middle = map(lc, 199.5, 149.5, 400, 300);
    EXPECT_EQ(middle.x, 1000);
    EXPECT_EQ(middle.y, 749);
}

TEST(PenTabletMapping, ContextFieldsAreHonoured)
{
    LOGCONTEXT lc = recorder_context(1000, 1000);
    Out o{};
    device_to_output(lc, {250, 750}, o.x, o.y);
    EXPECT_EQ(o.x, 500);
    EXPECT_EQ(o.y, 1500);

    LOGCONTEXT down = lc; // a negative output extent runs y downward from the top
    down.lcOutExtY = -2000;
    device_to_output(down, {250, 750}, o.x, o.y);
    EXPECT_EQ(o.y, 500);

    LOGCONTEXT moved = lc;
    moved.lcInOrgX = 200;
    moved.lcOutOrgX = 10;
    device_to_output(moved, {250, 750}, o.x, o.y);
    EXPECT_EQ(o.x, 10 + 100);

    LOGCONTEXT empty = lc; // the square fallback of a device without an X axis
    empty.lcInExtX = 0;
    device_to_output(empty, {250, 750}, o.x, o.y);
    EXPECT_EQ(o.x, 0);

    EXPECT_EQ(area_to_device(10, 10, 1, 1, 799, 599).x, 0) << "a one-pixel area divides by nothing";
}

TEST(PenTabletMapping, OneScaleForBothAxesWhateverTheAreasShape)
{
    // A 1920 x 1080 screen as the device; the mouse draws in a drawing area
    // of another shape, which shows the whole output range fitted and centred.
    LOGCONTEXT lc = recorder_context(1919, 1079);
    for (const QSizeLike area : {QSizeLike{1040, 770}, QSizeLike{600, 900}, QSizeLike{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(area.w) + " x " + std::to_string(area.h));
        const double cx = (area.w - 1) / 2.0, cy = (area.h - 1) / 2.0;
        const Out centre = map(lc, cx, cy, area.w, area.h);
        EXPECT_NEAR(centre.x, 1000, 1);
        EXPECT_NEAR(centre.y, lc.lcOutExtY / 2, 1);
        // A square of 100 pixels is a square in output units.
        const Out right = map(lc, cx + 100, cy, area.w, area.h);
        const Out down = map(lc, cx, cy + 100, area.w, area.h);
        EXPECT_NEAR(right.x - centre.x, centre.y - down.y, 2);
        // The scale fits the device into the area: one side spans it all.
        const Out corner = map(lc, area.w - 1, 0, area.w, area.h);
        EXPECT_TRUE(corner.x == 2000 || corner.y == lc.lcOutExtY) << corner.x << ", " << corner.y;
    }
}

TEST(PenTabletMapping, PressureScalesToTheRawRange)
{
    const struct {
        double fraction;
        std::uint32_t raw;
    } cases[] = {
        {0.0, 0}, {0.01, 328}, {0.5, 16384}, {1.0, 32767}, {1.7, 32767}, {-0.2, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raw_pressure(c.fraction), c.raw) << c.fraction;
}

TEST(PenTabletListing, DevicesWithThePenToolKeyAreTablets)
{
    // Shortened from a real list: a keyboard, a tablet's pen and pad
    // interfaces, and a mouse. The key bitmaps are 64-bit words.
    const char* list =
        "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
        "N: Name=\"AT Translated Set 2 keyboard\"\n"
        "H: Handlers=sysrq kbd event0 leds\n"
        "B: KEY=402000000 3803078f800d001 feffffdfffefffff fffffffffffffffe\n"
        "\n"
        "I: Bus=0003 Vendor=056a Product=0374 Version=0110\n"
        "N: Name=\"Wacom Intuos S Pen\"\n"
        "H: Handlers=mouse2 event12\n"
        "B: PROP=1\n"
        "B: KEY=1c03 0 0 0 0 0\n"
        "B: ABS=3000003\n"
        "\n"
        "I: Bus=0003 Vendor=056a Product=0374 Version=0110\n"
        "N: Name=\"Wacom Intuos S Pad\"\n"
        "B: KEY=1e 0 f00ff 0 0 0\n"
        "\n"
        "I: Bus=0003 Vendor=046d Product=c077 Version=0111\r\n"
        "N: Name=\"Logitech USB Optical Mouse\"\r\n"
        "B: KEY=1f0000 0 0 0 0\r\n";
    EXPECT_EQ(pen_tablet_names(list), std::vector<std::string>{"Wacom Intuos S Pen"});

    // The same pen on a kernel with 32-bit words, last in a list without a
    // final blank line.
    const char* list32 = "N: Name=\"Pen Display\"\nB: KEY=1c03 0 0 0 0 0 0 0 0 0 0";
    EXPECT_EQ(pen_tablet_names(list32, 32), std::vector<std::string>{"Pen Display"});
    EXPECT_TRUE(pen_tablet_names(list32, 64).empty()) << "read as 64-bit words the bit lies elsewhere";
    EXPECT_TRUE(pen_tablet_names("").empty());
    EXPECT_TRUE(pen_tablet_names("N: Name=\"x\"\nB: KEY=zz\n").empty());
}
