/*
 * Builds the action overlay and the drop indicators on a superview once and then reuses them;
 * alpha, the hidden flag, frames and stacking order decide what is seen. The public show methods
 * start from hideOverlayViews(), so the action overlay and the indicators never appear together. A
 * tap travels from a button through a weak reference to a press method and on to the interaction
 * delegate. Piles, delegates and the above-view are held weakly and locked at each use, so their
 * owners must keep them alive.
 */
#include "table/VNHGameViewOverlayUIController.h"

#include <cmath>

#include "foundation/DWKNSStringAdditions.h"
#include "foundation_ui/DWKUIFontAdditions.h"
#include "foundation_ui/VNHAccessibilityHelper+Posting.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Transaction.h"

using namespace platform::ui;

namespace {
using platform::localized;
const Color kYellow = Color::rgba(1, 1, 0);
}  // namespace

std::shared_ptr<VNHGameViewOverlayUIController> VNHGameViewOverlayUIController::create(
    const Rect& playViewFrame, const Rect& discardViewFrame, const Rect& cancelViewFrame,
    const std::shared_ptr<VNHCenterRowPiles>& discardPiles, const ViewRef& aboveSubview, View& superview) {
    // The constructor is private and out of reach of make_shared, hence the plain new.
    std::shared_ptr<VNHGameViewOverlayUIController> c(new VNHGameViewOverlayUIController());
    // Both are kept as weak references. Once the piles are gone no discard indicator appears, and
    // once the above-view is gone the button group is no longer restacked.
    c->discardPiles_ = discardPiles;
    c->aboveSubview_ = aboveSubview;

    c->indicatorViewPlay_ = c->indicatorViewWithFrame(playViewFrame);
    superview.addSubview(c->indicatorViewPlay_);
    // Gets its frame later, from the pile it marks. discardViewFrame is used for the Discard
    // button only.
    c->indicatorViewDiscard_ = c->indicatorViewWithFrame(Rect());
    superview.addSubview(c->indicatorViewDiscard_);

    // The group fills the superview, so button frames given in the superview's coordinates also
    // fit inside the group as long as the superview's bounds start at zero.
    c->buttonGroupView_ = std::make_shared<View>(superview.bounds());
    c->buttonGroupView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    c->buttonGroupView_->setBackgroundColor(Color::black().withAlpha(0.2));
    c->buttonGroupView_->setHidden(true);
    setAccessibilityViewIsModal(*c->buttonGroupView_, true);
    setIsAccessibilityElement(*c->buttonGroupView_, false);
    superview.addSubview(c->buttonGroupView_);

    const Color yellowBackground = kYellow.withAlpha(0.05);
    const Color darkShadow = Color::black().withAlpha(0.3);
    c->playButton_ = c->buttonWithTitle(localized("GVC_ACTION_OVERLAY_PLAY"), playViewFrame, kYellow, darkShadow,
                                        yellowBackground);
    c->discardButton_ = c->buttonWithTitle(localized("GVC_ACTION_OVERLAY_DISCARD"), discardViewFrame, kYellow,
                                           darkShadow, yellowBackground);
    c->cancelButton_ = c->buttonWithTitle(localized("GVC_ACTION_OVERLAY_CANCEL"), cancelViewFrame, Color::black(),
                                          Color::white(1, 0.3), Color::white(1, 0.25));
    std::weak_ptr<VNHGameViewOverlayUIController> weak = c;
    const auto wire = [&](const std::shared_ptr<Button>& button, void (VNHGameViewOverlayUIController::*pressed)()) {
        c->buttonGroupView_->addSubview(button);
        // The controller owns the button, so a strong capture here would form a cycle. The lock
        // also keeps the controller alive until the press method returns.
        button->addTarget(c.get(), [weak, pressed](Control&, const Event*) {
            if (auto self = weak.lock()) ((*self).*pressed)();
        }, ControlEvent::TouchUpInside);
    };
    wire(c->playButton_, &VNHGameViewOverlayUIController::playButtonPressed);
    wire(c->discardButton_, &VNHGameViewOverlayUIController::discardButtonPressed);
    wire(c->cancelButton_, &VNHGameViewOverlayUIController::cancelButtonPressed);

    // Must come last: the hide methods dereference the group, all three buttons and both
    // indicators.
    c->hideOverlayViews();
    return c;
}

// Draws a small tile with a 19-point rounded square centred in a margin for the shadow. For the
// offset {0, 1} the side is 0 + 1 + 30 = 31, the square starts at (31 - 19) / 2 = 6 and the caps
// are 6 + 9 = 15, which leaves 1 point in the middle to stretch.
ImageRef VNHGameViewOverlayUIController::strechableImageForOverlayBackground(const Color& fill, const Color& line,
                                                                            Size shadowOffset) {
    const double side = std::abs(shadowOffset.width) + std::abs(shadowOffset.height) + 30;
    const double o = (side - 19) / 2;
    const Rect frame(o, o, 19, 19);
    ImageRef image = Image::draw(Size{side, side}, Screen::mainScreen().scale(), false, [&](GraphicsContext& context) {
        // The soft shadow in the line's colour: a few widening strokes fading
        // out stand in for a blur of 4 points.
        const Rect shadowFrame = frame.offsetBy(shadowOffset.width, shadowOffset.height);
        // Goes from the widest ring to the narrowest, so the strongest stroke lies on top. A line
        // alpha of 1 gives 1/12, 1/9, 1/6 and 1/3. The radius grows with the ring to keep the
        // corners concentric.
        for (int ring = 3; ring >= 0; --ring)
            context.strokeRoundedRect(shadowFrame.insetBy(-ring, -ring), 9 + ring, 3, line.withAlpha(line.alpha / 3 / (ring + 1)));
        context.fillRoundedRect(frame, 9, fill);
        context.strokeRoundedRect(frame, 9, 3, line);
    });
    // The corner's arc ends at o + 9, cut here to whole points: without a shadow offset, 5.5 + 9 =
    // 14.5 becomes 14.
    const double cap = std::trunc(o + 9);
    return image->stretchable(cap, cap);
}

// The indicator starts invisible and ignores touches, so drags and taps reach the views beneath
// it. The flexible top margin keeps its distance from the superview's bottom edge.
std::shared_ptr<ImageView> VNHGameViewOverlayUIController::indicatorViewWithFrame(const Rect& frame) const {
    auto indicator = std::make_shared<ImageView>(strechableImageForOverlayBackground(Color::clear(), kYellow, Size{0, 0}));
    indicator->setAlpha(0);
    indicator->setFrame(frame);
    indicator->setAutoresizingMask(Autoresizing::FlexibleTopMargin);
    indicator->setUserInteractionEnabled(false);
    return indicator;
}

// textColor serves the title, its glow and the border alike; only the fill and the title's hard
// shadow have colours of their own.
std::shared_ptr<Button> VNHGameViewOverlayUIController::buttonWithTitle(const std::string& title, const Rect& frame,
                                                                      const Color& textColor,
                                                                      const Color& textShadowColor,
                                                                      const Color& backgroundColor) const {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(frame);
    button->setAutoresizingMask(Autoresizing::FlexibleTopMargin);
    const auto& label = button->titleLabel();
    label->setFont(gameFontOfSize(24));
    // "Abbrechen" needs more room than "Cancel": the title shrinks to fit.
    label->setAdjustsFontSizeToFitWidth(true);
    // The 24-point title may shrink to 12 points, no further.
    label->setMinimumScaleFactor(0.5);
    // This is the title's hard shadow, one point below the letters and coloured by
    // setTitleShadowColor(). The layer's shadow is separate: a 4-point glow all round in the text
    // colour.
    label->setShadowOffset(Size{0, 1});
    label->layer()->setShadowColor(textColor);
    label->layer()->setShadowOffset(Size{0, 0});
    label->layer()->setShadowRadius(4);
    label->layer()->setShadowOpacity(1);
    // The glow reaches past the label's bounds and would be cut off if the layer clipped.
    label->layer()->setMasksToBounds(false);
    button->setContentHorizontalAlignment(ControlContentHorizontalAlignment::Right);
    button->setContentEdgeInsets(EdgeInsets{0, 0, 0, 20});
    button->setTitle(title, ControlStates::Normal);
    button->setTitleColor(textColor, ControlStates::Normal);
    button->setTitleShadowColor(textShadowColor, ControlStates::Normal);
    button->setBackgroundImage(strechableImageForOverlayBackground(backgroundColor, textColor, Size{0, 1}),
                               ControlStates::Normal);
    button->setEnabled(true);
    // Keeps two of the buttons from being pressed at the same time.
    button->setExclusiveTouch(true);
    button->layer()->setShouldRasterize(true);
    // The cached bitmap has to match the screen's scale, or it would look blurred on a dense
    // screen.
    button->layer()->setRasterizationScale(Screen::mainScreen().scale());
    return button;
}

// The spoken labels use accessibilityForCurrentCard_ as it is now, so the caller sets it before
// showing the overlay.
void VNHGameViewOverlayUIController::showActionOverlay() {
    // Each label is spoken as a sentence of its own, so it starts with a
    // capital even where the card comes first ("Rote 5 anlegen").
    const auto label = [this](const char* key) {
        return DWK_capitalizedSentence(platform::format(localized(key), accessibilityForCurrentCard_));
    };
    setAccessibilityLabel(*playButton_, label("ACCESS_PLAY_CARD"));
    setAccessibilityLabel(*discardButton_, label("ACCESS_DISCARD_CARD"));
    // Brings everything back to hidden; the lines below switch on only what this card needs.
    hideOverlayViews();
    const auto data = dataDelegate_.lock();
    // Without a data delegate Play is not offered.
    const bool enable = data && data->overlayControllerShouldEnablePlayButton(*this);
    setIsAccessibilityElement(*playButton_, enable);
    discardButton_->setAlpha(1);
    cancelButton_->setAlpha(1);
    // An unplayable card's overlay has no Play at all: an invisible button
    // takes no touches either.
    playButton_->setAlpha(enable ? 1 : 0);
    setIsAccessibilityElement(*buttonGroupView_, false);
    // Over the draw pile, under the hand cards.
    const auto above = aboveSubview_.lock();
    // Restacking needs both views under one parent. Otherwise the group keeps its place and is
    // still shown.
    if (const auto parent = buttonGroupView_->superview(); above && parent && above->superview() == parent)
        parent->insertSubviewAbove(buttonGroupView_, above.get());
    buttonGroupView_->setHidden(false);
    // Comes after the group is visible, so the screen reader is sent to a button it can reach:
    // Play if offered, otherwise Discard.
    postLayoutDidChangeWithNextAccessiblityElement(enable ? AccessibilityItem(playButton_) : AccessibilityItem(discardButton_));
}

// The buttons' alpha is cleared too, which is why showActionOverlay() has to set each one again.
void VNHGameViewOverlayUIController::hideActionOverlay() {
    playButton_->setAlpha(0);
    discardButton_->setAlpha(0);
    cancelButton_->setAlpha(0);
    setIsAccessibilityElement(*buttonGroupView_, false);
    buttonGroupView_->setHidden(true);
}

// The indicators were added before the button group and start beneath it, so the one shown is
// first moved in front of its siblings.
void VNHGameViewOverlayUIController::showIndicatorView(View& indicator) {
    if (auto parent = indicator.superview()) parent->bringSubviewToFront(&indicator);
    indicator.setAlpha(1);
}

// Hiding has to come first, as it also clears this indicator.
void VNHGameViewOverlayUIController::showPlayIndicator() {
    hideOverlayViews();
    showIndicatorView(*indicatorViewPlay_);
}

void VNHGameViewOverlayUIController::showDiscardIndicatorForExpeditionType(uint8_t type) {
    hideOverlayViews();
    const auto piles = discardPiles_.lock();
    // Released piles, a type out of range or an empty pile end here with everything hidden.
    if (!piles || type >= piles->size() || (*piles)[type].empty()) return;
    // The frame jumps to the pile, even inside the caller's animation.
    const Rect frame = (*piles)[type].front()->frame().insetBy(-4, -4);
    // The frame is the front view's, grown by 4 points on each side: 50 by 70 becomes 58 by 78. It
    // is used unconverted, so pile and indicator must share a coordinate space. The alpha is set
    // after this block and can still fade in with the caller's animation.
    View::performWithoutAnimation([this, frame] {
        ScopedTransaction transaction;
        Transaction::setDisableActions(true);
        indicatorViewDiscard_->setFrame(frame);
    });
    showIndicatorView(*indicatorViewDiscard_);
}

void VNHGameViewOverlayUIController::hideIndicators() {
    indicatorViewPlay_->setAlpha(0);
    indicatorViewDiscard_->setAlpha(0);
}

void VNHGameViewOverlayUIController::hideOverlayViews() {
    hideActionOverlay();
    hideIndicators();
}

// The opposite of the placing in showActionOverlay(): here the group goes under the above-view.
// Nothing moves unless the two are siblings.
void VNHGameViewOverlayUIController::positionActionOverlayInViewHierarchy() {
    const auto above = aboveSubview_.lock();
    const auto parent = buttonGroupView_->superview();
    if (!above || !parent || above->superview() != parent) return;
    parent->insertSubviewBelow(buttonGroupView_, above.get());
}

// This only forwards the tap, as the other two press methods do. The overlay stays up until a hide
// method runs, and without a delegate the tap is dropped.
void VNHGameViewOverlayUIController::playButtonPressed() {
    if (auto d = interactionDelegate_.lock()) d->handleTapOnOverlayPlayButton(*this);
}

void VNHGameViewOverlayUIController::discardButtonPressed() {
    if (auto d = interactionDelegate_.lock()) d->handleTapOnOverlayDiscardButton(*this);
}

void VNHGameViewOverlayUIController::cancelButtonPressed() {
    if (auto d = interactionDelegate_.lock()) d->handleTapOnOverlayCancelButton(*this);
}
