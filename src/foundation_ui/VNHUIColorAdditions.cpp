/*
 * Builds fixed colours in pairs: each text colour is opaque, each shadow partly transparent.
 */
#include "foundation_ui/VNHUIColorAdditions.h"

using platform::ui::Color;

Color VNHDarkTextColor() { return Color::rgba(0.5, 0.19, 0.091, 1.0); }
Color VNHDarkTextShadowColor() { return Color::rgba(1.0, 0.871, 0.58, 0.9); }
Color VNHGameEndedTextColor() { return Color::rgba(0.365, 0.111, 0.05, 1.0); }
Color VNHGameEndedTextShadowColor() { return Color::rgba(0.761, 0.766, 0.579, 0.76); }
// This pair has the same values as the game-ended pair but its own literals, so a change to one
// leaves the other as it is.
Color VNHHighlightedDarkTextColor() { return Color::rgba(0.365, 0.111, 0.05, 1.0); }
Color VNHHighlightedDarkTextShadowColor() { return Color::rgba(0.761, 0.766, 0.579, 0.76); }
Color VNHDarkerTextColor() { return Color::rgba(0.5, 0.16, 0.08, 1.0); }
Color VNHDarkerTextShadowColor() { return Color::rgba(1.0, 0.992, 0.804, 0.44); }
