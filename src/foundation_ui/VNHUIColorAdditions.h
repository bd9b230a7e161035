// The fixed text colours of the game's screens (UIColor(VNHUIColorAdditions)).
#pragma once

#include "platform/ui/Color.h"

platform::ui::Color VNHDarkTextColor();
platform::ui::Color VNHDarkTextShadowColor();
platform::ui::Color VNHGameEndedTextColor();
platform::ui::Color VNHGameEndedTextShadowColor();
platform::ui::Color VNHHighlightedDarkTextColor();
platform::ui::Color VNHHighlightedDarkTextShadowColor();
platform::ui::Color VNHDarkerTextColor();
platform::ui::Color VNHDarkerTextShadowColor();
