// The 320 x 200 screen of palette indices, enlarged, into YUV 4:2:0 planes:
// BT.601 in limited range, chroma the mean of each 2 x 2 block. Header-only,
// so that the tests hold it against the colours it stands for.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "emulated_pc/devices/vga_dac.h"

namespace video {

struct YuvPlanes {
    std::array<std::uint8_t*, 3> data;
    std::array<int, 3> stride;
};

class PaletteToYuv {
public:
    static constexpr int screenWidth = 320;
    static constexpr int screenHeight = 200;

    PaletteToYuv(int scaleAcross, int scaleDown) : scaleDown_(scaleDown) {
        const int width = screenWidth * scaleAcross;
        for (int x = 0; x < width; ++x) sourceColumn_.push_back(x / scaleAcross);
    }

    // The planes of that screen under that 6-bit DAC; the table of colours
    // is made again only when the DAC differs from the last one's.
    void convert(const std::uint8_t* pixels, const std::uint8_t* dac, const YuvPlanes& planes) {
        if (!tableMade_ || std::memcmp(tableDac_.data(), dac, tableDac_.size()) != 0) makeTable(dac);
        const int width = static_cast<int>(sourceColumn_.size());
        const int height = screenHeight * scaleDown_;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = planes.data[0] + static_cast<std::ptrdiff_t>(y) * planes.stride[0];
            if (y % scaleDown_ != 0) {
                std::memcpy(row, row - planes.stride[0], static_cast<std::size_t>(width));
                continue;
            }
            const std::uint8_t* source = pixels + (y / scaleDown_) * screenWidth;
            for (int x = 0; x < width; ++x) row[x] = luma_[source[sourceColumn_[x]]];
        }
        // A chroma row whose two screen rows are those of the row above is a copy of it.
        int lastTop = -1;
        int lastBottom = -1;
        for (int y = 0; y < height / 2; ++y) {
            const int topRow = 2 * y / scaleDown_;
            const int bottomRow = (2 * y + 1) / scaleDown_;
            std::uint8_t* u = planes.data[1] + static_cast<std::ptrdiff_t>(y) * planes.stride[1];
            std::uint8_t* v = planes.data[2] + static_cast<std::ptrdiff_t>(y) * planes.stride[2];
            if (topRow == lastTop && bottomRow == lastBottom) {
                std::memcpy(u, u - planes.stride[1], static_cast<std::size_t>(width / 2));
                std::memcpy(v, v - planes.stride[2], static_cast<std::size_t>(width / 2));
                continue;
            }
            lastTop = topRow;
            lastBottom = bottomRow;
            const std::uint8_t* top = pixels + topRow * screenWidth;
            const std::uint8_t* bottom = pixels + bottomRow * screenWidth;
            for (int x = 0; x < width / 2; ++x) {
                const int left = sourceColumn_[2 * x];
                const int right = sourceColumn_[2 * x + 1];
                const std::uint8_t a = top[left];
                const std::uint8_t b = top[right];
                const std::uint8_t c = bottom[left];
                const std::uint8_t d = bottom[right];
                u[x] = static_cast<std::uint8_t>((blue_[a] + blue_[b] + blue_[c] + blue_[d] + 8) / 16);
                v[x] = static_cast<std::uint8_t>((red_[a] + red_[b] + red_[c] + red_[d] + 8) / 16);
            }
        }
    }

private:
    // Chroma is kept at four times its value, rounded, so that the mean of a
    // block is rounded once.
    void makeTable(const std::uint8_t* dac) {
        std::memcpy(tableDac_.data(), dac, tableDac_.size());
        tableMade_ = true;
        for (std::size_t entry = 0; entry < 256; ++entry) {
            const double r = pc::dacToEightBits(dac[3 * entry]);
            const double g = pc::dacToEightBits(dac[3 * entry + 1]);
            const double b = pc::dacToEightBits(dac[3 * entry + 2]);
            luma_[entry] = static_cast<std::uint8_t>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
            blue_[entry] = static_cast<int>(std::lround(4 * (128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255)));
            red_[entry] = static_cast<int>(std::lround(4 * (128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255)));
        }
    }

    int scaleDown_;
    std::vector<int> sourceColumn_;  // the screen column of each output column
    std::array<std::uint8_t, 768> tableDac_{};
    bool tableMade_ = false;
    std::array<std::uint8_t, 256> luma_{};
    std::array<int, 256> blue_{};
    std::array<int, 256> red_{};
};

}  // namespace video
