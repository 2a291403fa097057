/*
 * Moves pictures between PNG files and plain pixel arrays by way of libpng. The RGB reader uses
 * libpng's simplified interface, which converts whatever the file holds; the indexed reader and
 * writer use the row interface, which keeps palette indices as they are. Errors that libpng
 * reports come out as std::runtime_error.
 */
#include "png_image.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace testing_support {

namespace {

// unique_ptr calls this only for a file that was opened, and also when an exception leaves the
// function.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

RgbImage readRgbPng(const std::filesystem::path& file) {
    png_image header{};
    header.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&header, file.c_str()) == 0) {
        throw std::runtime_error("bad PNG " + file.string() + ": " + header.message);
    }
    // The format must be set between the two read calls: it asks for the conversion, and
    // PNG_IMAGE_SIZE depends on it. A picture of 320 by 200 needs 192000 bytes.
    header.format = PNG_FORMAT_RGB;
    RgbImage image;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    image.bytes.resize(PNG_IMAGE_SIZE(header));
    // A row stride of 0 means rows packed without gaps, as RgbImage::at expects.
    if (png_image_finish_read(&header, nullptr, image.bytes.data(), 0, nullptr) == 0) {
        throw std::runtime_error("bad PNG " + file.string() + ": " + header.message);
    }
    return image;
}

IndexedImage readIndexedPng(const std::filesystem::path& file) {
    FileHandle in(std::fopen(file.c_str(), "rb"));
    if (!in) {
        throw std::runtime_error("cannot open " + file.string());
    }
    // Everything with a destructor lives before setjmp: libpng's error exit
    // jumps back past whatever is made after it.
    IndexedImage image;
    std::vector<png_bytep> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    // A null info covers the failure of either creation, and the destroy call accepts a null png.
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw std::runtime_error("out of memory reading " + file.string());
    }
    // The first pass returns 0. A libpng error in any later call comes back here with another
    // value, and the structures are freed before the throw.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("bad PNG " + file.string());
    }
    png_init_io(png, in.get());
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("not an indexed PNG: " + file.string());
    }
    // Indices of 1, 2 or 4 bits are spread to one byte each without scaling: a 4-bit pair stored
    // as 0x3A becomes 3 and 10.
    if (png_get_bit_depth(png, info) < 8) {
        png_set_packing(png);
    }
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    png_colorp colours = nullptr;
    int colourCount = 0;
    // The palette still belongs to libpng, so it is copied before the structures are destroyed.
    png_get_PLTE(png, info, &colours, &colourCount);
    for (int i = 0; i < colourCount; ++i) {
        image.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
    }
    // Puts the unpacking into effect, so it has to follow png_set_packing and come before the rows
    // are read.
    png_read_update_info(png, info);
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    rows.reserve(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // The row pointers lead into pixels, which must not be resized from here on.
        rows.push_back(image.pixels.data() + static_cast<std::size_t>(y) * image.width);
    }
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

// The caller must supply width times height indices and a palette of at most 256 colours.
void writeIndexedPng(const std::filesystem::path& file, const IndexedImage& image) {
    FileHandle out(std::fopen(file.c_str(), "wb"));
    if (!out) {
        throw std::runtime_error("cannot create " + file.string());
    }
    // Built before setjmp for the same reason as in readIndexedPng.
    std::vector<png_color> colours;
    colours.reserve(image.palette.size());
    for (const auto& entry : image.palette) {
        colours.push_back({entry[0], entry[1], entry[2]});
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("out of memory writing " + file.string());
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot write PNG " + file.string());
    }
    png_init_io(png, out.get());
    // The depth is fixed at 8 bits, so a row of pixels can be handed over as it is, one byte an
    // index.
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, image.pixels.data() + y * image.width);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

}  // namespace testing_support
