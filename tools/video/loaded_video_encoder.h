// mosaic-tool's side of the video module: the encoder in mosaic-video.so,
// loaded from beside the program when the first video is made, so that FFmpeg
// is loaded by render alone.
#pragma once

#include <cstdint>
#include <filesystem>

#include "video/video_module.h"
#include "video/video_settings.h"

namespace video {

class LoadedVideoEncoder {
public:
    // Loads the module on first use and opens the encoder, before any file.
    // Throws tool::InputError when the module is missing, and for settings
    // the encoder refuses.
    explicit LoadedVideoEncoder(const VideoSettings& settings);
    ~LoadedVideoEncoder();
    LoadedVideoEncoder(const LoadedVideoEncoder&) = delete;
    LoadedVideoEncoder& operator=(const LoadedVideoEncoder&) = delete;

    // Opens the file that the video is written to. Throws tool::InputError.
    void start(const std::filesystem::path& writeTo);
    // The screen of the next tick: 320 x 200 palette indices and the 6-bit DAC.
    void addTick(const std::uint8_t* pixels, const std::uint8_t* dac);
    // Flushes the encoder and completes the file.
    void finish();

    int width() const;
    int height() const;
    long framesWritten() const;
    // Seconds of addTick spent turning screens into frames.
    double conversionSeconds() const;

private:
    const MosaicVideoFunctions& module_;
    MosaicVideo* video_ = nullptr;
};

}  // namespace video
