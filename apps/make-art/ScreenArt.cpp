// The pictures of the screens around the table: the marble behind the menus'
// lists, the header and bottom bar of the header container, dialog paper and
// buttons, list rows (brown for games on the device, green for online ones),
// the skill shields in two families with the progress bar's gradients, and
// the trend arrow.
#include <cmath>
#include <utility>

#include "ArtKit.h"

namespace art {

namespace {

// The list rows and the header insets both start from these two colours and lighten or darken
// them, so a change here shows in both.
const RGB kGreenRow{0.20, 0.36, 0.22};
const RGB kBrownRow{0.42, 0.27, 0.15};

void marble(cairo_t* cr, double w, double h) {
    cairo_rectangle(cr, 0, 0, w, h);
    fillVertical(cr, 0, {0.36, 0.30, 0.26}, h, {0.22, 0.18, 0.16});
    // Veins: a few soft curves, the same on every run.
    unsigned seed = 7;
    // The state is captured by reference, so each call moves it on one step; the product wraps as
    // unsigned arithmetic does, which is well defined.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Bits 8 to 23 are taken because the lowest bits of such a generator repeat after very few
        // steps. The result runs from 0 to 1, both ends included.
        return double((seed >> 8) & 0xFFFF) / 65535.0;
    };
    cairo_set_line_width(cr, 1.2);
    for (int i = 0; i < 14; ++i) {
        // Veins begin and end 10 points outside the picture, so their ends are cut off by its
        // edges and don't show.
        const double y = next() * h, x0 = -10, x1 = w + 10;
        cairo_move_to(cr, x0, y);
        cairo_curve_to(cr, w * 0.3, y + (next() - 0.5) * 120, w * 0.7, y + (next() - 0.5) * 120, x1,
                       y + (next() - 0.5) * 80);
        // Each vein is stroked on its own because its opacity differs, from 0.08 to 0.16; where
        // two cross, the marks add up.
        setColour(cr, {0.75, 0.70, 0.64}, 0.08 + 0.08 * next());
        cairo_stroke(cr);
    }
}

// The seed goes to the grain alone, so panels of one size can still differ: the header passes 3,
// the bottom bar 9 and the section header 11.
void woodPanel(cairo_t* cr, double w, double h, unsigned seed) {
    cairo_rectangle(cr, 0, 0, w, h);
    fillVertical(cr, 0, kWood.lighter(0.15), h, kWoodDark);
    woodGrain(cr, 0, 0, w, h, seed);
}

// A wooden header of the given height with a brass edge and a shadow below.
void header(cairo_t* cr, double h) {
    woodPanel(cr, 320, h, 3);
    // The shadow runs from 2 points above the wood's lower edge to 6 below it. The picture must
    // therefore be 6 points taller than h, as 64 in 70 and 84 in 90 are; a shorter one would cut
    // the fade off.
    cairo_rectangle(cr, 0, h - 2, 320, 8);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, h - 2, 0, h + 6);
    cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.6);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    // The context holds its own reference to the source pattern, so ours can be dropped once the
    // fill is done; without this the pattern would leak.
    cairo_pattern_destroy(p);
    // Drawn after the shadow, so that the brass stays bright where the two overlap by half a
    // point.
    cairo_rectangle(cr, 0, h - 3, 320, 1.5);
    setColour(cr, kBrass);
    cairo_fill(cr);
}

void button(cairo_t* cr, double w, double h) {
    // The inset of 1 point leaves room for the outer half of the 1.4 point rim, which would
    // otherwise be clipped at the picture's edge.
    roundedRect(cr, 1, 1, w - 2, h - 2, 7);
    fillVertical(cr, 1, kWood.lighter(0.3), h - 1, kWoodDark);
    strokeRounded(cr, 1, 1, w - 2, h - 2, 7, 1.4, kBrass);
}

void rowBackground(cairo_t* cr, double w, double h, const RGB& base, bool selected) {
    cairo_rectangle(cr, 0, 0, w, h);
    // Selection changes the upper colour alone; the lower end of the gradient is the same in both
    // states.
    const RGB top = selected ? base.lighter(0.25) : base.lighter(0.08);
    fillVertical(cr, 0, top, h, base.darker(0.25));
    // A dark line at the foot and a light one at the head: rows stacked without a gap show a
    // groove between them. Both are translucent, so they must follow the background fill.
    cairo_rectangle(cr, 0, h - 1, w, 1);
    setColour(cr, {0, 0, 0}, 0.5);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 0, w, 1);
    setColour(cr, {1, 1, 1}, 0.15);
    cairo_fill(cr);
}

// A heater shield: flat top, curved sides meeting at a point.
void shieldPath(cairo_t* cr, double w, double h) {
    // Lays the path without painting it; the caller fills or strokes. At 34 by 40 the sides run
    // straight down to y 18 and meet at (17, 38.5), and the margin of 2 keeps the rim inside the
    // picture.
    cairo_move_to(cr, 2, 2);
    cairo_line_to(cr, w - 2, 2);
    cairo_line_to(cr, w - 2, h * 0.45);
    cairo_curve_to(cr, w - 2, h * 0.75, w * 0.7, h * 0.9, w / 2, h - 1.5);
    cairo_curve_to(cr, w * 0.3, h * 0.9, 2, h * 0.75, 2, h * 0.45);
    cairo_close_path(cr);
}

// The face is shaded from lighter to darker down the shield; the rim colours the outline and,
// darkened, the mark and the pips.
struct Grade {
    RGB face;
    RGB rim;
};

// Grade 0 is the unknown shield; 1 to 6 wood, leather, iron, bronze, silver, gold.
const Grade kGrades[] = {
    {{0.45, 0.45, 0.48}, {0.25, 0.25, 0.28}}, {{0.55, 0.36, 0.18}, {0.32, 0.19, 0.08}},
    {{0.62, 0.42, 0.26}, {0.38, 0.22, 0.12}}, {{0.52, 0.55, 0.58}, {0.30, 0.32, 0.35}},
    {{0.78, 0.50, 0.24}, {0.50, 0.30, 0.10}}, {{0.84, 0.85, 0.88}, {0.52, 0.54, 0.58}},
    {{0.96, 0.78, 0.25}, {0.62, 0.45, 0.08}},
};

void shield(cairo_t* cr, int grade, bool online) {
    const double w = 34, h = 40;
    // The grade is used as an index without a check, so it must lie between 0 and 6; a new grade
    // needs its own entry in the table.
    const Grade& g = kGrades[grade];
    shieldPath(cr, w, h);
    fillVertical(cr, 0, g.face.lighter(0.25), h, g.face.darker(0.2));
    // Filling uses the path up, so it is laid again for the rim, which goes on top of the face.
    shieldPath(cr, w, h);
    setColour(cr, g.rim);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    // The family's mark: a star for online players, a cog for the computer.
    if (grade == 0) {
        text(cr, "?", 0, 4, w, 24, 17, kCream, 0.95, "DejaVu Serif", "Bold");
    } else if (online) {
        star(cr, w / 2, 14, 8, 3.4);
        setColour(cr, g.rim.darker(0.2));
        cairo_fill(cr);
    } else {
        gear(cr, w / 2, 14, 7, 8, g.rim.darker(0.2));
    }
    // Pips for the grade, so the six read apart without colour.
    for (int i = 0; i < grade; ++i) {
        // Centres the row on the shield: grade 3 puts pips at x 12.8, 17 and 21.2, grade 6 from
        // 6.5 to 27.5. Dividing by 2.0 keeps the half step that even grades need, and grade 0
        // draws none.
        const double x = w / 2 + (i - (grade - 1) / 2.0) * 4.2;
        cairo_arc(cr, x, 25, 1.4, 0, 2 * M_PI);
        setColour(cr, g.rim.darker(0.3));
        cairo_fill(cr);
    }
}

// The size is fixed at 40 by 5 and must match the pictures that use it, or part of them would stay
// clear.
void gradient(cairo_t* cr, const RGB& light, const RGB& deep) {
    cairo_rectangle(cr, 0, 0, 40, 5);
    fillVertical(cr, 0, light, 5, deep);
}

}  // namespace

// Each entry holds a name, a width, a height and the function that draws it. The drawing repeats
// the size as plain numbers, so both must be changed together.
void addScreenArt(Pictures& out) {
    out.push_back({"MarbleBackground", 320, 480, [](cairo_t* cr) { marble(cr, 320, 480); }});
    out.push_back({"HeaderViewBackground", 320, 70, [](cairo_t* cr) { header(cr, 64); }});
    // The taller header of long screens, whose status bar stays visible.
    out.push_back({"HeaderViewOverlayiOS7", 320, 90, [](cairo_t* cr) { header(cr, 84); }});
    out.push_back({"ScrollToBottomButton", 36, 32, [](cairo_t* cr) {
                       // Chevron and bar form one path with a single stroke, so the translucent
                       // cream has the same strength throughout.
                       cairo_move_to(cr, 10, 10), cairo_line_to(cr, 18, 20), cairo_line_to(cr, 26, 10);
                       cairo_move_to(cr, 10, 24), cairo_line_to(cr, 26, 24);
                       setColour(cr, kCream, 0.9);
                       cairo_set_line_width(cr, 3);
                       cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                       cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                       cairo_stroke(cr);
                   }});
    out.push_back({"BottomBarBackground", 320, 50, [](cairo_t* cr) {
                       woodPanel(cr, 320, 50, 9);
                       // Here the brass lies along the top, the edge that faces the screen's
                       // content.
                       cairo_rectangle(cr, 0, 0, 320, 1.5);
                       setColour(cr, kBrass);
                       cairo_fill(cr);
                   }});
    // Stretched between its rounded ends to the width of each bar button; at
    // its own width, the manual's skip button.
    out.push_back({"BottomBarButtonBackground", 92, 34, [](cairo_t* cr) { button(cr, 92, 34); }});
    out.push_back({"DialogButtonBackground", 240, 42, [](cairo_t* cr) { button(cr, 240, 42); }});
    out.push_back({"DialogPaper", 288, 368, [](cairo_t* cr) {
                       roundedRect(cr, 2, 2, 284, 364, 10);
                       fillVertical(cr, 2, kParchment.lighter(0.3), 366, kParchment.darker(0.08));
                       strokeRounded(cr, 2, 2, 284, 364, 10, 2, kWood);
                   }});
    out.push_back({"AvatarDialogFrame", 72, 72, [](cairo_t* cr) {
                       cairo_arc(cr, 36, 36, 35, 0, 2 * M_PI);
                       // The inner circle runs the other way round, so under cairo's default
                       // winding rule it cancels the outer one and leaves a clear hole of radius
                       // 30 in a ring 5 points wide.
                       cairo_arc_negative(cr, 36, 36, 30, 2 * M_PI, 0);
                       fillVertical(cr, 0, kBrass.lighter(0.35), 72, kBrass.darker(0.35));
                   }});
    for (int selected = 0; selected < 2; ++selected)
        for (int green = 0; green < 2; ++green) {
            std::string name = "TableViewCellBackgroundNoInset";
            // The order of the suffixes is part of the name: both flags give
            // TableViewCellBackgroundNoInsetSelectedGreen, neither gives the bare name for a brown
            // row.
            if (selected) name += "Selected";
            if (green) name += "Green";
            // The flags are captured by value because the stored function outlives the loop
            // variables.
            out.push_back({name, 320, 64, [selected, green](cairo_t* cr) {
                               rowBackground(cr, 320, 64, green ? kGreenRow : kBrownRow, selected);
                           }});
        }
    out.push_back({"SectionHeaderBackground", 320, 48, [](cairo_t* cr) {
                       woodPanel(cr, 320, 48, 11);
                       cairo_rectangle(cr, 0, 46.5, 320, 1.5);
                       setColour(cr, kBrass);
                       cairo_fill(cr);
                   }});
    // Vein heights scale with the picture but their bends do not, so the 14 veins lie closer
    // together here and sway more strongly for the height.
    out.push_back({"NewGameHeaderBackground", 320, 112, [](cairo_t* cr) { marble(cr, 320, 112); }});
    out.push_back({"HeaderInsetLocal", 300, 70, [](cairo_t* cr) {
                       roundedRect(cr, 1, 1, 298, 68, 8);
                       // The last argument, 0.9, lets a little of the background show through; the
                       // online inset differs in its base colour alone.
                       fillVertical(cr, 1, kBrownRow.lighter(0.1), 69, kBrownRow.darker(0.3), 0.9);
                       strokeRounded(cr, 1, 1, 298, 68, 8, 1.2, kBrass);
                   }});
    out.push_back({"HeaderInsetOnline", 300, 70, [](cairo_t* cr) {
                       roundedRect(cr, 1, 1, 298, 68, 8);
                       fillVertical(cr, 1, kGreenRow.lighter(0.1), 69, kGreenRow.darker(0.3), 0.9);
                       strokeRounded(cr, 1, 1, 298, 68, 8, 1.2, kBrass);
                   }});
    out.push_back({"GameCenterBadge", 24, 24, [](cairo_t* cr) {
                       const RGB colours[] = {{0.9, 0.3, 0.4}, {0.3, 0.6, 0.9}, {0.95, 0.75, 0.2}, {0.4, 0.8, 0.4}};
                       const double centres[][2] = {{8, 8}, {16, 8}, {8, 16}, {16, 16}};
                       for (int i = 0; i < 4; ++i) {
                           // Centres 8 points apart with a radius of 6.5 make the discs overlap,
                           // and the opacity of 0.85 lets the earlier ones shine through.
                           cairo_arc(cr, centres[i][0], centres[i][1], 6.5, 0, 2 * M_PI);
                           setColour(cr, colours[i], 0.85);
                           cairo_fill(cr);
                       }
                   }});
    out.push_back({"YourTurnIndicator", 14, 14, [](cairo_t* cr) {
                       cairo_arc(cr, 7, 7, 6, 0, 2 * M_PI);
                       setColour(cr, {0.95, 0.25, 0.15});
                       // The path is kept for the rim, which reaches 6.6 points from the centre
                       // and so fits the 7 available.
                       cairo_fill_preserve(cr);
                       setColour(cr, kCream);
                       cairo_set_line_width(cr, 1.2);
                       cairo_stroke(cr);
                   }});
    out.push_back({"RemainingCardsIcon", 22, 28, [](cairo_t* cr) {
                       // Counts down so that the front card, at the upper left, is painted last;
                       // those behind it sit 2 points further right and down each and are darker.
                       for (int i = 2; i >= 0; --i) {
                           roundedRect(cr, 2 + i * 2, 2 + i * 2, 14, 20, 2);
                           setColour(cr, kCream.darker(0.1 * i));
                           cairo_fill_preserve(cr);
                           setColour(cr, kInk);
                           cairo_set_line_width(cr, 1);
                           cairo_stroke(cr);
                       }
                   }});
    out.push_back({"OpenGameMarker", 26, 26, [](cairo_t* cr) {
                       roundedRect(cr, 4, 5, 18, 16, 2);
                       setColour(cr, kGold);
                       cairo_fill(cr);
                       cairo_move_to(cr, 8, 13), cairo_line_to(cr, 18, 13);
                       cairo_move_to(cr, 14, 9), cairo_line_to(cr, 18, 13), cairo_line_to(cr, 14, 17);
                       setColour(cr, kInk);
                       cairo_set_line_width(cr, 1.8);
                       cairo_stroke(cr);
                   }});
    // This family starts at 1, while the online one below also has grade 0, the question mark.
    for (int grade = 1; grade <= 6; ++grade)
        out.push_back({"SkillShieldComputer_md_" + std::to_string(grade), 34, 40,
                       [grade](cairo_t* cr) { shield(cr, grade, false); }});
    for (int grade = 0; grade <= 6; ++grade)
        out.push_back({"SkillShieldGameCenter_md_" + std::to_string(grade), 34, 40,
                       [grade](cairo_t* cr) { shield(cr, grade, true); }});
    out.push_back({"SkillProgressBackground", 40, 5, [](cairo_t* cr) {
                       cairo_rectangle(cr, 0, 0, 40, 5);
                       setColour(cr, {0.15, 0.1, 0.08}, 0.9);
                       cairo_fill(cr);
                   }});
    out.push_back({"SkillProgressGradientBad", 40, 5,
                   [](cairo_t* cr) { gradient(cr, {0.95, 0.45, 0.35}, {0.65, 0.12, 0.08}); }});
    out.push_back({"SkillProgressGradientNeutral", 40, 5,
                   [](cairo_t* cr) { gradient(cr, {0.98, 0.86, 0.45}, {0.78, 0.58, 0.12}); }});
    out.push_back({"SkillProgressGradientGood", 40, 5,
                   [](cairo_t* cr) { gradient(cr, {0.55, 0.92, 0.45}, {0.15, 0.58, 0.15}); }});
    // Points 63 degrees below the horizontal: the view turns it by the trend
    // (a stable one 63 degrees up), so that a stable trend points level, a
    // falling one down and a rising one up. Cream on the new-game list's
    // wood, ink on the end-of-game sheet's paper.
    for (const auto& [name, colour] : {std::pair{"SkillTrendArrow", kCream}, std::pair{"SkillTrendArrowInk", kInk}})
        out.push_back({name, 20, 20, [colour = colour](cairo_t* cr) {
                           // Cairo applies the last transformation to the points first, so these
                           // three turn the arrow about the centre (10, 10). With y growing
                           // downwards a positive angle turns clockwise: the tip at (16, 10) lands
                           // near (12.7, 15.3).
                           cairo_translate(cr, 10, 10);
                           cairo_rotate(cr, 0.35 * M_PI);
                           cairo_translate(cr, -10, -10);
                           cairo_move_to(cr, 3, 10), cairo_line_to(cr, 15, 10);
                           cairo_move_to(cr, 10, 5), cairo_line_to(cr, 16, 10), cairo_line_to(cr, 10, 15);
                           setColour(cr, colour);
                           cairo_set_line_width(cr, 2.4);
                           cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                           cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                           cairo_stroke(cr);
                       }});
}

}  // namespace art
