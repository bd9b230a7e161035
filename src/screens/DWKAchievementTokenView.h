// DWKAchievementTokenView: the round medal token of a goal, shared by the
// level-goals sheet and the goal overlays. Not interactive. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class DWKAchievementTokenView : public platform::ui::View {
public:
    static std::shared_ptr<DWKAchievementTokenView> make();
    DWKAchievementTokenView();
    const char* className() const override { return "DWKAchievementTokenView"; }
    // The image, or the default unachieved medal for null.
    void setAchievementImage(const platform::ui::ImageRef& image);
    std::shared_ptr<platform::ui::ImageView> achievementImageView() const { return achievementImageView_.lock(); }

private:
    std::weak_ptr<platform::ui::ImageView> achievementImageView_;
};
