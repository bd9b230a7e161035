// Laying out and measuring text: what labels, buttons and the SDK's text views
// need to size themselves. Drawing goes through GraphicsContext::drawText with
// the same TextStyle, so a measured text fits where it is drawn.
//
// Pango does the shaping; sizes are in points and do not depend on the scale the
// text is drawn at. Any thread.
#pragma once

#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Forward.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

// Values as the phone platform numbers them.
enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };
enum class LineBreakMode {
    WordWrap = 0,
    CharWrap = 1,
    Clip = 2,
    TruncateHead = 3,
    TruncateTail = 4,
    TruncateMiddle = 5
};
// Where shrunk text sits vertically (the label's baselineAdjustment).
enum class BaselineAdjustment { AlignBaselines = 0, AlignCenters = 1, None = 2 };

struct TextStyle {
    FontRef font;  // null: the system font at 17 points
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::TruncateTail;
    int numberOfLines = 1;  // 0: as many as needed
    // A hard shadow under the glyphs (the label's shadowColor/shadowOffset);
    // none when the colour is clear.
    Color shadowColor = Color::clear();
    Size shadowOffset{0, -1};
    // Blurred shadow radius in points (0: hard shadow).
    double shadowBlur = 0;
};

// The size the text takes with the style's font, wrapped within maxWidth
// (a huge width for one line), at most style.numberOfLines lines. Whole sizes
// are not enforced here (labels round up themselves). Empty text: zero size.
Size measureText(const std::string& text, const TextStyle& style, double maxWidth);

// Whether the whole text shows at the point size within `size`: one line
// within the width; several lines (wrapped at the width) within the height
// and, with a limit, within style.numberOfLines lines.
bool textFitsAtSize(const std::string& text, const TextStyle& style, Size size, double fontSize);

// The largest point size from the style font's size down to minimumSize at which
// the text fits into `size` (one line: the width; several: the height too), as a
// label that adjusts its font size to fit does. Answers minimumSize when even
// that does not fit.
double fittingFontSize(const std::string& text, const TextStyle& style, Size size, double minimumSize);

// The text with its paths and mail addresses (words holding a "/" or an "@")
// kept from breaking where a reader would take the break for part of them:
// at a hyphen (read as the word's own hyphenation) or right after a path's
// leading slash (the slash left alone at the end of a line). A path still
// breaks after its other slashes, and before it. Word joiners (U+2060) and
// zero-width spaces (U+200B), which show nothing, hold and break them.
std::string textWithPathsKeptWhole(const std::string& text);

}  // namespace platform::ui
