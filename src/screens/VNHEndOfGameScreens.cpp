#include "screens/VNHEndOfGameScreens.h"

#include "online/VNHGameState+Online.h"
#include "screens/VNHLevelAchievementViewController.h"
#include "table/VNHGameViewController.h"

using namespace platform::ui;

namespace {

// The table's answers to the sheet.
class TableSheetDelegate : public VNHGameEndAndInformationViewDelegate {
public:
    TableSheetDelegate(std::weak_ptr<VNHGameViewController> screen, VNHEndOfGameScreensOptions options)
        : screen_(std::move(screen)), options_(std::move(options)) {}

    std::shared_ptr<VNHGameEndAndInformationView> sheet;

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
    void gameEndAndInformationViewDidPressBoard(VNHGameEndAndInformationView&) override { sheet.reset(); }
    void gameEndAndInformationViewDidPressOK(VNHGameEndAndInformationView& view) override {
        auto screen = screen_.lock();
        auto state = view.gameState();
        if (!screen || !state) return;
        if (state->rematchState() == 2) VNHGameState_transitionToRematchStateFinished(*state);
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

private:
    void leave(VNHGameViewController& screen) {
        if (sheet) sheet->dismissAnimated(true, nullptr);
        sheet.reset();
        if (options_.leaveTable) options_.leaveTable(screen);
    }

    std::weak_ptr<VNHGameViewController> screen_;
    VNHEndOfGameScreensOptions options_;
};

std::shared_ptr<TableSheetDelegate>& currentDelegate() {
    static std::shared_ptr<TableSheetDelegate> current;
    return current;
}

}  // namespace

namespace {

// A new sheet over the table: the result of a finished game (style 1) or the
// opponent's information (style 0).
void presentSheet(VNHGameViewController& screen, const VNHEndOfGameScreensOptions& options, int transitionStyle) {
    auto state = screen.gameState();
    if (!state || !screen.view()) return;
    auto self = std::static_pointer_cast<VNHGameViewController>(screen.shared_from_this());
    if (auto& old = currentDelegate(); old && old->sheet) old->sheet->dismissAnimated(false, nullptr);
    VNHLevelAchievementViewController::levelOverlayController()->setViewControllerToDisplayIn(self);
    auto delegate = std::make_shared<TableSheetDelegate>(self, options);
    auto sheet = VNHGameEndAndInformationView::gameEndAndInformationViewForGameState(state);
    sheet->setDelegate(delegate);
    delegate->sheet = sheet;
    currentDelegate() = delegate;
    sheet->presentInView(screen.view(), true, transitionStyle, nullptr);
}

}  // namespace

void VNHInstallEndOfGameScreens(VNHEndOfGameScreensOptions options) {
    auto collaborators = VNHGameViewController::collaborators();
    collaborators.showEndScore = [options](VNHGameViewController& screen) { presentSheet(screen, options, 1); };
    collaborators.showOpponentInfo = [options](VNHGameViewController& screen) {
        // A sheet already over this table stays.
        if (auto sheet = VNHCurrentEndOfGameSheet(); sheet && sheet->superview() == screen.view()) return;
        presentSheet(screen, options, 0);
    };
    collaborators.opponentLeftGame = [](VNHGameViewController&) {
        if (auto sheet = VNHCurrentEndOfGameSheet()) sheet->opponentLeftGame();
    };
    VNHGameViewController::setCollaborators(std::move(collaborators));
}

std::shared_ptr<VNHGameEndAndInformationView> VNHCurrentEndOfGameSheet() {
    auto& delegate = currentDelegate();
    return delegate ? delegate->sheet : nullptr;
}
