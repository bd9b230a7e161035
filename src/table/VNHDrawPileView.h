// VNHDrawPileView: the face-down draw pile in the bottom right corner, with
// the number of cards left written on it, a picture that thins out with the
// count, a pulse while the local player may draw, and its spoken texts.
// VNHDebugMiniCardView (below): the small card that shows what the opponent
// last drew. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class VNHCard;

class VNHDrawPileView : public platform::ui::View {
public:
    // Only the origin of the frame counts: the size is the pile picture's.
    explicit VNHDrawPileView(const platform::ui::Rect& frame = platform::ui::Rect());
    const char* className() const override { return "VNHDrawPileView"; }

    void configureForStackState(int64_t stackState);
    int64_t stackState() const { return stackState_; }
    void setRemainingCardsText(const std::string& text);
    const std::shared_ptr<platform::ui::Label>& remainingLabel() const { return remainingLabel_; }

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // The label is the pile's accessibility element; this also stores the text there.
    std::string accessibilityLabel();
    void setHandcardsForAccessiblityText(const std::vector<const VNHCard*>& cards);
    const std::string& accessibilityHandcards() const { return accessibilityHandcards_; }
    void setAccessibilityHandcards(std::string text);
    bool isAccessibilityWithHandcards() const { return isAccessibilityWithHandcards_; }
    void setIsAccessibilityWithHandcards(bool with);

private:
    bool enabled_ = false;
    bool isAccessibilityWithHandcards_ = false;
    std::shared_ptr<platform::ui::Label> remainingLabel_;
    int64_t stackState_ = 0;
    std::string accessibilityHandcards_;
    platform::ui::Point labelCenterBase_;
    platform::ui::Transform3D basicTransform_;
};

class VNHDebugMiniCardView : public platform::ui::View {
public:
    explicit VNHDebugMiniCardView(const platform::ui::Rect& frame = platform::ui::Rect());
    const char* className() const override { return "VNHDebugMiniCardView"; }

    const VNHCard* card() const { return card_; }
    // Null shows a card back.
    void setCard(const VNHCard* card);
    void showCardNameIndicator();
    void hideCardNameIndicator();

    const std::shared_ptr<platform::ui::ImageView>& cardView() const { return cardView_; }
    const std::shared_ptr<platform::ui::ImageView>& betImageView() const { return betImageView_; }
    const std::shared_ptr<platform::ui::Label>& cardValueLabel() const { return cardValueLabel_; }

private:
    void update();

    const VNHCard* card_ = nullptr;
    std::shared_ptr<platform::ui::ImageView> cardView_;
    std::shared_ptr<platform::ui::ImageView> betImageView_;
    std::shared_ptr<platform::ui::Label> cardValueLabel_;
};
