// The table itself: background, discard row, draw pile, lane lights, the
// top bar's buttons and frames, masks, game-end overlays, the help graphics
// and the next-table corner.
#include <cmath>

#include "ArtKit.h"

namespace art {

namespace {

void tableBackground(cairo_t* cr) {
    cairo_rectangle(cr, 0, 0, 320, 720);
    fillVertical(cr, 0, kWood.lighter(0.08), 720, kWood.darker(0.1));
    woodGrain(cr, 0, 0, 320, 720, 11);
    // The felt mat under the expeditions and the discard row.
    roundedRect(cr, 0, 104, 320, 300, 0);
    fillVertical(cr, 104, kFelt.lighter(0.08), 404, kFelt.darker(0.1));
    for (double y : {104.0, 404.0}) {
        cairo_rectangle(cr, 0, y - 2, 320, 4);
        setColour(cr, kBrass, 0.8);
        cairo_fill(cr);
    }
    // Faint lanes under the five tracks, as wide as a track.
    const double lanes[5] = {34, 98, 159.5, 222, 286};
    for (double x : lanes) {
        cairo_rectangle(cr, x - 28, 150, 56, 200);
        setColour(cr, {0, 0, 0}, 0.12);
        cairo_fill(cr);
    }
}

void discardRow(cairo_t* cr) {
    roundedRect(cr, 2, 2, 316, 74, 10);
    fillVertical(cr, 2, kWoodDark.lighter(0.1), 76, kWoodDark);
    strokeRounded(cr, 2, 2, 316, 74, 10, 1.5, kBrass, 0.8);
    for (int t = 0; t < 5; ++t) {  // a coloured tray under each pile
        const double cx = 33 + 64 * t;
        fillRounded(cr, cx - 29, 7, 58, 64, 6, expeditionMain(t), 0.35);
        strokeRounded(cr, cx - 29, 7, 58, 64, 6, 1, expeditionMain(t), 0.9);
        emblem(cr, t, cx, 39, 22, expeditionMain(t).lighter(0.2));
    }
}

// Face-down cards: more layers for a fuller pile (1 to 4).
void drawStack(cairo_t* cr, int fullness) {
    const int layers = fullness * 2;
    for (int i = layers; i >= 0; --i) {
        cairo_save(cr);
        cairo_translate(cr, 36 + i * 0.9, 48 + i * 1.2);
        cairo_rotate(cr, -0.14 + i * 0.012);
        roundedRect(cr, -27, -38, 54, 76, 5);
        if (i == 0) {
            fillVertical(cr, -38, kWood.lighter(0.1), 38, kWoodDark);
            woodGrain(cr, -27, -38, 54, 76, 5);
            strokeRounded(cr, -24, -35, 48, 70, 3, 1, kGold, 0.8);
        } else {
            setColour(cr, kCream.darker(0.08 + 0.02 * i));
            cairo_fill(cr);
        }
        strokeRounded(cr, -27, -38, 54, 76, 5, 0.8, kInk, 0.8);
        cairo_restore(cr);
    }
}

void laneLight(cairo_t* cr, int colour) {
    cairo_pattern_t* p = cairo_pattern_create_radial(30, 12, 1, 30, 12, 30);
    const RGB c = expeditionMain(colour).lighter(0.3);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 0.9, 0.95);
    cairo_pattern_add_color_stop_rgba(p, 0.3, c.r, c.g, c.b, 0.8);
    cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0.0);
    cairo_save(cr);
    cairo_scale(cr, 1, 0.4);
    cairo_arc(cr, 30, 30, 30, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// A curved arrow, gold on a dark edge so that it shows on cloth, wood and cards alike.
void arrow(cairo_t* cr, double x0, double y0, double x1, double y1, const RGB& c) {
    const double a = std::atan2(y1 - y0, x1 - x0);
    const auto shaft = [&] {
        cairo_move_to(cr, x0, y0);
        cairo_curve_to(cr, (x0 + x1) / 2, y0, x1 - 10 * std::cos(a), (y0 + y1) / 2, x1 - 8 * std::cos(a),
                       y1 - 8 * std::sin(a));
    };
    const auto head = [&] {
        cairo_move_to(cr, x1, y1);
        cairo_line_to(cr, x1 - 14 * std::cos(a - 0.5), y1 - 14 * std::sin(a - 0.5));
        cairo_line_to(cr, x1 - 14 * std::cos(a + 0.5), y1 - 14 * std::sin(a + 0.5));
        cairo_close_path(cr);
    };
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    shaft();
    setColour(cr, kInk, 0.8);
    cairo_set_line_width(cr, 8);
    cairo_stroke(cr);
    head();
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    shaft();
    setColour(cr, c, 1);
    cairo_set_line_width(cr, 5);
    cairo_stroke(cr);
    head();
    cairo_fill(cr);
}

// A pointing hand whose fingertip is at (x, y), `size` times the full hand
// (40 points from tip to wrist): pointing up, its palm below, or pointing
// down, its palm above. With taps, short strokes beside the tip say "here".
void finger(cairo_t* cr, double x, double y, double size, bool down = false, bool taps = false) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, size, size);
    const double palm = down ? -40 : 16, tip = down ? -26 : 0;
    fillRounded(cr, -7, tip, 14, 26, 7, kCream);
    fillRounded(cr, -13, palm, 26, 24, 9, kCream);
    strokeRounded(cr, -7, tip, 14, 26, 7, 1.2, kInk);
    strokeRounded(cr, -13, palm, 26, 24, 9, 1.2, kInk);
    if (taps) {
        const double d = down ? -1 : 1;
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, 2.5);
        setColour(cr, kGold, 1);
        for (const double side : {-1.0, 1.0}) {
            cairo_move_to(cr, side * 11, d * 2);
            cairo_line_to(cr, side * 17, d * 4);
            cairo_move_to(cr, side * 10, -d * 6);
            cairo_line_to(cr, side * 16, -d * 10);
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void roundButton(cairo_t* cr, double size) {
    cairo_arc(cr, size / 2, size / 2, size / 2 - 1.5, 0, 2 * M_PI);
    fillVertical(cr, 0, kWood.lighter(0.3), size, kWoodDark);
    cairo_arc(cr, size / 2, size / 2, size / 2 - 1.5, 0, 2 * M_PI);
    setColour(cr, kBrass);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
}

void leaves(cairo_t* cr) {
    for (int i = 0; i < 16; ++i) {
        const double x = 12 + std::fmod(i * 29.0, 80), y = 6 + std::fmod(i * 41.0, 70), a = i * 0.9;
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, a);
        emblem(cr, 3, 0, 0, 34, RGB{0.15, 0.38 + 0.03 * (i % 4), 0.12});
        cairo_restore(cr);
    }
}

void endOverlay(cairo_t* cr, double h, bool top) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(p, 0, 0.05, 0.03, 0.02, top ? 0.85 : 0.0);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.05, 0.03, 0.02, top ? 0.0 : 0.85);
    cairo_rectangle(cr, 0, 0, 320, h);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

}  // namespace

void addTableArt(Pictures& out) {
    out.push_back({"GameViewBackground", 320, 720, tableBackground});
    out.push_back({"DiscardPilesBackground", 320, 78, discardRow});
    for (int s = 1; s <= 4; ++s)
        out.push_back({"DrawStack" + std::to_string(s), 72, 100, [s](cairo_t* cr) { drawStack(cr, s); }});
    for (int t = 0; t < 5; ++t)
        out.push_back({"LaneLight_" + std::to_string(t), 60, 24, [t](cairo_t* cr) { laneLight(cr, t); }});
    out.push_back({"AvatarOverlayMask", 46, 46, [](cairo_t* cr) {
                       cairo_arc(cr, 23, 23, 22.5, 0, 2 * M_PI);
                       setColour(cr, {0, 0, 0});
                       cairo_fill(cr);
                   }});
    out.push_back({"OpponentPhotoFrame", 56, 56, [](cairo_t* cr) {
                       cairo_arc(cr, 28, 28, 27, 0, 2 * M_PI);
                       cairo_arc_negative(cr, 28, 28, 22, 2 * M_PI, 0);
                       fillVertical(cr, 0, kBrass.lighter(0.35), 56, kBrass.darker(0.35));
                   }});
    out.push_back({"GameViewCardSlotMask", 130, 180, [](cairo_t* cr) {
                       cairo_pattern_t* p = cairo_pattern_create_radial(65, 90, 10, 65, 90, 90);
                       cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 1);
                       cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
                       cairo_rectangle(cr, 0, 0, 130, 180);
                       cairo_set_source(cr, p);
                       cairo_fill(cr);
                       cairo_pattern_destroy(p);
                   }});
    out.push_back({"GameEndOverlayTop", 320, 120, [](cairo_t* cr) { endOverlay(cr, 120, true); }});
    out.push_back({"GameEndOverlayBottom", 320, 220, [](cairo_t* cr) { endOverlay(cr, 220, false); }});
    out.push_back({"BackButtonBackground", 62, 28, [](cairo_t* cr) {
                       roundedRect(cr, 1, 1, 60, 26, 6);
                       fillVertical(cr, 1, kWood.lighter(0.3), 27, kWoodDark);
                       strokeRounded(cr, 1, 1, 60, 26, 6, 1.2, kBrass);
                   }});
    out.push_back({"InfoButton", 24, 24, [](cairo_t* cr) {
                       roundButton(cr, 24);
                       text(cr, "i", 0, 0, 24, 24, 15, kCream, 1.0, "DejaVu Serif", "Bold Italic");
                   }});
    // The help graphics sit where the table centres them (the draw pile's at
    // the bottom right, the others from it); what they show lies where the
    // finger should go, and the rest of each picture is clear: nothing of
    // the table but the place meant is hidden.
    // A finger tapping the top of the draw pile, below the red discard pile.
    out.push_back({"DrawCardMoveGraphic", 96, 70, [](cairo_t* cr) { finger(cr, 64, 57, 0.75, true, true); }});
    // A finger taking a card at the hand's upper edge and an arrow up onto
    // the table, all above the hand and inside the screen's left edge.
    out.push_back({"PlayMoveGraphic", 70, 156, [](cairo_t* cr) {
                       arrow(cr, 50, 84, 50, 22, kGold);
                       finger(cr, 24, 50, 1);
                   }});
    // A finger tapping the laid card from above, over the empty cloth and
    // left of the middle, where the card's number stands: the number, the
    // track's score and the total stay in view.
    out.push_back({"UndoPlayMoveGraphic", 60, 252, [](cairo_t* cr) { finger(cr, 17, 56, 1, true, true); }});
    out.push_back({"UpperRightRoundButtonBackground", 54, 54, [](cairo_t* cr) { roundButton(cr, 54); }});
    out.push_back({"MainScreenNextTableBackground", 100, 76, [](cairo_t* cr) {
                       roundedRect(cr, 1, 1, 98, 74, 12);
                       fillVertical(cr, 1, kWood.lighter(0.3), 75, kWoodDark);
                       strokeRounded(cr, 1, 1, 98, 74, 12, 1.5, kBrass);
                   }});
    out.push_back({"GamePlayNextTableArrow", 12, 26, [](cairo_t* cr) {
                       cairo_move_to(cr, 10.5, 2), cairo_line_to(cr, 2, 13), cairo_line_to(cr, 10.5, 24);
                       setColour(cr, kCream);
                       cairo_set_line_width(cr, 3.5);
                       cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                       cairo_stroke(cr);
                   }});
    out.push_back({"OverlayLeavesUpperRight", 96, 84, leaves});
}

}  // namespace art
