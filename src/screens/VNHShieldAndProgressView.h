// VNHShieldAndProgressView: a player's skill (0 to 1) as one of six shields
// (wood, leather, iron, bronze, silver, gold; the two highest bands half as
// wide), in the online or the computer family, with a thin bar across the
// shield's lower part showing how far the skill has come within its band in a
// bad, neutral or good gradient. The two highest grades get a half-width bar;
// the tick marks the middle of a full band. It builds its subviews when it
// wakes from its scene.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Scene.h"
#include "platform/ui/View.h"

class VNHShieldAndProgressView : public platform::ui::View, public platform::ui::SceneOwner {
public:
    using View::View;
    const char* className() const override { return "VNHShieldAndProgressView"; }

    // The grade "1" to "6" of the skill; progress (when asked for) receives
    // the position within the grade's band, unclamped (above 1 for a skill
    // above 1, negative for a negative one).
    static std::string shieldIdentifierSkill(double skill, double* progress);
    static std::string accessiblityDescriptionForShieldIdentifier(const std::string& identifier);

    bool isOnline() const { return isOnline_; }
    void setIsOnline(bool online) { isOnline_ = online; }
    bool isUnknown() const { return isUnknown_; }
    // The unknown look: the online family's grade 0, no bar, shield dimmed.
    void setIsUnknown();
    void setSkillValue(double skill);
    void configureForFullProgress();
    void configureForHalfProgress();
    void updateProgressViewWithProgress(double progress);

    void awakeFromNib() override { setupViews(); }
    void setupViews();

    std::weak_ptr<platform::ui::ImageView> shieldImageView;
    std::weak_ptr<platform::ui::View> progressBarBorderView;
    std::weak_ptr<platform::ui::View> progressBarBarView;
    std::weak_ptr<platform::ui::View> progressBarTickView;
    platform::ui::Rect fullProgressBarRect;
    platform::ui::Rect halfProgressBarRect;

private:
    void placeBar(const platform::ui::Rect& rect);

    bool isOnline_ = false;
    bool isUnknown_ = false;
};
