// Named fonts at a point size, as the screens and nibs name them, mapped onto
// free fonts that Debian ships (fonts-dejavu, fonts-liberation2):
//   "GloucesterMT-ExtraCondensed" (the game font) -> DejaVu Serif Condensed Bold
//   the system font, "Helvetica…", "HelveticaNeue…", "Arial…" -> Liberation Sans
//     (drawn to Arial's widths, close to Helvetica's, so texts fit as laid out)
//   "TimesNewRoman…", "Times…" -> Liberation Serif; "Georgia…" -> DejaVu Serif
//   "Courier…", "Menlo…" -> Liberation Mono
// with DejaVu Sans behind each for glyphs a face lacks. A style suffix
// ("-Bold", "-Italic", "-BoldItalic", "-Light", "-Medium", "-BoldMT") picks
// weight and slant. Any other name falls back to the system face but keeps its
// name, so code that compares font names still sees what it set.
//
// Text is shaped by pango with absolute sizes in points, hinting off, so a
// measurement does not depend on the scale the text is later drawn at.
//
// Threads: fonts are immutable values; create and measure on any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Forward.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

enum class FontWeight { Light, Regular, Medium, Bold };

class Font {
public:
    // The phone's fontWithName:size:. Never null (unknown names fall back).
    static FontRef withName(const std::string& name, double pointSize);
    static FontRef systemFont(double pointSize);
    static FontRef boldSystemFont(double pointSize);
    static FontRef italicSystemFont(double pointSize);
    // The phone's default sizes: systemFontSize 14, labelFontSize 17.
    static double systemFontSize() { return 14.0; }
    static double labelFontSize() { return 17.0; }

    // The name it was asked for ("GloucesterMT-ExtraCondensed", ".SystemFont").
    const std::string& fontName() const { return name_; }
    double pointSize() const { return pointSize_; }
    FontRef withSize(double pointSize) const;

    // What it is drawn with.
    const std::string& family() const { return family_; }  // "DejaVu Serif"
    bool condensed() const { return condensed_; }
    FontWeight weight() const { return weight_; }
    bool italic() const { return italic_; }
    // A pango font description string, e.g. "DejaVu Serif Condensed Bold 30px".
    std::string pangoDescription() const;

    // Metrics in points (the phone's sense: descender is negative; lineHeight is
    // ascender − descender plus the face's line gap).
    double ascender() const;
    double descender() const;
    double lineHeight() const;

    bool operator==(const Font& other) const;

    Font(std::string name, double pointSize, std::string family, bool condensed, FontWeight weight, bool italic);

private:
    std::string name_;
    double pointSize_;
    std::string family_;
    bool condensed_;
    FontWeight weight_;
    bool italic_;
};

// The font every screen's texts use.
inline constexpr const char* kGameFontName = "GloucesterMT-ExtraCondensed";

}  // namespace platform::ui
