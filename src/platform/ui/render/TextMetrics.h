// Caret and hit-testing measures of a laid-out text, for the kit's text editing,
// without pango in its headers. An empty text is laid out as one blank line so
// that the caret has a line to stand on; width <= 0 lays out one unwrapped line.
// Any thread (each thread lays out with its own pango context).
#pragma once

#include <cstddef>
#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/Text.h"

namespace platform::ui::render {

// The caret before the byte `index` (clamped to the text); a zero-width rectangle
// one line high.
Rect caretRectInLayout(const std::string& text, const TextStyle& style, double width, size_t index);

// The byte index of the character under `point`, and how many characters past it
// the point lies nearer to (0 or 1).
struct LayoutHit {
    size_t index = 0;
    int trailing = 0;
};
LayoutHit hitInLayout(const std::string& text, const TextStyle& style, double width, Point point);

// The laid-out height, at least one line of the style's font.
double heightOfLayout(const std::string& text, const TextStyle& style, double width);

}  // namespace platform::ui::render
