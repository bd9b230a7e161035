// Score views: the flip digits of the expedition boxes and of the totals, the
// box lids (five frames from open to closed), the gears and the lit coins
// that count the bets.
#include <cmath>

#include "ArtKit.h"

namespace art {

namespace {

constexpr double kBoxW = 45, kBoxH = 29;
const char kDigitChars[] = "0123456789-_";

std::string side(bool local) { return local ? "p" : "o"; }

void flipDigit(cairo_t* cr, char ch, double w, double h, const RGB& rim) {
    fillRounded(cr, 0.3, 0.3, w - 0.6, h - 0.6, 1.5, kInk.darker(0.3));
    roundedRect(cr, 0.8, 0.8, w - 1.6, h - 1.6, 1.2);
    fillVertical(cr, 0.8, kInk.lighter(0.12), h - 0.8, kInk.darker(0.2));
    strokeRounded(cr, 0.4, 0.4, w - 0.8, h - 0.8, 1.5, 0.7, rim, 0.9);
    if (ch != '_') text(cr, std::string(1, ch), 0, 0, w, h, h * 0.78, kCream, 1.0, "DejaVu Sans Condensed", "Bold");
    cairo_move_to(cr, 1, h / 2);
    cairo_line_to(cr, w - 1, h / 2);
    setColour(cr, {0, 0, 0}, 0.45);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
}

// Frame 0 is open (only the rim), frame 4 closed; in between the lid slides
// down over the digits like a shutter.
void lid(cairo_t* cr, int colour, int frame) {
    const double covered = kBoxH * frame / 4.0;
    if (covered > 0) {
        roundedRect(cr, 1, 1, kBoxW - 2, covered - 1 > 1 ? covered - 1 : 1, 3);
        fillVertical(cr, 0, kWood.lighter(0.1), kBoxH, kWoodDark);
        woodGrain(cr, 1, 1, kBoxW - 2, covered - 1, colour + 3);
        for (double y = 7; y < covered; y += 7) {
            cairo_move_to(cr, 3, y);
            cairo_line_to(cr, kBoxW - 3, y);
        }
        setColour(cr, kWoodDark, 0.7);
        cairo_set_line_width(cr, 0.8);
        cairo_stroke(cr);
        if (frame == 4) {
            cairo_arc(cr, kBoxW / 2, kBoxH / 2, 9, 0, 2 * M_PI);
            setColour(cr, expeditionMain(colour));
            cairo_fill(cr);
            emblem(cr, colour, kBoxW / 2, kBoxH / 2, 13, expeditionDeep(colour));
        }
    }
    strokeRounded(cr, 1, 1, kBoxW - 2, kBoxH - 2, 3, 2, kBrass);
    strokeRounded(cr, 0.5, 0.5, kBoxW - 1, kBoxH - 1, 3.5, 0.6, kWoodDark);
}

// Three coins edge-on in a column of 24 points. Their places fit the coin
// mask's steps: one coin above y 12 for the local player, below it for the
// opponent (the mask is turned for the local player).
void litCoins(cairo_t* cr, bool local) {
    const double local_y[3] = {3.5, 15.5, 21.5};
    for (double y : local_y) {
        const double cy = local ? y : 24 - y;
        cairo_save(cr);
        cairo_translate(cr, 7, cy);
        cairo_scale(cr, 1, 0.42);
        coin(cr, 0, 0, 6);
        cairo_restore(cr);
    }
    cairo_arc(cr, 7, 12, 7, 0, 2 * M_PI);
    cairo_pattern_t* glow = cairo_pattern_create_radial(7, 12, 1, 7, 12, 12);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1, 0.9, 0.5, 0.25);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1, 0.9, 0.5, 0.0);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
}

}  // namespace

void addScoreArt(Pictures& out) {
    for (bool local : {true, false}) {
        for (int c = 0; c < 5; ++c) {
            const std::string cs = std::to_string(c);
            for (const char* p = kDigitChars; *p; ++p) {
                const char ch = *p;
                out.push_back({"flipper_digit_" + std::string(1, ch) + "_" + cs + "_" + side(local), 10, 16,
                               [=](cairo_t* cr) { flipDigit(cr, ch, 10, 16, expeditionMain(c)); }});
            }
            for (int frame = 0; frame <= 4; ++frame)
                out.push_back({"coverAnim_" + side(local) + cs + "_frame" + std::to_string(frame), kBoxW, kBoxH,
                               [=](cairo_t* cr) { lid(cr, c, frame); }});
            out.push_back({"Gear_" + side(local) + cs, 13, 13,
                           [](cairo_t* cr) { gear(cr, 6.5, 6.5, 6.2, 8, kBrass); }});
            out.push_back({"lit_coins_" + cs + "_" + side(local), 14, 24, [=](cairo_t* cr) { litCoins(cr, local); }});
        }
        for (const char* p = kDigitChars; *p; ++p) {
            const char ch = *p;
            out.push_back({"total_flipper_digit_" + std::string(1, ch) + "_2_" + side(local), 8, 14,
                           [=](cairo_t* cr) { flipDigit(cr, ch, 8, 14, kGold); }});
        }
    }
    out.push_back({"lit_coin_mask", 14, 24, [](cairo_t* cr) {
                       cairo_rectangle(cr, 0, 0, 14, 24);
                       setColour(cr, {0, 0, 0});
                       cairo_fill(cr);
                   }});
}

}  // namespace art
