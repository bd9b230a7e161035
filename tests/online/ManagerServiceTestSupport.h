// A fixture for the Game Center manager against a real (embedded) game
// service: two sessions, Alice's and Bob's, on one service file, a home of
// the test's own with fresh game and player stores, and the services the
// manager installs put back afterwards. The test makes the manager (on
// Alice's session) itself. Waits are on conditions, bounded only as failure
// guards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/ModelTestSupport.h"
#include "model/VNHGameServices.h"
#include "model/VNHGameState.h"
#include "online/DWKGameKitAdditions.h"
#include "online/VNHAppDelegateServices.h"
#include "online/VNHGameCenterManager.h"
#include "online/VNHGameKitMatch.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/GameServiceTestSupport.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/TurnBasedMatch.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameManager.h"
#include "players/VNHPlayerManager.h"
#include "players/VNHStoredPlayerDirectory.h"
#include "support/TestSupport.h"

namespace onlinetest {

class ManagerServiceTest : public testsupport::VirtualClockTest {
protected:
    using GameKitSession = platform::gamekit::GameKitSession;
    using MatchRequest = platform::gamekit::MatchRequest;
    using ServiceMatch = platform::gamekit::ServiceMatch;
    using TurnBasedMatch = platform::gamekit::TurnBasedMatch;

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
        // A network activity count of this test's own.
        previousDelegate_ = VNHAppDelegateServices::setShared(std::make_shared<VNHAppDelegateServices>());
    }
    void TearDown() override {
        // What is still on its way ends here, not in the next test.
        waitFor([] {
            return VNHAppDelegateServices::shared()->networkActivityCount() <= 0 &&
                   DWKGKTurnBasedMatchesRefreshRun::runsInProgress() == 0;
        });
        VNHAppDelegateServices::setShared(previousDelegate_);
        if (previousDirectory_) VNHGameServices::shared().setPlayerDirectory(*previousDirectory_);
        manager_.reset();
        VNHGameCenterServices::setShared(previousServices_);
        VNHGameServices::shared().setFlowServices(previousFlow_);
        VNHGameServices::shared().setHandOffs(previousHandOffs_);
        for (auto& s : sessions_) s->shutdown();
        sessions_.clear();
        VNHGameManager::resetSharedInstance();
        VNHPlayerManager::resetSharedInstance();
        platform::UserDefaults::standard().removeObjectForKey(VNHUserDefaultsMostRecentLocalPlayerID);
        platform::UserDefaults::standard().removeObjectForKey(VNHUserDefaultsMostRecentLocalPlayerService);
        home_.reset();
        VirtualClockTest::TearDown();
    }
    bool waitFor(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done, 20.0); }
    // As the app does: records name their players by id, the store resolves
    // them (until the test ends).
    void resolvePlayersFromTheStore() { previousDirectory_ = VNHStoredPlayerDirectory::install(); }

    // Bob signs in on his bare session, and Alice invites him: the match as
    // Alice's side made it, or nullptr.
    std::shared_ptr<TurnBasedMatch> signInBobAndInviteHim() {
        bool bobIn = false;
        sessions_[1]->localPlayer()->authenticateWithCompletionHandler([&](std::optional<platform::Error>) { bobIn = true; });
        if (!waitFor([&] { return bobIn; })) return nullptr;
        bob_ = sessions_[1]->localPlayer()->playerID();
        // Invitations go to friends.
        if (!gamekittest::makeFriends(*sessions_[0], *sessions_[1])) return nullptr;
        std::shared_ptr<TurnBasedMatch> made;
        MatchRequest request;
        request.playersToInvite = {bob_};
        TurnBasedMatch::findMatchForRequest(
            request, [&](std::shared_ptr<TurnBasedMatch> m, std::optional<platform::Error>) {
                platform::dispatchAsyncMain([&, m] { made = m ? m : std::make_shared<TurnBasedMatch>(ServiceMatch{}, sessions_[0]); });
            },
            sessions_[0]);
        if (!waitFor([&] { return made != nullptr; }) || made->matchID().empty()) return nullptr;
        return made;
    }
    // The match as Bob's side loads it now, with its data, or nullptr.
    std::shared_ptr<TurnBasedMatch> loadBobsMatch() {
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
        return waitFor([&] { return loaded; }) ? match : nullptr;
    }
    // Alice's manager signs in, she invites Bob, the refresh deals the game
    // and sends its first turn; when the deal lets Bob begin, he makes a move.
    // Alice's running game once it is her turn and nothing is on its way
    // (its match UUID in `*uuid`), or nullptr (a failure is added).
    std::shared_ptr<VNHGameState> aliceOnHerTurnInTheInvitedGame(std::string* uuid) {
        manager_ = std::make_shared<VNHGameCenterManager>(sessions_[0]);
        manager_->installIntoApp();
        manager_->start();
        auto made = waitFor([&] { return manager_->isLocalPlayerAuthenticated(); }) ? signInBobAndInviteHim() : nullptr;
        if (!made) {
            ADD_FAILURE() << "no invitation";
            return nullptr;
        }
        *uuid = DWK_matchUUID(*made);
        const std::string bob = bob_;
        auto settled = [] { return VNHAppDelegateServices::shared()->networkActivityCount() == 0; };
        std::shared_ptr<TurnBasedMatch> bobs;
        if (!refresh() || !waitFor([&] {  // the refresh deals the game and sends its first turn
                bobs = loadBobsMatch();
                return bobs && !bobs->matchData().empty() && settled();
            })) {
            ADD_FAILURE() << "the first turn did not come: data " << (bobs ? bobs->matchData().size() : 0)
                          << " activity " << VNHAppDelegateServices::shared()->networkActivityCount();
            return nullptr;
        }
        if (DWK_isMyTurn(*bobs, bob)) {
            // Bob opens with a move of his own, so that it is Alice's turn.
            auto game = VNHGameState::initWithBinaryRepresentation(bobs->matchData());
            if (!game || !game->applyGameMove(modeltest::legalMoves(*game)[0], true)) {
                ADD_FAILURE() << "Bob's move does not apply";
                return nullptr;
            }
            bool sent = false;
            bobs->endTurnWithNextParticipant(DWK_opponentParticipant(*bobs, bob), *game->binaryRepresentation(),
                                             [&](std::optional<platform::Error> error) {
                                                 EXPECT_FALSE(error);
                                                 platform::dispatchAsyncMain([&] { sent = true; });
                                             });
            if (!waitFor([&] { return sent; }) || !refresh()) {
                ADD_FAILURE() << "Bob's move did not go";
                return nullptr;
            }
        }
        auto state = VNHGameManager::gameManager()->runningGameStateForUUID(*uuid);
        if (!state || !waitFor([&] { return settled() && state->currentPlayer() == state->myGamePlayer(); })) {
            ADD_FAILURE() << "not Alice's turn: bob's turn " << DWK_isMyTurn(*bobs, bob);
            return nullptr;
        }
        return state;
    }
    // Alice on her turn in the invited game, as above, and her app's match
    // object of it (null, with a failure added, when she is not).
    DWKMatchRef aliceOnHerTurnWithHerMatch(std::string* uuid, std::shared_ptr<VNHGameState>* state = nullptr) {
        auto game = aliceOnHerTurnInTheInvitedGame(uuid);
        if (state) *state = game;
        auto match = game ? VNHGameKitMatch::gameKitMatch(game->match()) : nullptr;
        if (game && !match) ADD_FAILURE() << "her game has no match object";
        return match;
    }
    // How many lines of the log hold the text.
    static long linesSaying(const platform::LogCapture& log, const std::string& text) {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&text](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    // The whole log, for a failure to show.
    static std::string everything(const platform::LogCapture& log) {
        std::string text;
        for (const auto& l : log.lines()) text += l + "\n";
        return text;
    }
    bool settled() const { return VNHAppDelegateServices::shared()->networkActivityCount() == 0; }
    // The sign-ins that failed, as the log tells them.
    static long signInErrors(const platform::LogCapture& log) {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("Game Center login error") != std::string::npos; });
    }
    bool refresh() {
        std::optional<bool> refreshed;
        manager_->refreshTurnBasedMatchesWithCompletionHandler([&](bool ok) { refreshed = ok; });
        return waitFor([&] { return refreshed.has_value(); }) && *refreshed;
    }

    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::TempHome> home_;
    std::vector<std::shared_ptr<GameKitSession>> sessions_;
    std::shared_ptr<VNHGameCenterManager> manager_;
    std::shared_ptr<VNHGameCenterServices> previousServices_;
    std::shared_ptr<VNHGameFlowServices> previousFlow_;
    std::shared_ptr<VNHGameStateHandOffs> previousHandOffs_;
    std::shared_ptr<VNHAppDelegateServices> previousDelegate_;
    std::optional<std::shared_ptr<VNHPlayerDirectory>> previousDirectory_;
    std::string bob_;
};

}  // namespace onlinetest
