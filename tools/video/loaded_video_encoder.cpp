/*
 * Passes video encoding on to a shared library through the table of functions it exports. The
 * constructor fetches the table, loading the library on first use, and opens a video; the other
 * methods work on that video's handle until the destructor closes it. Failures come back as
 * message texts, with null for success, and are thrown as tool::InputError on this side of the
 * boundary.
 */
#include "video/loaded_video_encoder.h"

#include <dlfcn.h>

#include <string>

#include "common/tool_error.h"
#include "common/viewer_command.h"

namespace video {
namespace {

// The module is built beside mosaic-tool, as the viewer is, and stays loaded
// until the program ends.
const MosaicVideoFunctions& videoModule() {
    // The static is initialised once. If loading throws, it stays uninitialised and the next call
    // tries again.
    static const MosaicVideoFunctions& functions = []() -> const MosaicVideoFunctions& {
        const std::filesystem::path file = tool::viewerBesideThisProgram().replace_filename(VIDEO_MODULE_FILE);
        // RTLD_NOW resolves the functions at once, so a missing library function shows up here and
        // not in the middle of a video.
        void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            throw tool::InputError(std::string("render needs the video module built beside mosaic-tool: ") +
                                   ::dlerror());
        }
        const void* found = ::dlsym(module, mosaicVideoFunctionsSymbol);
        if (found == nullptr) throw tool::InputError(file.string() + ": not a video module of this mosaic-tool");
        return *static_cast<const MosaicVideoFunctions*>(found);
    }();
    return functions;
}

void throwIfFailed(const char* message) {
    if (message != nullptr) throw tool::InputError(message);
}

}  // namespace

LoadedVideoEncoder::LoadedVideoEncoder(const VideoSettings& settings) : module_(videoModule()) {
    const std::string file = settings.file.string();
    // The struct borrows its texts from file and settings, which both last through the open call.
    // An absent frame rate is passed as flag 0 with value 0.
    const MosaicVideoSettings passed{file.c_str(),
                                     settings.scaleAcross,
                                     settings.scaleDown,
                                     settings.frameRate ? 1 : 0,
                                     settings.frameRate.value_or(0),
                                     settings.lossless ? 1 : 0,
                                     settings.preset ? settings.preset->c_str() : nullptr};
    // If this throws, the destructor does not run, so close is called only for a video that
    // opened.
    throwIfFailed(module_.open(&passed, &video_));
}

LoadedVideoEncoder::~LoadedVideoEncoder() { module_.close(video_); }

void LoadedVideoEncoder::start(const std::filesystem::path& writeTo) {
    throwIfFailed(module_.start(video_, writeTo.c_str()));
}

void LoadedVideoEncoder::addTick(const std::uint8_t* pixels, const std::uint8_t* dac) {
    throwIfFailed(module_.addTick(video_, pixels, dac));
}

void LoadedVideoEncoder::finish() { throwIfFailed(module_.finish(video_)); }

int LoadedVideoEncoder::width() const { return module_.width(video_); }
int LoadedVideoEncoder::height() const { return module_.height(video_); }
long LoadedVideoEncoder::framesWritten() const { return module_.framesWritten(video_); }
double LoadedVideoEncoder::conversionSeconds() const { return module_.conversionSeconds(video_); }

}  // namespace video
