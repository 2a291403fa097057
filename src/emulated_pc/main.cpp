// The mosaic program on the emulated PC: the machine is built from the
// environment before the DOS program starts.
#include <cstdio>

#include "driver/run_driver.h"
#include "emulated_pc/frontend/front_end_choice.h"
#include "emulated_pc/machine.h"
#include "platform/pc_services.h"

int main(int argc, char** argv) {
    constexpr int unusableConfiguration = 125;
    try {
        pc::configureMachine(pc::readMachineConfigFromEnvironment());
    } catch (const pc::ConfigurationError& problem) {
        std::fprintf(stderr, "mosaic: %s\n", problem.what());
        return unusableConfiguration;
    }
    pc::installSignalHandlers();
    pcExit(static_cast<std::int16_t>(runMosaic(argc, argv)));
}
