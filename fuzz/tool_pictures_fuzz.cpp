// The tool's PNG and JPEG readers and its scaler: the first two bytes choose
// the mosaic's size (1..64 x 1..64) and the third the fit, the rest is the
// picture file. A picture is read or refused with InputError, and the scaled
// picture has exactly the size asked for.
#include "fuzz_support.h"
#include "picture_files.h"
#include "scaling.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int width = data[0] % 64 + 1;
    const int height = data[1] % 64 + 1;
    const tool::Fit fit = data[2] % 3 == 0 ? tool::Fit::crop : data[2] % 3 == 1 ? tool::Fit::pad : tool::Fit::stretch;
    const auto file = fuzzing::scratchDirectory() / "picture";
    fuzzing::writeFile(file, fuzzing::asText(data + 3, size - 3));
    tool::RgbImage picture;
    try {
        picture = tool::readPicture(file);
    } catch (const tool::InputError&) {
        return 0;
    }
    fuzzing::require(picture.width > 0 && picture.height > 0, "a picture read has pixels");
    fuzzing::require(picture.rgb.size() == std::size_t{3} * static_cast<std::size_t>(picture.width) *
                                               static_cast<std::size_t>(picture.height),
                     "three bytes a pixel");
    const tool::RgbImage scaled = tool::fitPicture(picture, width, height, fit);
    fuzzing::require(scaled.width == width && scaled.height == height, "the scaled picture has the size asked for");
    fuzzing::require(scaled.rgb.size() == std::size_t{3} * static_cast<std::size_t>(width * height),
                     "three bytes a scaled pixel");
    return 0;
}
