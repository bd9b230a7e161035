// Cards: the back, the five faces (the value is drawn on top by the card view,
// into the dark medallion at the top left), their colour-blind forms, and the
// coins of a bet card.
#include <cmath>

#include "ArtKit.h"

namespace art {

namespace {

constexpr double kW = 100, kH = 140;

void cardOutline(cairo_t* cr, const RGB& border) {
    fillRounded(cr, 0.5, 0.5, kW - 1, kH - 1, 9, border);
    strokeRounded(cr, 0.5, 0.5, kW - 1, kH - 1, 9, 1, kInk, 0.8);
}

void cardFace(cairo_t* cr, int colour, bool colourBlind) {
    const RGB main = expeditionMain(colour), deep = expeditionDeep(colour);
    cardOutline(cr, kCream);
    roundedRect(cr, 5, 5, kW - 10, kH - 10, 6);
    fillVertical(cr, 5, main.lighter(0.18), kH - 5, main.darker(0.12));
    if (colourBlind) {
        roundedRect(cr, 5, 5, kW - 10, kH - 10, 6);
        colourPattern(cr, colour, 5, 5, kW - 10, kH - 10, deep, 0.22);
        cairo_new_path(cr);
    }
    strokeRounded(cr, 5, 5, kW - 10, kH - 10, 6, 1, deep, 0.6);
    // The medallion behind the value digits: dark on every colour, so the
    // white digits read on yellow and white cards too.
    fillRounded(cr, 7, 4, 37, 36, 7, deep, 0.95);
    strokeRounded(cr, 7, 4, 37, 36, 7, 1.2, kGold, 0.9);
    // The small emblem under the medallion stays visible in the hand's fan.
    if (colourBlind) {
        cairo_arc(cr, 25.5, 54, 12, 0, 2 * M_PI);
        setColour(cr, kCream);
        cairo_fill(cr);
        emblem(cr, colour, 25.5, 54, 19, deep);
    } else {
        emblem(cr, colour, 25.5, 53, 16, deep);
    }
    // The big emblem.
    if (colourBlind) {
        cairo_arc(cr, 58, 94, 30, 0, 2 * M_PI);
        setColour(cr, kCream, 0.9);
        cairo_fill(cr);
        emblem(cr, colour, 58, 94, 46, deep);
    } else {
        emblem(cr, colour, 58, 92, 56, deep.mix(main, 0.25));
    }
}

void cardBack(cairo_t* cr) {
    cardOutline(cr, kCream.darker(0.05));
    roundedRect(cr, 5, 5, kW - 10, kH - 10, 6);
    fillVertical(cr, 5, kWood.lighter(0.05), kH - 5, kWoodDark);
    woodGrain(cr, 5, 5, kW - 10, kH - 10, 7);
    strokeRounded(cr, 10, 10, kW - 20, kH - 20, 4, 1.5, kGold, 0.85);
    // A compass rose: the explorers' mark.
    const double cx = kW / 2, cy = kH / 2;
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4, len = (i % 2) ? 18 : 32;
        cairo_move_to(cr, cx + len * std::cos(a), cy + len * std::sin(a));
        cairo_line_to(cr, cx + 6 * std::cos(a + M_PI / 2), cy + 6 * std::sin(a + M_PI / 2));
        cairo_line_to(cr, cx + 6 * std::cos(a - M_PI / 2), cy + 6 * std::sin(a - M_PI / 2));
        cairo_close_path(cr);
        setColour(cr, (i % 2) ? kBrass : kGold, 0.95);
        cairo_fill(cr);
    }
    cairo_arc(cr, cx, cy, 22, 0, 2 * M_PI);
    setColour(cr, kGold, 0.8);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, 4, 0, 2 * M_PI);
    setColour(cr, kCream);
    cairo_fill(cr);
}

// Three coins, the bet's stake.
void coinStack(cairo_t* cr, double size) {
    const double r = size * 0.26;
    coin(cr, size * 0.34, size * 0.62, r);
    coin(cr, size * 0.66, size * 0.62, r);
    coin(cr, size * 0.5, size * 0.36, r);
}

// The place of an empty discard pile for colour-blind players: the colour's
// tray with its pattern and emblem under a dashed rim, shaped like the tray
// of the discard row and nothing like a card (no rim of paper, no value box).
void emptyDiscardPile(cairo_t* cr, int colour) {
    const RGB main = expeditionMain(colour), deep = expeditionDeep(colour);
    const double x = 4, y = 14, w = kW - 8, h = kH - 28, r = 11;
    fillRounded(cr, x, y, w, h, r, main, 0.55);
    roundedRect(cr, x, y, w, h, r);
    colourPattern(cr, colour, x, y, w, h, deep, 0.45);
    cairo_new_path(cr);
    roundedRect(cr, x + 2, y + 2, w - 4, h - 4, r - 2);
    const double dashes[] = {7, 5};
    cairo_set_dash(cr, dashes, 2, 0);
    setColour(cr, deep, 0.9);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_arc(cr, kW / 2, kH / 2, 27, 0, 2 * M_PI);
    setColour(cr, kCream, 0.75);
    cairo_fill(cr);
    emblem(cr, colour, kW / 2, kH / 2, 40, deep);
}

}  // namespace

void addCardArt(Pictures& out) {
    out.push_back({"CardBack", kW, kH, cardBack});
    for (int c = 0; c < 5; ++c) {
        out.push_back({"CardBase_" + std::to_string(c), kW, kH, [c](cairo_t* cr) { cardFace(cr, c, false); }});
        out.push_back({"CB_CardBase_" + std::to_string(c), kW, kH, [c](cairo_t* cr) { cardFace(cr, c, true); }});
        out.push_back({"CB_EmptyDiscardPile_" + std::to_string(c), kW, kH, [c](cairo_t* cr) { emptyDiscardPile(cr, c); }});
        // The small board representation of a card: a strip of its colour.
        out.push_back({"ExampleTrack_" + std::to_string(c), 20, 44, [c](cairo_t* cr) {
                           roundedRect(cr, 0, 0, 20, 44, 3);
                           fillVertical(cr, 0, expeditionLight(c), 44, expeditionMain(c));
                           emblem(cr, c, 10, 34, 12, expeditionDeep(c));
                       }});
    }
    out.push_back({"CardCoins", 40, 40, [](cairo_t* cr) { coinStack(cr, 40); }});
    out.push_back({"CardCoinsSolid", 30, 30, [](cairo_t* cr) { coinStack(cr, 30); }});
}

}  // namespace art
