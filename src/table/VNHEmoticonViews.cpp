/*
 * Lets the player pick an emoticon from a pop-up bubble and shows an emoticon on an animated
 * badge. A tap in the bubble stores the type from the button's tag and fires the bubble's
 * TouchUpInside; the chooser, which listens for that, takes the type over, sends ValueChanged and
 * closes the bubble. The badge isn't wired to the chooser here: it gets its type through
 * setGameStateMoveEmoticon(), which picks the animation from the old and the new type. Chooser and
 * badge both keep their current type in the tag of an image view, and 0 means no emoticon.
 */
#include "table/VNHEmoticonViews.h"

#include "foundation_ui/VNHAccessibilityHelper+Posting.h"
#include "model/VNHAccessibilityHelper.h"
#include "model/VNHGameState.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/ui/Accessibility.h"
#include "table/VNHTableArt.h"

using namespace platform::ui;

namespace {

using platform::localized;

ImageRef emoticonImage(uint8_t type) { return VNHTableImage(VNHGameState::imageForGameStateMoveEmoticon(type)); }

// Ties an outlet name to the emoticon type its button stands for. The table's order sets the place
// on screen, not the type: the second button has type 6.
struct EmoticonButtonSpec {
    const char* outlet;
    uint8_t type;
};
// Two rows of five in the bubble, in this order.
constexpr EmoticonButtonSpec kButtons[10] = {
    {"o_emoticonSmile", 1}, {"o_emoticonWink", 6}, {"o_emoticonTongue", 3}, {"o_emoticonSurprised", 5},
    {"o_emoticonHeart", 9}, {"o_emoticonSad", 7},  {"o_emoticonCry", 2},    {"o_emoticonAngry", 4},
    {"o_emoticonPause", 8}, {"o_emoticonNone", 0},
};

}  // namespace

// --- The bubble ---

VNHEmoticonSelectionBubbleView::VNHEmoticonSelectionBubbleView(const Rect& frame) : Control(frame) {}

// The names must match those the scene passes to connect() and connectAction(), including the
// outlet strings in kButtons. The outlets are weak; the bubble's subview list keeps the parts
// alive.
void VNHEmoticonSelectionBubbleView::registerConnections(SceneConnections& c) {
    c.outlet("o_bubbleImageView", o_bubbleImageView);
    c.outlet("o_tweetButton", o_tweetButton);
    c.outlet("o_bubbleWideImageView", o_bubbleWideImageView);
    c.outlet("o_emoticonSmile", o_emoticonSmile);
    c.outlet("o_emoticonCry", o_emoticonCry);
    c.outlet("o_emoticonTongue", o_emoticonTongue);
    c.outlet("o_emoticonAngry", o_emoticonAngry);
    c.outlet("o_emoticonSurprised", o_emoticonSurprised);
    c.outlet("o_emoticonWink", o_emoticonWink);
    c.outlet("o_emoticonSad", o_emoticonSad);
    c.outlet("o_emoticonNone", o_emoticonNone);
    c.outlet("o_emoticonHeart", o_emoticonHeart);
    c.outlet("o_emoticonPause", o_emoticonPause);
    c.action("chooseEmoticon:", [this](Control& sender) { chooseEmoticon(sender); });
}

// Registers the scene under the same name that emoticonSelectionBubbleView() asks Nib for, so the
// two strings must change together.
void VNHRegisterEmoticonBubbleScene() {
    Scenes::add("VNHEmoticonSelectionBubbleView", [](SceneLoader& loader) -> std::vector<ViewRef> {
        auto bubble = std::make_shared<VNHEmoticonSelectionBubbleView>(Rect(0, 0, 256, 108));
        auto normal = std::make_shared<ImageView>(VNHTableImage("EmoticonSelectionBubble.png"));
        normal->setFrame(Rect(44, 0, 212, 108));
        auto wide = std::make_shared<ImageView>(VNHTableImage("EmoticonSelectionBubbleWide.png"));
        wide->setFrame(Rect(0, 0, 256, 108));
        // The wide picture and the normal one share their right edge (44 + 212 = 256), so the
        // emoticon buttons fit both. The wide one only adds room on the left for the tweet button.
        bubble->addSubview(wide);
        bubble->addSubview(normal);
        loader.connect(*bubble, "o_bubbleImageView", normal);
        loader.connect(*bubble, "o_bubbleWideImageView", wide);
        auto tweet = std::make_shared<Button>(Rect(6, 32, 36, 36));
        tweet->setImage(VNHTableImage("EmoticonTweetButton.png"), ControlStates::Normal);
        bubble->addSubview(tweet);
        loader.connect(*bubble, "o_tweetButton", tweet);
        for (int i = 0; i < 10; ++i) {
            // Five columns 38 apart and two rows 40 apart. For i = 7 that is column 2, row 1, so
            // the button sits at (130, 48).
            auto button = std::make_shared<Button>(Rect(54 + (i % 5) * 38, 8 + (i / 5) * 40, 36, 36));
            button->setImage(VNHTableImage(VNHGameState::imageForGameStateMoveEmoticon(kButtons[i].type)),
                             ControlStates::Normal);
            // The tag carries the type to chooseEmoticon(), which has no other way to tell the
            // buttons apart.
            button->setTag(kButtons[i].type);
            bubble->addSubview(button);
            loader.connect(*bubble, kButtons[i].outlet, button);
            loader.connectAction(*button, ControlEvent::TouchUpInside, *bubble, "chooseEmoticon:");
        }
        return {bubble};
    });
}

// Returns null if the scene can't be found or its last top-level view is of another class;
// toggleBubble() checks for that. A new bubble starts in its narrow form, without the tweet
// button.
std::shared_ptr<VNHEmoticonSelectionBubbleView> VNHEmoticonSelectionBubbleView::emoticonSelectionBubbleView() {
    auto nib = Nib::nibWithName("VNHEmoticonSelectionBubbleView");
    if (!nib) return nullptr;
    auto bubble = std::dynamic_pointer_cast<VNHEmoticonSelectionBubbleView>(nib->instantiateLastTopLevelView(nullptr));
    if (!bubble) return nullptr;
    bubble->setShowsTwitter(false);
    for (const auto& button : kButtons)
        if (auto b = bubble->emoticonButton(button.type)) setAccessibilityLabel(*b, VNHAccessibilityHelper::accessibilityNameForEmoticonType(button.type));
    if (auto tweet = bubble->tweetButton()) setAccessibilityLabel(*tweet, localized("ACCESS_TWEET"));
    return bubble;
}

std::shared_ptr<Button> VNHEmoticonSelectionBubbleView::emoticonButton(uint8_t type) const {
    // Indexed by emoticon type, so the order differs from kButtons: slot 6 is the wink, which
    // stands second on screen. A type of 10 or more, or an outlet whose button is gone, gives
    // null.
    const std::weak_ptr<Button>* slots[10] = {&o_emoticonNone,  &o_emoticonSmile,     &o_emoticonCry,
                                              &o_emoticonTongue, &o_emoticonAngry,    &o_emoticonSurprised,
                                              &o_emoticonWink,  &o_emoticonSad,       &o_emoticonPause,
                                              &o_emoticonHeart};
    return type < 10 ? slots[type]->lock() : nullptr;
}

void VNHEmoticonSelectionBubbleView::chooseEmoticon(Control& sender) {
    // Stored before the event goes out, because the listener reads selectedEmoticon() while
    // handling it.
    selectedEmoticon_ = uint8_t(sender.tag() & 0xFF);
    sendActionsForControlEvents(ControlEvent::TouchUpInside);
}

// Swaps the two backgrounds so that just one is visible, the wide one together with the tweet
// button. Outlets that aren't connected are skipped.
void VNHEmoticonSelectionBubbleView::setShowsTwitter(bool shows) {
    showsTwitter_ = shows;
    if (auto tweet = o_tweetButton.lock()) tweet->setHidden(!shows);
    if (auto wide = o_bubbleWideImageView.lock()) wide->setHidden(!shows);
    if (auto normal = o_bubbleImageView.lock()) normal->setHidden(shows);
}

// --- The chooser ---

VNHEmoticonSelectionButtonView::VNHEmoticonSelectionButtonView() {
    selectionButton_ = std::make_shared<Button>();
    selectionButton_->setBackgroundImage(VNHTableImage("EmoticonSelectionButtonClean"), ControlStates::Normal);
    selectionButton_->sizeToFit();
    // This control takes the size of its button, which sizeToFit() has just matched to the
    // background picture.
    setFrame(selectionButton_->frame());
    setAutoresizingMask(Autoresizing::FlexibleTopMargin);
    setOpaque(false);
    addSubview(selectionButton_);
    selectionButton_->setExclusiveTouch(true);
    selectionButton_->addTarget(this, [this](Control&, const Event*) { toggleBubble(); }, ControlEvent::TouchUpInside);
    const Rect b = selectionButton_->frame();
    selectedEmoticonImageView_ = std::make_shared<ImageView>(Rect(b.minX(), b.minY() + 2, b.width(), b.height() - 10));
    selectedEmoticonImageView_->setContentMode(ContentMode::ScaleAspectFit);
    // The picture lies above the button, so it must let touches through or taps on it wouldn't
    // open the bubble.
    selectedEmoticonImageView_->setUserInteractionEnabled(false);
    addSubview(selectedEmoticonImageView_);
    setSelectedEmoticonType(0);
    // setSelectedEmoticonType(0) has just hidden the picture. It is shown again here, so the
    // untouched chooser displays the picture for type 0, while a later choice of 0 hides it.
    selectedEmoticonImageView_->setHidden(false);
    selectedEmoticonImageView_->setImage(emoticonImage(0));
}

uint8_t VNHEmoticonSelectionButtonView::selectedEmoticonType() const {
    // The tag is the only record of the choice; setSelectedEmoticonType() writes it along with the
    // picture.
    return uint8_t(selectedEmoticonImageView_->tag() & 0xFF);
}

void VNHEmoticonSelectionButtonView::updateAccessibilityLabel(uint8_t type) {
    const std::string name = VNHAccessibilityHelper::accessibilityNameForEmoticonType(type);
    setAccessibilityLabel(*selectionButton_, platform::format(localized("ACCESS_EMOTICONS"), name));
}

void VNHEmoticonSelectionButtonView::setSelectedEmoticonType(uint8_t type) {
    selectedEmoticonImageView_->setHidden(type == 0);
    selectedEmoticonImageView_->setTag(type);
    selectedEmoticonImageView_->setImage(emoticonImage(type));
    updateAccessibilityLabel(type);
}

void VNHEmoticonSelectionButtonView::setShowsX(bool showsX) {
    selectionButton_->setBackgroundImage(
        VNHTableImage(showsX ? "EmoticonSelectionButton" : "EmoticonSelectionButtonClean"), ControlStates::Normal);
}

void VNHEmoticonSelectionButtonView::toggleBubble() {
    // The bubble is built on the first tap and then kept for reuse. If building fails the pointer
    // stays null, and the next tap tries again.
    if (!selectionBubbleView_) {
        selectionBubbleView_ = VNHEmoticonSelectionBubbleView::emoticonSelectionBubbleView();
        if (!selectionBubbleView_) return;
        auto bubble = selectionBubbleView_;
        bubble->addTarget(this, [this](Control&, const Event*) { chooseEmoticon(*selectionBubbleView_); },
                          ControlEvent::TouchUpInside);
        const Rect me = frame(), b = bubble->frame();
        // In the superview's coordinates, since the bubble is added there and not to this view.
        // Its right edge ends 4 left of this view's right edge and its bottom 20 above the top:
        // with maxX 300, minY 400 and a 256 x 108 bubble, the origin is (40, 272). This is worked
        // out only once, when the bubble is built.
        bubble->setFrame(Rect(me.maxX() - b.width() - 4, me.minY() - b.height() - 20, b.width(), b.height()));
        // A new bubble starts transparent, so the alpha test below takes it as closed and shows
        // it.
        bubble->setAlpha(0);
        if (auto tweet = bubble->tweetButton())
            tweet->addTarget(this, [this](Control&, const Event*) { tweetButtonAction(); }, ControlEvent::TouchUpInside);
    }
    // Keeps VoiceOver inside the bubble while it is on screen.
    setAccessibilityViewIsModal(*selectionBubbleView_, true);
    if (selectionBubbleView_->alpha() < 1)
        showBubbleView();
    else
        dismissBubbleView();
}

// Needs an existing bubble; toggleBubble() makes sure of that. The tweet settings are copied into
// the bubble at each opening, so the values held at that moment count.
void VNHEmoticonSelectionButtonView::showBubbleView() {
    auto bubble = selectionBubbleView_;
    bubble->setAlpha(0);
    bubble->setShowsTwitter(showsTwitter_);
    if (auto tweet = bubble->tweetButton()) tweet->setEnabled(twitterButtonEnabled_);
    if (auto parent = superview()) parent->addSubview(bubble);
    View::animateWithDuration(0.2, [bubble] { bubble->setAlpha(1); });
    postLayoutDidChangeWithNextAccessiblityElement(std::nullopt);
}

void VNHEmoticonSelectionButtonView::dismissBubbleView() {
    auto bubble = selectionBubbleView_;
    if (!bubble) return;
    if (auto parent = superview()) parent->addSubview(bubble);
    // The bubble's layer keeps the completion: it holds the bubble weakly.
    View::animateWithDuration(0.2, [bubble] { bubble->setAlpha(0); },
                              [weakBubble = std::weak_ptr(bubble)](bool) {
                                  // Only detached from the view tree: selectionBubbleView_ still
                                  // owns the bubble for the next opening.
                                  if (auto bubble = weakBubble.lock()) bubble->removeFromSuperview();
                                  // Posted after the removal, so VoiceOver looks at a screen
                                  // without the bubble.
                                  postLayoutDidChangeWithNextAccessiblityElement(std::nullopt);
                              });
}

// The plain form closes the bubble on the spot and posts no layout change. Without a bubble
// neither form does anything.
void VNHEmoticonSelectionButtonView::dismissBubbleViewAnimated(bool animated) {
    if (animated) return dismissBubbleView();
    if (!selectionBubbleView_) return;
    selectionBubbleView_->setAlpha(0);
    selectionBubbleView_->removeFromSuperview();
}

void VNHEmoticonSelectionButtonView::chooseEmoticon(VNHEmoticonSelectionBubbleView& bubble) {
    // Set before ValueChanged is sent, so a listener that asks for selectedEmoticonType() gets the
    // new value. The event also goes out when the same emoticon is chosen again.
    setSelectedEmoticonType(bubble.selectedEmoticon());
    sendActionsForControlEvents(ControlEvent::ValueChanged);
    dismissBubbleView();
}

// For owners, TouchUpInside sent from here means the tweet button, while a chosen emoticon arrives
// as ValueChanged. A tap on the chooser's own button just toggles the bubble.
void VNHEmoticonSelectionButtonView::tweetButtonAction() { sendActionsForControlEvents(ControlEvent::TouchUpInside); }

void VNHEmoticonSelectionButtonView::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    selectionButton_->setHighlighted(highlighted);
}

void VNHEmoticonSelectionButtonView::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    // A disabled chooser is dropped from VoiceOver's elements. The element is the inner button,
    // which also carries the spoken label.
    setIsAccessibilityElement(*selectionButton_, enabled);
    setAccessibilityTraits(*selectionButton_, AccessibilityTrait::Button);
}

Rect VNHEmoticonSelectionButtonView::emoticonImageFrameInView(const View* view) const {
    // The picture's frame is in this view's coordinates and is converted to those of the given
    // view.
    return convertRect(selectedEmoticonImageView_->frame(), view);
}

// --- The badge ---

VNHEmoticonBadgeView::VNHEmoticonBadgeView() {
    containerView_ = std::make_shared<ImageView>(VNHTableImage("EmoticonBadgeContainer"));
    setFrame(containerView_->frame());
    addSubview(containerView_);
    // Type 1 is only a start value; the constructor ends with type 0 and everything invisible.
    emoticonView_ = emoticonImageViewForEmoticon(1);
    addSubview(emoticonView_);
    setUserInteractionEnabled(false);
    resetEmoticonBagdeViewToDefaultValuesInvisible();
    setEmoticon(0);
}

std::shared_ptr<ImageView> VNHEmoticonBadgeView::emoticonImageViewForEmoticon(uint8_t type) {
    // Each face gets the size of picture 1, whatever its type, so changing the emoticon never
    // changes the frame. 30 x 30 stands in if that picture is missing.
    const ImageRef smile = emoticonImage(1);
    const Size s = smile ? smile->size() : Size{30, 30};
    auto view = std::make_shared<ImageView>(Rect(4, 3, s.width, s.height));
    setEmoticon(type, *view);
    return view;
}

void VNHEmoticonBadgeView::setEmoticon(uint8_t type, ImageView& view) {
    // On the badge type 0 has no picture at all, unlike in the chooser, which loads one for it.
    view.setImage(type == 0 ? nullptr : emoticonImage(type));
    view.setTag(type);
}

void VNHEmoticonBadgeView::setEmoticon(uint8_t type) { setEmoticon(type, *emoticonView_); }

uint8_t VNHEmoticonBadgeView::currentEmoticonType() const { return uint8_t(emoticonView_->tag() & 0xFF); }

void VNHEmoticonBadgeView::setGameStateMoveEmoticon(uint8_t type, bool animated) {
    setGameStateMoveEmoticon(type, animated, false);
}

// The order of the branches matters. With transfer, a type other than 0 wins over the later cases
// and plops even if animated is false. Otherwise 0 to 5 plops in, 3 to 0 plops out and 3 to 5
// flips; 3 to 3 counts as a flip too.
void VNHEmoticonBadgeView::setGameStateMoveEmoticon(uint8_t type, bool animated, bool transfer) {
    const uint8_t current = currentEmoticonType();
    if (current == 0 && type == 0) {
        resetEmoticonBagdeViewToDefaultValuesInvisible();
        setEmoticon(0);
    } else if (type != 0 && transfer) {  // plop with
        setEmoticon(type);
        resetEmoticonBagdeViewToDefaultValuesVisible();
        plopAnimation(true);
    } else if (current == 0) {  // plop in
        setEmoticon(type);
        resetEmoticonBagdeViewToDefaultValuesInvisible();
        // Must follow the reset, which sets the scale back to 1. plopAnimation() grows the face
        // from here, or drops this scale at once when not animated.
        emoticonView_->setTransform(AffineTransform::makeScale(0.1, 0.1));
        plopAnimation(animated);
    } else if (type == 0) {  // plop out
        if (!animated) {
            resetEmoticonBagdeViewToDefaultValuesInvisible();
            setEmoticon(0);
            resetEmoticonBagdeViewToDefaultValues();
            return;
        }
        // The completions are kept by the face's layer, which this view owns: they hold it weakly.
        auto self = std::static_pointer_cast<VNHEmoticonBadgeView>(shared_from_this());
        // shared_from_this() needs the badge to be owned by a shared_ptr, so the animated paths
        // can't run from the constructor.
        std::weak_ptr<VNHEmoticonBadgeView> weak = self;
        // The face swells to 1.1, returns to 1 and then shrinks and fades with the container, 0.8
        // seconds in all. Each step starts in the completion of the one before, whose flag is
        // ignored, so an interrupted step still leads on to the next.
        View::animateWithDuration(0.2, [self] { self->emoticonView_->setTransform(AffineTransform::makeScale(1.1, 1.1)); },
            [weak](bool) {
                auto self = weak.lock();
                if (!self) return;
                View::animateWithDuration(0.2, [self] { self->emoticonView_->setTransform(AffineTransform::identity()); },
                    [weak](bool) {
                        auto self = weak.lock();
                        if (!self) return;
                        View::animateWithDuration(0.4,
                            [self] {
                                self->emoticonView_->setTransform(AffineTransform::makeScale(0.1, 0.1));
                                self->emoticonView_->setAlpha(0);
                                self->containerView_->setAlpha(0);
                            },
                            [weak](bool) {
                                auto self = weak.lock();
                                if (!self) return;
                                // The type is cleared only now, so currentEmoticonType() reports
                                // the old one during the whole animation. It must come before the
                                // reset, which reads the type to choose between visible and
                                // invisible.
                                self->setEmoticon(0);
                                self->resetEmoticonBagdeViewToDefaultValues();
                            });
                    });
            });
    } else {  // flip
        resetEmoticonBagdeViewToDefaultValuesVisible();
        if (!animated) return setEmoticon(type);
        // The kit has no flip transition: the face turns edge-on, changes and turns back.
        auto self = std::static_pointer_cast<VNHEmoticonBadgeView>(shared_from_this());
        std::weak_ptr<VNHEmoticonBadgeView> weak = self;
        // Squeezes only the width, to a hundredth.
        View::animateWithDuration(0.2, [self] { self->emoticonView_->setTransform(AffineTransform::makeScale(0.01, 1)); },
            [weak, type](bool) {
                auto self = weak.lock();
                if (!self) return;
                // The picture changes while the face is at its narrowest, which hides the switch.
                // Until then currentEmoticonType() still gives the old type.
                self->setEmoticon(type);
                View::animateWithDuration(0.2, [self] { self->emoticonView_->setTransform(AffineTransform::identity()); },
                                          [weak](bool) {
                                              if (auto self = weak.lock()) self->plopAnimation(true);
                                          });
            });
    }
}

// Fades in and overshoots to 1.2, then settles to the default values in another 0.4 seconds. The
// type must be set before the call, since both the plain and the animated form end in a reset that
// depends on it; if it has become 0 by then, the badge ends invisible.
void VNHEmoticonBadgeView::plopAnimation(bool animated) {
    if (!animated) return resetEmoticonBagdeViewToDefaultValues();
    auto self = std::static_pointer_cast<VNHEmoticonBadgeView>(shared_from_this());
    View::animateWithDuration(0.4,
        [self] {
            self->containerView_->setAlpha(1);
            self->emoticonView_->setAlpha(1);
            self->emoticonView_->setTransform(AffineTransform::makeScale(1.2, 1.2));
        },
        [weak = std::weak_ptr<VNHEmoticonBadgeView>(self)](bool) {
            auto self = weak.lock();
            if (self) View::animateWithDuration(0.4, [self] { self->resetEmoticonBagdeViewToDefaultValues(); });
        });
}

// Shows the container alone, so the badge can appear without a face. A later reset with type 0
// hides it again.
void VNHEmoticonBadgeView::showBadgeContainerAnimated(bool animated) {
    auto container = containerView_;
    if (animated)
        View::animateWithDuration(0.4, [container] { container->setAlpha(1); });
    else
        container->setAlpha(1);
}

Rect VNHEmoticonBadgeView::emoticonImageFrameInView(const View* view) const {
    return convertRect(emoticonView_->frame(), view);
}

void VNHEmoticonBadgeView::resetEmoticonBagdeViewToDefaultValuesVisible() {
    containerView_->setAlpha(1);
    emoticonView_->setAlpha(1);
    emoticonView_->setTransform(AffineTransform::identity());
}

void VNHEmoticonBadgeView::resetEmoticonBagdeViewToDefaultValuesInvisible() {
    containerView_->setAlpha(0);
    emoticonView_->setAlpha(0);
    // The scale is restored even though nothing is visible, so a shrunken face from a plop out
    // doesn't carry over to the next appearance.
    emoticonView_->setTransform(AffineTransform::identity());
}

// Lets the stored type decide the resting look, so callers set the emoticon first.
void VNHEmoticonBadgeView::resetEmoticonBagdeViewToDefaultValues() {
    if (currentEmoticonType() != 0)
        resetEmoticonBagdeViewToDefaultValuesVisible();
    else
        resetEmoticonBagdeViewToDefaultValuesInvisible();
}
