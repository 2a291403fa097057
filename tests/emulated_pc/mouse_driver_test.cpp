// The int 33h driver: vector, reset, clamping, mickeys to units, granularity,
// and the two kinds of missing mouse.
#include "emulated_pc/devices/mouse_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pc::MousePresence;

TEST(MouseDriver, ResetInMode13CentresAndHidesThePointer) {
    pc::MouseDriver mouse(MousePresence::present);
    // Position, buttons and pointer all leave their reset values first, so the checks below prove
    // that reset itself restores each one.
    mouse.setPosition(10, 10);
    mouse.setButtons(3);
    mouse.showPointer();
    EXPECT_EQ(mouse.reset(0x13), 0xFFFF);
    const pc::MouseState state = mouse.state();
    // The centre of a range of 640 by 200 units, although mode 13h has only 320 columns of pixels.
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
    // Mode 03h has the range of mode 13h and reports odd columns as they are.
    mouse.reset(0x03);
    // Coordinates count as signed 16-bit numbers: 0xFFFF is -1 and 0xFF00 is -256, so both clamp
    // to 0 and not to the far edge.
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
    // Relative motion obeys the same limits. From 320, 100 the pointer would go to -680 across
    // and, at two mickeys a unit, 600 down.
    mouse.moveByMickeys(-1000, 1000);
    EXPECT_EQ(mouse.state().horizontal, 0);
    EXPECT_EQ(mouse.state().vertical, 199);
}

struct Motion {
    int horizontal, vertical;
};

TEST(MouseDriver, MotionInMickeysMovesOneUnitAcrossAndHalfAUnitDownEach) {
    // Every case starts at 320, 100. Down the screen two mickeys make a unit and the odd one stays
    // pending with its sign: 3 gives 101 with one left over, and one more gives 102. Motion past
    // an edge is dropped, unlike the pending half: 320 + 700 stops at 639, so the next -1 shows at
    // once as 638.
    const struct {
        std::vector<Motion> motions;
        int wantX, wantY;
    } cases[] = {
        {{{1, 1}}, 321, 100},
        {{{1, 1}, {1, 1}}, 322, 101},
        {{{-5, -2}}, 315, 99},
        {{{0, 3}}, 320, 101},
        {{{0, 3}, {0, 1}}, 320, 102},
        {{{0, -3}}, 320, 99},
        {{{0, -3}, {0, -1}}, 320, 98},
        {{{0, 1}, {0, 1}, {0, 1}}, 320, 101},
        // A half unit one way is cancelled by one the other way, not rounded.
        {{{0, 1}, {0, -1}}, 320, 100},
        {{{0, 1}, {0, -1}, {0, -1}}, 320, 100},
        {{{0, 1}, {0, -2}}, 320, 100},
        {{{0, 1}, {0, -3}}, 320, 99},
        // The half unit pending at the edge is kept.
        {{{0, -1000}, {0, 1}}, 320, 0},
        {{{0, -1000}, {0, 1}, {0, 1}}, 320, 1},
        {{{700, 500}, {-1, -1}}, 638, 199},
    };
    for (const auto& c : cases) {
        // A new driver for each case, so that no pending half unit leaks from one row of the table
        // into the next.
        pc::MouseDriver mouse(MousePresence::present);
        // Mode 03h shows odd columns, which mode 13h would hide in cases such as 321 and 315.
        mouse.reset(0x03);
        std::string motions;
        for (const Motion& m : c.motions) {
            mouse.moveByMickeys(m.horizontal, m.vertical);
            motions += " (" + std::to_string(m.horizontal) + "," + std::to_string(m.vertical) + ")";
        }
        EXPECT_EQ(mouse.state().horizontal, c.wantX) << motions;
        EXPECT_EQ(mouse.state().vertical, c.wantY) << motions;
    }
}

TEST(MouseDriver, ResetDropsTheHalfUnitPending) {
    pc::MouseDriver mouse(MousePresence::present);
    mouse.reset(0x13);
    // One mickey down leaves a half unit pending. If the second reset kept it, the next single
    // mickey would complete a unit and give 101 too early.
    mouse.moveByMickeys(0, 1);
    mouse.reset(0x13);
    mouse.moveByMickeys(0, 1);
    EXPECT_EQ(mouse.state().vertical, 100);
    mouse.moveByMickeys(0, 1);
    EXPECT_EQ(mouse.state().vertical, 101);
}

TEST(MouseDriver, ModesThreeTwentyAcrossReportEvenColumns) {
    // In modes 13h and 0Dh the lowest bit of the column is cleared, so 321 reads as 320. Rows are
    // never rounded: 50 stays 50 in every mode listed.
    const struct {
        std::uint8_t mode;
        std::uint16_t wantX;
    } cases[] = {{0x13, 320}, {0x0D, 320}, {0x03, 321}, {0x04, 321}, {0x0E, 321}, {0x12, 321}};
    for (const auto& c : cases) {
        pc::MouseDriver mouse(MousePresence::present);
        mouse.reset(c.mode);
        mouse.setPosition(321, 50);
        EXPECT_EQ(mouse.state().horizontal, c.wantX) << int(c.mode);
        EXPECT_EQ(mouse.state().vertical, 50) << int(c.mode);
    }
}

TEST(MouseDriver, EvenColumnsLoseNoMotion) {
    pc::MouseDriver mouse(MousePresence::present);
    mouse.reset(0x13);
    // The position underneath runs 321, 322, 323, 324, 325, and only the reported value is made
    // even. Storing the rounded value instead would lose each single mickey, and the pointer would
    // stay at 320.
    const std::uint16_t want[] = {320, 322, 322, 324, 324};
    for (const std::uint16_t x : want) {
        mouse.moveByMickeys(1, 0);
        EXPECT_EQ(mouse.state().horizontal, x);
    }
    // The right edge is still 639 inside the driver; the greatest column reported is 638.
    mouse.setPosition(639, 0);
    EXPECT_EQ(mouse.state().horizontal, 638);
}

TEST(MouseDriver, AbsentDriverHasAnEmptyVectorAndNoState) {
    pc::MouseDriver mouse(MousePresence::absent);
    // A zero vector tells a program that no driver is installed. Reset answers 0 as well, and the
    // setters below change nothing.
    EXPECT_EQ(mouse.interruptVector(), 0u);
    EXPECT_EQ(mouse.reset(0x13), 0);
    mouse.setPosition(100, 100);
    mouse.moveByMickeys(10, 10);
    mouse.setButtons(1);
    EXPECT_EQ(mouse.state().horizontal, 0);
    EXPECT_EQ(mouse.state().buttons, 0);
}

TEST(MouseDriver, FailingResetAnswersZeroFromAnInstalledDriver) {
    pc::MouseDriver mouse(MousePresence::resetFails);
    // The vector alone does not prove a working mouse: here it is set, and only the answer from
    // reset tells the difference.
    EXPECT_NE(mouse.interruptVector(), 0u);
    EXPECT_EQ(mouse.reset(0x13), 0);
}

}  // namespace
