/*
 * Blends two colours channel by channel and formats one as text; the results depend on nothing but
 * the arguments.
 */
#include "platform/ui/Color.h"

#include <sstream>

namespace platform::ui {

// t is not clamped: 0 gives a, and values outside 0 to 1 extrapolate past the two colours.
Color Color::interpolate(const Color& a, const Color& b, double t) {
    return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t,
            a.alpha + (b.alpha - a.alpha) * t};
}

std::string toString(const Color& c) {
    std::ostringstream out;
    out << "rgba(" << c.red << ", " << c.green << ", " << c.blue << ", " << c.alpha << ")";
    return out.str();
}

}  // namespace platform::ui
