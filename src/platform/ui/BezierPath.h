// A path of lines and curves in points, for clipping and filling (the phone's
// UIBezierPath): rectangles, ovals and rounded rectangles, or built segment by
// segment. A plain value; any thread.
#pragma once

#include <vector>

#include "platform/ui/Geometry.h"

namespace platform::ui {

class BezierPath {
public:
    BezierPath() = default;
    static BezierPath withRect(const Rect& rect);
    // The ellipse inscribed in the rectangle.
    static BezierPath withOvalInRect(const Rect& rect);
    static BezierPath withRoundedRect(const Rect& rect, double cornerRadius);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point end, Point control1, Point control2);
    void close();

    bool isEmpty() const { return elements_.empty(); }
    // The box of all points, control points included; null when empty.
    Rect bounds() const;

    // The segments, for the drawing side to turn into its own path: p[0] is the
    // end point; a curve's control points are p[1] and p[2].
    enum class Kind { Move, Line, Curve, Close };
    struct Element {
        Kind kind;
        Point p[3];
    };
    const std::vector<Element>& elements() const { return elements_; }

private:
    std::vector<Element> elements_;
};

}  // namespace platform::ui
