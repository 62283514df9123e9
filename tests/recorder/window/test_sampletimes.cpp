// Sample times through the recorder window: pen events with known time
// stamps go through the Qt tablet layer into the poll, and the rows' times
// must be the events' own, whatever the poll's rhythm. The window runs
// headless with the fake clock (support/recorderharness.h).

#include "support/recorderwindowtest.h"
#include "support/tempdir.h"

#include "recorder/dataio/trialtiming.h"

#include "penvora/commonio.h"
#include "penvora/fileio.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTabletEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace penvora;
using namespace penvora::recorder;
using penvora::testing::ConfigScript;
using penvora::testing::RecorderWindowTest;

namespace {

constexpr std::uint64_t kWrap = std::uint64_t(1) << 32;

class SampleTimes : public RecorderWindowTest {
protected:
    int events = 0;

    void start(const std::string& csv = "target_id,target\n1,cat\n2,dog\n", ConfigScript config = {})
    {
        RecorderWindowTest::start(csv, std::move(config));
    }

    // One pen event on the window at a new position, stamped `time` ms (0:
    // no time stamp).
    void pen(std::uint64_t time, double pressure = 0.5, QEvent::Type type = QEvent::TabletMove)
    {
        QWindow* window = w().windowHandle();
        // A new position every time around the window's middle (its edges
        // may lie beyond the tablet's area): rows of 200 pixels.
        const QPointF pos(window->width() / 2 - 100 + events % 200, window->height() / 2 - 20 + events / 200);
        ++events;
        const Qt::MouseButtons buttons = pressure > 0 ? Qt::LeftButton : Qt::NoButton;
        QTabletEvent event(type, pos, window->mapToGlobal(pos.toPoint()), QTabletEvent::Stylus, QTabletEvent::Pen,
                           pressure, 0, 0, 0, 0, 0, Qt::NoModifier, 1, Qt::LeftButton, buttons);
        event.setTimestamp(static_cast<ulong>(time));
        QCoreApplication::sendEvent(window, &event);
    }
    // `n` pen events `step` ms apart from `first` ms on.
    void burst(std::uint64_t first, int n, std::uint64_t step = 5, double pressure = 0.5)
    {
        for (int k = 0; k < n; ++k)
            pen(first + static_cast<std::uint64_t>(k) * step, pressure);
    }

    std::vector<TrajectoryPoint> rows() { return load_trajectory(w().current_active_trajectory->full_path()); }
    std::vector<double> times_ms()
    {
        std::vector<double> out;
        for (const TrajectoryPoint& p : rows())
            out.push_back(p.t * 1000);
        return out;
    }
    std::string console() const { return h.console.str(); }
};

void expect_times(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1.0) << "row " << i;
}

std::vector<double> steps(double first, int n, double step = 5)
{
    std::vector<double> out;
    for (int k = 0; k < n; ++k)
        out.push_back(first + k * step);
    return out;
}

} // namespace

TEST_F(SampleTimes, RowsStepAtTheEventsOwnIntervalsAcrossPollsAndAWrappingClock)
{
    // Ten events 5 ms apart in one poll, then ten more in the next: the
    // first sample starts the trial (its row is at 0) and every row keeps its
    // event's time. The second set crosses the 32-bit wrap of the
    // millisecond counter.
    const struct {
        const char* name;
        std::uint64_t first;
    } clocks[] = {{"plain", 1000}, {"wrapping", kWrap - 72}};
    for (const auto& c : clocks) {
        SCOPED_TRACE(c.name);
        start();
        burst(c.first, 10);
        h.poll();
        burst(c.first + 50, 10);
        h.poll();
        expect_times(times_ms(), steps(0, 20));
        EXPECT_EQ(w().current_active_trajectory->timing().summary().repeated_times, 0U);
        h.click_ok();
        h.next();
        ASSERT_NE(console().find("20 samples, median interval 5.0 ms (200 Hz), 0 repeated times, largest on-tablet "
                                 "gap 5.0 ms, 0 lost packets\n"),
                  std::string::npos)
            << console();
        h.end_session();
        h.console.str({});
        folder = dir.mkdir(std::string("session_") + c.name);
    }
}

TEST_F(SampleTimes, EventsWithoutTimeStampsTakeThePollsReading)
{
    start();
    burst(0, 10, 0); // the layer gets no times
    h.poll();
    burst(0, 3, 0);
    h.poll();
    expect_times(times_ms(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 50, 50});

    h.click_ok();
    h.next();
    EXPECT_NE(console().find("13 samples, median interval 0.0 ms (no rate: most samples share their time), 11 repeated "
                             "times, largest on-tablet gap 50.0 ms, 0 lost packets, 13 samples timed at the poll\n"),
              std::string::npos)
        << console();
    const auto table = dataio::load_trial_timing(folder);
    ASSERT_TRUE(table && table->size() == 1U);
    EXPECT_EQ((*table)[0].samples_without_time, 13U);
}

TEST_F(SampleTimes, PenLiftRowsTakeTheLiftingSamplesTime)
{
    start();
    pen(2000, 0.5, QEvent::TabletPress);
    pen(2007);
    pen(2012, 0, QEvent::TabletRelease);
    pen(2030, 0); // hovering
    h.poll();
    const std::vector<TrajectoryPoint> r = rows();
    ASSERT_EQ(r.size(), 5U);
    expect_times(times_ms(), {0, 7, 12, 12, 30});
    EXPECT_EQ(r[2].z, 0);
    EXPECT_EQ(r[3].z, 0);
    EXPECT_EQ(r[2].x, r[3].x);
    const dataio::TrajectoryTiming t = w().current_active_trajectory->timing().summary();
    EXPECT_EQ(t.samples, 4U) << "the lift's two rows are one sample";
    EXPECT_EQ(t.repeated_times, 0U);
    EXPECT_DOUBLE_EQ(*t.largest_on_tablet_gap_ms, 7.0);
}

TEST_F(SampleTimes, ATrialStartedByItsSoundKeepsTheTargetAndSoundTimes)
{
    const std::string sounds = dir.mkdir("sounds");
    start("target_id,target,sound_file_name\n1,cat,cat.mp3\n2,dog,dog.mp3\n",
          {std::nullopt, std::nullopt, QString::fromStdString(sounds), true});
    // The target was shown at this reading; the experimenter plays its sound
    // 1.5 s later.
    h.clock.advance_ticks(15000);
    w().play_btn->click();
    ASSERT_TRUE(w().trial_started);
    const std::int64_t pressed = h.clock.ticks;
    // The pen comes 5 ms after the press, and moves on for 45 ms; the poll
    // reads the clock right after the last event.
    burst(700000, 10);
    h.poll();
    expect_times(times_ms(), steps(5, 10));
    EXPECT_EQ(w().current_active_trajectory->start_time, pressed);

    h.click_ok();
    h.next();
    const auto table = dataio::load_trial_timing(folder);
    ASSERT_TRUE(table && table->size() == 1U);
    const dataio::TrialTimingRecord& r = (*table)[0];
    EXPECT_EQ(r.trial_id, 1);
    EXPECT_EQ(r.target_id, "1");
    EXPECT_EQ(r.target_shown_ticks, -15000);
    EXPECT_EQ(r.sound_started_ticks, 0);
    EXPECT_NE(read_file(join_path(folder, "trial_timing.csv")).find("\n1,1,-1.5,0.0,0,0\n"), std::string::npos);
}

TEST_F(SampleTimes, LostPacketsAreCountedPerTrial)
{
    start();
    // More events than the layer's queue holds before the poll reads it: the
    // last six are lost, and the serial numbers after them show the gap.
    const int queued = static_cast<int>(wintab::PacketQueue::default_capacity);
    burst(10000, queued + 6, 1);
    for (int p = 0; p * wintab::PACKET_BLOCK_SIZE < queued; ++p)
        h.poll();
    burst(20000, 2, 1);
    h.poll();
    // A packet at 0, 0 ends a poll: the packets after it never become rows.
    h.feed(500, 500, 0);
    h.feed(0, 0, 0);
    h.feed(510, 500, 0);
    h.feed(520, 500, 0);
    h.poll();

    h.click_ok();
    h.next();
    EXPECT_NE(console().find(", 8 lost packets"), std::string::npos) << console();
    const auto table = dataio::load_trial_timing(folder);
    ASSERT_TRUE(table && table->size() == 1U);
    EXPECT_EQ((*table)[0].lost_packets, 8U);

    // The next trial counts its own.
    h.hover({QPoint(600, 600), QPoint(610, 600)});
    h.click_ok();
    h.next();
    const auto again = dataio::load_trial_timing(folder);
    ASSERT_TRUE(again && again->size() == 2U);
    EXPECT_EQ((*again)[1].lost_packets, 0U);
}
