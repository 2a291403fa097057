// What a video is made of: read by mosaic-tool's render and by the encoder in
// the video module, which receives it through the module's entry point.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace video {

struct VideoSettings {
    // The video as the user names it: its extension picks the format, and
    // messages name it. The encoder writes where it is told to, and the
    // caller puts the complete video under this name.
    std::filesystem::path file;
    int scaleAcross = 1;  // whole pixels per screen pixel
    int scaleDown = 1;
    // Frames per second; unset: one frame per tick.
    std::optional<double> frameRate;
    bool lossless = false;
    // libx264's speed preset for .mp4: slower presets make smaller files of
    // the same quality. Unset: the default below.
    std::optional<std::string> preset;
};

// Chosen by measurement (size and SSIM against the lossless video, in the
// README): a third of ultrafast's size at the same quality, still many
// times faster than real time.
inline constexpr char defaultPreset[] = "veryfast";

}  // namespace video
