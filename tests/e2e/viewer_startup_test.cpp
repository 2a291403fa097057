// Viewer mode from "arg" to "r": data-set choice, options, statuses and the
// order of the start-up and shut-down steps.
#include <gtest/gtest.h>

#include <algorithm>

#include "viewer_session.h"

using namespace testing_support;

namespace {

// Drives the viewer through a ViewerSession and judges it from outside, by its exit code, its
// output, the file r and the trace. SetUp leaves one data set, DATA1, and a script that ends the
// viewer at its start. A test then adds data sets, an arg file, options or variables, runs the
// viewer and reads back what the run left. The helpers read the session's trace at the moment of
// the call, so they have to follow the run they are about.
class ViewerStartup : public ::testing::Test {
protected:
    void SetUp() override {
        writeDataSet(session.drive() / "DATA1", plainTile(320, 200));
        session.writeScript(escapeAtStart);
    }

    std::vector<std::string> fileOpens() const { return eventsStartingWith(session.trace(), "file open"); }

    // Looks for a line that ends in a space and then the event, so the tick number in front does
    // not matter: "0 exit 0000" answers to "exit 0000". The event must be given up to the end of
    // its line.
    bool traced(const std::string& event) const {
        const auto lines = session.trace();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            // The size test has to come first. On a shorter line the unsigned subtraction would
            // wrap around, and compare() would throw.
            return line.size() > event.size() && line.compare(line.size() - event.size(), event.size(), event) == 0 &&
                   line[line.size() - event.size() - 1] == ' ';
        });
    }

    ViewerSession session;
};

}  // namespace

TEST_F(ViewerStartup, NormalEndWritesZeroStatusAndPutsTheModeBack) {
    const RunResult result = session.runViewer();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(session.r(), (Bytes{0x00, 0x00}));
    const auto video = eventsStartingWith(session.trace(), "video");
    // An ASSERT, because the lines below index the vector and would read past its end if events
    // were missing.
    ASSERT_EQ(video.size(), 4u);
    EXPECT_EQ(video[0], "video get-mode -> 03");
    EXPECT_EQ(video[1], "video set-mode 13");
    EXPECT_EQ(video[2], "video get-mode -> 13");
    EXPECT_EQ(video[3], "video set-mode 03");
    EXPECT_TRUE(traced("exit 0000"));
    EXPECT_TRUE(traced("mouse reset -> FFFF"));
    EXPECT_TRUE(traced("mouse set-pos 320 100"));
    EXPECT_EQ(session.screenshot().at(0, 0), 20) << "the first erase outlines an empty rectangle at (0, 0)";
}

TEST_F(ViewerStartup, TilePathsGetTheExtensionOnlyWhenTheyLackItExactly) {
    // The four backslashes in these literals are two in the traced path. The extension is compared
    // with its case, so TILE1.DMP gets a second one, while the file itself is found in either
    // case: t1 opens T1.dmp.
    const struct {
        const char* name;
        const char* openEvent;
        int status;
    } cases[] = {
        {"tile1", "file open \"C:\\\\DATA1\\tile1.dmp\" rb -> fail", 101},
        {"tile1.dmp", "file open \"C:\\\\DATA1\\tile1.dmp\" rb -> fail", 101},
        {"TILE1.DMP", "file open \"C:\\\\DATA1\\TILE1.DMP.dmp\" rb -> fail", 101},
        {"t1", "file open \"C:\\\\DATA1\\t1.dmp\" rb -> ok", 0},
    };
    for (const auto& c : cases) {
        const RunResult result = session.run({c.name, "T2", "T3", "T4"});
        EXPECT_EQ(result.exitCode, c.status) << c.name;
        const auto opens = fileOpens();
        // There are at least two opens, as arg is tried before the first tile. No arg file exists
        // here, so that first open fails and the run still goes on.
        ASSERT_GE(opens.size(), 2u);
        EXPECT_EQ(opens[0], "file open \"arg\" rb -> fail");
        EXPECT_EQ(opens[1], c.openEvent);
    }
}

TEST_F(ViewerStartup, ArgSelectsTheDataSetInDirectoryOrder) {
    TileLayout layout;
    layout.width = 320;
    layout.height = 200;
    // Together with DATA1 from SetUp this gives three directories, so the indexes 0, 1 and 2 fall
    // on DATA0, DATA1 and DATA2.
    writeDataSet(session.drive() / "DATA0", layout);
    writeDataSet(session.drive() / "DATA2", layout);
    const struct {
        Bytes arg;
        const char* directory;
    } cases[] = {
        {{}, "DATA0"},
        {{0x01, 0x00}, "DATA1"},
        {{0x02, 0x00, 0x07}, "DATA2"},  // only the first two bytes count
        {{0x01}, "DATA1"},              // one byte: the missing high byte is 0
    };
    for (const auto& c : cases) {
        // Takes away the arg file of the round before, so that the empty case really runs without
        // one and gets index 0.
        std::filesystem::remove(session.drive() / "arg");
        if (!c.arg.empty()) {
            session.writeArg(c.arg);
        }
        const RunResult result = session.runViewer();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const auto opens = fileOpens();
        ASSERT_GE(opens.size(), 2u);
        EXPECT_EQ(opens[1], std::string("file open \"C:\\\\") + c.directory + "\\T1.dmp\" rb -> ok");
    }
}

TEST_F(ViewerStartup, IndexWithoutDataSetEndsAtOnceLeavingGraphicsModeAndNoR) {
    // Only DATA1 exists, at index 0, so even index 1 is already past the end.
    for (const Bytes& arg : {Bytes{0xFF, 0xFF}, Bytes{0x01, 0x00}}) {
        session.writeArg(arg);
        const RunResult result = session.runViewer();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_FALSE(session.hasR());
        const auto video = eventsStartingWith(session.trace(), "video");
        ASSERT_EQ(video.size(), 2u);
        EXPECT_EQ(video[1], "video set-mode 13");
        EXPECT_TRUE(fileExists(session.output("screen.png")));
    }
}

TEST_F(ViewerStartup, OptionsReportOnlyIllegalArgumentsAndGoOn) {
    // The arguments without a leading dash are the ones reported. "-Z", "-" and "-7" pass without
    // a message, and none of them changes the exit code.
    const RunResult result =
        session.runViewer({"-D17", "-A3", "-Z", "-", "-7", "view", "-W200", "another one", "-h100"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Illegal argument \"view\".\nIllegal argument \"another one\".\n");
}

TEST_F(ViewerStartup, StatusTableEndToEnd) {
    // 256 x 256 is 65,536, one more than 16 bits can hold. The last two cases differ in free
    // memory alone: with 300,000 bytes the view buffer fits and the zoom buffer is the one that
    // fails.
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::map<std::string, std::string> environment;
        int status;
    } cases[] = {
        {"no mouse driver", {}, {{"MOSAIC_MOUSE", "absent"}}, 5},
        {"mouse reset fails", {}, {{"MOSAIC_MOUSE", "reset-fails"}}, 5},
        {"replay file missing", {"-Lnothing"}, {}, 105},
        {"viewport buffer of 65,536 bytes", {"-W256", "-H256"}, {}, 52},
        {"negative viewport width", {"-W-5"}, {}, 52},
        {"zero viewport height", {"-H"}, {}, 52},
        {"view buffer beyond free memory", {}, {{"MOSAIC_MEMORY", "260000"}}, 52},
        {"zoom buffer beyond free memory", {}, {{"MOSAIC_MEMORY", "300000"}}, 53},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a run that wrote no r could pass on the file left by the case before.
        std::filesystem::remove(session.drive() / "r");
        ViewerSession& s = session;
        auto saved = s.environment();
        for (const auto& [name, value] : c.environment) {
            s.environment()[name] = value;
        }
        const RunResult result = s.runViewer(c.options);
        // Put back before the checks, so that the variables of one case do not reach the next.
        s.environment() = saved;
        EXPECT_EQ(result.exitCode, c.status) << result.err;
        // The status is stored as two bytes, low byte first. The statuses here are below 256, so
        // the second byte is 0: 105 gives 69 00.
        const Bytes expected = {static_cast<std::uint8_t>(c.status), 0x00};
        EXPECT_EQ(session.r(), expected);
        EXPECT_TRUE(traced("video set-mode 03")) << "the mode is put back";
        EXPECT_NE(result.err, "") << "a fatal status names what failed";
    }
}

TEST_F(ViewerStartup, QuietSilencesDiagnostics) {
    session.environment()["MOSAIC_QUIET"] = "1";
    const RunResult result = session.runViewer({"-Lnothing"});
    EXPECT_EQ(result.exitCode, 105);
    EXPECT_EQ(result.err, "");
}

TEST_F(ViewerStartup, ReplayFilePathThatDoesNotFitFailsCleanly) {
    TileLayout layout;
    writeDataSet(session.drive() / "LONGNAME" / "DEEPER01" / "DEEPER02" / "DEEPER03" / "DATA", layout);
    // Seen from the drive this directory is C:\LONGNAME\DEEPER01\DEEPER02\DEEPER03, 38 characters.
    // The separator and REPLAY01.TRJ add 13, which makes 51 and passes the limit of 49.
    const auto start = session.drive() / "LONGNAME" / "DEEPER01" / "DEEPER02" / "DEEPER03";
    const RunResult result = runMosaic(start, {"T1", "T2", "T3", "T4", "-LREPLAY01.TRJ"}, session.environment());
    EXPECT_EQ(result.exitCode, 105);
    EXPECT_NE(result.err.find("longer than 49"), std::string::npos) << result.err;
    EXPECT_EQ(readBytes(start / "r"), (Bytes{0x69, 0x00}));
}

TEST_F(ViewerStartup, MouseIsResetAfterTheBuffersAndCentredBeforeTheProbe) {
    session.runViewer();
    const auto lines = session.trace();
    // Gives the index of the first line containing the event. An event that is absent gets
    // lines.size(), so it cannot pass as the earlier one of a pair.
    auto position = [&](const std::string& event) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(event) != std::string::npos; }) -
               lines.begin();
    };
    EXPECT_LT(position("T4.dmp"), position("mouse reset"));
    EXPECT_LT(position("mouse reset"), position("mouse set-pos 320 100"));
    EXPECT_LT(position("mouse set-pos 320 100"), position("clock"));
}
