/*
 * Drives the tablet through an injected library: asks about the device, opens a context shaped to
 * its axes, and polls that context for packets. OpenTabletContexts only returns the handle; the
 * caller must store it in hctx, which GetPackets reads. CloseTabletContext works on the handle it
 * is given and leaves hctx unchanged.
 */
#include "wintab.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace penvora::recorder::wintab {

WintabApi::~WintabApi() = default;

std::optional<std::int32_t> output_extent_y(std::int32_t in_ext_x, std::int32_t in_ext_y)
{
    if (in_ext_x <= 0)
        return std::nullopt;
    // 2000 * y is exact in a double, so a whole quotient is never truncated
    // one below itself.
    double h = static_cast<double>(X_AXIS_OUTPUT_RANGE_MAX) * in_ext_y / in_ext_x;
    // Only an absurd axis report leaves 32 bits; keep the conversion defined.
    h = std::clamp(h, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(h);
}

Wintab::Wintab(WintabApi& library, std::ostream& out)
    : library(library), out_(out)
{
}

std::optional<std::string> Wintab::getTabletInfo()
{
    // Stays zero if the library writes nothing, which then counts as no device.
    UINT n_devices = 0;
    library.WTInfoA(WTI_INTERFACE, IFC_NDEVICES, &n_devices);
    out_ << "Wintab: Found " << n_devices << " connected devices" << std::endl;
    if (n_devices == 0)
        return std::nullopt;

    // The first call only asks for the size. If that is 0 the result is an empty name, still
    // distinct from the absent result for no device.
    UINT size = library.WTInfoA(WTI_DEVICES, DVC_NAME, nullptr);
    std::vector<char> name(size, '\0');
    if (size > 0)
        library.WTInfoA(WTI_DEVICES, DVC_NAME, name.data());
    // A name that fills the buffer without a NUL ends at the buffer's end.
    auto end = std::find(name.begin(), name.end(), '\0');
    return std::string(name.begin(), end);
}

void Wintab::getTabletAxisInfo(AXIS& TabletX, AXIS& TabletY)
{
    library.WTInfoA(WTI_DEVICES, DVC_X, &TabletX);
    library.WTInfoA(WTI_DEVICES, DVC_Y, &TabletY);
}

void Wintab::getTabletPressureInfo(AXIS& normal_press, AXIS& tangential_press)
{
    library.WTInfoA(WTI_DEVICES, DVC_NPRESSURE, &normal_press);
    library.WTInfoA(WTI_DEVICES, DVC_TPRESSURE, &tangential_press);
}

HCTX Wintab::OpenTabletContexts(HWND hWnd)
{
    LOGCONTEXT lc{};
    library.WTInfoA(WTI_DEFCONTEXT, 0, &lc);

    // Must match the PACKET record, because WTPacketsGet writes packets of this shape straight
    // into PacketBlock's array.
    lc.lcPktData = PACKETDATA;
    lc.lcOptions |= CXO_MESSAGES;
    lc.lcPktMode = 0;
    // A change in any delivered field produces a packet, not just movement.
    lc.lcMoveMask = PACKETDATA;
    // Buttons whose presses are reported have their releases reported too.
    lc.lcBtnUpMask = lc.lcBtnDnMask;

    // Zeroed, so an axis query that writes nothing leaves a maximum of 0 and leads to the square
    // output range below.
    AXIS tablet_x{};
    AXIS tablet_y{};
    getTabletAxisInfo(tablet_x, tablet_y);
    lc.lcInOrgX = 0;
    lc.lcInOrgY = 0;
    lc.lcInExtX = tablet_x.axMax;
    lc.lcInExtY = tablet_y.axMax;

    lc.lcOutOrgX = 0;
    lc.lcOutOrgY = 0;
    lc.lcOutExtX = X_AXIS_OUTPUT_RANGE_MAX;
    // Follows the input extents set above, so those must be filled in first.
    if (auto height = output_extent_y(lc.lcInExtX, lc.lcInExtY)) {
        lc.lcOutExtY = *height;
    } else {
        // A driver without an attached tablet reports an empty X axis.
        out_ << "Wintab: The tablet's X axis maximum is " << lc.lcInExtX << "; using a square output range of "
             << X_AXIS_OUTPUT_RANGE_MAX << " x " << X_AXIS_OUTPUT_RANGE_MAX << std::endl;
        lc.lcOutExtY = X_AXIS_OUTPUT_RANGE_MAX;
    }

    return library.WTOpenA(hWnd, &lc, 1);
}

void Wintab::CloseTabletContext(HCTX context)
{
    out_ << "Wintab: Closing tablet context" << std::endl;
    library.WTClose(context);
}

std::optional<PacketBlock> Wintab::GetPackets()
{
    PacketBlock block;
    // Zero and negative counts both end as an absent block.
    int n = library.WTPacketsGet(hctx, PACKET_BLOCK_SIZE, block.packets.data());
    if (n <= 0)
        return std::nullopt;
    // Readers can use the count as a bound on the slots, whatever number the library returned.
    block.received = std::min(n, PACKET_BLOCK_SIZE);
    return block;
}

} // namespace penvora::recorder::wintab
