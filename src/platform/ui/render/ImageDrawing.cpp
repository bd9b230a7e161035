#include "platform/ui/render/ImageDrawing.h"

#include <algorithm>
#include <cmath>

namespace platform::ui::render {

namespace {

bool nearInteger(double v) { return std::fabs(v - std::round(v)) < 1e-3; }

// Whether the matrix makes a picture pixel larger than a device pixel.
bool enlarges(const cairo_matrix_t& m) {
    const double sx = std::sqrt(m.xx * m.xx + m.yx * m.yx);
    const double sy = std::sqrt(m.xy * m.xy + m.yy * m.yy);
    return sx > 1.01 || sy > 1.01;
}

}  // namespace

bool isPixelAligned(const cairo_matrix_t& m) {
    return std::fabs(m.xx - 1) < 1e-6 && std::fabs(m.yy - 1) < 1e-6 && std::fabs(m.xy) < 1e-6 &&
           std::fabs(m.yx) < 1e-6 && nearInteger(m.x0) && nearInteger(m.y0);
}

void addRoundedRect(cairo_t* cr, const Rect& rect, double radius) {
    const Rect r = rect.standardized();
    radius = std::min({radius, r.size.width / 2, r.size.height / 2});
    if (radius <= 0) {
        cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        return;
    }
    const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void paintSurface(cairo_t* cr, cairo_surface_t* surface, const Rect& source, const Rect& dest, double alpha) {
    if (source.size.width <= 0 || source.size.height <= 0 || dest.size.width == 0 || dest.size.height == 0) return;
    if (alpha <= 0) return;
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const bool whole = source.origin.x == 0 && source.origin.y == 0 && source.size.width == width &&
                       source.size.height == height;

    cairo_save(cr);
    cairo_translate(cr, dest.origin.x, dest.origin.y);
    cairo_scale(cr, dest.size.width / source.size.width, dest.size.height / source.size.height);
    cairo_translate(cr, -source.origin.x, -source.origin.y);

    // User space is now picture pixels: the CTM maps them to device pixels.
    cairo_matrix_t toDevice;
    cairo_get_matrix(cr, &toDevice);
    const bool aligned = isPixelAligned(toDevice);

    cairo_surface_t* part = surface;
    if (!whole) {
        // A part is cut out so that padding repeats its own edge, not the neighbour's.
        part = cairo_surface_create_for_rectangle(surface, source.origin.x, source.origin.y, source.size.width,
                                                  source.size.height);
        cairo_translate(cr, source.origin.x, source.origin.y);
    }
    if (aligned) {
        // Snap exactly, so a translation of 10.0004 pixels cannot blur.
        cairo_get_matrix(cr, &toDevice);
        toDevice.x0 = std::round(toDevice.x0);
        toDevice.y0 = std::round(toDevice.y0);
        cairo_set_matrix(cr, &toDevice);
    }
    cairo_set_source_surface(cr, part, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, aligned ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    if (aligned) {
        cairo_rectangle(cr, 0, 0, source.size.width, source.size.height);
        cairo_clip(cr);
        if (alpha >= 1) {
            cairo_paint(cr);
        } else {
            cairo_paint_with_alpha(cr, alpha);
        }
    } else if (whole && !enlarges(toDevice)) {
        // Unpadded: pixman samples the picture through the matrix directly, and
        // its edges fade over half a pixel, which antialiases a tilted card.
        if (alpha >= 1) {
            cairo_paint(cr);
        } else {
            cairo_paint_with_alpha(cr, alpha);
        }
    } else {
        // Enlarged, or a part of a stretched picture: padded (an enlarged edge
        // would fade over a whole enlarged pixel; parts meet without a seam)
        // and cut to its rectangle.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, source.size.width, source.size.height);
        if (alpha >= 1) {
            cairo_fill(cr);
        } else {
            cairo_clip(cr);
            cairo_paint_with_alpha(cr, alpha);
        }
    }
    cairo_restore(cr);
    if (part != surface) cairo_surface_destroy(part);
}

void paintImagePart(cairo_t* cr, const Image& image, const Rect& contentsRect, const Rect& dest, double alpha) {
    const double w = image.pixelWidth(), h = image.pixelHeight();
    Rect source(contentsRect.origin.x * w, contentsRect.origin.y * h, contentsRect.size.width * w,
                contentsRect.size.height * h);
    source = source.intersection(Rect(0, 0, w, h));
    if (source.isNull() || source.isEmpty()) return;
    paintSurface(cr, image.surface(), source, dest, alpha);
}

void paintImage(cairo_t* cr, const Image& image, const Rect& dest, double alpha) {
    const double w = image.pixelWidth(), h = image.pixelHeight();
    const ImageCapInsets& caps = image.capInsets();
    if (caps.isZero()) {
        paintSurface(cr, image.surface(), Rect(0, 0, w, h), dest, alpha);
        return;
    }
    // Nine parts: the caps keep their size (shrunk only when the destination is
    // smaller than both caps), the middle stretches.
    const double s = image.scale();
    const Rect d = dest.standardized();
    double left = caps.left, right = caps.right, top = caps.top, bottom = caps.bottom;
    if (left + right > d.size.width && left + right > 0) {
        const double f = d.size.width / (left + right);
        left *= f;
        right *= f;
    }
    if (top + bottom > d.size.height && top + bottom > 0) {
        const double f = d.size.height / (top + bottom);
        top *= f;
        bottom *= f;
    }
    const double sx[4] = {0, caps.left * s, w - caps.right * s, w};
    const double sy[4] = {0, caps.top * s, h - caps.bottom * s, h};
    const double dx[4] = {d.minX(), d.minX() + left, d.maxX() - right, d.maxX()};
    const double dy[4] = {d.minY(), d.minY() + top, d.maxY() - bottom, d.maxY()};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const Rect source(sx[column], sy[row], sx[column + 1] - sx[column], sy[row + 1] - sy[row]);
            const Rect target(dx[column], dy[row], dx[column + 1] - dx[column], dy[row + 1] - dy[row]);
            if (source.size.width <= 0 || source.size.height <= 0 || target.size.width <= 0 ||
                target.size.height <= 0) {
                continue;
            }
            paintSurface(cr, image.surface(), source, target, alpha);
        }
    }
}

}  // namespace platform::ui::render
