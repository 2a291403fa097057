// The shapes of areas of interest in mosaic pixels, where pixel (x, y) covers
// [x, x + 1) x [y, y + 1): whether a point lies inside one, and how much of
// its area lies inside an axis-aligned window, exactly.
#pragma once

#include <array>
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
    std::vector<PolygonPiece> pieces;
};

class Shape {
public:
    explicit Shape(RectangleShape rectangle);
    explicit Shape(EllipseShape ellipse);
    // Throws nothing; a polygon of fewer than three points has no area.
    explicit Shape(std::vector<Point> points);

    // Rectangles hold their left and top edges, ellipses their whole border;
    // polygons count a ray's crossings to the right (even-odd).
    bool contains(Point point) const;
    double area() const;
    // The area of the shape inside the window.
    double overlap(const Box& window) const;
    Box bounds() const;

private:
    std::variant<RectangleShape, EllipseShape, PolygonShape> form_;
};

}  // namespace analysis
