// Portraits of the computer personas and the placeholders for unknown and
// online players: head and shoulders, each persona with the hair, dress and
// props that tell who it is (they are shown cut to a circle at the table, so
// the face sits in the middle).
#include <cmath>

#include "ArtKit.h"

namespace art {

namespace {

// Side of the square, and also the bottom edge on which the coat, the sash and the silhouette end.
constexpr double kSize = 64;
// The head spans x 21.5 to 42.5 and y 16.5 to 41.5. Facial features are offsets from this centre,
// but the neck, collar, bun and scarf knot use fixed heights, so moving kHeadY alone would pull
// them apart.
constexpr double kHeadX = 32, kHeadY = 29, kHeadRX = 10.5, kHeadRY = 12.5;

// Picks the shapes in both hairBehind and hairInFront, so a new style needs a look at both.
// Receding also switches the brows and moustache to fixed greys.
enum class Hair { Bun, Parted, Long, Receding, Scarf, Cap };

// The persona table uses designated initialisers, which C++ accepts only in the order of
// declaration; moving a field here means reordering the table too.
struct Portrait {
    const char* name;
    // For Scarf and Cap, hair is the colour of the cloth, and it still colours the brows and any
    // beard.
    RGB backdrop, coat, hair, skin;
    Hair hairStyle;
    // Off by default, so a persona names just what it wears. Pearls, bow tie and sash are drawn
    // with the shoulders, freckles with the face, and the others in props.
    bool glasses = false, monocle = false, beard = false, moustache = false, circlet = false, pearls = false,
         bowTie = false, sash = false, freckles = false;
};

// Adds a unit circle on stretched axes. The axes are restored before anyone paints, so a later
// stroke keeps an even width. Neither radius may be 0, as cairo rejects a scale that cannot be
// inverted.
void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

void fillEllipse(cairo_t* cr, double cx, double cy, double rx, double ry, const RGB& c, double alpha = 1.0) {
    ellipse(cr, cx, cy, rx, ry);
    setColour(cr, c, alpha);
    cairo_fill(cr);
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1, double width, const RGB& c, double alpha = 1.0) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    setColour(cr, c, alpha);
    cairo_set_line_width(cr, width);
    // The round cap stays set on the context after the call. The nose and mouth, stroked after the
    // brows, get their round ends from here.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

// What lies behind the head: long hair, a bun, the knot of a scarf.
void hairBehind(cairo_t* cr, const Portrait& p) {
    switch (p.hairStyle) {
        case Hair::Long:
            // Drawn as one solid sheet; the coat and the head later cover its middle and leave the
            // sides showing.
            cairo_move_to(cr, kHeadX - 13, 24);
            cairo_curve_to(cr, kHeadX - 16, 38, kHeadX - 17, 46, kHeadX - 14, 52);
            cairo_line_to(cr, kHeadX + 14, 52);
            cairo_curve_to(cr, kHeadX + 17, 46, kHeadX + 16, 38, kHeadX + 13, 24);
            cairo_close_path(cr);
            setColour(cr, p.hair);
            cairo_fill(cr);
            break;
        case Hair::Bun:
            // Spans y 8 to 19, so the head, which begins at 16.5, hides its lower part.
            fillEllipse(cr, kHeadX, 13.5, 6.5, 5.5, p.hair);
            break;
        case Hair::Scarf:
            // This corner lies inside the head's ellipse, so the face covers it and the knot seems
            // to come from behind the jaw.
            cairo_move_to(cr, kHeadX + 8, 36);
            cairo_line_to(cr, kHeadX + 17, 44);
            cairo_line_to(cr, kHeadX + 12, 46);
            cairo_close_path(cr);
            setColour(cr, p.hair.darker(0.15));
            cairo_fill(cr);
            break;
        // The other styles show nothing behind the head.
        default:
            break;
    }
}

void shoulders(cairo_t* cr, const Portrait& p) {
    // The neck, then the coat over it.
    cairo_rectangle(cr, kHeadX - 4.5, 36, 9, 10);
    // Slightly darker than the face, which sets the chin off from the neck.
    setColour(cr, p.skin.darker(0.12));
    cairo_fill(cr);
    cairo_move_to(cr, 5, kSize);
    // The collar dips to (32, 49) between two points at y 43, which leaves the neck visible in the
    // opening.
    cairo_curve_to(cr, 6, 50, 16, 44, kHeadX - 5, 43);
    cairo_line_to(cr, kHeadX, 49);
    cairo_line_to(cr, kHeadX + 5, 43);
    cairo_curve_to(cr, 48, 44, 58, 50, 59, kSize);
    cairo_close_path(cr);
    fillVertical(cr, 43, p.coat.lighter(0.12), kSize, p.coat.darker(0.2));
    // Lapels.
    cairo_move_to(cr, kHeadX - 5, 43);
    cairo_line_to(cr, kHeadX - 1, 56);
    cairo_move_to(cr, kHeadX + 5, 43);
    cairo_line_to(cr, kHeadX + 1, 56);
    setColour(cr, p.coat.darker(0.45), 0.8);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (p.sash) {  // a red sash across the chest, with a gold star
        // Comes after the coat and lapels so that it lies over them.
        cairo_move_to(cr, 14, 50);
        cairo_line_to(cr, 19, 47);
        cairo_line_to(cr, 50, kSize);
        cairo_line_to(cr, 42, kSize);
        cairo_close_path(cr);
        setColour(cr, {0.72, 0.12, 0.1});
        cairo_fill(cr);
        // The star sits on the coat to the right of the band; at y 52 the band covers only about x
        // 18 to 28.
        star(cr, 44, 52, 4, 1.7);
        setColour(cr, kGold);
        cairo_fill(cr);
    }
    if (p.bowTie) {
        // Two triangles meet at the knot (32, 45.5) and are filled together as one path.
        cairo_move_to(cr, kHeadX, 45.5);
        cairo_line_to(cr, kHeadX - 5, 43);
        cairo_line_to(cr, kHeadX - 5, 48);
        cairo_close_path(cr);
        cairo_move_to(cr, kHeadX, 45.5);
        cairo_line_to(cr, kHeadX + 5, 43);
        cairo_line_to(cr, kHeadX + 5, 48);
        cairo_close_path(cr);
        setColour(cr, {0.55, 0.1, 0.12});
        cairo_fill(cr);
    }
    // Nine pearls hang on a parabola: t runs from -1 to 1, so the ends are at (24, 43.5) and (40,
    // 43.5) and the middle at (32, 47). They are 2 apart across with radius 1.2, so they overlap
    // into a string.
    if (p.pearls)
        for (int i = -4; i <= 4; ++i) {
            // The divisor must be a floating number; whole-number division would give only -1, 0
            // and 1.
            const double t = i / 4.0;
            cairo_arc(cr, kHeadX + t * 8, 43.5 + (1 - t * t) * 3.5, 1.2, 0, 2 * M_PI);
            setColour(cr, kCream);
            cairo_fill(cr);
        }
}

void face(cairo_t* cr, const Portrait& p) {
    // Ears, then the head.
    fillEllipse(cr, kHeadX - kHeadRX, kHeadY + 1, 2.2, 3.2, p.skin.darker(0.08));
    // Centred on the edge of the head, so the head drawn next hides the inner half.
    fillEllipse(cr, kHeadX + kHeadRX, kHeadY + 1, 2.2, 3.2, p.skin.darker(0.08));
    ellipse(cr, kHeadX, kHeadY, kHeadRX, kHeadRY);
    fillVertical(cr, kHeadY - kHeadRY, p.skin.lighter(0.1), kHeadY + kHeadRY, p.skin.darker(0.06));
    // Derived from the skin, so the nose line suits light and dark faces alike.
    const RGB ink = p.skin.darker(0.65);
    // Eyes and brows.
    for (int side = -1; side <= 1; side += 2) {
        fillEllipse(cr, kHeadX + side * 4.2, kHeadY, 1.4, 1.6, {0.15, 0.1, 0.08});
        // The glint is shifted to the right in both eyes, not mirrored, as if one light fell on
        // the face.
        fillEllipse(cr, kHeadX + side * 4.2 + 0.4, kHeadY - 0.5, 0.45, 0.45, {1, 1, 1}, 0.9);
        // The outer end is 0.6 higher than the inner one, at y 24.8 against 25.4.
        line(cr, kHeadX + side * 2.4, kHeadY - 3.6, kHeadX + side * 6.2, kHeadY - 4.2, 1.1,
             p.hairStyle == Hair::Receding ? RGB{0.75, 0.75, 0.75} : p.hair.darker(0.2));
    }
    // Nose and mouth.
    cairo_move_to(cr, kHeadX + 0.2, kHeadY + 1);
    cairo_curve_to(cr, kHeadX - 1.4, kHeadY + 4, kHeadX - 1, kHeadY + 5, kHeadX + 1, kHeadY + 5);
    setColour(cr, ink, 0.5);
    cairo_set_line_width(cr, 0.9);
    cairo_stroke(cr);
    // The ends lie higher than the middle, which makes a smile.
    cairo_move_to(cr, kHeadX - 3.2, kHeadY + 7.6);
    cairo_curve_to(cr, kHeadX - 1.5, kHeadY + 9.6, kHeadX + 1.5, kHeadY + 9.6, kHeadX + 3.2, kHeadY + 7.6);
    setColour(cr, {0.6, 0.22, 0.2}, 0.9);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    // Cheeks.
    for (int side = -1; side <= 1; side += 2)
        fillEllipse(cr, kHeadX + side * 6.2, kHeadY + 5, 2.2, 1.4, {0.9, 0.45, 0.4}, 0.25);
    // Even i goes left and odd i right, while i / 2 picks one of three columns with the middle one
    // a point lower. For i = 3 that is the right side, 5.6 from the centre: (37.6, 33).
    if (p.freckles)
        for (int i = 0; i < 6; ++i)
            fillEllipse(cr, kHeadX + (i % 2 ? 1 : -1) * (4 + (i / 2) * 1.6), kHeadY + 3 + (i / 2) % 2, 0.45, 0.45,
                        {0.55, 0.3, 0.15}, 0.8);
}

// Must come after the face, as its shapes lie over the forehead and temples.
void hairInFront(cairo_t* cr, const Portrait& p) {
    const double top = kHeadY - kHeadRY;
    switch (p.hairStyle) {
        case Hair::Bun:
        case Hair::Long:
        case Hair::Parted: {
            // A cap of hair over the crown and the temples; long hair also
            // falls over the ears.
            const bool longHair = p.hairStyle == Hair::Long;
            // Long hair ends at y 38 and reaches 13 to each side; the shorter styles end at y 30
            // and reach 11.5.
            const double side = kHeadRX + (longHair ? 2.5 : 1), end = kHeadY + (longHair ? 9 : 1);
            // Halfway along, a cubic curve is a quarter of its end height plus three quarters of
            // its control height. Solving for a peak at top - 1.5 = 15 gives a control height of
            // 10 for short hair: 0.25 * 30 + 0.75 * 10 = 15.
            const double crown = (top - 1.5 - 0.25 * end) / 0.75;  // the curve's peak lies just above the head
            cairo_move_to(cr, kHeadX - side, end);
            cairo_curve_to(cr, kHeadX - side - 1, crown, kHeadX + side + 1, crown, kHeadX + side, end);
            // The way back is the hairline. Its two curves meet at (29, 21.5), left of the middle,
            // and leave the face below uncovered.
            cairo_curve_to(cr, kHeadX + kHeadRX - 1, kHeadY - 6, kHeadX + 4, kHeadY - 9, kHeadX - 3, kHeadY - 7.5);
            cairo_curve_to(cr, kHeadX - 7, kHeadY - 6.5, kHeadX - kHeadRX + 1, kHeadY - 5, kHeadX - side, end);
            cairo_close_path(cr);
            setColour(cr, p.hair);
            cairo_fill(cr);
            break;
        }
        case Hair::Receding:
            // White tufts over the ears, a bare crown.
            for (int side = -1; side <= 1; side += 2) {
                // side mirrors the tuft: the path climbs the outer edge and comes back along the
                // inner one.
                cairo_move_to(cr, kHeadX + side * (kHeadRX + 1), kHeadY + 3);
                cairo_curve_to(cr, kHeadX + side * (kHeadRX + 3), kHeadY - 4, kHeadX + side * (kHeadRX - 1),
                               kHeadY - 10, kHeadX + side * 5, kHeadY - 11);
                cairo_curve_to(cr, kHeadX + side * (kHeadRX - 3), kHeadY - 6, kHeadX + side * (kHeadRX - 2),
                               kHeadY - 1, kHeadX + side * (kHeadRX - 1), kHeadY + 3);
                cairo_close_path(cr);
                setColour(cr, p.hair);
                cairo_fill(cr);
            }
            break;
        case Hair::Scarf:
            // A kerchief over the head, knotted at the nape.
            cairo_move_to(cr, kHeadX - kHeadRX - 1.5, kHeadY + 4);
            cairo_curve_to(cr, kHeadX - kHeadRX - 3, top - 5, kHeadX + kHeadRX + 3, top - 5, kHeadX + kHeadRX + 1.5,
                           kHeadY + 4);
            cairo_curve_to(cr, kHeadX + 6, kHeadY - 5, kHeadX - 6, kHeadY - 5, kHeadX - kHeadRX - 1.5, kHeadY + 4);
            cairo_close_path(cr);
            setColour(cr, p.hair);
            cairo_fill(cr);
            // Odd dots sit 2.5 lower and the two outermost 3 lower, giving heights 19.5 + 3, 2.5,
            // 0, 2.5 and 3, so the row bends with the cloth.
            for (int i = 0; i < 5; ++i)  // its dots
                fillEllipse(cr, kHeadX - 8 + i * 4, top + 3 + (i % 2) * 2.5 + (i == 0 || i == 4 ? 3 : 0), 0.9, 0.9, kCream, 0.85);
            break;
        case Hair::Cap:
            cairo_move_to(cr, kHeadX - kHeadRX - 1, kHeadY - 4);
            // The curve peaks near y 14.9, a little above the top of the head at 16.5.
            cairo_curve_to(cr, kHeadX - kHeadRX, top - 5, kHeadX + kHeadRX, top - 5, kHeadX + kHeadRX + 1, kHeadY - 4);
            cairo_close_path(cr);
            setColour(cr, p.hair);
            cairo_fill(cr);
            // The band runs from x 19 to 45, wider than the cap, and covers its lower edge at y
            // 25. A radius of half its height rounds the ends fully.
            roundedRect(cr, kHeadX - kHeadRX - 2.5, kHeadY - 6, 2 * kHeadRX + 5, 3, 1.5);
            setColour(cr, p.hair.darker(0.3));
            cairo_fill(cr);
            break;
    }
}

// Comes last, so that glasses lie over the eyes, the circlet over the hair and the beard over the
// jaw.
void props(cairo_t* cr, const Portrait& p) {
    const RGB metal{0.78, 0.62, 0.25};
    if (p.beard) {
        cairo_move_to(cr, kHeadX - kHeadRX + 0.5, kHeadY + 2);
        cairo_curve_to(cr, kHeadX - kHeadRX, kHeadY + 14, kHeadX - 4, kHeadY + 16, kHeadX, kHeadY + 16);
        cairo_curve_to(cr, kHeadX + 4, kHeadY + 16, kHeadX + kHeadRX, kHeadY + 14, kHeadX + kHeadRX - 0.5, kHeadY + 2);
        // The inner edge passes the middle at y 39.5, below the mouth's lowest point at about
        // 38.1, so the smile stays visible.
        cairo_curve_to(cr, kHeadX + 6, kHeadY + 6, kHeadX + 3, kHeadY + 10.5, kHeadX, kHeadY + 10.5);
        cairo_curve_to(cr, kHeadX - 3, kHeadY + 10.5, kHeadX - 6, kHeadY + 6, kHeadX - kHeadRX + 0.5, kHeadY + 2);
        cairo_close_path(cr);
        setColour(cr, p.hair);
        cairo_fill(cr);
    }
    if (p.moustache) {
        // Despite its name this is the hair colour, except for Receding, which gets a fixed pale
        // grey.
        const RGB grey = p.hairStyle == Hair::Receding ? RGB{0.86, 0.86, 0.84} : p.hair;
        for (int side = -1; side <= 1; side += 2) {
            cairo_move_to(cr, kHeadX, kHeadY + 5.5);
            cairo_curve_to(cr, kHeadX + side * 4, kHeadY + 4.5, kHeadX + side * 8, kHeadY + 6, kHeadX + side * 10,
                           kHeadY + 3);
            cairo_curve_to(cr, kHeadX + side * 9, kHeadY + 8, kHeadX + side * 4, kHeadY + 8, kHeadX, kHeadY + 7);
            cairo_close_path(cr);
        }
        // Both halves are gathered in one path first and filled in a single step.
        setColour(cr, grey);
        cairo_fill(cr);
    }
    if (p.glasses) {
        for (int side = -1; side <= 1; side += 2) {
            // Lenses 4.3 from the middle with radius 3.2 leave a gap from -1.1 to 1.1, exactly
            // what the bridge spans.
            cairo_arc(cr, kHeadX + side * 4.3, kHeadY, 3.2, 0, 2 * M_PI);
            setColour(cr, {0.85, 0.92, 1}, 0.25);
            // The tint is faint enough for the eye to show through, and the kept path then serves
            // for the rim.
            cairo_fill_preserve(cr);
            setColour(cr, {0.15, 0.12, 0.1});
            cairo_set_line_width(cr, 0.9);
            cairo_stroke(cr);
        }
        line(cr, kHeadX - 1.1, kHeadY - 0.3, kHeadX + 1.1, kHeadY - 0.3, 0.9, {0.15, 0.12, 0.1});
    }
    if (p.monocle) {
        cairo_arc(cr, kHeadX + 4.3, kHeadY, 3.4, 0, 2 * M_PI);
        setColour(cr, {0.85, 0.92, 1}, 0.3);
        cairo_fill_preserve(cr);
        setColour(cr, metal);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        // The chain starts about at the rim of the lens and ends on the coat at (41, 49).
        cairo_move_to(cr, kHeadX + 7.5, kHeadY + 1.5);
        cairo_curve_to(cr, kHeadX + 12, kHeadY + 10, kHeadX + 8, kHeadY + 16, kHeadX + 9, kHeadY + 20);
        setColour(cr, metal, 0.9);
        cairo_set_line_width(cr, 0.6);
        cairo_stroke(cr);
    }
    if (p.circlet) {
        cairo_move_to(cr, kHeadX - kHeadRX, kHeadY - 6);
        cairo_curve_to(cr, kHeadX - 4, kHeadY - 9.5, kHeadX + 4, kHeadY - 9.5, kHeadX + kHeadRX, kHeadY - 6);
        setColour(cr, kGold);
        cairo_set_line_width(cr, 1.4);
        cairo_stroke(cr);
        // The band peaks at 0.25 * 23 + 0.75 * 19.5 = 20.4, which is where the stone is centred. A
        // change to the curve must move both.
        fillEllipse(cr, kHeadX, kHeadY - 8.6, 1.6, 1.9, {0.25, 0.45, 0.8});
    }
}

// Paints from back to front, with later layers covering the joins of earlier ones: the coat covers
// the foot of the neck, the face its top, and the front hair the top of the face. Reordering the
// calls would expose those edges.
void portrait(cairo_t* cr, const Portrait& p) {
    cairo_rectangle(cr, 0, 0, kSize, kSize);
    fillVertical(cr, 0, p.backdrop.lighter(0.3), kSize, p.backdrop.darker(0.2));
    hairBehind(cr, p);
    shoulders(cr, p);
    face(cr, p);
    hairInFront(cr, p);
    props(cr, p);
}

// A grey silhouette with a question mark: a player not known (yet).
void stranger(cairo_t* cr, const RGB& backdrop, const RGB& figure) {
    cairo_rectangle(cr, 0, 0, kSize, kSize);
    fillVertical(cr, 0, backdrop.lighter(0.3), kSize, backdrop.darker(0.2));
    cairo_move_to(cr, 6, kSize);
    cairo_curve_to(cr, 8, 46, 20, 42, kHeadX, 42);
    cairo_curve_to(cr, 44, 42, 56, 46, 58, kSize);
    cairo_close_path(cr);
    setColour(cr, figure);
    cairo_fill(cr);
    // Lighter than the shoulders, so the head stands out from them. It ends at y 41.5, just above
    // where they begin.
    fillEllipse(cr, kHeadX, kHeadY, kHeadRX + 0.5, kHeadRY, figure.lighter(0.15));
    // The box runs from (22, 18) to (42, 40), so its middle is the head's centre, and text centres
    // the ink there.
    text(cr, "?", kHeadX - 10, kHeadY - 11, 20, 22, 17, kCream, 0.9, "DejaVu Serif", "Bold");
}

}  // namespace

void addAvatarArt(Pictures& out) {
    static const RGB fair{0.95, 0.79, 0.66}, rosy{0.93, 0.74, 0.62}, olive{0.84, 0.66, 0.5}, tanned{0.78, 0.58, 0.42};
    // Static because the drawing functions stored below keep references to these entries and run
    // after this function has returned; a plain local array would be gone by then.
    static const Portrait personas[] = {
        // Ms. Quennel: the kindly hostess who teaches the game; greying bun, glasses, pearls.
        {.name = "AvatarServant_128", .backdrop = {0.62, 0.5, 0.38}, .coat = {0.27, 0.42, 0.42},
         .hair = {0.55, 0.5, 0.46}, .skin = fair, .hairStyle = Hair::Bun, .glasses = true, .pearls = true},
        // Dr. Halvik: the scholar; parted dark hair, a trimmed beard, round spectacles, a bow tie.
        {.name = "AvatarKorvel_AI2", .backdrop = {0.32, 0.42, 0.55}, .coat = {0.2, 0.2, 0.24},
         .hair = {0.24, 0.16, 0.1}, .skin = olive, .hairStyle = Hair::Parted, .glasses = true, .beard = true,
         .bowTie = true},
        // Ysolde de Tolmar: the young noblewoman; long auburn hair, a gold circlet, a violet gown.
        {.name = "AvatarKorvel_AI1", .backdrop = {0.48, 0.33, 0.52}, .coat = {0.38, 0.16, 0.42},
         .hair = {0.55, 0.24, 0.1}, .skin = rosy, .hairStyle = Hair::Long, .circlet = true},
        // von Hallendrup: the old strategist; white hair, a grand moustache, a monocle, a sash.
        {.name = "AvatarOsgar_AI1", .backdrop = {0.3, 0.38, 0.28}, .coat = {0.16, 0.2, 0.32},
         .hair = {0.9, 0.9, 0.88}, .skin = fair, .hairStyle = Hair::Receding, .monocle = true, .moustache = true,
         .sash = true},
        // Wendra: the country girl in a kerchief, freckled.
        {.name = "AvatarWendra_AI1", .backdrop = {0.42, 0.58, 0.4}, .coat = {0.5, 0.34, 0.2},
         .hair = {0.72, 0.2, 0.16}, .skin = fair, .hairStyle = Hair::Scarf, .freckles = true},
        // Hadrik: the bearded porter in his cap.
        {.name = "AvatarHadrik_AI1", .backdrop = {0.6, 0.42, 0.32}, .coat = {0.36, 0.28, 0.2},
         .hair = {0.3, 0.26, 0.22}, .skin = tanned, .hairStyle = Hair::Cap, .beard = true},
    };
    // p refers to the array entry itself, so the captured reference outlives the loop.
    for (const Portrait& p : personas) out.push_back({p.name, kSize, kSize, [&p](cairo_t* cr) { portrait(cr, p); }});
    // Captures nothing: the colours are written inside the function, so no table entry is needed.
    out.push_back({"AvatarUnknown_128", kSize, kSize,
                   [](cairo_t* cr) { stranger(cr, {0.5, 0.5, 0.5}, {0.32, 0.32, 0.32}); }});
    out.push_back({"AvatarOnlineOpponentUnkown", kSize, kSize,
                   [](cairo_t* cr) { stranger(cr, {0.25, 0.45, 0.7}, {0.15, 0.25, 0.45}); }});
}

}  // namespace art
