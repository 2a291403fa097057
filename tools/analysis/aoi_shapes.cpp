#include "analysis/aoi_shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace analysis {
namespace {

double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

// Clamped at zero, since a rectangle that misses the window in both directions would otherwise
// multiply two negative lengths into a positive area.
double overlapOfSpans(double low, double high, double otherLow, double otherHigh) {
    return std::max(0.0, std::min(high, otherHigh) - std::max(low, otherLow));
}

// The area under sqrt(1 - u²) from 0 to u, for |u| <= 1.
double halfDiscIntegral(double u) { return (u * std::sqrt(1.0 - u * u) + std::asin(u)) / 2.0; }

// The area of the unit disc inside [u0, u1] x [v0, v1], integrated exactly:
// across each interval between the points where the disc's edge meets the
// box's, the upper and lower bounds of the section are each either a side
// of the box or the disc's edge throughout.
double unitDiscInside(double u0, double u1, double v0, double v1) {
    // Nothing of the disc lies beyond -1 and 1, and past them the square roots below would get a
    // negative argument.
    u0 = std::max(u0, -1.0);
    u1 = std::min(u1, 1.0);
    if (u0 >= u1 || v0 >= v1) return 0.0;
    std::vector<double> cuts{u0, u1};
    for (const double v : {v0, v1}) {
        if (std::abs(v) >= 1.0) continue;
        // A side at v = 0.6 meets the disc's edge at u = -0.8 and 0.8.
        const double meets = std::sqrt(1.0 - v * v);
        for (const double u : {-meets, meets}) {
            if (u > u0 && u < u1) cuts.push_back(u);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    double area = 0.0;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double a = cuts[k];
        const double b = cuts[k + 1];
        // Which bound applies cannot change between two cuts, so testing the middle decides it for
        // the whole interval.
        const double middle = (a + b) / 2.0;
        const double edge = std::sqrt(1.0 - middle * middle);
        if (std::min(v1, edge) <= std::max(v0, -edge)) continue;
        const double edgeArea = halfDiscIntegral(b) - halfDiscIntegral(a);
        // Adds the area below the upper bound and takes away the area below the lower one. For a
        // box around the whole disc, edgeArea is pi / 2 and both lines add it, giving pi.
        area += v1 < edge ? v1 * (b - a) : edgeArea;
        area -= v0 > -edge ? v0 * (b - a) : -edgeArea;
    }
    return area;
}

// A convex polygon of at most 8 corners: a quadrilateral cut by the four
// sides of a window gains at most one corner at each.
struct SmallPolygon {
    std::array<Point, 8> corners;
    std::size_t count = 0;
};

enum class Side { left, right, top, bottom };

// One step of Sutherland–Hodgman: the polygon's part on the window's side of
// the line x = limit (left, right) or y = limit (top, bottom).
SmallPolygon clipAgainst(const SmallPolygon& polygon, Side side, double limit) {
    const bool alongX = side == Side::left || side == Side::right;
    const auto inside = [&](Point p) {
        const double value = alongX ? p.x : p.y;
        return side == Side::left || side == Side::top ? value >= limit : value <= limit;
    };
    SmallPolygon kept;
    for (std::size_t k = 0; k < polygon.count; ++k) {
        const Point from = polygon.corners[k];
        // The last corner is joined back to the first; an empty polygon never gets here and stays
        // empty.
        const Point to = polygon.corners[(k + 1) % polygon.count];
        const bool fromInside = inside(from);
        if (fromInside) kept.corners[kept.count++] = from;
        if (fromInside != inside(to)) {
            // The ends lie on different sides, so their coordinates differ and the divisor is not
            // zero. Clipping (0, 0) to (10, 20) at x <= 5 gives t = 0.5 and the corner (5, 10);
            // limit itself is stored, so rounding cannot move the corner off the line.
            const double t = alongX ? (limit - from.x) / (to.x - from.x) : (limit - from.y) / (to.y - from.y);
            kept.corners[kept.count++] =
                alongX ? Point{limit, from.y + t * (to.y - from.y)} : Point{from.x + t * (to.x - from.x), limit};
        }
    }
    return kept;
}

// Takes the count separately because a SmallPolygon fills only part of its array. The absolute
// value makes the direction in which the corners run irrelevant.
template <typename Corners>
double shoelaceArea(const Corners& corners, std::size_t count) {
    double twice = 0.0;
    for (std::size_t k = 0; k < count; ++k) twice += cross(corners[k], corners[(k + 1) % count]);
    return std::abs(twice) / 2.0;
}

double convexOverlap(const PolygonPiece& piece, const Box& window) {
    const Box& b = piece.bounds;
    // Pieces that only touch the window share no area with it, hence the comparisons that include
    // equality.
    if (b.right <= window.left || b.left >= window.right || b.bottom <= window.top || b.top >= window.bottom) {
        return 0.0;
    }
    // A piece wholly inside needs no clipping; its stored area is the answer.
    if (b.left >= window.left && b.right <= window.right && b.top >= window.top && b.bottom <= window.bottom) {
        return piece.area;
    }
    SmallPolygon polygon;
    std::copy(piece.corners.begin(), piece.corners.end(), polygon.corners.begin());
    polygon.count = piece.corners.size();
    polygon = clipAgainst(polygon, Side::left, window.left);
    polygon = clipAgainst(polygon, Side::right, window.right);
    polygon = clipAgainst(polygon, Side::top, window.top);
    polygon = clipAgainst(polygon, Side::bottom, window.bottom);
    return polygon.count < 3 ? 0.0 : shoelaceArea(polygon.corners, polygon.count);
}

// left.x must be smaller than right.x, or yAt would divide by zero; evenOddPieces orders the ends
// and drops vertical edges to keep this.
struct Edge {
    Point left;
    Point right;
    double yAt(double x) const { return left.y + (right.y - left.y) * (x - left.x) / (right.x - left.x); }
};

// Every vertex's x and every crossing's, once each in order, and the edges
// that are not vertical.
std::vector<double> slabCuts(const std::vector<Point>& points, std::vector<Edge>& edges, const PolygonLimits& limits) {
    std::vector<double> cuts;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const Point a = points[k];
        const Point b = points[(k + 1) % points.size()];
        cuts.push_back(a.x);
        // A vertical edge lies on a cut and bounds no slab.
        if (a.x != b.x) edges.push_back(a.x < b.x ? Edge{a, b} : Edge{b, a});
    }
    for (std::size_t i = 0; i < edges.size(); ++i) {
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            const Point r = minus(edges[i].right, edges[i].left);
            const Point s = minus(edges[j].right, edges[j].left);
            const double denominator = cross(r, s);
            if (denominator == 0.0) continue;
            const Point gap = minus(edges[j].left, edges[i].left);
            const double t = cross(gap, s) / denominator;
            const double u = cross(gap, r) / denominator;
            if (t > 0.0 && t < 1.0 && u > 0.0 && u < 1.0) cuts.push_back(edges[i].left.x + t * r.x);
            if (cuts.size() > limits.mostWork) {
                throw PolygonTooComplex("its edges cross over " + std::to_string(limits.mostWork) + " times");
            }
        }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

// The pieces of one slab from a to b, whose edges span it: between the
// first and second by height, the third and fourth, and so on.
void addSlabPieces(double a, double b, const std::vector<const Edge*>& spanning, std::vector<PolygonPiece>& pieces,
                   const PolygonLimits& limits) {
    std::vector<std::pair<double, double>> spans;  // the height at a and at b
    spans.reserve(spanning.size());
    for (const Edge* edge : spanning) spans.emplace_back(edge->yAt(a), edge->yAt(b));
    std::sort(spans.begin(), spans.end(),
              [](const auto& p, const auto& q) { return p.first + p.second < q.first + q.second; });
    for (std::size_t e = 0; e + 1 < spans.size(); e += 2) {
        PolygonPiece piece;
        piece.corners = {Point{a, spans[e].first}, Point{b, spans[e].second}, Point{b, spans[e + 1].second},
                         Point{a, spans[e + 1].first}};
        piece.bounds = {a, std::min(spans[e].first, spans[e].second), b,
                        std::max(spans[e + 1].first, spans[e + 1].second)};
        piece.area = shoelaceArea(piece.corners, piece.corners.size());
        if (piece.area <= 0.0) continue;
        if (pieces.size() == limits.mostPieces) {
            throw PolygonTooComplex("its edges cross so often that it falls into over " +
                                    std::to_string(limits.mostPieces) + " pieces");
        }
        pieces.push_back(piece);
    }
}

// The even-odd region cut at every vertex and every crossing of two edges
// into vertical slabs; inside a slab no edges cross. A sweep from left to
// right keeps the edges that span the slab, so that the work is the slabs
// and their edges, not the slabs times all edges.
std::vector<PolygonPiece> evenOddPieces(const std::vector<Point>& points, const PolygonLimits& limits,
                                        std::size_t& work) {
    std::vector<Edge> edges;
    const std::vector<double> cuts = slabCuts(points, edges, limits);
    std::sort(edges.begin(), edges.end(), [](const Edge& p, const Edge& q) { return p.left.x < q.left.x; });
    std::vector<PolygonPiece> pieces;
    std::vector<const Edge*> spanning;
    std::size_t entered = 0;
    work = cuts.size();
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double a = cuts[k];
        while (entered < edges.size() && edges[entered].left.x <= a) spanning.push_back(&edges[entered++]);
        // Every vertex is a cut, so an edge that goes on past a reaches the next.
        std::erase_if(spanning, [&](const Edge* edge) { return edge->right.x <= a; });
        work += spanning.size();
        if (work > limits.mostWork) {
            throw PolygonTooComplex("its slabs and their edges come to over " + std::to_string(limits.mostWork));
        }
        addSlabPieces(a, cuts[k + 1], spanning, pieces, limits);
    }
    return pieces;
}

}  // namespace

Shape::Shape(RectangleShape rectangle) : form_(rectangle) {}
Shape::Shape(EllipseShape ellipse) : form_(ellipse) {}
Shape::Shape(std::vector<Point> points, const PolygonLimits& limits) {
    PolygonShape polygon;
    if (points.size() >= 3) polygon.pieces = evenOddPieces(points, limits, polygon.work);
    polygon.points = std::move(points);
    form_ = std::move(polygon);
}

bool Shape::contains(Point point) const {
    if (const auto* rectangle = std::get_if<RectangleShape>(&form_)) {
        const Box& box = rectangle->box;
        return point.x >= box.left && point.x < box.right && point.y >= box.top && point.y < box.bottom;
    }
    if (const auto* ellipse = std::get_if<EllipseShape>(&form_)) {
        const double u = (point.x - ellipse->centre.x) / ellipse->radiusX;
        const double v = (point.y - ellipse->centre.y) / ellipse->radiusY;
        return u * u + v * v <= 1.0;
    }
    const auto& points = std::get<PolygonShape>(form_).points;
    bool inside = false;
    for (std::size_t k = 0, previous = points.size() - 1; k < points.size(); previous = k++) {
        const Point a = points[k];
        const Point b = points[previous];
        // Comparing with > at both ends counts a vertex at the ray's height for just one of two
        // edges passing through it, and rules out level edges, so b.y - a.y is not zero. In the
        // triangle (0, 0), (10, 0), (0, 10), the point (2, 3) has one crossing to its right, at x
        // = 7, and is inside.
        if ((a.y > point.y) != (b.y > point.y) && point.x < a.x + (b.x - a.x) * (point.y - a.y) / (b.y - a.y)) {
            inside = !inside;
        }
    }
    return inside;
}

double Shape::area() const {
    if (const auto* rectangle = std::get_if<RectangleShape>(&form_)) {
        return (rectangle->box.right - rectangle->box.left) * (rectangle->box.bottom - rectangle->box.top);
    }
    if (const auto* ellipse = std::get_if<EllipseShape>(&form_)) {
        return std::numbers::pi * ellipse->radiusX * ellipse->radiusY;
    }
    double area = 0.0;
    for (const PolygonPiece& piece : std::get<PolygonShape>(form_).pieces) area += piece.area;
    return area;
}

double Shape::overlap(const Box& window) const {
    if (const auto* rectangle = std::get_if<RectangleShape>(&form_)) {
        const Box& box = rectangle->box;
        return overlapOfSpans(box.left, box.right, window.left, window.right) *
               overlapOfSpans(box.top, box.bottom, window.top, window.bottom);
    }
    if (const auto* ellipse = std::get_if<EllipseShape>(&form_)) {
        const double rx = ellipse->radiusX;
        const double ry = ellipse->radiusY;
        return rx * ry *
               unitDiscInside((window.left - ellipse->centre.x) / rx, (window.right - ellipse->centre.x) / rx,
                              (window.top - ellipse->centre.y) / ry, (window.bottom - ellipse->centre.y) / ry);
    }
    // The slabs' right edges rise with the pieces: the first piece whose
    // slab reaches into the window, then on until the slabs pass it.
    const auto& pieces = std::get<PolygonShape>(form_).pieces;
    const auto first = std::partition_point(
        pieces.begin(), pieces.end(), [&](const PolygonPiece& piece) { return piece.bounds.right <= window.left; });
    double area = 0.0;
    for (auto piece = first; piece != pieces.end() && piece->bounds.left < window.right; ++piece) {
        area += convexOverlap(*piece, window);
    }
    return area;
}

std::size_t Shape::pieces() const {
    const auto* polygon = std::get_if<PolygonShape>(&form_);
    return polygon == nullptr ? 0 : polygon->pieces.size();
}

std::size_t Shape::work() const {
    const auto* polygon = std::get_if<PolygonShape>(&form_);
    return polygon == nullptr ? 0 : polygon->work;
}

Box Shape::bounds() const {
    if (const auto* rectangle = std::get_if<RectangleShape>(&form_)) return rectangle->box;
    if (const auto* ellipse = std::get_if<EllipseShape>(&form_)) {
        const Point c = ellipse->centre;
        return {c.x - ellipse->radiusX, c.y - ellipse->radiusY, c.x + ellipse->radiusX, c.y + ellipse->radiusY};
    }
    const auto& points = std::get<PolygonShape>(form_).points;
    // Starts from the first point, so the polygon needs at least one.
    Box box{points.front().x, points.front().y, points.front().x, points.front().y};
    for (const Point p : points) {
        box = {std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x), std::max(box.bottom, p.y)};
    }
    return box;
}

}  // namespace analysis
