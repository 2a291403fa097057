// Screens of the emulated PC encoded into a video file with FFmpeg's
// libraries: H.264 in MP4, VP9 in WebM, or GIF, by the file's extension.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "emulated_pc/devices/tick_clock.h"

namespace analysis {

// Seconds per BIOS timer tick, as a fraction: 65,536 / 1,193,182.
constexpr int tickNumerator = static_cast<int>(pc::timerCyclesPerTick);
constexpr int tickDenominator = static_cast<int>(pc::timerHertz);

struct VideoSettings {
    std::filesystem::path file;
    int scaleAcross = 1;  // whole pixels per screen pixel
    int scaleDown = 1;
    // Frames per second; unset: one frame per tick.
    std::optional<double> frameRate;
    bool lossless = false;
};

class VideoEncoder {
public:
    // Throws tool::InputError for an extension, scale or rate it cannot use,
    // and when the file cannot be created.
    explicit VideoEncoder(const VideoSettings& settings);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // The screen of the next tick: 320 x 200 palette indices and the 6-bit
    // DAC. With a frame rate, it becomes the frames whose time falls in its tick.
    void addTick(const std::uint8_t* pixels, const std::uint8_t* dac);
    // Flushes the encoder, completes the file and puts it under its name.
    void finish();

    int width() const;
    int height() const;
    long framesWritten() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace analysis
