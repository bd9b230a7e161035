// A paragraph of text with styled byte ranges (bold, italic, smaller,
// underlined, coloured), laid out within a width, for the kit's views that
// show rich text; without pango in its header. Measures are in points; the
// layout's origin is its top-left corner.
//
// Any thread (each thread lays out with its own pango context); one layout is
// used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {
class GraphicsContext;
}

namespace platform::ui::render {

struct RichTextRun {
    size_t start = 0, end = 0;  // byte range in the text
    bool bold = false;
    bool italic = false;
    bool small = false;  // 0.83 of the size
    bool underline = false;
    std::optional<Color> color;  // none: the colour the layout is drawn in
};

struct RichTextStyle {
    FontRef font;              // its face; the size is pointSize
    double pointSize = 13;
    double width = 0;          // wraps at words (or characters) within it; <= 0: one unwrapped line per line
    bool centered = false;
};

class RichTextLayout {
public:
    RichTextLayout(const std::string& text, const RichTextStyle& style, const std::vector<RichTextRun>& runs = {});
    ~RichTextLayout();
    RichTextLayout(RichTextLayout&&) noexcept;
    RichTextLayout& operator=(RichTextLayout&&) noexcept;

    // The logical size of the laid-out text, in points.
    Size size() const;
    // The same rounded out to whole points (the width a list marker takes).
    Size pixelSize() const;
    // The byte index of the character under a point, or none when no
    // character is there.
    std::optional<size_t> byteIndexAt(Point point) const;
    // Draws the text with its top-left corner at `origin`, in `color` where a
    // run gives none.
    void draw(GraphicsContext& context, Point origin, const Color& color) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ui::render
