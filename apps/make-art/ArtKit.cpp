/*
 * Holds the colours and drawing primitives that the picture functions share, on top of cairo and,
 * for lettering, pango. Shapes such as roundedRect and star only add to the current path and leave
 * filling or stroking to the caller, while emblem, coin, gear and text paint at once. The context
 * carries the state between calls: path, source colour, line width and clip stay as the last call
 * left them unless a function brackets itself with cairo_save and cairo_restore. Y grows
 * downwards, so an angle of -M_PI / 2 points up.
 */
#include "ArtKit.h"

#include <pango/pangocairo.h>

#include <cmath>

namespace art {

namespace {
// Main shades; deep and light derive from them, except where a derived shade
// would not read (white's deep shade is a slate grey, yellow's a brown).
const RGB kMain[5] = {{0.93, 0.74, 0.18}, {0.16, 0.45, 0.78}, {0.90, 0.90, 0.88}, {0.27, 0.58, 0.25},
                      {0.80, 0.18, 0.13}};
// Same colour order as kMain, since one index picks from both tables.
const RGB kDeep[5] = {{0.52, 0.35, 0.02}, {0.06, 0.20, 0.42}, {0.30, 0.33, 0.38}, {0.10, 0.30, 0.10},
                      {0.42, 0.06, 0.04}};
}  // namespace

// The remainder wraps large numbers, so 7 gives entry 2. c must not be negative: -1 % 5 is -1 in
// C++ and would read before the table.
RGB expeditionMain(int c) { return kMain[c % 5]; }
RGB expeditionDeep(int c) { return kDeep[c % 5]; }
// Moves each channel 45% of the way to white: the 0.18 of yellow's blue channel becomes 0.18 +
// 0.82 * 0.45 = 0.549.
RGB expeditionLight(int c) { return kMain[c % 5].lighter(0.45); }

void setColour(cairo_t* cr, const RGB& c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// Adds four quarter circles clockwise from the top right corner; cairo joins one arc to the next
// with a straight line, which makes the sides.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // A radius above half the shorter side would make the corners overlap. A 20 by 8 box asked for
    // radius 6 gets 4, so its short ends become half circles.
    r = std::min(r, std::min(w, h) / 2);
    // Stops cairo from drawing a line from an earlier current point to the first corner.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void fillRounded(cairo_t* cr, double x, double y, double w, double h, double r, const RGB& c, double alpha) {
    // The rectangle joins whatever path is already pending, so the caller should start with an
    // empty one. The fill then clears it.
    roundedRect(cr, x, y, w, h, r);
    setColour(cr, c, alpha);
    cairo_fill(cr);
}

void strokeRounded(cairo_t* cr, double x, double y, double w, double h, double r, double width, const RGB& c,
                   double alpha) {
    roundedRect(cr, x, y, w, h, r);
    setColour(cr, c, alpha);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

void fillVertical(cairo_t* cr, double y0, const RGB& top, double y1, const RGB& bottom, double alpha) {
    // Above y0 and below y1 the end colours simply continue, so the path may reach past the
    // gradient.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, alpha);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    // The context holds its own reference to the pattern, so ours is released here.
    cairo_pattern_destroy(p);
}

void emblem(cairo_t* cr, int colour, double cx, double cy, double s, const RGB& fill) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, s / 100.0, s / 100.0);  // each emblem is drawn in a 100 x 100 box about its centre
    setColour(cr, fill);
    switch (colour % 5) {
        case 0:  // sun: disc and twelve rays
            cairo_arc(cr, 0, 0, 24, 0, 2 * M_PI);
            cairo_fill(cr);
            // Rays stand 30 degrees apart. Each has its base at radius 31, clear of the disc's 24,
            // and its tip at 48, just inside the box.
            for (int i = 0; i < 12; ++i) {
                const double a = i * M_PI / 6;
                cairo_move_to(cr, 31 * std::cos(a - 0.13), 31 * std::sin(a - 0.13));
                cairo_line_to(cr, 48 * std::cos(a), 48 * std::sin(a));
                cairo_line_to(cr, 31 * std::cos(a + 0.13), 31 * std::sin(a + 0.13));
                cairo_close_path(cr);
            }
            cairo_fill(cr);
            break;
        case 1:  // three waves
            // The width is in box units and scales with the emblem: at s = 50 the line is 5.5
            // wide. The round ends add 5.5 to the 44, which keeps the waves within 50 of the
            // centre.
            cairo_set_line_width(cr, 11);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            for (int row = -1; row <= 1; ++row) {
                const double y = row * 27;
                cairo_move_to(cr, -44, y);
                cairo_curve_to(cr, -30, y - 18, -15, y - 18, 0, y);
                cairo_curve_to(cr, 15, y + 18, 30, y + 18, 44, y);
            }
            cairo_stroke(cr);
            break;
        case 2:  // a peak with a snow cap
            cairo_move_to(cr, -48, 40);
            cairo_line_to(cr, -8, -42);
            cairo_line_to(cr, 10, -8);
            cairo_line_to(cr, 22, -24);
            cairo_line_to(cr, 48, 40);
            cairo_close_path(cr);
            cairo_fill(cr);
            // The cap is white whatever the fill, so it shows only against a darker fill. It
            // shares the summit point (-8, -42) with the peak.
            setColour(cr, {1, 1, 1});
            cairo_move_to(cr, -8, -42);
            cairo_line_to(cr, -22, -14);
            cairo_line_to(cr, -12, -20);
            cairo_line_to(cr, -4, -12);
            cairo_line_to(cr, 4, -22);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
        case 3:  // a leaf with its vein
            cairo_move_to(cr, -40, 40);
            cairo_curve_to(cr, -46, -10, -10, -44, 44, -44);
            cairo_curve_to(cr, 44, 10, 10, 46, -40, 40);
            cairo_close_path(cr);
            cairo_fill(cr);
            // Half transparent, so the leaf's own colour tints the vein.
            cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
            cairo_set_line_width(cr, 5);
            cairo_move_to(cr, -40, 40);
            cairo_line_to(cr, 30, -30);
            cairo_stroke(cr);
            break;
        default:  // a flame
            cairo_move_to(cr, 0, -48);
            cairo_curve_to(cr, 18, -20, 40, -4, 36, 18);
            cairo_curve_to(cr, 32, 40, 14, 48, 0, 48);
            cairo_curve_to(cr, -14, 48, -32, 40, -36, 18);
            cairo_curve_to(cr, -38, 2, -24, -6, -18, -22);
            cairo_curve_to(cr, -10, -10, -8, -4, -4, 0);
            cairo_curve_to(cr, 0, -18, -6, -32, 0, -48);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
    }
    // Takes back the scaled axes together with the line width and round cap set for the waves.
    cairo_restore(cr);
}

void colourPattern(cairo_t* cr, int colour, double x, double y, double w, double h, const RGB& c, double alpha) {
    cairo_save(cr);
    // The clip lies inside the save, so the restore at the end lifts it again. Marks may therefore
    // run past the box freely.
    cairo_clip_preserve(cr);
    // The outline has done its work as a clip; left in place, it would be painted along with the
    // marks.
    cairo_new_path(cr);
    setColour(cr, c, alpha);
    cairo_set_line_width(cr, 1.6);
    switch (colour % 5) {
        case 0:  // dots
            // Every other row moves half a step: offsets 4, 13 and 22 give row numbers 0, 1 and 2,
            // so only the middle one shifts by 4.5.
            for (double yy = y + 4; yy < y + h; yy += 9)
                for (double xx = x + 4 + (int((yy - y) / 9) % 2) * 4.5; xx < x + w; xx += 9) {
                    cairo_new_sub_path(cr);
                    cairo_arc(cr, xx, yy, 1.6, 0, 2 * M_PI);
                }
            cairo_fill(cr);
            break;
        case 1:  // waves
            // Rows run on below the box so that crests reaching up into it are not missed.
            for (double yy = y + 4; yy < y + h + 6; yy += 8) {
                cairo_move_to(cr, x, yy);
                for (double xx = x; xx < x + w; xx += 12)
                    cairo_curve_to(cr, xx + 3, yy - 3, xx + 9, yy + 3, xx + 12, yy);
            }
            cairo_stroke(cr);
            break;
        case 2:  // diagonals
            // Lines rise h over a run of h, so they slant at 45 degrees. Starting at -h puts the
            // first through the top left corner, and the later ones fill the area beside it.
            for (double d = -h; d < w; d += 8) {
                cairo_move_to(cr, x + d, y + h);
                cairo_line_to(cr, x + d + h, y);
            }
            cairo_stroke(cr);
            break;
        case 3:  // chevrons
            // Tips stand 4 above their row, hence the extra rows below the bottom edge.
            for (double yy = y; yy < y + h + 8; yy += 9) {
                cairo_move_to(cr, x, yy);
                for (double xx = x; xx < x + w; xx += 10) {
                    cairo_line_to(cr, xx + 5, yy - 4);
                    cairo_line_to(cr, xx + 10, yy);
                }
            }
            cairo_stroke(cr);
            break;
        default:  // crosses
            for (double yy = y + 5; yy < y + h; yy += 10)
                for (double xx = x + 5; xx < x + w; xx += 10) {
                    cairo_move_to(cr, xx - 2.5, yy - 2.5);
                    cairo_line_to(cr, xx + 2.5, yy + 2.5);
                    cairo_move_to(cr, xx + 2.5, yy - 2.5);
                    cairo_line_to(cr, xx - 2.5, yy + 2.5);
                }
            cairo_stroke(cr);
            break;
    }
    cairo_restore(cr);
}

// Ten corners, 36 degrees apart, alternate between the outer and the inner radius, starting with
// an outer one straight up.
void star(cairo_t* cr, double cx, double cy, double outer, double inner) {
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? inner : outer;
        const double a = -M_PI / 2 + i * M_PI / 5;
        if (i == 0)
            cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        else
            cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(cr);
}

void coin(cairo_t* cr, double cx, double cy, double r) {
    // A darker disc set slightly lower shows as the coin's edge, so the drawing reaches 1.12 r
    // below the centre.
    cairo_arc(cr, cx, cy + r * 0.12, r, 0, 2 * M_PI);
    setColour(cr, kGold.darker(0.45));
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    // The bright spot sits up and to the left: for r = 10 it is 3 off the centre both ways, with
    // radius 1.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.3, r * 0.1, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 0.95, 0.6);
    cairo_pattern_add_color_stop_rgb(p, 1, kGold.r * 0.85, kGold.g * 0.8, kGold.b * 0.6);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_arc(cr, cx, cy, r * 0.68, 0, 2 * M_PI);
    setColour(cr, kGold.darker(0.35), 0.8);
    // Below a radius of about 4.2 the ring keeps a width of 0.5 instead of thinning away.
    cairo_set_line_width(cr, std::max(0.5, r * 0.12));
    cairo_stroke(cr);
}

void gear(cairo_t* cr, double cx, double cy, double r, int teeth, const RGB& c) {
    cairo_new_path(cr);
    // Slices alternate between tooth and gap. Trimming 0.08 radians off both ends of a slice
    // slopes the flanks, so M_PI / teeth must exceed 0.16: up to 19 teeth.
    for (int i = 0; i < teeth * 2; ++i) {
        const double a0 = i * M_PI / teeth, a1 = (i + 1) * M_PI / teeth;
        const double rr = (i % 2) ? r * 0.78 : r;
        cairo_line_to(cr, cx + rr * std::cos(a0 + 0.08), cy + rr * std::sin(a0 + 0.08));
        cairo_line_to(cr, cx + rr * std::cos(a1 - 0.08), cy + rr * std::sin(a1 - 0.08));
    }
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    // Running against the outline makes the winding cancel, which leaves the hub open under
    // cairo's default fill rule.
    cairo_arc_negative(cr, cx, cy, r * 0.3, 2 * M_PI, 0);
    setColour(cr, c);
    cairo_fill_preserve(cr);
    setColour(cr, c.darker(0.5));
    cairo_set_line_width(cr, std::max(0.5, r * 0.08));
    cairo_stroke(cr);
}

void text(cairo_t* cr, const std::string& s, double x, double y, double w, double h, double size, const RGB& c,
          double alpha, const char* family, const char* weight) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    const std::string desc = std::string(family) + " " + weight + " " + std::to_string(size) + "px";
    PangoFontDescription* fd = pango_font_description_from_string(desc.c_str());
    // Replaces the size given in the description string; pango counts in units of 1 / PANGO_SCALE.
    pango_font_description_set_absolute_size(fd, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, fd);
    pango_layout_set_text(layout, s.c_str(), -1);
    PangoRectangle ink, logical;
    // The ink box is measured from the layout's origin, so its own offset is subtracted too: ink
    // 10 wide at offset 1 in a box 20 wide starts the layout at 5 - 1 = 4.
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    // Centre the ink, not the line box: digits then sit in the middle of a tile.
    cairo_move_to(cr, x + (w - ink.width) / 2 - ink.x, y + (h - ink.height) / 2 - ink.y);
    setColour(cr, c, alpha);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(fd);
    g_object_unref(layout);
}

void woodGrain(cairo_t* cr, double x, double y, double w, double h, unsigned seed) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    // The same seed gives the same grain on each run. Unsigned overflow wraps by definition, and
    // adding or reordering a next() call changes every line after it.
    unsigned state = seed * 2654435761u + 1;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // Drops the low 8 bits and scales the remaining 24 to a number from 0 up to, but not
        // including, 1.
        return (state >> 8) / double(1u << 24);
    };
    cairo_set_line_width(cr, 0.8);
    // Lines lie 3 to 7 apart. Each sways by up to 3.5, and the clip cuts what leaves the
    // rectangle.
    for (double yy = y; yy < y + h; yy += 3 + next() * 4) {
        cairo_move_to(cr, x, yy);
        const double amp = 1 + next() * 2.5, phase = next() * 6;
        for (double xx = x; xx <= x + w; xx += 8) cairo_line_to(cr, xx, yy + amp * std::sin(xx / 23 + phase));
        setColour(cr, kWoodDark, 0.10 + next() * 0.15);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

}  // namespace art
