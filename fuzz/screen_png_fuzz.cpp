// The MOSAIC_SCREEN reader: any file is a 320 x 200 screen or refused, with
// memory bounded by libpng's limits.
#include <stdexcept>

#include "emulated_pc/harness/screenshot.h"
#include "fuzz_support.h"

// The reader takes a path, so the input goes through a file. Reading and converting may each
// refuse with one of the two exceptions caught below; an exception of another type leaves the
// function and counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzzing::scratchDirectory() / "screen.png";
    fuzzing::writeFile(file, fuzzing::asText(data, size));
    try {
        const pc::IndexedImage image = pc::readIndexedPng(file.string());
        fuzzing::require(image.width <= 320 && image.height <= 200, "no picture beyond the screen is read");
        fuzzing::require(image.pixels.size() == std::size_t{image.width} * image.height, "one byte a pixel");
        // Three bytes a colour: 256 * 3 = 768.
        fuzzing::require(image.palette.size() <= 768, "at most 256 colours");
        const pc::ScreenPicture picture = pc::screenFromImage(image);
        // Six bits hold 0 to 63.
        for (std::uint8_t value : picture.dac) fuzzing::require(value < 64, "DAC values have 6 bits");
    } catch (const std::runtime_error&) {
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
