// The emulated PC: the machine that holds the devices and the harness, and
// the life of the program on it: its start, its run and its end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "emulated_pc/devices/dos_drive.h"
#include "emulated_pc/devices/dos_files.h"
#include "emulated_pc/devices/keyboard_buffer.h"
#include "emulated_pc/devices/memory_pool.h"
#include "emulated_pc/devices/mouse_driver.h"
#include "emulated_pc/devices/tick_clock.h"
#include "emulated_pc/devices/vga_adapter.h"
#include "emulated_pc/frontend/front_end.h"
#include "emulated_pc/harness/machine_config.h"
#include "emulated_pc/harness/script.h"
#include "emulated_pc/harness/trace.h"

namespace pc {

// The emulated PC: everything the services act on. The services in
// pc_services.cpp trace each call and leave the work to this class.
class Machine final : public MachineInputs {
public:
    // Throws ConfigurationError, naming the variable, for a value it cannot use.
    Machine(const MachineConfig& config, std::unique_ptr<FrontEnd> frontEnd);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const DosDrive& drive() const { return drive_; }
    MemoryPool& memory() { return memory_; }
    VgaAdapter& vga() { return vga_; }
    MouseDriver& mouse() { return mouse_; }

    // DOS's file table and searches: the services' files and find-first/next.
    DosFiles& files() { return files_; }
    // How many transfer areas keep their search at once.
    static constexpr std::size_t liveSearchLimit = DosFiles::liveSearchLimit;

    bool keyWaiting();
    // Waits as DOS does: time passes and scripted events arrive meanwhile.
    std::uint8_t readKey();
    void writeOutput(std::string_view text);
    void writeDiagnostic(std::string_view line) const;

    // May switch the machine off instead of returning.
    std::int32_t readTicks();
    void setVideoMode(std::uint8_t mode);
    void writeDac(std::uint8_t firstRegister, std::uint16_t count, const std::uint8_t* table);
    MouseState readMouse();
    std::uint32_t interruptVector(std::uint8_t interruptNumber) const;

    bool tracing() const { return trace_.enabled(); }
    std::int64_t currentTick() const { return clock_.current(); }
    // One trace line at the tick count of this moment, or of an earlier one.
    void trace(std::string_view event) { trace(currentTick(), event); }
    void trace(std::int64_t tick, std::string_view event) { trace_.event(tick, event); }
    // A call that programs make in loops; consecutive equal ones share a line.
    void traceRepeated(std::int64_t tick, std::string_view call, std::string_view result) {
        trace_.repeatedCall(tick, call, result);
    }

    // The end of the process: the screenshot, the trace and the files are
    // completed, then the process exits with the status's low 8 bits.
    [[noreturn]] void exitProgram(std::int16_t status);
    // The same end with one line on standard error and exit code 124.
    [[noreturn]] void switchOff(const std::string& reason);
    // Everything exitProgram does except leaving the process; done once.
    void finish();
    // Called with the exit code at the end of the program, after finish(),
    // in place of leaving the process; a handler that returns lets the
    // process leave. A host that runs the program inside itself throws from
    // it to take control back.
    void setProgramEndHandler(std::function<void(int exitCode)> handler) { programEnd_ = std::move(handler); }

    void keyTyped(std::uint8_t byte) override;
    void mouseMoved(int horizontalMickeys, int verticalMickeys) override;
    void buttonsChanged(std::uint16_t buttons) override;
    void stopRequested() override;

private:
    // The Esc of a stop request, given when it was made, and when.
    struct StopKey {
        std::chrono::steady_clock::time_point at;
        std::int64_t tick = 0;
    };

    void pollInputs();
    void checkStopRequests();
    void giveStopKey(std::string_view cause);
    void checkStopGrace(std::int64_t tick);
    // The next tick at which the machine itself acts: the stop tick, the end
    // of a stop's grace, or the switch-off.
    std::int64_t nextMachineTick() const;
    void arriveAt(std::int64_t tick);
    void apply(const ScriptEvent& event);
    void waitForTime();
    void writeShot(const std::string& path, std::string_view source);
    void notice(const std::string& text) const;
    [[noreturn]] void leave(int exitCode);

    bool quiet_;
    std::int64_t maxTicks_;
    std::optional<std::int64_t> stopTicks_;
    TickClock clock_;
    DosDrive drive_;
    DosFiles files_;  // over drive_
    VgaAdapter vga_;
    MouseDriver mouse_;
    MemoryPool memory_;
    KeyboardBuffer keyboard_;
    ScriptPlayer script_;
    Trace trace_;
    std::unique_ptr<FrontEnd> frontEnd_;
    std::string screenshotPath_;

    std::int64_t lastTickRead_ = -1;
    std::uint64_t readsOfThisTick_ = 0;
    int handledStopRequests_ = 0;
    std::optional<StopKey> stopKeyGiven_;
    bool finished_ = false;
    std::function<void(int)> programEnd_;
};

// The machine that the services use. A default machine (headless, virtual
// clock, drive C: on the working directory, no files configured) is built on
// first use when none was configured.
Machine& machine();
// Replaces the machine: the previous one is finished, then the new one built
// from the configuration. Throws ConfigurationError.
void configureMachine(const MachineConfig& config);
void configureMachine(const MachineConfig& config, std::unique_ptr<FrontEnd> frontEnd);
// Finishes and drops the machine without leaving the process.
void finishMachine();

// Ctrl+C, SIGTERM and SIGHUP become stop requests: the first puts Esc into
// the keyboard buffer, a second one, or the program still running a second
// later, switches the machine off. SIGPIPE is ignored, so that output to a
// reader that has gone never ends the program.
void installSignalHandlers();
void requestStop();

}  // namespace pc
