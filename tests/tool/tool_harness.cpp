#include "tool_harness.h"

#include <fcntl.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tool_test {

RunResult runTool(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                  long fileSizeLimit) {
    char outName[] = "/tmp/mosaic-tool-out-XXXXXX";
    char errName[] = "/tmp/mosaic-tool-err-XXXXXX";
    const int out = ::mkstemp(outName);
    const int err = ::mkstemp(errName);
    std::vector<std::string> words{MOSAIC_TOOL_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        if (fileSizeLimit > 0) {
            const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // A write past the limit then fails with EFBIG instead of a signal.
            std::signal(SIGXFSZ, SIG_IGN);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    ::close(out);
    ::close(err);
    RunResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    const Bytes outBytes = readBytes(outName);
    const Bytes errBytes = readBytes(errName);
    result.out.assign(outBytes.begin(), outBytes.end());
    result.err.assign(errBytes.begin(), errBytes.end());
    std::remove(outName);
    std::remove(errName);
    return result;
}

std::vector<std::string> treeOf(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        names.push_back(std::filesystem::relative(entry.path(), directory).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

Picture makePicture(int width, int height, Rgb (*colour)(int x, int y, int width, int height)) {
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.pixels.push_back(colour(x, y, width, height));
        }
    }
    return picture;
}

void writePng(const std::filesystem::path& file, const Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, file.c_str(), 0, picture.pixels.data(), 0, nullptr)) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

void writeJpeg(const std::filesystem::path& file, const Picture& picture) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        throw std::runtime_error("cannot write " + file.string());
    }
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row =
            const_cast<JSAMPROW>(picture.pixels[static_cast<std::size_t>(info.next_scanline) * picture.width].data());
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
}

Bytes tileBytes(int width, int height, const Bytes& palette, const Bytes& pixels) {
    Bytes bytes{0,
                static_cast<std::uint8_t>(palette.empty() ? 0 : 1),
                static_cast<std::uint8_t>(width & 0xFF),
                static_cast<std::uint8_t>(width >> 8),
                static_cast<std::uint8_t>(height & 0xFF),
                static_cast<std::uint8_t>(height >> 8),
                0,
                0,
                0,
                0};
    bytes.insert(bytes.end(), palette.begin(), palette.end());
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

Bytes plainTile(int width, int height, bool withPalette, std::uint8_t value) {
    Bytes palette;
    if (withPalette) {
        for (int i = 0; i < 768; ++i) {
            palette.push_back(static_cast<std::uint8_t>(i % 64));
        }
    }
    return tileBytes(width, height, palette, Bytes(static_cast<std::size_t>(width) * height, value));
}

void writeGoodSet(const std::filesystem::path& directory) {
    std::filesystem::create_directories(directory);
    for (const char* name : {"A.DMP", "B.DMP", "C.DMP", "D.DMP"}) {
        writeBytes(directory / name, plainTile(8, 4, name[0] == 'A'));
    }
}

}  // namespace tool_test
