/*
 * Turns the arrow picture and keeps a spoken description that matches the last trend set.
 */
#include "screens/VNHSkillTrendIndicatorView.h"

#include <cmath>

#include "platform/base/Bundle.h"

namespace {

using platform::localized;

}  // namespace

using namespace platform::ui;

std::string VNHSkillTrendIndicatorView::accessibilityDescriptionForTrendTrend(double trend) {
    if (trend < 0.5) return localized("ACCESS_TREND_DESCENDING");
    if (trend > 0.5) return localized("ACCESS_TREND_ASCENDING");
    return localized("ACCESS_TREND_STABLE");
}

// The trend spans 0.8 pi, and the fixed 0.35 pi makes up for the picture's own slant: 0.75 gives
// -0.2 pi - 0.35 pi = -0.55 pi, or 99 degrees back.
double VNHSkillTrendIndicatorView::rotationForTrend(double trend) { return (0.5 - trend) * M_PI * 0.8 - 0.35 * M_PI; }

void VNHSkillTrendIndicatorView::setSkillTrend(double trend) {
    setTransform(AffineTransform::makeRotation(rotationForTrend(trend)));
    label_ = accessibilityDescriptionForTrendTrend(trend);
}

std::string VNHSkillTrendIndicatorView::accessibilityLabel() const {
    if (!label_) label_ = accessibilityDescriptionForTrendTrend(0);
    return *label_;
}
