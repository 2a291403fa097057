// Where the machine's screen goes and where its input comes from.
#pragma once

#include <chrono>
#include <cstdint>

namespace pc {

class TickClock;
class VgaAdapter;

// What a front end may do to the machine: the user's input.
class MachineInputs {
public:
    virtual void keyTyped(std::uint8_t byte) = 0;
    // Motion in mickeys, as a mouse counts it; the driver turns it into
    // positions and keeps the pointer within its range.
    virtual void mouseMoved(int horizontalMickeys, int verticalMickeys) = 0;
    virtual void buttonsChanged(std::uint16_t buttons) = 0;
    // Closing the window: handled as Ctrl+C is.
    virtual void stopRequested() = 0;

protected:
    ~MachineInputs() = default;
};

struct FrontEndContext {
    const VgaAdapter& screen;
    MachineInputs& inputs;
    const TickClock& clock;
    // Whether a program waiting for the next tick may be put to sleep.
    bool restWhileWaiting;
};

// Where the screen goes and where input comes from. The machine calls it from
// the program's thread, inside the service calls.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    virtual void start(const FrontEndContext& context) = 0;
    // Gives queued host input to the machine; called on key tests and reads,
    // mouse reads and tick reads.
    virtual void pollInput() = 0;
    // After each tick read by the program: the value and how many reads in a
    // row have returned it. A program waiting for the next tick reads in a
    // loop, so this is where the screen is presented and the host processor
    // given a rest.
    virtual void tickRead(std::int32_t tick, std::uint64_t readsOfThisTick) = 0;
    // The program waits for a key; returns after at most timeout or earlier
    // when input arrived.
    virtual void waitForInput(std::chrono::milliseconds timeout) = 0;
    // Whether the user can type into it: a machine without such a front end
    // lets a waiting program's virtual time run on to the next scripted event.
    virtual bool takesUserInput() const = 0;
    virtual void videoModeChanged() = 0;
    virtual void paletteChanged() = 0;
    // The machine is switched off; the last screen may stay shown until here.
    virtual void stop() = 0;
};

}  // namespace pc
