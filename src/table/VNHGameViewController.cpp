// The game screen's creation, attachment to a turn loop, view set-up and
// lifecycle.
#include "table/VNHGameViewController.h"

#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "foundation_ui/DWKUIFontAdditions.h"
#include "foundation_ui/VNHUIColorAdditions.h"
#include "foundation_ui/VNHUIImageAdditions.h"
#include "model/VNHGameFlowServices.h"
#include "platform/base/Bundle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "players/VNHGameCenterPlayerCache.h"
#include "players/VNHGameManager.h"
#include "players/VNHPlayerGameCenterServices.h"
#include "table/VNHTableArt.h"

using namespace platform::ui;

namespace {

// Allocated on first use and not deleted, so the returned reference stays valid even while other
// static objects are being destroyed at process exit.
VNHGameViewControllerCollaborators& installedCollaborators() {
    static auto* collaborators = new VNHGameViewControllerCollaborators();
    return *collaborators;
}

using platform::localized;

}  // namespace

// Replaces the whole set at once. Screens look the set up at the moment of use, so a later call
// also reaches screens that already exist: viewDidDisappear reads it again long after viewDidLoad
// did. The callbacks may be left empty; each use in these lifecycle methods tests its callback
// first.
void VNHGameViewController::setCollaborators(VNHGameViewControllerCollaborators collaborators) {
    installedCollaborators() = std::move(collaborators);
}

const VNHGameViewControllerCollaborators& VNHGameViewController::collaborators() { return installedCollaborators(); }

VNHGameViewController::VNHGameViewController() : ViewController("VNHGameViewController") { sharedInit(); }

VNHGameViewController::~VNHGameViewController() {
    // Registrations are filed under this object's address. Giving no name drops them all in one
    // call, including those that viewDidUnload does not take back.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (gameFlowController_ && gameFlowController_->localParticipant().get() == this)
        gameFlowController_->setLocalParticipant(nullptr);
}

// Works only while a shared_ptr owns the screen, because shared_from_this throws otherwise. It can
// therefore not be used in the constructor or in sharedInit; attaching a controller and loading
// the view both depend on it, which is why gameViewController() builds the screen with
// make_shared.
std::shared_ptr<VNHGameViewController> VNHGameViewController::self() {
    return std::static_pointer_cast<VNHGameViewController>(shared_from_this());
}

// The pile list has to exist from construction on: centerRowPiles() dereferences it without a
// test, and viewDidLoad hands the same shared object to the overlay controller, so both sides see
// one list.
void VNHGameViewController::sharedInit() {
    handcardViews_.clear();
    centerRowPiles_ = std::make_shared<VNHCenterRowPiles>();
    myExpeditionProgressViews_.clear();
    opponentExpeditionProgressViews_.clear();
}

std::shared_ptr<VNHGameViewController> VNHGameViewController::gameViewController() {
    auto screen = std::make_shared<VNHGameViewController>();
    screen->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    return screen;
}

// The names must match those in the scene. o_centerContainerView and o_opponentPhotoImageView are
// held strongly and viewDidLoad dereferences them untested, so the scene has to supply both. The
// other outlets are weak, and viewDidLoad locks them and skips what is absent.
void VNHGameViewController::registerConnections(SceneConnections& c) {
    c.outlet("o_centerContainerView", o_centerContainerView);
    c.outlet("o_opponentPhotoImageView", o_opponentPhotoImageView);
    c.outlet("o_gameViewBackground", o_gameViewBackground);
    c.outlet("o_opponentPhotoContainerView", o_opponentPhotoContainerView);
    c.outlet("o_laneLightsContainer", o_laneLightsContainer);
    c.outlet("o_playerCardSlotOverlay", o_playerCardSlotOverlay);
    c.outlet("o_opponentCardSlotOverlay", o_opponentCardSlotOverlay);
    c.outlet("o_gameEndOverlayTop", o_gameEndOverlayTop);
    c.outlet("o_gameEndOverlayBottom", o_gameEndOverlayBottom);
    // Builds the names o_litLightLane0 to o_litLightLane4, so the digit in the scene is the index
    // in the array.
    for (int t = 0; t < 5; ++t) c.outlet("o_litLightLane" + std::to_string(t), o_litLightLane[t]);
    c.outlet("o_opponentNameLabel", o_opponentNameLabel);
    c.outlet("o_infoButton", o_infoButton);
    c.outlet("o_backButton", o_backButton);
}

// --- Attaching a turn loop ---

std::shared_ptr<VNHGameState> VNHGameViewController::gameState() const {
    // Null means that no turn loop is attached; callers use this as their test for whether there
    // is a game to show.
    return gameFlowController_ ? gameFlowController_->gameState() : nullptr;
}

// Moves the screen from one turn loop to another. The old loop is released completely before the
// new one is stored, and passing null only detaches. The screen must already be owned by a
// shared_ptr when a controller is given, since self() is called.
void VNHGameViewController::setGameFlowController(std::shared_ptr<VNHGameFlowController> controller) {
    auto& center = platform::NotificationCenter::defaultCenter();
    if (gameFlowController_) {
        gameFlowController_->setLocalParticipant(nullptr);
        // This registration is bound to the old game's state object, so it has to be removed while
        // gameFlowController_ still leads to that object. After the assignment below the old state
        // could no longer be named, and its player changes would go on refreshing this screen.
        center.removeObserver(this, VNHGameStateGamePlayersDidChangeNotification, gameFlowController_->gameState().get());
    }
    gameFlowController_ = std::move(controller);
    // A round announced by the previous loop must not be taken for one of the new loop, so the
    // flag is cleared even when the screen is only detached.
    roundWaitsForStart_ = false;
    if (!gameFlowController_) return;
    gameFlowController_->setLocalParticipant(self());
    // The handlers capture a weak reference. A strong one would let the notification center keep
    // the screen alive, and its destructor, which removes the observers, would not run.
    std::weak_ptr<VNHGameViewController> weak = self();
    center.addObserver(this, VNHGameStateGamePlayersDidChangeNotification, gameFlowController_->gameState().get(),
                       [weak](const platform::Notification&) {
                           if (auto screen = weak.lock()) screen->updateOpponent();
                       });
    // An opponent who had just joined may have been shown before his name
    // came with the players the service brings, and his photo comes after it.
    for (const char* name : {VNHGameCenterManagerDidReceiveNewPlayersNotification,
                             DWKGKCachedPlayerPhotoDidChangeNotification}) {
        // These two names are observed for any sender, so the removal tied to the old game above
        // does not cover them. Removing before adding keeps one handler per name; without it,
        // attaching a second controller would run updateOpponent twice for each notification.
        center.removeObserver(this, name);
        center.addObserver(this, name, nullptr, [weak](const platform::Notification&) {
            if (auto screen = weak.lock()) screen->updateOpponent();
        });
    }
}

// --- View set-up ---

void VNHGameViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    const ViewRef& root = view();
    const bool isLong = DWK_isLongScreen();
    auto name = o_opponentNameLabel.lock();
    auto back = o_backButton.lock();
    auto info = o_infoButton.lock();
    {
        std::vector<ViewRef> fontViews;
        if (name) fontViews.push_back(name);
        if (back) fontViews.push_back(back);
        replaceFontOfViewsWithGameFont(fontViews);
    }

    // 2. The expedition area and what is placed against its edges.
    adjustViewCenterForLongphone(*o_centerContainerView, 0);
    // T and B are the top and bottom edges of the expedition area, read after its shift for tall
    // screens. Almost everything below is placed relative to them and so follows the shift; read
    // earlier, they would leave those views at the unshifted position.
    const double T = o_centerContainerView->frame().minY(), B = o_centerContainerView->frame().maxY();
    // Changes only the vertical position and keeps x and size. An outlet that is not connected is
    // passed over.
    const auto placeY = [](const std::weak_ptr<View>& weak, double y) {
        if (auto v = weak.lock()) v->setFrame(Rect(v->frame().minX(), y, v->frame().width(), v->frame().height()));
    };
    if (auto bg = o_gameViewBackground.lock()) placeY(bg, T - 150);
    placeY(o_laneLightsContainer, T - 28);
    placeY(o_playerCardSlotOverlay, B);
    // The slot reaches from the top of the root view down to T - 32. With T at 150, for instance,
    // it would be 118 high.
    if (auto slot = o_opponentCardSlotOverlay.lock()) slot->setFrame(Rect(slot->frame().minX(), 0, slot->frame().width(), T - 32));
    // Subtracting the view's own height puts its bottom edge at T - 32, the same line on which the
    // opponent's card slot ends.
    if (auto top = o_gameEndOverlayTop.lock()) placeY(top, T - top->frame().height() - 32);
    if (auto bottom = o_gameEndOverlayBottom.lock()) placeY(bottom, B + 35);

    // 3. The top bar.
    for (const ViewRef& v : std::vector<ViewRef>{back, o_opponentPhotoImageView, o_opponentPhotoContainerView.lock(), name, info})
        if (v) adjustViewCenterForLongphone(*v, 2);

    // 4. Lane lights.
    laneLights_.clear();
    // Absent lights are skipped, not stored as null, so a position in laneLights_ equals the lane
    // number only when all five outlets are connected.
    for (const auto& weak : o_litLightLane)
        if (auto light = weak.lock()) {
            light->setAlpha(0);
            laneLights_.push_back(light);
        }

    // 5. The overlay controller's areas, and the controller.
    {
        const bool tall = isLong || DWK_isiPhoneXOrHigher();
        const Rect area = o_centerContainerView->frame();
        // Four points of margin on every side: the origin moves by -4, and the size grows by 8 to
        // cover both edges.
        overlayFrames_.play = Rect(area.minX() - 4, area.minY() - 4, area.width() + 8, area.height() + 8);
        overlayFrames_.discard = tall ? Rect(-4, B + 30, 328, 134) : Rect(-4, 310, 328, 114);
        // On the short layout the discard area would end at 310 + 114 = 424, while the cancel area
        // starts at 418. Raised by 10 it ends at 414, which leaves a gap of 4 between them.
        if (DWK_isIOS7OrHigher() && !isLong) overlayFrames_.discard = overlayFrames_.discard.offsetBy(0, -10);
        // On the tall layout the discard area starts at B + 30 and is 134 high, so B + 164
        // continues where it stops. The height then takes up whatever remains down to the bottom
        // of the root view. A change to one of the two rectangles needs the matching change in the
        // other.
        overlayFrames_.cancel = tall ? Rect(219, B + 164, 105, root->bounds().height() - (B + 164)) : Rect(214, 418, 110, 66);
    }
    overlayController_ = VNHGameViewOverlayUIController::create(overlayFrames_.play, overlayFrames_.discard,
                                                                overlayFrames_.cancel, centerRowPiles_, drawPileView_, *root);
    overlayController_->setOverlayDataDelegate(self());

    // 6. Scores containers.
    opponentScoresContainerView_ = std::make_shared<VNHExpeditionScoresContainerView>(false);
    myScoresContainerView_ = std::make_shared<VNHExpeditionScoresContainerView>(true);
    for (const auto& container : {opponentScoresContainerView_, myScoresContainerView_}) {
        container->setAutoresizingMask(Autoresizing::FlexibleTopMargin);
        root->addSubview(container);
    }
    const Rect os = opponentScoresContainerView_->frame();
    opponentScoresContainerView_->setFrame(Rect(os.minX(), T - os.height() - 4, os.width(), os.height()));
    const Rect ms = myScoresContainerView_->frame();
    myScoresContainerView_->setFrame(Rect(ms.minX(), B - 1, ms.width(), ms.height()));

    // 7. Expedition tracks, the opponent's first; index = expedition type.
    const auto state = gameState();
    for (bool local : {false, true})
        for (uint8_t t = 0; t < 5; ++t) {
            std::vector<const VNHCard*> cards;
            // Without a game, or with the seat still unoccupied, the card list stays empty and the
            // track is created bare, so the view can load before a controller is attached.
            if (state) {
                const auto seat = local ? state->myGamePlayer() : state->opponentGamePlayer();
                if (seat) cards = seat->expeditionStackForExpeditionType(t).cards();
            }
            auto track = VNHExpeditionProgressView::create(t, local, cards);
            o_centerContainerView->addSubview(track);
            (local ? myExpeditionProgressViews_ : opponentExpeditionProgressViews_).push_back(track);
        }

    // 8. Totals, below the card slots.
    opponentTotalPointsView_ = std::make_shared<VNHTotalPointsView>(false);
    const Rect ot = opponentTotalPointsView_->frame();
    opponentTotalPointsView_->setFrame(Rect(ot.minX(), T - ot.height() - 33, ot.width(), ot.height()));
    myTotalPointsView_ = std::make_shared<VNHTotalPointsView>(true);
    const Rect mt = myTotalPointsView_->frame();
    myTotalPointsView_->setFrame(Rect(mt.minX(), B + 37, mt.width(), mt.height()));
    for (const auto& total : {opponentTotalPointsView_, myTotalPointsView_}) total->setAutoresizingMask(Autoresizing::FlexibleTopMargin);
    // The totals enter the view tree here, positioned relative to the slot overlay, which covers
    // them wherever the two overlap.
    if (auto slot = o_opponentCardSlotOverlay.lock()) root->insertSubviewBelow(opponentTotalPointsView_, slot.get());
    if (auto slot = o_playerCardSlotOverlay.lock()) root->insertSubviewBelow(myTotalPointsView_, slot.get());

    // 9. The opponent's photo: round, and a darker picture while pressed.
    if (auto container = o_opponentPhotoContainerView.lock()) {
        auto mask = Layer::layer();
        mask->setBounds(Rect(0, 0, o_opponentPhotoImageView->bounds().width(), o_opponentPhotoImageView->bounds().height()));
        // A layer's position is its centre, given in the coordinates of the layer being masked.
        // The mask thus sits in the middle of the photo, moved down by 2 points.
        mask->setPosition(Point{o_opponentPhotoImageView->bounds().midX(), o_opponentPhotoImageView->bounds().midY() + 2});
        mask->setContents(VNHTableImage("AvatarOverlayMask.png"));
        o_opponentPhotoImageView->layer()->setMask(mask);
        if (container->image()) container->setHighlightedImage(VNH_buttonHighlightedImage(*container->image()));
    }

    // 10. The card slot: a soft mask, and no touches.
    if (auto slot = o_playerCardSlotOverlay.lock()) {
        const ImageRef maskImage = VNHTableImage("GameViewCardSlotMask.png");
        auto mask = Layer::layer();
        // The mask takes the size of its picture, not that of the slot. The fixed size stands in
        // when the picture cannot be loaded, so that the null image is not dereferenced.
        const Size s = maskImage ? maskImage->size() : Size{130, 180};
        mask->setBounds(Rect(0, 0, s.width, s.height));
        mask->setPosition(Point{slot->bounds().midX(), slot->bounds().midY() + 50});
        mask->setContents(maskImage);
        slot->layer()->setMask(mask);
        slot->setUserInteractionEnabled(false);
    }

    // 11. The marker above which hand cards are stacked.
    handCardZOrderView_ = std::make_shared<View>(Rect());
    root->addSubview(handCardZOrderView_);

    // 12. The interaction controller (made by the move input's maker, when installed).
    if (collaborators().makeInteractionController)
        interactionController_ = collaborators().makeInteractionController(*this);
    // The maker may be missing or may return null; the table is then set up without move input.
    // The controller gets its views only now, after the tracks and the slot have been placed.
    if (interactionController_) {
        interactionController_->setAnywhereView(root);
        interactionController_->setPlayerSlotOverlayView(o_playerCardSlotOverlay.lock());
        interactionController_->setExpeditionProgressView(o_centerContainerView);
    }
    // Overlay taps go to the interaction controller only if it also implements the overlay's
    // delegate interface. The cast yields null for one that does not, and for no controller at
    // all, so no separate test is needed. overlayController_ must have been created by this point.
    if (auto taps = std::dynamic_pointer_cast<VNHGameViewOverlayUIControllerInteractionDelegate>(interactionController_))
        overlayController_->setOverlayInteractionDelegate(taps);
    o_centerContainerView->setUserInteractionEnabled(false);

    // 13. The information button.
    if (info) {
        info->setExclusiveTouch(true);
        info->setContentEdgeInsets(EdgeInsets{0, 0, 8, 7});
        info->addTarget(this, [this](Control&, const Event*) { highlightOpponentInfoImages(); },
                        ControlEvent::TouchDown | ControlEvent::TouchDragEnter);
        // Lists each way a press can end or leave the button, as the counterpart of the two events
        // above. An event left out here would let the images stay highlighted after that kind of
        // ending.
        info->addTarget(this, [this](Control&, const Event*) { removeHighlightFromOpponentInfoImages(); },
                        ControlEvent::TouchDragExit | ControlEvent::TouchUpInside | ControlEvent::TouchCancel |
                            ControlEvent::TouchUpOutside);
    }

    // 14. The next-table button, directly above the information button.
    auto next = VNHNextTableView::nextTableViewForGameViewController();
    adjustViewCenterForLongphone(*next, 2);
    if (info)
        root->insertSubviewAbove(next, info.get());
    else
        root->addSubview(next);
    // Only a weak reference is kept, as with the other small views below: the root view owns the
    // button, and the accessor returns null once the view tree is gone.
    nextTableView_ = next;

    // 15. Name colours.
    if (name) {
        name->setTextColor(VNHDarkTextColor());
        name->setShadowColor(VNHDarkTextShadowColor());
    }

    // 16. The last-draw indicator, directly below the next-table button.
    auto mini = std::make_shared<VNHDebugMiniCardView>(frameForLastDrawIndicatorViewInSight());
    mini->setTransform(AffineTransform::makeRotation(0.1));
    root->insertSubviewBelow(mini, next.get());
    opponentLastDrawIndicatorView_ = mini;

    // 17.
    updateNextTableValues();

    // 18. Observers.
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<VNHGameViewController> weak = self();
    // Observers with a null sender hear the notification from any source. viewDidUnload removes
    // the names registered from here on one by one, so the two lists have to be kept in step.
    center.addObserver(this, VNHGameManagerNumberOfYourTurnGamesDidChangeNotification, nullptr,
                       [weak](const platform::Notification&) {
                           if (auto s = weak.lock()) s->updateNextTableValues();
                       });
    center.addObserver(this, kApplicationDidBecomeActiveNotificationName, nullptr, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->applicationWillBecomeActive();
    });
    center.addObserver(this, VNHGameStateDidChangeOnlineGameToMyTurnNotification, nullptr,
                       [weak](const platform::Notification& n) {
                           if (auto s = weak.lock()) s->handleGameStateDidChangeOnlineGameToMyTurnNotification(n);
                       });
    // A refusal can concern any online game, so the identifier it carries is compared with that of
    // the game on this table. Refusals for other games, or while no game is attached, change
    // nothing.
    center.addObserver(this, VNHGameStateTurnRefusedNotification, nullptr, [weak](const platform::Notification& n) {
        auto s = weak.lock();
        const auto state = s ? s->gameState() : nullptr;
        if (state && n.userInfo["uuid"].stringValue() == state->UUID()) s->updateServiceStatusLine();
    });
    center.addObserver(this, kApplicationWillChangeStatusBarFrameNotification, nullptr,
                       [weak](const platform::Notification& n) {
                           if (auto s = weak.lock()) s->applicationWillChangeStatusBarFrame(n);
                       });
    center.addObserver(this, kAccessibilityAnnouncementDidFinishNotification, nullptr,
                       [weak](const platform::Notification& n) {
                           if (auto s = weak.lock()) s->didFinishAnnouncement(n);
                       });
    oldStatusBarFrame_ = Screen::mainScreen().statusBarFrame();

    // The scene's actions: leaving, the opponent information, the next table.
    if (back)
        back->addTarget(this, [weak](Control&, const Event*) {
            if (auto s = weak.lock()) s->pauseGame();
        }, ControlEvent::TouchUpInside);
    if (info)
        info->addTarget(this, [weak](Control&, const Event*) {
            if (auto s = weak.lock()) s->showOpponentInfo();
        }, ControlEvent::TouchUpInside);
    if (const auto& nextButton = next->invisibleOverlayButton())
        nextButton->addTarget(this, [weak](Control&, const Event*) {
            if (auto s = weak.lock()) s->showNextTable();
        }, ControlEvent::TouchUpInside);

    // 19. Help graphics, off until a help pulse shows them.
    const Rect rb = root->bounds();
    // Creates a graphic that is transparent and ignores touches, so it neither shows nor blocks
    // the cards beneath it before a help pulse fades it in.
    const auto helpGraphic = [&root](const char* imageName) {
        auto graphic = std::make_shared<ImageView>(VNHTableImage(imageName));
        graphic->setAutoresizingMask(Autoresizing::FlexibleTopMargin);
        graphic->setAlpha(0);
        graphic->setUserInteractionEnabled(false);
        root->addSubview(graphic);
        return graphic;
    };
    auto draw = helpGraphic("DrawCardMoveGraphic");
    // Flush with the right edge. Vertically the centre lies one full height above the bottom,
    // which leaves half a height free below: a graphic 60 high in a root view of 480 is centred at
    // 420 and ends at 450.
    draw->setCenter(Point{rb.maxX() - draw->bounds().width() / 2, rb.maxY() - draw->bounds().height()});
    auto play = helpGraphic("PlayMoveGraphic");
    play->setCenter(Point{draw->center().x - 235, draw->center().y - 60});
    adjustViewCenterForLongphone(*play, 0);
    if (isLong) play->setCenter(Point{play->center().x, play->center().y + 30});
    auto undo = helpGraphic("UndoPlayMoveGraphic");
    undo->setCenter(Point{draw->center().x - 100, draw->center().y - 67});
    adjustViewCenterForLongphone(*undo, 0);
    // Has to stay after the other two placements, because both are measured from this graphic's
    // centre. Done earlier, the 10 points would raise them as well.
    if (isLong) draw->setCenter(Point{draw->center().x, draw->center().y - 10});
    helpDrawCardMoveImageView_ = draw;
    helpPlayCardMoveImageView_ = play;
    helpUndoPlayCardMoveImageView_ = undo;

    // 20. The emoticon chooser and its larger, invisible touch area.
    auto chooser = std::make_shared<VNHEmoticonSelectionButtonView>();
    chooser->setFrame(Rect(221, rb.maxY() - chooser->frame().height() - 3, chooser->frame().width(), chooser->frame().height()));
    root->addSubview(chooser);
    emoticonSelectionButtonView_ = chooser;
    chooser->addTarget(this, [weak](Control&, const Event*) {
        if (auto s = weak.lock()) s->tweetAction();
    }, ControlEvent::TouchUpInside);
    // Negative insets enlarge the rectangle, here by 20 points left and right and 10 above and
    // below. The button is added after the chooser and so lies over it.
    auto hitTarget = std::make_shared<Button>(chooser->frame().insetBy(-20, -10));
    // Hidden from the screen reader, which would otherwise come across a second, unlabelled
    // element on top of the chooser.
    setIsAccessibilityElement(*hitTarget, false);
    hitTarget->addTarget(this, [weak](Control&, const Event*) {
        if (auto s = weak.lock())
            if (auto c = s->emoticonSelectionButtonView()) c->toggleBubble();
    }, ControlEvent::TouchUpInside);
    hitTarget->addTarget(this, [this](Control&, const Event*) { highlightEmoticonSelectionBubble(); }, ControlEvent::TouchDown);
    hitTarget->addTarget(this, [this](Control&, const Event*) { removeHighlightFromEmoticonSelectionBubble(); },
                         ControlEvent::TouchDragExit | ControlEvent::TouchUpInside | ControlEvent::TouchCancel |
                             ControlEvent::TouchUpOutside);
    root->addSubview(hitTarget);
    emoticonSelectionHitTargetButton_ = hitTarget;

    // 21. Emoticon badges, directly above the opponent's photo.
    auto opponentBadge = std::make_shared<VNHEmoticonBadgeView>();
    opponentBadge->setFrame(Rect(111, T - opponentBadge->frame().height() - 29, opponentBadge->frame().width(),
                                 opponentBadge->frame().height()));
    auto myBadge = std::make_shared<VNHEmoticonBadgeView>();
    myBadge->setFrame(Rect(183, B + 38, myBadge->frame().width(), myBadge->frame().height()));
    for (const auto& badge : {opponentBadge, myBadge}) {
        badge->setAutoresizingMask(Autoresizing::FlexibleTopMargin);
        // Each insertion goes directly above the photo, so the badge inserted second ends up
        // beneath the first: the opponent's badge is the upper one.
        root->insertSubviewAbove(badge, o_opponentPhotoImageView.get());
    }
    opponentEmoticonBadgeView_ = opponentBadge;
    myEmoticonBadgeView_ = myBadge;

    // 22.
    if (info) setAccessibilityHint(*info, localized("ACCESS_GAMEVIEW_INFOBUTTON_HINT"));

    // 23. Behind the status bar of a long screen.
    if (isLong && DWK_isIOS7OrHigher()) {
        // One point larger than the screen at the left, top and right, which pushes the border on
        // those sides out of view. Starting at -1 with a height of 22, the strip ends 21 points
        // down, and only its lower border line is seen.
        auto backdrop = std::make_shared<View>(Rect(rb.minX() - 1, rb.minY() - 1, rb.width() + 2, 22));
        backdrop->setUserInteractionEnabled(false);
        backdrop->setBackgroundColor(Color::rgba(0.236, 0.112, 0.055, 0.9));
        backdrop->layer()->setBorderColor(Color::rgba(0.531, 0.441, 0.364, 0.27));
        backdrop->layer()->setBorderWidth(0.5);
        backdrop->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleBottomMargin);
        root->addSubview(backdrop);
    }

    // Called last, so the hook finds every view and controller of the set-up in place.
    if (collaborators().didLoadView) collaborators().didLoadView(*this);
}

// --- Lifecycle ---

void VNHGameViewController::viewWillAppear(bool animated) {
    // Back to the game list only when the table was opened from it inside the
    // header container; from anywhere else leaving returns to the main menu.
    const auto presenter = presentingViewController();
    // The conditional produces a temporary vector, which the const reference keeps alive to the
    // end of the method. Without a presenter the list is empty.
    const auto& children = presenter ? presenter->childViewControllers()
                                     : std::vector<std::shared_ptr<ViewController>>{};
    // className() returns a C string, so one side is wrapped in std::string to compare the text
    // and not the addresses. The last child is the one the container added most recently.
    const bool fromGameList = presenter && std::string(presenter->className()) == "VNHHeaderContainerViewController" &&
                              !children.empty() &&
                              std::string(children.back()->className()) == "VNHResumeGameTableViewController";
    if (auto back = o_backButton.lock())
        back->setTitle(localized(fromGameList ? "GENERAL_BACK_BUTTON_GAME_LIST_TITLE" : "GENERAL_BACK_BUTTON_MAIN_TITLE"),
                       ControlStates::Normal);
    if (!fromGameList) backJumpsBackToMain_ = true;
    // A controller still presented at this moment means the table is being uncovered, not opened.
    // The answer is stored because viewDidAppear must decide in the same way: the board is then
    // not rebuilt and the turn loop not started again.
    wasRevealed_ = presentedViewController() != nullptr;
    ViewController::viewWillAppear(animated);
    if (!wasRevealed_) adjustToGameStateAnimated(false);
}

void VNHGameViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (wasRevealed_) return;
    // Comes after viewWillAppear has built the board from the game state, so the loop's first
    // callbacks find the cards in place.
    startGameFlow();
    // A sheet that came up with the board (a finished game) is where the
    // screen reader starts.
    if (auto endView = currentEndView()) endView->postScreenDidChangeWithDefaultAccessibilityElement();
}

void VNHGameViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // Disappearing beneath a presented screen does not count as leaving the game; it is reported
    // as left only when nothing is presented over the table.
    if (!presentedViewController() && collaborators().setPlayerIsInOnlineGame)
        collaborators().setPlayerIsInOnlineGame(false);
}

void VNHGameViewController::applicationWillBecomeActive() {
    reactivateHelpOverlaysPulse();
    // An opponent's move that was being shown when the app went inactive may not finish its
    // animation chain, which is what carries the turn loop on. The board is therefore rebuilt from
    // the game state and the flow started again; the other way round, the flow would start on a
    // half-moved board.
    if (isInOpponentMoveAnimation_) {
        std::weak_ptr<VNHGameViewController> weak = self();
        // Posted so that it runs after the current notification has been dealt with. The screen
        // may be gone by then, hence the weak reference.
        platform::RunLoop::main().post([weak] {
            if (auto s = weak.lock()) {
                s->adjustToGameStateAnimated(true);
                s->startGameFlow();
            }
        });
    }
}

// Lets go of views and view helpers held strongly, so that the old view tree can be freed. The
// turn loop and the game stay attached, and a later viewDidLoad builds the views afresh.
void VNHGameViewController::viewDidUnload() {
    o_centerContainerView.reset();
    o_opponentPhotoImageView.reset();
    currentPlayerCardView_.reset();
    currentOpponentCardView_.reset();
    handCardZOrderView_.reset();
    overlayController_.reset();
    myTotalPointsView_.reset();
    opponentTotalPointsView_.reset();
    auto& center = platform::NotificationCenter::defaultCenter();
    // Takes back the six registrations made in viewDidLoad, which would otherwise be doubled when
    // the view loads again. The observers for players and photos stay, because
    // setGameFlowController made them and a reload does not repeat that call.
    center.removeObserver(this, VNHGameManagerNumberOfYourTurnGamesDidChangeNotification);
    center.removeObserver(this, kApplicationDidBecomeActiveNotificationName);
    center.removeObserver(this, VNHGameStateDidChangeOnlineGameToMyTurnNotification);
    center.removeObserver(this, VNHGameStateTurnRefusedNotification);
    center.removeObserver(this, kApplicationWillChangeStatusBarFrameNotification);
    center.removeObserver(this, kAccessibilityAnnouncementDidFinishNotification);
    ViewController::viewDidUnload();
}
