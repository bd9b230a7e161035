// The table's art kit: one palette, a handful of shapes and a list of pictures.
// Every picture of the table is a named drawing function of a size in points;
// the generator renders each at 1x and @2x into the bundle. A picture is
// drawn in points, so both scales come out of the same code.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

namespace art {

struct RGB {
    double r, g, b;
    RGB mix(const RGB& o, double t) const { return {r + (o.r - r) * t, g + (o.g - g) * t, b + (o.b - b) * t}; }
    RGB darker(double t) const { return mix({0, 0, 0}, t); }
    RGB lighter(double t) const { return mix({1, 1, 1}, t); }
};

// --- Palette ---
// The five expedition colours (yellow, blue, white, green, red) in a light,
// a main and a deep shade; the deep shade carries text and outlines.
RGB expeditionMain(int colour);
RGB expeditionDeep(int colour);
RGB expeditionLight(int colour);
inline const RGB kInk{0.22, 0.13, 0.07};       // dark brown ink
inline const RGB kParchment{0.93, 0.86, 0.69};  // paper
inline const RGB kWood{0.45, 0.27, 0.13};
inline const RGB kWoodDark{0.26, 0.15, 0.07};
inline const RGB kBrass{0.80, 0.64, 0.28};
inline const RGB kGold{0.96, 0.78, 0.25};
inline const RGB kFelt{0.17, 0.33, 0.22};
inline const RGB kCream{0.99, 0.96, 0.86};

// --- Shapes (all in points) ---
void setColour(cairo_t* cr, const RGB& c, double alpha = 1.0);
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
void fillRounded(cairo_t* cr, double x, double y, double w, double h, double r, const RGB& c, double alpha = 1.0);
void strokeRounded(cairo_t* cr, double x, double y, double w, double h, double r, double width, const RGB& c,
                   double alpha = 1.0);
// A vertical gradient fill of the current path.
void fillVertical(cairo_t* cr, double y0, const RGB& top, double y1, const RGB& bottom, double alpha = 1.0);
// The emblem of an expedition, centred at (cx, cy) within a square of side s:
// sun (yellow), wave (blue), snowy peak (white), leaf (green), flame (red).
// The shapes differ, so colour-blind players tell the expeditions apart.
void emblem(cairo_t* cr, int colour, double cx, double cy, double s, const RGB& fill);
// A hatching that differs per colour, clipped to the current path (kept):
// dots, waves, diagonals, chevrons, crosses.
void colourPattern(cairo_t* cr, int colour, double x, double y, double w, double h, const RGB& c, double alpha);
// A gold coin seen from above at (cx, cy) of radius r.
void coin(cairo_t* cr, double cx, double cy, double r);
// The path of a five-pointed star at (cx, cy), a point upwards.
void star(cairo_t* cr, double cx, double cy, double outer, double inner);
// The gold medal of the achievements on its ribbon, in a 64-point square.
void goldMedal(cairo_t* cr);
// A cog wheel.
void gear(cairo_t* cr, double cx, double cy, double r, int teeth, const RGB& c);
// Text with pango, centred in the box. weight: "Bold", "Heavy", ...
void text(cairo_t* cr, const std::string& s, double x, double y, double w, double h, double size, const RGB& c,
          double alpha = 1.0, const char* family = "DejaVu Serif Condensed", const char* weight = "Bold");
// A soft wood grain over a rectangle.
void woodGrain(cairo_t* cr, double x, double y, double w, double h, unsigned seed);

// --- The list of pictures ---
struct Picture {
    std::string name;  // bundle name without ".png"
    double width, height;  // points
    std::function<void(cairo_t*)> draw;
};
using Pictures = std::vector<Picture>;

void addCardArt(Pictures& out);
void addTrackArt(Pictures& out);
void addScoreArt(Pictures& out);
void addEmoticonArt(Pictures& out);
void addTableArt(Pictures& out);
void addAvatarArt(Pictures& out);
void addAchievementArt(Pictures& out);
void addTutorialArt(Pictures& out);
void addScreenArt(Pictures& out);
void addEndSheetArt(Pictures& out);
void addOptionsArt(Pictures& out);

}  // namespace art
