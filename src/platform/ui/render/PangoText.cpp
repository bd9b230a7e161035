/*
 * Turns a text style into a Pango layout and measures that layout. newLayout takes the thread's
 * shared context, attaches a font description and the text, then translates alignment, line limit
 * and break mode into Pango's width, height, wrap and ellipsis settings. layoutSize expects the
 * same style again, because a layout can hold more lines than the style allows and the excess is
 * left out only while measuring. Lengths go into Pango multiplied by PANGO_SCALE and come back
 * divided by it.
 */
#include "platform/ui/render/PangoText.h"

#include <cmath>

namespace platform::ui::render {

namespace {

// Owns one reference to a context, released on destruction. The default font map is borrowed from
// Pango, so it is not released here.
struct ThreadContext {
    PangoContext* context = nullptr;
    ThreadContext() {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        context = pango_font_map_create_context(map);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, options);
        // Pango keeps its own copy of the options, so this one can go at once.
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(context, FALSE);
        pango_context_set_base_dir(context, PANGO_DIRECTION_LTR);
    }
    ~ThreadContext() { g_object_unref(context); }
};

// Rounds to the nearest unit instead of cutting off: with PANGO_SCALE at 1024, 10.3 points is
// 10547.2 and becomes 10547.
int pangoUnits(double points) { return static_cast<int>(std::lround(points * PANGO_SCALE)); }

bool truncates(LineBreakMode mode) {
    return mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateTail ||
           mode == LineBreakMode::TruncateMiddle;
}

}  // namespace

PangoContext* threadPangoContext() {
    // Built on a thread's first call and destroyed when the thread ends. Callers must not unref
    // the result; a layout made from it takes its own reference.
    thread_local ThreadContext context;
    return context.context;
}

PangoFontDescription* newFontDescription(const Font& font, double pointSize) {
    PangoFontDescription* description = pango_font_description_new();
    // Fontconfig falls back along the list for glyphs the first face lacks.
    const std::string families = font.family() + ",DejaVu Sans";
    pango_font_description_set_family(description, families.c_str());
    switch (font.weight()) {
    case FontWeight::Light:
        pango_font_description_set_weight(description, PANGO_WEIGHT_LIGHT);
        break;
    case FontWeight::Regular:
        pango_font_description_set_weight(description, PANGO_WEIGHT_NORMAL);
        break;
    case FontWeight::Medium:
        pango_font_description_set_weight(description, PANGO_WEIGHT_MEDIUM);
        break;
    case FontWeight::Bold:
        pango_font_description_set_weight(description, PANGO_WEIGHT_BOLD);
        break;
    }
    pango_font_description_set_style(description, font.italic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_stretch(description, font.condensed() ? PANGO_STRETCH_CONDENSED : PANGO_STRETCH_NORMAL);
    // An absolute size ignores the font map's resolution, so 17 points become 17 layout units on
    // any screen. Sizes below 1, zero and negative ones included, are raised to 1.
    pango_font_description_set_absolute_size(description, std::max(1.0, pointSize) * PANGO_SCALE);
    return description;
}

FontRef styleFont(const TextStyle& style) { return style.font ? style.font : Font::systemFont(Font::labelFontSize()); }

void setLayoutAlignment(PangoLayout* layout, TextAlignment alignment) {
    // Set on every call, so changing a layout away from justified also switches stretching off.
    // Lines that Pango does not stretch, such as a paragraph's last, fall back to the left
    // alignment chosen below.
    pango_layout_set_justify(layout, alignment == TextAlignment::Justified);
    switch (alignment) {
    case TextAlignment::Center:
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
        break;
    case TextAlignment::Right:
        pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
        break;
    case TextAlignment::Justified:
    case TextAlignment::Left:
    case TextAlignment::Natural:
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        break;
    }
}

PangoLayout* newLayout(const std::string& text, const TextStyle& style, double width, double fontSize) {
    PangoLayout* layout = pango_layout_new(threadPangoContext());
    const FontRef font = styleFont(style);
    PangoFontDescription* description = newFontDescription(*font, fontSize > 0 ? fontSize : font->pointSize());
    pango_layout_set_font_description(layout, description);
    // The layout has copied the description, so ours is freed here.
    pango_font_description_free(description);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));

    setLayoutAlignment(layout, style.alignment);

    const bool oneLine = style.numberOfLines == 1;
    // Without this call the width stays at Pango's default of -1, which means no wrapping.
    if (width > 0) pango_layout_set_width(layout, pangoUnits(width));
    // WORD_CHAR prefers word boundaries and splits a word only when it does not fit on a line by
    // itself.
    pango_layout_set_wrap(layout, style.lineBreakMode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    if (oneLine) {
        // One line never wraps: it is cut at the width, with an ellipsis when the
        // mode truncates.
        if (truncates(style.lineBreakMode) && width > 0) {
            // A negative height counts lines per paragraph, not units, so -1 keeps one line of
            // each.
            pango_layout_set_height(layout, -1);
        } else {
            // Takes back the width set above. Line breaks in the text still start new lines, which
            // layoutSize then leaves out.
            pango_layout_set_width(layout, -1);
        }
    } else if (style.numberOfLines > 1 && truncates(style.lineBreakMode)) {
        pango_layout_set_height(layout, -style.numberOfLines);
    }
    if (truncates(style.lineBreakMode) && width > 0) {
        // Several lines: only the end can be ellipsized, as the phone does too.
        PangoEllipsizeMode mode = PANGO_ELLIPSIZE_END;
        if (oneLine && style.lineBreakMode == LineBreakMode::TruncateHead) mode = PANGO_ELLIPSIZE_START;
        if (oneLine && style.lineBreakMode == LineBreakMode::TruncateMiddle) mode = PANGO_ELLIPSIZE_MIDDLE;
        pango_layout_set_ellipsize(layout, mode);
    }
    return layout;
}

Size layoutSize(PangoLayout* layout, const TextStyle& style) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double height = logical.height;
    const int lines = pango_layout_get_line_count(layout);
    // For a limit of 2 and a layout of 5 lines, the iterator starts on the first line, steps once,
    // and the bottom of the second line gives the height.
    if (style.numberOfLines > 0 && lines > style.numberOfLines) {
        // Only the lines shown count (modes that do not ellipsize keep them all).
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        for (int i = 1; i < style.numberOfLines; ++i) pango_layout_iter_next_line(iter);
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(iter, &y0, &y1);
        pango_layout_iter_free(iter);
        // Measured from the top of the logical rectangle, which need not be at zero.
        height = y1 - logical.y;
    }
    // The width of the inked lines, not of the wrap width.
    double width = 0;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    int index = 0;
    do {
        // The same limit as for the height, so a long hidden line cannot widen the result.
        if (style.numberOfLines > 0 && index >= style.numberOfLines) break;
        PangoRectangle line;
        pango_layout_iter_get_line_extents(iter, nullptr, &line);
        width = std::max(width, static_cast<double>(line.width));
        ++index;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return {width / PANGO_SCALE, height / PANGO_SCALE};
}

}  // namespace platform::ui::render
