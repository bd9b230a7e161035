/*
 * Fills the list of saved games from three fetched lists (online, local, finished) and carries out
 * taps and deletions on it. Rows and actions look up their game by index path when asked, so the
 * table has to be told when the lists change. Changes arrive by notification and reload the table,
 * unless it is being edited, when the reload waits until editing ends. Deleting or withdrawing
 * takes a snapshot of the lists first, lets the store change, then animates the difference. A
 * record that no longer decodes stays listed, opens nothing and can be deleted.
 */
#include "screens/VNHResumeGameTableViewController.h"

#include <algorithm>

#include "foundation/DWKNSDateStringAdditions.h"
#include "foundation/DWKNSStringAdditions.h"
#include "model/VNHGameMatch.h"
#include "model/VNHGamePlayer.h"
#include "model/VNHGameState.h"
#include "online/VNHGameCenterManager.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameResult.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHGameScreenPresentation.h"
#include "screens/VNHTableScreenScrolling.h"
#include "screens/VNHGameState+QuitAlert.h"
#include "screens/VNHResumeGameTableViewCell.h"
#include "screens/VNHResumeGameTableViewHeaderView.h"
#include "table/VNHPlayerPictures.h"
#include "table/VNHTableArt.h"
#include "table/VNHTableSounds.h"

using namespace platform::ui;

namespace {

using platform::localized;

// Sections are 0 for online, 1 for local and 2 for finished games; the loops over three sections,
// the headings and the fetched lists all rely on this order.
constexpr long kFinishedSection = 2;
constexpr double kRowHeight = 64;

const char* headingKey(long section) {
    switch (section) {
        case 0: return "RESUMEGAMESTABLEVIEW_ONLINE_GAMES";
        case 1: return "RESUMEGAMESTABLEVIEW_LOCAL_GAMES";
        default: return "RESUMEGAMESTABLEVIEW_FINISHED_GAMES";
    }
}

const char* statusKeyForScores(int localScore, int opponentScore) {
    if (localScore > opponentScore) return "RESUME_TABLE_VIEW_CELL_GAME_STATUS_WON";
    if (localScore < opponentScore) return "RESUME_TABLE_VIEW_CELL_GAME_STATUS_LOST";
    return "RESUME_TABLE_VIEW_CELL_GAME_STATUS_TIE";
}

// The status of a finished game by its result; empty for none to show.
std::string finishedStatusKey(const VNHGameResult* result, bool playedOutTutorialCountsByScore) {
    const int type = result ? result->gameResultType() : 0;
    // A tutorial played to its end is judged by comparing the two scores; other games go by the
    // stored outcome below.
    if (playedOutTutorialCountsByScore && type == GameResultTypePlayedOut)
        return statusKeyForScores(result ? result->localScore() : 0, result ? result->opponentScore() : 0);
    switch (result ? result->outcome() : 0) {
        case 2: return "RESUME_TABLE_VIEW_CELL_GAME_STATUS_WON";
        case 1: return "RESUME_TABLE_VIEW_CELL_GAME_STATUS_TIE";
        case 0: return "RESUME_TABLE_VIEW_CELL_GAME_STATUS_LOST";
        // Outcome -1 covers games that were left, and the result type tells who left. With another
        // type there is no status to show.
        case -1:
            if (type == GameResultTypeLocalPlayerLeft) return "RESUME_TABLE_VIEW_CELL_GAME_STATUS_LOCAL_WITHDREW";
            if (type == GameResultTypeOpponentLeft) return "RESUME_TABLE_VIEW_CELL_GAME_STATUS_OPPONENT_WITHDREW";
            return "";
        default: return "";
    }
}

}  // namespace

VNHResumeGameTableViewController::VNHResumeGameTableViewController() : TableViewController(TableViewStyle::Plain) {}

VNHResumeGameTableViewController::~VNHResumeGameTableViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(observerToken_.get());
}

std::shared_ptr<platform::FetchedResultsController> VNHResumeGameTableViewController::fetchedResultsControllerForSection(
    long section) const {
    // An unknown section gives null, which callers treat as a section without rows.
    auto manager = VNHGameManager::gameManager();
    switch (section) {
        case 0: return manager->runningOnlineGamesFetchedResultsController();
        case 1: return manager->runningLocalGamesFetchedResultsController();
        case kFinishedSection: return manager->finishedGamesFetchedResultsController();
        default: return nullptr;
    }
}

std::shared_ptr<VNHPersistentGame> VNHResumeGameTableViewController::persistentGameObjectAtIndexPath(
    const IndexPath& indexPath) const {
    auto list = fetchedResultsControllerForSection(indexPath.section);
    if (!list) return nullptr;
    const auto objects = list->fetchedObjects();  // a copy: the list may change under us
    // While the table is being edited it keeps its old rows although the list may have shrunk, so
    // a stale row gives null here instead of reading past the end.
    if (indexPath.row < 0 || size_t(indexPath.row) >= objects.size()) return nullptr;
    return std::dynamic_pointer_cast<VNHPersistentGame>(objects[size_t(indexPath.row)]);
}

std::shared_ptr<VNHGameState> VNHResumeGameTableViewController::gameStateObjectAtIndexPath(
    const IndexPath& indexPath) const {
    auto game = persistentGameObjectAtIndexPath(indexPath);
    // Null means either that the row has no game or that its record does not decode; tapping,
    // withdrawing and the button title treat both alike.
    return game ? VNHGameState_initWithPersistentGame(game) : nullptr;
}

// --- Lifecycle ---

void VNHResumeGameTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    // The callbacks below hold the controller weakly, so neither the notification nor the refresh
    // control keeps it alive.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // The observer is observerToken_, not the controller; viewDidUnload and the destructor must
    // pass the same pointer to remove it.
    platform::NotificationCenter::defaultCenter().addObserver(
        std::weak_ptr<const void>(observerToken_), VNHGameManagerFetchedResultsControllerDidChangeContentNotification,
        nullptr, [weakSelf](const platform::Notification&) {
            if (auto self = std::static_pointer_cast<VNHResumeGameTableViewController>(weakSelf.lock()))
                self->dataChangeNotificationMethod();
        });
    myCellNib_ = Nib::nibWithName("VNHResumeGameTableViewCell");

    auto table = tableView();
    auto marble = std::make_shared<ImageView>(VNHTableImage("MarbleBackground"));
    table->setBackgroundView(marble);
    table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    table->setRowHeight(kRowHeight);

    auto refresh = std::make_shared<RefreshControl>();
    refresh->setTintColor(Color::rgba(0.492, 0.25, 0.141, 0.5));
    refresh->addTarget(
        this,
        [weakSelf](Control& sender, const Event*) {
            if (auto self = std::static_pointer_cast<VNHResumeGameTableViewController>(weakSelf.lock()))
                self->refreshMatches(&sender);
        },
        ControlEvent::ValueChanged);
    setRefreshControl(refresh);

    EdgeInsets insets = table->scrollIndicatorInsets();
    insets.top += 93;
    table->setScrollIndicatorInsets(insets);
}

void VNHResumeGameTableViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // The full reload below covers any change still waiting for editing to end, so the flag is
    // dropped.
    needsReloadAfterEditing_ = false;
    tableView()->reloadData();
}

void VNHResumeGameTableViewController::viewDidUnload() {
    platform::NotificationCenter::defaultCenter().removeObserver(observerToken_.get());
}

// --- Changes ---

void VNHResumeGameTableViewController::dataChangeNotificationMethod() {
    VNH_ASSERT_MAIN_THREAD();
    // Without a loaded view there is no table to update, and viewWillAppear reloads it in any
    // case.
    if (!isViewLoaded()) return;
    auto table = tableView();
    // A reload now would disturb the row whose delete button is open. The flag leaves it to
    // tableViewDidEndEditingRowAtIndexPath.
    if (table->isEditing()) {
        needsReloadAfterEditing_ = true;
        return;
    }
    table->reloadData();
}

void VNHResumeGameTableViewController::refreshMatches(Control* sender) {
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    std::weak_ptr<View> weakSender = sender ? sender->shared_from_this() : nullptr;
    // The answer may come after the screen has gone, hence the weak references. The list reloads
    // only on success, but the refresh control stops spinning after a failure too.
    auto completion = [weakSelf, weakSender](bool success) {
        auto self = std::static_pointer_cast<VNHResumeGameTableViewController>(weakSelf.lock());
        if (self && success) self->dataChangeNotificationMethod();
        if (auto control = std::dynamic_pointer_cast<RefreshControl>(weakSender.lock())) control->endRefreshing();
    };
    // A refresher that has been set takes the place of the Game Center manager and must call the
    // completion itself, or the control keeps spinning.
    if (matchRefresher_)
        matchRefresher_(completion);
    else
        VNHGameCenterManager::gameCenterManager()->refreshTurnBasedMatchesWithCompletionHandler(completion);
}

VNHResumeGameTableViewController::Snapshot VNHResumeGameTableViewController::snapshot() const {
    Snapshot lists;
    // A section without a list stays empty in the snapshot, so comparing two snapshots finds no
    // change there.
    for (long section = 0; section < 3; ++section)
        if (auto list = fetchedResultsControllerForSection(section)) lists[size_t(section)] = list->fetchedObjects();
    return lists;
}

void VNHResumeGameTableViewController::applyListChangesSince(const Snapshot& before) {
    // Rows are matched by object identity, not by content. If section 0 goes from A, B to B while
    // section 2 goes from C to A, C, game A is deleted at (0, 0) and inserted at (2, 0).
    const Snapshot after = snapshot();
    std::vector<IndexPath> deleted, inserted;
    for (long section = 0; section < 3; ++section) {
        const auto& old = before[size_t(section)];
        const auto& now = after[size_t(section)];
        for (size_t row = 0; row < old.size(); ++row)
            if (std::find(now.begin(), now.end(), old[row]) == now.end()) deleted.push_back({section, long(row)});
        for (size_t row = 0; row < now.size(); ++row)
            if (std::find(old.begin(), old.end(), now[row]) == old.end()) inserted.push_back({section, long(row)});
    }
    auto table = tableView();
    // Deletions are numbered by the old lists and insertions by the new ones, which is how a table
    // reads them within one batch of updates. Outside the batch the row counts would not add up
    // after the first call.
    table->beginUpdates();
    table->deleteRowsAtIndexPaths(deleted, TableViewRowAnimation::Automatic);
    table->insertRowsAtIndexPaths(inserted, TableViewRowAnimation::Automatic);
    table->endUpdates();
}

void VNHResumeGameTableViewController::deleteFinishedOrBrokenGame(const IndexPath& indexPath) {
    auto game = persistentGameObjectAtIndexPath(indexPath);
    if (!game) return;
    // Must come before the removal, since the rows to animate are found by comparing with it.
    const Snapshot before = snapshot();
    VNHTablePlayEffect("Delete Game Table Cell");
    auto manager = VNHGameManager::gameManager();
    // A game that decodes is removed through the Game Center services, which need its state; the
    // other branch deletes the bare record.
    if (auto state = VNHGameState_initWithPersistentGame(game)) {
        VNHGameCenterServices::shared()->removeGameState(*state);
    } else {
        // Nothing to close for a record that no longer decodes: only the stored game goes.
        platform::logf("-[VNHResumeGameTableViewController tableView:commitEditingStyle:forRowAtIndexPath:] "
                       "removing undecodable game %@",
                       game->uniqueIdentifier());
        manager->managedObjectContext()->deleteObject(game);
    }
    // Saved before the comparison, so that the second snapshot sees the lists without the game.
    manager->saveChanges();
    applyListChangesSince(before);
}

void VNHResumeGameTableViewController::withdrawFromRunningGame(const IndexPath& indexPath) {
    auto state = gameStateObjectAtIndexPath(indexPath);
    // Also reached when the row has no game at all; the call then finds nothing and returns.
    if (!state) {
        deleteFinishedOrBrokenGame(indexPath);
        return;
    }
    // Taken before the alert opens, so the comparison in its callback spans everything that
    // changed while the player was deciding.
    const Snapshot before = snapshot();
    if (state->rematchState() == RematchStateDecision || state->rematchState() == RematchStateOpponentLeft) {
        // Played to its end, the game has nothing to give up: its button
        // closes it as its result sheet's No or OK does, and it moves to the
        // finished games.
        VNHTablePlayEffect("Delete Game Table Cell");
        VNHGameState_transitionToRematchStateFinished(*state);
        VNHGameManager::gameManager()->saveChanges();
        applyListChangesSince(before);
        return;
    }
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    VNHGameState_showAlertForQuittingGameState(state, [weakSelf, before](bool didQuit) {
        auto self = std::static_pointer_cast<VNHResumeGameTableViewController>(weakSelf.lock());
        // The player may have left the screen before answering; there is then no table to update.
        if (!self || !self->isViewLoaded()) return;
        if (!didQuit) {
            // Having kept the game, the player gets the row back with its delete button closed.
            self->tableView()->setEditing(false, true);
            return;
        }
        VNHTablePlayEffect("Delete Game Table Cell");
        self->applyListChangesSince(before);
    });
}

// --- Data source and delegate ---

long VNHResumeGameTableViewController::numberOfSectionsInTableView(TableView&) { return 3; }

long VNHResumeGameTableViewController::tableViewNumberOfRowsInSection(TableView&, long section) {
    auto list = fetchedResultsControllerForSection(section);
    // Read live from the list, so the count can differ from what the table shows until a reload or
    // a batch of updates brings them together.
    return list ? long(list->fetchedObjects().size()) : 0;
}

std::shared_ptr<TableViewCell> VNHResumeGameTableViewController::tableViewCellForRowAtIndexPath(
    TableView& tableView, const IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<VNHResumeGameTableViewCell>(
        tableView.dequeueReusableCellWithIdentifier(VNHResumeGameTableViewCell::kReuseIdentifier));
    // A cell comes from the reuse queue, else from the scene, else is built bare. The bare one has
    // no outlets connected, which is one reason for the null checks below.
    if (!cell && myCellNib_)
        cell = std::dynamic_pointer_cast<VNHResumeGameTableViewCell>(myCellNib_->instantiateLastTopLevelView(this));
    if (!cell) cell = std::make_shared<VNHResumeGameTableViewCell>();
    auto game = persistentGameObjectAtIndexPath(indexPath);
    if (!game) return cell;

    auto name = cell->o_playerNameLabel.lock();
    auto top = cell->o_topLabel.lock();
    auto bottom = cell->o_bottomLabel.lock();
    auto remaining = cell->o_remainingCardsLabel.lock();
    auto yourTurn = cell->o_yourTurnIndicatorView.lock();
    // Called several times below, and the last call wins. From weakest to strongest: games in a
    // row, quit to win, rematch or opponent left, the finished status, the broken record. Moving a
    // step changes which text the player sees.
    auto setBottom = [&](const std::string& text) {
        if (bottom) bottom->setText(text);
    };

    auto opponent = VNHPlayerManager::playerManager()->playerForPlayerID(game->opponentPlayerID());
    // An opponent the player manager does not know is shown by his bare ID.
    if (name) name->setText(opponent ? opponent->name() : game->opponentPlayerID());
    // Set for each row, true or false, because a reused cell still carries the value of its last
    // game.
    cell->setIsAutoMatch(opponent && opponent->isRandomOnlineOpponent());
    if (auto avatar = cell->o_playerAvatarImageView.lock()) avatar->setImage(VNHAvatarImageForPlayer(opponent.get()));
    if (top) top->setText(game->lastMoveDate() ? localizedTimeIntervalSinceNow(*game->lastMoveDate()) : "");
    // The first game has rematchID 0 and shows nothing; rematchID 1 is the second in a row, hence
    // the 1 added. The empty text also clears what a reused cell showed before.
    setBottom(game->rematchID() != 0
                  ? platform::format(localized("RESUME_TABLE_VIEW_GAME_IN_A_ROW_FORMAT_STRING"),
                                     localizedOrdinalNumberForInteger(int64_t(game->rematchID()) + 1))
                  : std::string());
    if (remaining) remaining->setText(std::to_string(game->remainingCards()));
    if (yourTurn) yourTurn->setHidden(!game->myTurn());

    // Offered only when the opponent is to move in a running game that is not local and the last
    // move is more than kQuitToWinIdleSeconds old. A game without a move date never qualifies.
    if (!game->myTurn() && game->gameType() != GameTypeLocal && game->rematchState() == RematchStateRunning &&
        game->lastMoveDate() &&
        platform::currentDate().secondsSince1970 - game->lastMoveDate()->secondsSince1970 > kQuitToWinIdleSeconds)
        setBottom(localized("RESUME_TABLE_VIEW_GAME_QUIT_TO_WIN_TEXT"));

    // Decoding is dear: only where the summary fields cannot tell.
    std::shared_ptr<VNHGameState> state;
    // Kept apart from state because a failed decode leaves state null: without the flag, a broken
    // record would be decoded again at each call.
    bool decoded = false;
    auto decode = [&] {
        if (!decoded) state = VNHGameState_initWithPersistentGame(game);
        decoded = true;
        return state;
    };
    // The order of the tests matters: the stored hint is checked first, and only then is the state
    // decoded and its tutorial type read.
    if (game->mightBeTutorialGame() && decode() && state->tutorialType() != 0 && name)
        name->setText(localized("RESUME_TABLE_VIEW_CELL_TUTORIAL"));
    if (game->rematchState() == RematchStateDecision) {
        if (decode()) {
            auto me = state->myGamePlayer();
            // Once the player has asked for a rematch the row waits for the opponent; until then
            // it puts the question. A missing own player counts as not having asked.
            setBottom(localized(me && me->wantsRematch() ? "RESUME_TABLE_VIEW_CELL_WAITING_FOR_OPPONENT_TEXT"
                                                         : "RESUME_TABLE_VIEW_CELL_REMATCH_QUESTION_TEXT"));
        }
    } else if (game->rematchState() == RematchStateOpponentLeft) {
        // The game itself knows: the match may not be cached yet (a list
        // shown before the first refresh).
        setBottom(localized("RESUME_TABLE_VIEW_CELL_OPPONENT_LEFT_TEXT"));
    } else if (auto match = VNHGameCenterServices::shared()->mostRecentMatchForID(game->uniqueIdentifier());
               match && match->matchState() == MatchStateOnePlayerLeft) {
        // The cached match is consulted only when the stored rematch state is neither of the two
        // above.
        setBottom(localized("RESUME_TABLE_VIEW_CELL_OPPONENT_LEFT_TEXT"));
    }

    if (indexPath.section == kFinishedSection) {
        auto result = VNHGameManager::gameManager()->gameResultForUUID(game->uniqueIdentifier(), game->rematchID());
        // By now a state exists only for games hinted to be tutorials or awaiting a rematch
        // decision; the rest count as ordinary games here.
        const bool tutorial = state && state->tutorialType() != 0;
        const std::string key = finishedStatusKey(result.get(), tutorial);
        // Set even when empty, so that no text from the steps above remains on a finished row.
        setBottom(key.empty() ? std::string() : localized(key));
    }

    // A record that no longer decodes opens nothing; say so, and let it be deleted.
    if (decode() == nullptr) setBottom(localized("RESUME_TABLE_VIEW_CELL_BROKEN_GAME_TEXT"));

    // A type with either of its two lowest bits set gives a green row: 2 & 3 is 2, so green; 4 & 3
    // is 0, so brown.
    cell->setBackgroundGreen((game->gameType() & 3) != 0);
    return cell;
}

ViewRef VNHResumeGameTableViewController::tableViewViewForHeaderInSection(TableView& tableView, long section) {
    // An empty section has no header. The height method below tests the same row count and gives
    // 0, so the two must change together.
    if (tableViewNumberOfRowsInSection(tableView, section) == 0) return nullptr;
    auto header = VNHResumeGameTableViewHeaderView::headerView();
    if (!header) return nullptr;
    if (auto heading = header->o_headingTextLabel.lock()) heading->setText(localized(headingKey(section)));
    header->setIsGameCenter(section == 0);
    return header;
}

std::optional<double> VNHResumeGameTableViewController::tableViewHeightForHeaderInSection(TableView& tableView,
                                                                                          long section) {
    return tableViewNumberOfRowsInSection(tableView, section) > 0 ? VNHResumeGameTableViewHeaderView::desiredHeight() : 0;
}

std::optional<double> VNHResumeGameTableViewController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) {
    return kRowHeight;
}

void VNHResumeGameTableViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView,
                                                                        const IndexPath& indexPath) {
    auto state = gameStateObjectAtIndexPath(indexPath);
    if (!state) {
        // Never a game screen without a game: the row stays as it is, to be deleted.
        platform::logf("-[VNHResumeGameTableViewController tableView:didSelectRowAtIndexPath:] "
                       "the game at %@ cannot be read",
                       toString(indexPath));
        // The highlight is taken back because no screen opens over the list.
        tableView.deselectRowAtIndexPath(indexPath, true);
        return;
    }
    VNHTablePlayEffect("Generic Button");
    VNHPresentGameScreenForGameState(*this, state);
}

bool VNHResumeGameTableViewController::tableViewCanEditRowAtIndexPath(TableView&, const IndexPath&) { return true; }

TableViewCellEditingStyle VNHResumeGameTableViewController::tableViewEditingStyleForRowAtIndexPath(TableView&,
                                                                                                  const IndexPath&) {
    return TableViewCellEditingStyle::Delete;
}

std::optional<std::string> VNHResumeGameTableViewController::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
    TableView&, const IndexPath& indexPath) {
    // The title has to match what the commit does: finished and unreadable games are deleted,
    // while for a running one it names the outcome of quitting now.
    if (indexPath.section == kFinishedSection) return localized("RESUME_GAME_TABLE_VIEW_CELL_DELETE_BUTTON_TITLE");
    auto state = gameStateObjectAtIndexPath(indexPath);
    if (!state) return localized("RESUME_GAME_TABLE_VIEW_CELL_DELETE_BUTTON_TITLE");
    return VNHGameState_quitButtonTitle(VNHGameState_quitOutcomeIfLocalPlayerWillQuit(*state));
}

void VNHResumeGameTableViewController::tableViewCommitEditingStyle(TableView&, TableViewCellEditingStyle style,
                                                                   const IndexPath& indexPath) {
    if (style != TableViewCellEditingStyle::Delete) return;
    // Running games go through the withdrawal, which may ask first; finished ones are removed
    // without a question.
    if (indexPath.section == kFinishedSection)
        deleteFinishedOrBrokenGame(indexPath);
    else
        withdrawFromRunningGame(indexPath);
}

void VNHResumeGameTableViewController::tableViewDidEndEditingRowAtIndexPath(TableView& tableView,
                                                                           const std::optional<IndexPath>&) {
    if (!needsReloadAfterEditing_) return;
    // Cleared before the wait, so a change that arrives during it is handled afresh by
    // dataChangeNotificationMethod.
    needsReloadAfterEditing_ = false;
    // Until the delayed reload the rows may no longer match the lists, and a tap could reach the
    // wrong game. Touches are let through again right after the reload.
    tableView.setUserInteractionEnabled(false);
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    platform::dispatchAfterMain(kReloadAfterEditingDelay, [weakSelf] {
        auto self = std::static_pointer_cast<VNHResumeGameTableViewController>(weakSelf.lock());
        if (!self) return;
        auto table = self->tableView();
        table->reloadData();
        table->setUserInteractionEnabled(true);
    });
}

// --- Scrolling and the reader ---

void VNHResumeGameTableViewController::DWK_scrollViewToTop(VNHHeaderContainerViewController&) {
    // The flag picks the edge: false for the top, true for the bottom.
    VNHScrollTableViewToEdge(*tableView(), false);
}

void VNHResumeGameTableViewController::DWK_scrollViewToBottom(VNHHeaderContainerViewController&) {
    VNHScrollTableViewToEdge(*tableView(), true);
}

void VNHResumeGameTableViewController::DWK_accessiblityPostScreenDidChangeWithDefaultAccessiblityElement() {
    VNHPostScreenDidChangeWithFirstVisibleRow(*tableView());
}
