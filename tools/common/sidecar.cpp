#include "common/sidecar.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace analysis {
namespace {

using nlohmann::json;

template <typename Number>
std::optional<Number> numberAt(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_number_integer()) throw std::runtime_error(std::string("\"") + key + "\" is not a whole number");
    return found->get<Number>();
}

std::optional<std::string> textAt(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return found->get<std::string>();
}

const json& objectAt(const json& object, const char* key) {
    static const json empty = json::object();
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return empty;
    if (!found->is_object()) throw std::runtime_error(std::string("\"") + key + "\" is not an object");
    return *found;
}

}  // namespace

std::optional<std::filesystem::path> sidecarPathFor(const std::filesystem::path& recording) {
    std::error_code error;
    std::filesystem::path beside = recording;
    beside += ".json";
    if (std::filesystem::is_regular_file(beside, error)) return beside;
    std::filesystem::path replaced = recording;
    replaced.replace_extension(".json");
    if (replaced != recording && std::filesystem::is_regular_file(replaced, error)) return replaced;
    return std::nullopt;
}

Sidecar readSidecar(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot be read");
    json document;
    try {
        document = json::parse(in);
    } catch (const json::parse_error& problem) {
        throw std::runtime_error(std::string("is not JSON: ") + problem.what());
    }
    if (!document.is_object()) throw std::runtime_error("is not a JSON object");
    Sidecar sidecar;
    sidecar.file = file;
    const json& tileSize = objectAt(document, "tile_size");
    sidecar.tileWidth = numberAt<int>(tileSize, "width");
    sidecar.tileHeight = numberAt<int>(tileSize, "height");
    const json& viewport = objectAt(document, "viewport");
    sidecar.viewWidth = numberAt<int>(viewport, "width");
    sidecar.viewHeight = numberAt<int>(viewport, "height");
    sidecar.screenX = numberAt<int>(viewport, "x");
    sidecar.screenY = numberAt<int>(viewport, "y");
    sidecar.dataSet = textAt(document, "data_set");
    sidecar.dataSetNumber = numberAt<int>(document, "data_set_number");
    sidecar.records = numberAt<long>(document, "records");
    sidecar.sha256 = textAt(document, "sha256");
    if (const auto screen = textAt(document, "screen")) {
        const std::filesystem::path named(*screen);
        sidecar.screen = named.is_absolute() ? named : file.parent_path() / named;
    }
    return sidecar;
}

}  // namespace analysis
