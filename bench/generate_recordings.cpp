// Recordings for the analysis benchmarks: COUNT files of TICKS ticks each, a
// random walk of the window that redraws on nearly every tick and zooms now
// and then, each with a study sidecar, as the viewer and the study runner
// would leave them.
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/zoom_table.h"
#include "base/viewer_state.h"
#include "common/command_line.h"
#include "interact/trajectory.h"

namespace {

// Makes recordings by a random walk and writes each as a binary file with a JSON sidecar beside
// it. main checks the arguments, then for each file has walk build the bytes, writes them, and
// fills the sidecar's record count and hash from the same bytes, so the two agree. One generator
// runs through all the calls: a file's content depends on the tick count and on the files made
// before it.
constexpr int tileWidth = 320;
constexpr int tileHeight = 200;
constexpr int viewWidth = 256;
constexpr int viewHeight = 160;

// Returns the encoded records back to back. A skipped tick leaves a gap in the recorded tick
// numbers, but the last tick always writes a record, so the recording spans its full length.
std::vector<std::uint8_t> walk(std::mt19937& random, int ticks) {
    const analysis::ZoomTable& zooms = analysis::zoomTableFor(viewWidth, viewHeight);
    std::uniform_real_distribution<double> step(-3.0, 3.0);
    std::uniform_int_distribution<int> percent(0, 99);
    double x = 100;
    double y = 60;
    int zoom = 0;
    std::vector<std::uint8_t> bytes;
    for (int tick = 0; tick < ticks; ++tick) {
        // About 2 ticks in 100 change the zoom, and 60 in 100 of those go up. The clamp keeps the
        // index within 0 to 25: a step down from 0 stays at 0.
        if (percent(random) < 2) zoom = std::clamp(zoom + (percent(random) < 60 ? 1 : -1), 0, 25);
        // A still turn writes nothing, as the live loop does.
        if (percent(random) < 1 && tick + 1 < ticks) continue;
        const auto& window = zooms[static_cast<std::size_t>(zoom)];
        // The bound belongs to the current zoom's window, so a zoom change pulls the position back
        // into range on the same tick. x and y stay doubles so that fractions add up across ticks;
        // the record drops them, 100.9 becoming 100.
        x = std::clamp(x + step(random), 0.0,
                       static_cast<double>(panBound(tileWidth, static_cast<std::int16_t>(window.width))));
        y = std::clamp(y + step(random), 0.0,
                       static_cast<double>(panBound(tileHeight, static_cast<std::int16_t>(window.height))));
        std::uint8_t record[trajectoryRecordBytes];
        encodeTrajectoryRecord({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                static_cast<std::int8_t>(zoom), static_cast<std::int16_t>(tick)},
                               record);
        bytes.insert(bytes.end(), record, record + trajectoryRecordBytes);
    }
    return bytes;
}

std::string sha256Hex(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest sets length, which is 32 for SHA-256, so the text has 64 digits.
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string text;
    char pair[3];
    for (unsigned int k = 0; k < length; ++k) {
        std::snprintf(pair, sizeof pair, "%02x", digest[k]);
        text += pair;
    }
    return text;
}

// Writes the recordings and their sidecars.
int writeRecordings(const std::filesystem::path& directory, int count, int ticks) {
    std::filesystem::create_directories(directory);
    std::mt19937 random(20261220);
    for (int k = 0; k < count; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "R%05d.TRJ", k);
        const auto bytes = walk(random, ticks);
        std::ofstream(directory / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(directory / (std::string(name) + ".json"))
            << "{\"participant\": \"P" << k << "\", \"trial\": 1, \"data_set\": \"BENCH\", \"data_set_number\": 0, "
            << "\"tile_size\": {\"width\": " << tileWidth << ", \"height\": " << tileHeight << "}, "
            << "\"viewport\": {\"width\": " << viewWidth << ", \"height\": " << viewHeight
            << ", \"x\": 48, \"y\": 16}, "
            << "\"records\": " << bytes.size() / trajectoryRecordBytes << ", \"sha256\": \"" << sha256Hex(bytes)
            << "\"}\n";
    }
    return 0;
}

struct Options {
    std::filesystem::path directory;
    int count = 0;
    int ticks = 0;
};

tool::CommandRun addOptions(CLI::App& program) {
    auto options = std::make_shared<Options>();
    program.add_option("DIR", options->directory, "the folder to write into, made if missing")->required();
    program.add_option("COUNT", options->count, "recordings to write")->required()->check(CLI::NonNegativeNumber);
    program.add_option("TICKS", options->ticks, "ticks of each recording")->required()->check(CLI::NonNegativeNumber);
    return [options] { return writeRecordings(options->directory, options->count, options->ticks); };
}

}  // namespace

int main(int argc, char** argv) {
    return tool::runCommand(
        argc, argv,
        {"generate-recordings", "writes COUNT recordings of TICKS ticks each into DIR, each with a study sidecar"},
        addOptions);
}
