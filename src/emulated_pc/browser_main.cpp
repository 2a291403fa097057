// The mosaic program on the emulated PC in a web page: the page sets the
// MOSAIC_ variables, fills the drive and may hand over the controlling
// program's screen before it calls the program.
#include <cstdio>
#include <memory>

#include "driver/run_driver.h"
#include "emulated_pc/frontend/browser_front_end.h"
#include "emulated_pc/machine.h"
#include "platform/pc_services.h"

int main(int argc, char** argv) {
    constexpr int unusableConfiguration = 125;
    try {
        pc::MachineConfig config = pc::readMachineConfig(pc::environmentVariable, [] { return false; });
        const auto startScreen = pc::startScreenFromPage();
        if (startScreen && !config.videoMode) config.videoMode = pc::VgaAdapter::graphicsMode;
        auto frontEnd = std::make_unique<pc::BrowserFrontEnd>(config.scriptPath.empty());
        pc::FrontEnd& shown = *frontEnd;
        pc::configureMachine(config, std::move(frontEnd));
        if (startScreen) {
            pc::machine().vga().show(*startScreen);
            shown.paletteChanged();
        }
    } catch (const pc::ConfigurationError& problem) {
        std::fprintf(stderr, "mosaic: %s\n", problem.what());
        return unusableConfiguration;
    }
    pcExit(static_cast<std::int16_t>(runMosaic(argc, argv)));
}
