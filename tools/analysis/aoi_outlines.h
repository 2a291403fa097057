// Areas of interest drawn over a picture of the mosaic, so that a file of
// areas can be checked by eye.
#pragma once

#include <vector>

#include "analysis/aoi_file.h"
#include "analysis/canvas.h"

namespace analysis {

// The colour of the area at that place in the file; neighbours differ.
Rgb outlineColour(std::size_t index);

// Each area's outline, the pixels inside it (by their centres, as a window
// centre is taken) that touch one outside it, with a black line along it
// outside, and its name at the top-left
// of its bounds, over a mosaic of mosaicWidth x mosaicHeight drawn at (0, 0)
// with scale x scale pixels each; nothing is drawn outside the mosaic.
void drawAreaOutlines(Canvas& canvas, const std::vector<Area>& areas, int mosaicWidth, int mosaicHeight, int scale);

}  // namespace analysis
