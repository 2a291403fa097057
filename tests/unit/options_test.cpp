/*
 * Checks the decimal parser, the command-line options built on 16-bit fields, and the bounded text
 * joiner. The option tests read their results from the global viewer, so they first give it known
 * contents. Options are passed from argv[0] on, without a program name.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "base/viewer_state.h"

TEST(ParseDecimal, ReadsAsTheCLibraryConversionWithWrapAround) {
    // Values wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1. The lowest value is written as
    // -2147483647 - 1 because 2147483648 does not fit an int.
    const std::pair<const char*, std::int32_t> table[] = {
        {"200", 200}, {"  \t\n\v\f\r42", 42}, {"+7", 7},  {"-5", -5},        {"abc", 0},
        {"", 0},      {"12ab34", 12},         {"- 3", 0}, {"4294967297", 1}, {"2147483648", -2147483647 - 1},
        {"-0", 0},
    };
    for (const auto& [text, value] : table) {
        EXPECT_EQ(parseDecimal(text), value) << '"' << text << '"';
    }
}

TEST(ApplyOptions, NumbersKeepTheirLowSixteenBitsAndLettersAreCaseInsensitive) {
    const struct {
        const char* option;
        std::int16_t ViewerState::*field;
        std::int16_t value;
    } table[] = {
        {"-w200", &ViewerState::viewWidth, 200}, {"-W70000", &ViewerState::viewWidth, 4464},
        {"-W-5", &ViewerState::viewWidth, -5},   {"-Wabc", &ViewerState::viewWidth, 0},
        {"-W", &ViewerState::viewWidth, 0},      {"-h99", &ViewerState::viewHeight, 99},
        {"-X-1", &ViewerState::screenX, -1},     {"-y32768", &ViewerState::screenY, -32768},
    };
    for (const auto& row : table) {
        // 1234 is none of the expected values, so an option that leaves its field alone fails.
        // 70000 must arrive as 70000 - 65536 = 4464.
        viewer.viewWidth = viewer.viewHeight = viewer.screenX = viewer.screenY = 1234;
        char argument[32];
        std::snprintf(argument, sizeof argument, "%s", row.option);
        char* argv[] = {argument};
        applyOptions(1, argv, 0);
        EXPECT_EQ(viewer.*row.field, row.value) << row.option;
    }
}

TEST(ApplyOptions, LaterOptionsOverrideAndUnknownOnesChangeNothing) {
    viewer = ViewerState{};
    std::snprintf(viewer.dataDir, sizeof viewer.dataDir, "C:\\\\DATA1");
    std::string texts[] = {"-W10", "-D17", "-A3", "-Z", "-7", "-W20", "-Srun2"};
    std::vector<char*> argv;
    // The loop goes by reference because argv must point into texts itself; pointers into copies
    // would dangle.
    for (auto& text : texts) {
        argv.push_back(text.data());
    }
    applyOptions(static_cast<int>(argv.size()), argv.data(), 0);
    EXPECT_EQ(viewer.viewWidth, 20);
    EXPECT_EQ(viewer.viewHeight, 0);
    // The name given with -S is appended to dataDir after a single backslash, and the doubled one
    // already in dataDir is kept.
    EXPECT_STREQ(viewer.trajectoryPath, "C:\\\\DATA1\\run2");
    EXPECT_EQ(viewer.trajectoryFile, nullptr);
}

TEST(JoinText, FitsExactlyOrLeavesTheTextEmpty) {
    char out[6] = "xxxxx";
    // Five letters and the terminator fill all 6 bytes. The six letters below would need 7, and
    // the result is then emptied, not cut short.
    EXPECT_EQ(joinText(out, sizeof out, {"ab", "cde"}), 1);
    EXPECT_STREQ(out, "abcde");
    EXPECT_EQ(joinText(out, sizeof out, {"abc", "def"}), 0);
    EXPECT_STREQ(out, "");
}
