/*
 * Lists the opponents for a new game, computer players in section 0 and online rows in section 1,
 * and turns a tap into an open game screen. A computer opponent leads there directly; an online
 * one goes through VNHNewGameServices, whose answers are brought to the main thread and reach the
 * screen through weak pointers, then through loading the match data to presentGameState.
 * activityOverlay_ is the mark of a match request in progress, and observerToken_ is the identity
 * under which the screen's notifications are registered and removed. Changes in friends or sign-in
 * reload the whole table.
 */
#include "screens/VNHNewGameTableViewController.h"

#include "foundation_ui/DWKAlert.h"
#include "foundation_ui/DWKUIFontAdditions.h"
#include "model/VNHGameMatch.h"
#include "model/VNHGameState.h"
#include "online/VNHAppDelegateServices.h"
#include "online/VNHGameCenterManager.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Text.h"
#include "players/VNHGameCenterPlayerCache.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerGameCenterServices.h"
#include "players/VNHPlayerManager.h"
#include "players/VNHPlayerStats.h"
#include "screens/VNHGameScreenPresentation.h"
#include "screens/VNHTableScreenScrolling.h"
#include "screens/VNHNewGameOpponentTableViewCell.h"
#include "screens/VNHNewGameServices.h"
#include "screens/VNHNewGameTableViewHeaderSectionView.h"
#include "table/VNHGameServiceStatusLine.h"
#include "table/VNHPlayerPictures.h"
#include "table/VNHTableArt.h"
#include "table/VNHTableSounds.h"

using namespace platform::ui;

namespace {

using platform::localized;

// Used both for the table's own row height in viewDidLoad and for the delegate's answer, so the
// two stay equal.
constexpr double kRowHeight = 64;

// One offer for the whole process, empty until setTutorialOffer fills it, so callers test it
// before calling. The object is allocated once and not deleted, which keeps the reference valid
// even while the process shuts down. There is no lock around it.
VNHNewGameTableViewController::TutorialOffer& tutorialOffer() {
    static auto* offer = new VNHNewGameTableViewController::TutorialOffer();
    return *offer;
}

// +[VNHGameCenterManager showSessionLimitAlertWithCompletion:]
void showSessionLimitAlert(std::function<void(long)> completion) {
    auto alert = std::make_shared<DWKAlert>(localized("GCM_SESSION_LIMIT_ALERT_TITLE"),
                                            localized("GCM_SESSION_LIMIT_ALERT_MESSAGE"), std::nullopt,
                                            std::vector<std::string>{localized("OK")});
    // An empty std::function throws when called, so the wrapper tests it and a caller may pass
    // nullptr.
    alert->showAlertWithCompletionBlock([completion = std::move(completion)](long index) {
        if (completion) completion(index);
    });
}

// A failed request may come with no error at all, only without a match, so the log text needs a
// form for that case too.
std::string describe(const std::optional<platform::Error>& error) {
    return error ? error->description() : std::string("(null)");
}

// The skill label: the player's skill, or the dash of an unknown one, which is
// spoken as "unknown" rather than read out as a dash.
void showSkillText(Label& label, const VNHPlayer* player) {
    // False for a null player as well, so a row without a player gets the same dash and the same
    // spoken text as a player of unknown skill. The spoken text is set in both cases because cells
    // are reused: a label that last stood for an unknown skill must not go on being spoken that
    // way.
    const bool known = player && player->isSkillKnown();
    label.setText(player ? player->currentSkillLocalizedDisplayString() : VNHPlayer::unknownSkillLocalizedDisplayString());
    platform::ui::setAccessibilityLabel(label, known ? std::nullopt
                                                     : std::optional<std::string>(VNHPlayer::unknownSkillAccessibilityString()));
}

// Until the screen goes, a post of the notification lists the friends and
// the online header anew (on the main thread: the cache posts there, and a
// late post elsewhere waits for it).
void reloadFriendsOn(const char* name, const std::shared_ptr<int>& token, std::weak_ptr<ViewController> weakSelf) {
    // The token identifies the registration, so removeObserver with the same pointer takes it away
    // again. The closure holds only a weak pointer to the screen; a strong one would keep the
    // screen alive for as long as it is registered.
    platform::NotificationCenter::defaultCenter().addObserver(
        std::weak_ptr<const void>(token), name, nullptr, [weakSelf](const platform::Notification&) {
            // The weak pointer is locked inside the posted block, not before it: the screen may go
            // between the post and the moment the main thread gets to it.
            platform::performOnMainOrPost([weakSelf] {
                if (auto self = std::static_pointer_cast<VNHNewGameTableViewController>(weakSelf.lock()))
                    self->handleNewGameCenterFriends();
            });
        });
}
}  // namespace

VNHNewGameTableViewController::VNHNewGameTableViewController() : TableViewController(TableViewStyle::Plain) {}

VNHNewGameTableViewController::~VNHNewGameTableViewController() {
    // viewWillDisappear removes the observers too, but a screen can be destroyed without having
    // disappeared first.
    platform::NotificationCenter::defaultCenter().removeObserver(observerToken_.get());
    // A screen that goes while it waits for a match gives the indicator back,
    // and takes its overlay from the frame it lay over.
    if (activityOverlay_) {
        // Pairs with the VNHNetworkActivityBegan in showActivity. hideActivity clears
        // activityOverlay_ when it ends the activity, so the end is not reported twice for one
        // request.
        VNHNetworkActivityEnded();
        activityOverlay_->removeFromSuperview();
    }
}

void VNHNewGameTableViewController::setTutorialOffer(TutorialOffer offer) { tutorialOffer() = std::move(offer); }

// Decides whether section 1 has rows at all. While this is false the section consists of its
// header alone, which tells the player why, and no online row can be tapped.
bool VNHNewGameTableViewController::hasGameCenterPlayer() const {
    // Online opponents are offered to a player signed in, or one remembered
    // from before while no sign-in is pending: not while the app still waits
    // for the service to answer his sign-in (as for a new player), nor to one
    // the service refused.
    auto services = VNHNewGameServices::shared();
    return !services->signInRefusal() && !services->isSigningIn() &&
           VNHPlayerManager::playerManager()->myGameCenterPlayer() != nullptr;
}

// Null for the online section and for a row beyond the computer players, so callers check the
// result before they use it.
std::shared_ptr<VNHPlayer> VNHNewGameTableViewController::playerForIndexPath(const IndexPath& indexPath) const {
    if (indexPath.section != 0) return nullptr;
    const auto& personas = VNHPlayerManager::playerManager()->orderedComputerPlayers();
    if (indexPath.row < 0 || size_t(indexPath.row) >= personas.size()) return nullptr;
    return personas[size_t(indexPath.row)];
}

// Rows 0 and 1 are the fixed online rows, so row 2 is friends[0]. The friends are fetched anew on
// each call and may have become fewer since the table counted its rows: with 3 friends left, row 5
// asks for index 3 and gets null. A null entry in the list gives null as well, as it could not be
// dereferenced below.
std::shared_ptr<VNHPlayer> VNHNewGameTableViewController::internetFriendForRow(long row) const {
    const auto friends = VNHNewGameServices::shared()->cachedFriends();
    if (row < 2 || size_t(row - 2) >= friends.size() || !friends[size_t(row - 2)]) return nullptr;
    return VNHPlayerManager::playerWithDWKGKCachedPlayer(*friends[size_t(row - 2)]);
}

// --- Lifecycle ---

void VNHNewGameTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    // Loaded once here and instantiated for each cell the table cannot supply from its reuse
    // queue.
    myCellNib_ = Nib::nibWithName("VNHNewGameOpponentTableViewCell");
    auto table = tableView();
    table->setBackgroundView(std::make_shared<ImageView>(VNHTableImage("MarbleBackground")));
    table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    table->setRowHeight(kRowHeight);
    EdgeInsets insets = table->scrollIndicatorInsets();
    insets.top += 93;
    table->setScrollIndicatorInsets(insets);

    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto refresh = std::make_shared<RefreshControl>();
    refresh->setTintColor(Color::rgba(0.492, 0.25, 0.141, 0.5));
    // The screen holds the refresh control and the control holds this closure, so a strong pointer
    // to the screen here would form a cycle and neither would be freed.
    refresh->addTarget(
        this,
        [weakSelf](Control& sender, const Event*) {
            // The control is passed along so that refreshPlayers can stop its spinner when the
            // answer comes.
            if (auto self = std::static_pointer_cast<VNHNewGameTableViewController>(weakSelf.lock()))
                self->refreshPlayers(&sender);
        },
        ControlEvent::ValueChanged);
    setRefreshControl(refresh);
}

void VNHNewGameTableViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // The online header follows the sign-in from the list's first load on:
    // a refusal that comes while the screen slides in is said too.
    reloadFriendsOn(VNHGameCenterManagerSignInStateDidChangeNotification, observerToken_, weak_from_this());
    // While the screen was away its observers were removed, so whatever changed in friends,
    // sign-in or running games is picked up by this reload.
    tableView()->reloadData();
}

void VNHNewGameTableViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    // Across the top of the frame around the list: the online rows ask the
    // service. Here the player chooses an opponent: what he cannot do now is
    // start an online game.
    auto container = parentViewController();
    VNHGameServiceStatusLine::showIn(container ? *container->view() : *view(), true)
        ->setText(localized("NEWGAMETABLEVIEW_SERVICE_UNREACHABLE_STATUS"));
    auto& defaults = platform::UserDefaults::standard();
    // Asked only on an animated appearance and not while a screen reader runs. In those cases the
    // flag stays unset, so a later appearance can still ask.
    if (animated && !defaults.boolForKey(VNHUserDefaultsDidAskAboutTutorial) && !ScreenReader::isRunning()) {
        // Stored before the offer opens, so that coming back to this screen from the offer does
        // not ask a second time.
        defaults.setBool(VNHUserDefaultsDidAskAboutTutorial, true);
        auto container = parentViewController();
        ViewController& presenting = container ? *container : *this;
        if (tutorialOffer()) tutorialOffer()(presenting.view(), presenting, true);
    }
    // A new friend is listed once the friend list and his player have come:
    // a friend who has just accepted arrives in the list first, his player
    // a moment later. A photo (the player's own too) may come later still.
    for (const char* name : {VNHGameCenterManagerDidUpdateFriendListNotification,
                             VNHGameCenterManagerDidReceiveNewPlayersNotification,
                             DWKGKCachedPlayerPhotoDidChangeNotification})
        reloadFriendsOn(name, observerToken_, weak_from_this());
}

void VNHNewGameTableViewController::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    // One call removes the registrations of both viewWillAppear and viewDidAppear, since they
    // share the token. The next appearance registers them again; without the removal each return
    // to the screen would add another set and reload the list several times per post.
    platform::NotificationCenter::defaultCenter().removeObserver(observerToken_.get());
}

// --- Friends and the service's app ---

void VNHNewGameTableViewController::refreshPlayers(Control* sender) {
    // sender may be null when the refresh does not come from a control; there is then no spinner
    // to stop. A given control must be owned by a shared_ptr, since shared_from_this is called on
    // it. Both pointers are weak because the service may answer after the screen has gone.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    std::weak_ptr<View> weakSender = sender ? sender->shared_from_this() : nullptr;
    VNHNewGameServices::shared()->refreshFriendList([weakSelf, weakSender](bool success) {
        platform::performOnMainOrPost([weakSelf, weakSender, success] {
            auto self = std::static_pointer_cast<VNHNewGameTableViewController>(weakSelf.lock());
            // A failed refresh leaves the list as it is.
            if (self && success) self->handleNewGameCenterFriends();
            // Outside the test for success and for the screen: a spinner that is not told to end
            // would keep turning after a failure.
            if (auto control = std::dynamic_pointer_cast<RefreshControl>(weakSender.lock())) control->endRefreshing();
        });
    });
}

// Reloads everything rather than single rows, because a change of sign-in alters the number of
// rows in section 1 as well as its header. Before the view is loaded there is nothing to update,
// and viewWillAppear reloads later anyway.
void VNHNewGameTableViewController::handleNewGameCenterFriends() {
    VNH_ASSERT_MAIN_THREAD();
    if (isViewLoaded()) tableView()->reloadData();
}

void VNHNewGameTableViewController::signInNow() {
    VNHNewGameServices::shared()->signInNow();
    // The online header is built from the service's current sign-in state, so it is asked for
    // again right after the request instead of waiting for the notification.
    handleNewGameCenterFriends();
}

// --- The activity overlay ---

void VNHNewGameTableViewController::showActivity() {
    VNH_ASSERT_MAIN_THREAD();
    if (activityOverlay_) return;  // one request at a time: the overlay takes every touch
    VNHNetworkActivityBegan();
    const ViewRef& root = view();
    root->setUserInteractionEnabled(false);
    // Over the list where it stands in its frame: inside it, the section
    // headers the list lays over its rows would cover the overlay's text.
    const ViewRef host = root->superview() ? root->superview() : root;
    // The overlay's rectangle has to be in the coordinates of the view that holds it. For a list
    // whose frame starts at y = 44, an overlay in the superview also starts at 44, while one
    // placed inside the list itself starts at the origin of its bounds.
    auto overlay = std::make_shared<View>(host == root ? root->bounds() : root->frame());
    overlay->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    overlay->setBackgroundColor(Color::rgba(0, 0, 0, 0.8));
    auto label = std::make_shared<Label>(Rect(0, 0, 320, 30));
    label->setText(localized("NEWGAMETABLEVIEW_REQUESTING_MATCH"));
    label->setFont(gameFontOfSize(24));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    label->setTextColor(Color::rgba(0.99, 0.96, 0.86));
    label->setTextAlignment(TextAlignment::Center);
    label->setShadowColor(Color::black());
    label->setShadowOffset(Size{0, 1});
    label->setBackgroundColor(std::nullopt);
    // A shadow in the text's own colour with no offset and a radius of 4 makes the letters glow
    // against the dimmed list, in addition to the label's black shadow.
    label->layer()->setShadowColor(label->textColor());
    label->layer()->setShadowOffset(Size{0, 0});
    label->layer()->setShadowRadius(4.0);
    label->layer()->setShadowOpacity(1.0);
    label->setCenter(overlay->bounds().center());
    overlay->addSubview(label);
    indicator_ = std::make_shared<ActivityIndicatorView>(Rect(0, 0, 40, 40), ActivityIndicatorViewStyle::WhiteLarge);
    // Keeps the spinner clear of the text: 40 high and centred 40 above the middle, it reaches
    // from 60 to 20 above it, while the label, 30 high, reaches only 15 above it. That leaves a
    // gap of 5.
    indicator_->setCenter(Point{overlay->bounds().midX(), overlay->bounds().midY() - 40});
    overlay->addSubview(indicator_);
    indicator_->startAnimating();
    host->addSubview(overlay);
    // Set last, once the overlay is in place; from here on showActivity returns early and
    // hideActivity has something to undo.
    activityOverlay_ = overlay;
}

void VNHNewGameTableViewController::hideActivity() {
    VNH_ASSERT_MAIN_THREAD();
    // Makes the call harmless when no overlay is up. handleFoundMatch relies on this, because an
    // invitation arrives there without showActivity, and an end without a beginning would upset
    // the pairing of the network indicator.
    if (!activityOverlay_) return;
    VNHNetworkActivityEnded();
    if (isViewLoaded()) view()->setUserInteractionEnabled(true);
    if (indicator_) {
        indicator_->stopAnimating();
        indicator_->removeFromSuperview();
    }
    activityOverlay_->removeFromSuperview();
    activityOverlay_.reset();
    indicator_.reset();
}

// --- Matches ---

void VNHNewGameTableViewController::presentGameState(const std::shared_ptr<VNHGameState>& state) {
    // Null is accepted because the game manager may have no running game for a match; the list
    // then simply stays on screen.
    if (state) VNHPresentGameScreenForGameState(*this, state);
}

// The common end of a random match, a match against a friend and an invitation. Must be called on
// the main thread. failureFormat has to fit playerID: with an empty id it is given the method name
// and the error, otherwise the method name, the id and the error. afterSessionLimitAlert may be
// empty and runs only once the session-limit alert is closed.
void VNHNewGameTableViewController::handleFoundMatch(const std::shared_ptr<VNHGameMatch>& match,
                                                     const std::optional<platform::Error>& error,
                                                     const std::string& failureFormat, const std::string& playerID,
                                                     std::function<void()> afterSessionLimitAlert) {
    static const char* kName = "-[VNHNewGameTableViewController tableView:didSelectRowAtIndexPath:]";
    auto services = VNHNewGameServices::shared();
    // A missing match counts as a failure even without an error, and an error even with a match.
    if (!match || error) {
        hideActivity();
        platform::logf("%s error:%@", kName, describe(error));
        // The error is tested first because a failure may consist of a missing match alone. Other
        // failures are only logged.
        if (error && services->isSessionLimitError(*error))
            showSessionLimitAlert([after = std::move(afterSessionLimitAlert)](long) {
                if (after) after();
            });
        return;
    }
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // The overlay stays up during this second request and comes down in its answer. The closure
    // holds the match, so it lives until its data has arrived.
    services->loadMatchData(match, [weakSelf, match, failureFormat, playerID](std::optional<platform::Error> loadError) {
        platform::performOnMainOrPost([weakSelf, match, failureFormat, playerID, loadError] {
            auto self = std::static_pointer_cast<VNHNewGameTableViewController>(weakSelf.lock());
            if (!self) return;  // its destructor gave the indicator back
            self->hideActivity();
            if (loadError) {
                // The number of arguments must equal the placeholders in the format the caller
                // chose, hence the two calls.
                if (playerID.empty())
                    platform::logf(failureFormat.c_str(), kName, loadError->description());
                else
                    platform::logf(failureFormat.c_str(), kName, playerID, loadError->description());
                return;
            }
            // Asked for only after the load has succeeded, so that the state is built from the
            // match's loaded data.
            self->presentGameState(VNHGameManager::gameManager()->runningGameStateForMatch(match));
        });
    });
}

void VNHNewGameTableViewController::startAutoMatch(const IndexPath& indexPath) {
    showActivity();
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // The empty list of invitees is what makes this a match with any opponent. The overlay stays
    // up until handleFoundMatch ends it, on failure at once and on success after the match data
    // has loaded.
    VNHNewGameServices::shared()->findMatch(
        {}, [weakSelf, indexPath](std::shared_ptr<VNHGameMatch> match, std::optional<platform::Error> error) {
            platform::performOnMainOrPost([weakSelf, indexPath, match, error] {
                auto self = std::static_pointer_cast<VNHNewGameTableViewController>(weakSelf.lock());
                if (!self) return;
                std::weak_ptr<ViewController> weakAgain = self;
                // The empty player id goes with a format of two placeholders. The row stays
                // selected beneath the session-limit alert and is deselected when the player
                // closes it, if the screen still exists by then.
                self->handleFoundMatch(match, error, "%s could not load match data for new random match. error: %@", "",
                                       [weakAgain, indexPath] {
                                           auto screen = std::static_pointer_cast<VNHNewGameTableViewController>(
                                               weakAgain.lock());
                                           if (screen && screen->isViewLoaded())
                                               screen->tableView()->deselectRowAtIndexPath(indexPath, true);
                                       });
            });
        });
}

// Opens a game against one friend in up to three steps: the games stored here, the service's
// invitations, and last a new match. A null player, as for a friend no longer in the list, and the
// random opponent are ignored; the latter is served by startAutoMatch.
void VNHNewGameTableViewController::findGameAgainstOnlineOpponentPlayer(const std::shared_ptr<VNHPlayer>& player) {
    if (!player || player->isRandomOnlineOpponent()) return;
    const std::string playerID = player->playerID();
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // His invitation that waits for an answer comes before a game running
    // against him: from the store, else from the service (it may not have
    // reached the store yet); without the service, the running game.
    std::shared_ptr<VNHGameState> running;
    // The scan does not stop at the first game against him, since an invitation may stand further
    // down. With a running game first and an invitation second, the invitation opens; with two
    // running games and no invitation, the first one is kept.
    for (const auto& object : VNHGameManager::gameManager()->runningOnlineGamesFetchedResultsController()->fetchedObjects()) {
        auto game = std::dynamic_pointer_cast<VNHPersistentGame>(object);
        auto state = game && game->opponentPlayerID() == playerID ? VNHGameState_initWithPersistentGame(game) : nullptr;
        if (!state) continue;
        if (VNHGameState_isUnconfirmedInvitation(*state)) return presentGameState(state);
        if (!running) running = state;
    }
    if (running) {
        // Only the indicator is turned on here, without the overlay, so the list stays usable
        // while the service is asked.
        VNHNetworkActivityBegan();
        VNHNewGameServices::shared()->loadInvitationFrom(
            playerID, [weakSelf, playerID, running](std::shared_ptr<VNHGameMatch> invitation,
                                                    std::optional<platform::Error> error) {
                platform::performOnMainOrPost([weakSelf, playerID, running, invitation, error] {
                    // Comes before the test for the screen. Without an overlay the destructor has
                    // nothing to balance, so an early return ahead of this line would leave the
                    // indicator on.
                    VNHNetworkActivityEnded();
                    auto self = std::static_pointer_cast<VNHNewGameTableViewController>(weakSelf.lock());
                    if (!self) return;
                    if (!invitation || error) return self->presentGameState(running);
                    // The error is known to be absent here, so nullopt is passed on. From this
                    // point the match takes the same way as a newly found one: its data is loaded,
                    // then its game is opened.
                    self->handleFoundMatch(invitation, std::nullopt,
                                           "%s could not load match data for new match against %@. error: %@", playerID,
                                           nullptr);
                });
            });
        return;
    }
    // The player is looked up before a match is requested, again with the indicator alone; the
    // overlay starts only once he has been found.
    VNHNetworkActivityBegan();
    VNHNewGameServices::shared()->loadPlayers(
        {playerID}, [weakSelf, playerID](std::vector<std::string> ids, std::optional<platform::Error> error) {
            platform::performOnMainOrPost([weakSelf, playerID, ids, error] {
                VNHNetworkActivityEnded();
                auto self = std::static_pointer_cast<VNHNewGameTableViewController>(weakSelf.lock());
                if (!self) return;
                if (error || ids.empty()) {
                    // Without the player the request would be an auto-match with a stranger.
                    platform::logf("Error fetching players: %@",
                                   error ? error->description() : std::string("no player ") + playerID);
                    return;
                }
                self->showActivity();
                std::weak_ptr<ViewController> weakAgain = self;
                // Invites the ids the service returned rather than the one asked for. The check
                // above guarantees that the list is not empty.
                VNHNewGameServices::shared()->findMatch(
                    ids, [weakAgain, playerID](std::shared_ptr<VNHGameMatch> match, std::optional<platform::Error> found) {
                        platform::performOnMainOrPost([weakAgain, playerID, match, found] {
                            auto screen = std::static_pointer_cast<VNHNewGameTableViewController>(weakAgain.lock());
                            if (!screen) return;
                            screen->handleFoundMatch(match, found,
                                                     "%s could not load match data for new match against %@. error: %@",
                                                     playerID, nullptr);
                        });
                    });
            });
        });
}

// --- The matchmaker ---

void VNHNewGameTableViewController::presentMatchmaker() {
    // The matchmaker gets only a weak pointer to its delegate, so it does not keep this screen
    // alive. Existing matches are shown as well, which is why the player can also quit a match
    // there and the quit callbacks below are needed.
    auto self = std::static_pointer_cast<VNHNewGameTableViewController>(shared_from_this());
    VNHNewGameServices::shared()->presentMatchmaker(
        *this, {}, true, std::weak_ptr<platform::gamekit::TurnBasedMatchmakerViewControllerDelegate>(self));
}

void VNHNewGameTableViewController::turnBasedMatchmakerViewControllerWasCancelled(
    platform::gamekit::TurnBasedMatchmakerViewController& controller) {
    controller.dismissViewControllerAnimated(true);
}

void VNHNewGameTableViewController::turnBasedMatchmakerViewControllerDidFailWithError(
    platform::gamekit::TurnBasedMatchmakerViewController&, const platform::Error& error) {
    platform::logf("%s %@ %@", "-[VNHNewGameTableViewController turnBasedMatchmakerViewController:didFailWithError:]",
                   error.description(), error.localizedDescription());
}

// Turns the service's match into the game's own, closes the matchmaker, loads the match data and
// opens the game. Each step starts from the completion of the one before. If there is no game
// match for the one found, the matchmaker closes and the list remains.
void VNHNewGameTableViewController::turnBasedMatchmakerViewControllerDidFindMatch(
    platform::gamekit::TurnBasedMatchmakerViewController& controller,
    const std::shared_ptr<platform::gamekit::TurnBasedMatch>& found) {
    // Static, so the nested closures below can use it without capturing it, and it is still valid
    // when they run after this method has returned.
    static const char* kName = "-[VNHNewGameTableViewController turnBasedMatchmakerViewController:didFindMatch:]";
    auto match = VNHNewGameServices::shared()->gameMatch(found);
    const std::string uuid = match ? match->matchUUID() : std::string();
    platform::logf("%s %@ <%@> %@", kName, found ? found->description() : std::string("(null)"), uuid, uuid);
    if (!match) {
        controller.dismissViewControllerAnimated(false);
        return;
    }
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // The game screen comes from this screen once the matchmaker has gone.
    controller.dismissViewControllerAnimated(false, [weakSelf, match] {
        // Begun only when the matchmaker has gone. No overlay is used on this path, so the answer
        // below has to end the indicator itself.
        VNHNetworkActivityBegan();
        VNHNewGameServices::shared()->loadMatchData(match, [weakSelf, match](std::optional<platform::Error> error) {
            platform::performOnMainOrPost([weakSelf, match, error] {
                // The indicator goes off whatever became of the screen.
                VNHNetworkActivityEnded();
                if (error) {
                    platform::logf("%s got error loading that found match: %@", kName, error->description());
                    return;
                }
                auto self = std::static_pointer_cast<VNHNewGameTableViewController>(weakSelf.lock());
                if (!self) return;
                self->presentGameState(VNHGameManager::gameManager()->runningGameStateForMatch(match));
            });
        });
    });
}

void VNHNewGameTableViewController::turnBasedMatchmakerViewControllerPlayerQuitForMatch(
    platform::gamekit::TurnBasedMatchmakerViewController&, const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match) {
    platform::logf("%s %@", "-[VNHNewGameTableViewController turnBasedMatchmakerViewController:playerQuitForMatch:]",
                   match ? match->description() : std::string("(null)"));
    auto services = VNHNewGameServices::shared();
    // quitMatch gives no result back, so the game kept on this computer is removed without waiting
    // to learn whether the service accepted the quit.
    services->quitMatch(match);
    services->removeGameOfLeftMatch(match);
}

void VNHNewGameTableViewController::turnBasedMatchmakerViewControllerShouldQuitMatch(
    platform::gamekit::TurnBasedMatchmakerViewController&, const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match,
    std::function<void(bool quits)> decided) {
    // The answer comes through decided, possibly only after the player has been asked, so nothing
    // may be quit on the strength of this call returning.
    VNHNewGameServices::shared()->askWhetherToQuitMatch(match, std::move(decided));
}

std::optional<std::string> VNHNewGameTableViewController::turnBasedMatchmakerViewControllerQuitTitleForMatch(
    platform::gamekit::TurnBasedMatchmakerViewController&, const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match) {
    return VNHNewGameServices::shared()->quitTitleForMatch(match);
}

// --- Data source and delegate ---

long VNHNewGameTableViewController::numberOfSectionsInTableView(TableView&) { return 2; }

// The online section has two fixed rows before the friends: with 3 friends it has 5 rows, the
// friends being rows 2 to 4. The cell and selection methods count the same way, so a change to the
// fixed rows has to be made in each of them and in internetFriendForRow.
long VNHNewGameTableViewController::tableViewNumberOfRowsInSection(TableView&, long section) {
    if (section == 0) return long(VNHPlayerManager::playerManager()->orderedComputerPlayers().size());
    if (section != 1 || !hasGameCenterPlayer()) return 0;
    return long(VNHNewGameServices::shared()->cachedFriends().size()) + 2;
}

std::shared_ptr<TableViewCell> VNHNewGameTableViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                           const IndexPath& indexPath) {
    // Tries a cell waiting for reuse, then a new one from the nib, then a bare one, so the table
    // always gets a cell. A nib whose last top-level view is of another class fails the cast and
    // also ends in the bare cell.
    auto cell = std::dynamic_pointer_cast<VNHNewGameOpponentTableViewCell>(
        tableView.dequeueReusableCellWithIdentifier(VNHNewGameOpponentTableViewCell::kReuseIdentifier));
    if (!cell && myCellNib_)
        cell = std::dynamic_pointer_cast<VNHNewGameOpponentTableViewCell>(myCellNib_->instantiateLastTopLevelView(this));
    if (!cell) cell = std::make_shared<VNHNewGameOpponentTableViewCell>();
    // The outlets are weak and may be empty, as in a cell not made from the nib, so each is tested
    // before use. The locked pointers keep the views alive while the cell is filled.
    auto name = cell->o_playerNameLabel.lock();
    auto avatar = cell->o_playerAvatarImageView.lock();
    auto trend = cell->o_playerTrendLabel.lock();
    auto shield = cell->o_shieldAndProgressView.lock();
    auto marker = cell->o_playerHasOpenGameImageView.lock();
    auto manager = VNHGameManager::gameManager();

    // The row for inviting someone does not go through showPlayer. Without this reset, a reused
    // cell that last showed the random opponent would keep its auto-match look there.
    cell->setIsAutoMatch(false);
    auto showPlayer = [&](const std::shared_ptr<VNHPlayer>& player) {
        cell->setIsAutoMatch(player && player->isRandomOnlineOpponent());
        if (name) name->setText(player ? player->name() : "");
        if (avatar) avatar->setImage(VNHAvatarImageForPlayer(player.get()));
    };
    // For rows that have no skill to show: the random opponent, the invitation row, and a friend
    // who can no longer be found.
    auto showUnknownSkill = [&] {
        if (trend) showSkillText(*trend, nullptr);
        cell->setSkillTrend(0.5);
        if (shield) {
            shield->setIsOnline(true);
            shield->setIsUnknown();
        }
    };

    if (indexPath.section == 0) {
        auto persona = playerForIndexPath(indexPath);
        cell->setBackgroundGreen(false);
        showPlayer(persona);
        if (persona) {
            if (trend) {
                trend->setText(VNHPlayer::playerSkillNumberFormatter().stringFromNumber(persona->currentSkill()));
                // Takes back the spoken "unknown" that showSkillText may have left on a reused
                // cell, as a computer player's skill is shown here as a number.
                platform::ui::setAccessibilityLabel(*trend, std::nullopt);
            }
            if (shield) {
                shield->setIsOnline(persona->isOnlinePlayer());
                shield->setSkillValue(persona->currentSkill());
            }
            cell->setSkillTrend(persona->skillTrend());
        }
        // Set for both outcomes, so that the mark of a running game does not linger on a reused
        // cell.
        if (marker) marker->setHidden(!(persona && manager->existingRunningGameAgainstPlayer(persona)));
        cell->setTwitterUsername(std::nullopt);
        return cell;
    }

    cell->setBackgroundGreen(true);
    if (indexPath.row < 2) {
        if (indexPath.row == 0) {
            showPlayer(VNHPlayerManager::playerManager()->randomOnlineOpponentPlayer());
        } else {
            // This row stands for no player, so its name and picture are set directly instead of
            // through showPlayer.
            if (name) name->setText(localized("G:INVITENEW"));
            if (avatar) avatar->setImage(VNHTableImage("AvatarOnlineOpponentUnkown"));
        }
        showUnknownSkill();
        if (marker) marker->setHidden(true);
        cell->setTwitterUsername(std::nullopt);
        return cell;
    }
    auto friendPlayer = internetFriendForRow(indexPath.row);
    showPlayer(friendPlayer);
    // The friend list may have shrunk since the rows were counted. The row then shows an empty
    // name and an unknown skill, until a reload drops it.
    if (!friendPlayer) {
        showUnknownSkill();
        return cell;
    }
    if (trend) showSkillText(*trend, friendPlayer.get());
    if (shield) {
        shield->setIsOnline(true);
        // The shield shows a number only when the player's statistics exist and are known;
        // otherwise it says unknown, in keeping with the dash in the label.
        auto stats = friendPlayer->ensuredPlayerStatsRecord();
        if (stats && stats->playerStatsStatus() == PlayerStatsStatusKnown)
            shield->setSkillValue(friendPlayer->currentSkillRounded());
        else
            shield->setIsUnknown();
    }
    cell->setSkillTrend(friendPlayer->skillTrend());
    if (marker) marker->setHidden(!manager->existingRunningGameAgainstPlayer(friendPlayer));
    cell->setTwitterUsername(friendPlayer->atPrefixedTwitterUsername());
    return cell;
}

// Builds one of three headers: a player with his skill and level, a refused sign-in with its
// reason and help, or a plain request to sign in. A refusal is read only for section 1 and leaves
// player null, so a player remembered from before does not hide it.
ViewRef VNHNewGameTableViewController::tableViewViewForHeaderInSection(TableView&, long section) {
    auto header = VNHNewGameTableViewHeaderSectionView::headerSectionView();
    if (!header) return nullptr;
    auto players = VNHPlayerManager::playerManager();
    auto level = header->o_playerLevelLabel.lock();
    std::shared_ptr<VNHPlayer> player;
    std::optional<VNHSignInRefusal> refusal;
    if (section == 0) {
        player = players->myPlayer();
    } else {
        if (level) level->setHidden(true);
        refusal = VNHNewGameServices::shared()->signInRefusal();
        if (!refusal) player = players->myGameCenterPlayer();
    }
    auto name = header->o_playerNameLabel.lock();
    auto avatar = header->o_playerAvatarImageView.lock();
    auto trend = header->o_playerTrendLabel.lock();
    auto shield = header->o_shieldAndProgressView.lock();
    auto arrow = header->o_trendTrendIndicatorView.lock();
    // A click asks for the sign-in at once.
    const auto signsInOnClick = [&] {
        // The screen's table holds the header and the header holds the tap handler, so the handler
        // must refer to the screen weakly to avoid a cycle.
        std::weak_ptr<ViewController> weakSelf = weak_from_this();
        auto tap = std::make_shared<TapGestureRecognizer>();
        tap->addTarget(header.get(), [weakSelf](GestureRecognizer&) {
            if (auto self = std::static_pointer_cast<VNHNewGameTableViewController>(weakSelf.lock()))
                self->signInNow();
        });
        header->addGestureRecognizer(tap);
    };
    // While the sign-in waits for the service, a player remembered from
    // before is shown as who signs in, and told so as a new player is.
    const bool signingIn = section == 1 && !refusal && VNHNewGameServices::shared()->isSigningIn();
    if (player) {
        if (name) name->setText(player->name());
        if (avatar) avatar->setImage(VNHAvatarImageForPlayer(player.get()));
        if (trend) showSkillText(*trend, player.get());
        if (shield) {
            shield->setIsOnline(player->isOnlinePlayer());
            shield->setSkillValue(player->currentSkillRounded());
        }
        if (level) level->setText(std::to_string(player->currentLevel()));
        if (arrow) arrow->setSkillTrend(player->skillTrend());
        // The computer section keeps its title whatever the sign-in does, because signingIn can be
        // true only for section 1. There, a remembered player is shown under the signing-in title
        // until the service answers.
        header->setSectionHeadingTitle(localized(section == 0 ? "NEWGAMETABLEVIEW_VERSUS_COMPUTER_OPPONENT"
                                                 : signingIn  ? "NEWGAMETABLEVIEW_SIGNING_IN"
                                                              : "NEWGAMETABLEVIEW_VERSUS_ONLINE_OPPONENT"));
        if (signingIn) signsInOnClick();
    } else if (refusal) {
        // The player's fields are hidden since nobody is signed in; the help label takes their
        // place. A missing outlet is skipped.
        for (const ViewRef& hidden : {ViewRef(name), ViewRef(avatar), ViewRef(level), ViewRef(trend), ViewRef(arrow),
                                      ViewRef(shield)})
            if (hidden) hidden->setHidden(true);
        auto help = header->o_signInHelpLabel.lock();
        if (help) help->setHidden(false);
        if (refusal->isAboutSecretFile()) {
            // What is wrong with which file, and in which folder to mend it;
            // mended, a click signs in.
            const bool unreadable = refusal->reason == VNHSignInRefusal::Reason::SecretUnreadable;
            // Three headings for trouble with the file: it cannot be read, its secret was refused,
            // or, for the remaining reasons, it cannot be used. The help text below distinguishes
            // only the unreadable file from the other two.
            header->setSectionHeadingTitleNaming(
                localized(unreadable ? "NEWGAMETABLEVIEW_SECRET_FILE_UNREADABLE"
                          : refusal->reason == VNHSignInRefusal::Reason::SecretRefused ? "NEWGAMETABLEVIEW_SECRET_REFUSED"
                                                                                       : "NEWGAMETABLEVIEW_SECRET_FILE_UNUSABLE"),
                refusal->secretFile);
            if (help)
                help->setText(textWithPathsKeptWhole(platform::format(
                    localized(unreadable ? "NEWGAMETABLEVIEW_SECRET_FILE_UNREADABLE_HELP" : "NEWGAMETABLEVIEW_SECRET_FILE_HELP"),
                    refusal->secretFolder)));
            signsInOnClick();
        } else {
            // Why the service refused him, and how to play under another
            // name: asking again would only be refused again.
            const char* why = "NEWGAMETABLEVIEW_SIGN_IN_REFUSED";
            // A reason not listed here keeps the general refusal text, so a reason added later
            // still gives a sensible heading until it has its own.
            switch (refusal->reason) {
            case VNHSignInRefusal::Reason::NameTaken: why = "NEWGAMETABLEVIEW_NAME_TAKEN"; break;
            case VNHSignInRefusal::Reason::NameTooLong: why = "NEWGAMETABLEVIEW_NAME_TOO_LONG"; break;
            case VNHSignInRefusal::Reason::NameInvisible: why = "NEWGAMETABLEVIEW_NAME_INVISIBLE"; break;
            case VNHSignInRefusal::Reason::NameLookAlike: why = "NEWGAMETABLEVIEW_NAME_LOOK_ALIKE"; break;
            default: break;
            }
            header->setSectionHeadingTitleNaming(localized(why), refusal->name);
            if (help) help->setText(localized("NEWGAMETABLEVIEW_CHOOSE_ANOTHER_NAME"));
        }
    } else {
        if (name && avatar && shield) {
            // The picture and the shield are hidden below, so the name label takes over their room
            // for the centred message. With the picture starting at x = 10 and the shield ending
            // at 310, the label starts at 10 and is 300 wide. If one of the three views is
            // missing, the label keeps its own frame.
            Rect frame = name->frame();
            frame.origin.x = avatar->frame().minX();
            frame.size.width = shield->frame().maxX() - avatar->frame().minX();
            name->setFrame(frame);
        }
        if (name) {
            name->setTextAlignment(TextAlignment::Center);
            name->setText(localized("NEWGAMETABLEVIEW_NO_GAME_CENTER_PLAYER"));
        }
        for (const ViewRef& hidden : {ViewRef(avatar), ViewRef(level), ViewRef(trend), ViewRef(arrow), ViewRef(shield)})
            if (hidden) hidden->setHidden(true);
        header->setSectionHeadingTitle(
            localized(signingIn ? "NEWGAMETABLEVIEW_SIGNING_IN" : "NEWGAMETABLEVIEW_NO_GAME_CENTER_REMINDER"));
        // The tap works during a pending sign-in too, and then asks for it at once.
        signsInOnClick();
    }
    // The header comes with an inset for either section, and the one that does not belong to this
    // section is taken out.
    if (auto inset = section == 0 ? header->o_onlineInsetView.lock() : header->o_localInsetView.lock())
        inset->removeFromSuperview();
    return header;
}

std::optional<double> VNHNewGameTableViewController::tableViewHeightForHeaderInSection(TableView&, long section) {
    return section == 0 ? kComputerHeaderHeight : kOnlineHeaderHeight;
}

std::optional<double> VNHNewGameTableViewController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) {
    return kRowHeight;
}

void VNHNewGameTableViewController::tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    VNHTablePlayEffect("Generic Button");
    if (indexPath.section == 0) {
        auto persona = playerForIndexPath(indexPath);
        if (!persona) return;
        auto manager = VNHGameManager::gameManager();
        std::shared_ptr<VNHGameState> state;
        // A game already running against this opponent is continued before a new one is made. If
        // the stored game yields no state, the next line starts a new game, so the tap still leads
        // somewhere.
        if (auto stored = manager->existingRunningGameAgainstPlayer(persona)) state = VNHGameState_initWithPersistentGame(stored);
        if (!state) state = manager->persistentGameStateForNewAIGameAgainst(persona);
        presentGameState(state);
        return;
    }
    // Must follow the row order of the cell method: 0 is the random opponent, 1 the matchmaker,
    // and from 2 on the friends. A friend who has left the list meanwhile comes back as null, and
    // the tap then does nothing more.
    if (indexPath.row == 0)
        startAutoMatch(indexPath);
    else if (indexPath.row == 1)
        presentMatchmaker();
    else
        findGameAgainstOnlineOpponentPlayer(internetFriendForRow(indexPath.row));
}

// --- Scrolling and the reader ---

void VNHNewGameTableViewController::DWK_scrollViewToTop(VNHHeaderContainerViewController&) {
    // The flag selects the edge: false for the top, true for the bottom.
    VNHScrollTableViewToEdge(*tableView(), false);
}

void VNHNewGameTableViewController::DWK_scrollViewToBottom(VNHHeaderContainerViewController&) {
    VNHScrollTableViewToEdge(*tableView(), true);
}

void VNHNewGameTableViewController::DWK_accessiblityPostScreenDidChangeWithDefaultAccessiblityElement() {
    VNHPostScreenDidChangeWithFirstVisibleRow(*tableView());
}
