/*
 * Turns a skill into a shield picture, a scaled bar and a VoiceOver label. setSkillValue finds the
 * grade and the progress within its band, picks the shield, lays out the full or half bar and then
 * scales it; setIsUnknown hides the bar parts until the next skill arrives. setupViews must run
 * first, as it creates the subviews and the two bar rectangles. The fields hold the subviews
 * weakly, so the methods lock a pointer before use and pass over a missing view.
 */
#include "screens/VNHShieldAndProgressView.h"

#include <cmath>

#include "foundation_ui/DWKUIViewAdditions.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Layer.h"
#include "table/VNHTableArt.h"

using namespace platform::ui;

namespace {

using platform::localized;

// The lower ends of the six bands, and the top of the last.
constexpr double kBandEnds[] = {0, 0.2, 0.4, 0.6, 0.8, 0.9, 1.0};
constexpr double kBarHeight = 5;

}  // namespace

std::string VNHShieldAndProgressView::shieldIdentifierSkill(double skill, double* progress) {
    int band = 0;  // 0-based: grade band + 1
    while (band < 5 && skill >= kBandEnds[band + 1]) ++band;
    if (progress) *progress = (skill - kBandEnds[band]) / (kBandEnds[band + 1] - kBandEnds[band]);
    return std::to_string(band + 1);
}

std::string VNHShieldAndProgressView::accessiblityDescriptionForShieldIdentifier(const std::string& identifier) {
    static const char* const keys[] = {"ACCESS_SHIELD_WOOD",   "ACCESS_SHIELD_LEATHER", "ACCESS_SHIELD_IRON",
                                       "ACCESS_SHIELD_BRONZE", "ACCESS_SHIELD_SILVER",  "ACCESS_SHIELD_GOLD"};
    // The length is tested first, so an empty identifier is not indexed and "10" does not pass for
    // grade 1.
    if (identifier.size() == 1 && identifier[0] >= '1' && identifier[0] <= '6')
        return localized(keys[identifier[0] - '1']);
    return localized("ACCESS_SHIELD_UNKNOWN");
}

void VNHShieldAndProgressView::setupViews() {
    auto shield = std::make_shared<ImageView>(VNHTableImage("SkillShieldComputer_md_1"));
    const Size natural = shield->image() ? shield->image()->size() : Size{34, 40};
    shield->setFrame(Rect(0, 0, natural.width, natural.height));
    addSubview(shield);
    shieldImageView = shield;

    const Rect s = shield->frame();
    fullProgressBarRect = Rect(s.minX() + 4, (s.maxY() - 1) - 12, s.size.width - 8, kBarHeight);
    // With the 34 by 40 fallback size the full bar is 26 wide and starts at 4; its quarter, 6.5,
    // rounds to 7, so the half bar starts at 11 and is 12 wide.
    const double q = std::round(fullProgressBarRect.size.width * 0.25);
    halfProgressBarRect = Rect(fullProgressBarRect.minX() + q, fullProgressBarRect.minY(),
                               fullProgressBarRect.size.width - 2 * q, kBarHeight);

    auto border = std::make_shared<View>(fullProgressBarRect);
    border->layer()->setContents(VNHTableImage("SkillProgressBackground"));
    border->layer()->setBorderWidth(1);
    border->layer()->setBorderColor(Color::black());
    border->setOpaque(false);
    border->layer()->setAnchorPoint(Point{0, 0.5});
    border->setFrame(fullProgressBarRect);
    border->setAlpha(0.8);
    addSubview(border);
    progressBarBorderView = border;

    // Anchored at its left edge, so that scaling keeps that edge in place.
    auto bar = std::make_shared<View>();
    bar->layer()->setContents(VNHTableImage("SkillProgressGradientNeutral"));
    bar->setOpaque(false);
    bar->layer()->setAnchorPoint(Point{0, 0.5});
    // Set after the anchor point, because moving the anchor would shift a frame already given. The
    // inset of 1 leaves the border's line visible around the bar.
    bar->setFrame(fullProgressBarRect.insetBy(1, 1));
    insertSubviewAbove(bar, border.get());
    bar->setAlpha(0.8);
    progressBarBarView = bar;

    const double tickHeight = std::round(kBarHeight * 3 / 5);
    auto tick = std::make_shared<View>(Rect(fullProgressBarRect.minX() + fullProgressBarRect.size.width / 2,
                                            fullProgressBarRect.maxY() - tickHeight, 1, tickHeight));
    tick->layer()->setBorderWidth(1);
    tick->layer()->setBorderColor(Color::black());
    tick->setAlpha(1);
    addSubview(tick);
    DWK_adjustOriginToPixelGrid(*tick);
    progressBarTickView = tick;

    setAccessibilityLabel(*this, localized("ACCESS_SHIELD_UNKNOWN"));
}

void VNHShieldAndProgressView::setIsUnknown() {
    isUnknown_ = true;
    // VoiceOver must not go on naming the grade shown before.
    setAccessibilityLabel(*this, localized("ACCESS_SHIELD_UNKNOWN"));
    if (auto shield = shieldImageView.lock()) {
        shield->setImage(VNHTableImage("SkillShieldGameCenter_md_0"));
        shield->setAlpha(0.8);
    }
    for (const auto& weak : {progressBarTickView, progressBarBarView, progressBarBorderView})
        if (auto view = weak.lock()) view->setHidden(true);
}

void VNHShieldAndProgressView::setSkillValue(double skill) {
    isUnknown_ = false;
    auto shield = shieldImageView.lock();
    if (shield) shield->setAlpha(1);
    for (const auto& weak : {progressBarBarView, progressBarBorderView})
        if (auto view = weak.lock()) view->setHidden(false);
    double progress = 0;
    const std::string grade = shieldIdentifierSkill(skill, &progress);
    // isOnline_ is read here and not acted on in its setter, so a change of family shows at the
    // next setSkillValue. An offline skill of 0.5 gives SkillShieldComputer_md_3.
    if (shield)
        shield->setImage(
            VNHTableImage(platform::format("SkillShield%@_md_%@", isOnline_ ? "GameCenter" : "Computer", grade)));
    // 0.8 is where the narrower bands of grades 5 and 6 start, so it must follow kBandEnds. The
    // layout comes before the scaling, because it resets the bar's transform and shows or hides
    // the tick that updateProgressViewWithProgress consults.
    if (skill >= 0.8)
        configureForHalfProgress();
    else
        configureForFullProgress();
    setAccessibilityLabel(*this, accessiblityDescriptionForShieldIdentifier(grade));
    updateProgressViewWithProgress(progress);
}

void VNHShieldAndProgressView::placeBar(const Rect& rect) {
    if (auto bar = progressBarBarView.lock()) {
        // The frame of a scaled view is its scaled box, so the scale of the last progress is taken
        // off before the new frame is set.
        bar->setTransform(AffineTransform::identity());
        bar->setFrame(rect.insetBy(1, 1));
    }
    if (auto border = progressBarBorderView.lock()) border->setFrame(rect);
}

void VNHShieldAndProgressView::configureForFullProgress() {
    if (auto tick = progressBarTickView.lock()) tick->setHidden(false);
    placeBar(fullProgressBarRect);
}

void VNHShieldAndProgressView::configureForHalfProgress() {
    if (auto tick = progressBarTickView.lock()) tick->setHidden(true);
    placeBar(halfProgressBarRect);
}

void VNHShieldAndProgressView::updateProgressViewWithProgress(double progress) {
    auto tick = progressBarTickView.lock();
    // The tick tells which layout is in use. A progress of 0.3 is neutral on a full bar (limits
    // 0.25 and 0.75) but bad on a half bar (0.3125 and 0.6875). A value on the lower limit counts
    // as neutral, one on the upper limit as good.
    const double t = (!tick || tick->isHidden()) ? 0.3125 : 0.25;
    const char* image = progress < t               ? "SkillProgressGradientBad"
                        : progress < 1 - t         ? "SkillProgressGradientNeutral"
                                                   : "SkillProgressGradientGood";
    if (auto bar = progressBarBarView.lock()) {
        bar->layer()->setContents(VNHTableImage(image));
        bar->setTransform(AffineTransform::makeScale(progress, 1));
    }
}
