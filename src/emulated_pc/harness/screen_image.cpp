// A 320 x 200 palette picture as the screen a controlling program leaves.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "emulated_pc/devices/standard_vga_palette.h"
#include "emulated_pc/harness/screenshot.h"

namespace pc {

// Refuses another size before anything is copied, then builds the picture from the image's indices
// and a DAC that starts as the standard palette.
ScreenPicture screenFromImage(const IndexedImage& image) {
    if (image.width != 320 || image.height != 200) {
        throw std::invalid_argument("the picture is " + std::to_string(image.width) + " x " +
                                    std::to_string(image.height) + ", not 320 x 200");
    }
    ScreenPicture picture;
    std::copy(image.pixels.begin(), image.pixels.end(), picture.pixels.begin());
    picture.dac = standardVgaPalette;
    // Counts colour components rather than entries: a 16-colour palette has 48 bytes and replaces
    // registers 0 to 15.
    for (std::size_t i = 0; i < image.palette.size() && i < picture.dac.size(); ++i) {
        // 8 bits become 6 by dropping the low two: 255 gives 63, 130 gives 32.
        picture.dac[i] = static_cast<std::uint8_t>(image.palette[i] >> 2);
    }
    return picture;
}

}  // namespace pc
