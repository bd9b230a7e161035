// The end-of-game sheet and what goes over the table after a game: the paper,
// its tabs and buttons, the avatar frames (marble, gold, gold with a crown),
// the change badges, the goal cards' paper and the medal
// token, and the achievement banner's background.
#include <cmath>
#include <string>

#include "ArtKit.h"

namespace art {

namespace {

// The brown of the paper's edges. It is drawn at opacities from 0.25 to 0.7, so the parchment
// beneath shows through and softens it.
const RGB kPaperBrown{0.44, 0.21, 0.04};
// Base tone of the marble avatar frame, used again for the disc of an achievement not yet won.
const RGB kMarble{0.86, 0.85, 0.82};

// Draws a sheet of any size in three layers: shaded parchment, a strong rim and a faint inner
// line. The rim is 2 wide and centred one unit inside the picture, so it just reaches the edge
// without being cut.
void paper(cairo_t* cr, double w, double h, double r) {
    roundedRect(cr, 1, 1, w - 2, h - 2, r);
    fillVertical(cr, 0, kParchment.lighter(0.25), h, kParchment.darker(0.06));
    roundedRect(cr, 1, 1, w - 2, h - 2, r);
    setColour(cr, kPaperBrown, 0.7);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    // The corner radius shrinks with the inset so that the inner line follows the outer one: 10
    // becomes 6 and 8 becomes 4.8.
    roundedRect(cr, 6, 6, w - 12, h - 12, r * 0.6);
    setColour(cr, kPaperBrown, 0.25);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// Only lays the outline and leaves painting to the caller, because crown() needs the same shape
// once for the fill and once for the line. The middle point reaches the top of the box, the outer
// points start at 0.3 of the height and the dips go down to 0.6.
void crownPath(cairo_t* cr, double x, double y, double w, double h) {
    cairo_move_to(cr, x, y + h);
    cairo_line_to(cr, x, y + h * 0.3);
    cairo_line_to(cr, x + w * 0.25, y + h * 0.6);
    cairo_line_to(cr, x + w * 0.5, y);
    cairo_line_to(cr, x + w * 0.75, y + h * 0.6);
    cairo_line_to(cr, x + w, y + h * 0.3);
    cairo_line_to(cr, x + w, y + h);
    cairo_close_path(cr);
}

// The line is centred on the outline and so reaches beyond the given box by half its width, and
// more at the sharp points. Callers need to leave a margin round it.
void crown(cairo_t* cr, double x, double y, double w, double h) {
    crownPath(cr, x, y, w, h);
    fillVertical(cr, y, RGB{1.0, 0.92, 0.55}, y + h, kGold.darker(0.15));
    crownPath(cr, x, y, w, h);
    setColour(cr, RGB{0.55, 0.38, 0.06});
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
}

// The frame around a 54-point photo at (12, 27) of a 78 x 92 picture.
void avatarFrame(cairo_t* cr, bool gold, bool withCrown) {
    const RGB main = gold ? kGold : kMarble;
    const RGB deep = gold ? RGB{0.6, 0.42, 0.08} : RGB{0.5, 0.5, 0.52};
    // The centre (39, 54) is the photo's corner (12, 27) plus half its 54 points. The ring runs
    // from radius 27, the photo's edge, to 35.
    cairo_arc(cr, 39, 54, 35, 0, 2 * M_PI);
    // Running the inner circle backwards in the same path, together with the even-odd rule, leaves
    // a hole, so the photo isn't painted over.
    cairo_arc_negative(cr, 39, 54, 27, 2 * M_PI, 0);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    fillVertical(cr, 19, main.lighter(0.35), 89, main.darker(0.2));
    if (!gold) {
        // Veins of the marble.
        setColour(cr, RGB{0.55, 0.55, 0.58}, 0.5);
        cairo_set_line_width(cr, 0.8);
        // Six short slanted lines, 60 degrees apart. They run from radius 28 to 34 and so stay
        // between the ring's edges at 27 and 35.
        for (int i = 0; i < 6; ++i) {
            const double a = i * M_PI / 3 + 0.3;
            cairo_move_to(cr, 39 + 28 * std::cos(a), 54 + 28 * std::sin(a));
            cairo_line_to(cr, 39 + 34 * std::cos(a + 0.25), 54 + 34 * std::sin(a + 0.25));
        }
        cairo_stroke(cr);
    }
    cairo_arc(cr, 39, 54, 35, 0, 2 * M_PI);
    setColour(cr, deep);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    // Uses the colour and width of the outer circle, as a stroke empties the path but keeps those
    // settings.
    cairo_arc(cr, 39, 54, 27, 0, 2 * M_PI);
    cairo_stroke(cr);
    // Comes last so that it lies over the ring: the crown spans y = 2 to 22 and the ring begins at
    // 19. Its 30 units of width from x = 24 centre it on 39.
    if (withCrown) crown(cr, 24, 2, 30, 20);
}

// Draws the strip of three tabs with the one at index front, counted from 0, in a lighter paper.
void tabs(cairo_t* cr, int front) {
    const double w = 240, h = 44, tw = w / 3;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 3; ++i) {
            const bool isFront = i == front;
            // The first pass paints the tabs at the back and the second the front one. With front
            // = 1 the order is 0, 2, 1.
            if ((pass == 1) != isFront) continue;
            const double x = i * tw;
            // Left open at the bottom on purpose of use: the fill closes it, while the later
            // stroke draws the two sides and the top but no line along the lower edge. For the
            // middle tab it runs from x = 82 to 158 at the bottom and from 90 to 150 at the top.
            const auto outline = [&] {
                cairo_move_to(cr, x + 2, h);
                cairo_line_to(cr, x + 10, 4);
                cairo_line_to(cr, x + tw - 10, 4);
                cairo_line_to(cr, x + tw - 2, h);
            };
            outline();
            cairo_close_path(cr);
            if (isFront)
                fillVertical(cr, 4, kParchment.lighter(0.3), h, kParchment.lighter(0.1));
            else
                fillVertical(cr, 4, kParchment.darker(0.1), h, kParchment.darker(0.22));
            outline();
            setColour(cr, kPaperBrown, 0.7);
            cairo_set_line_width(cr, 1.2);
            cairo_stroke(cr);
        }
}

// Shading and rim are both derived from the one colour passed in, so a new kind of button needs no
// other values.
void button(cairo_t* cr, double w, double h, const RGB& c) {
    roundedRect(cr, 1, 1, w - 2, h - 2, 6);
    fillVertical(cr, 0, c.lighter(0.2), h, c.darker(0.2));
    strokeRounded(cr, 1, 1, w - 2, h - 2, 6, 1.2, c.darker(0.5));
}

// Made for pictures of 20 x 20 only, as centre and radius are fixed. It has to be drawn before the
// badge's symbol, which it would otherwise cover.
void badgeDisc(cairo_t* cr, const RGB& c) {
    cairo_arc(cr, 10, 10, 9, 0, 2 * M_PI);
    fillVertical(cr, 1, c.lighter(0.3), 19, c.darker(0.2));
    cairo_arc(cr, 10, 10, 9, 0, 2 * M_PI);
    setColour(cr, c.darker(0.5));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// One outline serves both directions, mirrored about y = 10 by the sign d. Up puts the tip at y =
// 4 and the end of the shaft at 15; down puts them at 16 and 5.
void arrowUpDown(cairo_t* cr, bool up) {
    const double d = up ? -1 : 1;
    cairo_move_to(cr, 10, 10 + d * 6);
    cairo_line_to(cr, 15, 10);
    cairo_line_to(cr, 12, 10);
    cairo_line_to(cr, 12, 10 - d * 5);
    cairo_line_to(cr, 8, 10 - d * 5);
    cairo_line_to(cr, 8, 10);
    cairo_line_to(cr, 5, 10);
    cairo_close_path(cr);
    setColour(cr, kCream);
    cairo_fill(cr);
}

// Both variants use the same centre and radius, so they line up when laid over each other. One is
// a solid black disc; the other is a ring from radius 22.5 to 25.5 and a faint highlight at the
// upper left.
void token(cairo_t* cr, bool effects) {
    if (effects) {
        cairo_arc(cr, 26.5, 25, 24, 0, 2 * M_PI);
        setColour(cr, kBrass.darker(0.2));
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        cairo_arc(cr, 20, 15, 7, 0, 2 * M_PI);
        setColour(cr, {1, 1, 1}, 0.25);
        cairo_fill(cr);
    } else {
        cairo_arc(cr, 26.5, 25, 24, 0, 2 * M_PI);
        setColour(cr, {0, 0, 0});
        cairo_fill(cr);
    }
}

}  // namespace

// The drawing functions receive only the context, so a size appears twice, in the entry and in the
// call. Both have to be changed together, or the art no longer fits its picture.
void addEndSheetArt(Pictures& out) {
    out.push_back({"EndPaperBackground", 300, 440, [](cairo_t* cr) { paper(cr, 300, 440, 10); }});
    out.push_back({"GoalOverlayBackground", 280, 88, [](cairo_t* cr) { paper(cr, 280, 88, 8); }});
    // Filled with a single colour instead of a gradient, so the area inside the rounded corners
    // looks the same everywhere.
    out.push_back({"StretchablePaperInsetBackgroundImage", 20, 20, [](cairo_t* cr) {
                       roundedRect(cr, 1, 1, 18, 18, 4);
                       setColour(cr, kParchment.lighter(0.35));
                       cairo_fill(cr);
                       strokeRounded(cr, 1, 1, 18, 18, 4, 1, kPaperBrown, 0.5);
                   }});
    out.push_back({"EndCrown", 36, 26, [](cairo_t* cr) { crown(cr, 2, 2, 32, 22); }});
    out.push_back({"AvatarOverlayMarble", 78, 92, [](cairo_t* cr) { avatarFrame(cr, false, false); }});
    out.push_back({"AvatarOverlayGold", 78, 92, [](cairo_t* cr) { avatarFrame(cr, true, false); }});
    out.push_back({"AvatarCrownOverlayGold", 78, 92, [](cairo_t* cr) { avatarFrame(cr, true, true); }});
    // The names count from 1 and the tabs from 0: SegmentedPaperBackground1 has tab 0 in front.
    for (int i = 0; i < 3; ++i)
        out.push_back({"SegmentedPaperBackground" + std::to_string(i + 1), 240, 44, [i](cairo_t* cr) { tabs(cr, i); }});
    out.push_back({"PaperButtonBackground", 86, 34, [](cairo_t* cr) { button(cr, 86, 34, kWood); }});
    out.push_back({"PaperSharingButtonBackground", 86, 34, [](cairo_t* cr) { button(cr, 86, 34, {0.25, 0.4, 0.6}); }});
    // The goals button's face: the medal the goals are won as.
    out.push_back({"EndAchievementsButtonIcon", 28, 28, [](cairo_t* cr) {
                       // goldMedal() takes no size, so the context is scaled instead: 64 units
                       // become 28, a factor of 0.4375. The .0 keeps the division from being done
                       // in integers, which would give 0.
                       cairo_scale(cr, 28 / 64.0, 28 / 64.0);
                       goldMedal(cr);
                   }});
    out.push_back({"EndBadgeLevelUp", 20, 20, [](cairo_t* cr) {
                       badgeDisc(cr, kGold.darker(0.1));
                       arrowUpDown(cr, true);
                   }});
    out.push_back({"EndBadgeAchieved", 20, 20, [](cairo_t* cr) {
                       badgeDisc(cr, {0.25, 0.45, 0.7});
                       text(cr, "!", 0, 1, 20, 18, 12, kCream);
                   }});
    // The same arrow as the level badge; only the colour of the disc tells the two apart.
    out.push_back({"EndBadgeSkillUp", 20, 20, [](cairo_t* cr) {
                       badgeDisc(cr, {0.2, 0.55, 0.25});
                       arrowUpDown(cr, true);
                   }});
    out.push_back({"EndBadgeSkillDown", 20, 20, [](cairo_t* cr) {
                       badgeDisc(cr, {0.65, 0.18, 0.12});
                       arrowUpDown(cr, false);
                   }});
    // The skill shields are drawn with the screens' art (the same pictures show in the menus).
    out.push_back({"AchievementTokenMask", 53, 54, [](cairo_t* cr) { token(cr, false); }});
    // One unit taller than the mask, but the disc is placed from the top left, so it sits at the
    // same spot in both.
    out.push_back({"AchievementTokenEffects", 53, 55, [](cairo_t* cr) { token(cr, true); }});
    out.push_back({"DefaultAchievementUnachievedImage", 43, 44, [](cairo_t* cr) {
                       cairo_arc(cr, 21.5, 22, 20, 0, 2 * M_PI);
                       fillVertical(cr, 2, kMarble, 42, kMarble.darker(0.3));
                       text(cr, "?", 0, 8, 43, 28, 20, kInk, 0.5);
                   }});
    out.push_back({"GoalReachedMark", 22, 22, [](cairo_t* cr) {
                       cairo_arc(cr, 11, 11, 10, 0, 2 * M_PI);
                       setColour(cr, {0.2, 0.55, 0.25});
                       cairo_fill(cr);
                       // The tick is one open line with its corner at (10, 15); the path is empty
                       // here because the disc's fill has used it up.
                       cairo_move_to(cr, 6, 11);
                       cairo_line_to(cr, 10, 15);
                       cairo_line_to(cr, 16, 7);
                       setColour(cr, kCream);
                       cairo_set_line_width(cr, 2.5);
                       cairo_stroke(cr);
                   }});
    out.push_back({"GameCenterOverlayBackground", 474, 75, [](cairo_t* cr) {
                       roundedRect(cr, 1, 1, 472, 73, 12);
                       fillVertical(cr, 0, RGB{0.25, 0.25, 0.28}, 75, RGB{0.08, 0.08, 0.1}, 0.92);
                   }});
}

}  // namespace art
