// Emoticons: the ten faces (0 none to 9 heart), the badge each player's last
// emoticon sits on, the chooser button and the speech bubble of the chooser.
#include <cmath>
#include <cstdio>

#include "ArtKit.h"

namespace art {

namespace {

// Side of the square each face is drawn in. face() takes its centre from it (15), but its radius
// and the offsets of eyes and mouths are fixed numbers, so a larger value moves the face without
// enlarging it. The disc's radius of 13 plus half its one-unit outline reaches 13.5, which leaves
// 1.5 free at every edge.
constexpr double kFace = 30;

// Expects an empty path: with a current point left over, cairo_arc would first draw a line from it
// to the circle. The fill empties the path again, so calls can follow each other.
void eye(cairo_t* cr, double x, double y, double r) {
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    setColour(cr, kInk);
    cairo_fill(cr);
}

// Strokes the path the caller has built and empties it. Colour, width and the round cap stay set
// in the context afterwards, so a later plain cairo_stroke would inherit them.
void stroke(cairo_t* cr, double width, const RGB& c) {
    setColour(cr, c);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

// Two mirrored curves, from the bottom tip up to the notch and back down. The control points lie
// 0.9 s to the side, but the curve itself reaches only about 0.52 s: with s = 26 the heart is some
// 27 wide and still fits a picture of 30.
void heart(cairo_t* cr, double cx, double cy, double s, const RGB& c) {
    cairo_move_to(cr, cx, cy + s * 0.45);
    cairo_curve_to(cr, cx - s * 0.9, cy - s * 0.15, cx - s * 0.45, cy - s * 0.8, cx, cy - s * 0.3);
    cairo_curve_to(cr, cx + s * 0.45, cy - s * 0.8, cx + s * 0.9, cy - s * 0.15, cx, cy + s * 0.45);
    setColour(cr, c);
    cairo_fill(cr);
}

// Types 9 and 0 draw their own shape and return early; the others share the shaded disc and get
// their features from the switch. A number without a case would end up as a plain disc.
void face(cairo_t* cr, int type) {
    const double c = kFace / 2, r = 13;
    if (type == 9) {  // heart
        heart(cr, c, c + 1, 26, {0.85, 0.12, 0.2});
        heart(cr, c - 4, c - 4, 6, {1, 0.6, 0.65});
        return;
    }
    cairo_arc(cr, c, c, r, 0, 2 * M_PI);
    if (type == 0) {  // none: an empty dashed outline
        const double dashes[] = {3, 2};
        // The round caps of stroke() lengthen each dash by half the line width at both ends: 3 on
        // and 2 off at width 1.5 shows as 4.5 on and 0.5 off.
        cairo_set_dash(cr, dashes, 2, 0);
        stroke(cr, 1.5, kCream.darker(0.35));
        // Back to a solid line before the mouth is drawn, as the dash setting outlives the stroke.
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_move_to(cr, c - 5, c + 4);
        cairo_line_to(cr, c + 5, c + 4);
        stroke(cr, 1.5, kCream.darker(0.35));
        return;
    }
    const RGB skin = type == 4 ? RGB{0.95, 0.45, 0.25} : RGB{1.0, 0.82, 0.25};
    // The light starts in a small circle up and to the left of the centre, at (11, 10), and fades
    // to the plain skin colour at the rim, which makes the disc look like a ball.
    cairo_pattern_t* p = cairo_pattern_create_radial(c - 4, c - 5, 2, c, c, r);
    cairo_pattern_add_color_stop_rgb(p, 0, skin.lighter(0.5).r, skin.lighter(0.5).g, skin.lighter(0.5).b);
    cairo_pattern_add_color_stop_rgb(p, 1, skin.r, skin.g, skin.b);
    cairo_set_source(cr, p);
    // Keeps the circle as the current path, because the outline below strokes the same one.
    cairo_fill_preserve(cr);
    // Gives up only this function's reference; the context holds its own for as long as the
    // pattern is its source.
    cairo_pattern_destroy(p);
    stroke(cr, 1, skin.darker(0.45));
    switch (type) {
        case 1:  // smile
            eye(cr, c - 4.5, c - 3, 1.8), eye(cr, c + 4.5, c - 3, 1.8);
            // Cairo's angles grow from the right towards the bottom, so 0.3 to pi - 0.3 runs
            // through the lowest point and gives a smile.
            cairo_arc(cr, c, c + 1, 6.5, 0.3, M_PI - 0.3);
            stroke(cr, 1.8, kInk);
            break;
        case 2:  // cry
            eye(cr, c - 4.5, c - 3, 1.8), eye(cr, c + 4.5, c - 3, 1.8);
            // The frown is the upper part of a circle whose centre lies well below the mouth:
            // centre c + 9 and radius 5 put its highest point at c + 4.
            cairo_arc(cr, c, c + 9, 5, M_PI + 0.5, 2 * M_PI - 0.5);
            stroke(cr, 1.8, kInk);
            cairo_move_to(cr, c - 5, c);
            cairo_curve_to(cr, c - 7, c + 4, c - 3, c + 5, c - 5, c);
            setColour(cr, {0.3, 0.6, 1});
            cairo_fill(cr);
            // The round lower end of the tear. It needs no colour of its own, since the fill
            // before it leaves the blue as the source.
            cairo_arc(cr, c - 5, c + 3.2, 1.8, 0, 2 * M_PI);
            cairo_fill(cr);
            break;
        case 3:  // tongue
            eye(cr, c - 4.5, c - 3, 1.8), eye(cr, c + 4.5, c - 3, 1.8);
            cairo_move_to(cr, c - 6, c + 3);
            cairo_line_to(cr, c + 6, c + 3);
            stroke(cr, 1.8, kInk);
            // Half a circle, from right to left through the bottom; the fill closes it with a
            // straight upper edge.
            cairo_arc(cr, c + 1.5, c + 5.5, 3, 0, M_PI);
            setColour(cr, {0.9, 0.3, 0.35});
            cairo_fill(cr);
            break;
        case 4:  // angry
            eye(cr, c - 4.5, c - 1.5, 1.8), eye(cr, c + 4.5, c - 1.5, 1.8);
            // The brows fall towards the nose, from c - 7 outside to c - 4 inside. Each move
            // starts a separate line, so one stroke draws both.
            cairo_move_to(cr, c - 8, c - 7), cairo_line_to(cr, c - 2, c - 4);
            cairo_move_to(cr, c + 8, c - 7), cairo_line_to(cr, c + 2, c - 4);
            stroke(cr, 1.8, kInk);
            cairo_arc(cr, c, c + 10, 5.5, M_PI + 0.6, 2 * M_PI - 0.6);
            stroke(cr, 1.8, kInk);
            break;
        case 5:  // surprised
            eye(cr, c - 4.5, c - 4, 2.2), eye(cr, c + 4.5, c - 4, 2.2);
            cairo_arc(cr, c, c + 5, 3.2, 0, 2 * M_PI);
            stroke(cr, 1.8, kInk);
            break;
        case 6:  // wink
            eye(cr, c - 4.5, c - 3, 1.8);
            cairo_move_to(cr, c + 2, c - 3), cairo_line_to(cr, c + 7, c - 3);
            stroke(cr, 1.8, kInk);
            cairo_arc(cr, c, c + 1, 6.5, 0.3, M_PI - 0.3);
            stroke(cr, 1.8, kInk);
            break;
        case 7:  // sad
            eye(cr, c - 4.5, c - 3, 1.8), eye(cr, c + 4.5, c - 3, 1.8);
            cairo_arc(cr, c, c + 9, 5.5, M_PI + 0.5, 2 * M_PI - 0.5);
            stroke(cr, 1.8, kInk);
            break;
        case 8:  // pause
            // Two bars in place of eyes and mouth, at equal distance from the centre: c - 5.5 to c
            // - 1.5 and c + 1.5 to c + 5.5.
            fillRounded(cr, c - 5.5, c - 6, 4, 12, 1, kInk);
            fillRounded(cr, c + 1.5, c - 6, 4, 12, 1, kInk);
            break;
    }
}

// A rounded speech bubble with its tail at the bottom right.
void bubble(cairo_t* cr, double w, double h) {
    // Keeps the lower part of the picture for the tail. With h = 108 the body is 94 high and ends
    // at 96, while the tip of the tail reaches 107.
    const double body = h - 14;
    roundedRect(cr, 2, 2, w - 4, body, 14);
    // Measured from the right edge, so the tail has the same shape and place in the narrow and the
    // wide bubble.
    cairo_move_to(cr, w - 46, body);
    cairo_line_to(cr, w - 20, h - 1);
    cairo_line_to(cr, w - 26, body);
    cairo_close_path(cr);
    fillVertical(cr, 2, kCream, h, kParchment);
    // The path for the rim holds the body alone, without the tail.
    roundedRect(cr, 2, 2, w - 4, body, 14);
    stroke(cr, 1.5, kWood);
}

// The disc sits one unit below the middle of the 40-unit picture and stops 3 from the sides. That
// leaves the top right corner for the cross, whose own disc ends at x = 39 and y = 1.
void chooserButton(cairo_t* cr, bool withX) {
    cairo_arc(cr, 20, 21, 17, 0, 2 * M_PI);
    fillVertical(cr, 4, kWood.lighter(0.25), 38, kWoodDark);
    cairo_arc(cr, 20, 21, 17, 0, 2 * M_PI);
    stroke(cr, 1.5, kBrass);
    if (withX) {  // a chosen emoticon: the small cross clears it
        cairo_arc(cr, 33.5, 6.5, 5.5, 0, 2 * M_PI);
        setColour(cr, {0.75, 0.15, 0.1});
        cairo_fill(cr);
        cairo_move_to(cr, 31.3, 4.3), cairo_line_to(cr, 35.7, 8.7);
        cairo_move_to(cr, 35.7, 4.3), cairo_line_to(cr, 31.3, 8.7);
        stroke(cr, 1.5, kCream);
    } else {  // nothing chosen: an outline face invites a choice
        cairo_arc(cr, 20, 21, 9, 0, 2 * M_PI);
        stroke(cr, 1.5, kCream);
        setColour(cr, kCream);
        cairo_arc(cr, 17, 18.5, 1.3, 0, 2 * M_PI), cairo_fill(cr);
        cairo_arc(cr, 23, 18.5, 1.3, 0, 2 * M_PI), cairo_fill(cr);
        // The same kind of arc as the smile in face(), through the lowest point.
        cairo_arc(cr, 20, 21.5, 4.5, 0.4, M_PI - 0.4);
        stroke(cr, 1.5, kCream);
    }
}

}  // namespace

// Each entry joins a name and a size to a function that draws at that size. The loop's number is
// captured by value, so a drawing function doesn't depend on the loop variable still being there.
void addEmoticonArt(Pictures& out) {
    for (int type = 0; type <= 9; ++type) {
        // Room for "Emoticon_" with two digits and the closing zero, 12 characters in total; a
        // longer name would be cut off by snprintf.
        char name[16];
        std::snprintf(name, sizeof name, "Emoticon_%02d", type);
        out.push_back({name, kFace, kFace, [type](cairo_t* cr) { face(cr, type); }});
    }
    out.push_back({"EmoticonBadgeContainer", 38, 36, [](cairo_t* cr) {
                       roundedRect(cr, 1, 1, 36, 34, 10);
                       fillVertical(cr, 1, kCream, 35, kParchment.darker(0.08));
                       strokeRounded(cr, 1, 1, 36, 34, 10, 1.5, kWood);
                   }});
    out.push_back({"EmoticonSelectionButton", 40, 40, [](cairo_t* cr) { chooserButton(cr, true); }});
    out.push_back({"EmoticonSelectionButtonClean", 40, 40, [](cairo_t* cr) { chooserButton(cr, false); }});
    out.push_back({"EmoticonSelectionBubble", 212, 108, [](cairo_t* cr) { bubble(cr, 212, 108); }});
    out.push_back({"EmoticonSelectionBubbleWide", 256, 108, [](cairo_t* cr) { bubble(cr, 256, 108); }});
    out.push_back({"EmoticonTweetButton", 36, 36, [](cairo_t* cr) {
                       cairo_arc(cr, 18, 18, 16, 0, 2 * M_PI);
                       fillVertical(cr, 2, {0.35, 0.7, 0.95}, 34, {0.15, 0.45, 0.75});
                       // A share arrow leaving a box.
                       cairo_move_to(cr, 11, 17), cairo_line_to(cr, 11, 26), cairo_line_to(cr, 25, 26),
                           cairo_line_to(cr, 25, 17);
                       stroke(cr, 2, kCream);
                       // Shaft and head meet at (18, 9), and the round caps and the shared stroke
                       // make them one arrow.
                       cairo_move_to(cr, 18, 21), cairo_line_to(cr, 18, 9);
                       cairo_move_to(cr, 13.5, 13.5), cairo_line_to(cr, 18, 9), cairo_line_to(cr, 22.5, 13.5);
                       stroke(cr, 2, kCream);
                   }});
}

}  // namespace art
