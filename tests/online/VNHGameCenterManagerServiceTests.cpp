// The manager against a real (embedded) game service: Alice signs in through
// it, invites Bob, and a refresh caches the match, hands it to the game store,
// which deals the game and sends its first turn; Bob's side sees the turn.
// Waits are on conditions, bounded only as failure guards.
#include <gtest/gtest.h>

#include "model/VNHGameServices.h"
#include "model/VNHGameState.h"
#include "online/VNHGameCenterManager.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "players/VNHGameManager.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayerManager.h"
#include "support/TestSupport.h"

using namespace platform::gamekit;

namespace {

class ManagerServiceTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        home_ = std::make_unique<testsupport::TempHome>();
        VNHGameManager::resetSharedInstance();
        VNHPlayerManager::resetSharedInstance();
        for (const char* name : {"alice", "bob"}) {
            GameKitSession::Configuration c;
            c.service = dir_.path() + "/service.sqlite";
            c.playerName = name;
            c.secretFile = dir_.path() + "/" + name + ".secret";
            sessions_.push_back(GameKitSession::make(c));
        }
        previousServices_ = VNHGameCenterServices::shared();
        previousFlow_ = VNHGameServices::shared().flowServices();
        previousHandOffs_ = VNHGameServices::shared().handOffs();
    }
    void TearDown() override {
        manager_.reset();
        VNHGameCenterServices::setShared(previousServices_);
        VNHGameServices::shared().setFlowServices(previousFlow_);
        VNHGameServices::shared().setHandOffs(previousHandOffs_);
        for (auto& s : sessions_) s->shutdown();
        sessions_.clear();
        VNHGameManager::resetSharedInstance();
        VNHPlayerManager::resetSharedInstance();
        platform::UserDefaults::standard().removeObjectForKey(VNHUserDefaultsMostRecentLocalPlayerID);
        home_.reset();
        VirtualClockTest::TearDown();
    }
    bool waitFor(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done, 20.0); }

    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::TempHome> home_;
    std::vector<std::shared_ptr<GameKitSession>> sessions_;
    std::shared_ptr<VNHGameCenterManager> manager_;
    std::shared_ptr<VNHGameCenterServices> previousServices_;
    std::shared_ptr<VNHGameFlowServices> previousFlow_;
    std::shared_ptr<VNHGameStateHandOffs> previousHandOffs_;
};

TEST_F(ManagerServiceTest, SignInRefreshDealsTheInvitedGameAndSendsItsFirstTurn) {
    manager_ = std::make_shared<VNHGameCenterManager>(sessions_[0]);
    manager_->installIntoApp();
    int changes = 0;
    int token = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &token, VNHGameCenterManagerDidChangeLocalPlayerNotification, nullptr,
        [&](const platform::Notification&) { ++changes; });
    manager_->start();
    ASSERT_TRUE(waitFor([&] { return manager_->isLocalPlayerAuthenticated(); }));
    const std::string alice = manager_->localPlayerID();
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(VNHUserDefaultsMostRecentLocalPlayerID), alice);
    EXPECT_EQ(changes, 1);
    platform::NotificationCenter::defaultCenter().removeObserver(&token);

    bool bobIn = false;
    sessions_[1]->localPlayer()->authenticateWithCompletionHandler([&](std::optional<platform::Error>) { bobIn = true; });
    ASSERT_TRUE(waitFor([&] { return bobIn; }));
    const std::string bob = sessions_[1]->localPlayer()->playerID();

    std::shared_ptr<TurnBasedMatch> made;
    MatchRequest request;
    request.playersToInvite = {bob};
    TurnBasedMatch::findMatchForRequest(
        request, [&](std::shared_ptr<TurnBasedMatch> m, std::optional<platform::Error>) {
            platform::dispatchAsyncMain([&, m] { made = m ? m : std::make_shared<TurnBasedMatch>(ServiceMatch{}, sessions_[0]); });
        },
        sessions_[0]);
    ASSERT_TRUE(waitFor([&] { return made != nullptr; }));
    ASSERT_FALSE(made->matchID().empty());

    std::optional<bool> refreshed;
    manager_->refreshTurnBasedMatchesWithCompletionHandler([&](bool ok) { refreshed = ok; });
    ASSERT_TRUE(waitFor([&] { return refreshed.has_value(); }));
    EXPECT_TRUE(*refreshed);
    EXPECT_EQ(manager_->cachedMatchCount(), 1u);
    EXPECT_EQ(platform::RunLoop::main().pendingTimerCount() >= 1, true);  // the next refresh waits

    // The store dealt the game; its first turn reaches the service with the record.
    const std::string uuid = DWK_matchUUID(*made);
    ASSERT_TRUE(waitFor([&] { return VNHGameManager::gameManager()->persistentGameForUUID(uuid, 0) != nullptr; }));
    // The game is stored before its first turn goes out, so Bob's side asks
    // again until the turn with the record has reached the service.
    auto loadBobsMatch = [&]() -> std::shared_ptr<TurnBasedMatch> {
        std::shared_ptr<TurnBasedMatch> match;
        TurnBasedMatch::loadMatches(
            [&](std::vector<std::shared_ptr<TurnBasedMatch>> list, std::optional<platform::Error>) {
                platform::dispatchAsyncMain([&, list] {
                    match = list.empty() ? std::make_shared<TurnBasedMatch>(ServiceMatch{}, sessions_[1]) : list[0];
                });
            },
            sessions_[1]);
        if (!waitFor([&] { return match != nullptr; })) return nullptr;
        bool loaded = false;
        match->loadMatchData([&](platform::Bytes, std::optional<platform::Error>) {
            platform::dispatchAsyncMain([&] { loaded = true; });
        });
        if (!waitFor([&] { return loaded; })) return nullptr;
        return match;
    };
    std::shared_ptr<TurnBasedMatch> bobs;
    ASSERT_TRUE(waitFor([&] {
        bobs = loadBobsMatch();
        return bobs && !bobs->matchData().empty();
    }));
    auto dealt = VNHGameState::initWithBinaryRepresentation(bobs->matchData());
    ASSERT_TRUE(dealt);
    EXPECT_EQ(dealt->playLog().size(), 0u);
    EXPECT_EQ(dealt->UUID(), uuid);
}

}  // namespace
