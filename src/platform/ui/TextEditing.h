// Internal to the kit: the text arithmetic of text fields and text views.
// Indexes are UTF-8 byte offsets that always fall on character boundaries.
//
// Main thread only (pango layouts of the calling thread).
#pragma once

#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/Text.h"

namespace platform::ui::textediting {

// The boundary before / after the character at index (clamped to the text).
size_t previousBoundary(const std::string& text, size_t index);
size_t nextBoundary(const std::string& text, size_t index);
// Number of characters (code points).
size_t characterCount(const std::string& text);

// The caret's rectangle (zero width) for index in the text laid out with the
// style within width (0: one unwrapped line), relative to the layout's origin.
Rect caretRect(const std::string& text, const TextStyle& style, double width, size_t index);
// The index nearest to point (layout coordinates).
size_t indexForPoint(const std::string& text, const TextStyle& style, double width, Point point);
// The laid-out text's height (at least one line of the font).
double textHeight(const std::string& text, const TextStyle& style, double width);

}  // namespace platform::ui::textediting
