#include "platform/ui/render/ImageDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace platform::ui::render {

namespace {

bool nearInteger(double v) { return std::fabs(v - std::round(v)) < 1e-3; }

}  // namespace

bool enlarges(const cairo_matrix_t& m) {
    const double sx = std::sqrt(m.xx * m.xx + m.yx * m.yx);
    const double sy = std::sqrt(m.xy * m.xy + m.yy * m.yy);
    return sx > 1.01 || sy > 1.01;
}

bool isPixelAligned(const cairo_matrix_t& m) {
    return std::fabs(m.xx - 1) < 1e-6 && std::fabs(m.yy - 1) < 1e-6 && std::fabs(m.xy) < 1e-6 &&
           std::fabs(m.yx) < 1e-6 && nearInteger(m.x0) && nearInteger(m.y0);
}

namespace {

// The open range of x (from x0, stepping dx each pixel) where a + x * step
// lies strictly between low and high, clamped to [0, count).
void narrowRange(double start, double step, double low, double high, int count, int& from, int& to) {
    if (std::fabs(step) < 1e-12) {
        if (!(start > low && start < high)) to = from;
        return;
    }
    double x0 = (low - start) / step, x1 = (high - start) / step;
    if (x0 > x1) std::swap(x0, x1);
    from = std::max(from, static_cast<int>(std::clamp(std::floor(x0) + 1, 0.0, double(count))));
    to = std::min(to, static_cast<int>(std::clamp(std::ceil(x1), 0.0, double(count))));
}

}  // namespace

bool sampleNearestWithSmoothEdges(cairo_surface_t* source, const cairo_matrix_t& toTarget, cairo_surface_t* target,
                                  int width, int height) {
    const cairo_format_t format = cairo_image_surface_get_format(source);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
    if (cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32) return false;
    cairo_matrix_t inverse = toTarget;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return false;
    cairo_surface_flush(source);
    cairo_surface_flush(target);
    const int sw = cairo_image_surface_get_width(source), sh = cairo_image_surface_get_height(source);
    const int tw = std::min(width, cairo_image_surface_get_width(target));
    const int th = std::min(height, cairo_image_surface_get_height(target));
    if (sw <= 0 || sh <= 0) return false;
    const int sourceStride = cairo_image_surface_get_stride(source);
    const int targetStride = cairo_image_surface_get_stride(target);
    const unsigned char* sourceData = cairo_image_surface_get_data(source);
    unsigned char* targetData = cairo_image_surface_get_data(target);
    auto sourcePixel = [&](int iu, int iv) {
        return reinterpret_cast<const uint32_t*>(sourceData + static_cast<ptrdiff_t>(iv) * sourceStride)[iu];
    };
    // RGB24 leaves the top byte undefined: such a picture is opaque.
    const uint32_t opaque = format == CAIRO_FORMAT_RGB24 ? 0xFF000000u : 0;
    // Target pixels per picture pixel across each pair of edges: a distance
    // in picture pixels from an edge times this is one in target pixels.
    const double acrossU = std::hypot(toTarget.xx, toTarget.yx);
    const double acrossV = std::hypot(toTarget.xy, toTarget.yy);
    // Within half a target pixel outside the edges a pixel is partly covered;
    // from half a pixel inside on it is fully covered.
    const double marginU = 0.5 / acrossU, marginV = 0.5 / acrossV;
    // Picture positions in 16.16 fixed point inside the fully covered part.
    constexpr double kOne = 65536.0;
    const auto stepU = static_cast<int64_t>(std::llround(inverse.xx * kOne));
    const auto stepV = static_cast<int64_t>(std::llround(inverse.yx * kOne));
    for (int y = 0; y < th; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(targetData + static_cast<ptrdiff_t>(y) * targetStride);
        // The picture position of the centre of the row's first pixel; x adds (xx, yx) each pixel.
        const double u0 = inverse.xx * 0.5 + inverse.xy * (y + 0.5) + inverse.x0;
        const double v0 = inverse.yx * 0.5 + inverse.yy * (y + 0.5) + inverse.y0;
        int touchFrom = 0, touchTo = tw;
        narrowRange(u0, inverse.xx, -marginU, sw + marginU, tw, touchFrom, touchTo);
        narrowRange(v0, inverse.yx, -marginV, sh + marginV, tw, touchFrom, touchTo);
        if (touchFrom >= touchTo) {
            std::memset(row, 0, static_cast<size_t>(tw) * 4);
            continue;
        }
        int fullFrom = touchFrom, fullTo = touchTo;
        narrowRange(u0, inverse.xx, marginU, sw - marginU, tw, fullFrom, fullTo);
        narrowRange(v0, inverse.yx, marginV, sh - marginV, tw, fullFrom, fullTo);
        if (fullFrom > fullTo) fullFrom = fullTo = touchTo;
        std::memset(row, 0, static_cast<size_t>(touchFrom) * 4);
        std::memset(row + touchTo, 0, static_cast<size_t>(tw - touchTo) * 4);
        // The edge pixels: coverage by the distance to the nearest edges.
        auto edge = [&](int x) {
            const double u = u0 + x * inverse.xx, v = v0 + x * inverse.yx;
            const double edgeU = std::min(u, sw - u) * acrossU + 0.5;
            const double edgeV = std::min(v, sh - v) * acrossV + 0.5;
            if (edgeU <= 0 || edgeV <= 0) return 0u;
            const int iu = u <= 0 ? 0 : std::min(static_cast<int>(u), sw - 1);
            const int iv = v <= 0 ? 0 : std::min(static_cast<int>(v), sh - 1);
            const uint32_t pixel = sourcePixel(iu, iv) | opaque;
            const auto k = static_cast<uint32_t>(std::min(edgeU, 1.0) * std::min(edgeV, 1.0) * 256);
            return ((((pixel & 0x00FF00FFu) * k) >> 8) & 0x00FF00FFu) | ((((pixel >> 8) & 0x00FF00FFu) * k) & 0xFF00FF00u);
        };
        for (int x = touchFrom; x < fullFrom; ++x) row[x] = edge(x);
        if (fullFrom < fullTo) {
            // Inside: the nearest pixel, positions stepped in fixed point and
            // kept inside the picture against rounding.
            auto u = static_cast<int64_t>(std::llround((u0 + fullFrom * inverse.xx) * kOne));
            auto v = static_cast<int64_t>(std::llround((v0 + fullFrom * inverse.yx) * kOne));
            const int64_t maxU = int64_t(sw - 1), maxV = int64_t(sh - 1);
            for (int x = fullFrom; x < fullTo; ++x, u += stepU, v += stepV) {
                const int64_t iu = std::clamp<int64_t>(u >> 16, 0, maxU);
                const int64_t iv = std::clamp<int64_t>(v >> 16, 0, maxV);
                row[x] = sourcePixel(int(iu), int(iv)) | opaque;
            }
        }
        for (int x = std::max(fullTo, fullFrom); x < touchTo; ++x) row[x] = edge(x);
    }
    cairo_surface_mark_dirty(target);
    return true;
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

void fillRectWithSource(cairo_t* cr, const Rect& rect, double alpha) {
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    if (alpha >= 1) {
        cairo_fill(cr);
    } else {
        cairo_save(cr);
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
    }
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
        fillRectWithSource(cr, Rect(0, 0, source.size.width, source.size.height), alpha);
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
