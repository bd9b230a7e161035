/*
 * Draws the pile with its count, and the small card face, from pictures looked up by name. The
 * count's text is the source for the rest of the pile: setRemainingCardsText() parses it to pick
 * the picture and the visibility, and accessibilityLabel() parses the label again when a spoken
 * part changes. Spoken texts, hints and traits are stored on the label, not on the pile view. In
 * the mini card, setCard() and showCardNameIndicator() both end in update(), which derives
 * picture, number and coins from card_ alone.
 */
#include "table/VNHDrawPileView.h"

#include <cmath>
#include <cstdlib>

#include "foundation/DWKNSArrayStringAdditions.h"
#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "foundation_ui/DWKUIFontAdditions.h"
#include "foundation_ui/VNHAccessibilityHelper+Posting.h"
#include "model/VNHAccessibilityHelper.h"
#include "model/VNHCard.h"
#include "model/VNHGameState.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Transaction.h"
#include "table/VNHCardView.h"
#include "table/VNHTableArt.h"

using namespace platform::ui;

namespace {
using platform::localized;
}  // namespace

VNHDrawPileView::VNHDrawPileView(const Rect& frame) : View(frame) {
    const auto picture = VNHTableImage("DrawStack4.png");
    // If the picture can't be loaded, 72 x 100 stands in, so the pile still has a size.
    const Size size = picture ? picture->size() : Size{72, 100};
    setFrame(Rect(frame.origin, size));
    setAutoresizingMask(Autoresizing::FlexibleTopMargin);
    const bool isLong = DWK_isLongScreen();
    remainingLabel_ = std::make_shared<Label>(isLong ? Rect(20, 10, 34, 44) : Rect(19, 5, 34, 44));
    const Point c = remainingLabel_->center();
    // The label's resting centre. On a long screen the frame's centre (37, 32) becomes (41, 36),
    // and state 1 then moves the label to (36, 42).
    labelCenterBase_ = Point{c.x + 4, c.y + 4};
    remainingLabel_->setCenter(labelCenterBase_);
    remainingLabel_->setBackgroundColor(std::nullopt);
    remainingLabel_->setTextColor(Color::white(1, 0.35));
    remainingLabel_->setShadowColor(Color::rgba(0, 0, 0, 0.1));
    remainingLabel_->setShadowOffset(Size{0, 1.5});
    remainingLabel_->setTextAlignment(TextAlignment::Center);
    remainingLabel_->setText("44");
    // Our game font is wider than the one the pile was drawn for.
    remainingLabel_->setAdjustsFontSizeToFitWidth(true);
    remainingLabel_->setMinimumScaleFactor(0.5);
    remainingLabel_->setFont(gameFontOfSize(isLong ? 39 : 37));
    remainingLabel_->setTransform(AffineTransform::makeRotation(-0.045 * M_PI));
    addSubview(remainingLabel_);
    // stackState_ starts at 0, so this call gets past the early return and loads the first
    // picture.
    configureForStackState(4);
}

void VNHDrawPileView::configureForStackState(int64_t s) {
    if (s == stackState_) return;
    stackState_ = s;
    layer()->setContents(VNHTableImage(platform::format("DrawStack%ld.png", long(s))));
    Point offset{0, 0};
    switch (s) {
        case 1: offset = {-5, 6}; break;
        case 2: offset = {-4, 4}; break;
        case 3: offset = DWK_isLongScreen() ? Point{0, 3} : Point{-1, 3}; break;
        default: break;
    }
    // The offset is added to the stored resting centre, not to the current one, so offsets don't
    // add up from state to state.
    remainingLabel_->setCenter(Point{labelCenterBase_.x + offset.x, labelCenterBase_.y + offset.y});
}

void VNHDrawPileView::setRemainingCardsText(const std::string& text) {
    remainingLabel_->setText(text);
    const long n = std::strtol(text.c_str(), nullptr, 10);
    // 1 to 9 cards give state 1, 10 to 19 state 2, 20 to 29 state 3, and 30 or more state 4. At 0,
    // which strtol also returns for text without a number, the state stays as it was and the next
    // line hides the pile.
    if (n >= 1) configureForStackState(n > 30 ? 4 : n / 10 + 1);
    setAlpha(n == 0 ? 0.0 : 1.0);
    setAccessibilityLabel(*remainingLabel_, VNHGameState::localizedDescriptionForRemainingCardCount(n));
    // Writes the spoken text again, now with the handcards if they are switched on and with the
    // phonetic replacements.
    accessibilityLabel();
    setAccessibilityTraits(*remainingLabel_, AccessibilityTrait::StaticText);
}

void VNHDrawPileView::setEnabled(bool enabled) {
    const bool changed = enabled != enabled_;
    // The resting transform is read only while the pile is disabled, before a pulse is added, so a
    // second setEnabled(true) keeps the one already stored. Disabling puts it back after removing
    // the animation.
    if (!enabled_) basicTransform_ = layer()->transform();
    enabled_ = enabled;
    if (enabled) {
        layer()->addAnimation(VNHCardView::pulsatingAnimationAroundTransform(basicTransform_), "pulsatingAnimation");
        setUserInteractionEnabled(true);
        setAccessibilityTraits(*remainingLabel_, AccessibilityTrait::Button);
        setAccessibilityHint(*remainingLabel_, localized("ACCESS_DRAWS_CARD_FROM_DRAW_PILE"));
    } else {
        layer()->removeAnimationForKey("pulsatingAnimation");
        layer()->setTransform(basicTransform_);
        setUserInteractionEnabled(false);
        setAccessibilityTraits(*remainingLabel_, AccessibilityTrait::StaticText);
        setAccessibilityHint(*remainingLabel_, std::string());
    }
    // Posted only on a real change, so repeating the same value doesn't disturb VoiceOver.
    if (changed) postLayoutDidChangeWithNextAccessiblityElement(std::nullopt);
}

std::string VNHDrawPileView::accessibilityLabel() {
    std::string text = VNHGameState::localizedDescriptionForRemainingCardCount(
        std::strtol(remainingLabel_->text().c_str(), nullptr, 10));
    if (isAccessibilityWithHandcards_) text += " " + accessibilityHandcards_;
    // Runs last, so the replacements cover the count and the handcards together.
    text = VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(text);
    setAccessibilityLabel(*remainingLabel_, text);
    return text;
}

void VNHDrawPileView::setHandcardsForAccessiblityText(const std::vector<const VNHCard*>& cards) {
    // Sorts a copy, so the caller's list keeps its order. The pointers are dereferenced below and
    // must not be null.
    std::vector<const VNHCard*> sorted = cards;
    VNHCard::sortByDefaultOrder(sorted);
    std::vector<std::string> names;
    for (const VNHCard* c : sorted) names.push_back(c->localizedDescription());
    setAccessibilityHandcards(localized("ACCESS_HANDCARDS") + " " +
                              componentsJoinedByString(names, ", ", localized("ACCESS_AND_LAST_SEPARATOR")) + ".");
}

void VNHDrawPileView::setAccessibilityHandcards(std::string text) {
    accessibilityHandcards_ = std::move(text);
    accessibilityLabel();
}

void VNHDrawPileView::setIsAccessibilityWithHandcards(bool with) {
    isAccessibilityWithHandcards_ = with;
    accessibilityLabel();
}

// --- The mini card ---

VNHDebugMiniCardView::VNHDebugMiniCardView(const Rect& frame) : View(frame) {
    setAutoresizesSubviews(true);
    const AutoresizingMask fill = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
    cardView_ = std::make_shared<ImageView>(bounds());
    cardView_->setAutoresizingMask(fill);
    addSubview(cardView_);
    cardValueLabel_ = std::make_shared<Label>(Rect(2, 4, bounds().width() - 5, bounds().height() - 4));
    cardValueLabel_->setAutoresizingMask(fill);
    cardValueLabel_->setBackgroundColor(std::nullopt);
    cardValueLabel_->setTextColor(Color::white());
    cardValueLabel_->setTextAlignment(TextAlignment::Right);
    cardValueLabel_->setFont(gameFontOfSize(20));
    cardValueLabel_->setAdjustsFontSizeToFitWidth(true);
    cardValueLabel_->setMinimumFontSize(16);
    cardValueLabel_->setShadowColor(Color::rgba(0, 0, 0, 0.6));
    cardValueLabel_->setShadowOffset(Size{0, 1});
    addSubview(cardValueLabel_);
    betImageView_ = std::make_shared<ImageView>(bounds().insetBy(2, 4));
    betImageView_->setImage(VNHTableImage("CardCoinsSolid.png"));
    betImageView_->setAutoresizingMask(fill);
    betImageView_->setTransform(AffineTransform::makeScale(0.8, 0.8));
    betImageView_->layer()->setShadowColor(Color::black());
    betImageView_->layer()->setShadowRadius(1);
    betImageView_->layer()->setShadowOpacity(1);
    betImageView_->layer()->setShadowOffset(Size{0, 0});
    addSubview(betImageView_);
    for (View* v : {static_cast<View*>(cardView_.get()), static_cast<View*>(cardValueLabel_.get()),
                    static_cast<View*>(betImageView_.get())})
        setIsAccessibilityElement(*v, false);
    // card_ is still null here, so the view starts as a card back without number or coins.
    update();
}

void VNHDebugMiniCardView::setCard(const VNHCard* card) {
    card_ = card;
    update();
}

// Clears both marks first, then lets update() show the one that fits the card. With no card both
// stay hidden.
void VNHDebugMiniCardView::showCardNameIndicator() {
    hideCardNameIndicator();
    update();
}

void VNHDebugMiniCardView::hideCardNameIndicator() {
    ScopedTransaction transaction;
    // Without implicit actions the marks vanish at once instead of fading.
    Transaction::setDisableActions(true);
    cardValueLabel_->setAlpha(0);
    betImageView_->setAlpha(0);
}

void VNHDebugMiniCardView::update() {
    if (!card_) {
        cardView_->setImage(VNHTableImage("CardBack.png"));
        cardValueLabel_->setAlpha(0);
        betImageView_->setAlpha(0);
        return;
    }
    cardView_->setImage(VNHTableImage(platform::format("CardBase_%d.png", int(card_->expeditionType()))));
    // Each branch sets both alphas, because the same view is reused for other cards and may still
    // show the other mark.
    if (card_->isBet()) {
        cardValueLabel_->setAlpha(0);
        betImageView_->setAlpha(1);
    } else {
        cardValueLabel_->setText(platform::format("%d", int(card_->cardValue())));
        cardValueLabel_->setAlpha(1);
        betImageView_->setAlpha(0);
    }
}
