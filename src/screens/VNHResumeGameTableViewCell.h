// One row of the game list: the opponent's name and avatar, the time of the
// last move, a status text, the cards left and a your-turn marker; green for
// online games, brown for games on the device. From the scene
// "VNHResumeGameTableViewCell". Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Scene.h"
#include "platform/ui/TableViewCell.h"

class VNHResumeGameTableViewCell : public platform::ui::TableViewCell, public platform::ui::SceneOwner {
public:
    static constexpr const char* kReuseIdentifier = "VNHResumeGameTableViewCellIdentifier";

    VNHResumeGameTableViewCell();
    const char* className() const override { return "VNHResumeGameTableViewCell"; }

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
    std::weak_ptr<platform::ui::ImageView> o_playerAvatarImageView;
    std::weak_ptr<platform::ui::ImageView> o_backgroundImageView;
    std::weak_ptr<platform::ui::ImageView> o_selectedBackgroundImageView;
    std::weak_ptr<platform::ui::Label> o_topLabel;
    std::weak_ptr<platform::ui::Label> o_bottomLabel;
    std::weak_ptr<platform::ui::View> o_yourTurnIndicatorView;
    std::weak_ptr<platform::ui::Label> o_remainingCardsLabel;
    std::weak_ptr<platform::ui::ImageView> o_remainingCardsImageView;

private:
    bool isAutoMatch_ = false;
    bool yourTurnShows() const;
    bool isGreen_ = false;
};
