// When a program polling the clock is put to sleep, and until when.
#include "emulated_pc/frontend/tick_wait_rest.h"

#include <gtest/gtest.h>

#include "emulated_pc/devices/tick_clock.h"
#include "emulated_pc/devices/vga_adapter.h"

namespace {

using namespace std::chrono_literals;

// Empty inputs, enough to fill the place that start() needs. The tests here only ask for wake
// times and look at no input.
class NoInputs final : public pc::MachineInputs {
public:
    void keyTyped(std::uint8_t) override {}
    void mouseMoved(int, int) override {}
    void buttonsChanged(std::uint16_t) override {}
    void stopRequested() override {}
};

class TickWaitRestTest : public ::testing::Test {
protected:
    // Builds a started rest around the fixture's screen and inputs, so that a test varies just the
    // clock and the permission.
    pc::TickWaitRest restOn(const pc::TickClock& clock, bool allowed) {
        pc::TickWaitRest rest;
        rest.start({screen, inputs, clock, allowed});
        return rest;
    }

    pc::VgaAdapter screen{0x13};
    NoInputs inputs;
    // Made anew with the fixture for each test, so a test begins at tick 0 or shortly after.
    pc::TickClock real = pc::TickClock::real();
};

TEST_F(TickWaitRestTest, AProgramReadingOneTickFourTimesSleepsUntilTheNextBegins) {
    // Tick 1000 is a minute away, however slowly the test itself runs.
    const pc::TickWaitRest rest = restOn(real, true);
    EXPECT_FALSE(rest.wakeTime(1000, 1).has_value());
    EXPECT_FALSE(rest.wakeTime(1000, 2).has_value()) << "a batch timed by two reads is not slept in";
    EXPECT_FALSE(rest.wakeTime(1000, 3).has_value());
    EXPECT_EQ(rest.wakeTime(1000, 4), real.reachedAt(1001));
    EXPECT_EQ(rest.wakeTime(1000, 400), real.reachedAt(1001));
}

// Each wake is the clock's own moment for the tick, not the last wake plus a
// tick's length rounded: successive wakes are a tick apart to the
// microsecond, and 1,193,182 ticks (about 18 hours) later the wake is
// exactly 65,536 seconds on.
TEST_F(TickWaitRestTest, WakesFollowTheClockWithoutDrift) {
    const pc::TickWaitRest rest = restOn(real, true);
    constexpr std::int32_t first = 2000;
    constexpr std::int32_t ticksIn65536Seconds = 1193182;
    const auto start = rest.wakeTime(first - 1, 4);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(*start, real.reachedAt(first));
    auto previous = *start;
    for (std::int32_t tick = first; tick < first + 100; ++tick) {
        const auto wake = rest.wakeTime(tick, 4);
        ASSERT_TRUE(wake.has_value());
        EXPECT_GE(*wake - previous, 54925us) << tick;
        EXPECT_LE(*wake - previous, 54926us) << tick;
        previous = *wake;
    }
    EXPECT_EQ(*rest.wakeTime(first + ticksIn65536Seconds - 1, 4) - *start, 65536s);
}

TEST_F(TickWaitRestTest, NoSleepCloseToTheTickOnTheVirtualClockOrWhenTurnedOff) {
    // After tick -1 comes tick 0, which began with the clock, so half a millisecond before it is
    // already past.
    EXPECT_FALSE(restOn(real, true).wakeTime(-1, 10).has_value()) << "tick 0 has begun already";
    EXPECT_FALSE(restOn(real, false).wakeTime(0, 10).has_value());
    // A virtual clock moves by being read, so sleeping would bring its next tick no nearer.
    const pc::TickClock virtualClock = pc::TickClock::virtualTicks(1000);
    EXPECT_FALSE(restOn(virtualClock, true).wakeTime(0, 10).has_value());
}

}  // namespace
