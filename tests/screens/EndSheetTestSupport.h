// Fixtures of the end-of-game sheet's tests: games from the table tests'
// rule, results stored in a fresh game store, a host view standing for the
// table, and a delegate that writes down what the sheet told it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/VNHGamePlayer.h"
#include "platform/base/Value.h"
#include "platform/ui/Window.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameResult.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHGameEndAndInformationView.h"
#include "table/TableTestSupport.h"

namespace endsheettest {

class RecordingDelegate : public VNHGameEndAndInformationViewDelegate {
public:
    void gameEndAndInformationViewDidWantRematch(VNHGameEndAndInformationView&, bool yes) override {
        calls.push_back(yes ? "rematch yes" : "rematch no");
    }
    void gameEndAndInformationViewDidPressBoard(VNHGameEndAndInformationView&) override { calls.push_back("board"); }
    void gameEndAndInformationViewDidPressOK(VNHGameEndAndInformationView&) override { calls.push_back("ok"); }
    void gameEndAndInformationViewDidPressQuit(VNHGameEndAndInformationView&) override { calls.push_back("quit"); }
    void gameEndAndInformationViewDidPressSurrender(VNHGameEndAndInformationView&) override { calls.push_back("surrender"); }
    void gameEndAndInformationViewPresentViewController(
        const std::shared_ptr<platform::ui::ViewController>& controller) override {
        presented.push_back(controller);
    }
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<platform::ui::ViewController>> presented;
};

class EndSheetTest : public tabletest::TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        VNHGameManager::resetSharedInstance();
        host = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 0, 320, 568));
        host->setBackgroundColor(platform::ui::Color{0.17, 0.33, 0.22, 1});
        // Animations run in a window.
        window = platform::ui::Window::create();
        window->addSubview(host);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window->setHidden(true);
        window.reset();
        VNHGameManager::resetSharedInstance();
        TableTest::TearDown();
    }

    // A stored result of the game as its end would write it.
    std::shared_ptr<VNHGameResult> storeResult(VNHGameState& game, int16_t type, int16_t outcome,
                                               const platform::Value& diff = platform::Value()) {
        if (game.UUID().empty()) game.setUUID("G-" + std::to_string(++games_));
        auto context = VNHGameManager::gameManager()->managedObjectContext();
        auto result = context->insert<VNHGameResult>(VNHGameResult::kEntityName);
        result->setGameUniqueIdentifier(game.UUID());
        result->setRematchID(int16_t(game.rematchID()));
        result->setGameResultType(type);
        result->setOutcome(outcome);
        result->setLocalPlayerID(game.myGamePlayer()->playerID());
        result->setOpponentPlayerID(game.opponentGamePlayer()->playerID());
        result->setLocalScore(int16_t(game.myGamePlayer()->currentScore()));
        result->setOpponentScore(int16_t(game.opponentGamePlayer()->currentScore()));
        if (!diff.isNull()) result->setResultDiffDictionary(diff);
        VNHGameManager::gameManager()->saveChanges();
        return result;
    }

    // The seats' players as the store keeps them (the fixture's games have
    // stand-ins without statistics): the local player and a persona, or the
    // given opponent.
    static void withStoredPlayers(VNHGameState& game, std::shared_ptr<VNHPlayer> opponent = nullptr) {
        auto players = VNHPlayerManager::playerManager();
        game.myGamePlayer()->setPlayer(players->myPlayer());
        game.opponentGamePlayer()->setPlayer(opponent ? opponent : players->playerForPlayerID("AI:M1"));
    }

    std::shared_ptr<VNHGameEndAndInformationView> sheetFor(const std::shared_ptr<VNHGameState>& game) {
        auto sheet = VNHGameEndAndInformationView::gameEndAndInformationViewForGameState(game);
        sheet->setDelegate(delegate);
        return sheet;
    }
    // A played-out game waiting for the rematch decision, its sheet on the host
    // (not animated) with its graph drawn to the end.
    std::shared_ptr<VNHGameEndAndInformationView> presentedFinishedSheet() {
        auto game = tabletest::finishedGame(8);
        game->setRematchState(1);
        auto sheet = sheetFor(game);
        sheet->presentInView(host, false, 1, nullptr);
        runFor(6);
        return sheet;
    }
    void runFor(double seconds) {
        for (double t = 0; t < seconds; t += 0.02) advance(0.02);
    }

    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::View> host;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

private:
    int games_ = 0;
};

}  // namespace endsheettest
