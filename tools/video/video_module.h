// The entry point of the video module, the one part of mosaic-tool that links
// FFmpeg: plain C, so that the program and the module share no C++ object.
// The program loads the module only to make a video; every other subcommand
// starts without FFmpeg's chain of libraries.
#pragma once

#include <cstdint>

extern "C" {

struct MosaicVideoSettings {
    const char* file;  // the video's name: its extension, and in messages
    int scaleAcross;
    int scaleDown;
    int frameRateGiven;  // 0: one frame per tick
    double frameRate;
    int lossless;
    const char* preset;  // null: the default
};

// An open video.
struct MosaicVideo;

// The calls that can fail return a one-line message, valid until the next
// call into the module on the same thread, or null when they succeed.
struct MosaicVideoFunctions {
    // Checks the settings and opens the encoder; no file yet.
    const char* (*open)(const MosaicVideoSettings* settings, MosaicVideo** video);
    // Opens the file that the video is written to.
    const char* (*start)(MosaicVideo* video, const char* writeTo);
    const char* (*addTick)(MosaicVideo* video, const std::uint8_t* pixels, const std::uint8_t* dac);
    const char* (*finish)(MosaicVideo* video);
    void (*close)(MosaicVideo* video);
    int (*width)(const MosaicVideo* video);
    int (*height)(const MosaicVideo* video);
    long (*framesWritten)(const MosaicVideo* video);
    // Seconds of addTick spent turning screens into frames.
    double (*conversionSeconds)(const MosaicVideo* video);
};

// The module's one exported symbol.
__attribute__((visibility("default"))) extern const MosaicVideoFunctions mosaicVideoFunctions;
}

inline constexpr char mosaicVideoFunctionsSymbol[] = "mosaicVideoFunctions";
