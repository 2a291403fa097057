#include "analysis/recording.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "analysis/zoom_table.h"
#include "base/tile_format.h"
#include "base/viewer_state.h"
#include "common/data_set_scan.h"
#include "common/file_handle.h"
#include "common/input_file.h"
#include "common/picture_files.h"
#include "common/sha256.h"
#include "common/size_text.h"
#include "common/tile_files.h"
#include "interact/trajectory.h"
#include "study_model/recording_clock.h"

namespace analysis {
namespace {

// Records of one kind of fault listed one by one before the rest are counted.
constexpr int listedPerKind = 5;

// Appends to the recording's own list of problems through a reference, so that list must outlive
// this object. Copying is ruled out because each copy would append the closing counts again.
class ProblemList {
public:
    ProblemList(std::filesystem::path file, std::vector<Problem>& problems)
        : file_(std::move(file)), problems_(problems) {}
    // The counts are known only once all records are read, so they are added on destruction. Eight
    // records outside the mosaic give five entries and then "3 more records outside the mosaic
    // (not listed)".
    ~ProblemList() {
        for (const auto& [kind, count] : unlisted_) {
            problems_.push_back({file_, -1, std::to_string(count) + " more records " + kind + " (not listed)"});
        }
    }
    ProblemList(const ProblemList&) = delete;
    ProblemList& operator=(const ProblemList&) = delete;

    void wholeFile(const std::string& text) { problems_.push_back({file_, -1, text}); }
    // kind is both the key for counting and part of the message; anything that varies from record
    // to record belongs in detail, or each record would count as a kind of its own.
    void record(long index, const std::string& kind, const std::string& detail) {
        if (++listed_[kind] > listedPerKind) {
            ++unlisted_[kind];
            return;
        }
        problems_.push_back({file_, index, kind + ": " + detail});
    }

private:
    std::filesystem::path file_;
    std::vector<Problem>& problems_;
    std::map<std::string, int> listed_;
    std::map<std::string, int> unlisted_;
};

std::string lowerCase(std::string text) {
    // Taken as unsigned char because tolower is undefined for negative values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Opens only the first tile listed, whose size then stands for the whole data set. A missing
// directory, an empty one or a file that cannot be opened is reported and gives nothing, so the
// caller keeps the tile size it had.
std::optional<tool::TileContents> firstTileOf(const std::filesystem::path& dataSet, ProblemList& problems) {
    std::error_code error;
    if (!std::filesystem::is_directory(dataSet, error)) {
        problems.wholeFile("data set " + dataSet.string() + " is no directory");
        return std::nullopt;
    }
    const tool::DataSet set = tool::listTiles(dataSet);
    if (set.tilePaths.empty()) {
        problems.wholeFile("data set " + dataSet.string() + " holds no tile files");
        return std::nullopt;
    }
    const tool::FilePtr file(std::fopen(set.tilePaths.front().c_str(), "rb"));
    if (!file) {
        problems.wholeFile(set.tilePaths.front().string() + " cannot be read");
        return std::nullopt;
    }
    return tool::readTile(file.get());
}

// Viewport and tiles: the sidecar's where it says them, then the options,
// then the data set's own tiles; a sidecar that disagrees with the data set
// is reported and the tiles win.
bool settleGeometry(Recording& recording, const GeometryOptions& options, ProblemList& problems) {
    // Filled from the weakest source to the strongest: the option goes in first, and each sidecar
    // value then replaces it where given. A sidecar that gives only the width leaves the option's
    // height in place.
    Geometry& geometry = recording.geometry;
    if (options.viewport) parseViewport(*options.viewport, geometry);
    const auto& sidecar = recording.sidecar;
    if (sidecar) {
        const study::Viewport& viewport = sidecar->trial.viewport;
        geometry.viewWidth = sidecar->given(viewport.width).value_or(geometry.viewWidth);
        geometry.viewHeight = sidecar->given(viewport.height).value_or(geometry.viewHeight);
        geometry.screenX = sidecar->given(viewport.x).value_or(geometry.screenX);
        geometry.screenY = sidecar->given(viewport.y).value_or(geometry.screenY);
        geometry.tileWidth = sidecar->trial.tileWidth;
        geometry.tileHeight = sidecar->trial.tileHeight;
    }
    // A data set named in the options comes before the one the sidecar names, which can be found
    // only when a data root is given too.
    if (options.dataSet) {
        recording.dataSet = options.dataSet;
    } else if (const auto name = sidecar ? sidecar->given(sidecar->trial.dataSet) : std::nullopt;
               name && options.dataRoot) {
        recording.dataSet = *options.dataRoot / *name;
    }
    if (recording.dataSet) {
        if (const auto tile = firstTileOf(*recording.dataSet, problems)) {
            // A width of 0 means that no tile size is known yet, so there is nothing to disagree
            // with.
            if (geometry.tileWidth != 0 && (geometry.tileWidth != tile->width || geometry.tileHeight != tile->height)) {
                problems.wholeFile("the sidecar's tile size " + std::to_string(geometry.tileWidth) + "x" +
                                   std::to_string(geometry.tileHeight) + " differs from the data set's " +
                                   tool::sizeText(*tile) + "; the data set's is used");
            }
            geometry.tileWidth = tile->width;
            geometry.tileHeight = tile->height;
        }
    }
    // The sides are compared with maxTileSide before they are narrowed to 16 bits, as the cast
    // alone would turn 66048 into 512. Past this check the casts in stepOf keep the tile size
    // unchanged.
    if (geometry.tileWidth > maxTileSide || geometry.tileHeight > maxTileSide ||
        !tileSizeUsable(static_cast<std::int16_t>(geometry.tileWidth),
                        static_cast<std::int16_t>(geometry.tileHeight))) {
        problems.wholeFile("no usable tile size: give --data-set DIR, or a sidecar with tile_size");
        return false;
    }
    // 255x257 has 65535 pixels and passes, 256x256 has 65536 and does not. The product is taken as
    // long because two five-digit sides can overflow an int.
    if (geometry.viewWidth < 1 || geometry.viewHeight < 1 ||
        static_cast<long>(geometry.viewWidth) * geometry.viewHeight > 65535) {
        problems.wholeFile("viewport " + std::to_string(geometry.viewWidth) + "x" +
                           std::to_string(geometry.viewHeight) + " has no pixels or over 65535");
        return false;
    }
    return true;
}

// Differences are only reported; the file's bytes are used whatever the sidecar says.
void checkAgainstSidecar(const study::FoundSidecar& sidecar, const std::vector<std::uint8_t>& bytes,
                         ProblemList& problems) {
    // Counts whole records only, whereas the SHA-256 below covers all bytes, those of a last
    // record cut short included.
    const long records = static_cast<long>(bytes.size() / trajectoryRecordBytes);
    if (const auto counted = sidecar.given(sidecar.trial.records); counted && *counted != records) {
        problems.wholeFile("the sidecar " + sidecar.file.string() + " counts " + std::to_string(*counted) +
                           " records, the file holds " + std::to_string(records));
    }
    if (sidecar.trial.sha256 && lowerCase(*sidecar.trial.sha256) != tool::sha256Hex(bytes)) {
        problems.wholeFile("the sidecar " + sidecar.file.string() + " gives another SHA-256 than the file's");
    }
}

// The record as the replay shows it: zoom held to 0..25, then the position
// held inside the mosaic for that zoom's window.
Step stepOf(const TrajectoryRecord& record, const Geometry& geometry, const ZoomTable& zooms) {
    Step step;
    step.storedX = record.viewX;
    step.storedY = record.viewY;
    step.storedZoom = record.zoomLevel;
    // The cast brings the ticks into 0..65535, the range that the wrap arithmetic in readSteps
    // counts on.
    step.storedTicks = static_cast<std::uint16_t>(record.elapsedTicks);
    // The zoom is held first: it indexes the table, and the window found there sets the bounds for
    // the position.
    step.zoom = std::clamp<int>(record.zoomLevel, 0, zoomLevels - 1);
    const ZoomWindow& window = zooms[static_cast<std::size_t>(step.zoom)];
    step.zoomScale = window.scale;
    step.windowWidth = window.width;
    step.windowHeight = window.height;
    const auto boundX =
        panBound(static_cast<std::int16_t>(geometry.tileWidth), static_cast<std::int16_t>(window.width));
    const auto boundY =
        panBound(static_cast<std::int16_t>(geometry.tileHeight), static_cast<std::int16_t>(window.height));
    step.viewX = std::clamp<int>(record.viewX, 0, boundX);
    step.viewY = std::clamp<int>(record.viewY, 0, boundY);
    return step;
}

// False without a sidecar, and also when the sidecar does not give the recording's start.
bool startsWithTheTrial(const Recording& recording) {
    return recording.sidecar &&
           recording.sidecar->given(recording.sidecar->trial.recordingStart) == study::RecordingStart::trial;
}

void readSteps(Recording& recording, const std::vector<std::uint8_t>& bytes, ProblemList& problems) {
    const std::size_t count = bytes.size() / trajectoryRecordBytes;
    const ZoomTable& zooms = zoomTableFor(recording.geometry.viewWidth, recording.geometry.viewHeight);
    recording.steps.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const TrajectoryRecord record = decodeTrajectoryRecord(bytes.data() + index * trajectoryRecordBytes);
        Step step = stepOf(record, recording.geometry, zooms);
        const long number = static_cast<long>(index);
        if (step.zoom != record.zoomLevel) {
            problems.record(
                number, "with a zoom level outside 0..25",
                "zoom level " + std::to_string(record.zoomLevel) + ", shown as " + std::to_string(step.zoom));
        } else if (step.viewX != record.viewX || step.viewY != record.viewY) {
            problems.record(number, "outside the mosaic",
                            "view (" + std::to_string(record.viewX) + ", " + std::to_string(record.viewY) +
                                ") at zoom " + std::to_string(step.zoom) + ", shown at (" + std::to_string(step.viewX) +
                                ", " + std::to_string(step.viewY) + ")");
        }
        if (recording.steps.empty()) {
            step.ticks = step.storedTicks;
        } else {
            const Step& previous = recording.steps.back();
            // The clock went back: the replay shows the record at once.
            const std::optional<std::int64_t> forward = study::ticksOnward(previous.storedTicks, step.storedTicks);
            if (!forward) {
                problems.record(number, "going back in time",
                                "tick " + std::to_string(step.storedTicks) + " after " +
                                    std::to_string(previous.storedTicks) + ", taken as " +
                                    std::to_string(previous.storedTicks));
            }
            step.ticks = previous.ticks + forward.value_or(0);
        }
        recording.steps.push_back(step);
    }
    if (startsWithTheTrial(recording) && !recording.steps.empty() && recording.steps.front().ticks > 0) {
        const TrajectoryRecord start{
            .viewX = viewerStartX, .viewY = viewerStartY, .zoomLevel = viewerStartZoom, .elapsedTicks = 0};
        Step lead = stepOf(start, recording.geometry, zooms);
        lead.recorded = false;
        recording.steps.insert(recording.steps.begin(), lead);
    }
    for (std::size_t k = 0; k + 1 < recording.steps.size(); ++k) {
        recording.steps[k].dwellTicks = recording.steps[k + 1].ticks - recording.steps[k].ticks;
        recording.steps[k].dwellSeconds = static_cast<double>(recording.steps[k].dwellTicks) * tickSeconds;
    }
}

// Sets usable only at the very end: a refused file or an unusable geometry returns early, with the
// reason among the problems. An empty file is reported too, but goes through and has no steps.
void fillRecording(Recording& recording, const GeometryOptions& options, std::uint64_t maxFileSize,
                   ProblemList& problems) {
    const std::filesystem::path& file = recording.file;
    const tool::InputBytes input = tool::readInputFile(file, maxFileSize);
    if (input.refusal) {
        problems.wholeFile(*input.refusal);
        return;
    }
    const std::vector<std::uint8_t>& bytes = input.bytes;
    // A sidecar that cannot be read is reported and then treated as absent, so the options and the
    // data set must supply the geometry.
    if (const auto sidecarPath = study::sidecarPathFor(file)) {
        try {
            recording.sidecar = study::readSidecar(*sidecarPath, maxFileSize);
        } catch (const std::runtime_error& problem) {
            problems.wholeFile("the sidecar " + sidecarPath->string() + " " + problem.what() + "; not used");
        }
    }
    if (!settleGeometry(recording, options, problems)) return;
    if (recording.sidecar) checkAgainstSidecar(*recording.sidecar, bytes, problems);
    if (bytes.empty()) {
        problems.wholeFile("holds no records");
    } else if (const std::size_t rest = bytes.size() % trajectoryRecordBytes; rest != 0) {
        // The number of whole records is also the index, counted from 0, of the one cut short.
        problems.record(static_cast<long>(bytes.size() / trajectoryRecordBytes), "cut short",
                        std::to_string(rest) + " bytes after the last whole record; ignored, as the replay does");
    }
    readSteps(recording, bytes, problems);
    recording.usable = true;
}

}  // namespace

// Nothing in geometry changes when the text is refused, and the screen position stays as it was
// when the text gives only a size.
void parseViewport(const std::string& text, Geometry& geometry) {
    const std::optional<tool::SizeText> viewport = tool::parseSizeText(text, {.sideDigits = 5, .positionDigits = 3});
    if (!viewport) {
        throw tool::InputError("--viewport " + text + ": expected WIDTHxHEIGHT or WIDTHxHEIGHT+X+Y");
    }
    geometry.viewWidth = static_cast<int>(viewport->width);
    geometry.viewHeight = static_cast<int>(viewport->height);
    if (viewport->positioned) {
        geometry.screenX = static_cast<int>(viewport->x);
        geometry.screenY = static_cast<int>(viewport->y);
    }
}

// Meant to run before any recording is loaded, as runExport does: these faults would be the same
// for every file, so they throw once. The viewport is parsed into a scratch Geometry just for the
// exception it may throw.
void checkGeometryOptions(const GeometryOptions& options) {
    Geometry geometry;
    if (options.viewport) parseViewport(*options.viewport, geometry);
    std::error_code error;
    if (options.dataSet && !std::filesystem::is_directory(*options.dataSet, error)) {
        throw tool::InputError("--data-set " + options.dataSet->string() + ": no such directory");
    }
    if (options.dataRoot && !std::filesystem::is_directory(*options.dataRoot, error)) {
        throw tool::InputError("--data-root " + options.dataRoot->string() + ": no such directory");
    }
}

Recording loadRecording(const std::filesystem::path& file, const GeometryOptions& options, std::uint64_t maxFileSize) {
    Recording recording;
    recording.file = file;
    {
        // The inner block ends the ProblemList before the return, so that its closing counts are
        // in recording.problems when the recording is handed over.
        ProblemList problems(file, recording.problems);
        fillRecording(recording, options, maxFileSize, problems);
    }
    return recording;
}

// Can be one less than steps.size(), as the starting step added by readSteps is not a record of
// the file.
long Recording::records() const {
    return static_cast<long>(std::count_if(steps.begin(), steps.end(), [](const Step& step) { return step.recorded; }));
}

std::string describe(const Problem& problem) {
    std::string line = problem.file.string() + ": ";
    // Record 0 is a real record; a negative number marks a problem of the whole file or a count of
    // unlisted ones.
    if (problem.record >= 0) line += "record " + std::to_string(problem.record) + ": ";
    return line + problem.text;
}

}  // namespace analysis
