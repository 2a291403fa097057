/*
 * Reduces an RGB picture to a small palette with libimagequant: the pixels are widened to opaque
 * RGBA, a palette is computed, each pixel is mapped to an index and the palette is cut to 6 bits a
 * channel. Failed library calls become exceptions through require, and unique_ptrs release the
 * library's objects on the way out. The dithering level must be set before remapping, and the
 * palette is read after it, since remapping may still refine the colours.
 */
#include "common/quantise.h"

#include <libimagequant.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tool {
namespace {

struct AttrDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
};
struct ImageDeleter {
    void operator()(liq_image* p) const { liq_image_destroy(p); }
};
struct ResultDeleter {
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

void require(liq_error status, const char* what) {
    if (status != LIQ_OK) {
        throw std::runtime_error(std::string("colour quantisation failed: ") + what + " (libimagequant error " +
                                 std::to_string(static_cast<int>(status)) + ")");
    }
}

}  // namespace

QuantisedPicture quantise(const RgbImage& picture, int maxColours, bool dither) {
    const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    // The library reads these pixels in place, so the buffer must outlive the image; being
    // declared first, it is destroyed last.
    std::vector<std::uint8_t> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        rgba[i * 4] = picture.rgb[i * 3];
        rgba[i * 4 + 1] = picture.rgb[i * 3 + 1];
        rgba[i * 4 + 2] = picture.rgb[i * 3 + 2];
        rgba[i * 4 + 3] = 255;
    }

    std::unique_ptr<liq_attr, AttrDeleter> attr(liq_attr_create());
    require(liq_set_max_colors(attr.get(), maxColours), "colour count");
    // The DAC keeps 6 bits a channel: choosing among colours it can show lets
    // remapping and dithering work with the colours actually displayed.
    require(liq_set_min_posterization(attr.get(), 2), "posterisation");
    std::unique_ptr<liq_image, ImageDeleter> image(
        liq_image_create_rgba(attr.get(), rgba.data(), picture.width, picture.height, 0));
    if (!image) {
        throw std::runtime_error("colour quantisation failed: image setup");
    }
    liq_result* rawResult = nullptr;
    require(liq_image_quantize(image.get(), attr.get(), &rawResult), "palette");
    std::unique_ptr<liq_result, ResultDeleter> result(rawResult);
    require(liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f), "dithering level");

    QuantisedPicture out;
    out.indices.resize(count);
    require(liq_write_remapped_image(result.get(), image.get(), out.indices.data(), out.indices.size()), "remapping");
    const liq_palette* palette = liq_get_palette(result.get());
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color c = palette->entries[i];
        // Dropping the two low bits turns 0 to 255 into the DAC's 0 to 63: 255 becomes 63 and 200
        // becomes 50.
        out.colours.push_back({static_cast<std::uint8_t>(c.r >> 2), static_cast<std::uint8_t>(c.g >> 2),
                               static_cast<std::uint8_t>(c.b >> 2)});
    }
    return out;
}

}  // namespace tool
