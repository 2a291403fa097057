#include "online_study.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace serve_test {

using namespace testing_support;

OnlineStudy::OnlineStudy(std::string fileName) : fileName_(std::move(fileName)) {
    writePatternDataSet(folder / "sets" / "EARTH");
    folder.makeDirectory("web");
    folder.writeFile("web/index.html", "<!doctype html><title>page</title><script src=\"study.js\"></script>\n");
    folder.writeFile("web/study.js", "export const page = 1;\n");
    folder.writeFile("web/mosaic.wasm", std::string("\0asm\1\0\0\0", 8));
    folder.writeFile("web/notes.txt", "not a file of the page\n");
    std::filesystem::copy(MOSAIC_ADMIN_PAGE_DIR, folder / "web" / "admin");
    writeStudy();
}

void OnlineStudy::writeStudy(const std::string& top, const std::string& tables) const {
    folder.writeFile(fileName_, "data = \"sets\"\ninstructions = \"Look around.\"\n" + top +
                                    "\n[[trial]]\ndata_set = \"EARTH\"\n"
                                    "\n[[trial]]\ndata_set = \"EARTH\"\n"
                                    "viewport = { width = 120, height = 100, x = 8, y = 20 }\n" +
                                    tables);
}

std::vector<std::string> OnlineStudy::clockOptions() const {
    return {"--clock-offset-file", (folder / "clock-offset").string()};
}

void OnlineStudy::advanceClock(int milliseconds) const {
    const std::filesystem::path file = folder / "clock-offset";
    const long long offset = std::filesystem::exists(file) ? std::stoll(folder.readFile("clock-offset")) : 0;
    folder.writeFile("clock-offset", std::to_string(offset + milliseconds));
}

Bytes trajectory(int records) {
    Bytes bytes;
    for (int k = 0; k < records; ++k) {
        const int x = 10 + 3 * k;
        const int y = 20 + k;
        const int ticks = 5 * k;
        for (const int value : {x & 0xFF, x >> 8, y & 0xFF, y >> 8, k % 26, 0, ticks & 0xFF, ticks >> 8}) {
            bytes.push_back(static_cast<std::uint8_t>(value));
        }
    }
    return bytes;
}

}  // namespace serve_test
