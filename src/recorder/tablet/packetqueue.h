#pragma once

#include "recorder/tablet/wintab_params.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace penvora::recorder::wintab {

// A context's queue of packets waiting to be read, oldest first. Bounded like
// Wintab's: when it is full a new packet is lost, and the packets already
// queued stay in order, so a reader never sees a gap inside what it reads.
class PacketQueue {
public:
    // About 1 s of 1000 Hz input, or 10 polls' worth of full blocks.
    static constexpr std::size_t default_capacity = 1024;

    explicit PacketQueue(std::size_t capacity = default_capacity);

    // Queues the packet; false (and the packet counted as lost) when full.
    bool push(const PACKET& packet);
    // Moves up to `max_packets` of the oldest packets into `out`, oldest
    // first; returns how many (0 for a non-positive `max_packets`).
    int take(int max_packets, PACKET* out);

    std::size_t size() const { return packets_.size(); }
    std::size_t capacity() const { return capacity_; }
    // Packets lost to a full queue since construction.
    std::uint64_t lost() const { return lost_; }
    void clear() { packets_.clear(); }

private:
    std::size_t capacity_;
    std::deque<PACKET> packets_;
    std::uint64_t lost_ = 0;
};

} // namespace penvora::recorder::wintab
