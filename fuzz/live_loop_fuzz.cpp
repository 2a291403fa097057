// The live loop with fuzzed input: a front end hands the machine one event
// from the input at each poll (a key byte, mouse motion in mickeys, a button
// word), then a stop request when the input is used up: its Esc goes in
// however full the keyboard buffer is. The first byte picks the
// viewport. Exploring always ends with status 0.
#include <array>

#include "emulated_pc/devices/tick_clock.h"
#include "fuzz_support.h"

namespace {

class FuzzedInput final : public pc::FrontEnd {
public:
    FuzzedInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    void start(const pc::FrontEndContext& context) override { inputs_ = &context.inputs; }
    void pollInput() override {
        if (next_ + 3 > size_) {
            if (!stopGiven_) inputs_->stopRequested();
            stopGiven_ = true;
            return;
        }
        const std::uint8_t kind = data_[next_];
        const auto first = static_cast<std::int8_t>(data_[next_ + 1]);
        const auto second = static_cast<std::int8_t>(data_[next_ + 2]);
        next_ += 3;
        switch (kind % 4) {
            case 0:
                inputs_->keyTyped(static_cast<std::uint8_t>(first));
                break;
            case 1:
                inputs_->mouseMoved(first, second);
                break;
            case 2:
                inputs_->buttonsChanged(static_cast<std::uint16_t>(first & 3));
                break;
            default:
                break;  // a poll without input
        }
    }
    void tickRead(std::int32_t, std::uint64_t) override {}
    void waitForInput(std::chrono::milliseconds) override {}
    bool takesUserInput() const override { return false; }
    void videoModeChanged() override {}
    void paletteChanged() override {}
    void stop() override {}

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 1;
    bool stopGiven_ = false;
    pc::MachineInputs* inputs_ = nullptr;
};

struct Viewport {
    const char* width;
    const char* height;
    const char* x;
    const char* y;
};

constexpr std::array<Viewport, 4> viewports = {{{"-W256", "-H160", "-X48", "-Y16"},
                                                {"-W200", "-H100", "-X0", "-Y0"},
                                                {"-W33", "-H7", "-X300", "-Y195"},
                                                {"-W320", "-H200", "-X-20", "-Y-10"}}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto drive = fuzzing::makeDataSet("live", 120, 75);
    const Viewport& viewport = viewports[size == 0 ? 0 : data[0] % viewports.size()];
    pc::MachineConfig config = fuzzing::inProcessMachine(drive);
    config.maxTicks = 20000;
    const int status =
        fuzzing::runProgram({"T1", "T2", "T3", "T4", viewport.width, viewport.height, viewport.x, viewport.y, "-SREC"},
                            config, std::make_unique<FuzzedInput>(data, size));
    fuzzing::require(status == 0, "exploring ends with status 0");
    return 0;
}
