#pragma once

#include "common/picture_files.h"

namespace tool {

enum class Fit {
    crop,     // fill the mosaic, cut what sticks out, centred
    pad,      // show all of the picture, black bars, centred
    stretch,  // fill the mosaic, ignore the aspect ratio
};

enum class Scaling {
    smooth,   // reduction averages the source area under each new pixel, enlargement interpolates linearly
    nearest,  // each new pixel is the source pixel under its centre: pixel art stays sharp
};

struct Fitting {
    Fit fit = Fit::crop;
    Scaling scaling = Scaling::smooth;
    Rgb8 barColour{0, 0, 0};  // of the bars that pad leaves
};

// The picture scaled to width x height as fitting says.
RgbImage fitPicture(const RgbImage& picture, int width, int height, const Fitting& fitting);

}  // namespace tool
