// Font names to Debian faces, and metrics read from pango (kept per face and size).
#include "platform/ui/Font.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/ui/render/PangoText.h"

namespace platform::ui {

namespace {

// These names match none of the families in faceForName and so get its default sans face; the part
// after the dash supplies weight and slant.
const char* const kSystemFontName = ".SystemFont";
const char* const kBoldSystemFontName = ".SystemFont-Bold";
const char* const kItalicSystemFontName = ".SystemFont-Italic";

std::string lowercase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

struct Face {
    std::string family = "Liberation Sans";
    bool condensed = false;
    FontWeight weight = FontWeight::Regular;
    bool italic = false;
};

// Splits the name at its first dash, ignoring case: "Helvetica-BoldOblique" gives the base
// "helvetica" and the style "boldoblique", hence sans, bold and italic. Without a dash the style
// is empty and the weight stays regular.
Face faceForName(const std::string& name) {
    const std::string lower = lowercase(name);
    const size_t dash = lower.find('-');
    const std::string base = lower.substr(0, dash);
    const std::string style = dash == std::string::npos ? "" : lower.substr(dash + 1);

    Face face;
    // Returns before the style is read, so every name with this prefix gets the same weight and
    // width whatever its suffix says.
    if (startsWith(base, "gloucester")) {
        // A heavy, narrow display serif: the closest free relative is the
        // condensed bold DejaVu Serif.
        face.family = "DejaVu Serif";
        face.condensed = true;
        face.weight = FontWeight::Bold;
        return face;
    }
    // "times" must match in full while the other names match as prefixes, so an unrelated name
    // that merely starts with "times" stays sans.
    if (startsWith(base, "timesnewroman") || base == "times") {
        face.family = "Liberation Serif";
    } else if (startsWith(base, "georgia")) {
        face.family = "DejaVu Serif";
    } else if (startsWith(base, "courier") || startsWith(base, "menlo")) {
        face.family = "Liberation Mono";
    }
    // Everything else (the system font, Helvetica, Arial, unknown names): sans.

    if (style.find("bold") != std::string::npos || style.find("heavy") != std::string::npos ||
        style.find("black") != std::string::npos) {
        face.weight = FontWeight::Bold;
    } else if (style.find("medium") != std::string::npos || style.find("semibold") != std::string::npos) {
        face.weight = FontWeight::Medium;
    } else if (style.find("light") != std::string::npos || style.find("thin") != std::string::npos) {
        face.weight = FontWeight::Light;
    }
    face.italic = style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos;
    face.condensed = style.find("condensed") != std::string::npos;
    return face;
}

// Holds values per point of font size; callers multiply by the size they need.
struct Metrics {
    double ascender = 0;
    double descender = 0;
    double lineHeight = 0;
};

// Metrics scale with the size, so one measurement per face at 100 points serves all.
Metrics unitMetrics(const Font& font) {
    static std::mutex mutex;
    // The map is never destroyed, so fonts can still be measured while other statics are torn down
    // at exit.
    static auto& cache = *new std::map<std::string, Metrics>();
    // The size is left out so that all sizes of a face share one entry; everything else that
    // selects the face must be in the key. Bold Liberation Sans gives "Liberation Sans w3", and
    // its italic "Liberation Sans w3 i".
    const std::string key = font.family() + (font.condensed() ? " c" : "") + " w" +
                            std::to_string(static_cast<int>(font.weight())) + (font.italic() ? " i" : "");
    {
        // The lock covers the lookup but not the measuring. Two threads may therefore measure the
        // same face at once, and the later one overwrites the entry.
        std::lock_guard<std::mutex> lock(mutex);
        if (auto found = cache.find(key); found != cache.end()) return found->second;
    }
    const double kReference = 100.0;
    PangoFontDescription* description = render::newFontDescription(font, kReference);
    PangoContext* context = render::threadPangoContext();
    PangoFontMetrics* fontMetrics = pango_context_get_metrics(context, description, nullptr);
    Metrics metrics;
    // Pango counts 1024 units to the point: an ascent of 92672 is 90.5 points at the reference
    // size, stored as 0.905.
    metrics.ascender = pango_font_metrics_get_ascent(fontMetrics) / double(PANGO_SCALE) / kReference;
    // Pango reports the descent as a positive distance; the sign is turned to fit the negative
    // descender of this class.
    metrics.descender = -pango_font_metrics_get_descent(fontMetrics) / double(PANGO_SCALE) / kReference;
    const double height = pango_font_metrics_get_height(fontMetrics) / double(PANGO_SCALE) / kReference;
    // Keeps a line at least as tall as its glyphs when pango reports a smaller height. With 0.905
    // and -0.212 the minimum is 1.117.
    metrics.lineHeight = std::max(height, metrics.ascender - metrics.descender);
    pango_font_metrics_unref(fontMetrics);
    pango_font_description_free(description);
    std::lock_guard<std::mutex> lock(mutex);
    cache[key] = metrics;
    return metrics;
}

// The font keeps the name as requested, even when another family draws it.
FontRef makeFont(const std::string& name, double pointSize) {
    const Face face = faceForName(name);
    return std::make_shared<Font>(name, pointSize, face.family, face.condensed, face.weight, face.italic);
}

}  // namespace

Font::Font(std::string name, double pointSize, std::string family, bool condensed, FontWeight weight, bool italic)
    : name_(std::move(name)),
      pointSize_(pointSize),
      family_(std::move(family)),
      condensed_(condensed),
      weight_(weight),
      italic_(italic) {}

FontRef Font::withName(const std::string& name, double pointSize) { return makeFont(name, pointSize); }

FontRef Font::systemFont(double pointSize) { return makeFont(kSystemFontName, pointSize); }

FontRef Font::boldSystemFont(double pointSize) { return makeFont(kBoldSystemFontName, pointSize); }

FontRef Font::italicSystemFont(double pointSize) { return makeFont(kItalicSystemFontName, pointSize); }

// Reuses the face already resolved instead of looking the name up again.
FontRef Font::withSize(double pointSize) const {
    return std::make_shared<Font>(name_, pointSize, family_, condensed_, weight_, italic_);
}

std::string Font::pangoDescription() const {
    PangoFontDescription* description = render::newFontDescription(*this, pointSize_);
    // Pango allocates this string for the caller, so it is copied into the result before g_free
    // releases it.
    char* text = pango_font_description_to_string(description);
    std::string result = text;
    g_free(text);
    pango_font_description_free(description);
    return result;
}

// Scales the cached value: 0.905 at 20 points gives 18.1. The first call for a face does the
// measuring.
double Font::ascender() const { return unitMetrics(*this).ascender * pointSize_; }

double Font::descender() const { return unitMetrics(*this).descender * pointSize_; }

double Font::lineHeight() const { return unitMetrics(*this).lineHeight * pointSize_; }

// Name and size suffice for fonts from makeFont, where the name determines the face. Names compare
// exactly, so "Arial" and "arial" differ although both resolve to the same face.
bool Font::operator==(const Font& other) const { return name_ == other.name_ && pointSize_ == other.pointSize_; }

}  // namespace platform::ui
