/*
 * Runs the main menu: connects its outlets and actions, completes the view in code, keeps the
 * next-table view and game service buttons current and opens other screens. A shared set of makers
 * supplies the new-game, game-list, manual and about screens, which go through
 * presentInHeaderContainer: make, wrap, set up, present, run a completion. The options panel
 * slides in as a subview instead. viewDidLoad must run first, as the appearance methods work on
 * views it adds. The motion effects and the observer of the waiting-game count are started on
 * appearing and ended on disappearing.
 */
#include "screens/VNHMainViewController.h"

#include <cmath>

#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "foundation_ui/DWKUIFontAdditions.h"
#include "foundation_ui/DWKUIViewAdditions.h"
#include "foundation_ui/VNHAccessibilityHelper+Posting.h"
#include "model/VNHGameMatch.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/gamekit/GameKitError.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameManager.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHDebuggingAids.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHNewGameServices.h"
#include "screens/VNHNewGameTableViewController.h"
#include "screens/VNHResumeGameTableViewController.h"
#include "screens/VNHWebViewController.h"
#include "sound/VNHSoundManager.h"
#include "table/VNHNextTableView.h"

using namespace platform::ui;

namespace {

// A weak pointer, so that being known here does not keep a menu alive. It is empty until a menu
// has first appeared.
std::weak_ptr<VNHMainViewController>& firstMenu() {
    static std::weak_ptr<VNHMainViewController> menu;
    return menu;
}

// Made at the first call, so the standard set is ready whichever code asks first. setScreens
// writes into this same object.
VNHMainMenuScreens& installedScreens() {
    static VNHMainMenuScreens screens = VNHMainMenuScreens::standard();
    return screens;
}

using platform::localized;

void playSound(const char* event) { VNHSoundManager::playEffectForEventOnSharedManager(event); }

}  // namespace

VNHMainViewController::VNHMainViewController() = default;

// Takes away whatever observers are still registered for this object, among them the one for a
// changed local player, which no other method here removes.
VNHMainViewController::~VNHMainViewController() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

// Needs the menu to be owned by a shared_ptr: shared_from_this throws otherwise, so this cannot be
// called from the constructor or destructor.
std::shared_ptr<VNHMainViewController> VNHMainViewController::self() {
    return std::static_pointer_cast<VNHMainViewController>(shared_from_this());
}

VNHMainMenuScreens VNHMainMenuScreens::standard() {
    VNHMainMenuScreens screens;
    screens.newGameScreen = [] { return std::make_shared<VNHNewGameTableViewController>(); };
    screens.gameList = [] { return std::make_shared<VNHResumeGameTableViewController>(); };
    screens.manual = [] { return VNHWebViewController::rulesViewController(); };
    screens.about = [] { return VNHWebViewController::aboutViewController(); };
    screens.optionsPanel = [] { return VNHOptionsViewController::viewControllerWithDefaultNib(); };
    screens.findGameAgainstOnlineOpponent = [](ViewController& shown, const std::shared_ptr<VNHPlayer>& player) {
        if (auto newGame = dynamic_cast<VNHNewGameTableViewController*>(&shown))
            newGame->findGameAgainstOnlineOpponentPlayer(player);
    };
    screens.manual = [] { return VNHWebViewController::rulesViewController(); };
    screens.about = [] { return VNHWebViewController::aboutViewController(); };
    screens.optionsPanel = [] { return VNHOptionsViewController::viewControllerWithDefaultNib(); };
    return screens;
}

// Replaces the whole set, not single makers. Screens already made stay as they are, and a menu
// that has made its options panel goes on using it.
void VNHMainViewController::setScreens(VNHMainMenuScreens screens) { installedScreens() = std::move(screens); }
const VNHMainMenuScreens& VNHMainViewController::screens() { return installedScreens(); }

// Null until a menu has appeared, and again once that menu has gone, so callers have to check.
std::shared_ptr<VNHMainViewController> VNHMainViewController::mainViewController() { return firstMenu().lock(); }

void VNHMainViewController::registerConnections(SceneConnections& c) {
    c.outlet("o_gameListButton", o_gameListButton);
    c.outlet("o_newGameButton", o_newGameButton);
    c.outlet("o_resumeGameButton", o_resumeGameButton);
    c.outlet("o_manualButton", o_manualButton);
    c.outlet("o_buttonGroupView", o_buttonGroupView);
    c.outlet("o_gameCenterAchievementsButton", o_gameCenterAchievementsButton);
    c.outlet("o_gameCenterLeaderboardsButton", o_gameCenterLeaderboardsButton);
    c.outlet("o_optionsButton", o_optionsButton);
    c.outlet("o_infoButton", o_infoButton);
    c.outlet("o_bigInvisibleDismissOptionsButton", o_bigInvisibleDismissOptionsButton);
    c.outlet("o_backgroundImageView", o_backgroundImageView);
    // Turns a menu method without arguments into a control's handler, dropping the control. It
    // holds the menu as a plain pointer, so the handlers must not be called after the menu's end.
    const auto act = [this](void (VNHMainViewController::*action)()) {
        return [this, action](Control&) { (this->*action)(); };
    };
    c.action("transitionToNewGameScreen", act(&VNHMainViewController::transitionToNewGameScreen));
    c.action("showResumeGamesTable", act(&VNHMainViewController::showResumeGamesTable));
    c.action("showNextYourTurnGame", act(&VNHMainViewController::showNextYourTurnGame));
    c.action("transitionToManualScreen", act(&VNHMainViewController::transitionToManualScreen));
    c.action("showAboutScreen", act(&VNHMainViewController::showAboutScreen));
    c.action("showOptions", act(&VNHMainViewController::showOptions));
    c.action("dismissOptionsScreenAction", act(&VNHMainViewController::dismissOptionsScreenAction));
    c.action("showLeaderBoards", act(&VNHMainViewController::showLeaderBoards));
    c.action("showAchievements", act(&VNHMainViewController::showAchievements));
}

bool VNHMainViewController::prefersStatusBarHidden() const { return !DWK_isLongScreen(); }

InterfaceOrientationMask VNHMainViewController::supportedInterfaceOrientations() const {
    return InterfaceOrientationMasks::Portrait;
}

// --- Set-up ---

void VNHMainViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    const ViewRef& root = view();
    preferredStatusBarStyle_ = StatusBarStyle::LightContent;

    const std::vector<std::pair<std::weak_ptr<Button>, const char*>> bigButtons = {
        {o_resumeGameButton, "MAINVIEW_CONTINUE"},
        {o_newGameButton, "MAINVIEW_NEW_GAME"},
        {o_manualButton, "MAINVIEW_MANUAL"},
        {o_gameListButton, "MAINVIEW_GAME_LIST"},
    };
    for (const auto& [weak, key] : bigButtons) {
        auto button = weak.lock();
        if (!button) continue;
        button->titleLabel()->setFont(gameFontOfSize(28));
        button->titleLabel()->setShadowOffset(Size{0, 1});
        button->setTitle(localized(key), ControlStates::Normal);
    }

    // The version, read upwards along the left edge.
    const platform::Bundle& bundle = platform::Bundle::main();
    auto version = std::make_shared<Label>(Rect(0, 0, 320, 18));
    version->setFont(gameFontOfSize(14));
    version->setBackgroundColor(std::nullopt);
    version->setUserInteractionEnabled(false);
    version->setText(platform::format("%@ (%@)", bundle.objectForInfoDictionaryKey("CFBundleVersion").stringValue(),
                                      bundle.objectForInfoDictionaryKey("DWKInternalVersion").stringValue()));
    // Sizing has to follow the font and the text, since it measures both. The negative inset below
    // then widens the result: 60 by 18 becomes 66 by 22.
    version->sizeToFit();
    // Room round the text, which stands in the middle: the label's frame lies
    // at the screen's edges, its letters and their shadow a little inside.
    version->setBounds(version->bounds().insetBy(-3, -2));
    version->setTextAlignment(TextAlignment::Center);
    setAccessibilityLabel(*version, platform::format(localized("ACCESS_VERSION"), version->text()));
    version->setTransform(AffineTransform::makeRotation(-M_PI / 2));
    version->setTextColor(Color::rgba(0.71, 0.35, 0.01, 0.2));
    version->setShadowColor(Color::rgba(0, 0, 0, 0.5));
    version->setShadowOffset(Size{-1, 0});
    // Placed by its centre: the frame of a turned view is its turned
    // outline, and setting it would squeeze the text to an ellipsis.
    const Rect turned = version->frame();
    // A label of 66 by 22 has a turned outline of 22 by 66. Its centre then lies at x = -1 + 11 =
    // 10 and, in a root 480 high, at y = 480 - 2 - 33 = 445, which puts the left edge at -1 and
    // the lower edge at 478.
    version->setCenter(Point{-1 + turned.width() / 2, root->bounds().height() - 2 - turned.height() / 2});
    root->addSubview(version);
    versionLabel_ = version;

    auto group = o_buttonGroupView.lock();
    if ((DWK_isLongScreen() || DWK_isiPhoneXOrHigher()) && group) {
        const Rect f = group->frame();
        // The top moves up by 34 but the height grows by only 30, so the lower edge rises by 4: a
        // group from 200 to 400 becomes 166 to 396. showOptions later measures its slide from this
        // top.
        group->setFrame(Rect(f.minX() - 1, f.minY() - 34, f.width() + 2, f.height() + 30));
    }

    // The next-table view beside the continue button, on its right, level
    // with its middle: it covers no button and its name has room.
    auto next = VNHNextTableView::nextTableViewForMainScreen();
    // Blocks kept by buttons and by the notification centre hold the menu weakly; with a strong
    // pointer its own views would keep it alive.
    std::weak_ptr<VNHMainViewController> weak = self();
    next->invisibleOverlayButton()->addTarget(
        this, [weak](Control&, const Event*) {
            if (auto menu = weak.lock()) menu->showNextYourTurnGame();
        },
        ControlEvent::TouchUpInside);
    if (auto resume = o_resumeGameButton.lock()) {
        // This frame is in the coordinates of the button's parent, while the view goes into the
        // group below, so the button must sit directly in the group. With a button from y 40 to
        // 100 and a view 44 high, the view's top is 70 - 22 = 48.
        const Rect r = resume->frame();
        const Size size = next->frame().size;
        next->setFrame(Rect(r.maxX() + 8, std::round(r.midY() - size.height / 2), size.width, size.height));
    }
    if (group) group->addSubview(next);
    nextTableView_ = next;

    // An invisible square on the left edge opens the game service's matches.
    auto matches = std::make_shared<Button>(Rect(0, 370, 15, 15));
    setAccessibilityElementsHidden(*matches, true);
    matches->addTarget(
        this, [weak](Control&, const Event*) {
            if (auto menu = weak.lock()) menu->showGameCenterMatchesUI();
        },
        ControlEvent::TouchUpInside);
    root->addSubview(matches);

    const std::vector<std::pair<std::weak_ptr<Button>, const char*>> small = {
        {o_gameCenterAchievementsButton, "ACCESS_ACHIEVEMENTS"},
        {o_gameCenterLeaderboardsButton, "ACCESS_LEADERBOARDS"},
        {o_infoButton, "ACCESS_INFO"},
        {o_optionsButton, "ACCESS_OPTIONS"},
    };
    for (const auto& [weakButton, key] : small)
        if (auto button = weakButton.lock()) setAccessibilityLabel(*button, localized(key));
    if (auto dismiss = o_bigInvisibleDismissOptionsButton.lock()) {
        setAccessibilityElementsHidden(*dismiss, true);
        // Starts hidden; showOptions brings it out and dismissOptionsScreenAction hides it again.
        // Left visible, it could take taps meant for the menu.
        dismiss->setHidden(true);
    }

    // Faded in when the menu is first shown.
    if (!presentedViewController() && group) group->setAlpha(0);

    // Belongs to the loaded view and is therefore removed in viewDidUnload; otherwise loading the
    // view again would add a second observer.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, platform::gamekit::kPlayerAuthenticationDidChangeNotificationName, nullptr,
        [weak](const platform::Notification&) {
            if (auto menu = weak.lock()) menu->validateGameCenterButtons();
        });

    if (VNHDebuggingAids::isEnabled()) VNHDebuggingAids::addToMainMenu(*this);
}

// Removes just the observer that viewDidLoad adds. The one for a changed local player is added
// once only, guarded by appearedOnce_, so removing it here would lose it for good.
void VNHMainViewController::viewDidUnload() {
    platform::NotificationCenter::defaultCenter().removeObserver(this, platform::gamekit::kPlayerAuthenticationDidChangeNotificationName);
    ViewController::viewDidUnload();
}

// Does its one-time work on the first appearance and the rest each time. What is started here and
// ended in viewWillDisappear, the count's observer and the motion effects, must stay in pairs.
void VNHMainViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    std::weak_ptr<VNHMainViewController> weak = self();
    if (!appearedOnce_) {
        appearedOnce_ = true;
        // The first menu to appear is the one mainViewController gives out. A later menu takes its
        // place only if the first has gone by the time the later one appears.
        if (!firstMenu().lock()) firstMenu() = weak;
        platform::NotificationCenter::defaultCenter().addObserver(
            this, VNHGameCenterManagerDidChangeLocalPlayerNotification, nullptr, [weak](const platform::Notification&) {
                if (auto menu = weak.lock()) menu->handleGameCenterUserChange();
            });
    }
    // Catches up with changes made while the menu was not observing; false keeps the refresh
    // silent.
    updateNextYourTurnButton(false);
    // The flag keeps two appearances without a disappearance between them from adding the observer
    // twice, which would double each update and its sound.
    if (!observingYourTurnCount_) {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, VNHGameManagerNumberOfYourTurnGamesDidChangeNotification, nullptr, [weak](const platform::Notification&) {
                if (auto menu = weak.lock()) menu->updateNextYourTurnButton(true);
            });
        observingYourTurnCount_ = true;
    }
    validateGameCenterButtons();
    addMotionEffects();
}

void VNHMainViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    auto group = o_buttonGroupView.lock();
    // viewDidLoad sets the group's alpha to 0 when nothing covers the menu. A group already at 1
    // is left alone, and then no reader focus is posted either. User interaction stays allowed, so
    // the fade does not block the buttons.
    if (group && group->alpha() < 1.0) {
        std::weak_ptr<VNHMainViewController> weak = self();
        View::animateWithDuration(
            0.3, 0, ViewAnimationOption::AllowUserInteraction, [group] { group->setAlpha(1.0); },
            [weak](bool) {
                if (auto menu = weak.lock()) menu->postScreenChangedToNextTable();
            });
    }
    updateNextYourTurnButton(false);
}

void VNHMainViewController::viewWillDisappear(bool animated) {
    removeMotionEffects();
    // Off screen the menu does not follow the count. The flag is reset with it, so that
    // viewWillAppear registers again.
    platform::NotificationCenter::defaultCenter().removeObserver(this, VNHGameManagerNumberOfYourTurnGamesDidChangeNotification);
    observingYourTurnCount_ = false;
    ViewController::viewWillDisappear(animated);
}

// Moves the screen reader to the next-table view if that names an opponent. With no player set, no
// element is given, as the view would have no opponent to read out.
void VNHMainViewController::postScreenChangedToNextTable() {
    auto next = nextTableView_.lock();
    if (next && next->player())
        postScreenDidChangeWithNextAccessiblityElement(AccessibilityItem(ViewRef(next)));
    else
        postScreenDidChangeWithNextAccessiblityElement(std::nullopt);
}

// The distances differ, 12 for the three game buttons, 4 for the small ones and the manual, 20 for
// the next-table view, so they seem to lie at different depths. A view added here must be added to
// removeMotionEffects too, or its effect stays on.
void VNHMainViewController::addMotionEffects() {
    for (const auto& [weak, distance] : std::vector<std::pair<std::weak_ptr<Button>, double>>{
             {o_gameListButton, 12}, {o_newGameButton, 12}, {o_resumeGameButton, 12},
             {o_gameCenterAchievementsButton, 4}, {o_gameCenterLeaderboardsButton, 4}, {o_manualButton, 4},
             {o_infoButton, 4}, {o_optionsButton, 4}})
        if (auto button = weak.lock()) DWK_addDisplacementMotionEffectWithDistance(*button, distance);
    if (auto next = nextTableView_.lock()) DWK_addDisplacementMotionEffectWithDistance(*next, 20);
}

void VNHMainViewController::removeMotionEffects() {
    for (const auto& weak : {o_gameListButton, o_newGameButton, o_resumeGameButton, o_gameCenterAchievementsButton,
                             o_gameCenterLeaderboardsButton, o_manualButton, o_infoButton, o_optionsButton})
        if (auto button = weak.lock()) DWK_removeDisplacementMotionEffects(*button);
    if (auto next = nextTableView_.lock()) DWK_removeDisplacementMotionEffects(*next);
}

// --- Buttons ---

void VNHMainViewController::validateGameCenterButtons() {
    // A missing service counts as signed out. The state is read afresh each time, both when the
    // menu appears and when the authentication notification arrives.
    auto services = VNHGameCenterServices::shared();
    const bool signedIn = services && services->isLocalPlayerAuthenticated();
    if (auto b = o_gameCenterAchievementsButton.lock()) b->setEnabled(signedIn);
    if (auto b = o_gameCenterLeaderboardsButton.lock()) b->setEnabled(signedIn);
}

void VNHMainViewController::transitionToNewGameScreen() {
    playSound("Generic Button");
    // Without an own player the level is left alone; otherwise it is brought up to date before the
    // new-game screen is made.
    if (auto me = VNHPlayerManager::playerManager()->myPlayer()) me->ensureLevelIsUpToDate();
    presentNewGameViewControllerWithCompletion(nullptr);
}

// The container is set up before it is presented, so it appears finished. The completion gets the
// contained screen rather than the container, and it runs from the presentation's callback.
void VNHMainViewController::presentInHeaderContainer(
    const VNHMainMenuScreens::Maker& maker, const char* titleKey, const ContainerSetUp& configure,
    std::function<void(const std::shared_ptr<ViewController>&)> completion) {
    auto contained = maker ? maker() : nullptr;
    // An empty maker and one that returns null both end here with a log line; the completion is
    // then not called.
    if (!contained) {
        platform::logf("%s %@ is not part of this build", "-[VNHMainViewController presentInHeaderContainer:]", titleKey);
        return;
    }
    auto container = VNHHeaderContainerViewController::viewControllerWithDefaultNib<VNHHeaderContainerViewController>();
    container->setContainedViewController(contained);
    container->setTitleString(localized(titleKey));
    container->setBackButtonTitle(localized("GENERAL_BACK_BUTTON_MAIN_TITLE"));
    container->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    // Only a screen that sets its container up keeps the bottom bar.
    if (configure)
        configure(*container, contained);
    else
        container->setBottomBarVisible(false);
    presentViewController(container, true, [contained, completion = std::move(completion)] {
        if (completion) completion(contained);
    });
}

namespace {

// The manual's and the about page's reader focus: the page once it shows.
void postScreenChangedToWebPage(const std::shared_ptr<ViewController>& contained) {
    auto page = std::dynamic_pointer_cast<VNHWebViewController>(contained);
    if (page && page->o_webView()) postScreenDidChangeWithNextAccessiblityElement(AccessibilityItem(ViewRef(page->o_webView())));
}

}  // namespace

void VNHMainViewController::presentNewGameViewControllerWithCompletion(std::function<void()> completion) {
    presentInHeaderContainer(screens().newGameScreen, "NEWGAMESCREEN_CHOOSE_OPPONENT", nullptr,
                             [completion = std::move(completion)](const std::shared_ptr<ViewController>&) {
                                 if (completion) completion();
                             });
}

void VNHMainViewController::showResumeGamesTable() {
    playSound("Generic Button");
    presentInHeaderContainer(screens().gameList, "RESUMEGAMESTABLEVIEW_TITLE", nullptr,
                             [](const std::shared_ptr<ViewController>& contained) {
                                 if (auto list = std::dynamic_pointer_cast<VNHResumeGameTableViewController>(contained))
                                     list->DWK_accessiblityPostScreenDidChangeWithDefaultAccessiblityElement();
                             });
}

// The set-up is only prepared here; it runs inside presentInHeaderContainer, once the container
// exists and before it is shown. The tutorial dialog's manual button ends up here as well, through
// mainViewController.
void VNHMainViewController::transitionToManualScreen() {
    playSound("Generic Button");
    std::weak_ptr<VNHMainViewController> weak = self();
    // The manual's bottom bar: the tutorial offer in the centre, the reading's
    // play/pause button on the right.
    auto setUp = [](VNHHeaderContainerViewController& container, const std::shared_ptr<ViewController>& contained) {
        auto page = std::dynamic_pointer_cast<VNHWebViewController>(contained);
        // The container keeps the button's block, so the block may hold neither the container nor
        // its page strongly, or the container would keep itself alive.
        std::weak_ptr<VNHWebViewController> weakPage = page;
        std::weak_ptr<ViewController> weakContainer = container.weak_from_this();
        // The title's setter loads the container's view; the style needs its bar.
        container.setBottomBarButtonTitle(localized("MANUALVIEW_TUTORIAL_BUTTON"), [weakPage, weakContainer] {
            if (auto p = weakPage.lock()) p->pauseManualVoiceOver();
            playSound("Generic Button");
            // The container presents the tutorial game, not the menu, because the menu is already
            // presenting the container. False leaves out the dialog's manual button, as the manual
            // is open.
            if (auto c = weakContainer.lock()) showTutorialDialogInView(c->view(), c, false);
        });
        container.setBottomBarStyle(1);
        if (page) page->setManualVoiceOverButton(container.bottomBarRightButton());
    };
    // The manual also opens from a screen the menu presents: that one goes first.
    dismissViewControllerAnimated(false, [weak, setUp] {
        if (auto menu = weak.lock())
            menu->presentInHeaderContainer(screens().manual, "MANUALVIEW_TITLE", setUp, postScreenChangedToWebPage);
    });
}

void VNHMainViewController::showAboutScreen() {
    playSound("Generic Button");
    presentInHeaderContainer(screens().about, "ABOUTVIEW_TITLE", nullptr, postScreenChangedToWebPage);
}

// Slides the options panel up from below while the button group fades out. The panel is a subview
// of the menu and not a presented screen, so the menu itself has to tell the panel's controller
// that it appears.
void VNHMainViewController::showOptions() {
    // The panel is made at the first use and kept for later openings. It gets the menu as a weak
    // delegate, since the menu owns the panel.
    if (!optionsViewController_ && screens().optionsPanel) {
        optionsViewController_ = screens().optionsPanel();
        if (auto panel = std::dynamic_pointer_cast<VNHOptionsViewController>(optionsViewController_))
            panel->setDismissingDelegate(std::weak_ptr<VNHOptionsViewDelegate>(self()));
    }
    if (!optionsViewController_) {
        playSound("Show Options");
        return;
    }
    if (auto dismiss = o_bigInvisibleDismissOptionsButton.lock()) dismiss->setHidden(false);
    const ViewRef& root = view();
    const ViewRef& panel = optionsViewController_->view();
    const Rect p = panel->frame();
    // A frame is only reliable under the identity transform, so a shift left from an earlier
    // opening goes before the frame is set. The size read above is not changed by a shift.
    panel->setTransform(AffineTransform());
    // Parks the panel centred just below the visible area: for a root of 320 by 480 and a panel
    // 300 wide, x is 10 - 1 = 9 and y is 480.
    panel->setFrame(Rect(std::round((root->bounds().width() - p.width()) / 2) - 1, root->bounds().height(), p.width(), p.height()));
    root->addSubview(panel);
    playSound("Show Options");
    optionsViewController_->viewWillAppear(true);
    auto group = o_buttonGroupView.lock();
    const double groupTop = group ? group->frame().minY() : 0;
    // The panel's top ends near the group's top. With a root 480 high and the group at 200, the
    // offset of 11 gives 280 + 11 = 291, so the panel lands at 189; the offset of -16 gives 264
    // and lands at 216. Without a group its top counts as 0.
    const double rise = (root->bounds().height() - groupTop) + (DWK_isLongScreen() ? -16 : 11);
    View::animateWithDuration(0.2, [group, panel, rise] {
        if (group) group->setAlpha(0);
        panel->setTransform(AffineTransform::makeTranslation(0, -rise));
    });
    if (auto version = versionLabel_.lock()) setAccessibilityElementsHidden(*version, true);
}

// Reverses showOptions. The panel stays a subview: without its shift it is back below the lower
// edge, and the next opening places it anew.
void VNHMainViewController::dismissOptionsScreenAction() {
    playSound("Hide Options");
    if (auto dismiss = o_bigInvisibleDismissOptionsButton.lock()) dismiss->setHidden(true);
    auto group = o_buttonGroupView.lock();
    ViewRef panel = optionsViewController_ ? optionsViewController_->view() : nullptr;
    std::weak_ptr<VNHMainViewController> weak = self();
    View::animateWithDuration(
        0.2,
        [group, panel] {
            if (group) group->setAlpha(1);
            if (panel) panel->setTransform(AffineTransform());
        },
        [weak](bool) {
            auto menu = weak.lock();
            if (!menu) return;
            if (auto version = menu->versionLabel_.lock()) setAccessibilityElementsHidden(*version, false);
            menu->postScreenChangedToNextTable();
        });
}

// The game service's screens are ours: lists laid over the menu.
void VNHMainViewController::showLeaderBoards() {
    showGameCenterViewController(platform::gamekit::GameCenterViewControllerStateLeaderboards);
}

void VNHMainViewController::showAchievements() {
    showGameCenterViewController(platform::gamekit::GameCenterViewControllerStateAchievements);
}

std::vector<platform::gamekit::GameCenterViewController::LeaderboardInfo> VNHMainViewController::leaderboards() {
    using Board = platform::gamekit::GameCenterViewController::LeaderboardInfo;
    using Format = platform::gamekit::GameCenterViewController::ScoreFormat;
    std::vector<Board> boards;
    // The boards the players' statistics report to, online ones first. Skill
    // is reported in thousandths (VNHPlayerStats::fixedPointSkill).
    for (const char* category : {"VNHOnlineTotalPoints", "VNHOnlineGamesWon", "VNHOnlineBestSkill",
                                 "VNHOnlineCurrentSkill", "VNHLocalTotalPoints", "LocalGamesWon", "VNHLocalBestSkill",
                                 "VNHLocalCurrentSkill"}) {
        // The ending decides the format, so a new skill board must keep it. VNHOnlineBestSkill is
        // shown as a percentage, where 512 thousandths are 51.2 percent; VNHOnlineGamesWon stays a
        // whole number.
        const bool skill = std::string(category).ends_with("Skill");
        // The title's key is the category with a prefix, for example LEADERBOARD_LocalGamesWon, so
        // each category needs its own localized text.
        boards.push_back({category, localized(std::string("LEADERBOARD_") + category),
                          skill ? Format::ThousandthsAsPercent : Format::Integer});
    }
    return boards;
}

void VNHMainViewController::showGameCenterViewController(int viewState) {
    playSound("Generic Button");
    auto services = VNHGameCenterServices::shared();
    // The sound has already answered the tap by now, so a signed-out player hears it although
    // nothing opens.
    if (!services || !services->isLocalPlayerAuthenticated()) return;
    auto screen = VNHNewGameServices::shared()->makeGameCenterViewController();
    if (!screen) return;
    screen->setViewState(viewState);
    screen->setLeaderboards(leaderboards());
    screen->setGameCenterDelegate(std::weak_ptr<platform::gamekit::GameCenterControllerDelegate>(self()));
    std::weak_ptr<VNHMainViewController> weak = self();
    presentViewController(screen, true, [weak] {
        if (auto menu = weak.lock()) menu->prepareForGameCenterViewController();
    });
}

// Puts the menu at rest under the game service's screen: no motion, and its layer drawn from a
// cached bitmap. cleanUpAfterGameCenterViewController has to bring back the effects and the bar
// style and end the rasterizing.
void VNHMainViewController::prepareForGameCenterViewController() {
    removeMotionEffects();
    preferredStatusBarStyle_ = StatusBarStyle::Default;
    setNeedsStatusBarAppearanceUpdate();
    // The scale defaults to 1, which would make the cached bitmap blurry on a screen with more
    // pixels per point. It has no effect once rasterizing is off, so the clean-up leaves it.
    view()->layer()->setRasterizationScale(Screen::mainScreen().scale());
    view()->layer()->setShouldRasterize(true);
}

void VNHMainViewController::cleanUpAfterGameCenterViewController() {
    addMotionEffects();
    preferredStatusBarStyle_ = StatusBarStyle::LightContent;
    setNeedsStatusBarAppearanceUpdate();
    view()->layer()->setShouldRasterize(false);
}

void VNHMainViewController::gameCenterViewControllerDidFinish(platform::gamekit::GameCenterViewController&) {
    // Comes before the dismissal, so the menu is back in its normal state while it is being
    // uncovered.
    cleanUpAfterGameCenterViewController();
    dismissViewControllerAnimated(true);
}

void VNHMainViewController::showGameCenterMatchesUI() {
    playSound("Generic Button");
    VNHNewGameServices::shared()->presentMatchmaker(
        *this, {}, true, std::weak_ptr<platform::gamekit::TurnBasedMatchmakerViewControllerDelegate>(self()));
}

void VNHMainViewController::turnBasedMatchmakerViewControllerWasCancelled(
    platform::gamekit::TurnBasedMatchmakerViewController& controller) {
    controller.dismissViewControllerAnimated(true);
}

void VNHMainViewController::turnBasedMatchmakerViewControllerDidFailWithError(
    platform::gamekit::TurnBasedMatchmakerViewController&, const platform::Error& error) {
    platform::logf("%s %@ %@", "-[VNHMainViewController turnBasedMatchmakerViewController:didFailWithError:]",
                   error.description(), error.localizedDescription());
}

void VNHMainViewController::turnBasedMatchmakerViewControllerDidFindMatch(
    platform::gamekit::TurnBasedMatchmakerViewController& controller,
    const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match) {
    platform::logf("%s %@", "-[VNHMainViewController turnBasedMatchmakerViewController:didFindMatch:]",
                   match ? match->description() : std::string("(null)"));
    controller.dismissViewControllerAnimated(false);
}

void VNHMainViewController::turnBasedMatchmakerViewControllerPlayerQuitForMatch(
    platform::gamekit::TurnBasedMatchmakerViewController&, const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match) {
    platform::logf("%s %@", "-[VNHMainViewController turnBasedMatchmakerViewController:playerQuitForMatch:]",
                   match ? match->description() : std::string("(null)"));
    auto services = VNHNewGameServices::shared();
    // The game match is looked up and quit before the stored game is removed. The removal is asked
    // for even when there is no game match.
    if (auto gameMatch = services->gameMatch(match)) gameMatch->quitAndRemove();
    services->removeGameOfLeftMatch(match);
}

void VNHMainViewController::turnBasedMatchmakerViewControllerShouldQuitMatch(
    platform::gamekit::TurnBasedMatchmakerViewController&, const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match,
    std::function<void(bool quits)> decided) {
    // The answer is not a return value: decided is handed on, so from here the services have the
    // task of calling it.
    VNHNewGameServices::shared()->askWhetherToQuitMatch(match, std::move(decided));
}

std::optional<std::string> VNHMainViewController::turnBasedMatchmakerViewControllerQuitTitleForMatch(
    platform::gamekit::TurnBasedMatchmakerViewController&, const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match) {
    return VNHNewGameServices::shared()->quitTitleForMatch(match);
}

void VNHMainViewController::handleGameCenterUserChange() {
    // The new-game screen follows the sign-in by itself (it lists the signed-in
    // player's opponents once it reloads): on top, it stays, so that a player
    // who signed in from there is not taken from under his click. Any other
    // screen may show the previous player's games: back to the menu.
    auto container = std::dynamic_pointer_cast<VNHHeaderContainerViewController>(presentedViewController());
    // All three must hold: a header container is on show, nothing lies over it, and it contains
    // the new-game screen. A game presented over that container fails the second test, so it is
    // dismissed like any other screen.
    if (container && !container->presentedViewController() &&
        std::dynamic_pointer_cast<VNHNewGameTableViewController>(container->containedViewController()))
        return;
    dismissViewControllerAnimated(true);
}
