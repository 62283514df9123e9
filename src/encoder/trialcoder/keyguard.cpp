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

// Watches the application's keys: the last release (a keyboard repeating a
// held key sends a release and a press with one event time), and the key a
// coding window last acted on, whose repeats reach no widget until it is
// pressed anew (held down, it would otherwise type into the dialog the
// command opened).
class ReleaseWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            last_key = identity(*key);
            last_time = key->timestamp();
        } else if (event->type() == QEvent::KeyPress && spent) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (identity(*key) == spent_key) {
                if (key->isAutoRepeat() || repeats(*key))
                    return true;
                spent = false;
            }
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
    bool spent = false;
    quint64 spent_key = 0;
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

void KeyGuard::taken(const QKeyEvent& event)
{
    if (ReleaseWatch* w = watch()) {
        w->spent = true;
        w->spent_key = ReleaseWatch::identity(event);
    }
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
