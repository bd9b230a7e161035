/*
 * Shows a table of players to invite and, when asked for, the local player's open matches, and
 * reports what was chosen to the delegate. Loads and match requests answer through callbacks that
 * hold the controller weakly and hop to the main thread before they touch its lists. A counter of
 * running loads and a flag for a running request decide the status text, and the flag also holds
 * back further choices. An invitation is sent from here, while quitting is only asked about and
 * announced: the delegate carries it out. Whether the request names players decides between the
 * friends list, with an extra row to manage friends, and a fixed list of invitees.
 */
#include "platform/gamekit/TurnBasedMatchmakerViewController.h"

#include <algorithm>
#include <utility>

#include "platform/base/MainThread.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/gamekit/FriendsViewController.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/ServiceScreenHeader.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace platform::gamekit {

using namespace platform::ui;

namespace {

// Player and match rows are reused from separate pools, so a player row never comes back with
// another match's quit button on it.
constexpr const char* kPlayerCell = "MatchmakerPlayer";
constexpr const char* kMatchCell = "MatchmakerMatch";
// The least width of the quit button; a longer title from the delegate widens it.
constexpr double kQuitButtonWidth = 72;

// Used only as a sort key. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which bytes above 127 are where char is signed.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The match is still one the player can take part in.
bool isOpen(const TurnBasedMatch& match) {
    // Ended matches and those of unknown status fail this test, so they are not listed.
    return match.status() == MatchStatusOpen || match.status() == MatchStatusMatching;
}

}  // namespace

// The session may be null here; session() then fills it in, so code in this class goes through
// that accessor and not the field.
TurnBasedMatchmakerViewController::TurnBasedMatchmakerViewController(MatchRequest request,
                                                                     std::shared_ptr<GameKitSession> session)
    : TableViewController(TableViewStyle::Grouped), request_(std::move(request)), session_(std::move(session)) {}

const std::shared_ptr<GameKitSession>& TurnBasedMatchmakerViewController::session() {
    // The shared session is made on first use only, when the screen loads.
    if (!session_) session_ = GameKitSession::shared();
    return session_;
}

TurnBasedMatchmakerViewController::~TurnBasedMatchmakerViewController() {
    // The observer is registered under the raw this pointer, so the entry must not outlive the
    // object.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void TurnBasedMatchmakerViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    // The header's button and the notification centre keep these callbacks beyond this call; a
    // weak reference lets the controller be destroyed while they still hold them.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    statusLabel_ = installServiceScreenHeader(
        *tableView(), gameKitString(request_.playersToInvite.empty() ? "GK_INVITE_FRIEND_TITLE" : "GK_SEND_INVITATION_TITLE"),
        gameKitString("GK_CANCEL"), [weakSelf] {
            if (auto self = std::static_pointer_cast<TurnBasedMatchmakerViewController>(weakSelf.lock())) self->cancel();
        });

    // The loads start before updateStatus because they raise pendingLoads_ at once: the screen
    // then opens with the loading text and not with the one for an empty list.
    loadInvitablePlayers();
    if (showExistingMatches_) loadExistingMatches();
    updateStatus();
    // A friend who accepted meanwhile can be invited at once.
    if (request_.playersToInvite.empty())
        NotificationCenter::defaultCenter().addObserver(
            this, kLocalPlayerFriendsDidChangeNotificationName, session()->localPlayer().get(),
            [weakSelf](const Notification&) {
                auto self = std::static_pointer_cast<TurnBasedMatchmakerViewController>(weakSelf.lock());
                if (self && !self->requesting_) self->loadInvitablePlayers();
            });
}

void TurnBasedMatchmakerViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // Back from the friends screen: its answers may have made friends.
    if (std::exchange(friendsShown_, false)) {
        // The flag is cleared as it is read, so one visit to the friends screen causes one reload
        // here, and other appearances cause none.
        loadInvitablePlayers();
        updateStatus();
    }
}

void TurnBasedMatchmakerViewController::showFriends() {
    VNH_ASSERT_MAIN_THREAD();
    if (!friendsRow()) return;
    friendsShown_ = true;
    presentViewController(std::make_shared<FriendsViewController>(session()), true);
}

// The row that opens the friends screen comes right after the last player: with 3 players in rows
// 0 to 2 it is row 3. A request that names its players has no such row, and comparing a row with
// the empty optional is then false.
std::optional<long> TurnBasedMatchmakerViewController::friendsRow() const {
    if (!request_.playersToInvite.empty()) return std::nullopt;
    return long(invitable_.size());
}

// --- Loading ---

void TurnBasedMatchmakerViewController::loadInvitablePlayers() {
    // Counts one load, even when it takes two steps (friend ids, then players). Every path that
    // ends with the controller still alive must call loadFinished exactly once, or the loading
    // text would stay or go too early.
    ++pendingLoads_;
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // The callbacks capture this copy of the pointer, so the second step has a session without
    // reaching into the controller from a worker thread.
    auto gameSession = session();
    // Players arrive on a worker thread; the list is kept on the main thread.
    auto loadPlayers = [weakSelf, gameSession](const std::vector<std::string>& ids) {
        Player::loadPlayersForIdentifiers(
            ids,
            [weakSelf](std::vector<std::shared_ptr<Player>> players, std::optional<Error> error) {
                performOnMainOrPost([weakSelf, players, error] {
                    auto self = std::static_pointer_cast<TurnBasedMatchmakerViewController>(weakSelf.lock());
                    if (!self) return;
                    if (error) {
                        // loadFinished comes before fail because it rewrites the status text and
                        // would otherwise wipe out the error just shown.
                        self->loadFinished();
                        self->fail(*error);
                        return;
                    }
                    self->invitable_ = players;
                    // Sorted without regard to case, so "bob" comes between "Anna" and "Carl";
                    // players whose aliases differ only in case keep the order they arrived in.
                    std::stable_sort(self->invitable_.begin(), self->invitable_.end(),
                                     [](const auto& a, const auto& b) { return lowered(a->alias()) < lowered(b->alias()); });
                    self->loadFinished();
                });
            },
            gameSession);
    };
    // Named players need no friends list: their ids go straight to the second step.
    if (!request_.playersToInvite.empty()) {
        loadPlayers(request_.playersToInvite);
        return;
    }
    session()->localPlayer()->loadFriendsWithCompletionHandler(
        [weakSelf, loadPlayers](std::vector<std::string> friendIDs, std::optional<Error> error) {
            performOnMainOrPost([weakSelf, loadPlayers, friendIDs, error] {
                auto self = std::static_pointer_cast<TurnBasedMatchmakerViewController>(weakSelf.lock());
                if (!self) return;
                if (error || friendIDs.empty()) {
                    self->loadFinished();
                    if (error) self->fail(*error);
                    return;
                }
                // Goes on under the count taken at the start; loadPlayers ends it.
                loadPlayers(friendIDs);
            });
        });
}

void TurnBasedMatchmakerViewController::loadExistingMatches() {
    ++pendingLoads_;
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto gameSession = session();
    TurnBasedMatch::loadMatches(
        [weakSelf, gameSession](std::vector<std::shared_ptr<TurnBasedMatch>> matches, std::optional<Error> error) {
            // A match names its players by id only: their aliases are asked for too.
            std::vector<std::shared_ptr<TurnBasedMatch>> open;
            // May hold the same id several times, for a player met in several matches. That does
            // no harm, since aliases_ is keyed by id.
            std::vector<std::string> ids;
            for (const auto& match : matches) {
                if (!match || !isOpen(*match)) continue;
                open.push_back(match);
                for (const auto& participant : match->participants())
                    if (!participant->playerID().empty()) ids.push_back(participant->playerID());
            }
            // The common end of both paths below, with or without aliases. It replaces the list of
            // matches whole but adds to the aliases, so names learned by an earlier load stay.
            auto show = [weakSelf, open, error](std::vector<std::shared_ptr<Player>> players) {
                performOnMainOrPost([weakSelf, open, error, players] {
                    auto self = std::static_pointer_cast<TurnBasedMatchmakerViewController>(weakSelf.lock());
                    if (!self) return;
                    self->matches_ = open;
                    for (const auto& player : players)
                        if (player) self->aliases_[player->playerID()] = player->alias();
                    self->loadFinished();
                    if (error) self->fail(*error);
                });
            };
            // With no ids there is nothing to look up, and the load must still be ended.
            if (ids.empty()) return show({});
            // An error of this lookup is dropped on purpose: the matches are still listed, and a
            // player without an alias appears under the text for an unknown player.
            Player::loadPlayersForIdentifiers(
                ids, [show](std::vector<std::shared_ptr<Player>> players, std::optional<Error>) { show(players); },
                gameSession);
        },
        gameSession);
}

void TurnBasedMatchmakerViewController::loadFinished() {
    // The two loads may end in either order; the loading text goes only when the last one brings
    // the count to zero.
    if (pendingLoads_ > 0) --pendingLoads_;
    if (isViewLoaded()) tableView()->reloadData();
    updateStatus();
}

// The text shown can be replaced by statusText, but the delegate gets the error itself either way.
// The label is null until the view has loaded.
void TurnBasedMatchmakerViewController::fail(const Error& error, const std::string& statusText) {
    const std::string text = gameKitErrorText(error, "-[GKTurnBasedMatchmakerViewController fail:]");
    if (statusLabel_) statusLabel_->setText(statusText.empty() ? text : statusText);
    if (auto d = delegate()) d->turnBasedMatchmakerViewControllerDidFailWithError(*this, error);
}

// The first case that holds wins: a running request hides a running load, and a load hides the
// text for an empty list, which means something only once loading is over.
void TurnBasedMatchmakerViewController::updateStatus() {
    if (!statusLabel_) return;
    if (requesting_)
        statusLabel_->setText(gameKitString("GK_ASKING_FOR_MATCH"));
    else if (pendingLoads_ > 0)
        statusLabel_->setText(gameKitString("GK_LOADING"));
    else if (invitable_.empty())
        statusLabel_->setText(gameKitString(request_.playersToInvite.empty() ? "GK_NO_FRIENDS" : "GK_PLAYER_NOT_FOUND"));
    else
        statusLabel_->setText(gameKitString("GK_CHOOSE_INVITEE"));
}

// --- Choices ---

void TurnBasedMatchmakerViewController::invitePlayer(const std::string& playerID) {
    VNH_ASSERT_MAIN_THREAD();
    if (requesting_ || playerID.empty()) return;  // one request at a time
    // Set before the call goes out, so a second tap is ignored; cleared on the main thread when
    // the answer comes, whatever it is.
    requesting_ = true;
    updateStatus();
    // The change is made on a copy because an empty playersToInvite in request_ marks the friends
    // mode; writing the id there would turn the screen into a list of invitees. The player limits
    // carry over unchanged.
    MatchRequest request = request_;
    request.playersToInvite = {playerID};
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    TurnBasedMatch::findMatchForRequest(
        request,
        [weakSelf](std::shared_ptr<TurnBasedMatch> match, std::optional<Error> error) {
            performOnMainOrPost([weakSelf, match, error] {
                auto self = std::static_pointer_cast<TurnBasedMatchmakerViewController>(weakSelf.lock());
                if (!self) return;
                self->requesting_ = false;
                // Has to run before fail, which puts its own text in the label.
                self->updateStatus();
                if (error) {
                    self->fail(*error);
                    return;
                }
                if (!match) {
                    // No game and no error: the player hears that it did not start, the log why.
                    self->fail(Error::withDescription(kGameKitErrorDomain, GameServiceErrorUnknown,
                                                      "the game service answered the invitation without a game"),
                               gameKitString("GK_NO_MATCH"));
                    return;
                }
                if (auto d = self->delegate()) d->turnBasedMatchmakerViewControllerDidFindMatch(*self, match);
            });
        },
        session());
}

void TurnBasedMatchmakerViewController::chooseExistingMatch(size_t index) {
    if (requesting_ || index >= matches_.size()) return;
    // A copy of the pointer, so the match stays valid even if the delegate causes the list to
    // change during the call.
    auto match = matches_[index];
    if (auto d = delegate()) d->turnBasedMatchmakerViewControllerDidFindMatch(*this, match);
}

// Works in two steps: the delegate is asked, and its answer may come later through the block. On a
// yes the match leaves the list at once, and the delegate is then told to quit it; nothing is sent
// to the service from here.
void TurnBasedMatchmakerViewController::quitExistingMatch(size_t index) {
    if (requesting_ || index >= matches_.size()) return;
    auto match = matches_[index];
    auto d = delegate();
    if (!d) return;
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    d->turnBasedMatchmakerViewControllerShouldQuitMatch(*this, match, [weakSelf, match](bool quits) {
        auto self = std::static_pointer_cast<TurnBasedMatchmakerViewController>(weakSelf.lock());
        // Checked anew, since an invitation may have started while the question was open.
        if (!quits || !self || self->requesting_) return;
        // The list may have been loaded again while he was asked: the match
        // is the one of that id now listed.
        auto it = std::find_if(self->matches_.begin(), self->matches_.end(),
                               [&match](const auto& listed) { return listed->matchID() == match->matchID(); });
        // The match has gone from the list meanwhile, or an earlier yes already took it out, so
        // there is nothing left to quit.
        if (it == self->matches_.end()) return;
        // Copied before the erase, which invalidates the iterator.
        auto listed = *it;
        self->matches_.erase(it);
        if (self->isViewLoaded()) self->tableView()->reloadData();
        if (auto d = self->delegate()) d->turnBasedMatchmakerViewControllerPlayerQuitForMatch(*self, listed);
    });
}

// Only tells the delegate; the screen does not dismiss itself.
void TurnBasedMatchmakerViewController::cancel() {
    if (auto d = delegate()) d->turnBasedMatchmakerViewControllerWasCancelled(*this);
}

// --- Table ---

long TurnBasedMatchmakerViewController::numberOfSectionsInTableView(TableView&) { return showExistingMatches_ ? 2 : 1; }

// With 3 friends the first section has 4 rows, the last one for managing friends; with 3 named
// invitees it has 3.
long TurnBasedMatchmakerViewController::tableViewNumberOfRowsInSection(TableView&, long section) {
    if (section == kInviteSection) return long(invitable_.size()) + (friendsRow() ? 1 : 0);
    if (section == kMatchesSection && showExistingMatches_) return long(matches_.size());
    return 0;
}

std::optional<std::string> TurnBasedMatchmakerViewController::tableViewTitleForHeaderInSection(TableView&,
                                                                                              long section) {
    if (section == kInviteSection)
        return gameKitString(request_.playersToInvite.empty() ? "GK_FRIENDS_SECTION" : "GK_INVITEES_SECTION");
    // The section exists even without matches, but then shows no title.
    if (section == kMatchesSection && !matches_.empty()) return gameKitString("GK_YOUR_MATCHES_SECTION");
    return std::nullopt;
}

std::shared_ptr<TableViewCell> TurnBasedMatchmakerViewController::tableViewCellForRowAtIndexPath(
    TableView& tableView, const IndexPath& indexPath) {
    const bool isMatch = indexPath.section == kMatchesSection;
    auto cell = tableView.dequeueReusableCellWithIdentifier(isMatch ? kMatchCell : kPlayerCell);
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, isMatch ? kMatchCell : kPlayerCell);
    if (!isMatch) {
        if (indexPath.row == friendsRow()) {
            cell->textLabel()->setText(gameKitString("GK_MANAGE_FRIENDS"));
            if (auto detail = cell->detailTextLabel()) detail->setText(gameKitString("GK_MANAGE_FRIENDS_DETAIL"));
            // A reused cell may still carry a player's avatar, just as a player row must reset the
            // arrow set below.
            cell->imageView()->setImage(nullptr);
            cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
            return cell;
        }
        cell->setAccessoryType(TableViewCellAccessoryType::None);
        // The table may ask for a row the list does not have; it gets the cell without new texts
        // instead of a read past the end.
        if (indexPath.row < 0 || size_t(indexPath.row) >= invitable_.size()) return cell;
        const auto& player = invitable_[size_t(indexPath.row)];
        cell->textLabel()->setText(player->alias());
        if (auto detail = cell->detailTextLabel()) detail->setText(gameKitString("GK_INVITE"));
        cell->imageView()->setImage(Player::avatarImage(player->playerID(), player->alias(), 40));
        return cell;
    }
    if (indexPath.row < 0 || size_t(indexPath.row) >= matches_.size()) return cell;
    const auto& match = matches_[size_t(indexPath.row)];
    std::string opponents;
    const std::string me = session()->localPlayer()->playerID();
    for (const auto& participant : match->participants()) {
        if (participant->playerID() == me) continue;
        // The names of the others, joined: for the local player, Ann and an empty seat this gives
        // "Ann, " followed by the waiting text.
        if (!opponents.empty()) opponents += ", ";
        auto alias = aliases_.find(participant->playerID());
        opponents += participant->playerID().empty() ? gameKitString("GK_WAITING_FOR_PLAYER")
                      : alias != aliases_.end()      ? alias->second
                                                     : gameKitString("GK_UNKNOWN_PLAYER");
    }
    cell->textLabel()->setText(opponents);
    // Leaving a match nobody has joined, or one the other player has left,
    // counts for nobody: the screen does not call it giving up.
    const auto participants = match->participants();
    const bool seatEmpty = std::any_of(participants.begin(), participants.end(),
                                       [](const auto& participant) { return participant->playerID().empty(); });
    const bool opponentLeft = std::any_of(participants.begin(), participants.end(), [&me](const auto& participant) {
        return participant->playerID() != me && participant->hasLeft();
    });
    // Null once the match has ended; the choice below then falls through to its last text. That
    // the opponent has left is tested first, because the turn may well be the local player's in
    // that case.
    auto current = match->currentParticipant();
    if (auto detail = cell->detailTextLabel()) {
        // An empty seat to move is nobody's turn: the match waits for a player
        // to take it. Nor is it anyone's once the other player has left: the
        // turn that came back to this one is no game to play.
        const char* key = opponentLeft                                ? "GK_OPPONENT_LEFT"
                          : current && current->playerID() == me      ? "GK_YOUR_TURN"
                          : current && current->playerID().empty()    ? "GK_WAITING_FOR_OPPONENT"
                                                                      : "GK_THEIR_TURN";
        detail->setText(gameKitString(key));
    }
    // Made anew for each cell, also a reused one, because its action is bound to this row's match;
    // setting it as the accessory view replaces the earlier button.
    auto quit = Button::buttonWithType(ButtonType::System);
    quit->setFrame(Rect(0, 0, kQuitButtonWidth, 30));
    quit->setTitle(gameKitString(seatEmpty || opponentLeft ? "GK_LEAVE_MATCH" : "GK_QUIT_MATCH"), ControlStates::Normal);
    if (auto d = delegate()) {
        if (auto title = d->turnBasedMatchmakerViewControllerQuitTitleForMatch(*this, match)) {
            // Measured after the title is set: a title 50 wide keeps the width of 72, one 110 wide
            // gets 110.
            quit->setTitle(*title, ControlStates::Normal);
            // The game's words may be longer than the screen's.
            quit->setFrame(Rect(0, 0, std::max(kQuitButtonWidth, quit->sizeThatFits({}).width), 30));
        }
    }
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // The action remembers the match and not its row, as rows shift when another match is removed.
    // A match no longer listed at the time of the tap is ignored.
    std::weak_ptr<TurnBasedMatch> weakMatch = match;
    quit->addTarget(
        this,
        [weakSelf, weakMatch](Control&, const Event*) {
            auto self = std::static_pointer_cast<TurnBasedMatchmakerViewController>(weakSelf.lock());
            auto chosen = weakMatch.lock();
            if (!self || !chosen) return;
            auto it = std::find(self->matches_.begin(), self->matches_.end(), chosen);
            if (it != self->matches_.end()) self->quitExistingMatch(size_t(it - self->matches_.begin()));
        },
        ControlEvent::TouchUpInside);
    cell->setAccessoryView(quit);
    return cell;
}

void TurnBasedMatchmakerViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView,
                                                                         const IndexPath& indexPath) {
    // The selection is lifted at once, so the row does not stay highlighted when the choice is
    // ignored or fails.
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section == kInviteSection) {
        // Tested before the players, since this row's number equals the size of the list and would
        // fail the range check.
        if (indexPath.row == friendsRow())
            showFriends();
        else if (indexPath.row >= 0 && size_t(indexPath.row) < invitable_.size())
            invitePlayer(invitable_[size_t(indexPath.row)]->playerID());
    } else if (indexPath.section == kMatchesSection && indexPath.row >= 0) {
        // Only negative rows are ruled out here, before the cast would make them huge;
        // chooseExistingMatch checks the upper end.
        chooseExistingMatch(size_t(indexPath.row));
    }
}

}  // namespace platform::gamekit
