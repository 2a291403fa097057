#include "common/picture_files.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/file_handle.h"
#include "common/safe_file.h"

namespace tool {
namespace {

// Chunks other than the pixels are read whole into memory: a profile or a
// text of a few megabytes is ordinary, one of gigabytes is an attack.
constexpr png_alloc_size_t maxPngChunkBytes = 8 * 1024 * 1024;
// Bounds how many ancillary chunks libpng keeps, as the size limit above bounds one chunk: many
// small ones could fill memory too.
constexpr png_uint_32 maxPngStoredChunks = 256;
// Chunks that say nothing about the pixels, skipped unread: libpng sizes the
// buffer for some of them, text among them, from the declared length alone.
constexpr png_byte unusedPngChunks[] = "tEXt\0zTXt\0iTXt\0eXIf\0sPLT\0pCAL\0sCAL\0tIME\0hIST\0";

// Fractions of a pixel are cut off: 0.5 megapixels gives 500000.
std::uint64_t pixelLimit(const PictureReading& reading) {
    return static_cast<std::uint64_t>(reading.maxMegapixels * 1e6);
}

void checkDeclaredSize(const std::filesystem::path& file, std::uint64_t width, std::uint64_t height,
                       const PictureReading& reading) {
    // The parameters are 64 bits wide while both formats declare sides of at most 32, so the
    // product cannot wrap. A picture exactly at the limit passes: 10000 x 10000 is 100000000, the
    // default.
    if (width * height > pixelLimit(reading)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      ": %llu x %llu pixels (%.4g megapixels), more than the limit of %g megapixels "
                      "(--max-megapixels raises it)",
                      static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                      static_cast<double>(width * height) / 1e6, reading.maxMegapixels);
        throw InputError(file.string() + text);
    }
}

// Lays the alpha channel of 8-bit RGBA pixels over the background, leaving
// RGB pixels packed at the start of the buffer. Returns whether any pixel
// was not fully opaque.
bool flattenAlpha(std::vector<std::uint8_t>& pixels, const Rgb8& background) {
    bool translucent = false;
    const std::size_t count = pixels.size() / 4;
    // Works in place from the front: pixel p is read at 4p and written at 3p, so a write never
    // reaches a byte that is still to be read.
    for (std::size_t p = 0; p < count; ++p) {
        const unsigned alpha = pixels[p * 4 + 3];
        translucent |= alpha != 255;
        for (int c = 0; c < 3; ++c) {
            // Adding 127 before dividing by 255 rounds to the nearest value: 200 at alpha 130 over
            // black is (26000 + 127) / 255 = 102, where plain division would give 101. Alpha 255
            // returns the channel unchanged, alpha 0 the background.
            pixels[p * 3 + c] =
                static_cast<std::uint8_t>((pixels[p * 4 + c] * alpha + background[c] * (255 - alpha) + 127) / 255);
        }
    }
    pixels.resize(count * 3);
    return translucent;
}

// libpng reports fatal errors through a callback that must not return; as
// for libjpeg below it jumps back to the setjmp of the reading function, and
// everything the jump crosses lives in this struct, outside that frame.
struct PngDecoder {
    // Borrowed: readPicture opens the stream and closes it.
    std::FILE* input = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Pointers into the output picture's buffer. A jump skips the destructors of the frames it
    // leaves, so as a local of readPngPixels this vector could leak.
    std::vector<png_bytep> rows;
    char message[200] = {};

    // Also runs when creation failed; libpng accepts null structs here.
    ~PngDecoder() { png_destroy_read_struct(&png, &info, nullptr); }
};

void pngError(png_structp png, png_const_charp message) {
    auto* decoder = static_cast<PngDecoder*>(png_get_error_ptr(png));
    std::snprintf(decoder->message, sizeof decoder->message, "%s", message);
    // Lands in the latest setjmp. That is why readPngHeader and readPngPixels each set their own:
    // the frame of the first is gone once it has returned.
    png_longjmp(png, 1);
}

// Without a handler libpng would print its warnings to stderr; decoding goes on either way.
void ignorePngWarning(png_structp, png_const_charp) {}

// Each returns nullptr on success, else the reason.
const char* readPngHeader(PngDecoder* decoder, const PictureReading& reading) {
    if (setjmp(png_jmpbuf(decoder->png))) {
        return decoder->message;
    }
    // No picture within the limit can have a side longer than the whole limit, so this turns away
    // absurd headers early; checkDeclaredSize then tests the product.
    const png_uint_32 side = static_cast<png_uint_32>(std::min<std::uint64_t>(pixelLimit(reading), PNG_UINT_31_MAX));
    png_set_user_limits(decoder->png, side, side);
    png_set_chunk_malloc_max(decoder->png, maxPngChunkBytes);
    png_set_chunk_cache_max(decoder->png, maxPngStoredChunks);
    png_set_keep_unknown_chunks(decoder->png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    // Each name takes five bytes, four letters and a zero. With the literal's own closing zero the
    // array has 46 bytes, and 46 / 5 gives the 9 names. The call before this one sets the rule for
    // chunks libpng does not know; this one extends it to kinds it does. Both must come before
    // png_read_info, which reads the chunks ahead of the pixels.
    png_set_keep_unknown_chunks(decoder->png, PNG_HANDLE_CHUNK_NEVER, unusedPngChunks,
                                static_cast<int>(sizeof unusedPngChunks / 5));
    png_init_io(decoder->png, decoder->input);
    png_read_info(decoder->png, decoder->info);
    return nullptr;
}

const char* readPngPixels(PngDecoder* decoder, const Rgb8& background, DecodedPicture* out) {
    png_structp png = decoder->png;
    png_infop info = decoder->info;
    if (setjmp(png_jmpbuf(png))) {
        return decoder->message;
    }
    // Together with the next two calls this brings every kind of PNG to 8-bit RGB or RGBA:
    // palettes and low bit depths are expanded, a transparent colour becomes an alpha channel, 16
    // bits are scaled to 8 and grey is spread over three channels.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    // Leaves the colours not multiplied by alpha, which is what flattenAlpha's blend expects.
    png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_set_interlace_handling(png);
    // Only after this call does info describe the converted rows, so the stride must be asked for
    // afterwards: 100 RGBA pixels give 400 bytes.
    png_read_update_info(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    out->image.width = static_cast<int>(png_get_image_width(png, info));
    out->image.height = static_cast<int>(height);
    // With an alpha channel the buffer holds four bytes a pixel for now; flattenAlpha shrinks it
    // to three.
    out->image.rgb.resize(stride * height);
    decoder->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        decoder->rows[y] = out->image.rgb.data() + stride * y;
    }
    png_read_image(png, decoder->rows.data());
    // Reads on to the end of the file's chunks, so a file cut short after its pixels is also
    // reported as damaged.
    png_read_end(png, nullptr);
    if (png_get_channels(png, info) == 4) {
        out->transparencyFlattened = flattenAlpha(out->image.rgb, background);
    }
    return nullptr;
}

DecodedPicture readPng(std::FILE* input, const std::filesystem::path& file, const PictureReading& reading) {
    auto decoder = std::make_unique<PngDecoder>();
    decoder->input = input;
    decoder->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, decoder.get(), pngError, ignorePngWarning);
    decoder->info = decoder->png != nullptr ? png_create_info_struct(decoder->png) : nullptr;
    // Covers both failures, since info stays null when png could not be created.
    if (decoder->info == nullptr) {
        throw std::bad_alloc();
    }
    if (const char* reason = readPngHeader(decoder.get(), reading)) {
        throw InputError(file.string() + ": not a readable PNG (" + reason + ")");
    }
    checkDeclaredSize(file, png_get_image_width(decoder->png, decoder->info),
                      png_get_image_height(decoder->png, decoder->info), reading);
    DecodedPicture result;
    if (const char* reason = readPngPixels(decoder.get(), reading.background, &result)) {
        throw InputError(file.string() + ": damaged PNG (" + reason + ")");
    }
    return result;
}

// libjpeg reports fatal errors through error_exit, which must not return; it
// jumps back to the decoder's setjmp with the message kept.
struct JpegDecoder {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // Until jpeg_create_decompress has returned, info holds indeterminate values that the
    // destructor must not hand to libjpeg.
    bool created = false;

    ~JpegDecoder() {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
};

[[noreturn]] void jpegFail(j_common_ptr info) {
    auto* decoder = static_cast<JpegDecoder*>(info->client_data);
    info->err->format_message(info, decoder->message);
    std::longjmp(decoder->jump, 1);
}

// libjpeg only warns about missing or corrupt data and fills in grey; such a
// picture is refused rather than packed half grey, and at the first warning,
// before decoding on through the rest of a damaged file.
void jpegMessage(j_common_ptr info, int level) {
    // Negative levels are warnings; the others are trace messages, which are dropped.
    if (level < 0) {
        jpegFail(info);
    }
}

const char* readJpegHeader(JpegDecoder* decoder, std::FILE* input) {
    jpeg_decompress_struct* info = &decoder->info;
    info->err = jpeg_std_error(&decoder->errors);
    // Set before jpeg_create_decompress, which clears the rest of the struct but keeps err and
    // client_data, because creating can already fail and jpegFail finds the decoder through this
    // pointer.
    info->client_data = decoder;
    // The default error_exit would end the whole program.
    decoder->errors.error_exit = jpegFail;
    decoder->errors.emit_message = jpegMessage;
    if (setjmp(decoder->jump)) {
        return decoder->message;
    }
    jpeg_create_decompress(info);
    decoder->created = true;
    jpeg_stdio_src(info, input);
    jpeg_read_header(info, TRUE);
    // libjpeg has no conversion from these to RGB, so they are refused before decoding starts.
    if (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK) {
        return "CMYK pictures are not supported";
    }
    return nullptr;
}

const char* readJpegPixels(JpegDecoder* decoder, RgbImage* out) {
    jpeg_decompress_struct* info = &decoder->info;
    if (setjmp(decoder->jump)) {
        return decoder->message;
    }
    // Has to stand between jpeg_read_header, which chooses a default, and jpeg_start_decompress,
    // which fixes the choice. Grey pictures come out as RGB too.
    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);
    out->width = static_cast<int>(info->output_width);
    out->height = static_cast<int>(info->output_height);
    const std::size_t stride = static_cast<std::size_t>(out->width) * 3;
    out->rgb.resize(stride * static_cast<std::size_t>(out->height));
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = out->rgb.data() + stride * info->output_scanline;
        // libjpeg advances output_scanline itself, which moves the row pointer and ends the loop.
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    return nullptr;
}

DecodedPicture readJpeg(std::FILE* input, const std::filesystem::path& file, const PictureReading& reading) {
    auto decoder = std::make_unique<JpegDecoder>();
    if (const char* reason = readJpegHeader(decoder.get(), input)) {
        throw InputError(file.string() + ": damaged JPEG (" + reason + ")");
    }
    checkDeclaredSize(file, decoder->info.image_width, decoder->info.image_height, reading);
    DecodedPicture result;
    if (const char* reason = readJpegPixels(decoder.get(), &result.image)) {
        throw InputError(file.string() + ": damaged JPEG (" + reason + ")");
    }
    return result;
}

}  // namespace

DecodedPicture readPicture(const std::filesystem::path& file, const PictureReading& reading) {
    std::error_code error;
    // On Linux fopen can open a directory for reading, and the failure would then be blamed on the
    // signature. A missing file gives false here and is reported by fopen below.
    if (std::filesystem::is_directory(file, error)) {
        throw InputError(file.string() + ": a directory, not a picture");
    }
    FilePtr input(std::fopen(file.c_str(), "rb"));
    if (!input) {
        throw InputError(file.string() + ": cannot open (" + std::strerror(errno) + ")");
    }
    unsigned char signature[8] = {};
    const std::size_t got = std::fread(signature, 1, sizeof signature, input.get());
    // The decoders expect to read the signature themselves, from the start of the stream.
    std::rewind(input.get());
    DecodedPicture picture;
    if (got == sizeof signature && png_sig_cmp(signature, 0, sizeof signature) == 0) {
        picture = readPng(input.get(), file, reading);
    } else if (got >= 3 && signature[0] == 0xFF && signature[1] == 0xD8 && signature[2] == 0xFF) {
        picture = readJpeg(input.get(), file, reading);
    } else {
        throw InputError(file.string() + ": not a PNG or JPEG picture");
    }
    if (picture.image.width < 1 || picture.image.height < 1) {
        throw InputError(file.string() + ": the picture is empty");
    }
    return picture;
}

namespace {

png_image pngImageOf(int width, int height, std::uint32_t format, bool colourMapped) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    image.colormap_entries = colourMapped ? 256 : 0;
    return image;
}

}  // namespace

void writePngFile(const std::filesystem::path& file, int width, int height, std::uint32_t format, const void* pixels,
                  const void* colourMap) {
    png_image image = pngImageOf(width, height, format, colourMap != nullptr);
    SafeFile output(file);
    if (!png_image_write_to_stdio(&image, output.stream(), 0, pixels, 0, colourMap)) {
        throw InputError(file.string() + ": cannot write PNG (" + image.message + ")");
    }
    output.commit();
}

std::vector<std::uint8_t> encodePng(int width, int height, std::uint32_t format, const void* pixels) {
    png_image image = pngImageOf(width, height, format, false);
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr)) {
        throw InputError(std::string("cannot encode PNG (") + image.message + ")");
    }
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, nullptr)) {
        throw InputError(std::string("cannot encode PNG (") + image.message + ")");
    }
    bytes.resize(size);
    return bytes;
}

// The caller must supply width * height indices, as the size of the vector is not checked here.
// All 256 palette entries are written, used or not.
void writeIndexedPng(const std::filesystem::path& file, int width, int height, const std::vector<std::uint8_t>& indices,
                     const Palette8& palette) {
    writePngFile(file, width, height, PNG_FORMAT_RGB_COLORMAP, indices.data(), palette.data());
}

}  // namespace tool
