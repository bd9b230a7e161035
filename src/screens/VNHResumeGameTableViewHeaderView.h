// The heading of a section of the game list, with the two game-service badges
// for online games. From the scene "VNHResumeGameTableViewHeaderView".
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Scene.h"
#include "platform/ui/View.h"

class VNHResumeGameTableViewHeaderView : public platform::ui::View, public platform::ui::SceneOwner {
public:
    using View::View;
    const char* className() const override { return "VNHResumeGameTableViewHeaderView"; }

    static std::shared_ptr<VNHResumeGameTableViewHeaderView> headerView();
    static double desiredHeight() { return 48.0; }
    void setIsGameCenter(bool isGameCenter);

    void registerConnections(platform::ui::SceneConnections& connections) override;
    void awakeFromNib() override;

    std::weak_ptr<platform::ui::Label> o_headingTextLabel;
    std::weak_ptr<platform::ui::ImageView> o_gameCenterImageViewLeft;
    std::weak_ptr<platform::ui::ImageView> o_gameCenterImageViewRight;
};
