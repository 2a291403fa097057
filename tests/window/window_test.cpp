// The viewer in a real window on a private X server (Xvfb), used as a person
// would: xdotool moves the mouse, holds a button and types, ImageMagick's
// import takes pictures of the window. The recording made there is replayed
// headless afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "mosaic_run.h"
#include "png_image.h"
#include "presentation/study_screens.h"
#include "test_files.h"
#include "trajectory_bytes.h"
#include "window_close.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Bytes;
using testing_support::TempDir;

using Rgb = std::array<std::uint8_t, 3>;
constexpr int screenWidth = 320;
constexpr int screenHeight = 200;
constexpr int mosaicWidth = 640;
constexpr int mosaicHeight = 400;
// The viewport of the command line below: -X0 -Y0 -W200 -H120.
constexpr int viewWidth = 200;
constexpr int viewHeight = 120;
const std::vector<std::string> viewerArguments = {"T1", "T2", "T3", "T4", "-X0", "-Y0", "-W200", "-H120"};
const std::string capturedTitle = "mosaic \u2014 Ctrl+F10 releases the mouse";
const std::string releasedTitle = "mosaic \u2014 click to capture the mouse";

// The viewer sees the display and the sanitizers' settings, nothing else of
// this process's environment. SDL's libraries keep memory to the end that
// LSan cannot see them free; the suppressions name them. Mesa's GL driver is
// unloaded before LSan looks, which leaves its share unnamed, so sanitized
// builds draw with SDL's software renderer and no GL in the process.
std::map<std::string, std::string> withPassedOn(std::map<std::string, std::string> environment) {
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) environment.emplace(name, value);
    }
    const char* leakOptions = std::getenv("LSAN_OPTIONS");
    environment["LSAN_OPTIONS"] = std::string(leakOptions == nullptr ? "" : leakOptions) +
                                  ":print_suppressions=0:suppressions=" + WINDOW_TEST_LSAN_SUPPRESSIONS;
#if defined(__SANITIZE_ADDRESS__)
    environment["SDL_RENDER_DRIVER"] = "software";
    environment["SDL_FRAMEBUFFER_ACCELERATION"] = "0";
#endif
    return environment;
}

std::string programOnPath(const std::string& name) {
    const char* pathVariable = std::getenv("PATH");
    std::istringstream path(pathVariable == nullptr ? "" : pathVariable);
    for (std::string directory; std::getline(path, directory, ':');) {
        std::string candidate = directory + '/';
        candidate += name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A child process that runs while the test goes on; killed if still running
// when the object goes.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& environment, const std::filesystem::path& directory,
          const std::filesystem::path& errors)
        : pid_(testing_support::startProgram(program, directory, arguments, environment, errors)) {}
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // False too once its exit code has been taken.
    bool started() const { return pid_ > 0; }
    void signal(int number) const { ::kill(pid_, number); }
    // The exit code, or nothing when the child is still running after limit.
    std::optional<int> exitCode(std::chrono::milliseconds limit) {
        int status = 0;
        const bool ended = waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
        if (!ended) return std::nullopt;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
};

// Xvfb on the first free display number, which it reports on a pipe. It does
// not reset when its last client leaves, so the short-lived xdotool and import
// clients never make it refuse the viewer for a moment.
class VirtualDisplay {
public:
    VirtualDisplay() {
        const std::string xvfb = programOnPath("Xvfb");
        if (xvfb.empty()) {
            problem_ = "Xvfb is not installed (scripts/install-deps.sh installs xvfb)";
            return;
        }
        // Only the end Xvfb writes to is left open across exec.
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0 || ::fcntl(ends[1], F_SETFD, 0) != 0) {
            problem_ = "no pipe for Xvfb";
            return;
        }
        server_.emplace(xvfb,
                        std::vector<std::string>{"-displayfd", std::to_string(ends[1]), "-screen", "0", "1280x1024x24",
                                                 "-nolisten", "tcp", "-noreset"},
                        std::map<std::string, std::string>{}, "/", "/dev/null");
        ::close(ends[1]);
        std::string number;
        pollfd reader{ends[0], POLLIN, 0};
        while (server_->started() && number.find('\n') == std::string::npos && ::poll(&reader, 1, 10000) > 0) {
            char buffer[16];
            const ssize_t count = ::read(ends[0], buffer, sizeof buffer);
            if (count <= 0) break;
            number.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(ends[0]);
        if (number.find('\n') == std::string::npos) {
            problem_ = "Xvfb did not report a display";
            return;
        }
        name_ = ":" + number.substr(0, number.find('\n'));
    }
    // Ended as it asks to be, so that it removes its socket and lock file.
    ~VirtualDisplay() {
        if (!server_ || !server_->started()) return;
        server_->signal(SIGTERM);
        server_->exitCode(5s);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }
    const std::string& problem() const { return problem_; }

private:
    std::optional<Child> server_;
    std::string name_;
    std::string problem_;
};

// Every tile pixel its own hashed colour from 32 up, so that no two places of
// the mosaic look alike and the view's position can be read off the screen.
int mosaicPixel(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return 32 + static_cast<int>((h ^ (h >> 16)) % 224);
}

// Entry i is (i % 64, 16 * (i / 64) + 5, 7 * i % 64): all 256 differ.
Bytes distinctPalette() {
    Bytes palette(768);
    for (std::size_t i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<std::uint8_t>(i % 64);
        palette[3 * i + 1] = static_cast<std::uint8_t>(16 * (i / 64) + 5);
        palette[3 * i + 2] = static_cast<std::uint8_t>(7 * i % 64);
    }
    return palette;
}

void writeExplorationSet(const std::filesystem::path& directory) {
    testing_support::TileLayout tiles[4];
    for (int k = 0; k < 4; ++k) {
        tiles[k].width = screenWidth;
        tiles[k].height = screenHeight;
        tiles[k].paletteFlag = 1;
        tiles[k].palette = distinctPalette();
        for (int y = 0; y < screenHeight; ++y) {
            for (int x = 0; x < screenWidth; ++x) {
                tiles[k].pixels.push_back(
                    static_cast<std::uint8_t>(mosaicPixel(x + (k % 2) * screenWidth, y + (k / 2) * screenHeight)));
            }
        }
    }
    testing_support::writeDataSet(directory / "DATA1", tiles);
    testing_support::writeBytes(directory / "arg", {0, 0});
}

// The 320 x 200 screen as palette indices read back from the window's
// colours; -1 where a colour is not a tile colour.
struct Screen {
    std::vector<int> pixels;
    int at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * screenWidth + x]; }
    std::vector<int> viewport() const {
        std::vector<int> view;
        for (int y = 0; y < viewHeight; ++y) {
            for (int x = 0; x < viewWidth; ++x) view.push_back(at(x, y));
        }
        return view;
    }
};

struct Position {
    int x;
    int y;
    bool operator==(const Position&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Position& p) { return out << "(" << p.x << ", " << p.y << ")"; }

// Where the viewport shows the mosaic one to one, if it does.
std::optional<Position> viewPosition(const Screen& screen) {
    for (int top = 0; top + viewHeight <= mosaicHeight; ++top) {
        for (int left = 0; left + viewWidth <= mosaicWidth; ++left) {
            bool same = true;
            for (int y = 0; y < viewHeight && same; ++y) {
                for (int x = 0; x < viewWidth && same; ++x) same = screen.at(x, y) == mosaicPixel(left + x, top + y);
            }
            if (same) return Position{left, top};
        }
    }
    return std::nullopt;
}

// How often a viewport pixel repeats its left neighbour: seldom one to one,
// often when the view is magnified.
double repeatedNeighbours(const Screen& screen) {
    int repeats = 0;
    for (int y = 0; y < viewHeight; ++y) {
        for (int x = 1; x < viewWidth; ++x) repeats += screen.at(x, y) == screen.at(x - 1, y) ? 1 : 0;
    }
    return static_cast<double>(repeats) / (viewHeight * (viewWidth - 1));
}

class WindowSession {
public:
    explicit WindowSession(const VirtualDisplay& display)
        : display_(display), xdotool_(programOnPath("xdotool")), import_(programOnPath("import")) {
        const Bytes palette = distinctPalette();
        for (int i = 32; i < 256; ++i) {
            const auto c = [&](int component) {
                return std::uint32_t{testing_support::dacToEightBit(
                    palette[static_cast<std::size_t>(i) * 3 + static_cast<std::size_t>(component)])};
            };
            colourIndex_[c(0) << 16 | c(1) << 8 | c(2)] = i;
        }
    }

    bool toolsPresent() const { return !xdotool_.empty() && !import_.empty(); }

    std::string xdotool(const std::vector<std::string>& arguments) const {
        const auto result = runTool(xdotool_, arguments);
        return result.out.substr(0, result.out.find('\n'));
    }

    // The viewer's window once it has the mouse. SDL may replace the first
    // window it makes when it sets up drawing, so the search is repeated.
    std::string capturedWindow() const {
        std::string window;
        waitUntil(
            [&] {
                window = xdotool({"search", "--name", "^mosaic"});
                return !window.empty() && title(window) == capturedTitle;
            },
            10s);
        return window;
    }
    std::string title(const std::string& window) const { return xdotool({"getwindowname", window}); }

    // The window's picture, sampled at the middle of each screen pixel of the
    // 4:3 picture the window shows in its middle; empty when none was taken.
    std::vector<Rgb> colours(const std::string& window) {
        const std::string file = shots_.at("shot" + std::to_string(++shotsTaken_) + ".ppm");
        runTool(import_, {"-window", window, "-depth", "8", "ppm:" + file});
        std::ifstream in(file, std::ios::binary);
        std::string magic;
        int width = 0;
        int height = 0;
        int maximum = 0;
        in >> magic >> width >> height >> maximum;
        in.get();
        std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
        if (!in || magic != "P6" || maximum != 255) return {};
        int shownWidth = width;
        int shownHeight = height;
        if (width * 3 > height * 4) {
            shownWidth = height * 4 / 3;
        } else {
            shownHeight = width * 3 / 4;
        }
        const int left = (width - shownWidth) / 2;
        const int top = (height - shownHeight) / 2;
        std::vector<Rgb> colours;
        for (int y = 0; y < screenHeight; ++y) {
            for (int x = 0; x < screenWidth; ++x) {
                const int column = left + (2 * x + 1) * shownWidth / (2 * screenWidth);
                const int row = top + (2 * y + 1) * shownHeight / (2 * screenHeight);
                const unsigned char* p = &rgb[(static_cast<std::size_t>(row) * width + column) * 3];
                colours.push_back({p[0], p[1], p[2]});
            }
        }
        return colours;
    }

    // The window's picture as tile palette indices.
    Screen shot(const std::string& window) {
        Screen screen;
        screen.pixels.assign(screenWidth * screenHeight, -1);
        const std::vector<Rgb> shown = colours(window);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const auto found =
                colourIndex_.find(std::uint32_t{shown[i][0]} << 16 | std::uint32_t{shown[i][1]} << 8 | shown[i][2]);
            if (found != colourIndex_.end()) screen.pixels[i] = found->second;
        }
        return screen;
    }

private:
    // A tool that is still running after toolLimit is killed and run once
    // more; a second such run ends the test, which must not wait for ever.
    // (import, given a window that no longer exists, falls back to waiting
    // for a click to choose one.)
    testing_support::RunResult runTool(const std::string& program, const std::vector<std::string>& arguments) const {
        testing_support::RunResult result;
        for (int attempt = 0; attempt < 2; ++attempt) {
            result = testing_support::runProgram(program, shots_.path(), arguments, {{"DISPLAY", display_.name()}},
                                                 toolLimit);
            if (!result.timedOut) return result;
        }
        std::string command = program;
        for (const std::string& argument : arguments) command += " " + argument;
        throw std::runtime_error(command + " ran longer than " + std::to_string(toolLimit.count()) +
                                 " s twice and was killed; it said: " + result.err);
    }

    static constexpr std::chrono::seconds toolLimit{20};
    const VirtualDisplay& display_;
    std::string xdotool_;
    std::string import_;
    TempDir shots_;
    int shotsTaken_ = 0;
    std::map<std::uint32_t, int> colourIndex_;
};

std::map<std::string, std::string> windowEnvironment(const VirtualDisplay& display) {
    return withPassedOn({{"DISPLAY", display.name()}, {"MOSAIC_DISPLAY", "window"}});
}

// A viewer in a window on a virtual display of its own, exploring the test
// set, once it has the mouse and shows its start view.
template <typename Base>
class WindowedViewer : public Base {
protected:
    void startViewer(const std::map<std::string, std::string>& more = {}) {
        ASSERT_TRUE(display.problem().empty()) << display.problem();
        ASSERT_TRUE(session.toolsPresent()) << "xdotool and ImageMagick's import are needed (scripts/install-deps.sh)";
        writeExplorationSet(drive.path());
        auto environment = windowEnvironment(display);
        environment.insert(more.begin(), more.end());
        viewer.emplace(MOSAIC_BINARY, viewerArguments, environment, drive.path(), drive / "stderr.txt");
        ASSERT_TRUE(viewer->started());
        window = session.capturedWindow();
        ASSERT_EQ(session.title(window), capturedTitle)
            << "no window, or the mouse was not captured: " << drive.readFile("stderr.txt");
        ASSERT_TRUE(waitUntil([&] { return viewPosition(session.shot(window)) == Position{0, 0}; }, 10s));
    }

    VirtualDisplay display;
    WindowSession session{display};
    TempDir drive;
    std::optional<Child> viewer;
    std::string window;
};

class WindowFrontEnd : public WindowedViewer<::testing::Test> {};

TEST_F(WindowFrontEnd, MouseAndKeysExploreAndTheRecordingReplaysToTheSameView) {
    ASSERT_NO_FATAL_FAILURE(startViewer({{"MOSAIC_TRACE", drive.at("trace.txt")}}));

    session.xdotool({"key", "r"});
    std::this_thread::sleep_for(200ms);
    // 80 host pixels right and 40 down: the pointer 40 columns right of the
    // centre and 20 rows below it, a pan of 1 column and half a row a tick.
    session.xdotool({"mousemove_relative", "80", "40"});
    std::this_thread::sleep_for(1s);
    session.xdotool({"mousemove_relative", "--", "-80", "-40"});
    std::this_thread::sleep_for(300ms);
    const Screen panned = session.shot(window);
    const auto moved = viewPosition(panned);
    ASSERT_TRUE(moved.has_value()) << "the panned view is not a part of the mosaic";
    EXPECT_GE(moved->x, 5) << *moved;
    EXPECT_GE(moved->x - 2 * moved->y, 0) << *moved;
    EXPECT_LE(moved->x - 2 * moved->y, 1) << *moved;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(session.shot(window).viewport(), panned.viewport()) << "the view goes on moving with the pointer centred";

    session.xdotool({"mousedown", "1"});
    std::this_thread::sleep_for(400ms);
    session.xdotool({"mouseup", "1"});
    std::this_thread::sleep_for(300ms);
    const Screen zoomed = session.shot(window);
    EXPECT_FALSE(viewPosition(zoomed).has_value()) << "the view did not zoom";
    EXPECT_GT(repeatedNeighbours(zoomed), repeatedNeighbours(panned) + 0.05) << "the view is not magnified";

    // Released, the mouse moves nothing, and the click that captures it again
    // is not the program's.
    session.xdotool({"key", "ctrl+F10"});
    EXPECT_TRUE(waitUntil([&] { return session.title(window) == releasedTitle; }, 5s)) << session.title(window);
    session.xdotool({"mousemove", "--window", window, "700", "100"});
    session.xdotool({"click", "1"});
    EXPECT_TRUE(waitUntil([&] { return session.title(window) == capturedTitle; }, 5s)) << session.title(window);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(session.shot(window).viewport(), zoomed.viewport());

    // Keys the viewer reads and passes over: the bytes DOS would deliver.
    session.xdotool({"key", "F1", "Home", "Return", "Tab", "BackSpace", "a", "ctrl+a", "F12", "KP_Home", "Escape"});
    EXPECT_EQ(viewer->exitCode(10s), std::optional<int>(0)) << drive.readFile("stderr.txt");
    EXPECT_EQ(drive.readFile("stderr.txt"), "");
    std::vector<int> keys;
    for (const std::string& line :
         testing_support::eventsStartingWith(testing_support::readLines(drive / "trace.txt"), "key read")) {
        keys.push_back(std::stoi(line.substr(line.rfind(' ') + 1)));
    }
    EXPECT_EQ(keys, (std::vector<int>{'r', 0, 0x3B, 0, 0x47, 13, 9, 8, 'a', 1, 0, 0x86, 0, 0x47, 27}));

    const Bytes recording = testing_support::readBytes(drive / "DATA1" / "test");
    ASSERT_FALSE(recording.empty());
    EXPECT_EQ(recording.size() % 8, 0u);
    const auto records = testing_support::decodeRecords(recording);
    const auto& last = records.back();
    EXPECT_EQ((Position{last.x, last.y}), *moved) << last;
    EXPECT_GE(last.zoom, 2) << last;
    EXPECT_LE(last.zoom, 25) << last;
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const auto& r) {
        return r.zoom == 0 && Position{r.x, r.y} == *moved;
    })) << "the pan's end was not recorded";

    std::vector<std::string> replayArguments = viewerArguments;
    replayArguments.push_back("-Ltest");
    const auto replay = testing_support::runMosaic(drive.path(), replayArguments,
                                                   withPassedOn({{"MOSAIC_DISPLAY", "headless"},
                                                                 {"MOSAIC_CLOCK", "virtual"},
                                                                 {"MOSAIC_SCREENSHOT", drive.at("replay.png")}}));
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    const auto replayed = testing_support::readIndexedPng(drive / "replay.png");
    std::vector<int> replayedView;
    for (int y = 0; y < viewHeight; ++y) {
        for (int x = 0; x < viewWidth; ++x) replayedView.push_back(replayed.at(x, y));
    }
    EXPECT_EQ(replayedView, zoomed.viewport()) << "the replay ends on another view than the window showed";
}

class StopRequest : public WindowedViewer<::testing::TestWithParam<const char*>> {};

// Closing the window and SIGTERM both give the viewer Esc.
TEST_P(StopRequest, EndsTheRecordingAsEscDoes) {
    ASSERT_NO_FATAL_FAILURE(startViewer());
    session.xdotool({"key", "r"});
    ASSERT_TRUE(waitUntil([&] { return testing_support::fileExists(drive / "DATA1" / "test"); }, 5s));
    if (std::string(GetParam()) == "close") {
        ASSERT_TRUE(askToClose(display.name(), window));
    } else {
        viewer->signal(SIGTERM);
    }
    EXPECT_EQ(viewer->exitCode(5s), std::optional<int>(0)) << drive.readFile("stderr.txt");
    EXPECT_EQ(testing_support::readBytes(drive / "r"), (Bytes{0, 0}));
    const Bytes recording = testing_support::readBytes(drive / "DATA1" / "test");
    ASSERT_FALSE(recording.empty());
    EXPECT_EQ(recording.size() % 8, 0u);
    const auto last = testing_support::decodeRecords(recording).back();
    EXPECT_EQ((Position{last.x, last.y}), (Position{0, 0})) << last;
    EXPECT_EQ(last.zoom, 0) << last;
}

INSTANTIATE_TEST_SUITE_P(WindowFrontEnd, StopRequest, ::testing::Values("close", "SIGTERM"),
                         [](const auto& request) { return std::string(request.param); });

// The instruction screen's colours from that line, as the runner's window shows them.
std::vector<Rgb> instructionColours(const std::string& instructions, int firstLine) {
    // The screen uses only the runner's own entries, which lie over any standard palette.
    const presentation::Palette palette = presentation::screenPalette({}, [](std::uint8_t value) { return value; });
    std::vector<Rgb> colours;
    for (const std::uint8_t entry : presentation::instructionScreen(instructions, {1, 1}, firstLine).pixels) {
        colours.push_back({palette[entry * 3u], palette[entry * 3u + 1], palette[entry * 3u + 2]});
    }
    return colours;
}

// The id of mosaic-study's window once it is shown; empty after 10 seconds.
std::string runnerWindow(WindowSession& session) {
    std::string window;
    waitUntil(
        [&] {
            window = session.xdotool({"search", "--onlyvisible", "--name", "^mosaic-study$"});
            return !window.empty();
        },
        10s);
    return window;
}

// mosaic-study's window before a trial: instructions too long for the screen
// scroll with the arrow keys, Page Down, End, Home and the wheel; a letter
// does not start the trial then, Space does, and Esc ends it in the viewer.
TEST(StudyWindow, LongInstructionsScrollAndSpaceStartsTheTrial) {
    VirtualDisplay display;
    ASSERT_TRUE(display.problem().empty()) << display.problem();
    WindowSession session{display};
    ASSERT_TRUE(session.toolsPresent()) << "xdotool and ImageMagick's import are needed (scripts/install-deps.sh)";
    TempDir folder;
    std::filesystem::create_directory(folder / "sets");
    writeExplorationSet(folder / "sets");
    std::string instructions;
    std::string inToml;
    for (int line = 1; line <= 30; ++line) {
        const std::string text = "Line " + std::to_string(line) + " of the instructions.";
        instructions += text + "\n";
        inToml += text + "\\n";
    }
    folder.writeFile("study.toml",
                     "data = \"sets\"\ninstructions = \"" + inToml + "\"\n[[trial]]\ndata_set = \"DATA1\"\n");
    Child runner(MOSAIC_STUDY_BINARY, {"run", "study.toml", "--participant", "P1", "--display", "window"},
                 windowEnvironment(display), folder.path(), folder / "stderr.txt");
    const std::string window = runnerWindow(session);
    ASSERT_FALSE(window.empty()) << folder.readFile("stderr.txt");
    const auto shows = [&](int firstLine) {
        return waitUntil([&] { return session.colours(window) == instructionColours(instructions, firstLine); }, 5s);
    };
    ASSERT_TRUE(shows(0)) << "the first page";
    session.xdotool({"key", "--window", window, "Next"});
    EXPECT_TRUE(shows(13)) << "Page Down";
    session.xdotool({"key", "--window", window, "Down"});
    EXPECT_TRUE(shows(14)) << "Down";
    session.xdotool({"key", "--window", window, "x"});
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(shows(14)) << "a letter neither scrolls nor starts the trial";
    session.xdotool({"key", "--window", window, "End"});
    EXPECT_TRUE(shows(17)) << "End: the last page";
    session.xdotool({"key", "--window", window, "Home"});
    EXPECT_TRUE(shows(0)) << "Home";
    session.xdotool({"mousemove", "--window", window, "480", "360"});
    session.xdotool({"click", "--window", window, "5"});
    EXPECT_TRUE(shows(3)) << "the wheel";

    session.xdotool({"key", "--window", window, "space"});
    const std::string viewer = session.capturedWindow();
    ASSERT_FALSE(viewer.empty()) << "Space did not start the trial: " << folder.readFile("stderr.txt");
    session.xdotool({"key", "Escape"});
    EXPECT_EQ(runner.exitCode(20s), std::optional<int>(0)) << folder.readFile("stderr.txt");
}

// Ctrl+C while a trial's instructions wait for Space stops before the trial,
// and the runner says so (it used to say "stopping after this trial").
TEST(StudyWindow, TheFirstStopAtTheInstructionsStopsBeforeTheTrialAndSaysSo) {
    VirtualDisplay display;
    ASSERT_TRUE(display.problem().empty()) << display.problem();
    WindowSession session{display};
    ASSERT_TRUE(session.toolsPresent()) << "xdotool and ImageMagick's import are needed (scripts/install-deps.sh)";
    TempDir folder;
    std::filesystem::create_directory(folder / "sets");
    writeExplorationSet(folder / "sets");
    folder.writeFile("study.toml", "data = \"sets\"\ninstructions = \"Look.\"\n[[trial]]\ndata_set = \"DATA1\"\n");
    Child runner(MOSAIC_STUDY_BINARY, {"run", "study.toml", "--participant", "P1", "--display", "window"},
                 windowEnvironment(display), folder.path(), folder / "stderr.txt");
    const std::string window = runnerWindow(session);
    ASSERT_FALSE(window.empty()) << folder.readFile("stderr.txt");
    ASSERT_TRUE(waitUntil([&] { return session.colours(window) == instructionColours("Look.", 0); }, 5s));
    runner.signal(SIGINT);
    EXPECT_EQ(runner.exitCode(10s), std::optional<int>(1));
    const std::string errors = folder.readFile("stderr.txt");
    EXPECT_NE(errors.find("mosaic-study: stopping before this trial; run the study again to resume here"),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("after this trial"), std::string::npos) << errors;
    EXPECT_FALSE(std::filesystem::exists(folder / "results" / "P1" / "R0000001.json"));
}

TEST(WindowWithoutDisplay, EndsWithStatus125) {
    TempDir drive;
    const auto unnamed = testing_support::runMosaic(drive.path(), {"-C"}, withPassedOn({{"MOSAIC_DISPLAY", "window"}}));
    EXPECT_EQ(unnamed.exitCode, 125);
    EXPECT_EQ(unnamed.err,
              "mosaic: MOSAIC_DISPLAY: a window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set\n");

    const auto unreachable = testing_support::runMosaic(
        drive.path(), {"-C"}, withPassedOn({{"MOSAIC_DISPLAY", "window"}, {"DISPLAY", ":65000"}}));
    EXPECT_EQ(unreachable.exitCode, 125);
    EXPECT_EQ(unreachable.err.rfind("mosaic: MOSAIC_DISPLAY: no display for a window: ", 0), 0u) << unreachable.err;

    // Without MOSAIC_DISPLAY an unreachable display means headless: -C counts
    // the data sets (none here) and exits.
    const auto fallback = testing_support::runMosaic(drive.path(), {"-C"}, withPassedOn({{"DISPLAY", ":65000"}}));
    EXPECT_EQ(fallback.exitCode, 0) << fallback.err;
    EXPECT_EQ(fallback.err, "");
}

}  // namespace
