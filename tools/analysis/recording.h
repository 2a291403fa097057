// A trajectory file read for analysis: its records with the geometry the
// viewer gave them (window, zoom scale, time), and every problem met on the way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/viewer_state.h"
#include "common/input_file.h"
#include "platform/timer_tick.h"
#include "study_model/sidecar.h"

namespace analysis {

// Seconds per BIOS timer tick: 65,536 / 1,193,182.
constexpr double tickSeconds = static_cast<double>(pc::timerCyclesPerTick) / static_cast<double>(pc::timerHertz);

// The viewport and tiles a recording was made with.
struct Geometry {
    int viewWidth = defaultViewWidth;
    int viewHeight = defaultViewHeight;
    int screenX = defaultScreenX;
    int screenY = defaultScreenY;
    int tileWidth = 0;
    int tileHeight = 0;
    int mosaicWidth() const { return 2 * tileWidth; }
    int mosaicHeight() const { return 2 * tileHeight; }
};

// What the command line says about recordings that have no sidecar, and
// what it overrides in those that have one.
struct GeometryOptions {
    std::optional<std::string> viewport;  // "WxH" or "WxH+X+Y", checked by parseViewport
    std::optional<std::filesystem::path> dataSet;
    // The folder that holds the data sets a sidecar names.
    std::optional<std::filesystem::path> dataRoot;
};

// The view every exploration starts on: the mosaic's top-left corner at zoom
// level 0, where the viewer's driver puts the view and from where exploring
// pans. A recording made from the trial's start shows it until its first
// record.
constexpr int viewerStartX = 0;
constexpr int viewerStartY = 0;
constexpr int viewerStartZoom = 0;

// One record as the replay shows it, or the view the viewer started on.
struct Step {
    // As stored in the file.
    std::int16_t storedX = 0;
    std::int16_t storedY = 0;
    std::int8_t storedZoom = 0;
    std::uint16_t storedTicks = 0;
    // Ticks since the recording started, counted on past each 65,536 wrap.
    std::int64_t ticks = 0;
    // The view shown: zoom and position held to the range the replay allows.
    int zoom = 0;
    int viewX = 0;
    int viewY = 0;
    float zoomScale = 1.0f;
    int windowWidth = 0;
    int windowHeight = 0;
    // Until the next record; 0 for the last one.
    std::int64_t dwellTicks = 0;
    double dwellSeconds = 0.0;
    // False for the starting view put before the first record, which the
    // file does not hold.
    bool recorded = true;
    // True for the view a time bin carries in from before its start, shown
    // from the bin's start (perhaps for no time, when the next view begins
    // there): the move from it to the next view is the bin's, but no pan
    // whose speed the bin knows.
    bool carriedIn = false;

    double seconds() const { return static_cast<double>(ticks) * tickSeconds; }
    double centreX() const { return viewX + windowWidth / 2.0; }
    double centreY() const { return viewY + windowHeight / 2.0; }
};

// A problem in one input; record is -1 when it concerns the whole file.
struct Problem {
    std::filesystem::path file;
    long record = -1;
    std::string text;
};

struct Recording {
    std::filesystem::path file;
    Geometry geometry;
    std::optional<study::FoundSidecar> sidecar;
    std::optional<std::filesystem::path> dataSet;
    std::vector<Step> steps;
    std::vector<Problem> problems;
    // False when the file could not be analysed at all.
    bool usable = false;

    // To the last record, on the recording's clock.
    double recordedSeconds() const { return steps.empty() ? 0.0 : steps.back().seconds(); }
    long records() const;
    // From the start of the recording to its first step: time in no known
    // view, which no measure counts. 0 when the recording started with the
    // trial, for then the starting view fills it.
    double secondsBeforeFirstRecord() const { return steps.empty() ? 0.0 : steps.front().seconds(); }
};

// Reads a trajectory file with its sidecar (FILE.json, or FILE with its
// extension replaced by .json). When the sidecar says that recording started
// with the trial and the first record comes later, the steps begin with the
// starting view at time 0. A file or sidecar that is no regular file or
// larger than maxFileSize is refused unread. Never throws for bad input:
// problems are collected in the result. Safe to call from several threads.
Recording loadRecording(const std::filesystem::path& file, const GeometryOptions& options,
                        std::uint64_t maxFileSize = tool::defaultMaxFileSize);

// "WxH" or "WxH+X+Y"; throws tool::InputError.
void parseViewport(const std::string& text, Geometry& geometry);
// Throws tool::InputError for options no recording could be read with; the
// commands call it before reading any file.
void checkGeometryOptions(const GeometryOptions& options);

// One line for standard error: "FILE: record N: text".
std::string describe(const Problem& problem);

}  // namespace analysis
