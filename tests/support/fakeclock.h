#pragma once

#include "penvora/clock.h"

#include <cstdint>

namespace penvora::testing {

// A clock that moves only when the test says so.
class FakeClock : public Clock {
public:
    std::int64_t ticks = 0;
    QDateTime wall = QDateTime(QDate(2024, 3, 5), QTime(9, 5, 41));

    void advance_ticks(std::int64_t n) { ticks += n; }
    std::int64_t monotonic_ticks() override { return ticks; }
    QDateTime wall_now() override { return wall; }
};

} // namespace penvora::testing
