/*
 * Owns a C stream and closes it when the owner goes; unique_ptr does not call the closer for null,
 * as after a failed fopen.
 */
#pragma once

#include <cstdio>
#include <memory>

namespace tool {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace tool
