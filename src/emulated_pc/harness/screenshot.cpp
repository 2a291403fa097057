// Palette PNGs of the mode-13h screen, written and read with libpng.
#include "emulated_pc/harness/screenshot.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace pc {

namespace {

// libpng reports errors by longjmp. The functions that call it keep every
// object with a destructor in their callers' frames, so that a jump skips none.
struct PngError {
    char message[160] = "unreadable PNG";
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool writePng(std::FILE* file, const ScreenPicture& picture, PngError& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_color palette[256];
    for (std::size_t i = 0; i < 256; ++i) {
        palette[i].red = dacToEightBits(picture.dac[i * 3]);
        palette[i].green = dacToEightBits(picture.dac[i * 3 + 1]);
        palette[i].blue = dacToEightBits(picture.dac[i * 3 + 2]);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, 320, 200, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    for (std::size_t row = 0; row < 200; ++row) png_write_row(png, picture.pixels.data() + row * 320);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_color palette[256] = {};
    int paletteEntries = 0;
};

// A start screen is 320 x 200 and needs no chunk larger than its palette, so
// neither a hostile header nor a chunk's declared length can ask for more:
// IDAT is read in pieces whatever its length, every other chunk is held whole.
constexpr png_uint_32 screenWidth = 320;
constexpr png_uint_32 screenHeight = 200;
constexpr png_alloc_size_t largestHeldChunk = 64 * 1024;
constexpr png_uint_32 mostHeldChunks = 32;
// Every ancillary chunk libpng knows: a screen is its header, palette and pixels.
constexpr png_byte unusedChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0"
    "sPLT\0sRGB\0tEXt\0tIME\0tRNS\0zTXt";
constexpr int unusedChunkCount = static_cast<int>(sizeof unusedChunks / 5);

bool readPng(std::FILE* file, PngHeader& header, std::vector<std::uint8_t>& pixels, std::vector<png_bytep>& rows,
             PngError& error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_user_limits(png, screenWidth, screenHeight);
    png_set_chunk_malloc_max(png, largestHeldChunk);
    png_set_chunk_cache_max(png, mostHeldChunks);
    // libpng only warns of a chunk over the limit and then allocates it
    // anyway, so every chunk that a screen does not need is skipped unread:
    // unknown ones, and the known ones that are held whole.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, unusedChunks, unusedChunkCount);
    png_init_io(png, file);
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) png_error(png, "not an indexed-colour PNG");
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != header.width) png_error(png, "unexpected row layout");
    png_colorp palette = nullptr;
    if (png_get_PLTE(png, info, &palette, &header.paletteEntries) != 0) {
        std::copy_n(palette, std::min(header.paletteEntries, 256), header.palette);
    }
    pixels.resize(std::size_t{header.width} * header.height);
    rows.resize(header.height);
    for (std::size_t row = 0; row < header.height; ++row) rows[row] = pixels.data() + row * header.width;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

void writeScreenshot(const std::string& path, const ScreenPicture& picture) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error("cannot create \"" + path + "\"");
    PngError error;
    if (!writePng(file.get(), picture, error)) throw std::runtime_error("\"" + path + "\": " + error.message);
    if (std::fclose(file.release()) != 0) throw std::runtime_error("cannot write \"" + path + "\"");
}

IndexedImage readIndexedPng(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) throw std::runtime_error("cannot read \"" + path + "\"");
    PngHeader header;
    IndexedImage image;
    std::vector<png_bytep> rows;
    PngError error;
    if (!readPng(file.get(), header, image.pixels, rows, error)) {
        throw std::runtime_error("\"" + path + "\": " + error.message);
    }
    image.width = header.width;
    image.height = header.height;
    for (int i = 0; i < std::min(header.paletteEntries, 256); ++i) {
        image.palette.insert(image.palette.end(),
                             {header.palette[i].red, header.palette[i].green, header.palette[i].blue});
    }
    return image;
}

}  // namespace pc
