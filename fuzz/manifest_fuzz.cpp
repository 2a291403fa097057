// manifest over a fuzzed data folder. Each line of the input is an entry:
// 'd' or 'f', its DOS attribute byte, then its path (a directory or a file in
// a directory). The manifest is JSON that lists every directory of the folder
// with its files, each with its attribute byte and size, as the drive sees them.
#include <sys/xattr.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "common/drive_manifest.h"
#include "common/safe_file.h"
#include "fuzz_support.h"

namespace {

// Accepts a single path component. The names . and .. would lead out of the entry's place, and a
// NUL would cut the path short when it reaches the system. A slash is not looked for here:
// makeEntry() splits at the first one and refuses a second.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos && name.size() < 64;
}

// Makes one directory or file from a line and gives it its attribute. The line "f DATA/A" makes
// the directory DATA and in it the file A, whose content is the line itself, 8 bytes, with the
// space as attribute 0x20. Lines that don't fit the form are skipped.
void makeEntry(const std::filesystem::path& folder, std::string_view line) {
    if (line.size() < 3) return;
    const std::string path(line.substr(2));
    const std::size_t slash = path.find('/');
    const std::string directory = path.substr(0, slash);
    const std::string file = slash == std::string::npos ? "" : path.substr(slash + 1);
    if (!isPlainName(directory) || (slash != std::string::npos && !isPlainName(file)) ||
        file.find('/') != std::string::npos) {
        return;
    }
    std::error_code error;
    std::filesystem::path entry = folder / directory;
    if (line[0] == 'f' && slash != std::string::npos) {
        std::filesystem::create_directory(entry, error);
        entry /= file;
        // A file named by an earlier line keeps its first content and size; the repeated line only
        // sets the attribute again.
        if (!std::filesystem::exists(entry, error)) std::ofstream(entry) << line;
    } else if (line[0] == 'd' && slash == std::string::npos) {
        std::filesystem::create_directory(entry, error);
    } else {
        // A file outside a directory, a directory inside one or another letter leaves before an
        // attribute is set.
        return;
    }
    char text[8];
    // Without the cast a byte such as 0xF0 could be negative as a char and print as 0xFFFFFFF0,
    // cut to fit the buffer.
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned char>(line[1]));
    ::setxattr(entry.c_str(), "user.DOSATTRIB", text, std::strlen(text), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = fuzzing::scratchDirectory() / "served";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const std::string_view text = fuzzing::asText(data, size);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        makeEntry(folder, text.substr(start, end - start));
        start = end + 1;
    }
    // As `mosaic-tool manifest` writes it.
    try {
        tool::writeFileSafely(folder / "manifest.json", tool::makeDriveManifest(folder).text);
    } catch (const std::exception&) {
        fuzzing::require(!std::filesystem::exists(folder / "manifest.json"), "no manifest after a failure");
        return 0;
    }
    std::ifstream in(folder / "manifest.json");
    const nlohmann::json manifest = nlohmann::json::parse(in);
    fuzzing::require(manifest.at("format") == "mosaic-drive-1", "the format's name");
    std::set<std::string> listed;
    for (const nlohmann::json& directory : manifest.at("directories")) {
        const std::string name = directory.at("name").get<std::string>();
        fuzzing::require(listed.insert(name).second, "each directory once");
        fuzzing::require(std::filesystem::is_directory(folder / name), "a directory listed is one");
        fuzzing::require(directory.at("attributes").get<std::string>().size() == 4, "attributes as 0xHH");
        fuzzing::require(directory.at("data_set").is_null() || directory.at("data_set").is_number_integer(),
                         "a data set by its number");
        std::set<std::string> files;
        for (const nlohmann::json& file : directory.at("files")) {
            const std::string fileName = file.at("name").get<std::string>();
            fuzzing::require(files.insert(fileName).second, "each file once");
            const auto path = folder / name / fileName;
            fuzzing::require(std::filesystem::is_regular_file(path), "a file listed is one");
            fuzzing::require(file.at("size").get<std::uintmax_t>() == std::filesystem::file_size(path),
                             "the file's size");
            fuzzing::require(file.at("attributes").get<std::string>().size() == 4, "attributes as 0xHH");
        }
    }
    return 0;
}
