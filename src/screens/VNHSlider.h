// The options panel's slider: the game's track and knob pictures. Main thread only.
#pragma once

#include "platform/ui/Slider.h"

class VNHSlider : public platform::ui::Slider {
public:
    explicit VNHSlider(const platform::ui::Rect& frame = platform::ui::Rect());
    const char* className() const override { return "VNHSlider"; }
    void setupImages();
};
