// The video module's entry point: the encoder behind plain C functions, each
// exception it throws turned into the message the program reports.
#include "video/video_module.h"

#include <exception>
#include <string>

#include "video/video_encoder.h"

// Holds the encoder by value, so deleting the handle also runs the encoder's own cleanup.
struct MosaicVideo {
    explicit MosaicVideo(const video::VideoSettings& settings) : encoder(settings) {}
    video::VideoEncoder encoder;
};

namespace {

// The exception's text dies with its handler, so it is copied here before its pointer is handed
// out; one string per thread keeps threads from overwriting each other's message.
thread_local std::string lastMessage;

template <typename Call>
const char* messageOfFailure(Call call) {
    try {
        call();
        return nullptr;
    } catch (const std::exception& error) {
        lastMessage = error.what();
        return lastMessage.c_str();
    }
}

// The handle is stored only once the encoder is built: after a failure *video keeps its old value
// and there is nothing to close.
const char* openVideo(const MosaicVideoSettings* settings, MosaicVideo** video) {
    return messageOfFailure([&] {
        video::VideoSettings taken;
        taken.file = settings->file;
        taken.scaleAcross = settings->scaleAcross;
        taken.scaleDown = settings->scaleDown;
        // The flag decides, not the rate: a given rate of 0 reaches the encoder's check for 1 to
        // 240 and is refused.
        if (settings->frameRateGiven != 0) taken.frameRate = settings->frameRate;
        taken.lossless = settings->lossless != 0;
        // Null stays unset instead of becoming the default here, since the encoder refuses any
        // given preset for .webm and .gif.
        if (settings->preset != nullptr) taken.preset = settings->preset;
        *video = new MosaicVideo(taken);
    });
}

const char* startVideo(MosaicVideo* video, const char* writeTo) {
    return messageOfFailure([&] { video->encoder.start(writeTo); });
}

const char* addTick(MosaicVideo* video, const std::uint8_t* pixels, const std::uint8_t* dac) {
    return messageOfFailure([&] { video->encoder.addTick(pixels, dac); });
}

const char* finishVideo(MosaicVideo* video) {
    return messageOfFailure([&] { video->encoder.finish(); });
}

// Also ends a video given up before finishVideo, as the encoder's state releases its FFmpeg
// objects and output file.
void closeVideo(MosaicVideo* video) { delete video; }

int width(const MosaicVideo* video) { return video->encoder.width(); }
int height(const MosaicVideo* video) { return video->encoder.height(); }
long framesWritten(const MosaicVideo* video) { return video->encoder.framesWritten(); }
double conversionSeconds(const MosaicVideo* video) { return video->encoder.conversionSeconds(); }

}  // namespace

// The header's extern declaration gives this const object external linkage; alone it would be
// local to this file.
const MosaicVideoFunctions mosaicVideoFunctions = {
    .open = openVideo,
    .start = startVideo,
    .addTick = addTick,
    .finish = finishVideo,
    .close = closeVideo,
    .width = width,
    .height = height,
    .framesWritten = framesWritten,
    .conversionSeconds = conversionSeconds,
};
