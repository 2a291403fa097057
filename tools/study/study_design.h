// The study's design in words, as `mosaic-study check` reports it: how
// recording starts, the order and its blocks, pinned trials, groups,
// conditions, time limits and the questions asked of each participant.
#pragma once

#include <string>
#include <vector>

#include "study_model/study_file.h"

namespace study_runner {

std::vector<std::string> designLines(const study::Study& study);

}  // namespace study_runner
