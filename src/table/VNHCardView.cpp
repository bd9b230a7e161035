/*
 * Draws one card of the table, keeps its interaction state and describes it to the screen reader.
 * A card or a null card goes in through setCard(), and adjustToCard() turns it into a background
 * image plus either a number or the coins of a bet. The state set by setCardState() decides
 * whether the card pulsates and which words the accessibility methods at the end choose. Those
 * methods also look at the discard piles and the game state through weak references, and fall back
 * to plainer answers when these are gone. The discard helpers tilt a view at random and use a flag
 * on it to keep the last discarded card's highlight from being applied or removed twice.
 */
#include "table/VNHCardView.h"

#include <algorithm>
#include <cmath>

#include "foundation/DWKNSArrayStringAdditions.h"
#include "foundation/DWKNSStringAdditions.h"
#include "foundation_ui/DWKUIFontAdditions.h"
#include "model/VNHAccessibilityHelper.h"
#include "model/VNHCard.h"
#include "model/VNHGameFlowController.h"
#include "model/VNHGameState.h"
#include "model/VNHGamePlayer.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Random.h"
#include "table/VNHTableArt.h"

using namespace platform::ui;

namespace {

using platform::localized;

// One degree in radians (pi / 180).
constexpr double kDegree = 0.017453292519943295;

}  // namespace

VNHCardView::VNHCardView(const Rect& frame) : View(frame) {
    setBackgroundColor(std::nullopt);
    setOpaque(false);
    // The subviews are stacked in the order they are added: picture, value, then the dimming
    // overlay, which has to stay on top to darken both. adjustToCard() relies on this order when
    // it puts views back.
    cardBackgroundView_ = std::make_shared<ImageView>(VNHTableImage("CardBack.png"));
    backgroundImageName_ = "CardBack";
    cardBackgroundView_->setCenter(Point{bounds().midX(), bounds().midY()});
    cardBackgroundView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    // The view may be resized, but the picture keeps its own size and stays in the middle instead
    // of being stretched.
    cardBackgroundView_->setContentMode(ContentMode::Center);
    addSubview(cardBackgroundView_);

    cardNameLabel_ = std::make_shared<Label>(Rect(10, 3, 31, 34));
    cardNameLabel_->setBackgroundColor(std::nullopt);
    cardNameLabel_->setTextColor(Color::white(1, 0.7));
    cardNameLabel_->setTextAlignment(TextAlignment::Center);
    cardNameLabel_->setFont(gameFontOfSize(30));
    // A value too wide for the 31 point label shrinks, down to half the font size: from 30 to 15
    // points.
    cardNameLabel_->setAdjustsFontSizeToFitWidth(true);
    cardNameLabel_->setMinimumScaleFactor(0.5);
    cardNameLabel_->setBaselineAdjustment(BaselineAdjustment::AlignCenters);
    cardNameLabel_->setAutoresizingMask(Autoresizing::FlexibleRightMargin | Autoresizing::FlexibleBottomMargin);
    addSubview(cardNameLabel_);

    // The overlay that darkens an inactive card. It is inset by 6 points at the sides and 1 at top
    // and bottom, so a 100 by 140 card gets one of 88 by 138. It starts transparent, so a new view
    // looks active.
    activeView_ = std::make_shared<View>(Rect(6, 1, frame.width() - 12, frame.height() - 2));
    activeView_->setBackgroundColor(Color::black());
    activeView_->setAlpha(0);
    activeView_->layer()->setCornerRadius(10);
    activeView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    // The overlay covers nearly the whole card and would otherwise take the touches meant for it.
    activeView_->setUserInteractionEnabled(false);
    addSubview(activeView_);
}

Size VNHCardView::handCardSize() { return Size{100, 140}; }
// As high as a hand card and placed at minus that height, so the card sits just above the top edge
// of its parent's coordinates.
Rect VNHCardView::opponentCardFrame() { return Rect(160, -140, 100, 140); }
AffineTransform VNHCardView::cardDraggingTransform() { return AffineTransform::makeTranslation(0, -20); }
AffineTransform VNHCardView::drawCardScaleTransform() { return AffineTransform::makeScale(0.55, 0.55); }
AffineTransform VNHCardView::miniPreviewCardTransform() {
    return AffineTransform::makeRotation(0.1).scaled(0.185, 0.185);
}
AffineTransform VNHCardView::rotationTransformBaseForExpeditionType(uint8_t expeditionType) {
    return AffineTransform::makeRotation(((2.0 - expeditionType) * 1.2 - 1.0) * kDegree);
}

VNHCardViewRef VNHCardView::cardViewWithFrame(const Rect& frame, const VNHCard* card,
                                              const std::shared_ptr<VNHGameFlowController>& gameFlowController) {
    auto view = std::make_shared<VNHCardView>(frame);
    // Without a card nothing needs doing: the constructor has already put up the card back.
    if (card) view->setCard(card);
    view->setAssociatedGameFlowController(gameFlowController);
    return view;
}

// --- Art ---

void VNHCardView::setCard(const VNHCard* card) {
    // The view keeps the bare pointer and does not own the card, so the card has to outlive its
    // use here. Null means a face-down card.
    card_ = card;
    adjustToCard();
}

void VNHCardView::adjustToCard() {
    // The art is made anew on every call: a bet's coins from an earlier card
    // go, and the value label comes back, so a view reused for another card
    // never shows the old card's picture.
    if (cardBetView_) {
        cardBetView_->removeFromSuperview();
        cardBetView_.reset();
    }
    // A bet shown earlier has taken the label out of the view. It goes back below the overlay so
    // that an inactive card's value is darkened too.
    if (!cardNameLabel_->superview()) insertSubviewBelow(cardNameLabel_, activeView_.get());
    if (!card_) {
        backgroundImageName_ = "CardBack";
        cardBackgroundView_->setImage(VNHTableImage("CardBack.png"));
        cardNameLabel_->setText("");
        return;
    }
    setForgroundForExpeditionType(card_->expeditionType());
    if (card_->isBet()) {
        cardNameLabel_->setText("");
        cardBetView_ = std::make_shared<ImageView>(VNHTableImage("CardCoins.png"));
        // The coins take the label's place, both its centre and its position among the subviews.
        // The label therefore has to be still in the view here, and is removed last.
        cardBetView_->setCenter(cardNameLabel_->center());
        cardBetView_->setAutoresizingMask(Autoresizing::FlexibleRightMargin | Autoresizing::FlexibleBottomMargin);
        insertSubviewBelow(cardBetView_, cardNameLabel_.get());
        cardNameLabel_->removeFromSuperview();
    } else {
        cardNameLabel_->setText(platform::format("%d", int(card_->cardValue())));
    }
}

// The colour-blind setting is read at this moment, so a change of it shows once the art is made
// again. Type 3 gives "CardBase_3", or "CB_CardBase_3" in that mode. The name is kept without its
// ".png".
void VNHCardView::setForgroundForExpeditionType(uint8_t expeditionType) {
    std::string name = platform::format("CardBase_%d", int(expeditionType));
    if (VNHColorblindMode()) name = "CB_" + name;
    backgroundImageName_ = name;
    cardBackgroundView_->setImage(VNHTableImage(name + ".png"));
}

// Turns the view into the marker at the bottom of a colour's discard pile. The tilt is added to
// whatever transform the layer already has, so calling this twice on one view would tilt it twice.
void VNHCardView::configureAsBottomDrawStackCardForExpeditionType(uint8_t expeditionType) {
    setForgroundForExpeditionType(expeditionType);
    const bool colourBlind = VNHColorblindMode();
    // Outside the colour-blind mode the marker is practically invisible, though its alpha is not
    // exactly zero.
    setAlpha(colourBlind ? 1.0 : 0.0000001);
    const AffineTransform tilt = rotationTransformBaseForExpeditionType(expeditionType);
    layer()->setTransform(layer()->transform().concat(Transform3D::makeAffine(tilt)));
    if (colourBlind) {
        // The marker shows while its pile is empty: as the colour's place,
        // not as a blank card, and upright, though the pile's cards take
        // their tilt from it.
        backgroundImageName_ = platform::format("CB_EmptyDiscardPile_%d", int(expeditionType));
        cardBackgroundView_->setImage(VNHTableImage(backgroundImageName_ + ".png"));
        cardBackgroundView_->setTransform(tilt.inverted());
    }
    cardNameLabel_->setHidden(true);
    isBottomDrawStackCard_ = true;
    // The marker's colour is kept apart from card_, since a marker may have no card; the
    // accessibility methods read it from here.
    bottomDrawStackCardExpeditionType_ = expeditionType;
    setUserInteractionEnabled(false);
}

// --- State ---

Transform3D VNHCardView::layerTransform() const { return layer() ? layer()->transform() : Transform3D::zero(); }

// basicTransform_ is the resting transform the pulsation is built around. It is taken on the way
// in from another state and left alone while the card is Drawable, so setting Drawable again keeps
// the first one. Leaving Drawable puts it back, which drops any transform set on the layer in the
// meantime. Entering Drawable switches user interaction on, but leaving it does not switch it off.
void VNHCardView::setCardState(int32_t state) {
    if (cardState_ != kVNHCardViewStateDrawable) basicTransform_ = layerTransform();
    cardState_ = state;
    if (state == kVNHCardViewStateDrawable) {
        setUserInteractionEnabled(true);
        layer()->addAnimation(pulsatingAnimationAroundTransform(basicTransform_), "pulsatingAnimation");
    } else {
        layer()->removeAnimationForKey("pulsatingAnimation");
        layer()->setTransform(basicTransform_);
    }
}

// The names are indexed by the state's number, so their order has to follow the constants from 0
// to 5. Any other number gives an empty string.
std::string VNHCardView::cardStateString(int32_t state) {
    static const char* names[] = {"kVNHCardViewStateInteractionDisabled", "kVNHCardViewStatePlayed",
                                  "kVNHCardViewStateDiscarded",           "kVNHCardViewStateHandheld",
                                  "kVNHCardViewStateDrawable",            "kVNHCardViewStateSelected"};
    return state >= 0 && state <= 5 ? names[state] : "";
}

void VNHCardView::setActive(bool active) {
    active_ = active;
    // The overlay works in reverse: an active card has it fully transparent, an inactive one is
    // darkened by 35 percent.
    activeView_->setAlpha(active ? 0.0 : 0.35);
}

void VNHCardView::resetIsAnimatingAndCallCompletionBlock(bool callBlock, bool finished) {
    isAnimating_ = false;
    // The block is moved out and the member cleared before the call, so that the block may start
    // another animation and store a new block without losing it here. With callBlock false the
    // stored block is dropped without being called.
    CompletionBlock block = std::move(animationCompletionBlock_);
    animationCompletionBlock_ = nullptr;
    if (callBlock && block) block(finished);
}

void VNHCardView::storeHandheldPosition() {
    // In other states the card may lie elsewhere on the table, and storing that would overwrite
    // its place in the hand.
    if (cardState_ != kVNHCardViewStateHandheld) return;
    handheldTransform_ = transform();
    handheldCenter_ = center();
}

// --- Animations ---

std::shared_ptr<KeyframeAnimation> VNHCardView::pulsatingAnimationAroundTransform(const Transform3D& transform) {
    auto animation = KeyframeAnimation::animationWithKeyPath("transform");
    // One swing from 1.07 to 0.98 takes 0.4 seconds and is played backwards too, so a full pulse
    // lasts 0.8 seconds, repeated until the animation is removed.
    animation->setDuration(0.4);
    animation->setRepeatCount(HUGE_VAL);
    animation->setAutoreverses(true);
    animation->setValues({transform.scaled(1.07, 1.07, 1.07), transform.scaled(0.98, 0.98, 0.98)});
    animation->setKeyTimes({0, 1});
    animation->setTimingFunctions({TimingFunction::easeInEaseOut(), TimingFunction::easeInEaseOut()});
    return animation;
}

std::shared_ptr<KeyframeAnimation> VNHCardView::shakingAnimationAroundTransform(const Transform3D& transform) {
    auto animation = KeyframeAnimation::animationWithKeyPath("transform");
    animation->setDuration(0.2);
    animation->setRepeatCount(0);
    animation->setAutoreverses(true);
    animation->setValues({transform.rotated(0.1, 0, 0, 1), transform.rotated(-0.1, 0, 0, 1), transform.rotated(0, 0, 0, 1)});
    animation->setKeyTimes({0, 1});
    animation->setTimingFunctions({TimingFunction::easeInEaseOut(), TimingFunction::easeInEaseOut()});
    return animation;
}

// --- Discard piles ---

void VNHCardView::discardCardView(VNHCardView& view, bool highlight, Point basicCenter, const Transform3D& basicTransform) {
    const long r1 = platform::random();
    const long r2 = platform::random();
    const double f = double(r2 % 100) / 100.0;
    Transform3D t = basicTransform;
    if (highlight && !view.highlightedAsLastDiscarded_) {
        view.highlightedAsLastDiscarded_ = true;
        // From 1 degree up to just under 11: with r2 % 100 = 50 the tilt is 1 + 0.5 * 10 = 6
        // degrees. The shift by 20 points makes the card stand out from the pile.
        double angle = 0.017453292519943295 + f * 0.17453292519943295;
        if (r1 % 2 == 0) angle = -angle;
        t = t.rotated(angle, 0, 0, 1).translated(0, -20, 0);
    } else if (!highlight && view.highlightedAsLastDiscarded_) {
        removeLastDiscardedHighlightFromCardView(view);
        // The removal has worked on the layer itself, so its result is read back; otherwise the
        // assignment below would overwrite it with the basic transform.
        t = view.layerTransform();
    } else if (!highlight) {
        // Half of 1 to 6 degrees, so an ordinary card lies much flatter: with r2 % 100 = 50 it is
        // (1 + 2.5) / 2 = 1.75 degrees.
        double angle = (0.017453292519943295 + f * 0.08726646259971647) * 0.5;
        if (r1 % 2 == 0) angle = -angle;
        t = t.rotated(angle, 0, 0, 1);
    }
    view.layer()->setTransform(t);
    view.setCenter(basicCenter);
}

// Starts from where the view is now, so repeated calls without highlight add one tilt to another.
// Pass a fixed centre and transform to the longer form to avoid that.
void VNHCardView::discardCardView(VNHCardView& view, bool highlight) {
    discardCardView(view, highlight, view.center(), view.layerTransform());
}

void VNHCardView::removeLastDiscardedHighlightFromCardView(VNHCardView& view) {
    // Without this check a card that was not highlighted would be moved down by 20 points.
    if (!view.highlightedAsLastDiscarded_) return;
    // This is the layer's whole rotation, including any tilt it had before the highlight. Half of
    // it is taken back, so a card at 6 degrees ends at 3 and still looks casually dropped.
    const double z = std::get<double>(view.layer()->valueForKeyPath("transform.rotation.z"));
    view.layer()->setTransform(view.layer()->transform().rotated(float(-z / 2), 0, 0, 1).translated(0, 20, 0));
    view.highlightedAsLastDiscarded_ = false;
}

// Forgets the highlight but leaves the transform as it is. A later removal then does nothing, and
// a later highlight tilts and shifts the card afresh.
void VNHCardView::resetHighlightAsLastDiscardedMarkerForCardView(VNHCardView& view) {
    view.highlightedAsLastDiscarded_ = false;
}

// --- VoiceOver ---

const std::vector<VNHCardViewRef>* VNHCardView::pileForAccessibility(uint8_t colour) const {
    auto piles = centerRowPilesForAccessibility_.lock();
    if (!piles || colour > 4) return nullptr;
    return &(*piles)[colour];
}

bool VNHCardView::isAccessibilityElement() const {
    // The value label would otherwise be offered to the screen reader as an element of its own
    // beside the card.
    platform::ui::setIsAccessibilityElement(*cardNameLabel_, false);
    if (cardState_ == kVNHCardViewStatePlayed) return false;
    const uint8_t colour = isBottomDrawStackCard_ ? bottomDrawStackCardExpeditionType_
                                                  : (card_ ? card_->expeditionType() : kNoExpeditionType);
    // Of the views in a pile only the last, topmost one can be reached, whatever its state; those
    // below are hidden. A view that is in no pile is judged by its state in the last line.
    if (const auto* pile = pileForAccessibility(colour)) {
        for (const auto& v : *pile)
            if (v.get() == this) return pile->back().get() == this;
    }
    return cardState_ != kVNHCardViewStateInteractionDisabled;
}

std::string VNHCardView::accessibilityLabel() const {
    std::vector<std::string> parts;
    const auto describe = [](const VNHCard* c) { return c ? c->localizedDescription() + "." : std::string(); };
    switch (cardState_) {
        case kVNHCardViewStatePlayed:
        case kVNHCardViewStateHandheld:
        case kVNHCardViewStateSelected:
            // The card's name starts the label: "Red 5.", "Rote 5."
            parts.push_back(DWK_capitalizedSentence(describe(card_)));
            break;
        default: {
            // A marker names its pile by its own colour; a discarded view goes by its card. With
            // neither, colour 0 is used.
            const bool markerColour = isBottomDrawStackCard_ && cardState_ != kVNHCardViewStateDiscarded;
            const int colour = markerColour ? bottomDrawStackCardExpeditionType_ : (card_ ? card_->expeditionType() : 0);
            parts.push_back(localized(platform::format("ACCESS_OPEN_DRAW_PILE_%d", colour)) + ".");
            if (cardState_ == kVNHCardViewStateDiscarded) {
                parts.push_back(localized("ACCESS_JUST_DISCARDED"));
                parts.push_back(describe(card_));
            } else {
                const auto* pile = pileForAccessibility(uint8_t(colour));
                // The pile's views include the marker at the bottom, so a single view still means
                // that no card has been discarded there.
                if (!pile || pile->size() <= 1 || !card_)
                    parts.push_back(localized("ACCESS_EMPTY_OPEN_DISCARD_PILE"));
                else
                    parts.push_back(DWK_capitalizedSentence(card_->localizedValueDescription() + "."));
            }
        }
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

std::string VNHCardView::accessibilityHint() const {
    std::string hint;
    if (isUserInteractionEnabled()) {
        // Indexed by the state's number, in the same order as the names in cardStateString().
        // State 0 has no text, which is why the range check starts at 1.
        static const char* keys[] = {nullptr,
                                     "ACCESS_TAKES_BACK_CARD",
                                     "ACCESS_DRAWS_CARD_FROM_DRAW_PILE",
                                     "ACCESS_SELECT_CARD",
                                     "ACCESS_DRAWS_CARD",
                                     "ACCESS_SELECTED_CARD"};
        if (cardState_ >= 1 && cardState_ <= 5) hint = localized(keys[cardState_]);
    }
    if (cardState_ == kVNHCardViewStateHandheld || cardState_ == kVNHCardViewStateSelected)
        hint += ". " + additionalInformationAboutThisCardsPlayability();
    return VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(hint);
}

// Builds up to three statements to help decide on a play: how the card compares with the player's
// own stack of its colour, how it compares with the opponent's, and which cards of that colour the
// player holds. Gives an empty string when the game state, a player or the card is missing.
std::string VNHCardView::additionalInformationAboutThisCardsPlayability() const {
    auto state = gameStateForAccessibility_.lock();
    if (!state || !card_) return "";
    const auto me = state->myGamePlayer();
    const auto opponent = state->opponentGamePlayer();
    if (!me || !opponent) return "";
    const uint8_t type = card_->expeditionType();
    const std::string colourName = VNHAccessibilityHelper::accessibilityColorForExpeditionType(type).value_or("");
    // A sentence may start with the opponent's name ("Von Hallendrup has ...").
    const auto fill = [](const std::string& key, const std::vector<platform::FormatArg>& args) {
        return DWK_capitalizedSentence(platform::formatList(localized(key), args));
    };
    std::vector<std::string> pieces;

    const auto& mine = me->expeditionStackForExpeditionType(type).cards();
    if (mine.empty()) {
        pieces.push_back(fill("ACCESS_FIRST_CARD", {colourName}));
    } else if (card_->isBet() && mine.back()->isBet()) {
        // The stack's size before this card tells which bet it would be: one card there makes this
        // the second, two make it the third.
        pieces.push_back(mine.size() == 1 ? fill("ACCESS_SECOND_BET", {colourName})
                         : mine.size() == 2 ? fill("ACCESS_THIRD_BET", {colourName})
                                            : "");
    } else if (mine.back()->cardValue() > card_->cardValue()) {
        pieces.push_back(fill("ACCESS_LOWER_THAN", {mine.back()->accessibilityDescription()}));
    } else if (mine.back()->cardValue() < card_->cardValue()) {
        pieces.push_back(fill("ACCESS_HIGHER_THAN", {mine.back()->accessibilityDescription()}));
    } else {
        pieces.push_back("");
    }

    const std::string name =
        VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(opponent->playerName());
    const auto& theirs = opponent->expeditionStackForExpeditionType(type).cards();
    if (theirs.empty()) {
        pieces.push_back(fill("ACCESS_OPPONENT_NO_CARDS", {name}));
    } else if (theirs.back()->isBet()) {
        static const char* keys[] = {"ACCESS_OPPONENT_HAS_ONE_BET", "ACCESS_OPPONENT_HAS_TWO_BETS",
                                     "ACCESS_OPPONENT_HAS_THREE_BETS"};
        // A stack ending in a bet is counted to pick the text: one card takes index 0, three take
        // index 2. The limit of 3 keeps a larger stack from reading past the table.
        pieces.push_back(fill(keys[std::min<size_t>(theirs.size(), 3) - 1], {name}));
    } else if (theirs.back()->cardValue() > card_->cardValue()) {
        pieces.push_back(fill("ACCESS_LOWER_THAN_OPPONENTS", {name, theirs.back()->accessibilityDescription()}));
    } else if (theirs.back()->cardValue() < card_->cardValue()) {
        pieces.push_back(fill("ACCESS_HIGHER_THAN_OPPONENTS", {name, theirs.back()->accessibilityDescription()}));
    } else {
        pieces.push_back("");
    }

    pieces.push_back(fill("ACCESS_YOUR_CARDS_IN_COLOR", {colourName}));
    std::vector<const VNHCard*> sameColour;
    for (const VNHCard* c : me->handCards())
        if (c->expeditionType() == type) sameColour.push_back(c);
    // The card may have left the hand already, so it is added when missing, compared by pointer.
    // The list therefore has at least one value.
    if (std::find(sameColour.begin(), sameColour.end(), card_) == sameColour.end()) sameColour.push_back(card_);
    VNHCard::sortByDefaultOrder(sameColour);
    std::vector<std::string> values;
    for (const VNHCard* c : sameColour) values.push_back(c->localizedValueDescription());
    pieces.push_back(componentsJoinedByString(values, ", ", localized("ACCESS_AND_LAST_SEPARATOR")) + ".");

    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) out += (i ? " " : "") + pieces[i];
    return out;
}

AccessibilityTraits VNHCardView::accessibilityTraits() const {
    // A card that takes no touches is not announced as a button at all, even when it is selected.
    if (!isUserInteractionEnabled()) return AccessibilityTrait::NotEnabled;
    AccessibilityTraits traits = AccessibilityTrait::Button | AccessibilityTrait::UpdatesFrequently;
    if (cardState_ == kVNHCardViewStateSelected) traits |= AccessibilityTrait::Selected;
    return traits;
}

Point VNHCardView::accessibilityActivationPoint() const {
    const Point c = center();
    // A quarter of the height above the centre: 35 points up for an upright card 140 high. The
    // point is in the superview's coordinates, as center() is, so the superview has to convert it;
    // without one it is returned unconverted.
    const Point p{c.x, c.y - frame().height() / 4};
    auto parent = superview();
    return parent ? parent->convertPoint(p, nullptr) : p;
}
