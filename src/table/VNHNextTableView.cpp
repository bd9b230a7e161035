/*
 * Shows a player's picture and name as one large button, in a game-screen and a menu form, and
 * animates that player's arrival, change and departure. setPlayer() compares the new record with
 * player_ and picks the show, change or hide path. An invisible button lies over the visible ones,
 * takes the touches and passes its highlight on to them. The show path and the animated change and
 * hide call shared_from_this(), so a shared_ptr must own the view before a player is set.
 */
#include "table/VNHNextTableView.h"

#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "foundation_ui/DWKUIFontAdditions.h"
#include "foundation_ui/DWKUIViewAdditions.h"
#include "foundation_ui/VNHUIColorAdditions.h"
#include "model/VNHAccessibilityHelper.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/ui/Accessibility.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "table/VNHNamePlateLabel.h"
#include "table/VNHPlayerPictures.h"
#include "table/VNHTableArt.h"

using namespace platform::ui;

namespace {

// The kinds' sizes: the game screen's arrow and round button; the menu's
// card, wide enough for the longest names under the picture.
constexpr double kArrowWidth = 12, kRoundButton = 54;
constexpr Size kGameScreenSize{kArrowWidth + kRoundButton, 75}, kMainScreenSize{100, 76};

std::shared_ptr<Label> nameLabel(std::shared_ptr<Label> label, double size, double minimumSize) {
    label->setFont(gameFontOfSize(size));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(minimumSize);
    label->setBackgroundColor(std::nullopt);
    label->setShadowOffset(Size{0, 1});
    // The invisible button's label already speaks the name, so the text is not an element of its
    // own.
    setIsAccessibilityElement(*label, false);
    return label;
}

// The local player's own picture gives the picture view its size.
Size ownPictureSize() {
    // A missing manager, local player or picture leads to the fallback of 45 by 45.
    ImageRef mine;
    if (auto manager = VNHPlayerManager::playerManager())
        if (auto me = manager->myPlayer()) mine = VNHNextTableImageForPlayer(*me);
    return mine ? mine->size() : Size{45, 45};
}

}  // namespace

// Laid out for a width of 320 points: x is 320 - 2 - 66 = 252, and the top lies 17 points above
// the parent's origin.
Rect VNHNextTableView::frameOnGameScreen() {
    return Rect(Point{320 - 2 - kGameScreenSize.width, -17}, kGameScreenSize);
}

std::shared_ptr<VNHNextTableView> VNHNextTableView::nextTableViewForGameViewController() {
    auto view = std::make_shared<VNHNextTableView>(VNHNextTableViewKindGameScreen);
    view->setFrame(frameOnGameScreen());
    return view;
}

std::shared_ptr<VNHNextTableView> VNHNextTableView::nextTableViewForMainScreen() {
    auto view = std::make_shared<VNHNextTableView>(VNHNextTableViewKindMainScreen);
    // The constructor has set the size for this kind; only the position is added here.
    view->setFrame(Rect(Point{210, 120}, view->frame().size));
    return view;
}

// The order of the addSubview() calls is the stacking order. The invisible button has to follow
// the visible buttons, or they would take the touches themselves.
VNHNextTableView::VNHNextTableView(int32_t kind) : kind_(kind) {
    const bool isLong = DWK_isLongScreen();
    const Size picture = ownPictureSize();
    if (kind == VNHNextTableViewKindGameScreen) {
        const double w = kGameScreenSize.width;
        setFrame(Rect(Point{}, kGameScreenSize));
        // The name on a plate under the round button, right-aligned from the
        // opponent's information button to the button's right edge; the
        // longest names shrink to 8 points there.
        supplementaryTextLabel_ = nameLabel(
            std::make_shared<VNHNamePlateLabel>(isLong ? Rect(w - 76, 61, 76, 16) : Rect(w - 76, 63, 76, 12)),
            isLong ? 16 : 12, 8);
        // The label's frame starts at 66 - 76 = -10, left of this view's own bounds, and ends at
        // its right edge.
        supplementaryTextLabel_->setTextAlignment(TextAlignment::Right);
        supplementaryTextLabel_->setTextColor(VNHDarkerTextColor());
        supplementaryTextLabel_->setShadowColor(VNHDarkerTextShadowColor());
        addSubview(supplementaryTextLabel_);
        containerView_ = std::make_shared<View>(Rect(kArrowWidth, 6, kRoundButton, kRoundButton));
        mainButton_ = std::make_shared<Button>(Rect(0, 0, kRoundButton, kRoundButton));
        mainButton_->setBackgroundImage(VNHTableImage("UpperRightRoundButtonBackground"), ControlStates::Normal);
        containerView_->addSubview(mainButton_);
        // Centred in the round button: a 45-point picture starts at (54 - 45) / 2 = 4.5.
        imageView_ = std::make_shared<ImageView>(Rect((kRoundButton - picture.width) / 2,
                                                      (kRoundButton - picture.height) / 2, picture.width, picture.height));
        imageView_->setAlpha(0.4);
        containerView_->addSubview(imageView_);
        addSubview(containerView_);
        supplementaryButton_ = std::make_shared<Button>(Rect(0, 20, kArrowWidth, 26));
        supplementaryButton_->setImage(VNHTableImage("GamePlayNextTableArrow"), ControlStates::Normal);
        addSubview(supplementaryButton_);
        // Spans the arrow and the round button, so both act as a single target.
        invisibleOverlayButton_ = std::make_shared<Button>(bounds());
        invisibleOverlayButton_->setExclusiveTouch(true);
        addSubview(invisibleOverlayButton_);
        updateAccessibility();
        coverImageView_ = std::make_shared<ImageView>(VNHTableImage("OverlayLeavesUpperRight"));
        // The leaves keep their place at the board's corner (x 232), whose
        // open left edge leaves the opponent's last-draw card in sight.
        Rect cover = coverImageView_->frame();
        // Converts the board position into this view's coordinates: 232 - 252 = -20.
        cover.origin.x = 232 - frameOnGameScreen().minX();
        if (isLong && DWK_isIOS7OrHigher()) cover.origin.y -= 5;
        coverImageView_->setFrame(cover);
        coverImageView_->setClipsToBounds(true);
        addSubview(coverImageView_);
        // Silences the separate parts, since the invisible button speaks for all of them.
        for (View* v : {static_cast<View*>(mainButton_.get()), static_cast<View*>(supplementaryButton_.get()),
                        static_cast<View*>(imageView_.get()), static_cast<View*>(coverImageView_.get())})
            setIsAccessibilityElement(*v, false);
    } else if (kind == VNHNextTableViewKindMainScreen) {
        // The menu's card: the picture at its head, the name under it across
        // the card's whole width, so the longest names show whole.
        const Rect card(Point{}, kMainScreenSize);
        setFrame(card);
        containerView_ = std::make_shared<View>(card);
        mainButton_ = std::make_shared<Button>(card);
        mainButton_->setBackgroundImage(VNHTableImage("MainScreenNextTableBackground"), ControlStates::Normal);
        containerView_->addSubview(mainButton_);
        imageView_ = std::make_shared<ImageView>(Rect((card.width() - picture.width) / 2, 7, picture.width, picture.height));
        // Centring can land between pixels, for example at (100 - 45) / 2 = 27.5, which would
        // soften the picture.
        DWK_adjustOriginToPixelGrid(*imageView_);
        containerView_->addSubview(imageView_);
        addSubview(containerView_);
        supplementaryTextLabel_ = nameLabel(std::make_shared<Label>(Rect(4, 56, card.width() - 8, 14)), 12, 10);
        supplementaryTextLabel_->setTextAlignment(TextAlignment::Center);
        supplementaryTextLabel_->setTextColor(Color::rgba(0.968, 0.942, 0.759, 1));
        supplementaryTextLabel_->setShadowColor(Color::black());
        addSubview(supplementaryTextLabel_);
        invisibleOverlayButton_ = std::make_shared<Button>(card);
        addSubview(invisibleOverlayButton_);
    }
    // Brings the new view into its empty state: picture and name transparent, buttons disabled,
    // the menu card hidden. It has to be the unanimated path, because shared_from_this() throws
    // while the constructor runs.
    setPlayer(nullptr, false);
    if (invisibleOverlayButton_) {
        // The highlight follows the finger: on at touch-down and when the finger slides back in,
        // off when it leaves, lifts or is cancelled. The handlers capture plain this, as no shared
        // owner exists yet to take a weak reference from.
        invisibleOverlayButton_->addTarget(this, [this](Control&, const Event*) { highlightVisibleButtons(); },
                                           ControlEvent::TouchDown | ControlEvent::TouchDragEnter);
        invisibleOverlayButton_->addTarget(
            this, [this](Control&, const Event*) { removeHighlightFromVisibleButtons(); },
            ControlEvent::TouchDragExit | ControlEvent::TouchUpInside | ControlEvent::TouchUpOutside |
                ControlEvent::TouchCancel);
    }
}

void VNHNextTableView::setButtonsEnabled(bool enabled) {
    // The menu kind has no supplementaryButton_, so null entries are skipped.
    for (const auto& b : {mainButton_, supplementaryButton_, invisibleOverlayButton_})
        if (b) b->setEnabled(enabled);
}

void VNHNextTableView::takePicturesOf(const VNHPlayerRecord& player) {
    imageView_->setImage(VNHNextTableImageForPlayer(player));
    imageView_->setHighlightedImage(VNHNextTableImageHighlightedForPlayer(player));
    supplementaryTextLabel_->setText(player.name());
}

// player_ is replaced before a path is chosen, because finishHide() reads it to see whether the
// view is still empty. A record with the same ID is stored but leaves picture and name as they
// are; only the spoken label is refreshed.
void VNHNextTableView::setPlayer(std::shared_ptr<VNHPlayerRecord> player, bool animated) {
    const std::shared_ptr<VNHPlayerRecord> old = player_;
    player_ = player;
    if (!player) {
        // With no earlier player there is nothing to fade out, so the hidden state is applied at
        // once.
        hideNextTableViewAnimated(animated && old);
    } else if (!old) {
        showNextTableViewWithPlayer(player, animated);
    } else if (old->playerID() != player->playerID()) {
        changeNextTableViewToPlayer(player, animated);
    }
    updateAccessibility();
}

// Sets the starting state first, a tiny transparent picture and no name, and then goes to the end
// state in change, at once or over 0.4 s. Either way animatePlayerImagePlopp() follows when the
// end state is reached.
void VNHNextTableView::showNextTableViewWithPlayer(const std::shared_ptr<VNHPlayerRecord>& player, bool animated) {
    if (!imageView_) return;
    imageView_->setAlpha(0);
    takePicturesOf(*player);
    imageView_->setTransform(AffineTransform::makeScale(0.1, 0.1));
    supplementaryTextLabel_->setAlpha(0);
    setButtonsEnabled(true);
    // finishHide() has hidden the whole menu card, so it must be unhidden before its parts can
    // fade in.
    if (kind_ == VNHNextTableViewKindMainScreen) {
        mainButton_->setAlpha(0);
        setHidden(false);
    }
    auto self = std::static_pointer_cast<VNHNextTableView>(shared_from_this());
    const auto change = [self] {
        self->supplementaryTextLabel_->setAlpha(1);
        self->imageView_->setTransform(AffineTransform::identity());
        if (self->kind_ == VNHNextTableViewKindGameScreen) {
            self->imageView_->setAlpha(0.6);
            // The leaves slide right by their own width and uncover the button; applyHide() brings
            // them back.
            self->coverImageView_->setTransform(
                AffineTransform::makeTranslation(self->coverImageView_->bounds().width(), 0));
        } else {
            self->imageView_->setAlpha(1);
            self->mainButton_->setAlpha(1);
        }
    };
    if (animated)
        View::animateWithDuration(0.4, change, [weak = std::weak_ptr(self)](bool) {
            if (auto self = weak.lock()) self->animatePlayerImagePlopp();
        });
    else {
        change();
        animatePlayerImagePlopp();
    }
}

// Only containerView_ turns, with the main button and the picture in it. The name lies outside it
// and is swapped at the halfway point together with the picture.
void VNHNextTableView::changeNextTableViewToPlayer(const std::shared_ptr<VNHPlayerRecord>& player, bool animated) {
    if (!imageView_) return;
    if (!animated) return takePicturesOf(*player);
    // The kit has no flip transition: the card of the player turns edge-on,
    // changes and turns back, 0.4 s in all.
    auto self = std::static_pointer_cast<VNHNextTableView>(shared_from_this());
    // A width of 0.01 looks edge-on yet keeps the transform invertible, which 0 would not. The
    // completion holds the record by shared_ptr, so it is still there for the swap.
    View::animateWithDuration(0.2, [self] { self->containerView_->setTransform(AffineTransform::makeScale(0.01, 1)); },
        [weak = std::weak_ptr(self), player](bool) {
            auto self = weak.lock();
            if (!self) return;
            self->takePicturesOf(*player);
            View::animateWithDuration(0.2, [self] { self->containerView_->setTransform(AffineTransform::identity()); },
                                      [weak](bool) {
                                          if (auto self = weak.lock()) self->animatePlayerImagePlopp();
                                      });
        });
}

void VNHNextTableView::hideNextTableViewAnimated(bool animated) {
    if (!imageView_) return;
    // Done before the fade starts, so the buttons no longer react while the player is leaving.
    setButtonsEnabled(false);
    if (!animated) {  // also reached from the constructor, before anyone shares this view
        applyHide();
        finishHide();
        return;
    }
    auto self = std::static_pointer_cast<VNHNextTableView>(shared_from_this());
    // The completions are kept by layers this view owns: they hold it weakly.
    View::animateWithDuration(0.4, [self] { self->applyHide(); }, [weak = std::weak_ptr(self)](bool) {
        if (auto self = weak.lock()) self->finishHide();
    });
}

// The end state of hiding, shared by the animated and the direct path. Its scale of 0.1 and alpha
// of 0 match the values from which showNextTableViewWithPlayer() starts, so change them together.
void VNHNextTableView::applyHide() {
    if (kind_ == VNHNextTableViewKindGameScreen)
        coverImageView_->setTransform(AffineTransform::identity());
    else
        mainButton_->setAlpha(0);
    imageView_->setTransform(AffineTransform::makeScale(0.1, 0.1));
    imageView_->setAlpha(0);
    supplementaryTextLabel_->setAlpha(0);
}

// Picture and name are cleared only after the fade, or they would vanish at its start. The
// game-screen view itself stays visible with the leaves back in place; only the menu card is
// hidden as a whole.
void VNHNextTableView::finishHide() {
    if (player_) return;  // a player set meanwhile keeps his pictures
    imageView_->setImage(nullptr);
    imageView_->setHighlightedImage(nullptr);
    supplementaryTextLabel_->setText("");
    if (kind_ == VNHNextTableViewKindMainScreen) setHidden(true);
}

// The visible buttons receive no touches of their own, so the pressed look has to be copied to
// them and to the picture, which has a highlighted image for it.
void VNHNextTableView::highlightVisibleButtons() {
    for (const auto& b : {invisibleOverlayButton_, mainButton_, supplementaryButton_})
        if (b) b->setHighlighted(true);
    if (imageView_) imageView_->setHighlighted(true);
}

void VNHNextTableView::removeHighlightFromVisibleButtons() {
    for (const auto& b : {invisibleOverlayButton_, mainButton_, supplementaryButton_})
        if (b) b->setHighlighted(false);
    if (imageView_) imageView_->setHighlighted(false);
}

// Changes only the name's text and shadow colours; setPlayer() does not touch them, so they last
// across players until the next switch.
void VNHNextTableView::switchToDarkBackground() {
    supplementaryTextLabel_->setTextColor(VNHGameEndedTextColor());
    supplementaryTextLabel_->setShadowColor(VNHGameEndedTextShadowColor());
}

// These are the colours the constructor gives the game-screen label. The menu card starts with
// different ones, which this does not bring back.
void VNHNextTableView::switchToLightBackground() {
    supplementaryTextLabel_->setTextColor(VNHDarkerTextColor());
    supplementaryTextLabel_->setShadowColor(VNHDarkerTextShadowColor());
}

// Depends on player_, so it runs after each setPlayer(). Without a player the sentence is built
// with an empty name.
void VNHNextTableView::updateAccessibility() {
    if (!invisibleOverlayButton_) return;
    const std::string name = player_ ? player_->name() : std::string();
    setAccessibilityLabel(*invisibleOverlayButton_,
                          platform::format(platform::Bundle::main().localizedString("ACCESS_NEXTPLAYER"),
                                           VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(name)));
    setAccessibilityTraits(*invisibleOverlayButton_, AccessibilityTrait::Button);
}
