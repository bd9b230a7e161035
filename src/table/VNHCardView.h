// VNHCardView: one card on the table — in the hand, on a discard pile, in
// flight, or under the finger. It carries the card's interaction state, which
// its owners read to decide what a touch means; it never moves itself (its
// owners set frame, centre, transform and state). The class also holds the
// table's card geometry, the pulse and shake animations, the tilted
// "last discarded" highlight, the marker at the bottom of each discard pile
// and the card's spoken texts.
//
// Main thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Accessibility.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class VNHCard;
class VNHGameFlowController;
class VNHGameState;

enum VNHCardViewState : int32_t {
    kVNHCardViewStateInteractionDisabled = 0,
    kVNHCardViewStatePlayed = 1,
    kVNHCardViewStateDiscarded = 2,
    kVNHCardViewStateHandheld = 3,
    kVNHCardViewStateDrawable = 4,
    kVNHCardViewStateSelected = 5,
};

class VNHCardView;
using VNHCardViewRef = std::shared_ptr<VNHCardView>;
// The discard piles by colour: the marker first, then the cards bottom to top.
using VNHCenterRowPiles = std::array<std::vector<VNHCardViewRef>, 5>;

class VNHCardView : public platform::ui::View, public platform::ui::Accessible {
public:
    static constexpr uint8_t kNoExpeditionType = 255;

    explicit VNHCardView(const platform::ui::Rect& frame);
    const char* className() const override { return "VNHCardView"; }

    // --- Geometry of the table ---
    static platform::ui::Size handCardSize();  // 100 x 140
    static platform::ui::Rect opponentCardFrame();
    static platform::ui::AffineTransform cardDraggingTransform();
    static platform::ui::AffineTransform drawCardScaleTransform();
    static platform::ui::AffineTransform miniPreviewCardTransform();
    static platform::ui::AffineTransform rotationTransformBaseForExpeditionType(uint8_t expeditionType);

    // A view with that frame showing the card (the back when null).
    static VNHCardViewRef cardViewWithFrame(const platform::ui::Rect& frame, const VNHCard* card,
                                            const std::shared_ptr<VNHGameFlowController>& gameFlowController);

    // --- Animations ---
    static std::shared_ptr<platform::ui::KeyframeAnimation> pulsatingAnimationAroundTransform(
        const platform::ui::Transform3D& transform);
    static std::shared_ptr<platform::ui::KeyframeAnimation> shakingAnimationAroundTransform(
        const platform::ui::Transform3D& transform);

    // --- Discard piles and the last-discarded highlight ---
    static void discardCardView(VNHCardView& view, bool highlightAsLastDiscarded, platform::ui::Point basicCenter,
                                const platform::ui::Transform3D& basicTransform);
    static void discardCardView(VNHCardView& view, bool highlightAsLastDiscarded);
    static void removeLastDiscardedHighlightFromCardView(VNHCardView& view);
    static void resetHighlightAsLastDiscardedMarkerForCardView(VNHCardView& view);

    // --- The card ---
    const VNHCard* card() const { return card_; }
    // Stores the card and draws its art anew (every time, also for the same card).
    void setCard(const VNHCard* card);
    void adjustToCard();
    void setForgroundForExpeditionType(uint8_t expeditionType);
    void configureAsBottomDrawStackCardForExpeditionType(uint8_t expeditionType);

    // --- State ---
    int32_t cardState() const { return cardState_; }
    void setCardState(int32_t state);
    static std::string cardStateString(int32_t state);
    bool active() const { return active_; }
    void setActive(bool active);
    bool isPanning() const { return isPanning_; }
    void setIsPanning(bool panning) { isPanning_ = panning; }
    bool isAnimating() const { return isAnimating_; }
    void setIsAnimating(bool animating) { isAnimating_ = animating; }
    bool highlightedAsLastDiscarded() const { return highlightedAsLastDiscarded_; }
    bool isBottomDrawStackCard() const { return isBottomDrawStackCard_; }
    uint8_t bottomDrawStackCardExpeditionType() const { return bottomDrawStackCardExpeditionType_; }
    const platform::ui::Transform3D& basicTransform() const { return basicTransform_; }

    std::shared_ptr<VNHGameFlowController> associatedGameFlowController() const { return gameFlowController_.lock(); }
    void setAssociatedGameFlowController(std::weak_ptr<VNHGameFlowController> controller) {
        gameFlowController_ = std::move(controller);
    }
    using CompletionBlock = std::function<void(bool finished)>;
    const CompletionBlock& animationCompletionBlock() const { return animationCompletionBlock_; }
    void setAnimationCompletionBlock(CompletionBlock block) { animationCompletionBlock_ = std::move(block); }
    void resetIsAnimatingAndCallCompletionBlock(bool callBlock, bool finished);

    platform::ui::Point handheldCenter() const { return handheldCenter_; }
    platform::ui::AffineTransform handheldTransform() const { return handheldTransform_; }
    void storeHandheldPosition();

    // --- Parts (for the screen's animations and tests) ---
    const std::shared_ptr<platform::ui::ImageView>& cardBackgroundView() const { return cardBackgroundView_; }
    const std::shared_ptr<platform::ui::Label>& cardNameLabel() const { return cardNameLabel_; }
    const std::shared_ptr<platform::ui::ImageView>& cardBetView() const { return cardBetView_; }
    const std::shared_ptr<platform::ui::View>& activeView() const { return activeView_; }
    // The name of the picture the background shows now ("CardBack", "CB_CardBase_2", ...).
    const std::string& backgroundImageName() const { return backgroundImageName_; }

    // --- What VoiceOver reads ---
    void setGameStateForAccessibility(std::weak_ptr<VNHGameState> state) { gameStateForAccessibility_ = std::move(state); }
    void setCenterRowPilesForAccessibility(std::weak_ptr<VNHCenterRowPiles> piles) {
        centerRowPilesForAccessibility_ = std::move(piles);
    }
    bool isAccessibilityElement() const override;
    std::string accessibilityLabel() const override;
    std::string accessibilityHint() const override;
    std::string additionalInformationAboutThisCardsPlayability() const;
    platform::ui::AccessibilityTraits accessibilityTraits() const override;
    platform::ui::Point accessibilityActivationPoint() const override;

private:
    const std::vector<VNHCardViewRef>* pileForAccessibility(uint8_t colour) const;
    platform::ui::Transform3D layerTransform() const;

    bool active_ = false;
    bool isPanning_ = false;
    bool isAnimating_ = false;
    bool highlightedAsLastDiscarded_ = false;
    bool isBottomDrawStackCard_ = false;
    uint8_t bottomDrawStackCardExpeditionType_ = kNoExpeditionType;
    int32_t cardState_ = kVNHCardViewStateInteractionDisabled;
    const VNHCard* card_ = nullptr;
    std::shared_ptr<platform::ui::View> activeView_;
    std::weak_ptr<VNHGameFlowController> gameFlowController_;
    CompletionBlock animationCompletionBlock_;
    std::shared_ptr<platform::ui::ImageView> cardBackgroundView_;
    std::shared_ptr<platform::ui::Label> cardNameLabel_;
    std::shared_ptr<platform::ui::ImageView> cardBetView_;
    std::string backgroundImageName_;
    std::weak_ptr<VNHGameState> gameStateForAccessibility_;
    std::weak_ptr<VNHCenterRowPiles> centerRowPilesForAccessibility_;
    platform::ui::Point handheldCenter_;
    platform::ui::AffineTransform handheldTransform_;
    platform::ui::Transform3D basicTransform_;
};
