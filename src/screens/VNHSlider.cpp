/*
 * Dresses a slider in the game's pictures; a picture that cannot be loaded leaves that part as it
 * was.
 */
#include "screens/VNHSlider.h"

#include "platform/ui/Image.h"

using namespace platform::ui;

VNHSlider::VNHSlider(const Rect& frame) : Slider(frame) { setupImages(); }

void VNHSlider::setupImages() {
    if (auto track = Image::named("OptionsSliderTrackResizable.png")) {
        // The 10 points at the left and right ends keep their shape while the middle stretches.
        auto resizable = track->stretchable(ImageCapInsets{0, 10, 0, 10});
        setMinimumTrackImage(resizable, ControlStates::Normal);
        setMaximumTrackImage(resizable, ControlStates::Normal);
    }
    if (auto knob = Image::named("OptionsSliderKnob.png")) setThumbImage(knob, ControlStates::Normal);
}
