// Medals of the achievements (by the level they belong to: wood, bronze,
// silver, gold, and a general one for achievements outside the levels) and
// the chalices that show a player's level.
#include <cmath>

#include "ArtKit.h"

namespace art {

namespace {

struct Metal {
    const char* medal;
    const char* chalice;  // nullptr: no chalice of this metal
    RGB light, main, deep;
};

const Metal kMetals[] = {
    {"AchievementWood", "LevelChaliceWood", {0.72, 0.52, 0.32}, kWood, kWoodDark},
    {"AchievementBronze", "LevelChaliceBronze", {0.93, 0.66, 0.42}, {0.72, 0.45, 0.2}, {0.42, 0.24, 0.08}},
    {"AchievementSilver", "LevelChaliceSilver", {0.96, 0.96, 0.97}, {0.74, 0.76, 0.79}, {0.42, 0.44, 0.48}},
    {"AchievementGold", "LevelChaliceGold", {1.0, 0.92, 0.55}, kGold, {0.6, 0.42, 0.08}},
    {"AchievementGeneral", nullptr, {0.75, 0.85, 0.95}, {0.35, 0.5, 0.7}, {0.15, 0.25, 0.4}},
};

void medal(cairo_t* cr, const Metal& m) {
    // Ribbon behind the disc.
    for (int side : {-1, 1}) {
        cairo_move_to(cr, 32 + side * 4, 2);
        cairo_line_to(cr, 32 + side * 16, 2);
        cairo_line_to(cr, 32 + side * 9, 30);
        cairo_line_to(cr, 32 - side * 3, 30);
        cairo_close_path(cr);
        setColour(cr, side < 0 ? RGB{0.62, 0.12, 0.12} : RGB{0.15, 0.28, 0.55});
        cairo_fill(cr);
    }
    cairo_arc(cr, 32, 38, 22, 0, 2 * M_PI);
    fillVertical(cr, 16, m.light, 60, m.main.darker(0.1));
    cairo_arc(cr, 32, 38, 22, 0, 2 * M_PI);
    setColour(cr, m.deep);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
    cairo_arc(cr, 32, 38, 16.5, 0, 2 * M_PI);
    setColour(cr, m.deep, 0.6);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    star(cr, 32, 38.5, 12, 5);
    setColour(cr, m.deep);
    cairo_fill_preserve(cr);
    setColour(cr, m.light, 0.5);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
}

void chalice(cairo_t* cr, const Metal& m) {
    // Cup, stem and foot, shaded from left to right.
    cairo_move_to(cr, 12, 6);
    cairo_line_to(cr, 52, 6);
    cairo_curve_to(cr, 52, 26, 44, 36, 35, 38);
    cairo_line_to(cr, 35, 48);
    cairo_curve_to(cr, 35, 52, 46, 54, 48, 59);
    cairo_line_to(cr, 16, 59);
    cairo_curve_to(cr, 18, 54, 29, 52, 29, 48);
    cairo_line_to(cr, 29, 38);
    cairo_curve_to(cr, 20, 36, 12, 26, 12, 6);
    cairo_close_path(cr);
    cairo_pattern_t* shade = cairo_pattern_create_linear(12, 0, 52, 0);
    cairo_pattern_add_color_stop_rgb(shade, 0, m.main.r, m.main.g, m.main.b);
    cairo_pattern_add_color_stop_rgb(shade, 0.35, m.light.r, m.light.g, m.light.b);
    cairo_pattern_add_color_stop_rgb(shade, 1, m.deep.r, m.deep.g, m.deep.b);
    cairo_set_source(cr, shade);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(shade);
    setColour(cr, m.deep);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    // The rim and a band with a star.
    cairo_move_to(cr, 12, 6);
    cairo_line_to(cr, 52, 6);
    setColour(cr, m.light);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    star(cr, 32, 19, 7, 3);
    setColour(cr, m.deep, 0.85);
    cairo_fill(cr);
}

}  // namespace

void goldMedal(cairo_t* cr) { medal(cr, kMetals[3]); }

void addAchievementArt(Pictures& out) {
    for (const Metal& m : kMetals) {
        out.push_back({m.medal, 64, 64, [&m](cairo_t* cr) { medal(cr, m); }});
        if (m.chalice) out.push_back({m.chalice, 64, 64, [&m](cairo_t* cr) { chalice(cr, m); }});
    }
}

}  // namespace art
