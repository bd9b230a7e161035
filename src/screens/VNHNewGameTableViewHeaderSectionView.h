// The heading of a section of the new-game screen, showing the local player
// (offline for the computer section, the game-service player for the online
// one): name, avatar, level, skill text, shield and trend arrow; in their
// place, when the game service refused the player's sign-in, what he can do
// about it (o_signInHelpLabel, hidden otherwise). Read by VoiceOver as one
// element. From the scene "VNHNewGameTableViewHeaderSectionView".
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Scene.h"
#include "platform/ui/View.h"
#include "screens/VNHShieldAndProgressView.h"
#include "screens/VNHSkillTrendIndicatorView.h"

class VNHNewGameTableViewHeaderSectionView : public platform::ui::View,
                                             public platform::ui::SceneOwner,
                                             public platform::ui::Accessible {
public:
    using View::View;
    const char* className() const override { return "VNHNewGameTableViewHeaderSectionView"; }

    static std::shared_ptr<VNHNewGameTableViewHeaderSectionView> headerSectionView();
    void setSectionHeadingTitle(const std::string& title);
    // A heading that names a player (one %@ in the format): the name is
    // shortened with "…" as far as the heading needs to fit its label whole.
    void setSectionHeadingTitleNaming(const std::string& format, const std::string& name);

    bool isAccessibilityElement() const override { return true; }
    std::string accessibilityLabel() const override;

    void registerConnections(platform::ui::SceneConnections& connections) override;
    void awakeFromNib() override;

    std::weak_ptr<platform::ui::Label> o_sectionHeaderLabel;
    std::weak_ptr<platform::ui::Label> o_playerNameLabel;
    std::weak_ptr<platform::ui::Label> o_playerLevelLabel;
    std::weak_ptr<platform::ui::Label> o_playerTrendLabel;
    std::weak_ptr<platform::ui::ImageView> o_playerAvatarImageView;
    std::weak_ptr<platform::ui::ImageView> o_marbleOverlayBackground;
    std::weak_ptr<VNHShieldAndProgressView> o_shieldAndProgressView;
    std::weak_ptr<platform::ui::ImageView> o_trendIconImageView;
    std::weak_ptr<platform::ui::View> o_localInsetView;
    std::weak_ptr<platform::ui::View> o_onlineInsetView;
    std::weak_ptr<VNHSkillTrendIndicatorView> o_trendTrendIndicatorView;
    std::weak_ptr<platform::ui::Label> o_signInHelpLabel;
};
