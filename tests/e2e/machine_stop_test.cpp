// The machine's own stop at a tick (MOSAIC_STOP_TICKS) and the second of
// grace after any stop, counted on the machine's clock; and a recording
// written through to the host file as the machine's time passes, so that a
// viewer killed at a known tick has kept all but its last second.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "trajectory_bytes.h"
#include "viewer_session.h"

using namespace testing_support;

namespace {

class MachineStop : public ::testing::Test {
protected:
    void SetUp() override { writePatternDataSet(session.drive() / "DATA1"); }

    void writeTrajectory(const std::vector<Record>& records) {
        writeBytes(session.drive() / "DATA1" / "RUN1", encodeRecords(records));
    }

    ViewerSession session;
};

// Records from tick 0, the view panning to and fro until the tick given so
// that every turn writes a record.
std::string panEveryTurn(int untilTick) {
    std::string script = "0 key r\n";
    for (int tick = 0; tick < untilTick; tick += 20) {
        script += std::to_string(tick) + (tick % 40 ? " mouse 10 100\n" : " mouse 310 100\n");
    }
    return script;
}

// The tick of the first trace line whose event passes the test.
std::optional<long> firstTick(const std::vector<std::string>& trace,
                              const std::function<bool(std::string_view event)>& test) {
    for (const std::string& line : trace) {
        const std::size_t space = line.find(' ');
        if (space != std::string::npos && test(std::string_view(line).substr(space + 1))) {
            return std::stol(line.substr(0, space));
        }
    }
    return std::nullopt;
}

std::optional<long> tickOf(const std::vector<std::string>& trace, const std::string& event) {
    return firstTick(trace, [&event](std::string_view traced) { return traced == event; });
}

std::optional<long> switchOffTick(const std::vector<std::string>& trace) {
    return firstTick(trace, [](std::string_view event) { return event.starts_with("switch-off "); });
}

// The third field of /proc/PID/stat: R while it runs or could, S while it
// sleeps, as a process blocked in opening a FIFO does.
char processState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
}

}  // namespace

TEST_F(MachineStop, StopTickGivesTheLiveLoopEscSoTheRecordingEndsThere) {
    session.writeScript(panEveryTurn(2000));
    session.environment()["MOSAIC_STOP_TICKS"] = "100";
    const RunResult result = session.runViewer({"-SREC"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(session.r(), (Bytes{0, 0}));
    const std::vector<std::string> trace = session.trace();
    EXPECT_EQ(tickOf(trace, "stop at MOSAIC_STOP_TICKS -> key 27"), 100);
    const std::vector<Record> kept = decodeRecords(readBytes(session.drive() / "DATA1" / "REC"));
    ASSERT_FALSE(kept.empty());
    EXPECT_GE(kept.back().ticks, 99);
    EXPECT_LE(kept.back().ticks, 101) << "the final record comes in the turn that reads the Esc";
}

// A replay reads keys only between records: waiting for a record far off, it
// is switched off 19 ticks (the first whole count past a second) after the
// Esc, on the virtual clock as on the real one, whatever the host's speed.
TEST_F(MachineStop, ReplayWaitingPastTheGraceIsSwitchedOffNineteenTicksAfterTheStop) {
    writeTrajectory({{0, 0, 0, 0}, {10, 10, 0, 30}, {20, 20, 0, 500}, {30, 30, 0, 900}});
    session.environment()["MOSAIC_STOP_TICKS"] = "40";
    const RunResult result = session.runViewer({"-LRUN1"});
    EXPECT_EQ(result.exitCode, 124) << result.err;
    EXPECT_FALSE(session.hasR());
    const std::vector<std::string> trace = session.trace();
    EXPECT_EQ(tickOf(trace, "stop at MOSAIC_STOP_TICKS -> key 27"), 40);
    EXPECT_EQ(switchOffTick(trace), 59);
}

TEST_F(MachineStop, StopRequestsGraceIsCountedOnTheMachinesClockToo) {
    writeTrajectory({{0, 0, 0, 0}, {10, 10, 0, 30000}});
    session.environment()["MOSAIC_MAX_TICKS"] = "100000";
    const int viewer = startMosaic(session.drive(), {"T1", "T2", "T3", "T4", "-LRUN1"}, session.environment());
    ASSERT_GT(viewer, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(viewer, SIGINT);
    EXPECT_EQ(waitForExit(viewer), 124);
    const std::vector<std::string> trace = session.trace();
    const std::optional<long> stopped = tickOf(trace, "stop request -> key 27");
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(switchOffTick(trace), *stopped + 19);
}

TEST_F(MachineStop, KilledViewerHasWrittenThroughAllButItsLastSecond) {
    constexpr long killedAt = 400;
    constexpr long writeThroughTicks = 18;
    const std::filesystem::path fifo = session.output("blocks.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string ending = "600 key 0x1B\n";

    // The whole path, from a run that ends.
    session.writeScript(panEveryTurn(killedAt) + std::to_string(killedAt) + " shot " +
                        session.output("at.png").string() + "\n" + ending);
    const RunResult ended = session.runViewer({"-SREC"});
    ASSERT_EQ(ended.exitCode, 0) << ended.err;
    const std::vector<Record> whole = decodeRecords(readBytes(session.drive() / "DATA1" / "REC"));
    const std::optional<long> recordStart =
        firstTick(session.trace(), [](std::string_view event) { return event.ends_with("\\REC\" wb -> ok"); });
    ASSERT_TRUE(recordStart.has_value());
    std::filesystem::remove(session.drive() / "DATA1" / "REC");

    // The same run held at the tick by a screenshot into a FIFO nobody reads,
    // then killed there.
    session.writeScript(panEveryTurn(killedAt) + std::to_string(killedAt) + " shot " + fifo.string() + "\n" + ending);
    const int viewer = startMosaic(session.drive(), {"T1", "T2", "T3", "T4", "-SREC"}, session.environment());
    ASSERT_GT(viewer, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (processState(viewer) != 'S' && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(viewer, SIGKILL);
    EXPECT_EQ(waitForExit(viewer), 128 + SIGKILL);

    const std::vector<Record> kept = decodeRecords(readBytes(session.drive() / "DATA1" / "REC"));
    ASSERT_LE(kept.size(), whole.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), whole.begin())) << "what is kept is the path as it was";
    long due = 0;
    for (const Record& record : whole) {
        if (*recordStart + record.ticks <= killedAt - writeThroughTicks) ++due;
    }
    EXPECT_GT(due, 300);
    EXPECT_GE(static_cast<long>(kept.size()), due) << "every record older than a second reached the host file";
}
