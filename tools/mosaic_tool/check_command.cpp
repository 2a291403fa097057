// mosaic-tool check: lists the data sets of a directory as the viewer numbers
// them and prints what the viewer would meet in each.
#include <iostream>

#include "common/data_set_check.h"
#include "common/data_set_scan.h"
#include "common/viewer_command.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

struct CheckOptions {
    std::filesystem::path directory = ".";
};

// Prints one data set; returns whether the viewer can show it as listed.
bool reportSet(const DataSet& set) {
    std::cout << "set " << set.number << ": " << set.dosName << " (" << set.tileNames.size()
              << (set.tileNames.size() == 1 ? " tile file" : " tile files")
              << " in DOS order; the viewer shows the four named on its command line, checked here: the first "
                 "four)\n";
    const DataSetReport report = inspectDataSet(set);
    for (const std::string& line : report.tileLines) {
        std::cout << "  " << line << '\n';
    }
    for (const std::string& note : report.notes) {
        std::cout << "  note: " << note << '\n';
    }
    for (const std::string& problem : report.problems) {
        std::cout << "  problem: " << problem << '\n';
    }
    if (report.usable()) {
        // viewerCommand gets the whole list of names and takes the first four itself.
        std::cout << "  show it: " << viewerCommand(set.number, set.tileNames) << '\n';
    }
    return report.usable();
}

// Prints every set and turns the outcome into the exit status: 0 when there is at least one data
// set and all are usable, otherwise 1. With three sets of which two are usable it prints "2 of 3"
// and returns 1.
int runCheck(const CheckOptions& options) {
    const DataSetScan scan = scanDataSets(options.directory);
    std::cout << options.directory.string() << ": " << scan.sets.size()
              << (scan.sets.size() == 1 ? " data set" : " data sets") << ", numbered as the viewer numbers them\n";
    std::size_t usable = 0;
    for (const DataSet& set : scan.sets) {
        usable += reportSet(set) ? 1 : 0;
    }
    // Entries left out are listed with their reason but do not change the exit status.
    for (const LeftOut& entry : scan.leftOut) {
        std::cout << "left out: " << entry.hostName << ": " << entry.reason << '\n';
    }
    // Needs a case of its own: with no sets, 0 usable of 0 would compare equal below and return 0.
    if (scan.sets.empty()) {
        std::cout << "result: no data set, the viewer has nothing to show\n";
        return 1;
    }
    std::cout << "result: " << usable << " of " << scan.sets.size() << " data sets usable\n";
    return usable == scan.sets.size() ? 0 : 1;
}

}  // namespace

CommandRun addCheckCommand(CLI::App& program) {
    auto options = std::make_shared<CheckOptions>();
    CLI::App* command = program.add_subcommand(
        "check", "List the data sets in DIR as the viewer numbers them and report what the viewer would meet");
    command->add_option("DIR", options->directory, "directory the viewer is started in")->capture_default_str();
    return [options] { return runCheck(*options); };
}

}  // namespace tool
