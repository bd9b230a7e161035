// VNHSkillTrendIndicatorView: an arrow turned by the player's recent trend (0
// to 1, 0.5 stable): by 9 degrees clockwise for 0, 63 degrees back for 0.5,
// 135 degrees back for 1. Its picture points 63 degrees below the
// horizontal, so a stable trend points level, a falling one (0) 72 degrees
// down and a rising one (1) 72 degrees up. Main thread only.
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
