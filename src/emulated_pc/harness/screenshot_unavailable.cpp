// The screenshot files of the browser build, which has no PNG library: the
// page hands the controlling screen over and takes the final one as raw
// indices and DAC values, so a PNG path is refused with a clear message.
#include <stdexcept>

#include "emulated_pc/harness/screenshot.h"

namespace pc {

namespace {

[[noreturn]] void refusePng(const std::string& path) {
    throw std::runtime_error("\"" + path + "\": the browser build reads and writes no PNG files");
}

}  // namespace

void writeScreenshot(const std::string& path, const ScreenPicture&) { refusePng(path); }

IndexedImage readIndexedPng(const std::string& path) { refusePng(path); }

}  // namespace pc
