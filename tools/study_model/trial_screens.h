// A study trial's screens as the native runner shows and keeps them: drawn
// by the presentation library from the trial's viewport, mode and
// instructions, coloured over the standard VGA palette, kept as PNG files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/picture_files.h"
#include "presentation/study_screens.h"
#include "study_model/study_file.h"

namespace study {

std::vector<std::string> keyHelp(TrialMode mode);
// With recordingStartsOff the indicator says "NOT RECORDING" until R.
presentation::ScreenImage controllingScreen(const Trial& trial, presentation::TrialPosition position,
                                            bool recordingStartsOff = false);
presentation::ScreenImage instructionScreen(const Study& study, const Trial& trial,
                                            presentation::TrialPosition position);

// The screens' 256 colours as 8-bit values.
const tool::Palette8& screenPalette();

// Written to a temporary name beside the file and renamed into place.
void writeScreenPng(const std::filesystem::path& file, const presentation::ScreenImage& image);

}  // namespace study
