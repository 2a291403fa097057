// The virtual clock's values are exact: the n-th read is floor((n-1) * step).
#include "emulated_pc/devices/tick_clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The clock comes by value and the reads advance this copy, so each call in the tests starts from
// the state of the clock it was given.
std::vector<std::int64_t> firstReads(pc::TickClock clock, int count) {
    std::vector<std::int64_t> values;
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) values.push_back(clock.read());
    return values;
}

TEST(TickClock, VirtualReadsFollowTheStepExactly) {
    // The step is given in millionths of a tick: 2000000 is two ticks a read, 500000 half a tick.
    // With 1500000 the exact sums 0, 1.5, 3, 4.5, 6 are rounded down to 0, 1, 3, 4, 6.
    EXPECT_EQ(firstReads(pc::TickClock::virtualTicks(2000000), 5), (std::vector<std::int64_t>{0, 2, 4, 6, 8}));
    EXPECT_EQ(firstReads(pc::TickClock::virtualTicks(500000), 6), (std::vector<std::int64_t>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(firstReads(pc::TickClock::virtualTicks(1500000), 5), (std::vector<std::int64_t>{0, 1, 3, 4, 6}));
}

TEST(TickClock, ThousandthStepAddsOneTickPerThousandReads) {
    pc::TickClock clock = pc::TickClock::virtualTicks(1000);
    // Read 5001 is the first to reach 5, since 5000 steps of a thousandth lie before it.
    for (std::int64_t n = 1; n <= 5001; ++n) {
        const std::int64_t value = clock.read();
        ASSERT_EQ(value, (n - 1) / 1000) << "read " << n;
    }
    EXPECT_EQ(clock.current(), 5);
}

TEST(TickClock, SmallestStepStaysExactFarOut) {
    // 0.000001 added 3,000,000 times is 3 exactly; binary fractions would drift.
    pc::TickClock clock = pc::TickClock::virtualTicks(1);
    std::int64_t value = 0;
    // The first read returns 0 before any step is added, so 3,000,000 steps take 3,000,001 reads.
    for (int n = 0; n < 3000001; ++n) value = clock.read();
    EXPECT_EQ(value, 3);
}

TEST(TickClock, CurrentIsTheLastValueReadAndZeroBefore) {
    pc::TickClock clock = pc::TickClock::virtualTicks(2000000);
    EXPECT_EQ(clock.current(), 0);
    clock.read();
    clock.read();
    EXPECT_EQ(clock.current(), 2);
    // Asked twice on purpose: current() on a virtual clock must not move it on, as read() does.
    EXPECT_EQ(clock.current(), 2);
}

// readUntil counts the reads it skips, so the reads that follow carry on from there. Reads 38 and
// 39 give floor(11.1) and floor(11.4); read 40 gives floor(11.7), still 11, so a target of 12 is
// met at read 41 with exactly 12.0.
TEST(TickClock, ReadUntilSkipsToTheFirstReadThatReachesTheTarget) {
    pc::TickClock clock = pc::TickClock::virtualTicks(300000);
    EXPECT_EQ(clock.readUntil(10), 10);  // read 35 is floor(34 * 0.3) = 10
    EXPECT_EQ(clock.read(), 10);         // read 36: floor(10.5)
    EXPECT_EQ(clock.read(), 10);         // read 37: floor(10.8)
    EXPECT_EQ(clock.read(), 11);
    EXPECT_EQ(clock.readUntil(0), 11) << "never backwards, always one read on";  // read 39
    EXPECT_EQ(clock.readUntil(12), 12);                                          // read 41
}

TEST(TickClock, RealClockStartsAtZero) {
    pc::TickClock clock = pc::TickClock::real();
    EXPECT_FALSE(clock.isVirtual());
    EXPECT_EQ(clock.read(), 0) << "a tick is 54.9 ms";
}

TEST(TickClock, ZeroStepIsRefused) { EXPECT_THROW(pc::TickClock::virtualTicks(0), std::invalid_argument); }

TEST(TickClock, RealTicksStartWhereTheirMomentSays) {
    const pc::TickClock clock = pc::TickClock::real();
    // The coming tick is taken before its moment is asked for, so the sleep has something to wait
    // for.
    const std::int64_t next = clock.current() + 1;
    const auto moment = clock.reachedAt(next);
    std::this_thread::sleep_until(moment);
    // At least, not exactly: the thread may wake late, when further ticks have passed. The clock
    // is const here, so real time moves current() on without any read.
    EXPECT_GE(clock.current(), next);
    // 65,536 / 1,193,182 s is 54,925.4 us: whole microseconds round up.
    using std::chrono::microseconds;
    EXPECT_EQ(clock.reachedAt(1) - clock.reachedAt(0), microseconds(54926));
    // Rounding is done once on the whole span: five ticks are 274,627.006 us, which gives 274,628.
    // Five rounded ticks would add up to 274,630.
    EXPECT_EQ(clock.reachedAt(5) - clock.reachedAt(0), microseconds(274628));
    // With this many ticks the divisor cancels, and the span is a whole 65,536 seconds.
    EXPECT_EQ(clock.reachedAt(1193182) - clock.reachedAt(0), microseconds(std::int64_t{65536} * 1000000));
    // The tick count times 65,536,000,000 is about 1.4e20, more than 64 bits hold, so the
    // conversion cannot simply multiply first and divide afterwards.
    EXPECT_EQ(clock.reachedAt(0x7fffffff) - clock.reachedAt(0), microseconds(117951400783613));
}

}  // namespace
