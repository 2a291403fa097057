// An RGB picture to draw analysis results on: the mosaic in grey, lines,
// markers, small text, and PNG output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/colour_map.h"
#include "common/mosaic_picture.h"

namespace analysis {

class Canvas {
public:
    Canvas(int width, int height, Rgb background);
    int width() const { return width_; }
    int height() const { return height_; }
    Rgb at(int x, int y) const;
    // Pixels outside the canvas are left alone.
    void set(int x, int y, Rgb colour);
    // colour laid over the pixel with the given opacity (0..1).
    void blend(int x, int y, Rgb colour, double opacity);
    void fillRect(int x0, int y0, int x1, int y1, Rgb colour);
    // The mosaic in grey at (left, top), each pixel scale x scale, dimmed so
    // that colours drawn over it stand out.
    void drawGreyMosaic(const tool::MosaicPicture& mosaic, int left, int top, int scale);
    // The mosaic in its own colours, as the viewer shows it.
    void drawMosaic(const tool::MosaicPicture& mosaic, int left, int top, int scale);
    // Text in the study screens' 5 x 7 font (capitals), each font pixel
    // size x size, from the top-left of its first cell.
    void drawText(int x, int y, const std::string& text, Rgb colour, int size);
    static int textWidth(const std::string& text, int size);
    // Written under a temporary name and renamed. Throws tool::InputError.
    void writePng(const std::filesystem::path& file) const;
    std::vector<std::uint8_t> pngBytes() const;

private:
    template <typename Colour>
    void drawMosaicPixels(const tool::MosaicPicture& mosaic, int left, int top, int scale, Colour colourOf);

    int width_;
    int height_;
    std::vector<std::uint8_t> rgb_;
};

// A bar of the colour map from 0 at the bottom to maximum at the top, with
// labels in seconds, filling the rectangle from (x, y), w x h.
void drawColourBar(Canvas& canvas, int x, int y, int w, int h, ColourMap map, double maximum);

}  // namespace analysis
