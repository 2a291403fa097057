// The study report: one HTML file that shows a study's results folder as a
// whole: the design, the participants and how their trials ended, the
// figures per condition with the participant as the unit, a heatmap and the
// paths per condition, time per zoom level, and the areas of interest.
// Pictures are embedded, the style is inline and there is no script, so the
// file opens anywhere and fetches nothing. Every text from the folder is
// escaped. mosaic-tool report writes it; mosaic-serve shows it to the admin.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "analysis/aoi_file.h"
#include "mosaic_tool/recording_options.h"

namespace tool {

struct StudyReportInputs {
    std::filesystem::path results;  // a results folder, as mosaic-study keeps it
    // The data-set root (to draw the mosaics) and the size limit; its files
    // are the results folder's.
    RecordingInputs inputs;
    std::string name;  // what the title names; the folder's name when empty
};

// Throws InputError when the folder is none or holds no recording that can
// be analysed; sets problems when an input was left out (said on standard
// error).
std::string studyReportHtml(const StudyReportInputs& report, const std::optional<analysis::AreaFile>& areaFile,
                            bool& problems);

}  // namespace tool
