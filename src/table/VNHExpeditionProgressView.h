// VNHExpeditionProgressView: one expedition track — a parchment strip that
// unrolls as the expedition's progress (the sum of its card values, at most
// 54) grows, with a number mark per number card, a line beside the previous
// number, the +20 bonus at the eighth card and a slider bar on the unrolled
// edge. The local player's tracks grow upward, the opponent's downward. A
// card taken back removes exactly the marks its laying added.
// VNHAccessibilityHelperLaneView: the invisible element that speaks a lane.
//
// The track never animates by itself: its changes take the caller's
// animation context. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/Accessibility.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class VNHCard;
class VNHDrawPileView;
class VNHExpeditionProgressView;

class VNHAccessibilityHelperLaneView : public platform::ui::View, public platform::ui::Accessible {
public:
    explicit VNHAccessibilityHelperLaneView(const platform::ui::Rect& frame);
    const char* className() const override { return "VNHAccessibilityHelperLaneView"; }
    std::shared_ptr<VNHExpeditionProgressView> progressView() const { return progressView_.lock(); }
    void setProgressView(std::weak_ptr<VNHExpeditionProgressView> view) { progressView_ = std::move(view); }
    bool isAccessibilityElement() const override { return true; }
    platform::ui::AccessibilityTraits accessibilityTraits() const override;
    std::string accessibilityLabel() const override;

private:
    std::weak_ptr<VNHExpeditionProgressView> progressView_;
};

// The spoken lane text from its parts; logLine is written when the draw
// pile's text is missing.
std::string VNHLaneDescription(uint8_t expeditionType, bool isLocalPlayer, const std::string& opponentName,
                               const std::vector<const VNHCard*>& cardsPlayed, bool hasBonus,
                               const VNHDrawPileView* drawPileView, const char* logLine);

class VNHExpeditionProgressView : public platform::ui::View, public platform::ui::Accessible {
public:
    // cards is not read: cards arrive through addPlayedCards.
    VNHExpeditionProgressView(uint8_t expeditionType, bool isLocalPlayer, const std::vector<const VNHCard*>& cards);
    static std::shared_ptr<VNHExpeditionProgressView> create(uint8_t expeditionType, bool isLocalPlayer,
                                                             const std::vector<const VNHCard*>& cards);
    const char* className() const override { return "VNHExpeditionProgressView"; }

    static platform::ui::ImageRef parchmentImageWithBonus(bool bonus, uint8_t expeditionType, bool isLocalPlayer);

    void addPlayedCards(const std::vector<const VNHCard*>& cards);
    void addPlayedCard(const VNHCard* card, bool addsBonus);
    void removePlayedCard(const VNHCard* card);
    void resetToInitialState();

    bool isLocalPlayer() const { return isLocalPlayer_; }
    uint8_t expeditionType() const { return expeditionType_; }
    bool hasBonus() const { return hasBonus_; }
    bool isAccessibilityDrawPileButton() const { return isAccessibilityDrawPileButton_; }
    void setIsAccessibilityDrawPileButton(bool b) { isAccessibilityDrawPileButton_ = b; }
    const std::vector<const VNHCard*>& cardsPlayed() const { return cardsPlayed_; }
    const std::string& opponentName() const { return opponentName_; }
    void setOpponentName(std::string name) { opponentName_ = std::move(name); }
    const std::shared_ptr<VNHDrawPileView>& drawPileView() const { return drawPileView_; }
    void setDrawPileView(std::shared_ptr<VNHDrawPileView> view) { drawPileView_ = std::move(view); }

    // Parts, for the screen and tests.
    const std::shared_ptr<platform::ui::View>& maskedParchmentView() const { return maskedParchmentView_; }
    const std::shared_ptr<platform::ui::ImageView>& mechanicView() const { return mechanicView_; }
    const std::set<platform::ui::ViewRef>& viewsToDiscardOnReset() const { return viewsToDiscardOnReset_; }
    // The pictures laying the card added: its number, the previous number's
    // line, its +20 (cut at the first missing); none for a card not laid.
    std::vector<platform::ui::ViewRef> marksOfCard(const VNHCard* card) const;
    // The parchment picture shown now.
    const std::string& parchmentImageName() const { return parchmentImageName_; }
    // The label centre for the current cards (side 0: the number side).
    platform::ui::Point centerForCurrentLabelInverted(int side) const;
    // The part of the track its cards have unrolled, from the owner's edge
    // to just beyond the newest number, in the track's coordinates.
    platform::ui::Rect unrolledRect() const;
    static double adjustedLabelPositionForProgress(double progress);

    // VoiceOver: the track is no element; its lane view is.
    bool isAccessibilityElement() const override { return false; }
    std::string accessibilityLabel() const override;
    platform::ui::Rect accessibilityFrame() const override;

private:
    void addMaskLayer();
    void addAccessibilityHelper();
    void adjustStateToCardsPlayed();
    std::vector<platform::ui::ViewRef> addViewsForCard(const VNHCard* card, bool addsBonus);
    void setParchment(bool bonus);
    void removeBonusIfNeeded();
    double maskXPositionForProgress(double t) const;
    // The track's width over the width its places are given for.
    double widthScale() const;
    // The newest number's height at label position f (0 to 1).
    double labelYForPosition(double f) const;
    platform::ui::Rect mechanicViewFrameForProgress(double f) const;

    bool isLocalPlayer_;
    uint8_t expeditionType_;
    bool hasBonus_ = false;
    bool isAccessibilityDrawPileButton_ = false;
    std::vector<const VNHCard*> cardsPlayed_;
    std::shared_ptr<platform::ui::View> maskedParchmentView_;
    std::shared_ptr<platform::ui::ImageView> mechanicView_;
    platform::ui::LayerRef maskLayer_;
    platform::ui::LayerRef highlightsLayer_;
    std::set<platform::ui::ViewRef> viewsToDiscardOnReset_;
    std::map<std::string, std::vector<platform::ui::ViewRef>> reversionDictionary_;
    std::string opponentName_;
    std::shared_ptr<VNHDrawPileView> drawPileView_;
    platform::ui::Transform3D maskBaseTransform_;
    std::string parchmentImageName_;
    bool helperAdded_ = false;
};
