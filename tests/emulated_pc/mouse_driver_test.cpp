// The int 33h driver: vector, reset, clamping, and the two kinds of missing mouse.
#include <gtest/gtest.h>

#include "emulated_pc/devices/mouse_driver.h"

namespace {

using pc::MousePresence;

TEST(MouseDriver, ResetInMode13CentresAndHidesThePointer) {
    pc::MouseDriver mouse(MousePresence::present);
    mouse.setPosition(10, 10);
    mouse.setButtons(3);
    mouse.showPointer();
    EXPECT_EQ(mouse.reset(0x13), 0xFFFF);
    const pc::MouseState state = mouse.state();
    EXPECT_EQ(state.horizontal, 320);
    EXPECT_EQ(state.vertical, 100);
    EXPECT_EQ(state.buttons, 0);
    EXPECT_FALSE(mouse.pointerShown());
    mouse.showPointer();
    EXPECT_TRUE(mouse.pointerShown());
    EXPECT_NE(mouse.interruptVector(), 0u);
}

TEST(MouseDriver, SetPositionClampsIntoTheRange) {
    pc::MouseDriver mouse(MousePresence::present);
    mouse.reset(0x13);
    const struct {
        std::uint16_t x, y, wantX, wantY;
    } cases[] = {
        {0, 0, 0, 0},        {639, 199, 639, 199},   {640, 200, 639, 199},
        {1000, 50, 639, 50}, {0xFFFF, 0xFF00, 0, 0}, {320, 100, 320, 100},
    };
    for (const auto& c : cases) {
        mouse.setPosition(c.x, c.y);
        EXPECT_EQ(mouse.state().horizontal, c.wantX) << c.x;
        EXPECT_EQ(mouse.state().vertical, c.wantY) << c.y;
    }
    mouse.moveBy(-1000, 1000);
    EXPECT_EQ(mouse.state().horizontal, 0);
    EXPECT_EQ(mouse.state().vertical, 199);
}

TEST(MouseDriver, AbsentDriverHasAnEmptyVectorAndNoState) {
    pc::MouseDriver mouse(MousePresence::absent);
    EXPECT_EQ(mouse.interruptVector(), 0u);
    EXPECT_EQ(mouse.reset(0x13), 0);
    mouse.setPosition(100, 100);
    mouse.setButtons(1);
    EXPECT_EQ(mouse.state().horizontal, 0);
    EXPECT_EQ(mouse.state().buttons, 0);
}

TEST(MouseDriver, FailingResetAnswersZeroFromAnInstalledDriver) {
    pc::MouseDriver mouse(MousePresence::resetFails);
    EXPECT_NE(mouse.interruptVector(), 0u);
    EXPECT_EQ(mouse.reset(0x13), 0);
}

}  // namespace
