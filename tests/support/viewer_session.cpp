/*
 * Sets up the environment, script and arg file of a viewer run, then starts it through runMosaic
 * with the drive directory.
 */
#include "viewer_session.h"

#include <fstream>

namespace testing_support {

ViewerSession::ViewerSession() {
    environment_ = {
        {"MOSAIC_DISPLAY", "headless"},
        {"MOSAIC_CLOCK", "virtual"},
        {"MOSAIC_DRIVE", drive().string()},
        {"MOSAIC_TRACE", output("trace.txt").string()},
        {"MOSAIC_SCREENSHOT", output("screen.png").string()},
        {"MOSAIC_MAX_TICKS", "5000"},
    };
}

void ViewerSession::writeScript(const std::string& text) {
    // The unnamed stream closes at the end of this statement, so the script is complete on disk
    // before a run can read it.
    std::ofstream(output("script.txt")) << text;
    // The variable is set only here, after the file is written.
    environment_["MOSAIC_SCRIPT"] = output("script.txt").string();
}

void ViewerSession::writeArg(const Bytes& bytes) const { writeBytes(drive() / "arg", bytes); }

RunResult ViewerSession::run(const std::vector<std::string>& arguments) const {
    return runMosaic(drive(), arguments, environment_);
}

RunResult ViewerSession::runViewer(const std::vector<std::string>& options) const {
    std::vector<std::string> arguments = {"T1", "T2", "T3", "T4"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return run(arguments);
}

}  // namespace testing_support
