// The context a layer or view draws its own content into (drawRect, drawInContext,
// image contexts): a cairo context whose user space is in points with the origin
// at the top left, already scaled to the device. It wraps cairo for the few
// shapes the screens draw and hands out cairo itself for anything else.
//
// Main thread for layer and view content; image contexts may be used on any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/Forward.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Text.h"

typedef struct _cairo cairo_t;

namespace platform::ui {

// The phone's blend modes that the screens use.
enum class BlendMode { Normal, Copy, Clear, SourceAtop, DestinationIn, DestinationOut, Multiply };

class GraphicsContext {
public:
    // Wraps a cairo context without taking a reference; `scale` is the device
    // pixels per point already applied to its matrix.
    GraphicsContext(cairo_t* cr, double scale);

    cairo_t* cairo() const { return cr_; }
    double scale() const { return scale_; }

    void save();
    void restore();
    void translate(double tx, double ty);
    void scaleBy(double sx, double sy);
    void rotate(double angle);
    void concat(const AffineTransform& t);
    void setAlpha(double alpha);  // applies to the fills, strokes and images that follow
    void setBlendMode(BlendMode mode);

    void clipToRect(const Rect& rect);
    void clipToRoundedRect(const Rect& rect, double radius);
    void clipToEllipse(const Rect& rect);
    void clipToPath(const BezierPath& path);

    void fillRect(const Rect& rect, const Color& color);
    void fillRoundedRect(const Rect& rect, double radius, const Color& color);
    void fillEllipse(const Rect& rect, const Color& color);
    // Stroked inside the rectangle's edge, as layer borders are.
    void strokeRect(const Rect& rect, double lineWidth, const Color& color);
    void strokeRoundedRect(const Rect& rect, double radius, double lineWidth, const Color& color);
    void strokeLine(Point from, Point to, double lineWidth, const Color& color);
    void fillPath(const BezierPath& path, const Color& color);
    void strokePath(const BezierPath& path, double lineWidth, const Color& color);

    // The image stretched into rect (stretchable images keep their caps).
    void drawImage(const Image& image, const Rect& rect);
    // Text laid out in rect with the style (vertically: from the top).
    void drawText(const std::string& text, const Rect& rect, const TextStyle& style);

private:
    cairo_t* cr_;
    double scale_;
    double alpha_ = 1.0;
    std::vector<double> savedAlpha_;
};

}  // namespace platform::ui
