// The tutorial's speech bubbles: the chat bubble's body and its tail, which
// the bubble puts under the point its anchor names (the tutor's photo), the
// three dots that say more is coming, and the small hint bubble whose tip is
// at (131, 0).
#include <cmath>

#include "ArtKit.h"

namespace art {

namespace {

// A rounded body below a tail whose tip is at (tipX, 0).
void tailedBubble(cairo_t* cr, double w, double h, double tipX, double tail) {
    auto outline = [&] {
        roundedRect(cr, 2, tail, w - 4, h - tail - 2, 16);
        cairo_move_to(cr, tipX - 12, tail + 1);
        cairo_line_to(cr, tipX, 1);
        cairo_line_to(cr, tipX + 14, tail + 1);
        cairo_close_path(cr);
    };
    outline();
    fillVertical(cr, 0, kCream, h, kParchment);
    roundedRect(cr, 2, tail, w - 4, h - tail - 2, 16);
    cairo_set_line_width(cr, 1.5);
    setColour(cr, kWood, 1);
    cairo_stroke(cr);
}

// The chat bubble's tail alone, tip at (w / 2, 1): it is laid over the body's
// top edge, whose line its foot covers.
void bubbleTail(cairo_t* cr, double w, double h) {
    cairo_move_to(cr, w / 2 - 12, h);
    cairo_line_to(cr, w / 2, 1);
    cairo_line_to(cr, w / 2 + 12, h);
    cairo_close_path(cr);
    setColour(cr, kCream, 1);
    cairo_fill(cr);
    cairo_move_to(cr, w / 2 - 12, h - 1.5);
    cairo_line_to(cr, w / 2, 1);
    cairo_line_to(cr, w / 2 + 12, h - 1.5);
    cairo_set_line_width(cr, 1.5);
    setColour(cr, kWood, 1);
    cairo_stroke(cr);
}

}  // namespace

void addTutorialArt(Pictures& out) {
    // The body below 22 points left clear for the tail.
    out.push_back({"TutorialHintBackgroundSingle", 320, 114, [](cairo_t* cr) {
                       roundedRect(cr, 2, 22, 316, 90, 16);
                       fillVertical(cr, 22, kCream, 114, kParchment);
                       roundedRect(cr, 2, 22, 316, 90, 16);
                       cairo_set_line_width(cr, 1.5);
                       setColour(cr, kWood, 1);
                       cairo_stroke(cr);
                   }});
    out.push_back({"TutorialHintTail", 28, 25, [](cairo_t* cr) { bubbleTail(cr, 28, 25); }});
    out.push_back({"TutorialMore", 30, 10, [](cairo_t* cr) {
                       for (int i = 0; i < 3; ++i) cairo_arc(cr, 5 + i * 10, 5, 3, 0, 2 * M_PI);
                       setColour(cr, kInk, 1);
                       cairo_fill(cr);
                   }});
    out.push_back({"HintTextBubble", 195, 98, [](cairo_t* cr) { tailedBubble(cr, 195, 98, 131, 16); }});
}

}  // namespace art
