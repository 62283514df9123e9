#include "keyguard.h"

#include <QKeyEvent>

namespace penvora::encoder::trialcoder {

namespace {

Clock& system_clock()
{
    static SystemClock clock;
    return clock;
}

} // namespace

KeyGuard::KeyGuard(Clock* clock) : clock_(clock ? clock : &system_clock()) {}

void KeyGuard::shown()
{
    shown_at_ = clock_->monotonic_ticks();
    shown_ = true;
}

bool KeyGuard::accepts(const QKeyEvent& event) const
{
    if (event.isAutoRepeat())
        return false;
    return !shown_ || clock_->monotonic_ticks() - shown_at_ >= kSettleTicks;
}

} // namespace penvora::encoder::trialcoder
