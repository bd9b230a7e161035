/*
 * Replaces five of the game table's collaborator callbacks, so that the table can lay an end sheet
 * or the level goals over itself, and carries out the sheet's answers on that table. Making a
 * sheet also makes a TableSheetDelegate, which is kept in a function-local static, and registers
 * the sheet with the table as its current one. Button presses come back through the delegate,
 * which leaves the table through the leaveTable option or takes the sheet down itself. Table and
 * delegate each refer to the sheet, and comparing the two references tells whether a sheet has
 * been replaced meanwhile.
 */
#include "screens/VNHEndOfGameScreens.h"

#include "online/VNHGameState+Online.h"
#include "platform/ui/Accessibility.h"
#include "players/VNHAchievementManager.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHGameAchievementInformationView.h"
#include "screens/VNHLevelAchievementViewController.h"
#include "table/VNHGameViewController.h"

using namespace platform::ui;

namespace {

// The table's answers to the sheet.
class TableSheetDelegate : public VNHGameEndAndInformationViewDelegate {
public:
    TableSheetDelegate(std::weak_ptr<VNHGameViewController> screen, VNHEndOfGameScreensOptions options)
        : screen_(std::move(screen)), options_(std::move(options)) {}

    // Set by presentSheet(). The delegate made by showLevelGoals() leaves it null, so its leave()
    // has no sheet to dismiss.
    std::shared_ptr<VNHGameEndAndInformationView> sheet;

    void gameEndAndInformationViewPresentViewController(const std::shared_ptr<ViewController>& controller) override {
        if (auto screen = screen_.lock()) screen->presentViewController(controller, true, nullptr);
    }

    // A refusal finishes the rematch state and leaves. An acceptance depends on the game type:
    // type 0 restarts on this same table, any other type asks the flow controller and leaves when
    // there is none or it returns false.
    void gameEndAndInformationViewDidWantRematch(VNHGameEndAndInformationView& view, bool wantRematch) override {
        auto screen = screen_.lock();
        auto state = view.gameState();
        if (!screen || !state) return;
        if (!wantRematch) {
            VNHGameState_transitionToRematchStateFinished(*state);
            leave(*screen);
            return;
        }
        auto flow = screen->gameFlowController();
        if (state->gameType() == 0) {
            // The completion calls showBoardAction() before it starts the local rematch, once the
            // fade of 0.2 seconds is over. Sheet and flow are captured weakly because either may
            // be gone by then.
            std::weak_ptr<VNHGameEndAndInformationView> weakView =
                std::static_pointer_cast<VNHGameEndAndInformationView>(view.shared_from_this());
            std::weak_ptr<VNHGameFlowController> weakFlow = flow;
            View::animateWithDuration(
                0.2, 0.0, ViewAnimationOption::None,
                [weakView] {
                    if (auto v = weakView.lock()) v->setAlpha(0);
                },
                [weakView, weakFlow](bool) {
                    if (auto v = weakView.lock()) v->showBoardAction();
                    if (auto f = weakFlow.lock()) f->transitionToLocalRematch();
                });
            return;
        }
        if (!flow || !flow->indicateRematchWanted()) leave(*screen);
    }
    void gameEndAndInformationViewDidPressBoard(VNHGameEndAndInformationView& view) override {
        sheet.reset();
        // Only the sheet over the table gives the board back: one already
        // replaced by another leaves the screen to that one.
        auto screen = screen_.lock();
        if (screen && screen->currentGameEndAndInformationView().get() == &view)
            screen->gameEndAndInformationViewDidPressBoard();
    }
    void gameEndAndInformationViewDidPressOK(VNHGameEndAndInformationView& view) override {
        auto screen = screen_.lock();
        auto state = view.gameState();
        if (!screen || !state) return;
        // Read once, before the transition below: a press in state 2 therefore skips the test for
        // 3 and goes on to leave(), whatever the transition does to the state.
        const int rematch = state->rematchState();
        if (rematch == 2) VNHGameState_transitionToRematchStateFinished(*state);
        // A closed game entered from a list goes back to that list.
        if (rematch == 3 && options_.leaveTable && !screen->backJumpsBackToMain()) {
            // Unregistering comes before the dismissal, so shownSheet() already answers null while
            // the paper is still moving. This path only tests that leaveTable is set and calls
            // pauseGame() in its place.
            forget(view);
            if (sheet) sheet->dismissAnimated(true, nullptr);
            sheet.reset();
            screen->pauseGame();
            return;
        }
        leave(*screen);
    }
    void gameEndAndInformationViewDidPressQuit(VNHGameEndAndInformationView& view) override {
        auto screen = screen_.lock();
        if (!screen || !view.gameState()) return;
        VNHGameState_transitionToRematchStateFinished(*view.gameState());
        leave(*screen);
    }
    void gameEndAndInformationViewDidPressSurrender(VNHGameEndAndInformationView&) override {
        if (auto screen = screen_.lock()) leave(*screen);
    }

    // The sheet while its table still shows it.
    std::shared_ptr<VNHGameEndAndInformationView> shownSheet() const {
        auto screen = screen_.lock();
        return screen && sheet && screen->currentGameEndAndInformationView() == sheet ? sheet : nullptr;
    }

private:
    // The way out: the table takes the sheet away itself before it shows the
    // next table; a table that stays takes it away here.
    void leave(VNHGameViewController& screen) {
        // The sheet reference is held until the callback returns, so during the call
        // VNHCurrentEndOfGameSheet() still finds the sheet for as long as the table names it.
        if (options_.leaveTable) {
            options_.leaveTable(screen);
            sheet.reset();
            return;
        }
        if (sheet) {
            forget(*sheet);
            sheet->dismissAnimated(true, nullptr);
        }
        sheet.reset();
    }
    // Clears the table's pointer only while it still names this view, so a late answer from an old
    // sheet cannot unregister its successor.
    void forget(VNHGameEndAndInformationView& view) {
        auto screen = screen_.lock();
        if (screen && screen->currentGameEndAndInformationView().get() == &view)
            screen->setCurrentGameEndAndInformationView(nullptr);
    }

    // Weak because the delegate sits in a static that can outlive the table: a strong pointer
    // would keep a closed table alive until the next sheet replaced the delegate.
    std::weak_ptr<VNHGameViewController> screen_;
    VNHEndOfGameScreensOptions options_;
};

// Holds the delegate of the newest sheet only. Storing another one lets go of the previous
// delegate, and with it of that delegate's reference to the older sheet.
std::shared_ptr<TableSheetDelegate>& currentDelegate() {
    static std::shared_ptr<TableSheetDelegate> current;
    return current;
}

// The delegate of the level goals laid over a table without its sheet.
std::shared_ptr<TableSheetDelegate>& goalsDelegate() {
    static std::shared_ptr<TableSheetDelegate> current;
    return current;
}

// The shared overlay controller is pointed at this table in either case; with queueRemaining false
// nothing more happens. Otherwise the level is set before the goals are handed over, and
// identifiers without a description are skipped.
void startLevelGoals(VNHGameViewController& screen, bool queueRemaining) {
    auto overlays = VNHLevelAchievementViewController::levelOverlayController();
    overlays->setViewControllerToDisplayIn(std::static_pointer_cast<VNHGameViewController>(screen.shared_from_this()));
    if (!queueRemaining) return;
    auto manager = VNHAchievementManager::achievementManager();
    auto players = VNHPlayerManager::playerManager();
    auto me = players ? players->myPlayer() : nullptr;
    if (!manager || !me) return;
    overlays->setLevel(long(me->currentLevel()));
    for (const auto& identifier : manager->remainingLevelAchievementIdentifiers())
        if (auto description = manager->achievementDescriptionForAchievementIdentifier(identifier))
            overlays->showAchievement(description, false);
}

void showLevelGoals(VNHGameViewController& screen, const VNHEndOfGameScreensOptions& options) {
    auto state = screen.gameState();
    if (!state || !screen.view()) return;
    VNHLevelAchievementViewController::levelOverlayController()->clearQueueAndCancelDisplay();
    // The sheet over this table turns its paper to the goals.
    if (auto sheet = currentDelegate() ? currentDelegate()->shownSheet() : nullptr; sheet && sheet->superview()) {
        sheet->showAchievementInformationAction();
        return;
    }
    auto self = std::static_pointer_cast<VNHGameViewController>(screen.shared_from_this());
    // The goals view keeps its delegate weakly, so the static has to own it. A local pointer would
    // expire when this function returns, and the view's later calls would find no delegate.
    goalsDelegate() = std::make_shared<TableSheetDelegate>(self, options);
    auto goals = VNHGameAchievementInformationView::gameAchievementInformationViewForGameState(state);
    goals->setDelegate(goalsDelegate());
    goals->presentInView(screen.view(), true, nullptr);
    screen.setCurrentGameEndAndInformationView(goals);
}

}  // namespace

namespace {

// A new sheet for the game on the table, answered by the table, laid over it
// with the given transition (0 slides in: information; 1 fades in: result).
void presentSheet(VNHGameViewController& screen, const VNHEndOfGameScreensOptions& options, int transitionStyle) {
    auto state = screen.gameState();
    if (!state || !screen.view()) return;
    auto self = std::static_pointer_cast<VNHGameViewController>(screen.shared_from_this());
    auto delegate = std::make_shared<TableSheetDelegate>(self, options);
    auto sheet = VNHGameEndAndInformationView::gameEndAndInformationViewForGameState(state);
    sheet->setDelegate(delegate);
    delegate->sheet = sheet;
    // The delegate is stored before the sheet is presented and the table learns of the sheet last.
    // Until that last step shownSheet() returns null, since it needs both sides to name the same
    // sheet.
    currentDelegate() = delegate;
    sheet->presentInView(screen.view(), true, transitionStyle, nullptr);
    screen.setCurrentGameEndAndInformationView(sheet);
}

}  // namespace

void VNHInstallEndOfGameScreens(VNHEndOfGameScreensOptions options) {
    // This is a copy, written back at the end, so callbacks not assigned here survive. The
    // closures capture their own copy of the options because the parameter is gone by the time the
    // table calls them.
    auto collaborators = VNHGameViewController::collaborators();
    collaborators.showEndScore = [options](VNHGameViewController& screen) {
        if (!screen.gameState() || !screen.view()) return;
        // The previous end view goes without animation, so that it does not linger under the new
        // sheet, and the table drops its pointer first.
        if (auto old = screen.currentEndView()) {
            screen.setCurrentGameEndAndInformationView(nullptr);
            old->dismissAnimated(false, nullptr);
        }
        VNHLevelAchievementViewController::levelOverlayController()->setViewControllerToDisplayIn(
            std::static_pointer_cast<VNHGameViewController>(screen.shared_from_this()));
        presentSheet(screen, options, 1);
    };
    collaborators.showOpponentInfo = [options](VNHGameViewController& screen) {
        // A repeated request makes no second sheet and only marks the shown one as modal again.
        // The second lookup can still yield null, because presentSheet() returns early without a
        // game state or a view.
        auto shown = screen.currentGameEndAndInformationView();
        if (!shown) {
            VNHLevelAchievementViewController::levelOverlayController()->clearQueueAndCancelDisplay();
            presentSheet(screen, options, 0);
            shown = screen.currentGameEndAndInformationView();
        }
        if (shown) platform::ui::setAccessibilityViewIsModal(*shown, true);
    };
    collaborators.startLevelGoals = startLevelGoals;
    collaborators.showLevelGoals = [options](VNHGameViewController& screen) { showLevelGoals(screen, options); };
    collaborators.levelOverlayContainsPoint = [](VNHGameViewController& screen, platform::ui::Point p) {
        auto overlays = VNHLevelAchievementViewController::levelOverlayController();
        if (!overlays->isShown()) return false;
        const auto shown = overlays->currentlyShownView();
        const auto root = screen.view();
        const auto superview = shown ? shown->superview() : nullptr;
        // Only a card on this table counts, where it is drawn right now.
        if (!root || !superview || !shown->isDescendantOfView(root.get())) return false;
        const auto tree = platform::ui::LayerTree::Presentation;
        // A frame is given in the coordinates of the superview, so the point is moved there from
        // the table's root view. With a superview lying untransformed at (0, 100) in the root, the
        // point (50, 120) becomes (50, 20) before it is tested.
        const platform::ui::Point q = superview->layer()->convertPointFromLayer(p, root->layer().get(), tree);
        return shown->layer()->presentationState().frame().contains(q);
    };
    VNHGameViewController::setCollaborators(std::move(collaborators));
}

// Also null when the table has moved on to another end view, even though the delegate is still
// stored.
std::shared_ptr<VNHGameEndAndInformationView> VNHCurrentEndOfGameSheet() {
    auto& delegate = currentDelegate();
    return delegate ? delegate->shownSheet() : nullptr;
}
