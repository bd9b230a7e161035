// The matchmakers of the new-game screen and of the menu's hidden button
// against a real (embedded) game service: an online game the player quits
// there is left whether or not it is his turn (an auto-match whose first turn
// went to the stranger's seat is the case the service refuses a quit in turn
// for), it leaves his list, and its stored game goes at once, from the store,
// the lists and the your-turn count, before any refresh; a refresh does not
// bring it back.
#include <gtest/gtest.h>

#include "online/DWKGameKitAdditions.h"
#include "online/FirstSeatBegins.h"
#include "online/ManagerServiceTestSupport.h"
#include "platform/gamekit/TurnBasedMatchmakerViewController.h"
#include "platform/store/FetchedResultsController.h"
#include "players/VNHGameManager.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHStoredPlayerDirectory.h"
#include "screens/DWKUITableViewControllerAdditions.h"
#include "screens/VNHMainViewController.h"
#include "screens/VNHNewGameServices.h"
#include "screens/VNHNewGameTableViewController.h"

namespace {

class NewGameQuitTest : public onlinetest::ManagerServiceTest {
protected:
    // The app's own manager on Alice's session: the screen's calls go through it.
    // As in the app, a stored game's record names its players by id and the
    // store resolves them: without that, a turn event that stores the game
    // again (Alice's first turn, sent to herself) finds no player in her seat
    // and stores it as not her turn.
    void SetUp() override {
        ManagerServiceTest::SetUp();
        GameKitSession::setShared(sessions_[0]);
        VNHGameCenterManager::resetSharedInstance();
        previousNewGameServices_ = VNHNewGameServices::setShared(nullptr);  // the game service's own
        previousDirectory_ = VNHStoredPlayerDirectory::install();
    }
    void TearDown() override {
        ManagerServiceTest::TearDown();
        VNHGameServices::shared().setPlayerDirectory(previousDirectory_);
        VNHNewGameServices::setShared(previousNewGameServices_);
        VNHGameCenterManager::resetSharedInstance();
        GameKitSession::setShared(nullptr);
    }
    std::shared_ptr<VNHNewGameServices> previousNewGameServices_;
    std::shared_ptr<VNHPlayerDirectory> previousDirectory_;

    // Alice's matches as the service lists them now; none when it did not answer.
    std::optional<std::vector<std::shared_ptr<TurnBasedMatch>>> alicesMatches() {
        std::optional<std::vector<std::shared_ptr<TurnBasedMatch>>> answer;
        bool answered = false;
        TurnBasedMatch::loadMatches(
            [&](std::vector<std::shared_ptr<TurnBasedMatch>> list, std::optional<platform::Error> error) {
                platform::dispatchAsyncMain([&, list, error] {
                    if (!error) answer = list;
                    answered = true;
                });
            },
            sessions_[0]);
        waitFor([&] { return answered; });
        return answer;
    }
    static std::shared_ptr<TurnBasedMatch> matchWithID(const std::vector<std::shared_ptr<TurnBasedMatch>>& list,
                                                       const std::string& matchID) {
        for (const auto& match : list)
            if (match && match->matchID() == matchID) return match;
        return nullptr;
    }
    // A new auto-match of Alice's, or nullptr.
    std::shared_ptr<TurnBasedMatch> autoMatch() {
        std::shared_ptr<TurnBasedMatch> made;
        MatchRequest request;
        TurnBasedMatch::findMatchForRequest(
            request,
            [&](std::shared_ptr<TurnBasedMatch> m, std::optional<platform::Error>) {
                platform::dispatchAsyncMain(
                    [&, m] { made = m ? m : std::make_shared<TurnBasedMatch>(ServiceMatch{}, sessions_[0]); });
            },
            sessions_[0]);
        if (!waitFor([&] { return made != nullptr; }) || made->matchID().empty()) return nullptr;
        return made;
    }
};

TEST_F(NewGameQuitTest, AGameQuitInAMatchmakerLeavesTheListInTurnOrOutOfTurnAndItsStoredGameGoesAtOnce) {
    const struct {
        const char* name;
        unsigned beginningSeat;
        bool myTurn;
        bool fromTheMenu;
    } cases[] = {
        {"new game: auto-match waiting for a stranger after the first turn", 1, false, false},
        {"new game: auto-match whose first move is the player's", 0, true, false},
        {"menu: auto-match waiting for a stranger after the first turn", 1, false, true},
        {"menu: auto-match whose first move is the player's", 0, true, true},
    };
    manager_ = VNHGameCenterManager::gameCenterManager();
    manager_->installIntoApp();
    ASSERT_TRUE(waitFor([&] { return manager_->isLocalPlayerAuthenticated(); }));
    ASSERT_TRUE(waitFor([] { return DWKGKTurnBasedMatchesRefreshRun::runsInProgress() == 0; }));
    const std::string alice = DWK_localPlayerID(sessions_[0]);
    auto screen = DWK_tableViewControllerWithDefaultNib<VNHNewGameTableViewController>();
    auto menu = std::make_shared<VNHMainViewController>();
    auto matchmaker = std::make_shared<platform::gamekit::TurnBasedMatchmakerViewController>(MatchRequest{}, sessions_[0]);
    auto games = VNHGameManager::gameManager();
    // The list holds the game of that identifier.
    const auto lists = [](const std::shared_ptr<platform::FetchedResultsController>& list, const std::string& uuid) {
        for (const auto& object : list->fetchedObjects())
            if (auto game = std::dynamic_pointer_cast<VNHPersistentGame>(object); game && game->uniqueIdentifier() == uuid)
                return true;
        return false;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onlinetest::seedSoThatTheSeatBegins(c.beginningSeat);
        auto made = autoMatch();
        ASSERT_TRUE(made);
        const std::string uuid = DWK_matchUUID(*made);
        // The refresh deals the game and stores it; its first turn goes to the seat that begins.
        ASSERT_TRUE(refresh());
        ASSERT_TRUE(waitFor([&] { return games->persistentGameForUUID(uuid, 0) != nullptr; }));
        std::shared_ptr<TurnBasedMatch> listed;
        ASSERT_TRUE(waitFor([&] {
            auto list = alicesMatches();
            listed = list ? matchWithID(*list, made->matchID()) : nullptr;
            if (!listed) return false;
            bool loaded = false;
            listed->loadMatchData([&](platform::Bytes, std::optional<platform::Error>) {
                platform::dispatchAsyncMain([&] { loaded = true; });
            });
            return waitFor([&] { return loaded; }) && !listed->matchData().empty();
        }));
        ASSERT_EQ(DWK_isMyTurn(*listed, alice), c.myTurn);
        // The stored game has caught up with whose turn it is.
        ASSERT_TRUE(waitFor([&] {
            auto stored = games->persistentGameForUUID(uuid, 0);
            return stored && stored->myTurn() == c.myTurn;
        }));
        ASSERT_TRUE(lists(games->runningOnlineGamesFetchedResultsController(), uuid));
        ASSERT_EQ(lists(games->yourTurnGamesFetchedResultsController(), uuid), c.myTurn);
        const size_t yourTurnBefore = games->yourTurnGameCount();
        size_t countsTold = 0;
        platform::NotificationCenter::defaultCenter().addObserver(
            this, VNHGameManagerNumberOfYourTurnGamesDidChangeNotification, nullptr,
            [&](const platform::Notification&) { ++countsTold; });

        platform::LogCapture log;
        if (c.fromTheMenu)
            menu->turnBasedMatchmakerViewControllerPlayerQuitForMatch(*matchmaker, listed);
        else
            screen->turnBasedMatchmakerViewControllerPlayerQuitForMatch(*matchmaker, listed);
        // At once, before the service has answered: the stored game is gone
        // from the store and from every list, and a game of the player's turn
        // is no longer counted.
        EXPECT_EQ(games->persistentGameForUUID(uuid, 0), nullptr);
        EXPECT_FALSE(lists(games->runningOnlineGamesFetchedResultsController(), uuid));
        EXPECT_FALSE(lists(games->yourTurnGamesFetchedResultsController(), uuid));
        EXPECT_EQ(games->yourTurnGameCount(), yourTurnBefore - (c.myTurn ? 1 : 0));
        if (c.myTurn) {
            EXPECT_GE(countsTold, 1u) << "the count's change was not told";
        }
        platform::NotificationCenter::defaultCenter().removeObserver(this);

        // Until the service has taken the match off Alice's list, or a quit failed.
        const auto failed = [&] { return log.contains("quit game, next participant") || log.contains("did fail"); };
        const auto said = [&] {
            std::string text;
            for (const auto& line : log.lines()) text += line + "\n";
            return text;
        };
        bool gone = false;
        waitFor([&] {
            auto list = alicesMatches();
            gone = list && !matchWithID(*list, made->matchID());
            return gone || failed();
        });
        EXPECT_TRUE(gone) << "the match is still on the player's list; the log says:\n" << said();
        EXPECT_FALSE(failed()) << said();
        // A refresh does not bring the game back.
        ASSERT_TRUE(refresh());
        EXPECT_EQ(games->persistentGameForUUID(uuid, 0), nullptr);
        EXPECT_FALSE(lists(games->runningOnlineGamesFetchedResultsController(), uuid));
    }
}

}  // namespace
