// The options panel (parchment with a wooden frame, slider track and knob,
// checkbox, gear and back buttons), the manual's bottom-bar button and skip
// arrow, and the pictures of the rules page.
#include <cmath>

#include "ArtKit.h"

namespace art {

namespace {

// A small card face for the rules' pictures: colour, value text, emblem.
void miniCard(cairo_t* cr, double x, double y, int colour, const std::string& value) {
    // The cream card shows as a border 3 wide round the coloured field of 34 x 50.
    fillRounded(cr, x, y, 40, 56, 5, kCream);
    fillRounded(cr, x + 3, y + 3, 34, 50, 4, expeditionLight(colour));
    // Moved in by half the line width, so the line covers exactly the outermost unit of the card
    // and doesn't spill over its edge.
    strokeRounded(cr, x + 0.5, y + 0.5, 39, 55, 5, 1, expeditionDeep(colour));
    emblem(cr, colour, x + 20, y + 34, 20, expeditionMain(colour));
    // An empty value stands for a bet card, which shows a coin where the number would be.
    if (value.empty()) {
        coin(cr, x + 20, y + 14, 7);
    } else {
        text(cr, value, x, y + 4, 40, 18, 13, expeditionDeep(colour));
    }
}

// Side s gives a radius of s / 2 - 3. For s = 44 that is 19, and the rim of width 2 reaches 20,
// which leaves 2 units free all round.
void roundButton(cairo_t* cr, double s) {
    cairo_arc(cr, s / 2, s / 2, s / 2 - 3, 0, 2 * M_PI);
    fillVertical(cr, 0, kWood.lighter(0.15), s, kWoodDark);
    cairo_arc(cr, s / 2, s / 2, s / 2 - 3, 0, 2 * M_PI);
    cairo_set_line_width(cr, 2);
    setColour(cr, kBrass);
    cairo_stroke(cr);
}

}  // namespace

// Adds the pictures in the order written. Drawing happens in the stored functions, each of which
// builds its picture from the back to the front.
void addOptionsArt(Pictures& out) {
    out.push_back({"OptionsBackground", 300, 250, [](cairo_t* cr) {
                       fillRounded(cr, 4, 4, 292, 242, 14, kWoodDark);
                       woodGrain(cr, 4, 4, 292, 242, 31);
                       // Lies 8 units inside the wood on each side, and that remainder is the
                       // visible frame. It must follow the grain, which would otherwise run across
                       // the parchment.
                       roundedRect(cr, 12, 12, 276, 226, 9);
                       fillVertical(cr, 12, kCream, 238, kParchment);
                       strokeRounded(cr, 12.5, 12.5, 275, 225, 9, 1, kInk, 0.4);
                   }});
    out.push_back({"OptionsSliderTrackResizable", 30, 9, [](cairo_t* cr) {
                       // A radius of 4 is half the height of 8, which makes the two ends full half
                       // circles.
                       roundedRect(cr, 0.5, 0.5, 29, 8, 4);
                       fillVertical(cr, 0, kWoodDark, 9, kWood);
                       strokeRounded(cr, 0.5, 0.5, 29, 8, 4, 1, kInk, 0.6);
                   }});
    out.push_back({"OptionsSliderKnob", 28, 28, [](cairo_t* cr) { coin(cr, 14, 14, 12); }});
    // Both states share one function, so the box can't differ between them; the unchecked one
    // returns before the tick. The state is captured by value, giving each picture its own.
    for (bool checked : {false, true}) {
        out.push_back({checked ? "OptionsCheckboxChecked" : "OptionsCheckbox", 32, 32, [checked](cairo_t* cr) {
                           fillRounded(cr, 3, 3, 26, 26, 5, kCream);
                           strokeRounded(cr, 3, 3, 26, 26, 5, 2, kWood);
                           if (!checked) return;
                           cairo_move_to(cr, 8, 16);
                           cairo_line_to(cr, 14, 23);
                           cairo_line_to(cr, 26, 7);
                           cairo_set_line_width(cr, 4);
                           cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                           setColour(cr, expeditionDeep(3));
                           cairo_stroke(cr);
                       }});
    }
    out.push_back({"OptionsGearButton", 44, 44, [](cairo_t* cr) {
                       roundButton(cr, 44);
                       gear(cr, 22, 22, 12, 8, kBrass);
                   }});
    out.push_back({"OptionsBackArrow", 44, 44, [](cairo_t* cr) {
                       roundButton(cr, 44);
                       // An open line with its point at the left, level with the button's centre
                       // at y = 22.
                       cairo_move_to(cr, 26, 12);
                       cairo_line_to(cr, 16, 22);
                       cairo_line_to(cr, 26, 32);
                       cairo_set_line_width(cr, 4);
                       cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                       setColour(cr, kCream);
                       cairo_stroke(cr);
                   }});
    out.push_back({"MarbleSkipButtonForeground", 22, 16, [](cairo_t* cr) {
                       // Two triangles 9 apart, so the tip of the first touches the base of the
                       // second at x = 11. They form one path and are filled together.
                       for (int i = 0; i < 2; ++i) {
                           cairo_move_to(cr, 2 + i * 9, 2);
                           cairo_line_to(cr, 11 + i * 9, 8);
                           cairo_line_to(cr, 2 + i * 9, 14);
                           cairo_close_path(cr);
                       }
                       setColour(cr, kCream);
                       cairo_fill(cr);
                   }});
    // The rules: a rising expedition (bet, 3, 5, 6, 9) and the five colours.
    out.push_back({"RulesExpedition", 240, 64, [](cairo_t* cr) {
                       const char* values[] = {"", "3", "5", "6", "9"};
                       // A step of 47 is a card's 40 plus a gap of 7. The last card starts at 4 +
                       // 4 * 47 = 192 and ends at 232, within the 240 of the picture. The first
                       // value is empty and so becomes the bet.
                       for (int i = 0; i < 5; ++i) miniCard(cr, 4 + i * 47, 4, 4, values[i]);
                   }});
    out.push_back({"RulesColours", 240, 64, [](cairo_t* cr) {
                       // The same spacing as the expedition above, but here the loop's number
                       // picks the colour and the value stays the same.
                       for (int c = 0; c < 5; ++c) miniCard(cr, 4 + c * 47, 4, c, "10");
                   }});
}

}  // namespace art
