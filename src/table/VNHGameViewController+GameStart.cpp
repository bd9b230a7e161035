// Around the turn loop: starting the game on screen (with the replay of the
// opponent move the board was built without), the next table, leaving,
// the opponent information, sharing, and keeping the table in place when the
// status bar changes its height.
#include <algorithm>
#include <utility>

#include "foundation_ui/VNHAccessibilityHelper+Posting.h"
#include "platform/base/Bundle.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Transaction.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "table/VNHGameViewController.h"
#include "table/VNHTableSounds.h"

using namespace platform::ui;

// Starts games on this screen, swaps in the next one and leaves the table. startGameFlow handles
// the invitation and the level goals, then startGameFlowPart2 either replays the held-back
// opponent move or lets the flow controller continue. showNextTable clears the old game's state,
// installs a new flow controller and posts startGameFlow to the main run loop, with
// startGeneration_ deciding whether that start still counts. The candidate is normally the first
// game after the screen's own in the sorted list, but the first foreign game of all when a new
// entry has arrived.
std::optional<size_t> VNHNextTableCandidateIndex(const std::vector<bool>& isScreensGame, bool newEntry) {
    bool f = newEntry;
    for (size_t i = 0; i < isScreensGame.size(); ++i) {
        if (isScreensGame[i]) {
            f = true;
            continue;
        }
        // For {false, true, false} without a new entry, index 0 is passed over, index 1 sets f and
        // 2 is returned; with a new entry 0 is returned at once.
        if (f) return i;
    }
    // Wraps round to the front: {false, true} without a new entry gives 0. This also serves a list
    // that lacks the screen's game, while {true} or an empty list gives nullopt.
    for (size_t i = 0; i < isScreensGame.size(); ++i)
        if (!isScreensGame[i]) return i;
    return std::nullopt;
}

void VNHGameViewController::startGameFlow() {
    const auto state = gameState();
    if (!state || !gameFlowController_) return;
    asksAboutInvitation_ = collaborators().showInvitationDialogIfNeeded && collaborators().showInvitationDialogIfNeeded(*this);
    // With the invitation question open the start stops here, before goals and loop.
    // startGameFlowPart2 is the half that remains, and it clears the flag.
    if (asksAboutInvitation_) return;
    if (state->gameType() == 0 && collaborators().startLevelGoals) {
        // The game start on appearing and the start of its first round both
        // come here: a round's open goals are queued once.
        const std::string round = state->UUID() + "/" + std::to_string(state->rematchID());
        // The key joins game and rematch, so a rematch ID going from 0 to 1 makes a new key and
        // its goals can be queued again. The collaborator is called in both cases and told by the
        // flag whether to queue.
        const bool queueGoals = shouldShowRemainingLevelAchievements() && goalsQueuedForRound_ != round;
        if (queueGoals) goalsQueuedForRound_ = round;
        collaborators().startLevelGoals(*this, queueGoals);
    }
    startGameFlowPart2();
}

void VNHGameViewController::startGameFlowPart2() {
    asksAboutInvitation_ = false;
    if (opponentMoveTakenBackToStartWith_) {
        // The move is copied out and the optional emptied before the replay starts, so a further
        // call finds nothing to replay and reaches the loop instead.
        const VNHGameMove move = *opponentMoveTakenBackToStartWith_;
        opponentMoveTakenBackToStartWith_.reset();
        // Shown with all its animations; their end goes on with the loop.
        adjustForAppliedOpponentMove(move);
        return;
    }
    // A loop that already runs is not started twice; one that announced a
    // round waits for this.
    const bool waits = std::exchange(roundWaitsForStart_, false);
    if (gameFlowController_ && (waits || gameFlowController_->needsStarting())) gameFlowController_->continueGame();
}

bool VNHGameViewController::shouldShowRemainingLevelAchievements() const {
    const auto state = gameState();
    // A log of 0 or 1 moves still counts as the beginning of the round; from the second move on
    // the goals are no longer queued.
    return state && state->gameType() == 0 && state->tutorialType() == 0 && state->playLog().size() < 2 &&
           state->rematchState() == 0;
}

// --- The next table ---

std::shared_ptr<VNHPersistentGame> VNHGameViewController::nextTablePersistentGameByResetting(bool reset) {
    // Read before it is cleared, so the call that consumes the flag still chooses by it.
    const bool newEntry = nextTableHasNewEntry_;
    if (newEntry && reset) nextTableHasNewEntry_ = false;
    const auto manager = VNHGameManager::gameManager();
    const auto list = manager ? manager->yourTurnGamesFetchedResultsController() : nullptr;
    if (!list) return nullptr;
    std::vector<std::shared_ptr<VNHPersistentGame>> games;
    for (const auto& object : list->fetchedObjects())
        if (auto game = std::dynamic_pointer_cast<VNHPersistentGame>(object)) games.push_back(game);
    // Online games before local ones, then the latest move first.
    const auto& byType = VNHGameManager::sortDescriptorsForOpponentSort().front().comparator;
    // A positive result from the comparator puts a first. The sort is stable, so games equal in
    // type and date keep their fetched order; games without a date share one default date and thus
    // tie with each other.
    std::stable_sort(games.begin(), games.end(), [&byType](const auto& a, const auto& b) {
        const int type = byType(platform::Value(int(a->gameType())), platform::Value(int(b->gameType())));
        if (type != 0) return type > 0;
        return a->lastMoveDate().value_or(platform::Date{}) > b->lastMoveDate().value_or(platform::Date{});
    });
    const auto state = gameState();
    std::vector<bool> isScreensGame;
    // Filled after the sort and in the same order, so the index that comes back fits games
    // directly. Without a state every entry is false.
    for (const auto& game : games) isScreensGame.push_back(state && game->isEqualToGameState(*state));
    const auto index = VNHNextTableCandidateIndex(isScreensGame, newEntry);
    return index ? games[*index] : nullptr;
}

void VNHGameViewController::updateNextTableValues() {
    auto next = nextTableView();
    if (!next) return;
    // Noted before setPlayer replaces it: the accessibility notice below is posted only when the
    // button goes from showing a player to showing none.
    const bool hadPlayer = next->player() != nullptr;
    const auto candidate = nextTablePersistentGame();
    std::shared_ptr<VNHPlayerRecord> opponent;
    if (candidate)
        if (auto players = VNHPlayerManager::playerManager()) opponent = players->playerForPlayerID(candidate->opponentPlayerID());
    next->setPlayer(opponent, true);
    if (!opponent && hadPlayer) postLayoutDidChangeWithNextAccessiblityElement(std::nullopt);
}

void VNHGameViewController::handleGameStateDidChangeOnlineGameToMyTurnNotification(const platform::Notification& n) {
    const auto* changed = static_cast<const VNHGameState*>(n.object);
    const auto state = gameState();
    // A change in the game already on screen offers no other table, so it is ignored. The cast
    // above is unchecked: the notification's object must be a VNHGameState or null.
    if (!changed || (state && changed->UUID() == state->UUID())) return;
    // Raised before the button is updated, so that the candidate can come from the head of the
    // list and not just from behind the screen's game.
    nextTableHasNewEntry_ = true;
    VNHTablePlayEffect("Next Table Available");
    updateNextTableValues();
}

void VNHGameViewController::showNextTable() {
    isInOpponentMoveAnimation_ = false;
    backJumpsBackToMain_ = true;
    if (auto back = o_backButton.lock())
        back->setTitle(platform::Bundle::main().localizedString("GENERAL_BACK_BUTTON_MAIN_TITLE"), ControlStates::Normal);
    // A pending start of the old game must not run for the new one.
    ++startGeneration_;
    // Passing true uses up the new-entry flag. Without a candidate the old game stays in place,
    // though the back button's title and the start generation have already changed.
    if (const auto candidate = nextTablePersistentGameByResetting(true)) {
        VNHTablePlayEffect("Next Table");
        for (const auto& v : handcardViews_) v->resetIsAnimatingAndCallCompletionBlock(false, false);
        if (tutorialController_) tutorialController_->resetToInitialState();
        if (overlayController_) overlayController_->positionActionOverlayInViewHierarchy();
        hideOverlaysAnimated(true);
        dropCardsInPlay();
        // A move left over from the old game would otherwise be replayed by startGameFlowPart2 in
        // the new one.
        opponentMoveTakenBackToStartWith_.reset();
        asksAboutInvitation_ = false;
        mostRecentOpponentGameMove_.reset();
        currentReceivedPlayerGameMove_.reset();
        {
            ScopedTransaction transaction;
            view()->layer()->removeAllAnimations();
        }
        auto flow = std::make_shared<VNHGameFlowController>();
        flow->setGameState(VNHGameState_initWithPersistentGame(candidate));
        setGameFlowController(flow);
        adjustToGameStateAnimated(true);
        updateNextTableValues();
        std::weak_ptr<VNHGameViewController> weak = self();
        const uint64_t generation = startGeneration_;
        // The start runs in a later pass of the run loop. If a second switch raises the generation
        // from 5 to 6 before then, the block holding 5 does nothing and only the one holding 6
        // starts a game.
        platform::RunLoop::main().post([weak, generation] {
            if (auto s = weak.lock(); s && s->startGeneration_ == generation) s->startGameFlow();
        });
    }
    // The state is fetched again, since the flow controller may have been exchanged above and the
    // hand read out must belong to the current game.
    if (const auto state = gameState(); state && drawPileView_) {
        drawPileView_->setIsAccessibilityWithHandcards(true);
        if (const auto me = state->myGamePlayer()) drawPileView_->setHandcardsForAccessiblityText(me->handCards());
    }
}

// --- Leaving, information, sharing ---

void VNHGameViewController::pauseGame() {
    if (tutorialController_) {
        tutorialController_->resetToInitialState();
        // The tutor is detached from the flow controller before the screen goes away.
        tutorialController_->setGameFlowController(nullptr);
    }
    VNHTablePlayEffect("Back Button");
    if (!backJumpsBackToMain_) {
        dismissViewControllerAnimated(true);
        return;
    }
    // After a change of table, leaving goes past the presenting screen up to the main one. It is
    // found by its class name as text, so this string must stay equal to what className() returns.
    for (auto c = presentingViewController(); c; c = c->presentingViewController())
        if (std::string(c->className()) == "VNHMainViewController") {
            c->dismissViewControllerAnimated(true);
            return;
        }
}

void VNHGameViewController::nextOrDismiss() {
    if (!nextTablePersistentGame()) {
        pauseGame();
        return;
    }
    // The next table is built once the sheet over this one has gone.
    std::weak_ptr<VNHGameViewController> weak = self();
    auto step = [weak] {
        auto screen = weak.lock();
        if (!screen) return;
        screen->showNextTable();
        postLayoutDidChangeWithNextAccessiblityElement(std::nullopt);
    };
    if (auto endView = currentEndView()) {
        // The screen's reference is cleared before the dismissal; the local endView keeps the
        // sheet usable for the call that follows, and step runs as its completion.
        setCurrentGameEndAndInformationView(nullptr);
        endView->dismissAnimated(true, step);
    } else {
        step();
    }
}

void VNHGameViewController::cancelOverlaysOnAction() {
    if (auto c = currentPlayerCardView_; c && c->cardState() == kVNHCardViewStateSelected) {
        handleCancelCardView(c);
        // The gestures must not go on working with a card that is back in
        // the hand: they would refuse the next drag.
        if (interactionController_) interactionController_->setCurrentCardView(nullptr);
    }
    if (auto chooser = emoticonSelectionButtonView()) chooser->dismissBubbleViewAnimated(true);
}

void VNHGameViewController::showOpponentInfo() {
    // A sheet already over the table stays as it is (made modal again by the
    // collaborator): no sound, nothing closed.
    const bool sheetWasShown = currentGameEndAndInformationView() != nullptr;
    if (!sheetWasShown) {
        VNHTablePlayEffect("Generic Button");
        cancelOverlaysOnAction();
        // This key also keeps showInformationButtonHelpIfAppropriateAndNecessary from pointing at
        // the button again.
        platform::UserDefaults::standard().setBool("GameViewControllerPlayerDidPressInformationButton", true);
    }
    if (collaborators().showOpponentInfo) collaborators().showOpponentInfo(*this);
    // The chat waits while the player reads about the opponent.
    if (tutorialController_ && !sheetWasShown) tutorialController_->pauseHints();
}

void VNHGameViewController::showAchievements() {
    if (tutorialController_) tutorialController_->resetToInitialState();
    cancelOverlaysOnAction();
    if (collaborators().showLevelGoals) collaborators().showLevelGoals(*this);
}

void VNHGameViewController::gameEndAndInformationViewDidPressBoard() {
    setCurrentGameEndAndInformationView(nullptr);
    if (!tutorialController_) return;
    // Hints paused by showOpponentInfo go on only while cards are left to draw; with an empty
    // pile, or without a state, the tutor is reset.
    const auto state = gameState();
    if (state && !state->drawPile().empty())
        tutorialController_->resumeHints();
    else
        tutorialController_->resetToInitialState();
}

void VNHGameViewController::tweetAction() {
    if (auto chooser = emoticonSelectionButtonView()) chooser->dismissBubbleViewAnimated(true);
    if (collaborators().share) collaborators().share(*this);
}

// --- The status bar ---

void VNHGameViewController::viewWillLayoutSubviews() {
    ViewController::viewWillLayoutSubviews();
    // Recorded at each layout, so the next status bar notice has a height to compare with.
    oldStatusBarFrame_ = Screen::mainScreen().statusBarFrame();
}

void VNHGameViewController::applicationWillChangeStatusBarFrame(const platform::Notification& n) {
    const Rect next = statusBarFrameFromUserInfo(n.userInfo);
    // From 20 to 40 points d is -20: the cards move up 20 and the top bar up 10. Going back gives
    // +20 and +10.
    const double d = oldStatusBarFrame_.height() - next.height();
    oldStatusBarFrame_ = next;
    // Without a change of height nothing moves: the top bar would otherwise
    // creep down 10 points with every such notice.
    if (d == 0) return;
    std::vector<ViewRef> moved;
    // Of the hand cards only those resting in the hand or selected are shifted; one being dragged
    // follows the finger and is left alone.
    for (const auto& v : handcardViews_)
        if ((v->cardState() == kVNHCardViewStateHandheld || v->cardState() == kVNHCardViewStateSelected) &&
            !v->isPanning())
            moved.push_back(v);
    for (const auto& pile : *centerRowPiles_) moved.insert(moved.end(), pile.begin(), pile.end());
    // Entries may be null when a weak reference has expired or a view is absent, so the animation
    // tests each one.
    std::vector<ViewRef> topBar{o_backButton.lock(), o_opponentPhotoImageView, o_opponentPhotoContainerView.lock(),
                                o_opponentNameLabel.lock(), o_infoButton.lock(), nextTableView(),
                                opponentLastDrawIndicatorView()};
    const double topBarShift = d < 0 ? -10 : 10;
    View::animateWithDuration(0.35, [moved, topBar, d, topBarShift] {
        for (const auto& v : moved) v->setCenter(Point{v->center().x, v->center().y + d});
        for (const auto& v : topBar)
            if (v) v->setCenter(Point{v->center().x, v->center().y + topBarShift});
    });
}
