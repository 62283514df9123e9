/*
 * Runs the Wintab class against a fake library, so neither a driver nor a tablet is needed. A test
 * sets the fake's answers, calls Wintab, then looks at what the fake recorded and at the exact
 * text written to the console stream. The tests follow a context's life: device query, open,
 * packet reads and close. Packets travel from the fake's PacketQueue through WTPacketsGet into the
 * blocks GetPackets returns; the last test drives that queue by itself.
 */
#include "recorder/tablet/packetqueue.h"
#include "recorder/tablet/wintab.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

using namespace penvora::recorder::wintab;

namespace {

// A Wintab library whose answers the test sets, recording what it was asked.
class FakeWintab : public WintabApi {
public:
    UINT n_devices = 1;
    std::vector<char> name_bytes; // as the driver hands them over, NUL included or not
    AXIS x{0, 15200, 0, 0};
    AXIS y{0, 9500, 0, 0};
    AXIS normal_pressure{0, 32767, 0, 0};
    AXIS tangential_pressure{0, 1023, 0, 0};
    LOGCONTEXT default_context{};
    PacketQueue queue;

    std::vector<UINT> name_queries; // 1 for a size query, 0 for a filled one
    LOGCONTEXT opened{};
    HWND opened_window = nullptr;
    BOOL opened_enabled = 0;
    // An arbitrary value that is not null. It is only compared, never dereferenced, so a test can
    // tell the fake's context from a missing one.
    HCTX handle = reinterpret_cast<HCTX>(0x42);
    std::vector<HCTX> closed;
    // Holds refused contexts as well as the valid one, so a test can count the reads that reached
    // the library.
    std::vector<HCTX> read_from;

    // One call serves two uses, as in Wintab: with a null out it only tells the size, otherwise it
    // also fills the buffer. A category or index the fake does not know gives 0.
    UINT WTInfoA(UINT category, UINT index, void* out) override
    {
        // The size is returned in both uses, and the buffer must hold that many bytes. For an
        // 8-byte name, the first call returns 8 and the second copies those 8.
        auto give = [&](const void* item, UINT size) {
            if (out)
                std::memcpy(out, item, size);
            return size;
        };
        if (category == WTI_INTERFACE && index == IFC_NDEVICES)
            return give(&n_devices, sizeof n_devices);
        if (category == WTI_DEFCONTEXT && index == 0)
            return give(&default_context, sizeof default_context);
        if (category != WTI_DEVICES)
            return 0;
        switch (index) {
        case DVC_NAME:
            name_queries.push_back(out ? 0 : 1);
            return give(name_bytes.data(), static_cast<UINT>(name_bytes.size()));
        case DVC_X: return give(&x, sizeof x);
        case DVC_Y: return give(&y, sizeof y);
        case DVC_NPRESSURE: return give(&normal_pressure, sizeof normal_pressure);
        case DVC_TPRESSURE: return give(&tangential_pressure, sizeof tangential_pressure);
        default: return 0;
        }
    }
    HCTX WTOpenA(HWND window, LOGCONTEXT* lc, BOOL enable) override
    {
        // Copied, because the caller's structure need not outlive the call and the test reads the
        // fields afterwards.
        opened = *lc;
        opened_window = window;
        opened_enabled = enable;
        return handle;
    }
    BOOL WTClose(HCTX context) override
    {
        closed.push_back(context);
        return 1;
    }
    int WTPacketsGet(HCTX context, int max_packets, void* packets) override
    {
        read_from.push_back(context);
        // A foreign or null context gets nothing and leaves the queue as it was, so the packets
        // are still there for a later read with the right handle.
        if (context != handle)
            return 0;
        return queue.take(max_packets, static_cast<PACKET*>(packets));
    }
};

// Fields not named here stay 0. The serial number identifies a packet in the order checks.
PACKET packet(std::uint32_t serial, std::int32_t x, std::int32_t y, std::uint32_t pressure = 1000)
{
    PACKET p{};
    p.pkSerialNumber = serial;
    p.pkX = x;
    p.pkY = y;
    p.pkNormalPressure = pressure;
    return p;
}

} // namespace

TEST(WintabDeviceQuery, NoDeviceSaysSoAndAsksNoName)
{
    FakeWintab lib;
    lib.n_devices = 0;
    std::ostringstream out;
    Wintab wintab(lib, out);
    EXPECT_EQ(wintab.getTabletInfo(), std::nullopt);
    EXPECT_EQ(out.str(), "Wintab: Found 0 connected devices\n");
    EXPECT_TRUE(lib.name_queries.empty());
}

// An empty name is still a name: the last case expects "" and not the missing value that stands
// for no device. The UTF-8 literal is split in two because a hex escape would otherwise take the
// following "c" as another digit.
TEST(WintabDeviceQuery, NameIsTheBytesBeforeTheFirstNul)
{
    const struct {
        std::vector<char> bytes;
        std::string name;
    } cases[] = {
        {{'P', 'e', 'n', ' ', 'T', 'a', 'b', '\0'}, "Pen Tab"},
        {{'A', '\0', 'j', 'u', 'n', 'k', '\0'}, "A"},
        {{'\xc3', '\xa9', 'c', 'r', 'a', 'n', '\0'}, "\xc3\xa9" "cran"}, // UTF-8 kept as it is
        {{'N', 'o', 'N', 'u', 'l'}, "NoNul"},                         // never read past the buffer
        {{}, ""},
    };
    for (const auto& c : cases) {
        FakeWintab lib;
        lib.n_devices = 2;
        lib.name_bytes = c.bytes;
        std::ostringstream out;
        Wintab wintab(lib, out);
        EXPECT_EQ(wintab.getTabletInfo(), c.name);
        EXPECT_EQ(out.str(), "Wintab: Found 2 connected devices\n");
        EXPECT_EQ(lib.name_queries.front(), 1U) << "the size is asked first";
    }
}

// The four maxima differ from one another, so an answer put into the wrong record shows up.
TEST(WintabDeviceQuery, AxisAndPressureInfoFillTheRecords)
{
    FakeWintab lib;
    Wintab wintab(lib);
    AXIS x{}, y{}, np{}, tp{};
    wintab.getTabletAxisInfo(x, y);
    wintab.getTabletPressureInfo(np, tp);
    EXPECT_EQ(x.axMax, 15200);
    EXPECT_EQ(y.axMax, 9500);
    EXPECT_EQ(np.axMax, 32767);
    EXPECT_EQ(tp.axMax, 1023);
}

// The fields that opening must replace start with other values, such as 0x40 in lcPktMode and 7 in
// the input origin. A field left alone by mistake therefore fails, just as an overwritten one does
// in the untouched group.
TEST(WintabOpen, ChangesTheListedFieldsAndKeepsTheDefaultContextsOthers)
{
    FakeWintab lib;
    LOGCONTEXT& d = lib.default_context;
    std::strcpy(d.lcName, "Default Digitizing");
    d.lcOptions = 0x1;
    d.lcStatus = 0x2;
    d.lcMsgBase = 0x7FF0;
    d.lcPktRate = 133;
    d.lcPktData = 0xFFFF;
    d.lcPktMode = 0x40;
    d.lcMoveMask = 0x1;
    d.lcBtnDnMask = 0x3;
    d.lcBtnUpMask = 0xFF;
    d.lcInOrgX = d.lcInOrgY = 7;
    d.lcInOrgZ = 9;
    d.lcOutOrgX = d.lcOutOrgY = 5;
    d.lcOutExtZ = 1024;
    d.lcSensX = 0x10000;
    d.lcSysMode = 1;
    d.lcSysExtX = 1920;
    d.lcSysSensY = 0x20000;

    std::ostringstream out;
    Wintab wintab(lib, out);
    auto window = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(wintab.OpenTabletContexts(window), lib.handle);
    EXPECT_EQ(lib.opened_window, window);
    EXPECT_EQ(lib.opened_enabled, 1);

    const LOGCONTEXT& lc = lib.opened;
    EXPECT_EQ(lc.lcPktData, PACKETDATA);
    // The literal pins the constant itself: the line above would still pass if PACKETDATA changed,
    // since both sides would change together.
    EXPECT_EQ(lc.lcPktData, 0x05FCU);
    // The message option is added to the default's bits, so 0x1 stays set.
    EXPECT_EQ(lc.lcOptions, 0x1U | CXO_MESSAGES);
    EXPECT_EQ(lc.lcPktMode, 0U);
    EXPECT_EQ(lc.lcMoveMask, PACKETDATA);
    EXPECT_EQ(lc.lcBtnDnMask, 0x3U);
    // The release mask takes the value of the press mask: 0xFF becomes 0x3.
    EXPECT_EQ(lc.lcBtnUpMask, 0x3U);
    EXPECT_EQ(lc.lcInOrgX, 0);
    EXPECT_EQ(lc.lcInOrgY, 0);
    EXPECT_EQ(lc.lcInExtX, 15200);
    EXPECT_EQ(lc.lcInExtY, 9500);
    EXPECT_EQ(lc.lcOutOrgX, 0);
    EXPECT_EQ(lc.lcOutOrgY, 0);
    EXPECT_EQ(lc.lcOutExtX, 2000);
    // 2000 * 9500 / 15200 = 1250, the tablet's own proportions on an output 2000 wide.
    EXPECT_EQ(lc.lcOutExtY, 1250);
    // untouched
    EXPECT_STREQ(lc.lcName, "Default Digitizing");
    EXPECT_EQ(lc.lcStatus, 0x2U);
    EXPECT_EQ(lc.lcMsgBase, 0x7FF0U);
    EXPECT_EQ(lc.lcPktRate, 133U);
    EXPECT_EQ(lc.lcInOrgZ, 9);
    EXPECT_EQ(lc.lcOutExtZ, 1024);
    EXPECT_EQ(lc.lcSensX, 0x10000U);
    EXPECT_EQ(lc.lcSysMode, 1);
    EXPECT_EQ(lc.lcSysExtX, 1920);
    EXPECT_EQ(lc.lcSysSensY, 0x20000U);
    EXPECT_EQ(out.str(), "");
}

// The height is 2000 * y_max / x_max. The product can outgrow 32 bits before the division: 2000 *
// 2000000 is 4000000000, which needs a wider type and is then held at 2147483647.
TEST(WintabOpen, OutputHeightKeepsTheTabletsAspectTruncated)
{
    const struct {
        std::int32_t x_max, y_max, height;
    } cases[] = {
        {15200, 9500, 1250}, // exact
        {3000, 2000, 1333},  // 1333.33 truncated
        {2999, 2000, 1333},  // 1333.78: truncated, not rounded
        {5000, 5000, 2000},  // square
        {1, 1000000, 2000000000},
        {1, 2000000, 2147483647}, // beyond 32 bits: held at the largest
        {21600, 13500, 1250},
    };
    for (const auto& c : cases) {
        FakeWintab lib;
        lib.x.axMax = c.x_max;
        lib.y.axMax = c.y_max;
        std::ostringstream out;
        Wintab wintab(lib, out);
        wintab.OpenTabletContexts(nullptr);
        EXPECT_EQ(lib.opened.lcOutExtY, c.height) << c.x_max << " x " << c.y_max;
        EXPECT_EQ(lib.opened.lcOutExtX, 2000);
        EXPECT_EQ(out.str(), "");
    }
}

// A maximum of 0 cannot be divided by, so the height falls back to the width. The input extent
// still passes on the 0 as reported. The last check shows that a negative maximum has no height
// either.
TEST(WintabOpen, AnEmptyXAxisGetsASquareOutputRangeAndSaysSo)
{
    FakeWintab lib;
    lib.x.axMax = 0;
    lib.y.axMax = 9500;
    std::ostringstream out;
    Wintab wintab(lib, out);
    wintab.OpenTabletContexts(nullptr);
    EXPECT_EQ(lib.opened.lcOutExtX, 2000);
    EXPECT_EQ(lib.opened.lcOutExtY, 2000);
    EXPECT_EQ(lib.opened.lcInExtX, 0);
    EXPECT_EQ(out.str(), "Wintab: The tablet's X axis maximum is 0; using a square output range of 2000 x 2000\n");
    EXPECT_EQ(output_extent_y(-5, 100), std::nullopt);
}

// The handle comes from the argument; this test never sets the object's own hctx.
TEST(WintabClose, SaysSoAndClosesTheGivenContext)
{
    FakeWintab lib;
    std::ostringstream out;
    Wintab wintab(lib, out);
    wintab.CloseTabletContext(lib.handle);
    EXPECT_EQ(out.str(), "Wintab: Closing tablet context\n");
    ASSERT_EQ(lib.closed.size(), 1U);
    EXPECT_EQ(lib.closed[0], lib.handle);
}

// The three reads separate the reasons for an empty result: no context and no packets, a waiting
// packet but no context, then a context with an empty queue. All three must reach the library,
// hence the count of 3.
TEST(WintabPackets, NoPacketsAndNoContextGiveTheNoPacketsResult)
{
    FakeWintab lib;
    Wintab wintab(lib);
    EXPECT_EQ(wintab.GetPackets(), std::nullopt) << "no context: a failed open leaves 0";
    lib.queue.push(packet(1, 10, 10));
    EXPECT_EQ(wintab.GetPackets(), std::nullopt) << "still no context";
    wintab.hctx = lib.handle;
    // Drops the packet pushed above, which the valid context would now deliver.
    lib.queue.clear();
    EXPECT_EQ(wintab.GetPackets(), std::nullopt);
    ASSERT_EQ(lib.read_from.size(), 3U);
    EXPECT_EQ(lib.read_from[2], lib.handle);
}

TEST(WintabPackets, APartialBlockHasZeroSlotsAfterTheReceived)
{
    FakeWintab lib;
    Wintab wintab(lib);
    wintab.hctx = lib.handle;
    for (std::uint32_t i = 1; i <= 3; ++i)
        lib.queue.push(packet(i, 100 * i, 50 * i));
    auto block = wintab.GetPackets();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->received, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(block->packets[i].pkSerialNumber, static_cast<std::uint32_t>(i + 1)) << "oldest first";
        EXPECT_EQ(block->packets[i].pkX, 100 * (i + 1));
    }
    for (int i = 3; i < PACKET_BLOCK_SIZE; ++i) {
        EXPECT_EQ(block->packets[i].pkX, 0);
        EXPECT_EQ(block->packets[i].pkY, 0);
    }
    // Reading takes packets out of the queue, so the same three do not come again.
    EXPECT_EQ(wintab.GetPackets(), std::nullopt);
}

// 130 packets come out as blocks of 100 and 30, then nothing. The queue's default capacity must be
// at least 130 for this to hold.
TEST(WintabPackets, AFullBlockLeavesTheRestForTheNextRead)
{
    FakeWintab lib;
    Wintab wintab(lib);
    wintab.hctx = lib.handle;
    for (std::uint32_t i = 1; i <= 130; ++i)
        lib.queue.push(packet(i, static_cast<std::int32_t>(i), 1));
    auto first = wintab.GetPackets();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->received, 100);
    EXPECT_EQ(first->packets.front().pkSerialNumber, 1U);
    EXPECT_EQ(first->packets.back().pkSerialNumber, 100U);
    auto second = wintab.GetPackets();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->received, 30);
    EXPECT_EQ(second->packets[0].pkSerialNumber, 101U);
    EXPECT_EQ(second->packets[29].pkSerialNumber, 130U);
    // The slot after the last received packet is zero and not serial 31 left over from the first
    // block.
    EXPECT_EQ(second->packets[30].pkSerialNumber, 0U);
    EXPECT_EQ(wintab.GetPackets(), std::nullopt);
}

// With room for 3, packets 4 and 5 are refused and counted as lost. Taking two leaves packet 3, so
// packet 6 fits behind it; the jump from 3 to 6 shows a reader the two that are missing.
TEST(PacketQueue, AFullQueueLosesNewPacketsAndKeepsTheOldInOrder)
{
    PacketQueue queue(3);
    for (std::uint32_t i = 1; i <= 5; ++i)
        EXPECT_EQ(queue.push(packet(i, 1, 1)), i <= 3);
    EXPECT_EQ(queue.size(), 3U);
    EXPECT_EQ(queue.lost(), 2U);

    PACKET out[4]{};
    // A count of zero or less takes nothing, as the next reads starting at serial 1 prove.
    EXPECT_EQ(queue.take(0, out), 0);
    EXPECT_EQ(queue.take(-1, out), 0);
    EXPECT_EQ(queue.take(2, out), 2);
    EXPECT_EQ(out[0].pkSerialNumber, 1U);
    EXPECT_EQ(out[1].pkSerialNumber, 2U);
    EXPECT_TRUE(queue.push(packet(6, 1, 1)));
    // Asking for more than is held returns what there is.
    EXPECT_EQ(queue.take(4, out), 2);
    EXPECT_EQ(out[0].pkSerialNumber, 3U);
    EXPECT_EQ(out[1].pkSerialNumber, 6U);
}
