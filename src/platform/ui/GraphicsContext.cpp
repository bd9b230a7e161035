/*
 * Draws shapes, images and text through a borrowed cairo context. The fill and stroke calls share
 * one pattern: build a path, set the source colour with the context alpha folded in, then let
 * cairo consume the path. Transforms, clip, blend operator and line width live in cairo's own
 * state, while the alpha is kept here, so save() and restore() must move both together. Images and
 * text receive the same alpha, through paintImage and through setColor.
 */
#include "platform/ui/GraphicsContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/render/ImageDrawing.h"
#include "platform/ui/render/PangoText.h"

namespace platform::ui {

namespace {

void setColor(cairo_t* cr, const Color& color, double alpha) {
    // The two alphas multiply: a colour with alpha 0.5 drawn under a context alpha of 0.5 reaches
    // cairo as 0.25.
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha * alpha);
}

// Replaces cairo's current path with the given one.
void addPath(cairo_t* cr, const BezierPath& path) {
    using Kind = BezierPath::Kind;
    cairo_new_path(cr);
    for (const BezierPath::Element& e : path.elements()) {
        switch (e.kind) {
        case Kind::Move:
            cairo_move_to(cr, e.p[0].x, e.p[0].y);
            break;
        case Kind::Line:
            cairo_line_to(cr, e.p[0].x, e.p[0].y);
            break;
        case Kind::Curve:
            // Elements keep the end point in p[0] and the control points in p[1] and p[2], whereas
            // cairo wants both control points first and the end point last.
            cairo_curve_to(cr, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y, e.p[0].x, e.p[0].y);
            break;
        case Kind::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

cairo_operator_t cairoOperator(BlendMode mode) {
    switch (mode) {
    case BlendMode::Normal:
        return CAIRO_OPERATOR_OVER;
    case BlendMode::Copy:
        return CAIRO_OPERATOR_SOURCE;
    case BlendMode::Clear:
        return CAIRO_OPERATOR_CLEAR;
    case BlendMode::SourceAtop:
        return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationIn:
        // Unlike the other operators here, this one is unbounded in cairo: a fill also erases what
        // lies outside the shape, up to the current clip. Clip first to confine it.
        return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut:
        return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::Multiply:
        return CAIRO_OPERATOR_MULTIPLY;
    }
    // Reached only by a value outside the enumerators; it then draws as Normal. Without a default
    // label, compilers can warn when a new mode has no case.
    return CAIRO_OPERATOR_OVER;
}

}  // namespace

GraphicsContext::GraphicsContext(cairo_t* cr, double scale) : cr_(cr), scale_(scale) {}

void GraphicsContext::save() {
    cairo_save(cr_);
    // cairo knows nothing of alpha_, so it goes on a parallel stack. The depth of savedAlpha_ is
    // also what tells restore() whether a matching save() exists.
    savedAlpha_.push_back(alpha_);
}

void GraphicsContext::restore() {
    if (savedAlpha_.empty()) return;  // unbalanced: cairo would fail the context
    cairo_restore(cr_);
    alpha_ = savedAlpha_.back();
    savedAlpha_.pop_back();
}

void GraphicsContext::translate(double tx, double ty) { cairo_translate(cr_, tx, ty); }

void GraphicsContext::scaleBy(double sx, double sy) {
    if (sx == 0 || sy == 0) return;  // a singular matrix would put cairo into an error state
    cairo_scale(cr_, sx, sy);
}

void GraphicsContext::rotate(double angle) { cairo_rotate(cr_, angle); }

void GraphicsContext::concat(const AffineTransform& t) {
    // A matrix without an inverse is skipped for the same reason as a zero factor in scaleBy; the
    // current transform then stays as it was.
    if (!t.isInvertible()) return;
    cairo_matrix_t m;
    // Points map as x' = a*x + c*y + tx and y' = b*x + d*y + ty. cairo_transform applies this
    // matrix to the coordinates first and the existing transform after it.
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}

// Replaces the previous alpha and does not multiply with it: 0.5 set twice is still 0.5. Nested
// fading has to be computed by the caller.
void GraphicsContext::setAlpha(double alpha) { alpha_ = std::clamp(alpha, 0.0, 1.0); }

void GraphicsContext::setBlendMode(BlendMode mode) { cairo_set_operator(cr_, cairoOperator(mode)); }

void GraphicsContext::clipToRect(const Rect& rect) {
    const Rect r = rect.standardized();
    cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(cr_);
}

void GraphicsContext::clipToRoundedRect(const Rect& rect, double radius) {
    render::addRoundedRect(cr_, rect, radius);
    cairo_clip(cr_);
}

void GraphicsContext::clipToEllipse(const Rect& rect) {
    const Rect r = rect.standardized();
    if (r.size.width <= 0 || r.size.height <= 0) {
        // An empty ellipse must hide everything that follows. Scaling by a zero half-width would
        // break cairo's matrix, so an empty rectangle becomes the clip instead; the wider clip
        // returns with restore().
        cairo_reset_clip(cr_);
        cairo_rectangle(cr_, 0, 0, 0, 0);
        cairo_clip(cr_);
        return;
    }
    // The ellipse is a unit circle under a scaled matrix: a 40 by 20 rectangle at the origin gives
    // centre (20, 10) and factors 20 and 10. cairo's path is not part of the saved state, so it
    // survives the restore, which brings back only the matrix before clipping.
    cairo_save(cr_);
    cairo_translate(cr_, r.midX(), r.midY());
    cairo_scale(cr_, r.size.width / 2, r.size.height / 2);
    cairo_new_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr_);
    cairo_clip(cr_);
}

void GraphicsContext::clipToPath(const BezierPath& path) {
    addPath(cr_, path);
    cairo_clip(cr_);
}

void GraphicsContext::fillPath(const BezierPath& path, const Color& color) {
    addPath(cr_, path);
    setColor(cr_, color, alpha_);
    cairo_fill(cr_);
}

void GraphicsContext::strokePath(const BezierPath& path, double lineWidth, const Color& color) {
    if (lineWidth <= 0) return;
    addPath(cr_, path);
    setColor(cr_, color, alpha_);
    cairo_set_line_width(cr_, lineWidth);
    cairo_stroke(cr_);
}

void GraphicsContext::fillRect(const Rect& rect, const Color& color) {
    const Rect r = rect.standardized();
    cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
    setColor(cr_, color, alpha_);
    cairo_fill(cr_);
}

void GraphicsContext::fillRoundedRect(const Rect& rect, double radius, const Color& color) {
    render::addRoundedRect(cr_, rect, radius);
    setColor(cr_, color, alpha_);
    cairo_fill(cr_);
}

void GraphicsContext::fillEllipse(const Rect& rect, const Color& color) {
    const Rect r = rect.standardized();
    if (r.size.width <= 0 || r.size.height <= 0) return;
    cairo_save(cr_);
    cairo_translate(cr_, r.midX(), r.midY());
    cairo_scale(cr_, r.size.width / 2, r.size.height / 2);
    cairo_new_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr_);
    setColor(cr_, color, alpha_);
    cairo_fill(cr_);
}

void GraphicsContext::strokeRect(const Rect& rect, double lineWidth, const Color& color) {
    strokeRoundedRect(rect, 0, lineWidth, color);
}

void GraphicsContext::strokeRoundedRect(const Rect& rect, double radius, double lineWidth, const Color& color) {
    if (lineWidth <= 0) return;
    // cairo centres a stroke on its path, so the path moves in by half the line. A 100 by 50
    // rectangle with radius 8 and line width 2 is traced as 98 by 48 with radius 7, and the
    // stroke's outer edge lands on the original outline.
    const Rect inner = rect.standardized().insetBy(lineWidth / 2, lineWidth / 2);
    // A rectangle thinner than the line has no room for an inside stroke, so nothing is drawn.
    if (inner.size.width < 0 || inner.size.height < 0) return;
    render::addRoundedRect(cr_, inner, std::max(0.0, radius - lineWidth / 2));
    setColor(cr_, color, alpha_);
    cairo_set_line_width(cr_, lineWidth);
    cairo_stroke(cr_);
}

void GraphicsContext::strokeLine(Point from, Point to, double lineWidth, const Color& color) {
    if (lineWidth <= 0) return;
    cairo_move_to(cr_, from.x, from.y);
    cairo_line_to(cr_, to.x, to.y);
    setColor(cr_, color, alpha_);
    cairo_set_line_width(cr_, lineWidth);
    cairo_stroke(cr_);
}

void GraphicsContext::drawImage(const Image& image, const Rect& rect) { render::paintImage(cr_, image, rect, alpha_); }

void GraphicsContext::drawText(const std::string& text, const Rect& rect, const TextStyle& style) {
    if (text.empty() || alpha_ <= 0) return;
    const Rect r = rect.standardized();
    PangoLayout* layout = render::newLayout(text, style, r.size.width);
    const Size shown = render::layoutSize(layout, style);
    cairo_save(cr_);
    if (style.numberOfLines > 0 && pango_layout_get_line_count(layout) > style.numberOfLines) {
        // Lines beyond the style's count are not shown (modes that do not
        // ellipsize lay them all out); the shadow may reach below the last one.
        const double below = std::max(0.0, style.shadowOffset.height) + style.shadowBlur;
        // The 1000 point margins leave glyphs that overhang the top or sides uncut; only the
        // bottom edge matters. It falls at the rectangle's top plus shown.height plus below: with
        // a shown height of 34, a shadow offset of 1 and a blur of 2, that is 37 points down.
        cairo_rectangle(cr_, r.origin.x - 1000, r.origin.y - 1000, r.size.width + 2000, shown.height + 1000 + below);
        cairo_clip(cr_);
    }
    // Alignment within the rectangle: pango aligns within the layout width,
    // which is the rectangle's unless the text does not wrap.
    double x = r.origin.x;
    // Pango reports a negative width for a layout with no wrap width, which leaves it nothing to
    // align in. In a 200 point rectangle, text 80 wide then starts 60 in when centred and 120 in
    // when right aligned.
    if (pango_layout_get_width(layout) < 0) {
        if (style.alignment == TextAlignment::Center) x += (r.size.width - shown.width) / 2;
        if (style.alignment == TextAlignment::Right) x += r.size.width - shown.width;
    }
    if (!style.shadowColor.isClear()) {
        cairo_move_to(cr_, x + style.shadowOffset.width, r.origin.y + style.shadowOffset.height);
        setColor(cr_, style.shadowColor, alpha_);
        if (style.shadowBlur > 0) {
            // A soft shadow: the text's shape spread in a few faint copies.
            const double blur = style.shadowBlur;
            const double offsets[][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {0, 0}};
            // Each copy is faint because the five overlap: where all cover a pixel in Normal mode,
            // an opaque shadow builds up to 1 - 0.65^5, about 0.88.
            setColor(cr_, style.shadowColor, alpha_ * 0.35);
            for (const auto& o : offsets) {
                cairo_move_to(cr_, x + style.shadowOffset.width + o[0] * blur / 2,
                              r.origin.y + style.shadowOffset.height + o[1] * blur / 2);
                pango_cairo_show_layout(cr_, layout);
            }
        } else {
            pango_cairo_show_layout(cr_, layout);
        }
    }
    cairo_move_to(cr_, x, r.origin.y);
    setColor(cr_, style.color, alpha_);
    pango_cairo_show_layout(cr_, layout);
    cairo_restore(cr_);
    // The layout belongs to this function, so any new return added after newLayout has to release
    // it too.
    g_object_unref(layout);
}

}  // namespace platform::ui
