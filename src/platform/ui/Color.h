// A colour: red, green, blue and alpha as doubles from 0 to 1, not premultiplied,
// in the device's RGB space. A plain value shared by layers, views and the
// renderer; any thread.
#pragma once

#include <string>

namespace platform::ui {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
    bool operator==(const Color&) const = default;

    static Color rgba(double r, double g, double b, double a = 1.0) { return {r, g, b, a}; }
    // A grey of the given whiteness: white() is opaque white.
    static Color white(double w = 1.0, double a = 1.0) { return {w, w, w, a}; }
    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return {0, 0, 0, 1}; }
    // The kit's tint: plain buttons' titles, links, carets, selection marks.
    static Color tint() { return {0, 0.478, 1.0, 1}; }

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    bool isClear() const { return alpha <= 0; }

    // Component-wise interpolation, as colour animations do.
    static Color interpolate(const Color& from, const Color& to, double t);
};

std::string toString(const Color& c);  // "rgba(1, 0.5, 0, 1)"

}  // namespace platform::ui
