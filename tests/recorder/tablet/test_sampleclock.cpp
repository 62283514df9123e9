#include "recorder/tablet/sampleclock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace penvora::recorder::wintab;

namespace {

// Packets stamped with the given platform times (ms).
std::vector<PACKET> stamped(const std::vector<std::uint32_t>& times)
{
    std::vector<PACKET> out;
    for (std::uint32_t t : times) {
        PACKET p{};
        p.pkTime = t;
        out.push_back(p);
    }
    return out;
}

std::vector<std::int64_t> map(SampleClock& clock, std::int64_t poll_ticks, const std::vector<std::uint32_t>& times)
{
    const std::vector<PACKET> packets = stamped(times);
    std::vector<std::int64_t> taken_at(packets.size());
    clock.map_poll(poll_ticks, packets.data(), static_cast<int>(packets.size()), taken_at.data());
    return taken_at;
}

std::vector<std::uint32_t> every_5ms(std::uint32_t first, int n)
{
    std::vector<std::uint32_t> out;
    for (int k = 0; k < n; ++k)
        out.push_back(first + static_cast<std::uint32_t>(5 * k));
    return out;
}

std::vector<std::int64_t> ticks_back_from(std::int64_t last, int n, std::int64_t step = 50)
{
    std::vector<std::int64_t> out;
    for (int k = 0; k < n; ++k)
        out.push_back(last - (n - 1 - k) * step);
    return out;
}

} // namespace

TEST(SampleClock, ABurstKeepsItsIntervalsAndTheTrialKeepsItsOffset)
{
    SampleClock clock;
    // Ten samples 5 ms apart, the newest read right away: it is the poll's
    // own reading, the others lie 5 ms apart before it.
    EXPECT_EQ(map(clock, 100000, every_5ms(7000, 10)), ticks_back_from(100000, 10));
    clock.restart_trial();

    // The next poll comes 12 ms after its newest sample: the samples keep
    // their place on the trial's clock, 12 ms before the poll.
    EXPECT_EQ(map(clock, 100620, every_5ms(7050, 10)), ticks_back_from(100500, 10));
    EXPECT_EQ(clock.offset(), 100000 - 70450);

    // A sample delivered with less delay than any before improves the
    // estimate; the running trial keeps its offset (the sample lands 5 ms
    // after its poll)...
    EXPECT_EQ(map(clock, 101000, {7150}), std::vector<std::int64_t>{101050});
    // ...the next trial takes it; without a trial the estimate is used at once.
    clock.restart_trial();
    EXPECT_EQ(clock.offset(), 101000 - 71500);
    clock.end_trial();
    EXPECT_EQ(map(clock, 102000, {7190}), std::vector<std::int64_t>{101400});
}

TEST(SampleClock, TheMillisecondCounterWrapsWithoutAStep)
{
    SampleClock clock;
    const std::uint32_t near_end = 0xFFFFFFFFu - 12; // 13 ms before the wrap
    const std::vector<std::uint32_t> first = every_5ms(near_end, 10);
    EXPECT_EQ(map(clock, 5000, first), ticks_back_from(5000, 10));
    clock.restart_trial();
    std::vector<std::uint32_t> second;
    for (int k = 10; k < 20; ++k)
        second.push_back(near_end + static_cast<std::uint32_t>(5 * k)); // past 2^32: small numbers
    ASSERT_LT(second.back(), 100U);
    EXPECT_EQ(map(clock, 5500, second), ticks_back_from(5500, 10));
}

TEST(SampleClock, SamplesWithoutATimeTakeThePollsReading)
{
    SampleClock clock;
    EXPECT_EQ(map(clock, 3000, {0, 0, 0}), (std::vector<std::int64_t>{3000, 3000, 3000}));
    EXPECT_EQ(clock.offset(), std::nullopt);
    // Mixed: the timed ones are mapped, the others keep the poll's reading.
    EXPECT_EQ(map(clock, 3500, {0, 400, 0, 420}), (std::vector<std::int64_t>{3500, 3300, 3500, 3500}));
}

TEST(SampleClock, AChangedPlatformClockIsEstimatedAgain)
{
    SampleClock clock;
    map(clock, 10000, {1000});
    clock.restart_trial();
    // 10 s back on the platform's clock: the old offset would put the sample
    // 10 s before its poll.
    EXPECT_EQ(map(clock, 10500, {std::uint32_t(1000 - 10000 + 40), std::uint32_t(1000 - 10000 + 50)}),
              (std::vector<std::int64_t>{10400, 10500}));
    // 10 s ahead: the kept offset would put the samples 10 s after the poll.
    EXPECT_EQ(map(clock, 11000, {1050 + 10000}), std::vector<std::int64_t>{11000});
    // Small steps back (a platform that does not promise increasing times)
    // are the samples' own.
    EXPECT_EQ(map(clock, 11500, {11100, 11095}), (std::vector<std::int64_t>{11500, 11450}));
}

TEST(SampleClock, TheEstimateComesFromTheLastMinute)
{
    // A platform clock 1 ms slower per 10 s than the recorder's: the
    // difference grows, and an estimate kept forever would put new samples
    // ever earlier than they were taken.
    SampleClock clock;
    map(clock, 100000, {1000});
    EXPECT_EQ(clock.offset(), 100000 - 10000);
    map(clock, 100000 + 300000, {31000 - 3}); // 30 s later, 3 ms slower
    EXPECT_EQ(clock.offset(), 100000 - 10000) << "the older poll is still within the minute";
    map(clock, 100000 + 610000, {62000 - 6}); // 61 s after the first
    EXPECT_EQ(clock.offset(), 400000 - 309970);
}

TEST(SampleClock, LostPacketsAreTheGapsInSerialNumbers)
{
    const struct {
        std::uint32_t previous, serial, lost;
    } cases[] = {
        {1, 2, 0}, {1, 5, 3}, {7, 7, 0}, {7, 3, 0} /* a new context */, {0xFFFFFFFFu, 1, 1} /* wrap */,
    };
    for (const auto& c : cases)
        EXPECT_EQ(packets_lost_between(c.previous, c.serial), c.lost) << c.previous << " -> " << c.serial;
}
