#include "platform/ui/Text.h"

#include <cmath>

#include "platform/ui/Font.h"
#include "platform/ui/render/PangoText.h"

namespace platform::ui {

namespace {

// Wide enough for any line a screen shows, small enough for pango's int units.
constexpr double kUnlimitedWidth = 100000.0;

Size measureAt(const std::string& text, const TextStyle& style, double maxWidth, double fontSize) {
    if (text.empty()) return {0, 0};
    // Measuring a single line ignores truncation: the natural width is wanted.
    TextStyle measured = style;
    if (measured.numberOfLines == 1) measured.lineBreakMode = LineBreakMode::Clip;
    PangoLayout* layout = render::newLayout(text, measured, maxWidth > 0 ? maxWidth : kUnlimitedWidth, fontSize);
    const Size size = render::layoutSize(layout, measured);
    g_object_unref(layout);
    return size;
}

}  // namespace

Size measureText(const std::string& text, const TextStyle& style, double maxWidth) {
    Size size = measureAt(text, style, maxWidth, 0);
    if (style.numberOfLines == 1 && maxWidth > 0) size.width = std::min(size.width, maxWidth);
    return size;
}

bool textFitsAtSize(const std::string& text, const TextStyle& style, Size size, double fontSize) {
    if (text.empty()) return true;
    if (style.numberOfLines == 1) return measureAt(text, style, 0, fontSize).width <= size.width + 1e-6;
    // Several lines: every line must be shown, within the height.
    TextStyle unlimited = style;
    unlimited.numberOfLines = 0;
    unlimited.lineBreakMode = LineBreakMode::WordWrap;
    PangoLayout* layout = render::newLayout(text, unlimited, size.width, fontSize);
    const Size needed = render::layoutSize(layout, unlimited);
    const int lines = pango_layout_get_line_count(layout);
    g_object_unref(layout);
    return (style.numberOfLines == 0 || lines <= style.numberOfLines) && needed.width <= size.width + 1e-6 &&
           needed.height <= size.height + 1e-6;
}

double fittingFontSize(const std::string& text, const TextStyle& style, Size size, double minimumSize) {
    const double start = render::styleFont(style)->pointSize();
    if (text.empty() || minimumSize >= start) return start;
    if (textFitsAtSize(text, style, size, start)) return start;
    // Steps of half a point keep the search short and the result stable.
    for (double fontSize = std::floor(start * 2.0) / 2.0; fontSize > minimumSize; fontSize -= 0.5) {
        if (fontSize < start && textFitsAtSize(text, style, size, fontSize)) return fontSize;
    }
    return minimumSize;
}

}  // namespace platform::ui
