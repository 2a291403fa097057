// render's conversion of the screen to the YUV planes that H.264 and VP9
// encode, against the colours of each output pixel worked out one at a time,
// through palette changes, at whole and odd enlargements.
#include "video/palette_yuv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int screenWidth = video::PaletteToYuv::screenWidth;
constexpr int screenHeight = video::PaletteToYuv::screenHeight;

struct Planes {
    // The three strides exceed their rows by different amounts, 647, 325 and 323 for a width of
    // 640, so a converter that takes the stride for the width, or one chroma stride for the other,
    // writes in the wrong places. The fill of 0xAA makes a pixel left unwritten likely to show.
    Planes(int width, int height)
        : stride{width + 7, width / 2 + 5, width / 2 + 3},
          bytes{std::vector<std::uint8_t>(static_cast<std::size_t>(stride[0]) * height, 0xAA),
                std::vector<std::uint8_t>(static_cast<std::size_t>(stride[1]) * (height / 2), 0xAA),
                std::vector<std::uint8_t>(static_cast<std::size_t>(stride[2]) * (height / 2), 0xAA)} {}
    video::YuvPlanes view() { return {{bytes[0].data(), bytes[1].data(), bytes[2].data()}, stride}; }
    // Stays above bytes, whose initialiser reads it.
    std::array<int, 3> stride;
    std::array<std::vector<std::uint8_t>, 3> bytes;
};

// BT.601 limited range of the DAC's colour of one index: Y, and U and V
// at four times their value.
std::array<long, 3> colourOf(const std::vector<std::uint8_t>& dac, std::uint8_t index) {
    // With r, g and b at 255 this gives Y 235, and 512 for both U and V, four times 128. The
    // larger scale keeps fractions that rounding to whole values would lose before four pixels are
    // averaged.
    const double r = pc::dacToEightBits(dac[3 * index]);
    const double g = pc::dacToEightBits(dac[3 * index + 1]);
    const double b = pc::dacToEightBits(dac[3 * index + 2]);
    return {std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255),
            std::lround(4 * (128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255)),
            std::lround(4 * (128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255))};
}

void expectPlanesOf(const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& dac, int across, int down,
                    const Planes& planes, const std::string& what) {
    const int width = screenWidth * across;
    const int height = screenHeight * down;
    // Works back from an output pixel to its screen pixel: enlarged three times across, column 7
    // falls in screen column 2.
    const auto indexAt = [&](int x, int y) { return pixels[(y / down) * screenWidth + x / across]; };
    long wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            wrong += planes.bytes[0][y * planes.stride[0] + x] != colourOf(dac, indexAt(x, y))[0];
        }
    }
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            for (std::size_t c = 1; c < 3; ++c) {
                // Four corners at four times their value make sixteenths, and the 8 is half a
                // unit, so the division rounds to nearest: 512, 512, 516 and 516 give 2064 / 16 =
                // 129 for a mean of 128.5. At odd enlargements a block can straddle screen pixels,
                // as output columns 2 and 3 do at three times.
                long sum = 8;
                for (int corner = 0; corner < 4; ++corner) {
                    sum += colourOf(dac, indexAt(2 * x + corner % 2, 2 * y + corner / 2))[c];
                }
                wrong += planes.bytes[c][y * planes.stride[c] + x] != sum / 16;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

}  // namespace

TEST(PaletteToYuv, EveryPlaneIsTheColourOfItsPixelsThroughPaletteAndScreenChanges) {
    std::mt19937 random(20240611);
    const auto randomBytes = [&random](std::size_t count, unsigned mask) {
        std::vector<std::uint8_t> bytes(count);
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random() & mask);
        return bytes;
    };
    // Vertical stripes one pixel wide, where each chroma block spans two colours.
    std::vector<std::uint8_t> stripes(std::size_t{screenWidth} * screenHeight);
    for (std::size_t i = 0; i < stripes.size(); ++i) stripes[i] = static_cast<std::uint8_t>(i % screenWidth);
    const std::vector<std::uint8_t> noise = randomBytes(stripes.size(), 0xFF);
    const std::vector<std::uint8_t> greys = [] {
        std::vector<std::uint8_t> dac(768);
        // Entry i belongs to index i / 3, and dividing by 4 brings 0 to 255 down to 0 to 63.
        for (std::size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<std::uint8_t>(i / 3 / 4);
        return dac;
    }();
    const std::vector<std::uint8_t> colours = randomBytes(768, 0x3F);
    struct Step {
        const std::vector<std::uint8_t>* pixels;
        const std::vector<std::uint8_t>* dac;
    };
    // The same screen under a new palette, then a new screen under it.
    const Step steps[] = {{&noise, &greys}, {&noise, &colours}, {&stripes, &colours}, {&stripes, &greys}};
    const std::pair<int, int> scales[] = {{1, 1}, {2, 2}, {3, 3}, {5, 6}, {1, 3}, {3, 1}, {7, 5}};
    for (const auto& [across, down] : scales) {
        // One converter and one set of planes serve all four steps, so a value wrongly kept from
        // the step before shows as a wrong pixel, above all in the second step, where only the
        // palette changes.
        video::PaletteToYuv converter(across, down);
        Planes planes(screenWidth * across, screenHeight * down);
        int number = 0;
        for (const Step& step : steps) {
            converter.convert(step.pixels->data(), step.dac->data(), planes.view());
            expectPlanesOf(*step.pixels, *step.dac, across, down, planes,
                           std::to_string(across) + "x" + std::to_string(down) + " step " + std::to_string(number++));
        }
    }
}
