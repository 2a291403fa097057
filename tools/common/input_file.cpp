#include "common/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tool {
namespace {

const std::string unreadable = "cannot be read";

std::string limitText(std::uint64_t maxBytes, std::string_view limitSetting) {
    return "the limit of " + std::to_string(maxBytes) +
           (limitSetting.empty() ? std::string(" bytes") : " (" + std::string(limitSetting) + ")");
}

std::optional<std::string> refusalOf(const struct stat& info, std::uint64_t maxBytes, std::string_view limitSetting) {
    if (S_ISDIR(info.st_mode)) return "is a directory, not a regular file";
    if (S_ISFIFO(info.st_mode)) return "is a FIFO, not a regular file";
    if (S_ISCHR(info.st_mode)) return "is a character device, not a regular file";
    if (S_ISBLK(info.st_mode)) return "is a block device, not a regular file";
    if (S_ISSOCK(info.st_mode)) return "is a socket, not a regular file";
    if (!S_ISREG(info.st_mode)) return "is not a regular file";
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        return "is " + std::to_string(info.st_size) + " bytes, over " + limitText(maxBytes, limitSetting);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> inputRefusal(const std::filesystem::path& file, std::uint64_t maxBytes,
                                        std::string_view limitSetting) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return unreadable;
    return refusalOf(info, maxBytes, limitSetting);
}

InputBytes readOpenedInput(int descriptor, std::uint64_t maxBytes, std::string_view limitSetting) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return {{}, unreadable};
    if (auto refusal = refusalOf(info, maxBytes, limitSetting)) return {{}, std::move(refusal)};
    InputBytes input;
    input.bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t block[65536];
    for (;;) {
        // One byte past the limit tells a file that grew over it.
        const std::size_t room =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, maxBytes - input.bytes.size() + 1));
        const ssize_t got = ::read(descriptor, block, room);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {{}, unreadable};
        if (got == 0) return input;
        input.bytes.insert(input.bytes.end(), block, block + got);
        if (input.bytes.size() > maxBytes)
            return {{}, "grew over " + limitText(maxBytes, limitSetting) + " while read"};
    }
}

InputBytes readInputFile(const std::filesystem::path& file, std::uint64_t maxBytes, std::string_view limitSetting) {
    if (auto refusal = inputRefusal(file, maxBytes, limitSetting)) return {{}, std::move(refusal)};
    // Should a FIFO take the file's place after the stat, the open does not
    // wait for a writer, and the check of the opened file refuses it.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return {{}, unreadable};
    InputBytes input = readOpenedInput(descriptor, maxBytes, limitSetting);
    ::close(descriptor);
    return input;
}

}  // namespace tool
