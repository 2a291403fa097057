// The study's design in words, as `mosaic-study check` reports it: how
// recording starts, the order and its blocks, pinned trials, groups,
// conditions, time limits and the questions asked of each participant.
#pragma once

#include <string>
#include <vector>

#include "common/study_file.h"

namespace study {

std::vector<std::string> designLines(const Study& study);

}  // namespace study
