// How the main menu opens games: the next waiting game, a game a your-turn
// notification points to, a new game for an invitation, the tutorial offer and
// the new-local-game segue. A game is always shown the same way: a new flow controller with the
// game state, a new game screen with that flow controller, presented.
#include <algorithm>

#include "model/VNHGameFlowController.h"
#include "model/VNHGameState.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/ui/Accessibility.h"
#include "platform/store/Predicate.h"
#include "platform/ui/Storyboard.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerIDs.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHAvatarDialogView.h"
#include "screens/VNHMainViewController.h"
#include "sound/VNHSoundManager.h"
#include "table/VNHGameViewController.h"
#include "table/VNHNextTableView.h"
#include "table/VNHPlayerPictures.h"

using namespace platform::ui;

namespace {

// Callers check for a null state first; nothing here does. The flow controller has its state
// before the screen gets the flow controller, so the screen is not handed an empty one.
std::shared_ptr<VNHGameViewController> gameScreenFor(const std::shared_ptr<VNHGameState>& gameState) {
    auto flow = std::make_shared<VNHGameFlowController>();
    flow->setGameState(gameState);
    auto screen = VNHGameViewController::gameViewController();
    screen->setGameFlowController(flow);
    return screen;
}

// A copy of the games in the order the descriptors give.
std::vector<std::shared_ptr<platform::ManagedObject>> sortedGames(std::vector<std::shared_ptr<platform::ManagedObject>> games,
                                                                  const std::vector<platform::SortDescriptor>& sort) {
    // The games come in by value, so sorting leaves the caller's list as it was. Being stable, the
    // sort keeps games that tie on every key in their fetched order.
    std::stable_sort(games.begin(), games.end(), [&](const auto& a, const auto& b) {
        for (const auto& s : sort) {
            const platform::Value va = a->valueForKey(s.key), vb = b->valueForKey(s.key);
            const int c = s.comparator ? s.comparator(va, vb) : platform::compareValues(va, vb);
            // The first key that differs decides. With two ascending keys, comparing (1, 5) to (1,
            // 3) gives 0 on the first and a positive number on the second, so the result is false
            // and (1, 3) goes first.
            if (c != 0) return s.ascending ? c < 0 : c > 0;
        }
        // Equal games must compare as false both ways, or the sort's ordering rule is broken and
        // its behaviour undefined.
        return false;
    });
    return games;
}

}  // namespace

// Works whether or not something is already shown over the menu. The new screen is built before
// the old one leaves, and the dismissal's callback keeps it alive until it can be presented.
void VNHMainViewController::presentGameViewControllerForGameState(const std::shared_ptr<VNHGameState>& gameState,
                                                                  bool animated) {
    if (!gameState) return;
    auto screen = gameScreenFor(gameState);
    if (!presentedViewController()) {
        presentViewController(screen, animated);
        return;
    }
    // Only once the screen on show has gone: presenting during its leave is refused.
    std::weak_ptr<VNHMainViewController> weak = self();
    dismissViewControllerAnimated(animated, [weak, screen, animated] {
        if (auto menu = weak.lock()) menu->presentViewController(screen, animated);
    });
}

// Leaves a game on show alone, even one that has presented another screen itself. Other screens
// over the menu make way for the game.
void VNHMainViewController::displayGameStateIfAppropriate(const std::shared_ptr<VNHGameState>& gameState) {
    if (currentGameViewController()) return;
    presentGameViewControllerForGameState(gameState, true);
}

std::shared_ptr<VNHGameViewController> VNHMainViewController::currentGameViewController() const {
    // Follows the chain of presented screens, since the game need not be the first: with menu,
    // header container and game, the second step finds it.
    for (auto c = presentedViewController(); c; c = c->presentedViewController())
        if (auto game = std::dynamic_pointer_cast<VNHGameViewController>(c)) return game;
    return nullptr;
}

// Falls back from waiting games to running online ones and returns null when there are neither. A
// stored object of another type also gives null, as the cast then fails.
std::shared_ptr<VNHPersistentGame> VNHMainViewController::nextYourTurnGame() const {
    auto manager = VNHGameManager::gameManager();
    // The view names the opponent of the first game under this order, and a
    // tap must open that very game: one order for both.
    const auto waiting = sortedGames(manager->yourTurnGamesFetchedResultsController()->fetchedObjects(),
                                     VNHGameManager::sortDescriptorsForOpponentSort());
    if (!waiting.empty()) return std::dynamic_pointer_cast<VNHPersistentGame>(waiting.front());
    const auto& online = manager->runningOnlineGamesFetchedResultsController()->fetchedObjects();
    if (!online.empty()) return std::dynamic_pointer_cast<VNHPersistentGame>(online.front());
    return nullptr;
}

// Brings the next-table view and the continue button in line with the games. fromNotification
// tells a change of the count from a mere refresh as the menu appears; only a change may play the
// sound.
void VNHMainViewController::updateNextYourTurnButton(bool fromNotification) {
    auto manager = VNHGameManager::gameManager();
    auto next = nextTableView_.lock();
    auto resume = o_resumeGameButton.lock();
    const bool animated = presentedViewController() == nullptr;
    if (manager->yourTurnGameCount() < 1) {
        if (next) next->setPlayer(nullptr, animated);
        // With no game waiting the button still works if an online game is running, because
        // nextYourTurnGame falls back to those. With 0 waiting and 2 running, the next-table view
        // is empty, yet the button opens the first of the two.
        if (resume) resume->setEnabled(!manager->runningOnlineGamesFetchedResultsController()->fetchedObjects().empty());
        return;
    }
    if (fromNotification && !currentGameViewController()) VNHSoundManager::playEffectForEventOnSharedManager("Next Table Available");
    auto first = nextYourTurnGame();
    if (next && first) next->setPlayer(VNHPlayerManager::playerManager()->playerForPlayerID(first->opponentPlayerID()), animated);
    if (resume) resume->setEnabled(true);
}

// Serves the continue button and the next-table view's overlay button. The game is looked up
// afresh at the tap, not remembered from the last update; with nothing to open there is no sound
// either.
void VNHMainViewController::showNextYourTurnGame() {
    auto game = nextYourTurnGame();
    if (!game) return;
    VNHSoundManager::playEffectForEventOnSharedManager("Generic Button");
    // A stored game that no longer decodes is not opened.
    if (auto state = VNHGameState_initWithPersistentGame(game)) presentViewController(gameScreenFor(state), true);
}

void VNHMainViewController::handleInviteFromGameCenter(const std::vector<std::string>& playerIDs) {
    // The new-game screen is given one opponent, so an invitation with none or several is logged
    // and dropped before any screen changes.
    if (playerIDs.size() != 1) {
        platform::logf("%s invitedPlayers was: %@ - can't handle this", "-[VNHMainViewController handleInviteFromGameCenter:]",
                       platform::Value(platform::Array(playerIDs.begin(), playerIDs.end())).description());
        return;
    }
    auto player = VNHPlayerManager::playerManager()->playerForPlayerID(playerIDs.front());
    if (!player) {
        platform::logf("%s don't know the opponent: %@", "-[VNHMainViewController handleInviteFromGameCenter:]", playerIDs.front());
        return;
    }
    std::weak_ptr<VNHMainViewController> weak = self();
    // Three steps, each started from the callback of the one before: clear the screens over the
    // menu, present the new-game screen, hand it the player. Started at once, the later steps
    // would not find the screen they need.
    dismissViewControllerAnimated(true, [weak, player] {
        auto menu = weak.lock();
        if (!menu) return;
        menu->presentNewGameViewControllerWithCompletion([weak, player] {
            auto menu = weak.lock();
            if (!menu) return;
            auto shown = menu->presentedViewController();
            platform::logf("%s oh look, it is a new game view controller: %@",
                           "-[VNHMainViewController handleInviteFromGameCenter:]", shown ? shown->className() : "(null)");
            // A replaced screen set may leave this function empty, and calling an empty
            // std::function throws.
            if (!shown || !screens().findGameAgainstOnlineOpponent) return;
            // What the menu presents is the header container; the new-game screen is looked for as
            // its first child.
            const auto& children = shown->childViewControllers();
            if (!children.empty()) screens().findGameAgainstOnlineOpponent(*children.front(), player);
        });
    });
}

void VNHMainViewController::prepareForSegue(StoryboardSegue& segue, const void* sender) {
    platform::logf("%s %@ %@", "-[VNHMainViewController prepareForSegue:sender:]", segue.identifier(),
                   sender ? "sender" : "(null)");
    if (segue.identifier() != VNHSegueTransitionToNewLocalGame) return;
    auto screen = std::dynamic_pointer_cast<VNHGameViewController>(segue.destinationViewController());
    if (!screen) return;
    // The waiting state is used up by one segue. Left in place, the next new local game would open
    // with the same state instead of a random one.
    auto state = std::move(gameStateToPresent_);
    gameStateToPresent_.reset();
    if (!state) {
        state = std::make_shared<VNHGameState>();
        state->setupRandomGame();
    }
    // gameScreenFor cannot serve here: the storyboard has already made the screen, so only its
    // flow controller is added.
    auto flow = std::make_shared<VNHGameFlowController>();
    flow->setGameState(state);
    screen->setGameFlowController(flow);
}

// The caller gives the view the dialog lies in and the screen that will present the tutorial game.
// The manual is opened by the main menu instead; a caller that is already in the manual passes
// false to leave that button out.
void VNHMainViewController::showTutorialDialogInView(const ViewRef& view, const std::shared_ptr<ViewController>& presenting,
                                                     bool includeManualOption) {
    auto dialog = VNHAvatarDialogView::avatarDialogView();
    if (!dialog || !view) return;
    const auto localized = [](const char* key) { return platform::Bundle::main().localizedString(key); };
    if (auto name = dialog->o_playerNameLabel.lock()) name->setText(localized("TUTORIAL_WELCOME_PERSON"));
    if (auto text = dialog->o_dialogTextLabel.lock()) text->setText(localized("TUTORIAL_WELCOME_HELLO"));
    // The tutor is the tutorial game's opponent: her portrait, as the table shows it.
    if (auto avatar = dialog->o_playerAvatarImageView.lock()) {
        auto players = VNHPlayerManager::playerManager();
        auto tutor = players ? players->playerForPlayerID(VNHPlayerIDTutorialOpponent) : nullptr;
        avatar->setImage(VNHAvatarImageForPlayer(tutor.get()));
    }
    setAccessibilityViewIsModal(*dialog, true);
    // The dialog keeps its button blocks: they hold it, and the presenter, weakly.
    std::weak_ptr<VNHAvatarDialogView> weakDialog = dialog;
    std::weak_ptr<ViewController> weakPresenter = presenting;
    // Shared by the listen and read buttons, each of which keeps its own copy. If the presenter
    // has gone or no game state comes back, the dialog stays up with its voice stopped.
    const auto openTutorial = [weakDialog, weakPresenter](uint8_t tutorialType) {
        // The offer's question has been answered: it is not asked on over the game.
        VNHSoundManager::sharedSoundManager()->stopVoiceOver();
        auto presenter = weakPresenter.lock();
        if (!presenter) return;
        auto state = VNHGameManager::gameManager()->persistentGameStateForNewTutorialType(tutorialType);
        if (!state) return;
        // The dialog goes only after the game covers it, so its removal needs no animation and the
        // screen below does not show bare in between.
        presenter->presentViewController(gameScreenFor(state), true, [weakDialog] {
            if (auto d = weakDialog.lock()) d->dismissAnimated(false, nullptr);
            postAccessibilityNotification(AccessibilityNotification::LayoutChanged);
        });
    };
    dialog->setTitle(localized("TUTORIAL_WELCOME_LISTEN"), [openTutorial] { openTutorial(TutorialTypeListen); },
                     dialog->o_button1View.lock());
    dialog->setTitle(localized("TUTORIAL_WELCOME_READ"), [openTutorial] { openTutorial(TutorialTypeRead); },
                     dialog->o_button2View.lock());
    if (auto manual = dialog->o_button3View.lock()) {
        manual->setHidden(!includeManualOption);
        if (includeManualOption)
            dialog->setTitle(localized("TUTORIAL_WELCOME_READ_MANUAL"), [] {
                VNHSoundManager::sharedSoundManager()->stopVoiceOver();
                if (auto menu = mainViewController()) menu->transitionToManualScreen();
            }, manual);
    }
    dialog->setTitle(localized("TUTORIAL_WELCOME_NO_THANKS"), [weakDialog] {
        auto d = weakDialog.lock();
        if (!d) return;
        d->dismissAnimated(true, [](bool) {
            VNHSoundManager::sharedSoundManager()->stopVoiceOver();
            postAccessibilityNotification(AccessibilityNotification::LayoutChanged);
        });
    }, dialog->o_button4View.lock());
    dialog->showInView(view, [weakDialog] {
        auto d = weakDialog.lock();
        if (!d) return;
        // With a screen reader running, the recorded voice would talk over it; the reader gets the
        // dialog's text as its focus instead.
        if (!ScreenReader::isRunning()) VNHSoundManager::sharedSoundManager()->playVoiceOver("TutorialDialog");
        if (auto text = d->o_dialogTextLabel.lock())
            postAccessibilityNotification(AccessibilityNotification::ScreenChanged, AccessibilityItem(ViewRef(text)));
    });
}
