// Portraits of the computer personas and the placeholders for unknown and
// online players: a head and shoulders in the persona's colours.
#include <cmath>

#include "ArtKit.h"

namespace art {

namespace {

struct Persona {
    const char* name;
    RGB backdrop, coat, hair;
    const char* initial;
};

void portrait(cairo_t* cr, const Persona& p) {
    const double s = 64;
    cairo_rectangle(cr, 0, 0, s, s);
    fillVertical(cr, 0, p.backdrop.lighter(0.3), s, p.backdrop.darker(0.2));
    // Shoulders and head.
    cairo_move_to(cr, 6, s);
    cairo_curve_to(cr, 8, 44, 20, 40, 32, 40);
    cairo_curve_to(cr, 44, 40, 56, 44, 58, s);
    cairo_close_path(cr);
    setColour(cr, p.coat);
    cairo_fill(cr);
    cairo_arc(cr, 32, 27, 12, 0, 2 * M_PI);
    setColour(cr, {0.93, 0.76, 0.6});
    cairo_fill(cr);
    cairo_arc(cr, 32, 24, 12.5, M_PI, 2 * M_PI);
    setColour(cr, p.hair);
    cairo_fill(cr);
    text(cr, p.initial, 4, 44, 20, 18, 13, kCream, 0.9, "DejaVu Serif", "Bold");
}

}  // namespace

void addAvatarArt(Pictures& out) {
    static const Persona personas[] = {
        {"AvatarKorvel_AI1", {0.35, 0.45, 0.6}, {0.2, 0.25, 0.4}, {0.3, 0.2, 0.1}, "K"},
        {"AvatarKorvel_AI2", {0.5, 0.3, 0.5}, {0.3, 0.12, 0.3}, {0.15, 0.1, 0.05}, "K"},
        {"AvatarOsgar_AI1", {0.55, 0.45, 0.25}, {0.45, 0.2, 0.1}, {0.75, 0.75, 0.75}, "O"},
        {"AvatarWendra_AI1", {0.3, 0.55, 0.4}, {0.15, 0.4, 0.25}, {0.65, 0.35, 0.1}, "W"},
        {"AvatarHadrik_AI1", {0.6, 0.35, 0.3}, {0.4, 0.15, 0.1}, {0.2, 0.15, 0.1}, "H"},
        {"AvatarServant_128", {0.45, 0.4, 0.35}, {0.25, 0.22, 0.2}, {0.4, 0.3, 0.2}, "S"},
        {"AvatarUnknown_128", {0.5, 0.5, 0.5}, {0.3, 0.3, 0.3}, {0.25, 0.25, 0.25}, "?"},
        {"AvatarOnlineOpponentUnkown", {0.25, 0.45, 0.7}, {0.15, 0.25, 0.45}, {0.2, 0.2, 0.3}, "?"},
    };
    for (const Persona& p : personas)
        out.push_back({p.name, 64, 64, [&p](cairo_t* cr) { portrait(cr, p); }});
}

}  // namespace art
