// The tool's PNG and JPEG readers and its scaler: the first two bytes choose
// the mosaic's size (1..64 x 1..64), the third the fit and the scaling, and
// the three are the background and bar colours; the rest is the picture file. A picture is read or refused with
// InputError, and the scaled picture has exactly the size asked for.
#include "common/picture_files.h"
#include "common/scaling.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int width = data[0] % 64 + 1;
    const int height = data[1] % 64 + 1;
    tool::Fitting fitting;
    fitting.fit = data[2] % 3 == 0 ? tool::Fit::crop : data[2] % 3 == 1 ? tool::Fit::pad : tool::Fit::stretch;
    fitting.scaling = data[2] / 3 % 2 == 0 ? tool::Scaling::smooth : tool::Scaling::nearest;
    fitting.barColour = {data[2], data[1], data[0]};
    const auto file = fuzzing::scratchDirectory() / "picture";
    fuzzing::writeFile(file, fuzzing::asText(data + 3, size - 3));
    // The size limit's own code with a limit that keeps each input fast.
    tool::PictureReading reading;
    reading.maxMegapixels = 4;
    reading.background = {data[0], data[1], data[2]};
    tool::RgbImage picture;
    try {
        picture = tool::readPicture(file, reading).image;
    } catch (const tool::InputError&) {
        return 0;
    }
    fuzzing::require(static_cast<double>(picture.width) * picture.height <= 4e6, "the size limit holds");
    fuzzing::require(picture.width > 0 && picture.height > 0, "a picture read has pixels");
    fuzzing::require(picture.rgb.size() == std::size_t{3} * static_cast<std::size_t>(picture.width) *
                                               static_cast<std::size_t>(picture.height),
                     "three bytes a pixel");
    const tool::RgbImage scaled = tool::fitPicture(picture, width, height, fitting);
    fuzzing::require(scaled.width == width && scaled.height == height, "the scaled picture has the size asked for");
    fuzzing::require(scaled.rgb.size() == std::size_t{3} * static_cast<std::size_t>(width * height),
                     "three bytes a scaled pixel");
    return 0;
}
