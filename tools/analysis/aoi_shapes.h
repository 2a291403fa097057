// The shapes of areas of interest in mosaic pixels, where pixel (x, y) covers
// [x, x + 1) x [y, y + 1): whether a point lies inside one, and how much of
// its area lies inside an axis-aligned window, exactly.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <variant>
#include <vector>

namespace analysis {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

// [left, right) x [top, bottom), y growing downwards as on the screen.
struct Box {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    bool operator==(const Box&) const = default;
};

struct RectangleShape {
    Box box;
};

struct EllipseShape {
    Point centre;
    double radiusX = 0.0;
    double radiusY = 0.0;
};

// Its points in order, joined back to the first; the edges may cross. Its
// inside follows the even-odd rule, which the pieces hold: the region cut
// into disjoint convex quadrilaterals between the edges, so that clipping
// each against a window gives the exact area even where edges cross.
struct PolygonPiece {
    std::array<Point, 4> corners;
    Box bounds;
    double area = 0.0;
};

struct PolygonShape {
    std::vector<Point> points;
    std::size_t work = 0;  // as PolygonLimits counts it
    // In the order of their slabs from left to right, so that a window's
    // pieces are found by their x alone.
    std::vector<PolygonPiece> pieces;
};

// What one polygon may cost to cut into pieces: each crossing of two edges
// makes a slab, and each slab holds a piece for every two edges across it,
// so a polygon of n points whose edges all cross needs about n^2 slabs and
// n^3 pieces.
struct PolygonLimits {
    std::size_t mostPieces = std::numeric_limits<std::size_t>::max();
    // The slabs plus, over the slabs, the edges across each.
    std::size_t mostWork = std::numeric_limits<std::size_t>::max();
};

// Thrown by Shape's polygon constructor beyond its limits.
struct PolygonTooComplex : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Shape {
public:
    explicit Shape(RectangleShape rectangle);
    explicit Shape(EllipseShape ellipse);
    // A polygon of fewer than three points has no area. Throws
    // PolygonTooComplex, saying which limit, before it works or allocates
    // beyond the limits.
    explicit Shape(std::vector<Point> points, const PolygonLimits& limits = {});

    // Rectangles hold their left and top edges, ellipses their whole border;
    // polygons count a ray's crossings to the right (even-odd).
    bool contains(Point point) const;
    double area() const;
    // The area of the shape inside the window; for a polygon, time linear
    // in its pieces that the window's columns meet.
    double overlap(const Box& window) const;
    // A polygon's pieces and the checks that made them; 0 for the other
    // shapes.
    std::size_t pieces() const;
    std::size_t work() const;
    Box bounds() const;

private:
    std::variant<RectangleShape, EllipseShape, PolygonShape> form_;
};

}  // namespace analysis
