// A recording with its sidecar, read for analysis: the sidecar's JSON, a NUL
// byte, then the trajectory bytes (no NUL: no sidecar). Reading never throws;
// a usable recording has a step for every whole record (and perhaps the
// starting view before them), time that never goes back, zoom levels of the
// table and every window inside the mosaic.
#include <cstring>

#include "analysis/recording.h"
#include "analysis/zoom_table.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The data set a sidecar names as "SET", beside its recording.
    static const std::filesystem::path folder = fuzzing::makeDataSet("recordings", 320, 200);
    const auto* split = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const auto file = folder / "T1.TRJ";
    const auto sidecar = folder / "T1.TRJ.json";
    std::filesystem::remove(sidecar);
    std::size_t recordingStart = 0;
    if (split != nullptr) {
        fuzzing::writeFile(sidecar, fuzzing::asText(data, static_cast<std::size_t>(split - data)));
        recordingStart = static_cast<std::size_t>(split - data) + 1;
    }
    fuzzing::writeFile(file, fuzzing::asText(data + recordingStart, size - recordingStart));
    analysis::GeometryOptions options;
    options.dataRoot = folder;
    const analysis::Recording recording = analysis::loadRecording(file, options);
    for (const analysis::Problem& problem : recording.problems) {
        fuzzing::require(problem.file == file, "a problem names the recording");
    }
    if (!recording.usable) {
        fuzzing::require(recording.steps.empty() && !recording.problems.empty(), "an unusable file says why");
        return 0;
    }
    fuzzing::require(static_cast<std::size_t>(recording.records()) == (size - recordingStart) / 8,
                     "a step for every whole record");
    const analysis::Geometry& geometry = recording.geometry;
    for (std::size_t k = 0; k < recording.steps.size(); ++k) {
        const analysis::Step& step = recording.steps[k];
        fuzzing::require(step.recorded || (k == 0 && step.ticks == 0), "only the starting view before the records");
        fuzzing::require(step.zoom >= 0 && step.zoom < analysis::zoomLevels, "a zoom level of the table");
        fuzzing::require(step.viewX >= 0 && step.viewY >= 0 &&
                             (step.viewX == 0 || step.viewX + step.windowWidth <= geometry.mosaicWidth()) &&
                             (step.viewY == 0 || step.viewY + step.windowHeight <= geometry.mosaicHeight()),
                         "the window inside the mosaic");
        fuzzing::require(step.dwellTicks >= 0, "time never goes back");
        if (k + 1 < recording.steps.size()) {
            fuzzing::require(recording.steps[k + 1].ticks == step.ticks + step.dwellTicks, "dwell up to the next");
        } else {
            fuzzing::require(step.dwellTicks == 0, "the last record dwells not");
        }
    }
    return 0;
}
