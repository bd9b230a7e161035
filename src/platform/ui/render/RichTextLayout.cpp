/*
 * Lays the text out once, in the constructor, and keeps the resulting PangoLayout behind Impl, so
 * that measuring, hit testing and drawing all read the same lines. Pango counts lengths in units
 * of 1/PANGO_SCALE point, so they are multiplied on the way in and divided on the way out. The
 * runs' styles become attributes of the layout, while the base colour is given only when drawing.
 */
#include "platform/ui/render/RichTextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/render/PangoText.h"

namespace platform::ui::render {

namespace {

// Clamping first keeps the product within 16 bits; the fraction is then cut off, so 0.5 gives
// 32767.
guint16 channel16(double v) { return guint16(std::clamp(v, 0.0, 1.0) * 65535); }

}  // namespace

struct RichTextLayout::Impl {
    PangoLayout* layout = nullptr;
    ~Impl() {
        if (layout) g_object_unref(layout);
    }
};

RichTextLayout::RichTextLayout(const std::string& text, const RichTextStyle& style, const std::vector<RichTextRun>& runs)
    : impl_(std::make_unique<Impl>()) {
    PangoLayout* layout = pango_layout_new(threadPangoContext());
    const FontRef font = style.font ? style.font : Font::systemFont(style.pointSize);
    PangoFontDescription* description = newFontDescription(*font, style.pointSize);
    pango_layout_set_font_description(layout, description);
    // The layout has taken its own copy of the description.
    pango_font_description_free(description);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    if (style.width > 0) {
        pango_layout_set_width(layout, int(style.width * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_alignment(layout, style.centered ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    if (!runs.empty()) {
        PangoAttrList* attributes = pango_attr_list_new();
        auto add = [&](PangoAttribute* a, const RichTextRun& run) {
            // Offsets past the end are cut to the text's length: in a text of 10 bytes a run 4..99
            // becomes 4..10.
            a->start_index = guint(std::min(run.start, text.size()));
            a->end_index = guint(std::min(run.end, text.size()));
            // The list takes ownership of the attribute, so it is not freed here.
            pango_attr_list_insert(attributes, a);
        };
        for (const RichTextRun& run : runs) {
            if (run.bold) add(pango_attr_weight_new(PANGO_WEIGHT_BOLD), run);
            if (run.italic) add(pango_attr_style_new(PANGO_STYLE_ITALIC), run);
            if (run.small) add(pango_attr_scale_new(0.83), run);
            if (run.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), run);
            if (run.color)
                add(pango_attr_foreground_new(channel16(run.color->red), channel16(run.color->green),
                                              channel16(run.color->blue)),
                    run);
        }
        pango_layout_set_attributes(layout, attributes);
        // The layout holds its own reference to the list.
        pango_attr_list_unref(attributes);
    }
    impl_->layout = layout;
}

// Defaulted here because deleting Impl needs its full definition, which the header lacks.
RichTextLayout::~RichTextLayout() = default;
RichTextLayout::RichTextLayout(RichTextLayout&&) noexcept = default;
RichTextLayout& RichTextLayout::operator=(RichTextLayout&&) noexcept = default;

Size RichTextLayout::size() const {
    PangoRectangle logical;
    pango_layout_get_extents(impl_->layout, nullptr, &logical);
    return Size{double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
}

Size RichTextLayout::pixelSize() const {
    int width = 0, height = 0;
    pango_layout_get_pixel_size(impl_->layout, &width, &height);
    return Size{double(width), double(height)};
}

std::optional<size_t> RichTextLayout::byteIndexAt(Point point) const {
    int index = 0, trailing = 0;
    // The trailing half is not used: a point on the right half of a character still gives that
    // character.
    if (!pango_layout_xy_to_index(impl_->layout, int(point.x * PANGO_SCALE), int(point.y * PANGO_SCALE), &index,
                                  &trailing))
        return std::nullopt;
    return size_t(index);
}

void RichTextLayout::draw(GraphicsContext& context, Point origin, const Color& color) const {
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    // Pango puts the layout's top-left corner, not its first baseline, at the current point.
    cairo_move_to(cr, origin.x, origin.y);
    pango_cairo_show_layout(cr, impl_->layout);
    cairo_restore(cr);
}

}  // namespace platform::ui::render
