/*
 * Reads PNG and JPEG pictures into packed 8-bit RGB and writes palette PNGs, using libpng's
 * simplified interface and libjpeg. readPicture looks at the first eight bytes, closes the file
 * and passes the path to the matching decoder, which opens it anew. Failures reach the caller as
 * an InputError that starts with the file's name. libjpeg's errors take a detour: they jump back
 * into decodeJpeg, which returns their text, and readJpeg throws it.
 */
#include "picture_files.h"

#include <jpeglib.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "file_handle.h"

namespace tool {
namespace {

RgbImage readPng(const std::filesystem::path& file) {
    png_image image;
    // libpng requires the structure to be zeroed and its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        throw InputError(file.string() + ": not a readable PNG (" + image.message + ")");
    }
    // The format is set after the header is read and before the buffer is sized, because
    // PNG_IMAGE_SIZE depends on it: 3 bytes per pixel, so 10 x 4 pixels need 120 bytes.
    image.format = PNG_FORMAT_RGB;
    RgbImage result;
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    result.rgb.resize(PNG_IMAGE_SIZE(image));
    const png_color black{0, 0, 0};
    if (!png_image_finish_read(&image, &black, result.rgb.data(), 0, nullptr)) {
        const std::string message = image.message;
        png_image_free(&image);
        throw InputError(file.string() + ": damaged PNG (" + message + ")");
    }
    return result;
}

// libjpeg reports fatal errors through error_exit, which must not return; it
// jumps back to the decoder's setjmp with the message kept. Everything the
// jump crosses lives in this plain struct, outside the frame that set it.
struct JpegDecoder {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    // decodeJpeg returns a pointer to this text, so the decoder must outlive the use of the
    // reason.
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr info) {
    auto* decoder = static_cast<JpegDecoder*>(info->client_data);
    info->err->format_message(info, decoder->message);
    std::longjmp(decoder->jump, 1);
}

// libjpeg's own version prints to stderr. Warnings are still counted in num_warnings, which
// decodeJpeg checks at the end.
void ignoreJpegMessage(j_common_ptr) {}

// Returns nullptr on success, else the reason.
const char* decodeJpeg(std::FILE* input, JpegDecoder* decoder, RgbImage* out) {
    jpeg_decompress_struct* info = &decoder->info;
    info->err = jpeg_std_error(&decoder->errors);
    info->client_data = decoder;
    decoder->errors.error_exit = jpegErrorExit;
    decoder->errors.output_message = ignoreJpegMessage;
    // The handlers and this jump target must be in place before jpeg_create_decompress, which can
    // itself report an error. A jump lands here with a nonzero value, and the decoder's memory is
    // released.
    if (setjmp(decoder->jump)) {
        jpeg_destroy_decompress(info);
        return decoder->message;
    }
    jpeg_create_decompress(info);
    jpeg_stdio_src(info, input);
    jpeg_read_header(info, TRUE);
    // libjpeg cannot convert these two colour spaces to RGB, so they are refused before RGB output
    // is requested.
    if (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(info);
        return "CMYK pictures are not supported";
    }
    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);
    out->width = static_cast<int>(info->output_width);
    out->height = static_cast<int>(info->output_height);
    const std::size_t stride = static_cast<std::size_t>(out->width) * 3;
    out->rgb.resize(stride * static_cast<std::size_t>(out->height));
    while (info->output_scanline < info->output_height) {
        // Rows are packed without padding: at a width of 100 the stride is 300, and row 5 starts
        // at byte 1500. Each read advances output_scanline, which ends the loop.
        JSAMPROW row = out->rgb.data() + stride * info->output_scanline;
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    // libjpeg only warns about missing or corrupt data and fills in grey;
    // such a picture is refused rather than packed half grey.
    if (decoder->errors.num_warnings > 0) {
        decoder->errors.format_message(reinterpret_cast<j_common_ptr>(info), decoder->message);
        jpeg_destroy_decompress(info);
        return decoder->message;
    }
    jpeg_destroy_decompress(info);
    return nullptr;
}

RgbImage readJpeg(const std::filesystem::path& file) {
    FilePtr input(std::fopen(file.c_str(), "rb"));
    if (!input) {
        throw InputError(file.string() + ": cannot open (" + std::strerror(errno) + ")");
    }
    auto decoder = std::make_unique<JpegDecoder>();
    RgbImage result;
    // The picture belongs to this frame and not to decodeJpeg's, so its buffer is freed normally
    // even after a jump.
    if (const char* reason = decodeJpeg(input.get(), decoder.get(), &result)) {
        throw InputError(file.string() + ": damaged JPEG (" + reason + ")");
    }
    return result;
}

}  // namespace

RgbImage readPicture(const std::filesystem::path& file) {
    FilePtr input(std::fopen(file.c_str(), "rb"));
    if (!input) {
        throw InputError(file.string() + ": cannot open (" + std::strerror(errno) + ")");
    }
    unsigned char signature[8] = {};
    const std::size_t got = std::fread(signature, 1, sizeof signature, input.get());
    input.reset();
    RgbImage image;
    // A file shorter than eight bytes cannot match as PNG, while the JPEG test needs only the
    // first three bytes.
    if (got == sizeof signature && png_sig_cmp(signature, 0, sizeof signature) == 0) {
        image = readPng(file);
    } else if (got >= 3 && signature[0] == 0xFF && signature[1] == 0xD8 && signature[2] == 0xFF) {
        image = readJpeg(file);
    } else {
        throw InputError(file.string() + ": not a PNG or JPEG picture");
    }
    if (image.width < 1 || image.height < 1) {
        throw InputError(file.string() + ": the picture is empty");
    }
    return image;
}

// indices must hold width x height bytes, one per pixel with no padding between rows. The
// palette's 768 bytes are 256 entries of red, green and blue.
void writeIndexedPng(const std::filesystem::path& file, int width, int height, const std::vector<std::uint8_t>& indices,
                     const Palette8& palette) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    if (!png_image_write_to_file(&image, file.c_str(), 0, indices.data(), 0, palette.data())) {
        throw InputError(file.string() + ": cannot write PNG (" + image.message + ")");
    }
}

}  // namespace tool
