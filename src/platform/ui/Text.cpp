#include "platform/ui/Text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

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
    // The sizes tried: half-point steps below the start, above the minimum;
    // steps of half a point keep the result stable. The text needs more room
    // the larger it is set, so the answer is the first step that fits. Each
    // size measured loads its own font, the dear part: the steps are halved
    // rather than walked, and one line starts where its width scaled to the
    // room available puts it.
    const double top = std::floor(start * 2.0) / 2.0 == start ? start - 0.5 : std::floor(start * 2.0) / 2.0;
    if (top <= minimumSize) return minimumSize;
    const int steps = int(std::ceil((top - minimumSize) / 0.5 - 1e-9));
    const auto sizeAt = [top](int step) { return top - 0.5 * step; };
    const auto fits = [&](int step) { return textFitsAtSize(text, style, size, sizeAt(step)); };
    // The first step that fits lies in [low, high); high == steps: none.
    int low = 0, high = steps;
    if (style.numberOfLines == 1 && size.width > 0) {
        const double width = measureAt(text, style, 0, start).width;
        if (width > 0) {
            const double guess = start * size.width / width;
            const int near = std::clamp(int(std::ceil((top - guess) / 0.5 - 1e-9)), 0, steps - 1);
            if (fits(near)) {
                if (near == 0 || !fits(near - 1)) return sizeAt(near);
                high = near - 1;
            } else {
                low = near + 1;
                if (low < steps && fits(low)) return sizeAt(low);
                ++low;
            }
        }
    }
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (fits(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return high < steps ? sizeAt(high) : minimumSize;
}

std::string textWithPathsKeptWhole(const std::string& text) {
    // No line may break before a slash, even after a blank: a path after a
    // blank gets a zero-width space before the blank, which lets the line
    // break after it (the blank then ends the line unseen).
    static const std::string kWordJoiner = "\u2060", kZeroWidthSpace = "\u200b";
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(" \t\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string_view word(text.data() + start, end - start);
        if (word.find_first_of("/@") == std::string_view::npos) {
            out.append(word);
        } else {
            bool lettersSeen = false;
            if (word.front() == '/' && start > 0 && text[start - 1] == ' ') out.insert(out.size() - 1, kZeroWidthSpace);
            for (const char c : word) {
                out += c;
                if (c == '-' || (c == '/' && !lettersSeen)) out += kWordJoiner;
                if (std::isalnum(static_cast<unsigned char>(c)) || c == '/') lettersSeen = true;
            }
        }
        if (end < text.size()) out += text[end];
        start = end + 1;
    }
    return out;
}

}  // namespace platform::ui
