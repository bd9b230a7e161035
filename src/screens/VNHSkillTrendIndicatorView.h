// VNHSkillTrendIndicatorView: an arrow turned by the player's recent trend (0
// to 1, 0.5 stable): 0 points 9 degrees below the horizontal, 0.5 63 degrees
// above it, 1 135 degrees up and back. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Accessibility.h"
#include "platform/ui/ImageView.h"

class VNHSkillTrendIndicatorView : public platform::ui::ImageView, public platform::ui::Accessible {
public:
    using ImageView::ImageView;
    const char* className() const override { return "VNHSkillTrendIndicatorView"; }

    static std::string accessibilityDescriptionForTrendTrend(double trend);
    static double rotationForTrend(double trend);
    void setSkillTrend(double trend);
    // An arrow that never received a trend reads as descending.
    std::string accessibilityLabel() const override;

private:
    mutable std::optional<std::string> label_;
};
