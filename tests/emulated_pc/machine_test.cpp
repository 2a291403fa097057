// The services on a machine built in-process: traces, scripted input, the
// clock's switch-off, exits and stop requests, screenshots at the end.
#include "emulated_pc/machine.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "emulated_pc/harness/screenshot.h"
#include "platform/pc_services.h"
#include "test_files.h"

namespace {

// Calls the pc services as a program would, on a machine configured in this process, and checks
// their results together with the trace, screenshots and exit codes. A test first adjusts config,
// then calls configureMachine(), and only then uses the services, which all act on that one
// machine. Tests of a program's end mostly run it in a forked child, while the parent reads the
// files the child left in the shared directory. Time is virtual by default and moves with tick
// reads and key waits.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

class MachineTest : public ::testing::Test {
protected:
    // Only fills in config. Each test configures the machine itself, so it can still change any
    // setting before that.
    void SetUp() override {
        // Forked death tests share this process's temporary directory.
        GTEST_FLAG_SET(death_test_style, "fast");
        drive.makeDirectory("data1");
        drive.writeFile("data1/T1.dmp", "0123456789");
        config.driveDirectory = drive.path();
        config.startDirectory = drive.path();
        config.tracePath = drive.at("trace.txt");
        config.quiet = true;
    }

    // Ends the machine even when an ASSERT has left the test early, and before the temporary
    // directory goes. It also runs after finishedTrace(), so finishing a second time has to be
    // harmless.
    void TearDown() override { pc::finishMachine(); }

    // Has to come before configureMachine(), which reads the script and refuses a bad one.
    void withScript(const std::string& text) {
        drive.writeFile("script.txt", text);
        config.scriptPath = drive.at("script.txt");
    }

    // Finishing comes first because tick reads are gathered into one line, and the last such line
    // is complete only when the run is over. The services must not be used again until a new
    // machine is configured.
    std::vector<std::string> finishedTrace() {
        pc::finishMachine();
        return linesOf(drive.readFile("trace.txt"));
    }

    testing_support::TempDir drive;
    pc::MachineConfig config;
};

TEST_F(MachineTest, TraceHasTheFixedFormsAndCollapsesTickReads) {
    pc::configureMachine(config);
    pcVideoGetMode();
    pcVideoSetMode(0x13);
    std::uint8_t dac[768];
    pcDacReadBlock(0, 256, dac);
    pcDacWriteBlock(0, 256, dac);
    pcMouseReset();
    pcMouseSetPosition(320, 100);
    PcFile* file = pcFileOpen("C:\\\\DATA1\\T1.dmp", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(pcFileOpen("C:\\\\DATA1\\T5.dmp", "rb"), nullptr);
    // At a thousandth of a tick for each read, the first 1000 reads return 0 and the last returns
    // 1. The trace starts a new line when the tick changes or another service is called, hence
    // x1000, x1 and, after the file calls, x2.
    for (int i = 0; i < 1001; ++i) pcReadTicks();
    char bytes[4];
    EXPECT_EQ(pcFileRead(bytes, 1, 4, file), 4u);
    EXPECT_EQ(pcFileClose(file), 0);
    pcReadTicks();
    pcReadTicks();

    EXPECT_EQ(finishedTrace(), (std::vector<std::string>{
                                   "0 video get-mode -> 03",
                                   "0 video set-mode 13",
                                   "0 dac read",
                                   "0 dac load",
                                   "0 mouse reset -> FFFF",
                                   "0 mouse set-pos 320 100",
                                   "0 file open \"C:\\\\DATA1\\T1.dmp\" rb -> ok",
                                   "0 file open \"C:\\\\DATA1\\T5.dmp\" rb -> fail",
                                   "0 clock read x1000 -> 0",
                                   "1 clock read x1 -> 1",
                                   "1 file read 5 1x4 -> 4",
                                   "1 file close 5 -> 0",
                                   "1 clock read x2 -> 1",
                               }));
}

TEST_F(MachineTest, ScriptEventsArriveWhenATickReadReachesThem) {
    // Half a tick for each read: successive reads return 0, 0, 1, 1, 2. An event for tick 1
    // therefore arrives with the third read.
    config.clockStepMillionths = 500000;
    withScript("0 key 65\n1 mouse 10 20\n1 buttons 2\n2 key 27\n");
    pc::configureMachine(config);
    pcMouseReset();
    EXPECT_EQ(pcKeyWaiting(), 0) << "nothing before the first tick read";
    EXPECT_EQ(pcReadTicks(), 0);
    ASSERT_EQ(pcKeyWaiting(), 1);
    EXPECT_EQ(pcReadKey(), 65);
    std::uint16_t x = 0, y = 0, buttons = 0;
    pcMouseReadState(&x, &y, &buttons);
    // A reset puts the pointer in the middle, and the script has not moved it yet.
    EXPECT_EQ(x, 320);
    EXPECT_EQ(pcReadTicks(), 0);
    EXPECT_EQ(pcReadTicks(), 1);
    pcMouseReadState(&x, &y, &buttons);
    EXPECT_EQ(x, 20) << "column 10 is driver position 20";
    EXPECT_EQ(y, 20);
    EXPECT_EQ(buttons, 2);
    pcMouseSetPosition(100, 50);
    pcMouseReadState(&x, &y, &buttons);
    EXPECT_EQ(x, 100) << "the program's own set-position holds until the next event";
    EXPECT_EQ(pcKeyWaiting(), 0);
    pcReadTicks();
    // The fifth read is the first to return 2, and it brings the key scripted for that tick.
    EXPECT_EQ(pcReadTicks(), 2);
    EXPECT_EQ(pcReadKey(), 27);
}

TEST_F(MachineTest, WaitingForAKeyLetsVirtualTimeRunToTheNextEvent) {
    withScript("50 key 13\n70 buttons 1\n90 key 27\n");
    pc::configureMachine(config);
    // By tick reads alone it would take 50,000 calls to get to this key. The waiting read moves
    // the clock there itself.
    EXPECT_EQ(pcReadKey(), 13);
    EXPECT_GE(pcReadTicks(), 50);
    // On the way from 50 to 90 the wait passes the button event at 70, which must not be lost.
    EXPECT_EQ(pcReadKey(), 27);
    std::uint16_t x, y, buttons;
    pcMouseReadState(&x, &y, &buttons);
    EXPECT_EQ(buttons, 1);
    const std::int32_t after = pcReadTicks();
    EXPECT_GE(after, 90);
    // The wait stops at the event and does not run past it.
    EXPECT_LT(after, 91);
    const auto trace = finishedTrace();
    // The script line comes first because the key arrived while the read was still waiting; the
    // read is written when it returns, but with the tick at which it began.
    EXPECT_EQ(trace[0], "50 script key 13");
    EXPECT_EQ(trace[1], "0 key read -> 13") << "a key read carries the tick of its call";
}

TEST_F(MachineTest, TickCountReachingTheLimitSwitchesOff) {
    // Two ticks for each read, so the reads return 0, 2 and so on up to 20. The next step gives
    // 22, which passes the limit of 21 without ever being equal to it.
    config.clockStepMillionths = 2000000;
    config.maxTicks = 21;
    // The message on stderr is part of what is checked below, so it must not be silenced.
    config.quiet = false;
    config.screenshotPath = drive.at("screen.png");
    pc::configureMachine(config);
    pcVideoSetMode(0x13);
    pcScreenMemory()[0] = 3;
    // The endless loop runs in a forked child, and only the switch-off can end it. The parent's
    // machine stays as it was before the fork.
    EXPECT_EXIT(
        {
            for (;;) pcReadTicks();
        },
        ::testing::ExitedWithCode(124), "switched off: the tick count reached MOSAIC_MAX_TICKS \\(21\\)");
    ASSERT_TRUE(fileExists(drive.at("screen.png")));
    EXPECT_EQ(pc::readIndexedPng(drive.at("screen.png")).pixels[0], 3);
    // Reads the child's trace directly, since finishedTrace() would first finish the parent's own
    // machine.
    const auto trace = linesOf(drive.readFile("trace.txt"));
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[trace.size() - 2], "20 clock read x1 -> 20");
    EXPECT_EQ(trace.back().rfind("22 switch-off ", 0), 0u) << trace.back();
}

TEST_F(MachineTest, WaitingForAKeyThatNeverComesEndsAtTheLimit) {
    // There is no script and so no key to come; the wait moves virtual time on until it meets this
    // limit.
    config.maxTicks = 500;
    pc::configureMachine(config);
    EXPECT_EXIT(pcReadKey(), ::testing::ExitedWithCode(124), "");
}

TEST_F(MachineTest, ExitWritesTheStatusAndTheScreenshot) {
    config.screenshotPath = drive.at("screen.png");
    pc::configureMachine(config);
    pcVideoSetMode(0x13);
    pcScreenMemory()[63999] = 200;
    const std::uint8_t colour[3] = {63, 21, 1};
    pcDacWriteBlock(200, 1, colour);
    pcVideoSetMode(0x03);
    // Written after mode 13h was left, so it must not show up in the picture.
    pcScreenMemory()[63999] = 1;
    // An exit status has one byte on the host, so 0x169 arrives as 0x69. The trace keeps all 16
    // bits.
    EXPECT_EXIT(pcExit(0x169), ::testing::ExitedWithCode(0x69), "");
    EXPECT_EQ(linesOf(drive.readFile("trace.txt")).back(), "0 exit 0169");
    const pc::IndexedImage screen = pc::readIndexedPng(drive.at("screen.png"));
    EXPECT_EQ(screen.pixels[63999], 200) << "the picture when mode 13h was left";
    // Colour 200 starts at byte 3 x 200 = 600 of the palette. The DAC's range of 0 to 63 is
    // stretched to 0 to 255: 63 becomes 255, 21 becomes 85 and 1 becomes 4.
    EXPECT_EQ(screen.palette[600], 255);
    EXPECT_EQ(screen.palette[601], 85);
    EXPECT_EQ(screen.palette[602], 4);
}

// How fuzz targets run the program in-process: the handler throws, after the
// end's work is done, and a switch-off takes the same way.
TEST_F(MachineTest, ProgramEndHandlerTakesControlBackAfterTheEndsWork) {
    config.screenshotPath = drive.at("screen.png");
    // Throwing carries the status out through pcExit() to the catch below, so the test process
    // goes on.
    const auto throwStatus = [](int exitCode) { throw exitCode; };
    pc::configureMachine(config);
    pc::machine().setProgramEndHandler(throwStatus);
    pcVideoSetMode(0x13);
    ASSERT_NE(pcFileOpen("C:\\DATA1\\T1.dmp", "rb"), nullptr);
    try {
        pcExit(0x169);
    } catch (int exitCode) {
        EXPECT_EQ(exitCode, 0x69);
    }
    // Screenshot and trace are already complete here without a call to finishMachine(), so the
    // handler ran after the work of the end.
    EXPECT_TRUE(fileExists(drive.at("screen.png")));
    EXPECT_EQ(linesOf(drive.readFile("trace.txt")).back(), "0 exit 0169");
    config.maxTicks = 3;
    pc::configureMachine(config);
    // The handler has to be set again, as configureMachine() has set up a new run.
    pc::machine().setProgramEndHandler(throwStatus);
    EXPECT_THROW(while (true) pcReadTicks(), int) << "a switch-off too";
}

TEST_F(MachineTest, RunWithoutGraphicsModeWritesNoScreenshot) {
    config.screenshotPath = drive.at("screen.png");
    withScript("0 shot " + drive.at("early.png") + "\n");
    pc::configureMachine(config);
    pcReadTicks();
    // The status -1 is FFFF in 16 bits, and its low byte gives 255. Graphics mode was never set,
    // so there is no picture for the shot event or for the end.
    EXPECT_EXIT(pcExit(-1), ::testing::ExitedWithCode(255), "");
    EXPECT_FALSE(fileExists(drive.at("screen.png")));
    EXPECT_FALSE(fileExists(drive.at("early.png")));
    EXPECT_EQ(linesOf(drive.readFile("trace.txt")).back(), "0 exit FFFF");
}

TEST_F(MachineTest, ShotEventTakesTheScreenAtThatTick) {
    config.clockStepMillionths = 1000000;
    withScript("2 shot " + drive.at("at2.png") + "\n");
    pc::configureMachine(config);
    pcVideoSetMode(0x13);
    std::uint8_t* screen = pcScreenMemory();
    for (std::uint8_t value = 1; value <= 4; ++value) {
        // Each read is preceded by a different value, so the pixel in the picture tells which read
        // took it.
        screen[0] = value;
        pcReadTicks();  // reads 0, 1, 2, 3: the third delivers the shot
    }
    EXPECT_EQ(pc::readIndexedPng(drive.at("at2.png")).pixels[0], 3);
}

TEST_F(MachineTest, StartScreenIsShownInMode13) {
    pc::ScreenPicture picture;
    picture.pixels.fill(7);
    // The modulo keeps the values within the DAC's 0 to 63. They must come back unchanged although
    // the PNG holds them stretched to 0 to 255.
    for (std::size_t i = 0; i < 768; ++i) picture.dac[i] = static_cast<std::uint8_t>(i % 64);
    pc::writeScreenshot(drive.at("start.png"), picture);
    config.screenPath = drive.at("start.png");
    pc::configureMachine(config);
    EXPECT_EQ(pcVideoGetMode(), 0x13);
    EXPECT_EQ(pcScreenMemory()[12345], 7);
    std::uint8_t dac[768];
    pcDacReadBlock(0, 256, dac);
    EXPECT_TRUE(std::equal(dac, dac + 768, picture.dac.begin()));
}

TEST_F(MachineTest, UnusableConfigurationsNameTheirVariable) {
    drive.writeFile("bad-script.txt", "0 key 27\n3 jump\n");
    pc::ScreenPicture picture;
    pc::writeScreenshot(drive.at("start.png"), picture);
    struct Case {
        // The text the message must begin with. It is usually just the variable, but for a script
        // it can include the number of the bad line.
        const char* variable;
        std::function<void(pc::MachineConfig&)> change;
    };
    // Some values are bad only in combination or on this host: the drive data1 does not contain
    // the start directory, T1.dmp is no PNG, a step of 0 would stop the clock, and several output
    // paths cannot be created.
    const Case cases[] = {
        {"MOSAIC_SCRIPT: line 2", [&](pc::MachineConfig& c) { c.scriptPath = drive.at("bad-script.txt"); }},
        {"MOSAIC_SCRIPT", [&](pc::MachineConfig& c) { c.scriptPath = drive.at("none.txt"); }},
        {"MOSAIC_SCREEN", [&](pc::MachineConfig& c) { c.screenPath = drive.at("none.png"); }},
        {"MOSAIC_SCREEN", [&](pc::MachineConfig& c) { c.screenPath = drive.at("data1/T1.dmp"); }},
        {"MOSAIC_SCREEN",
         [&](pc::MachineConfig& c) {
             // A start screen is shown in mode 13h, so asking for mode 03h along with it is a
             // contradiction.
             c.screenPath = drive.at("start.png");
             c.videoMode = 0x03;
         }},
        {"MOSAIC_VIDEO_MODE", [](pc::MachineConfig& c) { c.videoMode = 0x44; }},
        {"MOSAIC_CLOCK_STEP", [](pc::MachineConfig& c) { c.clockStepMillionths = 0; }},
        {"MOSAIC_DRIVE", [&](pc::MachineConfig& c) { c.driveDirectory = drive.at("data1"); }},
        {"MOSAIC_DRIVE", [&](pc::MachineConfig& c) { c.driveDirectory = drive.at("none"); }},
        {"MOSAIC_TRACE", [&](pc::MachineConfig& c) { c.tracePath = drive.at("none/trace.txt"); }},
        {"MOSAIC_SCREENSHOT", [&](pc::MachineConfig& c) { c.screenshotPath = drive.at("none/screen.png"); }},
        {"MOSAIC_SCREENSHOT", [&](pc::MachineConfig& c) { c.screenshotPath = drive.at("data1"); }},
        {"MOSAIC_SCREENSHOT", [&](pc::MachineConfig& c) { c.screenshotPath = drive.at("data1/T1.dmp/x.png"); }},
    };
    for (const auto& c : cases) {
        // Works on a copy, so each case has exactly one thing wrong.
        pc::MachineConfig changed = config;
        c.change(changed);
        try {
            pc::configureMachine(changed);
            ADD_FAILURE() << c.variable << " accepted";
        } catch (const pc::ConfigurationError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.variable, 0), 0u) << error.what();
        }
    }
}

// Each test runs in a process of its own, so the environment may change here.
// A named display that cannot be reached is tried in tests/window, away from
// this process: SDL's libraries would stay loaded in it.
TEST_F(MachineTest, WindowWithoutADisplayIsRefused) {
    // Either variable would be enough to name a display, so both are removed below.
    config.display = pc::DisplayKind::window;
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    try {
        pc::configureMachine(config);
        FAIL();
    } catch (const pc::ConfigurationError& error) {
        EXPECT_STREQ(error.what(),
                     "MOSAIC_DISPLAY: a window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
}

TEST_F(MachineTest, ProgramBinaryRefusesBadValuesWithStatus125) {
    // Starts the real program, as the status 125 is given by its own start-up code and not by
    // configureMachine(). The child leaves through _exit() so that it does not run the test
    // program's exit handlers.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string errors = drive.at("stderr.txt");
        char variable[] = "MOSAIC_CLOCK=sundial";
        // The program gets this one variable and nothing else, so settings from the outer
        // environment cannot change the result.
        char* const environment[] = {variable, nullptr};
        // Status 98 marks a failed preparation and 99 a program that could not be started, so
        // neither is mistaken for the expected 125.
        if (std::freopen(errors.c_str(), "w", stderr) == nullptr || ::chdir(drive.path().c_str()) != 0) ::_exit(98);
        ::execle(MOSAIC_BINARY, MOSAIC_BINARY, static_cast<char*>(nullptr), environment);
        ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 125);
    EXPECT_EQ(linesOf(drive.readFile("stderr.txt")),
              (std::vector<std::string>{"mosaic: MOSAIC_CLOCK: \"sundial\" is not real or virtual"}));
}

TEST_F(MachineTest, FirstStopRequestTypesEscAndASecondSwitchesOff) {
    pc::configureMachine(config);
    pc::requestStop();
    ASSERT_EQ(pcKeyWaiting(), 1);
    EXPECT_EQ(pcReadKey(), 27);
    // One request types exactly one Esc.
    EXPECT_EQ(pcKeyWaiting(), 0);
    // The second request is made in the child, which has inherited the first one from the parent.
    EXPECT_EXIT(
        {
            pc::requestStop();
            pcReadTicks();
        },
        ::testing::ExitedWithCode(124), "");
}

TEST_F(MachineTest, ScriptedKeysBeyondTheBufferAreDroppedButAStopStillEnds) {
    std::string script;
    for (int i = 0; i < 20; ++i) script += "0 key " + std::to_string('a' + i) + "\n";
    withScript(script);
    pc::configureMachine(config);
    pcReadTicks();
    std::string typed;
    while (pcKeyWaiting() == 1) typed += static_cast<char>(pcReadKey());
    // The buffer holds 15 keys, "a" to "o". The sixteenth, "p" (112), is the first to be dropped,
    // and its trace line is checked below.
    EXPECT_EQ(typed, "abcdefghijklmno");
    const auto trace = finishedTrace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "0 script key 112 -> dropped, the keyboard buffer is full"), 1);

    withScript(script);
    pc::configureMachine(config);
    pcReadTicks();
    pc::requestStop();
    // The stop request replaces the full buffer: Esc comes first, and none of the 15 waiting keys
    // is left behind it.
    EXPECT_EQ(pcReadKey(), 27);
    EXPECT_EQ(pcKeyWaiting(), 0);
}

TEST_F(MachineTest, InterruptSignalBecomesEsc) {
    pc::configureMachine(config);
    // The handlers are installed in the child only, so Ctrl+C still works as usual on the test
    // program. The key becomes the child's exit status, hence 27.
    EXPECT_EXIT(
        {
            pc::installSignalHandlers();
            std::raise(SIGINT);
            std::exit(pcReadKey());
        },
        ::testing::ExitedWithCode(27), "");
}

TEST_F(MachineTest, ProgramStillRunningASecondAfterTheStopRequestIsSwitchedOff) {
    // The second is measured in real time. The virtual clock moves by only a thousandth of a tick
    // for each read and could not show it.
    pc::configureMachine(config);
    pc::requestStop();
    pcReadTicks();
    EXPECT_EXIT(
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            pcReadTicks();
        },
        ::testing::ExitedWithCode(124), "");
}

TEST_F(MachineTest, SearchContinuesThroughItsHandle) {
    drive.writeFile("data1/T2.DMP", "");
    pc::configureMachine(config);
    PcFindData found{};
    ASSERT_EQ(pcFindFirst("C:\\\\DATA1\\*.*", pcAttrDirectory, &found), 1);
    EXPECT_STREQ(found.name, ".");
    EXPECT_EQ(found.attribute, pcAttrDirectory);
    PcFindData other{};
    // A second search begins while the first is unfinished. Each keeps its place in its own
    // PcFindData, so the first goes on at ".." afterwards.
    ASSERT_EQ(pcFindFirst("C:\\\\*", pcAttrDirectory, &other), 1);
    EXPECT_STREQ(other.name, "DATA1");
    std::vector<std::string> rest;
    while (pcFindNext(&found) == 1) rest.push_back(found.name);
    EXPECT_EQ(rest, (std::vector<std::string>{"..", "T1.DMP", "T2.DMP"}));
    EXPECT_EQ(pcFindNext(&other), 0);
    EXPECT_EQ(pcFindFirst("C:\\\\*.XYZ", 0, &found), 0);
}

TEST_F(MachineTest, SearchLivesInItsTransferAreaAndOnlyRecentOnesAreKept) {
    drive.writeFile("data1/T2.DMP", "");
    pc::configureMachine(config);
    PcFindData area{};
    ASSERT_EQ(pcFindFirst("C:\\DATA1\\*.DMP", 0, &area), 1);
    EXPECT_STREQ(area.name, "T1.DMP");
    ASSERT_EQ(pcFindFirst("C:\\*", pcAttrDirectory, &area), 1) << "a new search in the same area";
    EXPECT_STREQ(area.name, "DATA1");
    EXPECT_EQ(pcFindNext(&area), 0) << "continues the new search, not the old one";

    // With the one in area this makes one search more than the machine keeps. The search in area
    // is started first and not touched again, so it is the one to go.
    std::vector<PcFindData> others(pc::Machine::liveSearchLimit);
    ASSERT_EQ(pcFindFirst("C:\\DATA1\\*.DMP", 0, &area), 1);
    for (PcFindData& other : others) ASSERT_EQ(pcFindFirst("C:\\DATA1\\*.DMP", 0, &other), 1);
    EXPECT_EQ(pcFindNext(&area), 0) << "the least recently used search was given up";
    // The newest search is still alive and goes on to its second file.
    ASSERT_EQ(pcFindNext(&others.back()), 1);
    EXPECT_STREQ(others.back().name, "T2.DMP");
}

TEST_F(MachineTest, AbandonedSearchesHoldNoMemory) {
    pc::configureMachine(config);
    constexpr int searches = 20000;
    // Allocated before the first measurement, so the areas themselves are not counted as memory
    // held by searches.
    std::vector<PcFindData> areas(searches);
    const std::size_t before = ::mallinfo2().uordblks;
    for (PcFindData& area : areas) ASSERT_EQ(pcFindFirst("C:\\DATA1\\*.*", pcAttrDirectory, &area), 1);
    // 256 KiB over 20,000 searches is about 13 bytes each, too little for every search to keep its
    // list of entries.
    EXPECT_LT(::mallinfo2().uordblks, before + 256 * 1024) << "bytes in use after " << searches << " searches";
}

TEST_F(MachineTest, FileUsedAfterItWasClosedIsAnInvalidHandle) {
    pc::configureMachine(config);
    PcFile* file = pcFileOpen("C:\\DATA1\\T1.dmp", "rb");
    ASSERT_NE(file, nullptr);
    // The test goes on using the pointer on purpose. Each service must recognise it as closed and
    // return its own failure value: 0 for read and write, -1 for seek and EOF for close.
    ASSERT_EQ(pcFileClose(file), 0);
    char bytes[4];
    EXPECT_EQ(pcFileRead(bytes, 1, 4, file), 0u);
    EXPECT_EQ(pcFileWrite(bytes, 1, 4, file), 0u);
    EXPECT_EQ(pcFileSeekCurrent(file, 1), -1);
    EXPECT_EQ(pcFileClose(file), EOF);
    PcFile stranger{};
    EXPECT_EQ(pcFileRead(bytes, 1, 4, &stranger), 0u) << "a file the machine never opened";
    const auto trace = finishedTrace();
    // Takes the last five lines, one for each refused call. The word "invalid" stands where the
    // handle number would be.
    const std::vector<std::string> invalid(trace.end() - 5, trace.end());
    EXPECT_EQ(invalid, (std::vector<std::string>{"0 file read invalid 1x4 -> 0", "0 file write invalid 1x4 -> 0",
                                                 "0 file seek invalid 1 -> -1", "0 file close invalid -> -1",
                                                 "0 file read invalid 1x4 -> 0"}));
}

TEST_F(MachineTest, CurrentDirectoryNeedsRoomForItsTerminator) {
    drive.makeDirectory("exp/day1");
    config.startDirectory = drive.at("exp/day1");
    pc::configureMachine(config);
    // C:\EXP\DAY1 has 11 characters, so 12 bytes are needed with the terminator and 11 must be
    // refused.
    char text[12];
    EXPECT_EQ(pcGetCurrentDirectory(text, 11), 0);
    ASSERT_EQ(pcGetCurrentDirectory(text, 12), 1);
    EXPECT_STREQ(text, "C:\\EXP\\DAY1");
}

TEST_F(MachineTest, HeapFollowsTheConfiguredFreeMemory) {
    // A block costs 16 bytes beyond its 64,000, so two of them use up the memory exactly and even
    // a single byte more fails.
    config.memoryBytes = 2 * 64016;
    pc::configureMachine(config);
    void* first = pcAllocate(64000);
    void* second = pcAllocate(64000);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(pcAllocate(1), nullptr);
    pcRelease(first);
    EXPECT_NE(pcAllocate(100), nullptr);
}

TEST_F(MachineTest, MouseVectorFollowsThePresenceSetting) {
    // When the reset fails the driver is still installed, so its vector is set as well; only an
    // absent mouse leaves it at 0.
    const std::pair<pc::MousePresence, bool> cases[] = {
        {pc::MousePresence::present, true}, {pc::MousePresence::absent, false}, {pc::MousePresence::resetFails, true}};
    for (const auto& [presence, installed] : cases) {
        config.mouse = presence;
        pc::configureMachine(config);
        EXPECT_EQ(pcInterruptVector(0x33) != 0, installed);
        EXPECT_NE(pcInterruptVector(0x10), 0u);
    }
}

TEST_F(MachineTest, DosHandlesRunOutAfterFifteenFiles) {
    pc::configureMachine(config);
    std::vector<PcFile*> files;
    while (PcFile* file = pcFileOpen("C:\\DATA1\\T1.DMP", "rb")) {
        files.push_back(file);
        // Keeps the loop from running on if the limit were not enforced.
        ASSERT_LE(files.size(), 15u);
    }
    EXPECT_EQ(files.size(), 15u);
    // DOS uses the handles 0 to 4 for its standard devices, so files begin at 5, and 15 of them
    // fill a table of 20.
    EXPECT_EQ(files.front()->handle, 5);
    pcFileClose(files.back());
    EXPECT_NE(pcFileOpen("C:\\DATA1\\T1.DMP", "rb"), nullptr);
}

// Writes the calls it receives into a list owned by the test, which must outlive the machine. Tick
// reads are entered with their tick; -1 marks a mode change and -2 the end, values no tick takes
// here.
class RecordingFrontEnd final : public pc::FrontEnd {
public:
    explicit RecordingFrontEnd(std::vector<std::pair<std::int32_t, std::uint64_t>>& reads) : reads_(reads) {}
    // Keeps a pointer to the machine's screen, which videoModeChanged() reads, so start() must
    // come before any mode change.
    void start(const pc::FrontEndContext& context) override { screen_ = &context.screen; }
    void pollInput() override {}
    void tickRead(std::int32_t tick, std::uint64_t readsOfThisTick) override {
        reads_.emplace_back(tick, readsOfThisTick);
    }
    void waitForInput(std::chrono::milliseconds) override {}
    bool takesUserInput() const override { return false; }
    void videoModeChanged() override { reads_.emplace_back(-1, screen_->mode()); }
    void paletteChanged() override {}
    void stop() override { reads_.emplace_back(-2, 0); }

private:
    std::vector<std::pair<std::int32_t, std::uint64_t>>& reads_;
    const pc::VgaAdapter* screen_ = nullptr;
};

TEST_F(MachineTest, FrontEndHearsOfTickReadsModeChangesAndTheEnd) {
    std::vector<std::pair<std::int32_t, std::uint64_t>> calls;
    config.clockStepMillionths = 500000;
    pc::configureMachine(config, std::make_unique<RecordingFrontEnd>(calls));
    pcReadTicks();
    pcReadTicks();
    pcVideoSetMode(0x13);
    pcReadTicks();
    // Finished here and not left to TearDown(), because stop() still writes to calls, which is
    // gone once the test body returns.
    pc::finishMachine();
    // The second number counts the reads within one tick and starts again at 1: half a tick for
    // each read gives {0, 1}, {0, 2} and then {1, 1}.
    EXPECT_EQ(calls,
              (std::vector<std::pair<std::int32_t, std::uint64_t>>{{0, 1}, {0, 2}, {-1, 0x13}, {1, 1}, {-2, 0}}));
}

}  // namespace
