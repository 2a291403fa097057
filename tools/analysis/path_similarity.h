// How alike two recordings' paths are: by the order of the areas their
// window centres visited, and by where the centres were at the same share
// of each recording's time.
#pragma once

#include <cstddef>
#include <vector>

#include "analysis/aoi_file.h"
#include "analysis/recording.h"

namespace analysis {

// The areas the window centre visited, in order, one entry per visit, as
// places in the areas given. Where areas overlap a view counts for the first
// of them in the file's order; time outside every area ends a visit and
// adds nothing, and only views shown for some time count.
std::vector<std::size_t> areaString(const Recording& recording, const std::vector<Area>& areas);

// Levenshtein: the fewest insertions, deletions and substitutions that make
// the one the other.
std::size_t editDistance(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b);
// editDistance over the longer length: 0 alike, 1 nothing in common; 0 when
// both are empty.
double normalisedEditDistance(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b);

// Time normalisation: the window centre at `points` equally spaced times
// from the first view to the last record, each the view shown then.
std::vector<Point> timeNormalisedCentres(const Recording& recording, int points);
// The mean Euclidean distance of the centres at corresponding points, in
// mosaic pixels; both as long.
double meanPointDistance(const std::vector<Point>& a, const std::vector<Point>& b);

}  // namespace analysis
