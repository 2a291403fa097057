/*
 * Resizes RGB pictures to a given size by stretching, cropping or padding with bars. fitPicture
 * turns the fitting into a source rectangle and a target size, and resample does the scaling. The
 * work is split by axis: an AxisFilter lists, for each new column or row, the source pixels that
 * feed it and their weights, then one pass narrows the rows and a second combines them. Both
 * passes work the same way whatever the scaling, since the choice of method lives entirely in the
 * weights.
 */
#include "common/scaling.h"

#include <algorithm>
#include <cmath>

namespace tool {
namespace {

struct Tap {
    int source;
    float weight;
};

// For each of count new pixels along one axis, the source pixels and weights
// that make it. The new pixels cover [start, start + length) of a source axis
// of sourceCount pixels.
struct AxisFilter {
    std::vector<int> first;  // index into taps of each new pixel's first tap
    std::vector<Tap> taps;

    AxisFilter(int sourceCount, double start, double length, int count, Scaling scaling) {
        // Source pixels per new pixel: 2 when 4 pixels become 2, and 0.5 when 2 become 4. Count
        // must be at least 1, for the division and because resample reads the first and last tap.
        const double step = length / count;
        first.reserve(static_cast<std::size_t>(count) + 1);
        for (int i = 0; i < count; ++i) {
            first.push_back(static_cast<int>(taps.size()));
            const std::size_t begin = taps.size();
            if (scaling == Scaling::nearest) {
                // Takes the source pixel under the new pixel's centre. From 4 pixels to 2, the
                // centres 1.0 and 3.0 pick pixels 1 and 3.
                const int under = static_cast<int>(std::floor(start + (i + 0.5) * step));
                taps.push_back({std::clamp(under, 0, sourceCount - 1), 1.0f});
            } else if (step >= 1.0) {
                // Shrinking averages by area: each source pixel weighs as much as the new pixel
                // covers of it. From 3 pixels to 2, new pixel 0 covers [0, 1.5), which gives
                // source 0 the weight 1 and source 1 the weight 0.5.
                const double from = start + i * step;
                const double to = from + step;
                for (int s = static_cast<int>(std::floor(from)); s < to; ++s) {
                    const double overlap = std::min<double>(to, s + 1) - std::max<double>(from, s);
                    if (overlap > 0) {
                        taps.push_back({std::clamp(s, 0, sourceCount - 1), static_cast<float>(overlap)});
                    }
                }
            } else {
                // Enlarging blends the two nearest source pixels. Pixel centres lie at half
                // positions, hence the final 0.5 taken off. From 2 pixels to 4, new pixel 1 has
                // centre 0.25: 0.75 of source 0 and 0.25 of source 1. New pixel 0 has centre
                // -0.25, so both taps are clamped to source 0 and the edge colour is repeated.
                const double centre = start + (i + 0.5) * step - 0.5;
                const int left = static_cast<int>(std::floor(centre));
                const double fraction = centre - left;
                taps.push_back({std::clamp(left, 0, sourceCount - 1), static_cast<float>(1.0 - fraction)});
                taps.push_back({std::clamp(left + 1, 0, sourceCount - 1), static_cast<float>(fraction)});
            }
            // Weights are brought to a sum of 1 so that brightness is kept; the overlaps 1 and 0.5
            // above become 2/3 and 1/3.
            float total = 0;
            for (std::size_t t = begin; t < taps.size(); ++t) {
                total += taps[t].weight;
            }
            for (std::size_t t = begin; t < taps.size(); ++t) {
                taps[t].weight /= total;
            }
        }
        // One entry past the last pixel, so that the taps of pixel i always run from first[i] up
        // to first[i + 1].
        first.push_back(static_cast<int>(taps.size()));
    }
};

// The source rectangle [x, x + w) x [y, y + h) scaled to width x height.
RgbImage resample(const RgbImage& source, double x, double y, double w, double h, int width, int height,
                  Scaling scaling) {
    const AxisFilter columns(source.width, x, w, width, scaling);
    const AxisFilter rows(source.height, y, h, height, scaling);
    // Taps run in source order, so these are the first and last rows used.
    const int rowFrom = rows.taps.front().source;
    const int rowTo = rows.taps.back().source;

    // Columns first, only over the source rows that are used.
    const std::size_t wideStride = static_cast<std::size_t>(width) * 3;
    // Kept as floats so that values are rounded once, after both passes. Row 0 here is source row
    // rowFrom, which the second pass has to subtract again.
    std::vector<float> narrowed(wideStride * static_cast<std::size_t>(rowTo - rowFrom + 1));
    for (int sy = rowFrom; sy <= rowTo; ++sy) {
        const std::uint8_t* in = &source.rgb[static_cast<std::size_t>(sy) * source.width * 3];
        float* out = &narrowed[static_cast<std::size_t>(sy - rowFrom) * wideStride];
        for (int dx = 0; dx < width; ++dx) {
            float r = 0, g = 0, b = 0;
            for (int t = columns.first[dx]; t < columns.first[dx + 1]; ++t) {
                const Tap tap = columns.taps[t];
                const std::uint8_t* p = in + tap.source * 3;
                r += tap.weight * static_cast<float>(p[0]);
                g += tap.weight * static_cast<float>(p[1]);
                b += tap.weight * static_cast<float>(p[2]);
            }
            out[dx * 3] = r;
            out[dx * 3 + 1] = g;
            out[dx * 3 + 2] = b;
        }
    }

    RgbImage result{width, height, std::vector<std::uint8_t>(wideStride * height)};
    std::vector<float> sum(wideStride);
    for (int dy = 0; dy < height; ++dy) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int t = rows.first[dy]; t < rows.first[dy + 1]; ++t) {
            const Tap tap = rows.taps[t];
            const float* in = &narrowed[static_cast<std::size_t>(tap.source - rowFrom) * wideStride];
            for (std::size_t i = 0; i < wideStride; ++i) {
                sum[i] += tap.weight * in[i];
            }
        }
        std::uint8_t* out = &result.rgb[static_cast<std::size_t>(dy) * wideStride];
        for (std::size_t i = 0; i < wideStride; ++i) {
            // lround returns a long, so the bounds are longs too; std::clamp needs one type for
            // all three.
            out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[i]), 0L, 255L));
        }
    }
    return result;
}

}  // namespace

RgbImage fitPicture(const RgbImage& picture, int width, int height, const Fitting& fitting) {
    const double sw = picture.width;
    const double sh = picture.height;
    switch (fitting.fit) {
        case Fit::stretch:
            return resample(picture, 0, 0, sw, sh, width, height, fitting.scaling);
        case Fit::crop: {
            // The larger scale makes the picture cover the whole target, and w x h is the part of
            // the source that remains visible. For 400 x 200 into 100 x 100 the scale is 0.5, so
            // the middle 200 x 200 is used, starting at x = 100.
            const double scale = std::max(width / sw, height / sh);
            const double w = width / scale;
            const double h = height / scale;
            return resample(picture, (sw - w) / 2, (sh - h) / 2, w, h, width, height, fitting.scaling);
        }
        case Fit::pad:
            break;
    }
    // The smaller scale makes the whole picture fit inside: 400 x 200 into 100 x 100 gives 0.25,
    // so 100 x 50 with bars of 25 rows above and below.
    const double scale = std::min(width / sw, height / sh);
    // A very flat picture could round to no rows at all: 1000 x 1 into 100 x 100 gives a height of
    // 0.1, which is raised to 1.
    const int innerWidth = std::clamp(static_cast<int>(std::lround(sw * scale)), 1, width);
    const int innerHeight = std::clamp(static_cast<int>(std::lround(sh * scale)), 1, height);
    const RgbImage inner = resample(picture, 0, 0, sw, sh, innerWidth, innerHeight, fitting.scaling);
    RgbImage result{width, height, {}};
    for (std::size_t p = 0; p < static_cast<std::size_t>(width) * height; ++p) {
        result.rgb.insert(result.rgb.end(), fitting.barColour.begin(), fitting.barColour.end());
    }
    // When the space left over is odd, the division rounds down and the extra column or row of bar
    // falls at the right or the bottom.
    const int left = (width - innerWidth) / 2;
    const int top = (height - innerHeight) / 2;
    for (int y = 0; y < innerHeight; ++y) {
        // Copied row by row because a row of the result is wider than one of the inner picture
        // whenever there are bars at the sides.
        std::copy_n(&inner.rgb[static_cast<std::size_t>(y) * innerWidth * 3], innerWidth * 3,
                    &result.rgb[(static_cast<std::size_t>(y + top) * width + left) * 3]);
    }
    return result;
}

}  // namespace tool
