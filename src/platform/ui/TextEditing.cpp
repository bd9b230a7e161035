/*
 * Steps through UTF-8 text by character and maps between byte offsets and positions in laid-out
 * text. The boundary functions find character starts by skipping continuation bytes; the geometry
 * functions pass their work to the render layer, and indexForPoint combines the two.
 */
#include "platform/ui/TextEditing.h"

#include <algorithm>

#include "platform/ui/render/TextMetrics.h"

namespace platform::ui::textediting {

namespace {

// Continuation bytes have the form 10xxxxxx: in "é" (C3 A9), A9 & C0 gives 80, while C3 & C0 gives
// C0.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

size_t previousBoundary(const std::string& text, size_t index) {
    index = std::min(index, text.size());
    if (index == 0) return 0;
    // For "aé" and index 3 this lands on byte 2, a continuation, and the loop goes back to 1.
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
    return render::caretRectInLayout(text, style, width, index);
}

size_t indexForPoint(const std::string& text, const TextStyle& style, double width, Point point) {
    const render::LayoutHit hit = render::hitInLayout(text, style, width, point);
    size_t result = hit.index;
    // trailing counts characters, not bytes, so each step goes through nextBoundary.
    for (int i = 0; i < hit.trailing; ++i) result = nextBoundary(text, result);
    return std::min(result, text.size());
}

double textHeight(const std::string& text, const TextStyle& style, double width) {
    return render::heightOfLayout(text, style, width);
}

}  // namespace platform::ui::textediting
