// Files the tools read whole as input: regular files only, and no more of
// one than a limit, so that a FIFO, a device or a huge file can neither hang
// a tool nor take all its memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// The most bytes of one input that the analysis reads unless told otherwise:
// ten times the longest recording the viewer makes (about 1.6 MB), while a
// file's records in memory take about eight times its size, and every core
// may be reading one.
constexpr std::uint64_t defaultMaxFileSize = std::uint64_t{16} << 20;

// Why the file cannot be an input, asked with stat so that nothing is opened:
// "cannot be read", "is a FIFO, not a regular file" and the like, or "is N
// bytes, over the limit of M (--max-file-size)", naming the setting that
// changes the limit ("the limit of M bytes" for a program without one).
// Nothing when it can be read.
std::optional<std::string> inputRefusal(const std::filesystem::path& file, std::uint64_t maxBytes,
                                        std::string_view limitSetting = "--max-file-size");

struct InputBytes {
    std::vector<std::uint8_t> bytes;
    // As inputRefusal words it; the bytes are then empty.
    std::optional<std::string> refusal;
};

// The whole file, refused as inputRefusal refuses it; the opened file is
// checked again, and never more than maxBytes are kept, however it grows.
InputBytes readInputFile(const std::filesystem::path& file, std::uint64_t maxBytes,
                         std::string_view limitSetting = "--max-file-size");
// The same for a file already open, which stays open.
InputBytes readOpenedInput(int descriptor, std::uint64_t maxBytes, std::string_view limitSetting = "--max-file-size");

}  // namespace tool
