/*
 * Answers each caret, hit and height question from a PangoLayout built for that call and released
 * before it returns, so calls share no layout and need no order. The answers agree on line breaks
 * as long as the caller passes the same text, style and width.
 */
#include "platform/ui/render/TextMetrics.h"

#include <algorithm>

#include "platform/ui/render/PangoText.h"

namespace platform::ui::render {

namespace {

double fromPango(int units) { return double(units) / PANGO_SCALE; }

// The style's own line break mode and line count are replaced by ones that follow from the width
// alone. The caller must release the layout.
PangoLayout* layoutFor(const std::string& text, const TextStyle& style, double width) {
    TextStyle s = style;
    s.lineBreakMode = width > 0 ? LineBreakMode::WordWrap : LineBreakMode::Clip;
    s.numberOfLines = width > 0 ? 0 : 1;
    return newLayout(text, s, width);
}

}  // namespace

Rect caretRectInLayout(const std::string& text, const TextStyle& style, double width, size_t index) {
    PangoLayout* layout = layoutFor(text, style, width);
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout, int(std::min(index, text.size())), &strong, nullptr);
    g_object_unref(layout);
    double height = fromPango(strong.height);
    // A caret without height could not be seen, so the font's line height steps in.
    if (height <= 0) height = styleFont(style)->lineHeight();
    return Rect(fromPango(strong.x), fromPango(strong.y), 0, height);
}

LayoutHit hitInLayout(const std::string& text, const TextStyle& style, double width, Point point) {
    PangoLayout* layout = layoutFor(text, style, width);
    int index = 0, trailing = 0;
    // The return value is left aside: for a point outside the text Pango still gives the nearest
    // position.
    pango_layout_xy_to_index(layout, int(point.x * PANGO_SCALE), int(point.y * PANGO_SCALE), &index, &trailing);
    g_object_unref(layout);
    return LayoutHit{size_t(std::max(0, index)), trailing};
}

double heightOfLayout(const std::string& text, const TextStyle& style, double width) {
    PangoLayout* layout = layoutFor(text, style, width);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    g_object_unref(layout);
    return std::max(fromPango(h), styleFont(style)->lineHeight());
}

}  // namespace platform::ui::render
