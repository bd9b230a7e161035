// Laying out an attributed text in lines, as the phone's text layout does it:
// a framesetter holds the text and makes frames (the lines of a range of it that
// fit into a rectangle) and suggests the size a range needs. Pango shapes the
// lines behind this header.
//
// Coordinates of a frame follow the text layout's habit: a line's origin is the
// left end of its baseline, measured from the frame's bottom-left corner with y
// growing upwards. Indices are byte offsets into the UTF-8 text. The paragraph
// style of the text's first character rules every line; wrapping modes 0, 3, 4
// and 5 break at words, 1 at characters, 2 breaks only at line breaks.
//
// Immutable once made; any thread (each thread lays out with its own pango context).
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

class GraphicsContext;

struct TextRun {
    CharRange range;
    Attributes attributes;
    double offset = 0;  // from the line's origin to the run's start
    double width = 0;
    double ascent = 0;
    double descent = 0;  // positive, below the baseline
};

struct TextLine {
    CharRange range;  // with the line break that ends it, when one does
    Point origin;
    double width = 0;  // typographic
    double ascent = 0;
    double descent = 0;
    double imageWidth = 0;  // of the inked glyphs
    std::vector<TextRun> runs;
};

enum class TruncationType { Start = 0, End = 1, Middle = 2 };

class TextFrame;

class TextFramesetter {
public:
    explicit TextFramesetter(AttributedString text);
    const AttributedString& text() const { return text_; }

    // The size a range of the text takes within the constraints: the widest
    // line and the height of the lines that fit.
    Size suggestFrameSize(CharRange range, Size constraints) const;
    // The lines of a range that fit into the rectangle (only its size matters).
    std::shared_ptr<TextFrame> createFrame(CharRange range, const Rect& rect) const;

private:
    AttributedString text_;
};

class TextFrame {
public:
    ~TextFrame();
    const std::vector<TextLine>& lines() const { return lines_; }
    const Rect& rect() const { return rect_; }
    // The caret position in the line nearest to a point relative to its origin.
    int64_t stringIndexForPosition(size_t line, Point position) const;
    // Draws a line with its baseline's left end at `baseline` (the context's own
    // coordinates, y growing downwards).
    void drawLine(GraphicsContext& context, size_t line, Point baseline) const;
    // The line's glyphs filled in one colour (a shadow).
    void drawLineShadow(GraphicsContext& context, size_t line, Point baseline, const Color& color) const;

private:
    friend class TextFramesetter;
    struct Impl;
    TextFrame() = default;
    std::unique_ptr<Impl> impl_;
    std::vector<TextLine> lines_;
    Rect rect_;
};

// One line of text, unwrapped: what truncation makes and draws.
class TextLineLayout {
public:
    explicit TextLineLayout(const AttributedString& text);
    ~TextLineLayout();
    // The line cut to fit `width` with the token where the type says (most
    // characters kept that fit; in the middle, the head keeps the odd one);
    // the line itself when it fits.
    std::unique_ptr<TextLineLayout> truncated(double width, TruncationType type, const AttributedString& token) const;
    double width() const;
    bool isTruncated() const { return truncated_; }
    const AttributedString& text() const { return text_; }
    // Draws with the baseline's left end at `baseline`; `solid` fills the
    // glyphs in one colour (a shadow).
    void draw(GraphicsContext& context, Point baseline, const Color* solid = nullptr) const;

private:
    struct Impl;
    AttributedString text_;
    std::unique_ptr<Impl> impl_;
    bool truncated_ = false;
};

}  // namespace platform::ui

namespace platform::ui {
// The thickness of the font's underline, in points.
double underlineThickness(const Font& font);
}  // namespace platform::ui
