#pragma once

#include "picture_files.h"

namespace tool {

enum class Fit {
    crop,     // fill the mosaic, cut what sticks out, centred
    pad,      // show all of the picture, black bars, centred
    stretch,  // fill the mosaic, ignore the aspect ratio
};

// The picture scaled to width x height as fit says. Reduction averages the
// source area under each new pixel; enlargement interpolates linearly.
RgbImage fitPicture(const RgbImage& picture, int width, int height, Fit fit);

}  // namespace tool
