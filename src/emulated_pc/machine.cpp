// The emulated PC: the program's start, time and input, and the end of the process.
#include "emulated_pc/machine.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "emulated_pc/frontend/front_end_choice.h"
#include "emulated_pc/harness/machine_config_checks.h"
#include "emulated_pc/harness/screenshot.h"
#include "platform/timer_tick.h"

namespace pc {

namespace {

constexpr std::uint8_t escape = 27;
constexpr int switchedOffStatus = 124;
// A program given the Esc of a stop request has one second to end, on the
// host's clock or on its own, whichever runs first: 19 ticks is the first
// whole count past a second, so a run on the virtual clock ends the same way
// on every host.
constexpr auto stopGrace = std::chrono::seconds(1);
constexpr std::int64_t stopGraceTicks = (timerHertz + timerCyclesPerTick - 1) / timerCyclesPerTick;

std::atomic<int> stopRequests{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch a lock-free flag");

extern "C" void onStopSignal(int) { stopRequests.fetch_add(1); }

// Constant-initialised, so that the services reach it without a guard: the
// redraw asks for the screen memory once a row.
std::unique_ptr<Machine> currentMachine;

}  // namespace

Machine::Machine(const MachineConfig& config, std::unique_ptr<FrontEnd> frontEnd)
    : quiet_(config.quiet),
      maxTicks_(checkedMaxTicks(config)),
      stopTicks_(config.stopTicks),
      clock_(checkedClock(config)),
      drive_(checkedDrive(config)),
      files_(drive_),
      vga_(checkedVideoMode(config)),
      mouse_(config.mouse),
      memory_(checkedMemoryBytes(config)),
      script_(checkedScript(config)),
      frontEnd_(std::move(frontEnd)),
      screenshotPath_(checkedScreenshotPath(config)),
      handledStopRequests_(stopRequests.load()) {
    if (const auto startScreen = checkedStartScreen(config)) vga_.show(*startScreen);
    openCheckedTrace(trace_, config);
    for (const std::uint8_t byte : config.startKeys) {
        keyboard_.push(byte);
        trace("start key " + std::to_string(byte));
    }
    frontEnd_->start({vga_, *this, clock_, config.idleSleep});
}

Machine::~Machine() { finish(); }

bool Machine::keyWaiting() {
    pollInputs();
    return !keyboard_.empty();
}

std::uint8_t Machine::readKey() {
    for (;;) {
        pollInputs();
        if (const auto byte = keyboard_.take()) return *byte;
        waitForTime();
    }
}

void Machine::waitForTime() {
    if (!clock_.isVirtual()) {
        frontEnd_->waitForInput(std::chrono::milliseconds(10));
        arriveAt(clock_.read());
    } else if (frontEnd_->takesUserInput()) {
        frontEnd_->waitForInput(std::chrono::milliseconds(55));
        arriveAt(clock_.readUntil(clock_.current() + 1));
    } else {
        // Nothing but the script or the machine itself can bring a key, so
        // time runs on to whichever acts first.
        arriveAt(clock_.readUntil(std::min(script_.nextTick().value_or(maxTicks_), nextMachineTick())));
    }
}

void Machine::writeOutput(std::string_view text) {
    // Straight to the host as the program writes it, as DOS's console does. A
    // reader that has gone away (EPIPE) or any other failure only loses the
    // text; the program goes on and its status stays its own.
    while (!text.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void Machine::writeDiagnostic(std::string_view line) const {
    if (quiet_) return;
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

std::int32_t Machine::readTicks() {
    pollInputs();
    const std::int64_t tick = clock_.read();
    arriveAt(tick);
    readsOfThisTick_ = tick == lastTickRead_ ? readsOfThisTick_ + 1 : 1;
    lastTickRead_ = tick;
    frontEnd_->tickRead(static_cast<std::int32_t>(tick), readsOfThisTick_);
    return static_cast<std::int32_t>(tick);
}

void Machine::setVideoMode(std::uint8_t mode) {
    if (vga_.setMode(mode)) frontEnd_->videoModeChanged();
}

void Machine::writeDac(std::uint8_t firstRegister, std::uint16_t count, const std::uint8_t* table) {
    vga_.dac().write(firstRegister, count, table);
    frontEnd_->paletteChanged();
}

MouseState Machine::readMouse() {
    pollInputs();
    return mouse_.state();
}

std::uint32_t Machine::interruptVector(std::uint8_t interruptNumber) const {
    // Every other vector leads to the BIOS's dummy IRET at F000:FF53.
    return interruptNumber == 0x33 ? mouse_.interruptVector() : 0xF000FF53;
}

void Machine::exitProgram(std::int16_t status) {
    finish();
    leave(static_cast<std::uint16_t>(status) & 0xFF);
}

void Machine::switchOff(const std::string& reason) {
    trace("switch-off " + reason);
    notice("switched off: " + reason);
    finish();
    leave(switchedOffStatus);
}

void Machine::leave(int exitCode) {
    if (programEnd_) programEnd_(exitCode);
    std::exit(exitCode);
}

void Machine::finish() {
    if (finished_) return;
    finished_ = true;
    if (!screenshotPath_.empty()) writeShot(screenshotPath_, "MOSAIC_SCREENSHOT");
    frontEnd_->stop();
    files_.closeAll();
    memory_.releaseAll();
    if (!trace_.close()) notice("MOSAIC_TRACE: the trace could not be written to the end");
}

void Machine::keyTyped(std::uint8_t byte) {
    if (!keyboard_.push(byte)) trace("key " + std::to_string(byte) + " -> dropped, the keyboard buffer is full");
}

void Machine::mouseMoved(int horizontalMickeys, int verticalMickeys) {
    mouse_.moveByMickeys(horizontalMickeys, verticalMickeys);
}

void Machine::buttonsChanged(std::uint16_t buttons) { mouse_.setButtons(buttons); }

void Machine::stopRequested() { requestStop(); }

void Machine::pollInputs() {
    frontEnd_->pollInput();
    checkStopRequests();
}

void Machine::checkStopRequests() {
    const int requests = stopRequests.load();
    if (requests > handledStopRequests_) {
        int unanswered = requests - handledStopRequests_;
        handledStopRequests_ = requests;
        if (!stopKeyGiven_) {
            giveStopKey("stop request");
            --unanswered;
        }
        if (unanswered > 0) switchOff("a second stop request");
    }
    checkStopGrace(currentTick());
}

void Machine::giveStopKey(std::string_view cause) {
    stopKeyGiven_ = StopKey{std::chrono::steady_clock::now(), currentTick()};
    // Esc goes first, the keys typed ahead are dropped: the program ends at
    // its next key read however full the buffer was.
    keyboard_.replaceTypeAhead(escape);
    trace(std::string(cause) + " -> key 27");
}

void Machine::checkStopGrace(std::int64_t tick) {
    if (stopKeyGiven_ && (std::chrono::steady_clock::now() - stopKeyGiven_->at >= stopGrace ||
                          tick >= stopKeyGiven_->tick + stopGraceTicks)) {
        switchOff("the program was still running one second after the stop request");
    }
}

std::int64_t Machine::nextMachineTick() const {
    std::int64_t next = maxTicks_;
    if (stopKeyGiven_) {
        next = std::min(next, stopKeyGiven_->tick + stopGraceTicks);
    } else if (stopTicks_) {
        next = std::min(next, *stopTicks_);
    }
    return next;
}

void Machine::arriveAt(std::int64_t tick) {
    if (tick >= maxTicks_) switchOff("the tick count reached MOSAIC_MAX_TICKS (" + std::to_string(maxTicks_) + ")");
    if (stopTicks_ && tick >= *stopTicks_ && !stopKeyGiven_) giveStopKey("stop at MOSAIC_STOP_TICKS");
    checkStopGrace(tick);
    files_.flushDue(tick);
    while (const ScriptEvent* event = script_.takeDue(tick)) apply(*event);
}

void Machine::apply(const ScriptEvent& event) {
    switch (event.kind) {
        case ScriptEvent::Kind::mouse:
            mouse_.setPosition(static_cast<std::uint16_t>(event.column * 2), static_cast<std::uint16_t>(event.row));
            trace("script mouse " + std::to_string(event.column) + " " + std::to_string(event.row));
            break;
        case ScriptEvent::Kind::buttons:
            mouse_.setButtons(event.value);
            trace("script buttons " + std::to_string(event.value));
            break;
        case ScriptEvent::Kind::key:
            trace("script key " + std::to_string(event.value) +
                  (keyboard_.push(static_cast<std::uint8_t>(event.value))
                       ? ""
                       : " -> dropped, the keyboard buffer is full"));
            break;
        case ScriptEvent::Kind::shot:
            trace("script shot " + event.file);
            writeShot(event.file, "MOSAIC_SCRIPT shot");
            break;
    }
}

void Machine::writeShot(const std::string& path, std::string_view source) {
    const auto picture = vga_.screenshotPicture();
    if (!picture) return;
    try {
        writeScreenshot(path, *picture);
    } catch (const std::runtime_error& problem) {
        notice(std::string(source) + ": " + problem.what());
    }
}

void Machine::notice(const std::string& text) const {
    if (!quiet_) std::fprintf(stderr, "mosaic: %s\n", text.c_str());
}

Machine& machine() {
    if (!currentMachine) configureMachine(MachineConfig{});
    return *currentMachine;
}

void configureMachine(const MachineConfig& config) { configureMachine(config, createFrontEnd(config.display)); }

void configureMachine(const MachineConfig& config, std::unique_ptr<FrontEnd> frontEnd) {
    finishMachine();
    currentMachine = std::make_unique<Machine>(config, std::move(frontEnd));
}

void finishMachine() { currentMachine.reset(); }

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal ends the run as a stop request does, with "r" and the screenshot.
    sigaction(SIGHUP, &action, nullptr);
    // Output to a reader that has gone is lost, never the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
}

void requestStop() { stopRequests.fetch_add(1); }

}  // namespace pc
