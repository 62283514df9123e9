/*
 * Holds packets in arrival order up to a fixed capacity: push refuses and counts what does not
 * fit, and take frees room from the front.
 */
#include "packetqueue.h"

#include <algorithm>

namespace penvora::recorder::wintab {

PacketQueue::PacketQueue(std::size_t capacity)
    : capacity_(capacity)
{
}

bool PacketQueue::push(const PACKET& packet)
{
    if (packets_.size() >= capacity_) {
        ++lost_;
        return false;
    }
    packets_.push_back(packet);
    return true;
}

int PacketQueue::take(int max_packets, PACKET* out)
{
    // A negative count would become a huge size in the cast below.
    if (max_packets <= 0)
        return 0;
    auto n = std::min(packets_.size(), static_cast<std::size_t>(max_packets));
    std::copy_n(packets_.begin(), n, out);
    packets_.erase(packets_.begin(), packets_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
}

} // namespace penvora::recorder::wintab
