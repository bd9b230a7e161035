// Score views: VNHExpeditionScoresContainerView (one per player: five score
// boxes and, beside each, lit coins masked to show one to three bets),
// VNHExpeditionScoreView (one box: a lid that opens at the first card and
// closes when the expedition is empty, a gear and three flip digits) and
// VNHTotalPointsView (the total as four flip digits). They show numbers the
// game screen computes. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

// The characters of the N flip positions, units first: digits, "-" for the
// sign (just left of the highest digit) and "_" for a blank position.
std::vector<char> VNHFlipDigitCharacters(int64_t score, int positions);

class VNHExpeditionScoreView : public platform::ui::View {
public:
    VNHExpeditionScoreView(uint8_t expeditionType, bool isMyPlayer);
    const char* className() const override { return "VNHExpeditionScoreView"; }

    int64_t score() const { return score_; }
    void setScore(int64_t score);
    bool isLidClosed() const { return isLidClosed_; }
    void closeLidAnimated(bool animated);
    void openLid();
    void updateScoreDisplay();
    // The image names the digits show now, units first.
    const std::vector<std::string>& digitImageNames() const { return digitNames_; }
    // How many lid animations were started (tests).
    int lidAnimationCount() const { return lidAnimations_; }

private:
    void playLidFrames(bool opening);

    bool isMyPlayer_;
    uint8_t expeditionType_;
    bool isLidClosed_ = true;
    int64_t score_ = 0;
    std::vector<std::shared_ptr<platform::ui::ImageView>> flipperViews_;
    std::shared_ptr<platform::ui::View> lidView_;
    std::shared_ptr<platform::ui::ImageView> gearView_;
    std::string baseFormatString_;
    std::vector<platform::ui::ImageRef> lidAnimationFrames_;
    std::vector<std::string> digitNames_;
    int lidAnimations_ = 0;
    unsigned lidGeneration_ = 0;
};

class VNHExpeditionScoresContainerView : public platform::ui::View {
public:
    explicit VNHExpeditionScoresContainerView(bool isPlayer);
    const char* className() const override { return "VNHExpeditionScoresContainerView"; }

    void setScore(int64_t score, uint8_t expeditionType);
    void setNumberOfBetCards(int64_t count, uint8_t expeditionType);
    void closeLidForExpeditionType(uint8_t expeditionType, bool animated);
    void resetToInitalStateAnimated(bool animated);

    bool isPlayer() const { return isPlayer_; }
    const std::vector<std::shared_ptr<platform::ui::ImageView>>& litOverlays() const { return litOverlays_; }
    const std::vector<std::shared_ptr<VNHExpeditionScoreView>>& scoreViews() const { return scoreViews_; }

private:
    bool isPlayer_;
    std::vector<std::shared_ptr<platform::ui::ImageView>> litOverlays_;
    std::vector<std::shared_ptr<VNHExpeditionScoreView>> scoreViews_;
};

class VNHTotalPointsView : public platform::ui::View {
public:
    explicit VNHTotalPointsView(bool isPlayer);
    const char* className() const override { return "VNHTotalPointsView"; }

    int64_t score() const { return score_; }
    void setScorePoints(int64_t points);
    void updateScoreDisplay();
    const std::vector<std::string>& digitImageNames() const { return digitNames_; }
    const std::shared_ptr<platform::ui::Label>& pointsLabel() const { return pointsLabel_; }

private:
    bool isPlayer_;
    std::shared_ptr<platform::ui::Label> pointsLabel_;
    std::string baseFormatString_;
    int64_t score_ = 0;
    std::vector<std::shared_ptr<platform::ui::ImageView>> flipperViews_;
    std::vector<std::string> digitNames_;
};
