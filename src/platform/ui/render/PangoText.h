// Pango behind Font, Text and GraphicsContext (not for use outside the kit).
//
// Every thread gets its own pango context (pango contexts are not thread-safe;
// the cairo font map is per thread already) with hinting off and unrounded
// glyph positions, so text is laid out in points independently of the scale
// it is drawn at, and a measured text is exactly the drawn text.
#pragma once

#include <pango/pangocairo.h>

#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Text.h"

namespace platform::ui::render {

// Borrowed; valid for the life of the calling thread.
PangoContext* threadPangoContext();

// A new description of the font's face at `pointSize` (absolute size in points).
// The caller frees it with pango_font_description_free.
PangoFontDescription* newFontDescription(const Font& font, double pointSize);

// The font a style uses: its own, else the system font at 17 points.
FontRef styleFont(const TextStyle& style);

// Left, centred, right or justified (natural is left: our texts run left to right).
void setLayoutAlignment(PangoLayout* layout, TextAlignment alignment);

// A layout of the text in the style, wrapped within width (none when width is
// not positive), limited to the style's number of lines, at fontSize (the style
// font's size when not positive). Free it with g_object_unref.
PangoLayout* newLayout(const std::string& text, const TextStyle& style, double width, double fontSize = 0);

// The size of what the layout shows, in points, counting only the lines the
// style allows.
Size layoutSize(PangoLayout* layout, const TextStyle& style);

}  // namespace platform::ui::render
