// DOS drive C: on a host directory, under the DOS name rules.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulated_pc/devices/dos_names.h"

namespace pc {

// Read-only, hidden, system and archive from user.DOSATTRIB in its "0xNN" text
// form, directory from the entry's type; 10h or 20h without the attribute.
std::uint8_t readDosAttributes(const std::string& hostPath, bool isDirectory);

struct DosEntry {
    std::string dosName;   // upper case
    std::string hostName;  // as on the host
    bool isDirectory = false;
};

// The entries of a host directory that DOS sees, sorted by DOS name: names
// that fit 8.3; regular files and directories; among names differing only in
// case the first in byte order. A symbolic link counts as its target when that
// lies inside rootRealPath and is hidden otherwise, so nothing outside the
// drive can be listed or opened through one.
std::vector<DosEntry> listDosEntries(const std::string& hostDirectory, const std::string& rootRealPath);

struct FoundEntry {
    std::string name;  // upper case, as DOS delivers it
    std::uint8_t attribute = 0;
};

// Drive C: on a host directory, with the DOS current directory fixed at the
// start directory. Every path resolves to a place inside the root: `..` at
// the root stays there and only visible entries are followed.
class DosDrive {
public:
    // Throws std::invalid_argument when the root is not a directory or the
    // start directory does not lie inside it under a DOS path.
    DosDrive(const std::string& rootDirectory, const std::string& startDirectory);

    const std::string& rootRealPath() const { return root_; }
    // "C:\" or "C:\EXP\DAY1".
    const std::string& currentDirectoryText() const { return currentText_; }
    // The host directory of a DOS directory path, if it exists.
    std::optional<std::string> hostDirectory(std::string_view dosPath) const;
    // The whole result of a find-first/find-next series, in delivery order:
    // "." and ".." first outside the root, then by name.
    std::vector<FoundEntry> search(std::string_view pathAndPattern, std::uint8_t attributeMask) const;
    // "rb" opens an existing file; "wb" truncates an existing file or creates
    // one under the name as spelled when that fits 8.3. Nothing else opens.
    std::FILE* openFile(std::string_view path, std::string_view mode) const;

private:
    struct Location {
        std::vector<std::string> directory;  // host names below the root
        std::string finalName;               // the last path element as given
    };

    std::optional<Location> locate(std::string_view path) const;
    std::string hostPath(const std::vector<std::string>& components) const;

    std::string root_;
    std::vector<std::string> current_;
    std::string currentText_;
};

}  // namespace pc
