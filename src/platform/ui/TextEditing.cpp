#include "platform/ui/TextEditing.h"

#include <pango/pangocairo.h>

#include <algorithm>

#include "platform/ui/Font.h"
#include "platform/ui/render/PangoText.h"

namespace platform::ui::textediting {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

double fromPango(int units) { return double(units) / PANGO_SCALE; }

// A layout of the text; an empty text is laid out as one blank so that the
// caret has a line to stand on.
PangoLayout* layoutFor(const std::string& text, const TextStyle& style, double width) {
    TextStyle s = style;
    s.lineBreakMode = width > 0 ? LineBreakMode::WordWrap : LineBreakMode::Clip;
    s.numberOfLines = width > 0 ? 0 : 1;
    return render::newLayout(text, s, width);
}

}  // namespace

size_t previousBoundary(const std::string& text, size_t index) {
    index = std::min(index, text.size());
    if (index == 0) return 0;
    --index;
    while (index > 0 && isContinuation(static_cast<unsigned char>(text[index]))) --index;
    return index;
}

size_t nextBoundary(const std::string& text, size_t index) {
    if (index >= text.size()) return text.size();
    ++index;
    while (index < text.size() && isContinuation(static_cast<unsigned char>(text[index]))) ++index;
    return index;
}

size_t characterCount(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text)
        if (!isContinuation(c)) ++count;
    return count;
}

Rect caretRect(const std::string& text, const TextStyle& style, double width, size_t index) {
    PangoLayout* layout = layoutFor(text, style, width);
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout, int(std::min(index, text.size())), &strong, nullptr);
    g_object_unref(layout);
    double height = fromPango(strong.height);
    if (height <= 0) height = render::styleFont(style)->lineHeight();
    return Rect(fromPango(strong.x), fromPango(strong.y), 0, height);
}

size_t indexForPoint(const std::string& text, const TextStyle& style, double width, Point point) {
    PangoLayout* layout = layoutFor(text, style, width);
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout, int(point.x * PANGO_SCALE), int(point.y * PANGO_SCALE), &index, &trailing);
    g_object_unref(layout);
    size_t result = size_t(std::max(0, index));
    for (int i = 0; i < trailing; ++i) result = nextBoundary(text, result);
    return std::min(result, text.size());
}

double textHeight(const std::string& text, const TextStyle& style, double width) {
    PangoLayout* layout = layoutFor(text, style, width);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    g_object_unref(layout);
    return std::max(fromPango(h), render::styleFont(style)->lineHeight());
}

}  // namespace platform::ui::textediting
