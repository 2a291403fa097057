// Counting mode: the number of data sets is the exit status, nothing else happens.
#include <gtest/gtest.h>

#include "viewer_session.h"

using namespace testing_support;

namespace {

void addTileFile(const std::filesystem::path& directory, const std::string& name = "A.dmp") {
    std::filesystem::create_directories(directory);
    writeBytes(directory / name, tileFileBytes({}));
}

}  // namespace

TEST(CountingMode, FewerThanFourArgumentsWithoutCountFlagIsMinusOne) {
    ViewerSession session;
    addTileFile(session.drive() / "DATA1");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"T1"}, {"T1", "T2", "T3"}, {"-"}, {"-X"}, {"C"}}) {
        const RunResult result = session.run(arguments);
        EXPECT_EQ(result.exitCode, 255) << arguments.size();
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("usage"), std::string::npos) << result.err;
    }
    EXPECT_FALSE(session.hasR());
    EXPECT_FALSE(fileExists(session.output("screen.png")));
}

TEST(CountingMode, CountFlagFormsCountDataSets) {
    ViewerSession session;
    addTileFile(session.drive() / "DATA1");
    addTileFile(session.drive() / "DATA2");
    addTileFile(session.drive() / "DATA3");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-C"}, {"-c"}, {"-Count"}, {"-Cx", "y", "z"}}) {
        EXPECT_EQ(session.run(arguments).exitCode, 3) << arguments[0];
    }
    EXPECT_FALSE(session.hasR());
    EXPECT_FALSE(fileExists(session.drive() / "arg"));
    // Counting mode never touches the screen.
    EXPECT_TRUE(eventsStartingWith(session.trace(), "video").empty());
}

TEST(CountingMode, NoDataSetsGivesZero) {
    ViewerSession session;
    EXPECT_EQ(session.run({"-c"}).exitCode, 0);
}

TEST(CountingMode, OnlyPlainDirectoriesHoldingOrdinaryTileFilesCount) {
    ViewerSession session;
    const auto& drive = session.drive();
    addTileFile(drive / "GOOD1");
    addTileFile(drive / "good2", "x.DMP");  // names match without regard to case

    addTileFile(drive / "ARCHIVE");
    setDosAttributes(drive / "ARCHIVE", 0x30);
    addTileFile(drive / "READONLY");
    setDosAttributes(drive / "READONLY", 0x11);
    addTileFile(drive / "HIDDEN");
    setDosAttributes(drive / "HIDDEN", 0x12);

    addTileFile(drive / "HIDTILES");
    setDosAttributes(drive / "HIDTILES" / "A.dmp", 0x22);
    addTileFile(drive / "SYSTILES");
    setDosAttributes(drive / "SYSTILES" / "A.dmp", 0x24);

    std::filesystem::create_directories(drive / "SUBONLY" / "INNER.DMP");
    addTileFile(drive / "NOTILES", "A.TXT");
    addTileFile(drive / "SET.2");                        // an extension: "*" does not find it
    addTileFile(drive / "LONGDIRECTORYNAME");            // not an 8.3 name: invisible
    writeBytes(drive / "LOOSE.DMP", tileFileBytes({}));  // a file is never a data set

    EXPECT_EQ(session.run({"-c"}).exitCode, 2);
}

TEST(CountingMode, ExitCodeKeepsTheLowEightBitsOfTheCount) {
    ViewerSession session;
    for (int i = 0; i < 257; ++i) {
        addTileFile(session.drive() / ("D" + std::to_string(i)));
    }
    EXPECT_EQ(session.run({"-c"}).exitCode, 1);
}

TEST(CountingMode, CurrentDirectoryTooLongToSearchFindsNoDataSets) {
    // "C:" and eight components of nine characters make 74; the last one
    // brings the text to 79 (the longest a search pattern leaves room for),
    // 80, or past the 99 that the current directory may hold at all.
    const struct {
        const char* last;
        int count;
        const char* diagnostic;
    } cases[] = {
        {"ABCD", 1, nullptr},
        {"ABCDE", 0, "too long to search"},
        {"ABCDEFGH/ABCDEFGH/ABCDEFGH", 0, "longer than 99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        ViewerSession session;
        std::filesystem::path start = session.drive();
        for (int i = 0; i < 8; ++i) {
            start /= "DEEPNAME";
        }
        start /= c.last;
        addTileFile(start / "DATA1");
        const RunResult result = runMosaic(start, {"-c"}, session.environment());
        EXPECT_EQ(result.exitCode, c.count);
        if (c.diagnostic != nullptr) {
            EXPECT_NE(result.err.find(c.diagnostic), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(result.err, "");
        }
    }
}
