#include "keyguard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

namespace penvora::encoder::trialcoder {

namespace {

Clock& system_clock()
{
    static SystemClock clock;
    return clock;
}

// The last key release anywhere in the application. A keyboard repeating a
// held key sends a release and a press with one event time.
class ReleaseWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            last_key = identity(*key);
            last_time = key->timestamp();
        }
        return QObject::eventFilter(watched, event);
    }

    static quint64 identity(const QKeyEvent& event)
    {
        return event.nativeScanCode() ? event.nativeScanCode() : static_cast<quint64>(event.key()) << 32;
    }

    bool repeats(const QKeyEvent& press) const
    {
        // Synthesised events carry no time; they never count as repeats.
        return press.timestamp() != 0 && press.timestamp() == last_time && identity(press) == last_key;
    }

    quint64 last_key = 0;
    ulong last_time = 0;
};

// Made once the application exists, for the life of the process.
ReleaseWatch* watch()
{
    static ReleaseWatch* w = nullptr;
    if (!w) {
        if (auto* app = QCoreApplication::instance()) {
            w = new ReleaseWatch;
            app->installEventFilter(w);
        }
    }
    return w;
}

} // namespace

KeyGuard::KeyGuard(Clock* clock) : clock_(clock ? clock : &system_clock())
{
    (void)watch();
}

void KeyGuard::shown()
{
    shown_at_ = clock_->monotonic_ticks();
    shown_ = true;
}

bool KeyGuard::accepts(const QKeyEvent& event) const
{
    if (event.isAutoRepeat())
        return false;
    if (const ReleaseWatch* w = watch(); w && w->repeats(event))
        return false;
    return !shown_ || clock_->monotonic_ticks() - shown_at_ >= kSettleTicks;
}

} // namespace penvora::encoder::trialcoder
