// Screens of the emulated PC encoded into a video file with FFmpeg's
// libraries: H.264 in MP4, VP9 in WebM, or GIF, by the file's extension.
// Part of the video module only, which mosaic-tool loads to make a video.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/timer_tick.h"
#include "video/video_settings.h"

namespace video {

// Seconds per BIOS timer tick, as a fraction: 65,536 / 1,193,182.
constexpr int tickNumerator = static_cast<int>(pc::timerCyclesPerTick);
constexpr int tickDenominator = static_cast<int>(pc::timerHertz);

class VideoEncoder {
public:
    // Throws tool::InputError for an extension, scale or rate it cannot use,
    // before any file is opened.
    explicit VideoEncoder(const VideoSettings& settings);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Opens the file that the video is written to and writes its header.
    // Throws tool::InputError.
    void start(const std::filesystem::path& writeTo);
    // The screen of the next tick: 320 x 200 palette indices and the 6-bit
    // DAC. With a frame rate, it becomes the frames whose time falls in its tick.
    void addTick(const std::uint8_t* pixels, const std::uint8_t* dac);
    // Flushes the encoder and completes the file.
    void finish();

    int width() const;
    int height() const;
    long framesWritten() const;
    // Seconds spent turning screens into frames, out of those in addTick.
    double conversionSeconds() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace video
