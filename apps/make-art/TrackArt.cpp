// Expedition tracks: the parchment strips (normal, bonus, colour-blind), the
// mask that unrolls them, the lighting of the rolled edge, the slider bar, and
// the number, line and +20 marks laid on them.
#include <cmath>

#include "ArtKit.h"

namespace art {

namespace {

// Narrower than a fifth of the board: felt shows between neighbouring colours.
constexpr double kTrackW = 56, kTrackH = 200;

void parchment(cairo_t* cr, int colour, bool local, bool bonus, bool colourBlind) {
    const RGB main = expeditionMain(colour), deep = expeditionDeep(colour);
    roundedRect(cr, 1, 0, kTrackW - 2, kTrackH, 4);
    fillVertical(cr, 0, kParchment.lighter(0.15), kTrackH, kParchment.darker(0.08));
    // Stains and fibres.
    for (int i = 0; i < 14; ++i) {
        const double x = 6 + std::fmod(i * 37.0 + colour * 11, kTrackW - 12), y = std::fmod(i * 53.0 + 7, kTrackH);
        cairo_arc(cr, x, y, 2 + (i % 4), 0, 2 * M_PI);
        setColour(cr, kParchment.darker(0.3), 0.06);
        cairo_fill(cr);
    }
    // Side bands of the expedition's colour; wider and patterned for colour-blind players.
    const double band = colourBlind ? 8 : 5;
    for (double x : {1.0, kTrackW - 1 - band}) {
        cairo_rectangle(cr, x, 0, band, kTrackH);
        setColour(cr, main);
        cairo_fill_preserve(cr);
        if (colourBlind) colourPattern(cr, colour, x, 0, band, kTrackH, deep, 0.7);
        cairo_new_path(cr);
    }
    // Watermark emblems along the strip, and a distance scale on the number side.
    for (double y = 25; y < kTrackH; y += 50)
        emblem(cr, colour, kTrackW / 2, y, colourBlind ? 26 : 22, deep.mix(kParchment, colourBlind ? 0.55 : 0.75));
    cairo_set_line_width(cr, 0.8);
    setColour(cr, kInk, 0.35);
    for (double y = 10; y < kTrackH; y += 10) {
        const double x = local ? kTrackW - band - 2 : band + 2;
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, local ? x - 4 : x + 4, y);
    }
    cairo_stroke(cr);
    if (bonus) {
        strokeRounded(cr, 2.5, 1.5, kTrackW - 5, kTrackH - 3, 4, 2.5, kGold);
        // Laurels at the far end of the journey.
        const double y = local ? 18 : kTrackH - 18;
        for (int side = -1; side <= 1; side += 2)
            for (int i = 0; i < 4; ++i) {
                cairo_save(cr);
                cairo_translate(cr, kTrackW / 2 + side * (6 + i * 3.5), y - i * 3 * (local ? -1 : 1));
                cairo_rotate(cr, side * 0.6);
                cairo_scale(cr, 1, 0.5);
                cairo_arc(cr, 0, 0, 4, 0, 2 * M_PI);
                cairo_restore(cr);
                setColour(cr, kGold.darker(0.1));
                cairo_fill(cr);
            }
    }
    strokeRounded(cr, 1, 0, kTrackW - 2, kTrackH, 4, 1, kInk, 0.45);
}

std::string trackName(int colour, bool local, bool bonus) {
    return "Track_" + std::to_string(colour) + (local ? "_p" : "_o") + (bonus ? "_b" : "");
}

// Opaque above the anchor line (y 212) and a little beyond it, then the torn
// edge, clear below. The anchor sits 7 points behind the newest number, so the
// edge runs about 9.5 points past that number's centre: a number mark (10
// points tall) stays whole on the parchment, whatever the progress.
// The anchor lies 35 points from the left; the picture reaches 65 points to
// the other side, so that however it is turned and shifted it covers the
// whole width of the track.
constexpr double kMaskWidth = 100;
void unrollMask(cairo_t* cr) {
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, kMaskWidth, 0);
    for (double x = kMaskWidth; x >= 0; x -= 5) cairo_line_to(cr, x, 214.5 + std::sin(x * 1.7) * 1.0);
    cairo_close_path(cr);
    setColour(cr, {0, 0, 0});
    cairo_fill(cr);
}

// The curl at the torn edge (which lies at y 22 of this picture): a light band
// just inside the edge and a soft shadow before it.
void edgeHighlights(cairo_t* cr) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 10, 0, 22.5);
    cairo_pattern_add_color_stop_rgba(p, 0, 0.3, 0.2, 0.1, 0.0);
    cairo_pattern_add_color_stop_rgba(p, 0.45, 0.3, 0.2, 0.1, 0.22);
    cairo_pattern_add_color_stop_rgba(p, 0.7, 1, 0.97, 0.85, 0.5);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 0.97, 0.85, 0.0);
    cairo_rectangle(cr, 0, 10, 60, 12.5);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// A slim brass rail along the bottom of the bar's 12 points, with a knob at
// each end: it runs just behind the newest number, on the side of the cards
// laid before it, and leaves the number itself free. The opponent's tracks
// show it upside down (the table turns it).
void slider(cairo_t* cr) {
    roundedRect(cr, 0.5, 8.3, 12, 3.4, 1.7);
    fillVertical(cr, 8.3, kBrass.lighter(0.45), 11.7, kBrass.darker(0.35));
    strokeRounded(cr, 0.5, 8.3, 12, 3.4, 1.7, 0.6, kWoodDark, 0.8);
}

// A number mark: the digits in the expedition's deep colour with a light halo
// that keeps them legible over the watermark, cut to the ink so that marks of
// cards laid one after the other (at least 9 points apart: a 2, then a 3)
// touch at most with their halos.
constexpr double kMarkHeight = 10, kMarkFontSize = 11;

double markWidth(const std::string& s) { return s.size() == 1 ? 12 : s.size() == 2 ? 17 : 24; }

void number(cairo_t* cr, int colour, const std::string& s) {
    const RGB deep = expeditionDeep(colour);
    const double w = markWidth(s);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx || dy)
                text(cr, s, dx, dy, w, kMarkHeight, kMarkFontSize, kCream, 0.9, "DejaVu Serif Condensed", "Heavy");
    text(cr, s, 0, 0, w, kMarkHeight, kMarkFontSize, deep, 1.0, "DejaVu Serif Condensed", "Heavy");
}

}  // namespace

void addTrackArt(Pictures& out) {
    for (int c = 0; c < 5; ++c) {
        for (bool local : {true, false})
            for (bool bonus : {false, true}) {
                out.push_back({trackName(c, local, bonus), kTrackW, kTrackH,
                               [=](cairo_t* cr) { parchment(cr, c, local, bonus, false); }});
                out.push_back({"CB_" + trackName(c, local, bonus), kTrackW, kTrackH,
                               [=](cairo_t* cr) { parchment(cr, c, local, bonus, true); }});
            }
        for (const std::string mark : {"2", "3", "4", "5", "6", "7", "8", "9", "10", "+20"})
            out.push_back({"parch_numbers_" + std::to_string(c) + "_" + mark, markWidth(mark), kMarkHeight,
                           [=](cairo_t* cr) { number(cr, c, mark); }});
        out.push_back({"parch_line_" + std::to_string(c), 16, 5, [=](cairo_t* cr) {
                           cairo_set_line_width(cr, 1.6);
                           cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                           const double dashes[] = {3, 2.5};
                           cairo_set_dash(cr, dashes, 2, 0);
                           cairo_move_to(cr, 1, 3.5);
                           cairo_curve_to(cr, 5, 0.5, 10, 4.5, 15, 1.5);
                           setColour(cr, expeditionDeep(c), 0.85);
                           cairo_stroke(cr);
                       }});
    }
    out.push_back({"parch_mask_track_3_p", kMaskWidth, 224, unrollMask});
    out.push_back({"parch_mask_track_3_o", kMaskWidth, 224, unrollMask});
    out.push_back({"parch_highlights_track_3_o", 60, 26, edgeHighlights});
    out.push_back({"slider_stretch_image_2", 13, 12, slider});
}

}  // namespace art
