// Whether a host file that the harness writes later can be written at all.
#pragma once

#include <optional>
#include <string>

namespace pc {

// Why the file at path could not be created or replaced, or nothing when it
// can: an existing file must be writable and no directory, a new one needs an
// existing directory that may be written. Creates nothing.
std::optional<std::string> whyFileCannotBeWritten(const std::string& path);

}  // namespace pc
