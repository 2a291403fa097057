// The checks of the MOSAIC_ settings that go beyond their form, made when the
// machine is built and before the program starts: the ranges that the PC's
// parts accept, and the files that must exist, be readable or be writable.
// Each throws ConfigurationError naming the variable; the parts come back
// built from the configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "emulated_pc/devices/dos_drive.h"
#include "emulated_pc/devices/tick_clock.h"
#include "emulated_pc/devices/vga_adapter.h"
#include "emulated_pc/harness/machine_config.h"
#include "emulated_pc/harness/script.h"
#include "emulated_pc/harness/trace.h"

namespace pc {

// MOSAIC_DISPLAY: a window needs a build that has one and a display named in
// the environment.
void checkDisplay(DisplayKind display, bool buildHasWindow, const VariableLookup& lookup);
// Whether the environment names a display (DISPLAY or WAYLAND_DISPLAY).
bool displayNamed(const VariableLookup& lookup);

// MOSAIC_MAX_TICKS.
std::int64_t checkedMaxTicks(const MachineConfig& config);
// MOSAIC_CLOCK and MOSAIC_CLOCK_STEP.
TickClock checkedClock(const MachineConfig& config);
// MOSAIC_DRIVE on the start directory.
DosDrive checkedDrive(const MachineConfig& config);
// MOSAIC_VIDEO_MODE, with MOSAIC_SCREEN.
std::uint8_t checkedVideoMode(const MachineConfig& config);
// MOSAIC_MEMORY.
std::size_t checkedMemoryBytes(const MachineConfig& config);
// MOSAIC_SCRIPT, its shot files among its lines.
ScriptPlayer checkedScript(const MachineConfig& config);
// MOSAIC_SCREENSHOT: empty when none is configured.
std::string checkedScreenshotPath(const MachineConfig& config);
// MOSAIC_SCREEN: nothing when no start screen is configured.
std::optional<ScreenPicture> checkedStartScreen(const MachineConfig& config);
// MOSAIC_TRACE: the trace opened on its file, when one is configured.
void openCheckedTrace(Trace& trace, const MachineConfig& config);

// Why a host file that the harness writes later (a screenshot, a script's
// shot) could not be created or replaced, or nothing when it can: an
// existing file must be writable and no directory, a new one needs an
// existing directory that may be written. Creates nothing.
std::optional<std::string> whyFileCannotBeWritten(const std::string& path);

}  // namespace pc
