// Reads the areas file, refusing what it does not know so that a misspelt
// key or a shape without area is reported rather than measured as nothing.
#include "analysis/aoi_file.h"

#include <toml++/toml.h>

#include <cmath>
#include <set>

#include "common/input_file.h"
#include "common/tool_error.h"
#include "study_model/study_file.h"

namespace analysis {
namespace {

// Far beyond any mosaic (two tiles of at most 32,767 pixels a side), and
// small enough that no area or product of two overflows.
constexpr double largestCoordinate = 1e6;

// What one file's polygons may hold and cost together: an outline drawn by
// hand has hundreds of points and about as many pieces, while edges that
// all cross each other give pieces as the cube of the points (a 601-point
// star over fifty million), each visited for every view measured.
constexpr std::size_t mostPointsInFile = 10000;
constexpr std::size_t mostPiecesInFile = 100000;
constexpr std::size_t mostWorkInFile = 50000000;

// A number as TOML gives it: integers are 64-bit, and one beyond 2^53 is no
// double, which value<double>() answers with nothing.
std::optional<double> numberOf(const toml::node& node) {
    if (const auto* integer = node.as_integer()) return static_cast<double>(integer->get());
    return node.value<double>();
}

class AreaReader {
public:
    explicit AreaReader(std::filesystem::path file) : file_(std::move(file)) {}

    // Puts the position before the text, as in "areas.toml:3:5: ...". Callers rely on [[noreturn]]
    // behaviour: they use a pointer right after the null check that calls this.
    [[noreturn]] void fail(const toml::source_region& where, const std::string& what) const {
        throw tool::InputError(study::cutPathForMessage(file_) + ":" + std::to_string(where.begin.line) + ":" +
                               std::to_string(where.begin.column) + ": " + what);
    }

    AreaFile read(const toml::table& root) const {
        AreaFile areas;
        areas.file = file_;
        // Runs before the lookup below, so a misspelt "dataset" is reported at its own position
        // and not as a missing data_set.
        for (const auto& [key, node] : root) {
            if (key.str() != "data_set")
                fail(key.source(), "unknown key \"" + quoted(key.str()) + "\"; expected data_set");
        }
        const toml::node* sets = root.get("data_set");
        if (sets == nullptr) fail(root.source(), "no areas: expected [[data_set.NAME.area]] tables");
        const toml::table* table = tableOf(*sets, "\"data_set\"");
        for (const auto& [name, set] : *table) {
            areas.dataSets[std::string(name.str())] = dataSet(set, std::string(name.str()));
        }
        return areas;
    }

private:
    static std::string quoted(std::string_view text) { return study::cutForMessage(text); }

    // The result is not null, so callers dereference it directly; what is the subject of the
    // message.
    const toml::table* tableOf(const toml::node& node, const std::string& what) const {
        const toml::table* table = node.as_table();
        if (table == nullptr) fail(node.source(), what + " must be a table");
        return table;
    }

    // Stops at the first unknown key in the table's sorted order, which need not be the first in
    // the file.
    void allowOnly(const toml::table& table, const std::set<std::string>& keys, const std::string& where) const {
        for (const auto& [key, node] : table) {
            if (!keys.contains(std::string(key.str()))) {
                fail(key.source(), "unknown key \"" + quoted(key.str()) + "\" in " + where);
            }
        }
    }

    double number(const toml::table& table, const std::string& key, const std::string& where, bool positive) const {
        const toml::node* node = table.get(key);
        if (node == nullptr) fail(table.source(), where + " needs \"" + key + "\"");
        if (!node->is_number()) fail(node->source(), "\"" + key + "\" must be a number");
        const double value = numberOf(*node).value_or(0.0);
        if (!(std::abs(value) <= largestCoordinate)) {
            fail(node->source(), "\"" + key + "\" must lie between -1000000 and 1000000");
        }
        if (positive && value <= 0.0) fail(node->source(), "\"" + key + "\" must be above 0");
        return value;
    }

    Point point(const toml::node& node) const {
        const toml::array* pair = node.as_array();
        if (pair == nullptr || pair->size() != 2 || !(*pair)[0].is_number() || !(*pair)[1].is_number()) {
            fail(node.source(), "each point must be [x, y], two numbers");
        }
        const Point p{numberOf((*pair)[0]).value_or(0.0), numberOf((*pair)[1]).value_or(0.0)};
        if (!(std::abs(p.x) <= largestCoordinate && std::abs(p.y) <= largestCoordinate)) {
            fail(node.source(), "a point must lie between -1000000 and 1000000 each way");
        }
        return p;
    }

    // Converts a corner and a size to two corners: x 10, y 20, width 30, height 40 become 10, 20,
    // 40, 60. Each input is limited on its own, so a far edge can reach 2000000.
    Shape rectangle(const toml::node& node) const {
        const toml::table& table = *tableOf(node, "\"rectangle\"");
        const std::string where = "a rectangle";
        allowOnly(table, {"x", "y", "width", "height"}, where);
        const double x = number(table, "x", where, false);
        const double y = number(table, "y", where, false);
        return Shape(
            RectangleShape{{x, y, x + number(table, "width", where, true), y + number(table, "height", where, true)}});
    }

    // cx and cy may be zero or negative, while rx and ry must be above 0, which refuses an ellipse
    // without area.
    Shape ellipse(const toml::node& node) const {
        const toml::table& table = *tableOf(node, "\"ellipse\"");
        const std::string where = "an ellipse";
        allowOnly(table, {"cx", "cy", "rx", "ry"}, where);
        return Shape(EllipseShape{{number(table, "cx", where, false), number(table, "cy", where, false)},
                                  number(table, "rx", where, true),
                                  number(table, "ry", where, true)});
    }

    Shape polygon(const toml::node& node) const {
        const toml::table& table = *tableOf(node, "\"polygon\"");
        allowOnly(table, {"points"}, "a polygon");
        const toml::node* list = table.get("points");
        if (list == nullptr) fail(table.source(), "a polygon needs \"points\"");
        const toml::array* array = list->as_array();
        if (array == nullptr) fail(list->source(), "\"points\" must be a list of [x, y]");
        if (array->size() < 3) fail(list->source(), "a polygon needs at least 3 points");
        if (array->size() > mostPointsInFile - spent_.points) {
            fail(list->source(), "the file's polygons hold over " + std::to_string(mostPointsInFile) + " points");
        }
        spent_.points += array->size();
        std::vector<Point> points;
        for (const toml::node& each : *array) points.push_back(point(each));
        Shape shape = polygonWithin(std::move(points), *list);
        const Box bounds = shape.bounds();
        // Points all on one line enclose nothing; rounding may leave a trace.
        if (shape.area() <= 1e-9 * (bounds.right - bounds.left + 1.0) * (bounds.bottom - bounds.top + 1.0)) {
            fail(list->source(), "the polygon encloses no area: its points lie on one line");
        }
        return shape;
    }

    // The polygon if it keeps within what the file has left of its limits.
    Shape polygonWithin(std::vector<Point> points, const toml::node& where) const {
        try {
            Shape shape(std::move(points),
                        {.mostPieces = mostPiecesInFile - spent_.pieces, .mostWork = mostWorkInFile - spent_.work});
            spent_.pieces += shape.pieces();
            spent_.work += shape.work();
            return shape;
        } catch (const PolygonTooComplex& limit) {
            fail(where.source(), std::string("the polygon is too complex to measure: ") + limit.what() +
                                     " (a file's polygons together may fall into " + std::to_string(mostPiecesInFile) +
                                     " pieces and take " + std::to_string(mostWorkInFile) +
                                     " steps to cut); draw it with fewer crossings");
        }
    }

    // Returns the checked name and records it in taken, which holds the names already used in the
    // same data set.
    std::string name(const toml::table& table, std::set<std::string>& taken) const {
        const toml::node* node = table.get("name");
        if (node == nullptr) fail(table.source(), "an area needs \"name\"");
        if (!node->is_string()) fail(node->source(), "\"name\" must be a text in double quotes");
        std::string text = node->as_string()->get();
        if (text.empty()) fail(node->source(), "\"name\" must not be empty");
        if (text == outsideAreas) {
            fail(node->source(),
                 std::string("\"") + outsideAreas + "\" names the centre in no area; choose another name");
        }
        // areasAt joins names with ";", so an area called "a;b" would look like two areas there.
        if (text.find(';') != std::string::npos) {
            fail(node->source(), "\"name\" must not hold \";\", which joins the names of overlapping areas");
        }
        // insert reports false for a name already present. The comparison is exact, so "Left" and
        // "left" may stand side by side.
        if (!taken.insert(text).second) fail(node->source(), "a second area named \"" + quoted(text) + "\"");
        return text;
    }

    // Needs a name and exactly one shape. allowOnly must run before the loop, because the loop
    // treats any key other than name, rectangle and ellipse as a polygon.
    Area area(const toml::node& node, std::set<std::string>& taken) const {
        const toml::table& table = *tableOf(node, "an area");
        allowOnly(table, {"name", "rectangle", "ellipse", "polygon"}, "an area");
        std::string named = name(table, taken);
        std::optional<Shape> shape;
        const toml::key* first = nullptr;
        for (const auto& [key, value] : table) {
            if (key.str() == "name") continue;
            if (first != nullptr) {
                // Keys come in sorted order; the mistake is the later one in the file.
                const bool later = key.source().begin > first->source().begin;
                fail((later ? key : *first).source(), "an area has one shape: rectangle, ellipse or polygon");
            }
            first = &key;
            shape = key.str() == "rectangle" ? rectangle(value)
                    : key.str() == "ellipse" ? ellipse(value)
                                             : polygon(value);
        }
        // Reached with no shape when the table holds only a name.
        if (!shape) fail(table.source(), "the area \"" + quoted(named) + "\" needs a rectangle, ellipse or polygon");
        return {std::move(named), *shape};
    }

    // An empty list is refused, so a data set in the result has at least one area. taken starts
    // afresh on each call, so two data sets may use the same area name.
    std::vector<Area> dataSet(const toml::node& node, const std::string& name) const {
        const std::string where = "data set \"" + quoted(name) + "\"";
        const toml::table& table = *tableOf(node, where);
        allowOnly(table, {"area"}, where);
        const toml::node* list = table.get("area");
        if (list == nullptr) fail(table.source(), where + " has no [[data_set." + quoted(name) + ".area]]");
        const toml::array* array = list->as_array();
        if (array == nullptr || array->empty()) fail(list->source(), "\"area\" must be [[...area]] tables");
        std::vector<Area> areas;
        std::set<std::string> taken;
        // Keeps the order of the file, which areasAt later follows when it joins names.
        for (const toml::node& each : *array) areas.push_back(area(each, taken));
        return areas;
    }

    std::filesystem::path file_;
    // What the polygons read so far took of the file's limits; the reader's
    // const methods read the file once, in order, and count here.
    struct Spent {
        std::size_t points = 0;
        std::size_t pieces = 0;
        std::size_t work = 0;
    };
    mutable Spent spent_;
};

}  // namespace

// Returns a pointer into dataSets, valid while this AreaFile lives and its map is not changed. On
// null, missing holds the reason; on success it is left as it was.
const std::vector<Area>* AreaFile::areasFor(const std::optional<std::string>& dataSet, std::string& missing) const {
    if (!dataSet) {
        missing = "no data set is known (--data-set DIR, or a sidecar with data_set)";
        return nullptr;
    }
    if (const auto found = dataSets.find(*dataSet); found != dataSets.end()) return &found->second;
    std::string known;
    for (const auto& [name, areas] : dataSets) known += (known.empty() ? "" : ", ") + name;
    missing =
        "the areas file " + file.string() + " has no areas for data set " + *dataSet + " (only for " + known + ")";
    return nullptr;
}

// A refused read, a syntax error and a wrong structure all reach the caller as tool::InputError
// with the file's name in front.
AreaFile readAreaFile(const std::filesystem::path& file, std::uint64_t maxFileSize) {
    const tool::InputBytes input = tool::readInputFile(file, maxFileSize);
    if (input.refusal) throw tool::InputError(study::cutPathForMessage(file) + ": " + *input.refusal);
    // Made before the parse so that the handler below can report syntax errors in the same
    // FILE:LINE:COLUMN form.
    const AreaReader reader(file);
    const std::string text(input.bytes.begin(), input.bytes.end());
    try {
        // The TOML tree is gone after this statement; the result holds its own strings and shapes.
        return reader.read(toml::parse(text, file.string()));
    } catch (const toml::parse_error& mistake) {
        reader.fail(mistake.source(), study::cutForMessage(mistake.description(), 200));
    }
}

// Gives the last folder name of a path. "sets/one/" ends in a separator and has no filename, so
// the parent's is taken: "one". Making the path absolute first lets "." give the current folder's
// name. A file system root gives an empty string.
std::string dataSetFolderName(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path whole = std::filesystem::absolute(folder, error).lexically_normal();
    return (whole.has_filename() ? whole.filename() : whole.parent_path().filename()).string();
}

// The recording's data-set folder comes before its sidecar. A folder without a name, such as a
// root, falls through to the sidecar.
std::optional<std::string> dataSetNameOf(const Recording& recording) {
    if (recording.dataSet) {
        if (std::string name = dataSetFolderName(*recording.dataSet); !name.empty()) return name;
    }
    if (recording.sidecar) return recording.sidecar->given(recording.sidecar->trial.dataSet);
    return std::nullopt;
}

// Null means the recording is to be skipped, and one problem has been added to say why. The result
// points into areaFile, which must outlive it.
const std::vector<Area>* areasOfRecording(const AreaFile& areaFile, const Recording& recording,
                                          std::vector<Problem>& problems) {
    std::string missing;
    const std::vector<Area>* areas = areaFile.areasFor(dataSetNameOf(recording), missing);
    if (areas == nullptr) problems.push_back({recording.file, -1, missing + "; skipped"});
    return areas;
}

// A point in both A and B gives "A;B", in list order; a point in none gives an empty string. The
// reader refuses empty names, so an empty result cannot stand for an area it read.
std::string areasAt(const std::vector<Area>& areas, Point point) {
    std::string names;
    for (const Area& area : areas) {
        if (area.shape.contains(point)) names += (names.empty() ? "" : ";") + area.name;
    }
    return names;
}

}  // namespace analysis
