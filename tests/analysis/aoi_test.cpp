// Areas of interest: their shapes' exact overlap with a window, the areas
// file and its refusals, the dwell and visit figures and transitions of
// small paths worked by hand, and the dwell events of a scripted path.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>

#include "analysis/aoi_file.h"
#include "analysis/aoi_measures.h"
#include "analysis/dwell_events.h"
#include "analysis/path_similarity.h"
#include "common/tool_error.h"
#include "test_files.h"
#include "trajectory_bytes.h"

namespace {

using analysis::Box;
using analysis::Point;
using analysis::Shape;
using testing_support::Record;
using testing_support::TempDir;

// About 0.0549 s, so a run of 182 ticks lasts just under 10 s. Expected times below are whole
// ticks times this constant, which keeps the hand-worked sums in integers.
constexpr double tick = 65536.0 / 1193182.0;

// Takes a corner and a size, but the shape stores its two opposite corners: rectangle(10, 20, 30,
// 40) spans x 10 to 40 and y 20 to 60.
Shape rectangle(double x, double y, double width, double height) {
    return Shape(analysis::RectangleShape{{x, y, x + width, y + height}});
}
Shape ellipse(double cx, double cy, double rx, double ry) { return Shape(analysis::EllipseShape{{cx, cy}, rx, ry}); }
Shape polygon(std::vector<Point> points) { return Shape(std::move(points)); }

// A five-pointed star drawn in one line, its points 50 from (100, 100): its
// middle is crossed twice and so, by the even-odd rule, outside.
Shape pentagram() {
    std::vector<Point> star;
    for (int k = 0; k < 5; ++k) {
        // Each step turns by 144°, two fifths of a circle, so the line skips a tip every time and
        // crosses itself. Steps of 72° would give a plain pentagon with no crossing to test.
        const double angle = std::numbers::pi / 2 + k * 4 * std::numbers::pi / 5;
        // Subtracting the sine puts the first tip at (100, 50), the smallest y of the star. The
        // containment test relies on this when it probes (100, 55).
        star.push_back({100 + 50 * std::cos(angle), 100 - 50 * std::sin(angle)});
    }
    return polygon(star);
}

// The part of a disc of radius r beyond a chord at distance d from its centre.
double discSegment(double r, double d) { return r * r * std::acos(d / r) - d * std::sqrt(r * r - d * d); }

TEST(AreaShapes, OverlapWithAWindowIsTheHandWorkedArea) {
    const Shape bowTie = polygon({{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    const Shape lShape = polygon({{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}});
    const Shape triangle = polygon({{0, 0}, {10, 0}, {0, 10}});
    // The star's five tips: triangles on the sides of the pentagon inside,
    // whose corners lie at 50 cos 72° / cos 36° from the middle.
    const double inner = 50 * std::cos(2 * std::numbers::pi / 5) / std::cos(std::numbers::pi / 5);
    // With the corners about 19.10 from the middle, a side is about 22.45 long. It is the base of
    // one tip's triangle.
    const double side = 2 * inner * std::sin(std::numbers::pi / 5);
    // The distance from the middle to a tip less the distance to the pentagon's side, about 50 -
    // 15.45 = 34.55. One tip then covers about 387.8, and the five together about 1939.
    const double tipHeight = 50 - inner * std::cos(std::numbers::pi / 5);
    // Expected areas are written as the sums they come from. The L shape in {2, 2, 12, 12} splits
    // into 8 x 2 below y = 4 and 2 x 6 above it, 28 in all. The stretched ellipse is a unit circle
    // scaled by 4 and 2: its chord at y = 1 lies at 0.5 of the radius, and areas grow by 4 * 2 =
    // 8. The narrow window's corners are about 0.71 from the centre of a unit circle, so the whole
    // window of area 1 is covered.
    const struct {
        const char* name;
        Shape shape;
        Box window;
        double overlap;
    } cases[] = {
        {"rectangle across the window's corner", rectangle(10, 20, 30, 40), {25, 50, 100, 100}, 15.0 * 10},
        {"rectangle beside the window", rectangle(0, 0, 10, 10), {10, 0, 20, 10}, 0.0},
        {"ellipse, one quarter", ellipse(0, 0, 2, 1), {0, 0, 10, 10}, std::numbers::pi / 2},
        {"ellipse, the whole", ellipse(50, 50, 8, 3), {0, 0, 100, 100}, std::numbers::pi * 24},
        {"circle beyond a chord", ellipse(0, 0, 1, 1), {-5, 0.5, 5, 5}, discSegment(1, 0.5)},
        // x >= 50 and y >= 55 of a circle of radius 10 at (50, 50): half the
        // segment beyond the chord at distance 5.
        {"circle, half a segment", ellipse(50, 50, 10, 10), {50, 55, 100, 100}, discSegment(10, 5) / 2},
        {"ellipse as a stretched circle", ellipse(0, 0, 4, 2), {-20, 1, 20, 20}, 8 * discSegment(1, 0.5)},
        {"ellipse inside a narrow window", ellipse(0, 0, 1, 1), {-0.5, -0.5, 0.5, 0.5}, 1.0},
        {"triangle, a square under its long side", triangle, {0, 0, 5, 5}, 25.0},
        {"triangle, a corner of it", triangle, {5, 0, 10, 5}, 12.5},
        {"concave polygon", lShape, {2, 2, 12, 12}, 8.0 * 2 + 2.0 * 6},
        // Two triangles meeting at (5, 5); even-odd gives both, where a
        // signed area would cancel them.
        {"crossing polygon, whole", bowTie, {-1, -1, 11, 11}, 50.0},
        {"crossing polygon, left lobe", bowTie, {0, 0, 5, 10}, 25.0},
        {"crossing polygon, lower half of both lobes", bowTie, {0, 0, 10, 5}, 25.0},
        {"star, its tips without its middle", pentagram(), {0, 0, 200, 200}, 5 * side * tipHeight / 2},
        {"star, the left half", pentagram(), {0, 0, 100, 200}, 5 * side * tipHeight / 4},
    };
    for (const auto& c : cases) {
        // The tolerance is relative above an area of 1 and absolute below it. A purely relative
        // one would shrink to zero for the rectangle beside the window, whose overlap is 0.
        EXPECT_NEAR(c.shape.overlap(c.window), c.overlap, 1e-9 * std::max(1.0, c.overlap)) << c.name;
    }
    // The bow tie's two lobes run in opposite directions, so a plain signed sum over its corners
    // would come to 0 instead of 50.
    EXPECT_NEAR(bowTie.area(), 50.0, 1e-9);
    EXPECT_NEAR(lShape.area(), 64.0, 1e-9);
}

TEST(AreaShapes, ContainmentFollowsEachShapesRule) {
    const Shape bowTie = polygon({{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    const Shape star = pentagram();
    const struct {
        const char* name;
        // A reference, so the shapes must be declared before the table and outlive it.
        const Shape& shape;
        Point point;
        bool inside;
    } cases[] = {
        {"left lobe", bowTie, {1, 2}, true},          {"right lobe", bowTie, {9, 2}, true},
        {"between the lobes", bowTie, {5, 2}, false}, {"star's tip", star, {100, 55}, true},
        {"star's middle", star, {100, 100}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shape.contains(c.point), c.inside) << c.name;
    const Shape square = rectangle(10, 10, 20, 20);
    // Rectangles are half-open: the left and top edges belong to them, the right and bottom edges
    // at 30 do not. Two rectangles side by side therefore never both claim a point on their common
    // edge.
    EXPECT_TRUE(square.contains({10, 10}));
    EXPECT_FALSE(square.contains({30, 20}));
    EXPECT_FALSE(square.contains({20, 30}));
    const Shape oval = ellipse(0, 0, 4, 2);
    // Unlike a rectangle, an ellipse includes its whole rim: (4, 0) gives exactly 1 in the ellipse
    // equation. (3, 1.5) gives 0.5625 + 0.5625 = 1.125 and is outside, although it lies within the
    // bounding box.
    EXPECT_TRUE(oval.contains({4, 0}));
    EXPECT_TRUE(oval.contains({0, -2}));
    EXPECT_FALSE(oval.contains({3, 1.5}));
}

class AreaFiles : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& text) const {
        // The fixed name matters, since the expected messages below start with it.
        auto file = dir / "areas.toml";
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before a reader opens it. Opening it also truncates, so a
        // second call in one test leaves nothing of the first text.
        std::ofstream(file) << text;
        return file;
    }
    TempDir dir;
};

// "Europe" appears under both data sets and is accepted, so names need to be unique only within
// one data set.
TEST_F(AreaFiles, EachShapeIsReadInTheFilesOrderPerDataSet) {
    const auto file = write(R"(
[[data_set.EARTH.area]]
name = "Europe"
rectangle = { x = 400, y = 100, width = 200, height = 150 }

[[data_set.EARTH.area]]
name = "Lake"
ellipse = { cx = 120.5, cy = 300, rx = 40, ry = 25 }

[[data_set.NIGHT.area]]
name = "Europe"
polygon = { points = [[10, 10], [60, 10], [35, 50]] }
)");
    const analysis::AreaFile areas = analysis::readAreaFile(file);
    std::string missing;
    // The lookup returns a null pointer for a data set without areas and then explains itself in
    // the second argument, which is checked at the end with DAY.
    const auto* earth = areas.areasFor("EARTH", missing);
    ASSERT_NE(earth, nullptr);
    ASSERT_EQ(earth->size(), 2u);
    EXPECT_EQ((*earth)[0].name, "Europe");
    EXPECT_DOUBLE_EQ((*earth)[0].shape.area(), 200.0 * 150);
    EXPECT_EQ((*earth)[1].name, "Lake");
    // Centre minus and plus radius: 120.5 - 40 = 80.5 to 160.5 across, 300 - 25 = 275 to 325 down.
    EXPECT_EQ((*earth)[1].shape.bounds(), (Box{80.5, 275, 160.5, 325}));
    const auto* night = areas.areasFor("NIGHT", missing);
    ASSERT_NE(night, nullptr);
    EXPECT_NEAR((*night)[0].shape.area(), 50.0 * 40 / 2, 1e-9);
    EXPECT_EQ(areas.areasFor("DAY", missing), nullptr);
    EXPECT_NE(missing.find("has no areas for data set DAY (only for EARTH, NIGHT)"), std::string::npos) << missing;
}

// A polygon of n points around a circle, each joined to the one about half
// way round: a star whose edges nearly all cross each other.
std::string starOf(int points) {
    std::string text = "polygon = { points = [";
    for (int k = 0; k < points; ++k) {
        const double angle = 2 * std::numbers::pi * ((k * (points / 2)) % points) / points;
        text += (k == 0 ? "[" : ", [") + std::to_string(320 + 150 * std::cos(angle)) + ", " +
                std::to_string(200 + 150 * std::sin(angle)) + "]";
    }
    return text + "] }\n";
}

TEST_F(AreaFiles, MistakesAreRefusedWithTheirLineAndColumn) {
    const std::string head = "[[data_set.EARTH.area]]\n";
    const std::string box = "rectangle = { x = 0, y = 0, width = 10, height = 10 }\n";
    std::string manyPoints = "polygon = { points = [[0, 0], [0, 10]";
    for (int k = 0; k < 10000; ++k) manyPoints += ", [" + std::to_string(k) + ", 10.5]";
    manyPoints += "] }\n";
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"missing name", head + box, "areas.toml:1:1: an area needs \"name\""},
        {"empty name", head + "name = \"\"\n" + box, "areas.toml:2:8: \"name\" must not be empty"},
        {"duplicate name", head + "name = \"A\"\n" + box + head + "name = \"A\"\n" + box,
         "areas.toml:5:8: a second area named \"A\""},
        {"the outside's name", head + "name = \"outside\"\n" + box, "areas.toml:2:8: \"outside\" names the centre"},
        {"name joining others", head + "name = \"A;B\"\n" + box, "areas.toml:2:8: \"name\" must not hold \";\""},
        {"name not a text", head + "name = 3\n" + box, "areas.toml:2:8: \"name\" must be a text"},
        {"no shape", head + "name = \"A\"\n", "areas.toml:1:1: the area \"A\" needs a rectangle, ellipse or polygon"},
        {"two shapes", head + "name = \"A\"\n" + box + "ellipse = { cx = 1, cy = 1, rx = 1, ry = 1 }\n",
         "areas.toml:4:1: an area has one shape"},
        {"unknown shape key", head + "name = \"A\"\ncircle = { cx = 1, cy = 1, r = 1 }\n",
         "areas.toml:3:1: unknown key \"circle\" in an area"},
        {"unknown key in a shape", head + "name = \"A\"\nrectangle = { x = 0, y = 0, w = 10, height = 10 }\n",
         "areas.toml:3:29: unknown key \"w\" in a rectangle"},
        {"missing key in a shape", head + "name = \"A\"\nellipse = { cx = 1, cy = 1, rx = 1 }\n",
         "areas.toml:3:11: an ellipse needs \"ry\""},
        {"coordinate as text", head + "name = \"A\"\nrectangle = { x = \"0\", y = 0, width = 10, height = 10 }\n",
         "areas.toml:3:19: \"x\" must be a number"},
        {"negative width", head + "name = \"A\"\nrectangle = { x = 0, y = 0, width = -10, height = 10 }\n",
         "areas.toml:3:37: \"width\" must be above 0"},
        {"infinite radius", head + "name = \"A\"\nellipse = { cx = 1, cy = 1, rx = inf, ry = 1 }\n",
         "areas.toml:3:34: \"rx\" must lie between -1000000 and 1000000"},
        {"point beyond any mosaic", head + "name = \"A\"\npolygon = { points = [[0, 0], [5, 5], [1e7, 0]] }\n",
         "areas.toml:3:39: a point must lie between"},
        {"polygon of two points", head + "name = \"A\"\npolygon = { points = [[0, 0], [5, 5]] }\n",
         "areas.toml:3:22: a polygon needs at least 3 points"},
        {"polygon on one line", head + "name = \"A\"\npolygon = { points = [[0, 0], [5, 5], [10, 10]] }\n",
         "areas.toml:3:22: the polygon encloses no area"},
        {"whole number beyond 2^53",
         head + "name = \"A\"\nrectangle = { x = 9007199254740993, y = 0, width = 10, height = 10 }\n",
         "areas.toml:3:19: \"x\" must lie between -1000000 and 1000000"},
        {"whole point beyond 2^53",
         head + "name = \"A\"\npolygon = { points = [[0, 0], [5, -9007199254740993], [10, 0]] }\n",
         "areas.toml:3:31: a point must lie between"},
        {"a star of 601 points", head + "name = \"A\"\n" + starOf(601),
         "areas.toml:3:22: the polygon is too complex to measure: its edges cross so often that it falls into over "
         "100000 pieces"},
        {"two stars of 81 points, the second beyond what the first left",
         head + "name = \"A\"\n" + starOf(81) + head + "name = \"B\"\n" + starOf(81),
         "areas.toml:6:22: the polygon is too complex to measure"},
        {"over 10,000 points", head + "name = \"A\"\n" + manyPoints,
         "areas.toml:3:22: the file's polygons hold over 10000 points"},
        {"point of one number", head + "name = \"A\"\npolygon = { points = [[0, 0], [5], [10, 0]] }\n",
         "areas.toml:3:31: each point must be [x, y]"},
        {"points not a list", head + "name = \"A\"\npolygon = { points = \"0 0 5 5\" }\n",
         "areas.toml:3:22: \"points\" must be a list"},
        {"shape not a table", head + "name = \"A\"\nrectangle = [0, 0, 10, 10]\n",
         "areas.toml:3:13: \"rectangle\" must be a table"},
        {"unknown key at the top", "title = \"x\"\n", "areas.toml:1:1: unknown key \"title\"; expected data_set"},
        {"no areas at all", "", "areas.toml:1:1: no areas"},
        {"not TOML", head + "name = \"A\n", "areas.toml:2:"},
    };
    for (const auto& c : cases) {
        const auto file = write(c.text);
        try {
            analysis::readAreaFile(file);
            ADD_FAILURE() << c.name << ": read without complaint";
        } catch (const tool::InputError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        }
    }
}

// Recordings on a 640 x 400 mosaic in the default viewport, written by the
// tests' own encoder beside a sidecar naming the data set SET.
class AreaMeasures : public ::testing::Test {
protected:
    // Each record is given as view x, view y, zoom and tick. A record is shown until the tick of
    // the next one, so the last record only marks the end of the recording and adds no time of its
    // own.
    analysis::Recording load(const std::vector<Record>& records) const {
        const auto file = dir / "R.TRJ";
        testing_support::writeBytes(file, testing_support::encodeRecords(records));
        // The sidecar's name is the full recording name plus ".json", here R.TRJ.json. Both files
        // must be complete before the recording is loaded.
        std::ofstream(file.string() + ".json")
            << R"({"data_set": "SET", "tile_size": {"width": 320, "height": 200}, "viewport": {"width": 256, "height": 160, "x": 48, "y": 16}})";
        return analysis::loadRecording(file, {});
    }
    // Keeps the order given. The tests depend on it, since measures.areas[k] and row k of the
    // transitions belong to the k-th area.
    static std::vector<analysis::Area> areas(const std::vector<std::pair<std::string, Shape>>& shapes) {
        std::vector<analysis::Area> list;
        list.reserve(shapes.size());
        for (const auto& [name, shape] : shapes) list.push_back({name, shape});
        return list;
    }
    TempDir dir;
};

TEST_F(AreaMeasures, AStillViewHalfInsideCountsHalfItsTimeByShareAndAllOrNothingByCentre) {
    // The window [0, 256) x [0, 160) with its centre at (128, 80) for 182 ticks.
    const auto recording = load({{0, 0, 0, 0}, {0, 0, 0, 182}});
    const auto list =
        areas({{"holds the centre", rectangle(128, 0, 256, 160)}, {"beside it", rectangle(200, 0, 112, 160)}});
    const auto measures = analysis::measureAreas(recording, list);
    // The share is the part of the area that is in view, not the part of the window it fills. Here
    // 128 of the area's 256 columns are visible. The second area shows 56 of its 112 columns,
    // which is also a half, though it fills less than a quarter of the window.
    EXPECT_DOUBLE_EQ(measures.areas[0].shareSeconds, 182 * tick / 2);
    // The centre's x of 128 lies exactly on the area's left edge, which counts as inside, so the
    // full time is credited.
    EXPECT_DOUBLE_EQ(measures.areas[0].centreSeconds, 182 * tick);
    // An area that holds the centre from the first record counts as entered once, at time 0.
    EXPECT_EQ(measures.areas[0].entries, 1);
    EXPECT_EQ(measures.areas[0].firstEntrySeconds, 0.0);
    EXPECT_DOUBLE_EQ(measures.areas[1].shareSeconds, 182 * tick / 2);
    EXPECT_EQ(measures.areas[1].centreSeconds, 0.0);
    EXPECT_EQ(measures.areas[1].entries, 0);
    // An area never entered has no first entry time and no mean visit, rather than zeros that
    // would read as an entry at the start.
    EXPECT_FALSE(measures.areas[1].firstEntrySeconds);
    EXPECT_FALSE(measures.areas[1].meanVisitSeconds());
}

TEST_F(AreaMeasures, APathThroughTwoAreasAndBack) {
    // At zoom 25 the window is 128 x 80, its centre 64 right and 40 down of
    // the view: in A for 10 ticks, outside for 5, in B for 20, in A for 8.
    const auto recording = load({{0, 0, 25, 0}, {150, 0, 25, 10}, {250, 0, 25, 15}, {0, 0, 25, 35}, {0, 0, 25, 43}});
    const auto list = areas({{"A", rectangle(0, 0, 200, 200)}, {"B", rectangle(300, 0, 200, 200)}});
    const auto measures = analysis::measureAreas(recording, list);
    const auto& a = measures.areas[0];
    const auto& b = measures.areas[1];
    // 10 ticks at the start and 8 at the end, in two visits, hence the mean of 9 below.
    EXPECT_DOUBLE_EQ(a.centreSeconds, 18 * tick);
    EXPECT_EQ(a.entries, 2);
    EXPECT_EQ(a.firstEntrySeconds, 0.0);
    EXPECT_DOUBLE_EQ(*a.meanVisitSeconds(), 9 * tick);
    EXPECT_DOUBLE_EQ(b.centreSeconds, 20 * tick);
    EXPECT_EQ(b.entries, 1);
    // B is entered at tick 15, when the view at x = 250 puts the centre at 314, past B's left edge
    // at 300.
    EXPECT_DOUBLE_EQ(*b.firstEntrySeconds, 15 * tick);
    EXPECT_DOUBLE_EQ(*b.meanVisitSeconds(), 20 * tick);
    // A holds 128 x 80 of its 40,000 pixels in view at (0, 0), 50 x 80 at
    // (150, 0); B 78 x 80 at (250, 0).
    EXPECT_NEAR(a.shareSeconds, (18 * 10240.0 + 5 * 4000.0) / 40000 * tick, 1e-12);
    EXPECT_NEAR(b.shareSeconds, 20 * 6240.0 / 40000 * tick, 1e-12);
    // Rows and columns: A, B, outside.
    const std::vector<std::vector<long>> transitions{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(measures.transitions, transitions);
}

TEST_F(AreaMeasures, OverlappingAreasCountEachOnItsOwnAndAStepIntoTheOverlapIsATransition) {
    // Centres at x 64 (A), 264 (A and B), 64 (A), each for 10 ticks.
    const auto recording = load({{0, 0, 25, 0}, {200, 0, 25, 10}, {0, 0, 25, 20}, {0, 0, 25, 30}});
    const auto list = areas({{"A", rectangle(0, 0, 300, 200)}, {"B", rectangle(200, 0, 300, 200)}});
    const auto measures = analysis::measureAreas(recording, list);
    EXPECT_DOUBLE_EQ(measures.areas[0].centreSeconds, 30 * tick);
    // A holds the centre at 64, 264 and 64 again, so it is one unbroken visit of 30 ticks.
    // Entering B does not end it.
    EXPECT_EQ(measures.areas[0].entries, 1);
    EXPECT_DOUBLE_EQ(measures.areas[1].centreSeconds, 10 * tick);
    EXPECT_EQ(measures.areas[1].entries, 1);
    // The steps in and out of the overlap are counted as A to B and B to A, although A is never
    // left. The outside row and column stay empty because some area holds the centre throughout.
    const std::vector<std::vector<long>> transitions{{0, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(measures.transitions, transitions);
}

TEST_F(AreaMeasures, ARecordShownForNoTimeNeitherEntersNorLeaves) {
    // The record at tick 10 outside A is followed at once by one inside it.
    const auto recording = load({{0, 0, 25, 0}, {300, 0, 25, 10}, {0, 0, 25, 10}, {0, 0, 25, 30}});
    const auto list = areas({{"A", rectangle(0, 0, 200, 200)}});
    const auto measures = analysis::measureAreas(recording, list);
    EXPECT_EQ(measures.areas[0].entries, 1);
    EXPECT_DOUBLE_EQ(measures.areas[0].centreSeconds, 30 * tick);
    EXPECT_EQ(measures.transitions, (std::vector<std::vector<long>>{{0, 0}, {0, 0}}));
    ASSERT_EQ(measures.visits.size(), 1u);
    EXPECT_EQ(measures.visits[0].entrySeconds, 0.0);
    EXPECT_DOUBLE_EQ(measures.visits[0].exitSeconds, 30 * tick);
    EXPECT_DOUBLE_EQ(measures.areas[0].firstVisitSeconds.value(), 30 * tick);
}

TEST_F(AreaMeasures, DwellEventsAreTheRunsOfOneViewThatLastedLongEnough) {
    // (0, 0) for 4 ticks over two records, (5, 0) for 1, (6, 0) for 2, then
    // (6, 0) at zoom 3 for 5 until the end.
    const auto recording = load({{0, 0, 0, 0}, {0, 0, 0, 1}, {5, 0, 0, 4}, {6, 0, 0, 5}, {6, 0, 3, 7}, {6, 0, 3, 12}});
    const struct {
        double minimumSeconds;
        std::vector<std::array<double, 2>> spans;  // in ticks
    } cases[] = {
        {0.100, {{0, 4}, {5, 7}, {7, 12}}},
        {0.200, {{0, 4}, {7, 12}}},
        {0.050, {{0, 4}, {4, 5}, {5, 7}, {7, 12}}},
        {1.0, {}},
    };
    for (const auto& c : cases) {
        const auto events = analysis::dwellEvents(recording, {.minimumSeconds = c.minimumSeconds});
        ASSERT_EQ(events.size(), c.spans.size()) << c.minimumSeconds;
        for (std::size_t k = 0; k < events.size(); ++k) {
            EXPECT_DOUBLE_EQ(events[k].startSeconds, c.spans[k][0] * tick);
            EXPECT_DOUBLE_EQ(events[k].endSeconds, c.spans[k][1] * tick);
        }
    }
    const auto last = analysis::dwellEvents(recording, {}).back();
    EXPECT_EQ(last.viewX, 6);
    EXPECT_EQ(last.zoom, 3);
    // Zoom 3 of 256 x 160 is 240 x 150.
    EXPECT_DOUBLE_EQ(last.centreX, 6 + 120.0);
    EXPECT_DOUBLE_EQ(last.centreY, 75.0);
}

TEST_F(AreaMeasures, DwellEventsKeepToTheDispersionRuleTheyAreGiven) {
    // Centres at zoom 0 are (x + 128, y + 80); zoom 1's window is 250 x 156,
    // so (21, 0) there has its centre at (146, 78).
    const auto walk =
        load({{0, 0, 0, 0}, {3, 0, 0, 2}, {5, 2, 0, 4}, {20, 0, 0, 6}, {21, 0, 0, 9}, {21, 0, 1, 12}, {21, 0, 1, 14}});
    struct Event {
        int start;  // ticks
        int end;
        int viewX;
        int zoom;
        double centreX;
        double centreY;
    };
    const struct {
        const char* what;
        analysis::StillRule rule;
        std::vector<Event> events;
    } cases[] = {
        {"exact stillness, 3 ticks or more",
         {.minimumSeconds = 0.150},
         {{6, 9, 20, 0, 148, 80}, {9, 12, 21, 0, 149, 80}}},
        {"10 pixels: the centres weighted by their ticks",
         {.dispersionPixels = 10, .minimumSeconds = 0.150},
         {{0, 6, 0, 0, 128 + 16.0 / 6, 80 + 4.0 / 6}, {6, 12, 20, 0, 148.5, 80}}},
        {"10 pixels and one zoom level",
         {.dispersionPixels = 10, .zoomLevels = 1, .minimumSeconds = 0.150},
         {{0, 6, 0, 0, 128 + 16.0 / 6, 80 + 4.0 / 6}, {6, 14, 20, 0, 148 - 1.0 / 8, 79.5}}},
        {"4 pixels: 0 to 5 is 7 wide",
         {.dispersionPixels = 4, .minimumSeconds = 0.150},
         {{0, 4, 0, 0, 129.5, 80}, {6, 12, 20, 0, 148.5, 80}}},
    };
    for (const auto& c : cases) {
        const auto events = analysis::dwellEvents(walk, c.rule);
        ASSERT_EQ(events.size(), c.events.size()) << c.what;
        for (std::size_t k = 0; k < events.size(); ++k) {
            EXPECT_DOUBLE_EQ(events[k].startSeconds, c.events[k].start * tick) << c.what << ' ' << k;
            EXPECT_DOUBLE_EQ(events[k].endSeconds, c.events[k].end * tick) << c.what << ' ' << k;
            EXPECT_EQ(events[k].viewX, c.events[k].viewX) << c.what << ' ' << k;
            EXPECT_EQ(events[k].zoom, c.events[k].zoom) << c.what << ' ' << k;
            EXPECT_DOUBLE_EQ(events[k].centreX, c.events[k].centreX) << c.what << ' ' << k;
            EXPECT_DOUBLE_EQ(events[k].centreY, c.events[k].centreY) << c.what << ' ' << k;
        }
    }
    // From x 0 the run ends at once (8 pixels to x 8): too short, so x 0 is
    // dropped and the run from x 8 to x 11 lasts 5 ticks.
    const auto dropped = load({{0, 0, 0, 0}, {8, 0, 0, 1}, {10, 0, 0, 2}, {11, 0, 0, 5}, {40, 0, 0, 6}, {40, 0, 0, 8}});
    const auto events = analysis::dwellEvents(dropped, {.dispersionPixels = 5, .minimumSeconds = 0.150});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_DOUBLE_EQ(events[0].startSeconds, 1 * tick);
    EXPECT_DOUBLE_EQ(events[0].endSeconds, 6 * tick);
    EXPECT_EQ(events[0].viewX, 8);
    EXPECT_DOUBLE_EQ(events[0].centreX, 136 + 9.0 / 5);
}

TEST(PathSimilarity, EditDistancesOfKnownStrings) {
    const auto symbols = [](const std::string& text) { return std::vector<std::size_t>(text.begin(), text.end()); };
    const struct {
        const char* a;
        const char* b;
        std::size_t distance;
        double normalised;
    } cases[] = {
        {"", "", 0, 0.0},       {"ABA", "AB", 1, 1.0 / 3},         {"AB", "BA", 2, 1.0},     {"", "ABC", 3, 1.0},
        {"ABC", "ABC", 0, 0.0}, {"kitten", "sitting", 3, 3.0 / 7}, {"ABCB", "BCBA", 2, 0.5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(analysis::editDistance(symbols(c.a), symbols(c.b)), c.distance) << c.a << " " << c.b;
        EXPECT_EQ(analysis::editDistance(symbols(c.b), symbols(c.a)), c.distance) << c.b << " " << c.a;
        EXPECT_DOUBLE_EQ(analysis::normalisedEditDistance(symbols(c.a), symbols(c.b)), c.normalised) << c.a;
    }
}

}  // namespace
