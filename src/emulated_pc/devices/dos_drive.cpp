// DOS drive C: on a host directory.
#include "emulated_pc/devices/dos_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace pc {

namespace {

// Maps DOS paths on drive C: onto a host directory tree and keeps what they reach inside it. The
// constructor resolves the root and the start directory to real paths and fixes the current
// directory. hostDirectory, search and openFile then rely on locate, which follows the directory
// elements one by one through the visible host entries and leaves the last element to its caller:
// search takes it as a pattern, openFile as a name. Listing and lookup share one collector, so
// both agree on which host entry stands for a DOS name.
std::optional<std::string> realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

// Compares text only, so both paths must already be resolved by realPath. The separator test keeps
// siblings out: with the root /srv/dos, /srv/dos/a lies inside and /srv/dos2 does not. The root
// "/" needs its own case because it already ends in the separator.
bool liesInside(const std::string& realPathName, const std::string& rootRealPath) {
    if (rootRealPath == "/") return true;
    return realPathName == rootRealPath || (realPathName.size() > rootRealPath.size() &&
                                            realPathName.compare(0, rootRealPath.size(), rootRealPath) == 0 &&
                                            realPathName[rootRealPath.size()] == '/');
}

enum class EntryKind { hidden, file, directory };

EntryKind entryKind(const std::string& path, const std::string& rootRealPath) {
    struct stat info {};
    // lstat describes a link itself, which is what lets links be told apart and checked before
    // they are followed.
    if (::lstat(path.c_str(), &info) != 0) return EntryKind::hidden;
    if (S_ISLNK(info.st_mode)) {
        const auto target = realPath(path);
        // The stat call overwrites info with the target's data, so the type tests below classify
        // what the link leads to. A dangling link already fails in realPath.
        if (!target || !liesInside(*target, rootRealPath) || ::stat(target->c_str(), &info) != 0) {
            return EntryKind::hidden;
        }
    }
    if (S_ISDIR(info.st_mode)) return EntryKind::directory;
    if (S_ISREG(info.st_mode)) return EntryKind::file;
    return EntryKind::hidden;
}

std::optional<unsigned> parseDosAttributeText(std::string_view text) {
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    // "0x" and one to eight hex digits: the length limit of 10 keeps the value within 32 bits.
    // "0x21" gives 2 * 16 + 1 = 33.
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : text.substr(2)) {
        const char u = dosUpper(c);
        if (u >= '0' && u <= '9') {
            value = value * 16 + static_cast<unsigned>(u - '0');
        } else if (u >= 'A' && u <= 'F') {
            value = value * 16 + static_cast<unsigned>(u - 'A' + 10);
        } else {
            return std::nullopt;
        }
    }
    return value;
}

}  // namespace

std::uint8_t readDosAttributes(const std::string& hostPath, bool isDirectory) {
    const std::uint8_t typeBit = isDirectory ? attrDirectory : 0;
    char text[32];
    // The value comes without a guaranteed terminator, so only its length bounds the text. A
    // missing attribute, or one longer than the buffer, gives -1 and leads to the defaults below.
    const ssize_t length = ::getxattr(hostPath.c_str(), "user.DOSATTRIB", text, sizeof text);
    if (length > 0) {
        if (const auto value = parseDosAttributeText(std::string_view(text, static_cast<std::size_t>(length)))) {
            // The directory bit in the text is ignored in favour of the real type: a file with
            // "0x31" yields 21h. A valid "0x0" on a file yields 0, not the archive default.
            constexpr unsigned fromAttribute = attrReadOnly | attrHidden | attrSystem | attrArchive;
            return static_cast<std::uint8_t>((*value & fromAttribute) | typeBit);
        }
    }
    return isDirectory ? attrDirectory : attrArchive;
}

namespace {

// The visible entries among the host names that pass the filter; the filter
// runs before any system call on the entry, so that looking up one name in a
// large directory stays cheap.
template <typename NameFilter>
std::vector<DosEntry> collectDosEntries(const std::string& hostDirectory, const std::string& rootRealPath,
                                        NameFilter wanted) {
    std::vector<DosEntry> entries;
    DIR* directory = ::opendir(hostDirectory.c_str());
    if (directory == nullptr) return entries;
    const std::string prefix = hostDirectory + "/";
    while (const dirent* item = ::readdir(directory)) {
        const std::string name = item->d_name;
        // This also drops the host's "." and "..", whose part before the first dot is empty;
        // search adds its own.
        if (!fitsDos83(name)) continue;
        std::string dosName = dosUpperCase(name);
        if (!wanted(dosName)) continue;
        const EntryKind kind = entryKind(prefix + name, rootRealPath);
        if (kind == EntryKind::hidden) continue;
        entries.push_back({std::move(dosName), name, kind == EntryKind::directory});
    }
    ::closedir(directory);
    // unique removes only neighbours and keeps the first of each run, so equal DOS names must be
    // adjacent and ordered by host name: of "README" and "readme", "README" stays.
    std::sort(entries.begin(), entries.end(), [](const DosEntry& a, const DosEntry& b) {
        return a.dosName != b.dosName ? a.dosName < b.dosName : a.hostName < b.hostName;
    });
    const auto duplicates = std::unique(entries.begin(), entries.end(),
                                        [](const DosEntry& a, const DosEntry& b) { return a.dosName == b.dosName; });
    entries.erase(duplicates, entries.end());
    return entries;
}

// The collector leaves one entry per DOS name, so the result has at most one element, the same one
// a full listing would show.
std::optional<DosEntry> findDosEntry(const std::string& hostDirectory, const std::string& rootRealPath,
                                     std::string_view name) {
    const std::string wanted = dosUpperCase(name);
    auto entries = collectDosEntries(hostDirectory, rootRealPath,
                                     [&wanted](const std::string& dosName) { return dosName == wanted; });
    if (entries.empty()) return std::nullopt;
    return std::move(entries.front());
}

}  // namespace

std::vector<DosEntry> listDosEntries(const std::string& hostDirectory, const std::string& rootRealPath) {
    return collectDosEntries(hostDirectory, rootRealPath, [](const std::string&) { return true; });
}

DosDrive::DosDrive(const std::string& rootDirectory, const std::string& startDirectory) {
    const auto root = realPath(rootDirectory);
    struct stat info {};
    if (!root || ::stat(root->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw std::invalid_argument("\"" + rootDirectory + "\" is not a directory");
    }
    root_ = *root;
    const auto start = realPath(startDirectory);
    if (!start || !liesInside(*start, root_)) {
        throw std::invalid_argument("the start directory \"" + startDirectory + "\" is not inside \"" + root_ + "\"");
    }

    // The start directory becomes the current directory only under the DOS
    // path that leads back to it.
    std::string dosPath = "C:\\";
    // What remains is empty or begins with a slash, as the loop expects: root /srv/dos and start
    // /srv/dos/exp/day1 leave "/exp/day1". Under the root "/" nothing is cut, since that would
    // take the leading slash away.
    const std::string below = start->substr(root_ == "/" ? 0 : root_.size());
    std::size_t position = 0;
    while (position < below.size()) {
        // position stands on a slash, so the search starts one further; min turns npos into the
        // end of the text for the last component.
        const auto next = std::min(below.find('/', position + 1), below.size());
        const std::string component = below.substr(position + 1, next - position - 1);
        position = next;
        // Happens when root and start are both "/": the single slash has nothing after it.
        if (component.empty()) continue;
        if (!fitsDos83(component)) {
            throw std::invalid_argument("the start directory \"" + *start + "\" has no DOS path: \"" + component +
                                        "\" does not fit 8.3");
        }
        // "C:\" is three characters long and brings its own backslash, so only later components
        // need one.
        if (dosPath.size() > 3) dosPath += '\\';
        dosPath += dosUpperCase(component);
    }
    // The trailing backslash makes locate follow the last component as a directory too. For the
    // root this doubles the backslash, which locate skips as an empty element.
    const auto location = locate(dosPath + "\\");
    // With both "EXP" and "exp" on the host, C:\EXP leads to the former, so a start in "exp" ends
    // here. A failed realPath compares unequal as well.
    if (!location || realPath(hostPath(location->directory)) != start) {
        throw std::invalid_argument("the start directory \"" + *start +
                                    "\" is hidden on drive C: by another entry named " + dosPath);
    }
    current_ = location->directory;
    currentText_ = dosPath;
}

// The root "/" contributes nothing at first, so that its children become "/exp" and not "//exp";
// with no components the empty result is turned back into "/".
std::string DosDrive::hostPath(const std::vector<std::string>& components) const {
    std::string path = root_ == "/" ? std::string() : root_;
    for (const auto& component : components) path += "/" + component;
    return path.empty() ? root_ : path;
}

// Fails when a directory element is missing or is a file, but never checks the final name, which
// may be a pattern or a file yet to be created. "EXP\*.DAT" gives the directory EXP and the final
// name "*.DAT".
std::optional<DosDrive::Location> DosDrive::locate(std::string_view path) const {
    if (path.size() >= 2 && path[1] == ':') {
        if (dosUpper(path[0]) != 'C') return std::nullopt;
        path.remove_prefix(2);
    }
    Location location;
    // Without a leading backslash the walk starts at the current directory, also after a drive
    // letter: "C:A.TXT" is relative.
    if (path.empty() || path[0] != '\\') location.directory = current_;
    const auto lastSeparator = path.rfind('\\');
    location.finalName = std::string(lastSeparator == std::string_view::npos ? path : path.substr(lastSeparator + 1));
    std::string_view directories =
        lastSeparator == std::string_view::npos ? std::string_view() : path.substr(0, lastSeparator);

    while (!directories.empty()) {
        const auto separator = directories.find('\\');
        const std::string_view component = directories.substr(0, separator);
        directories = separator == std::string_view::npos ? std::string_view() : directories.substr(separator + 1);
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            // Steps back along the path walked, not along the host's links: ".." after a linked
            // directory returns to the directory that holds the link.
            if (!location.directory.empty()) location.directory.pop_back();
            continue;
        }
        const auto entry = findDosEntry(hostPath(location.directory), root_, component);
        if (!entry || !entry->isDirectory) return std::nullopt;
        // The host's spelling is kept, because hostPath must work on a case-sensitive file system.
        location.directory.push_back(entry->hostName);
    }
    return location;
}

std::optional<std::string> DosDrive::hostDirectory(std::string_view dosPath) const {
    // The added backslash makes the last element a directory that locate must find, rather than an
    // unchecked final name.
    const auto location = locate(std::string(dosPath) + "\\");
    if (!location) return std::nullopt;
    return hostPath(location->directory);
}

std::vector<FoundEntry> DosDrive::search(std::string_view pathAndPattern, std::uint8_t attributeMask) const {
    std::vector<FoundEntry> found;
    const auto location = locate(pathAndPattern);
    if (!location) return found;
    const std::string& pattern = location->finalName;
    // NOLINTNEXTLINE(readability-suspicious-call-argument): the directory attribute, then the search's mask.
    if (!location->directory.empty() && searchMaskAdmits(attrDirectory, attributeMask)) {
        for (const char* dots : {".", ".."}) {
            if (matchesDosPattern(pattern, dots)) found.push_back({dots, attrDirectory});
        }
    }
    const std::string directory = hostPath(location->directory);
    for (const auto& entry : listDosEntries(directory, root_)) {
        // Matching the name first spares the attribute read for entries that the pattern rules
        // out.
        if (!matchesDosPattern(pattern, entry.dosName)) continue;
        const std::uint8_t attribute = readDosAttributes(directory + "/" + entry.hostName, entry.isDirectory);
        if (searchMaskAdmits(attribute, attributeMask)) found.push_back({entry.dosName, attribute});
    }
    return found;
}

std::FILE* DosDrive::openFile(std::string_view path, std::string_view mode) const {
    if (mode != "rb" && mode != "wb") return nullptr;
    const auto location = locate(path);
    // The final name is empty when the path is empty or ends in a backslash.
    if (!location || location->finalName.empty()) return nullptr;
    const std::string directory = hostPath(location->directory);
    if (const auto entry = findDosEntry(directory, root_, location->finalName)) {
        const std::string file = directory + "/" + entry->hostName;
        if (entry->isDirectory) return nullptr;
        // Must come before fopen, which would already have truncated the file.
        if (mode == "wb" && (readDosAttributes(file, false) & attrReadOnly) != 0) return nullptr;
        // The mode is passed as a literal because a string_view need not be null-terminated.
        return std::fopen(file.c_str(), mode == "rb" ? "rb" : "wb");
    }
    // Wildcards end here too, since * and ? are not name characters.
    if (mode == "rb" || !fitsDos83(location->finalName)) return nullptr;
    // Whatever already holds the name on the host without being visible (a
    // link leading out of the drive, a device) makes the creation fail.
    const std::string file = directory + "/" + location->finalName;
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) return nullptr;
    std::FILE* stream = ::fdopen(descriptor, "wb");
    // Only a successful fdopen hands the descriptor over to the stream; otherwise it must be
    // closed here.
    if (stream == nullptr) ::close(descriptor);
    return stream;
}

}  // namespace pc
