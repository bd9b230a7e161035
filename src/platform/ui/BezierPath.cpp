/*
 * Builds paths as a flat list of elements and measures them. The shape factories standardize the
 * rectangle first, then go through the same segment methods a client uses, so a finished shape is
 * stored no differently from one built by hand. bounds() reads that list without changing it.
 */
#include "platform/ui/BezierPath.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

// Control-point distance of a cubic quarter circle of radius 1.
constexpr double kKappa = 0.5522847498307936;

}  // namespace

BezierPath BezierPath::withRect(const Rect& rect) {
    const Rect r = rect.standardized();
    BezierPath path;
    path.moveTo({r.minX(), r.minY()});
    path.lineTo({r.maxX(), r.minY()});
    path.lineTo({r.maxX(), r.maxY()});
    path.lineTo({r.minX(), r.maxY()});
    path.close();
    return path;
}

// Four cubic quarter curves, from the right-hand middle through largest y, smallest x and smallest
// y back to the start. For a width of 100, rx is 50 and kx about 27.6.
BezierPath BezierPath::withOvalInRect(const Rect& rect) {
    const Rect r = rect.standardized();
    const double cx = r.midX(), cy = r.midY(), rx = r.size.width / 2, ry = r.size.height / 2;
    const double kx = rx * kKappa, ky = ry * kKappa;
    BezierPath path;
    path.moveTo({cx + rx, cy});
    path.curveTo({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
    path.curveTo({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
    path.curveTo({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
    path.curveTo({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
    path.close();
    return path;
}

BezierPath BezierPath::withRoundedRect(const Rect& rect, double cornerRadius) {
    const Rect r = rect.standardized();
    // Limited to half the shorter side so that opposite corners cannot overlap: a 100 by 40
    // rectangle asked for radius 30 gets 20. A negative radius becomes 0 and yields the plain
    // rectangle.
    const double radius = std::clamp(cornerRadius, 0.0, std::min(r.size.width, r.size.height) / 2);
    if (radius <= 0) return withRect(r);
    const double k = radius * kKappa;
    const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    BezierPath path;
    path.moveTo({x0 + radius, y0});
    path.lineTo({x1 - radius, y0});
    // Both control points lie on the rectangle's edges, k from the curve's ends: with radius 10, k
    // is about 5.5, so each stops about 4.5 short of the corner.
    path.curveTo({x1, y0 + radius}, {x1 - radius + k, y0}, {x1, y0 + radius - k});
    path.lineTo({x1, y1 - radius});
    path.curveTo({x1 - radius, y1}, {x1, y1 - radius + k}, {x1 - radius + k, y1});
    path.lineTo({x0 + radius, y1});
    path.curveTo({x0, y1 - radius}, {x0 + radius - k, y1}, {x0, y1 - radius + k});
    path.lineTo({x0, y0 + radius});
    path.curveTo({x0 + radius, y0}, {x0, y0 + radius - k}, {x0 + radius - k, y0});
    path.close();
    return path;
}

void BezierPath::moveTo(Point p) { elements_.push_back({Kind::Move, {p, {}, {}}}); }

void BezierPath::lineTo(Point p) { elements_.push_back({Kind::Line, {p, {}, {}}}); }

void BezierPath::curveTo(Point end, Point control1, Point control2) {
    elements_.push_back({Kind::Curve, {end, control1, control2}});
}

void BezierPath::close() { elements_.push_back({Kind::Close, {}}); }

Rect BezierPath::bounds() const {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Element& e : elements_) {
        // A Close element holds only zeroed points; counting them would stretch the box to the
        // origin.
        const int points = e.kind == Kind::Curve ? 3 : (e.kind == Kind::Close ? 0 : 1);
        for (int i = 0; i < points; ++i) {
            x0 = std::min(x0, e.p[i].x);
            y0 = std::min(y0, e.p[i].y);
            x1 = std::max(x1, e.p[i].x);
            y1 = std::max(y1, e.p[i].y);
        }
    }
    // Still inverted when no element had a point, as in a path holding just a Close. A lone point
    // gives a rectangle of zero size, not null.
    if (x0 > x1) return Rect::null();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace platform::ui
