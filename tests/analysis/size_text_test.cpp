// WIDTHxHEIGHT texts in the three forms the options take: pack's tile size,
// the viewport with its position, and render's scale.
#include "common/size_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/tool_error.h"

namespace {

using tool::SizeForm;
using tool::SizeText;

// The cases below show what each field permits: a capital X passes with capitalX, a +X+Y tail with
// positionDigits, a lone number with singleNumber. With no sideDigits set, a tile side may have
// eleven digits, while twenty nines, more than 64 bits can hold, are refused.
constexpr SizeForm tileSize{.capitalX = true};
constexpr SizeForm viewport{.sideDigits = 5, .positionDigits = 3};
constexpr SizeForm scale{.sideDigits = 2, .singleNumber = true};

// Folds the outcome into one string, so that refusals and accepted sizes share one expected
// column. The position is printed when the parser reports one, even at +0+0, which keeps "1x1" and
// "1x1+0+0" apart.
std::string shown(const std::optional<SizeText>& size) {
    if (!size) return "refused";
    std::string text = std::to_string(size->width) + "x" + std::to_string(size->height);
    if (size->positioned) text += "+" + std::to_string(size->x) + "+" + std::to_string(size->y);
    return text;
}

TEST(SizeText, EachFormAcceptsItsTextsAndRefusesTheRest) {
    const struct {
        const char* text;
        SizeForm form;
        // Holds the numbers after parsing, not the text as typed: leading zeros vanish, so
        // 99999x00001+999+000 is expected as 99999x1+999+0.
        const char* expected;
    } cases[] = {
        {"320x200", tileSize, "320x200"},
        {"320X200", tileSize, "320x200"},
        {"0320x0200", tileSize, "320x200"},
        {"99999999999x1", tileSize, "99999999999x1"},
        {"0x10", tileSize, "0x10"},
        {"99999999999999999999x1", tileSize, "refused"},
        {"320by200", tileSize, "refused"},
        {"320", tileSize, "refused"},
        {"x200", tileSize, "refused"},
        {"320x", tileSize, "refused"},
        {"-5x200", tileSize, "refused"},
        {"+5x200", tileSize, "refused"},
        {" 320x200", tileSize, "refused"},
        {"320x200 ", tileSize, "refused"},
        {"320x200x5", tileSize, "refused"},
        {"320x200+1+2", tileSize, "refused"},
        {"", tileSize, "refused"},

        {"256x160", viewport, "256x160"},
        {"256x160+48+16", viewport, "256x160+48+16"},
        {"99999x00001+999+000", viewport, "99999x1+999+0"},
        {"100000x1", viewport, "refused"},
        {"1x100000", viewport, "refused"},
        {"1x1+1000+0", viewport, "refused"},
        {"1x1+0+1000", viewport, "refused"},
        {"256X160", viewport, "refused"},
        {"256x160+48", viewport, "refused"},
        {"256x160+48+", viewport, "refused"},
        {"256x160+48+16+1", viewport, "refused"},
        {"256x160-48-16", viewport, "refused"},
        {"256", viewport, "refused"},

        {"5", scale, "5x5"},
        {"5x6", scale, "5x6"},
        {"00", scale, "0x0"},
        {"99x01", scale, "99x1"},
        {"100", scale, "refused"},
        {"5x100", scale, "refused"},
        {"5X6", scale, "refused"},
        {"5x", scale, "refused"},
        {"5x6+1+1", scale, "refused"},
        {"x6", scale, "refused"},
    };
    for (const auto& c : cases) {
        // The text is quoted in the message so that the empty case and those with a space at
        // either end can be told apart.
        EXPECT_EQ(shown(tool::parseSizeText(c.text, c.form)), c.expected) << '"' << c.text << '"';
    }
}

TEST(SizeText, TheScaleIsOneToSixteenEachWayWithItsOwnMessages) {
    // parseScale doubles a single factor, so 3 gives the pair (3, 3).
    EXPECT_EQ(tool::parseScale("3"), std::make_pair(3, 3));
    EXPECT_EQ(tool::parseScale("16x1"), std::make_pair(16, 1));
    const struct {
        const char* text;
        // Two refusals with their own wording: a text of the right form but out of range, such as
        // 17x2, names the range; 200 has three digits, fails the form itself and gets the other
        // message.
        const char* message;
    } refused[] = {
        {"0", "--scale 0: each factor must be 1 to 16"},
        {"17x2", "--scale 17x2: each factor must be 1 to 16"},
        {"2x0", "--scale 2x0: each factor must be 1 to 16"},
        {"2x3x4", "--scale 2x3x4: expected N or ACROSSxDOWN, e.g. 5x6"},
        {"200", "--scale 200: expected N or ACROSSxDOWN, e.g. 5x6"},
    };
    for (const auto& r : refused) {
        try {
            tool::parseScale(r.text);
            // Reached when nothing was thrown; without it a wrongly accepted text would pass
            // unnoticed.
            ADD_FAILURE() << r.text << " was accepted";
        } catch (const tool::InputError& error) {
            // Both sides are C strings, so their characters must be compared; EXPECT_EQ would
            // compare the pointers.
            EXPECT_STREQ(error.what(), r.message);
        }
    }
}

}  // namespace
