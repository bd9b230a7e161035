// One opponent on the new-game screen: name, Twitter name, skill text, shield
// and trend arrow, and a marker when a game against him is running; green
// for online rows. From the scene "VNHNewGameOpponentTableViewCell".
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Scene.h"
#include "platform/ui/TableViewCell.h"
#include "screens/VNHShieldAndProgressView.h"
#include "screens/VNHSkillTrendIndicatorView.h"

class VNHNewGameOpponentTableViewCell : public platform::ui::TableViewCell, public platform::ui::SceneOwner {
public:
    static constexpr const char* kReuseIdentifier = "VNHOpponentTableViewCell";

    VNHNewGameOpponentTableViewCell();
    const char* className() const override { return "VNHNewGameOpponentTableViewCell"; }

    void setSkillTrend(double trend);
    // Nil hides the Twitter label; the name then takes nearly the whole height.
    void setTwitterUsername(const std::optional<std::string>& name);
    bool isGreen() const { return isGreen_; }
    void setBackgroundGreen(bool green);

    // The row stands for the auto-match placeholder rather than a player: it
    // speaks neither skill nor cards, whatever the placeholder is called.
    void setIsAutoMatch(bool isAutoMatch) { isAutoMatch_ = isAutoMatch; }
    bool isAutoMatch() const { return isAutoMatch_; }

    std::string accessibilityLabel() const override;
    std::string accessibilityHint() const override;

    void registerConnections(platform::ui::SceneConnections& connections) override;
    void awakeFromNib() override;

    std::weak_ptr<platform::ui::Label> o_playerNameLabel;
    std::weak_ptr<platform::ui::Label> o_playerTwitterNameLabel;
    std::weak_ptr<platform::ui::Label> o_playerTrendLabel;
    std::weak_ptr<platform::ui::ImageView> o_playerAvatarImageView;
    std::weak_ptr<platform::ui::ImageView> o_backgroundImageView;
    std::weak_ptr<platform::ui::ImageView> o_playerHasOpenGameImageView;
    std::weak_ptr<platform::ui::ImageView> o_trendIconImageView;
    std::weak_ptr<platform::ui::ImageView> o_selectedBackgroundImageView;
    std::weak_ptr<VNHSkillTrendIndicatorView> o_trendTrendIndicatorView;
    std::weak_ptr<VNHShieldAndProgressView> o_shieldAndProgressView;

private:
    bool isAutoMatch_ = false;
    bool isGreen_ = false;
};
