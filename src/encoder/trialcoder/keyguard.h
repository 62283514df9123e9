#pragma once

// Keys a window must not take: those of a held key (auto-repeat), and those
// pressed before the window has been on the screen long enough to be seen.
// Each coding window takes the keyboard focus when it opens, so without this a
// key held down, or typed ahead, would decide about trials the coder never saw.

#include "penvora/clock.h"

#include <cstdint>

class QKeyEvent;

namespace penvora::encoder::trialcoder {

class KeyGuard {
public:
    // How long a window is shown before it takes keys: 150 ms.
    static constexpr std::int64_t kSettleTicks = Clock::ticks_per_second * 150 / 1000;

    // `clock` must outlive the guard; null means the system clock. The first
    // guard made while the application object exists starts watching the
    // application's key releases (see accepts()).
    explicit KeyGuard(Clock* clock = nullptr);

    // The window has just been shown.
    void shown();

    // Whether the window may act on this key press. Not when it repeats a
    // held key: Qt marks it as auto-repeated, or (X11, where Qt misses the
    // mark while the program is busy opening a window) the keyboard released
    // the same key at the very same event time, whichever widget got the
    // release. Not within kSettleTicks of shown(). A window never shown takes
    // keys at once (only widgets driven without a screen are).
    bool accepts(const QKeyEvent& event) const;

    // The window acts on this key press: while the key stays held, its
    // repeats reach no widget of the application (a dialog the command
    // opens included); pressing it anew ends that.
    void taken(const QKeyEvent& event);

private:
    Clock* clock_;
    std::int64_t shown_at_ = 0;
    bool shown_ = false;
};

} // namespace penvora::encoder::trialcoder
