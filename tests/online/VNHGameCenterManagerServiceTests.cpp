// The manager against a real (embedded) game service: Alice signs in through
// it, invites Bob, and a refresh caches the match, hands it to the game store,
// which deals the game and sends its first turn; Bob's side sees the turn.
// Also the refresh cycle's timing on the virtual clock, and a refresh that
// arrives while the answer to a local move is still on its way.
// Waits are on conditions, bounded only as failure guards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "model/ModelTestSupport.h"
#include "model/VNHGameFlowServices.h"
#include "model/VNHGameServices.h"
#include "model/VNHGameState.h"
#include "online/DWKGameKitAdditions.h"
#include "online/ManagerServiceTestSupport.h"
#include "online/VNHAppDelegateServices.h"
#include "online/VNHGameCenterManager.h"
#include "online/VNHGameKitMatch.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gamekit/GameKitError.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/GameServiceTestSupport.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/service/GameServiceCore.h"
#include "platform/gamekit/service/GameServiceServer.h"
#include "platform/gamekit/service/SqlDatabase.h"
#include "players/DWKGKCachedPlayer.h"
#include "players/VNHAchievementManager.h"
#include "players/VNHGameManager.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayerManager.h"
#include "players/VNHStoredPlayerDirectory.h"
#include "support/TestSupport.h"

using namespace platform::gamekit;

namespace {

using onlinetest::ManagerServiceTest;

// Players remembered from before, each under the one name, as the player
// cache keeps them.
struct RememberedPlayers : VNHPlayerGameCenterServices {
    std::string alias;
    std::shared_ptr<VNHCachedGameCenterPlayer> cachedPlayerForPlayerID(const std::string& id) const override {
        return std::make_shared<VNHSignedInPlayer>(id, alias);
    }
};

TEST_F(ManagerServiceTest, SignInRefreshDealsTheInvitedGameAndSendsItsFirstTurn) {
    manager_ = std::make_shared<VNHGameCenterManager>(sessions_[0]);
    manager_->installIntoApp();
    int changes = 0;
    testsupport::ScopedObserver observer(
        VNHGameCenterManagerDidChangeLocalPlayerNotification, nullptr,
        [&](const platform::Notification&) { ++changes; });
    manager_->start();
    ASSERT_TRUE(waitFor([&] { return manager_->isLocalPlayerAuthenticated(); }));
    const std::string alice = manager_->localPlayerID();
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(VNHUserDefaultsMostRecentLocalPlayerID), alice);
    EXPECT_EQ(changes, 1);
    observer.remove();

    auto made = signInBobAndInviteHim();
    ASSERT_TRUE(made);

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

// A slow refresh asked for before the invitation answers after a newer one
// that found the match (the refresh at sign-in and a pull to refresh, on a
// loaded machine): the older, shorter list must not drop the match.
TEST_F(ManagerServiceTest, AnOlderRefreshAnsweringLastKeepsWhatANewerOneFound) {
    manager_ = std::make_shared<VNHGameCenterManager>(sessions_[0]);
    manager_->installIntoApp();
    manager_->start();
    ASSERT_TRUE(waitFor([&] { return manager_->isLocalPlayerAuthenticated(); }));
    ASSERT_TRUE(waitFor([] { return DWKGKTurnBasedMatchesRefreshRun::runsInProgress() == 0; }));

    // The older refresh: its list is held back for 30 s. Alice's calls go out
    // in order, so it is read before her invitation is made.
    sessions_[0]->testHooks().delayCompletions(GameKitCall::LoadMatches, 30.0);
    std::optional<size_t> matchesWhenTheOlderAnswered;
    manager_->refreshTurnBasedMatchesWithCompletionHandler(
        [&](bool ok) { matchesWhenTheOlderAnswered = ok ? manager_->cachedMatchCount() : 0; });
    sessions_[0]->testHooks().delayCompletions(GameKitCall::LoadMatches, 0);

    auto made = signInBobAndInviteHim();
    ASSERT_TRUE(made);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(manager_->cachedMatchCount(), 1u);

    EXPECT_FALSE(matchesWhenTheOlderAnswered.has_value());
    platform::RunLoop::main().advance(30.0);
    ASSERT_TRUE(waitFor([&] { return matchesWhenTheOlderAnswered.has_value(); }));
    EXPECT_EQ(*matchesWhenTheOlderAnswered, 1u);
    EXPECT_EQ(manager_->cachedMatchCount(), 1u);
}

TEST_F(ManagerServiceTest, EachRefreshSchedulesTheNextByScreenAndPushEvidence) {
    manager_ = std::make_shared<VNHGameCenterManager>(sessions_[0]);
    manager_->installIntoApp();
    int refreshes = 0;  // each successful refresh ends by asking for the leaderboards
    manager_->hooks().loadLeaderboardScoresIfNeeded = [&] { ++refreshes; };
    auto settled = [&](int count) {
        return waitFor([&] { return refreshes == count && DWKGKTurnBasedMatchesRefreshRun::runsInProgress() == 0; });
    };
    manager_->start();
    ASSERT_TRUE(settled(1));  // the sign-in's own refresh
    auto& loop = platform::RunLoop::main();
    // Whether the pending refresh starts exactly `interval` virtual seconds on:
    // half a second before, no run has started.
    auto firesAfter = [&](double interval) {
        const int before = refreshes;
        loop.advance(interval - 0.5);
        const bool early = refreshes != before || DWKGKTurnBasedMatchesRefreshRun::runsInProgress() != 0;
        loop.advance(0.5);
        return !early && settled(before + 1);
    };
    auto refreshNow = [&] {
        const int before = refreshes;
        manager_->refreshTurnBasedMatchesWithCompletionHandler();
        return settled(before + 1);
    };
    EXPECT_TRUE(firesAfter(20.0));  // no push evidence yet
    manager_->setPlayerIsInOnlineGame(true);
    ASSERT_TRUE(refreshNow());
    EXPECT_TRUE(firesAfter(15.0));
    manager_->setPlayerIsInOnlineGame(false);
    manager_->takeNoteOfSuccessfulPushNotification();
    ASSERT_TRUE(refreshNow());
    EXPECT_TRUE(firesAfter(60.0));
    // That run found the evidence 60 s old: stale, so the next waits 20 s.
    EXPECT_EQ(manager_->pushNotificationsState(), PushStateUnreliable);
    EXPECT_TRUE(firesAfter(20.0));
}

// The app starts while the service cannot be reached: its sign-in is asked
// for again every 10 s until the service answers, and then the player is
// signed in and the session says the service answers (the line saying it is
// away goes, and the refresh sends what was kept). A sign-in the service
// answered with a refusal is not asked for again.
TEST_F(ManagerServiceTest, ASignInThatCouldNotReachTheServiceIsAskedForAgainUntilItAnswers) {
    platform::LogCapture log;
    auto attempts = [&] { return signInErrors(log); };
    const auto unreachable = gameKitError(GameServiceErrorCommunicationsFailure, "the game service cannot be reached");
    auto& loop = platform::RunLoop::main();
    manager_ = std::make_shared<VNHGameCenterManager>(sessions_[0]);
    manager_->installIntoApp();
    sessions_[0]->testHooks().failNext(GameKitCall::SignIn, unreachable);
    manager_->start();
    ASSERT_TRUE(waitFor([&] { return attempts() == 1; }));
    EXPECT_FALSE(sessions_[0]->isServiceReachable());
    // Still away at the first retry, not before.
    sessions_[0]->testHooks().failNext(GameKitCall::SignIn, unreachable);
    loop.advance(9.5);
    loop.drain();
    EXPECT_EQ(attempts(), 1);
    loop.advance(0.5);
    ASSERT_TRUE(waitFor([&] { return attempts() == 2; }));
    EXPECT_FALSE(manager_->isLocalPlayerAuthenticated());
    // Back at the next.
    loop.advance(10.0);
    ASSERT_TRUE(waitFor([&] { return manager_->isLocalPlayerAuthenticated() && sessions_[0]->isServiceReachable(); }));
    ASSERT_TRUE(waitFor([] { return DWKGKTurnBasedMatchesRefreshRun::runsInProgress() == 0; }));
    // Signed in, it asks no more.
    loop.advance(30.0);
    loop.drain();
    EXPECT_EQ(attempts(), 2);
    EXPECT_FALSE(log.contains("authentication already in progress"));

    auto bobs = std::make_shared<VNHGameCenterManager>(sessions_[1]);
    sessions_[1]->testHooks().failNext(GameKitCall::SignIn, gameKitError(GameServiceErrorInvalidCredentials, "wrong secret"));
    bobs->start();
    ASSERT_TRUE(waitFor([&] { return attempts() == 3; }));
    loop.advance(30.0);
    loop.drain();
    EXPECT_EQ(attempts(), 3);
    EXPECT_FALSE(bobs->isLocalPlayerAuthenticated());
    bobs->stop();
}

// The player asks to sign in (the new-game screen's header): it goes at once,
// in place of the retry that waited, and the manager says it is signing in
// from the first attempt until the service has answered; a refusal ends it,
// and the next ask tries again.
TEST_F(ManagerServiceTest, ASignInAskedForGoesAtOnceAndIsToldUntilTheServiceAnswers) {
    platform::LogCapture log;
    auto attempts = [&] { return signInErrors(log); };
    std::vector<bool> told;
    const auto unreachable = gameKitError(GameServiceErrorCommunicationsFailure, "the game service cannot be reached");
    auto& loop = platform::RunLoop::main();
    manager_ = std::make_shared<VNHGameCenterManager>(sessions_[0]);
    testsupport::ScopedObserver observer(
        VNHGameCenterManagerSignInStateDidChangeNotification, nullptr,
        [&](const platform::Notification&) { told.push_back(manager_->isSigningIn()); });
    manager_->installIntoApp();
    EXPECT_FALSE(manager_->isSigningIn());
    sessions_[0]->testHooks().failNext(GameKitCall::SignIn, unreachable);
    manager_->start();
    EXPECT_TRUE(manager_->isSigningIn());
    ASSERT_TRUE(waitFor([&] { return attempts() == 1; }));
    EXPECT_TRUE(manager_->isSigningIn()) << "the retry waits for the service";

    // Asked two seconds later: at once, not at the retry's time.
    loop.advance(2.0);
    sessions_[0]->testHooks().failNext(GameKitCall::SignIn, unreachable);
    manager_->signInNow();
    manager_->signInNow();  // one under way: its answer comes first
    ASSERT_TRUE(waitFor([&] { return attempts() == 2; }));
    EXPECT_TRUE(manager_->isSigningIn());
    // The next retry counts from that attempt.
    loop.advance(9.5);
    loop.drain();
    EXPECT_EQ(attempts(), 2);
    EXPECT_FALSE(manager_->isLocalPlayerAuthenticated());
    loop.advance(0.5);
    ASSERT_TRUE(waitFor([&] { return manager_->isLocalPlayerAuthenticated(); }));
    EXPECT_FALSE(manager_->isSigningIn());
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    // Signed in, an ask does nothing.
    manager_->signInNow();
    EXPECT_FALSE(manager_->isSigningIn());
    ASSERT_TRUE(waitFor([] { return DWKGKTurnBasedMatchesRefreshRun::runsInProgress() == 0; }));
    EXPECT_EQ(attempts(), 2);
    EXPECT_FALSE(log.contains("authentication already in progress"));

    // Refused: nothing waits, until the player asks again.
    auto bobs = std::make_shared<VNHGameCenterManager>(sessions_[1]);
    const auto refusal = gameKitError(GameServiceErrorInvalidCredentials, "wrong secret");
    sessions_[1]->testHooks().failNext(GameKitCall::SignIn, refusal);
    bobs->start();
    ASSERT_TRUE(waitFor([&] { return attempts() == 3; }));
    EXPECT_FALSE(bobs->isSigningIn());
    sessions_[1]->testHooks().failNext(GameKitCall::SignIn, refusal);
    bobs->signInNow();
    EXPECT_TRUE(bobs->isSigningIn());
    ASSERT_TRUE(waitFor([&] { return attempts() == 4; }));
    EXPECT_FALSE(bobs->isSigningIn());
    bobs->stop();
    observer.remove();
}

// The service refuses the sign-in: the manager says why, in the player's
// terms, until a sign-in succeeds. A name the service says is another
// player's is taken, unless this computer remembers signing in under it (then
// the service refused this computer: its data replaced, or another service).
// Failures that name no refusal change nothing.
TEST_F(ManagerServiceTest, ARefusedSignInIsToldWithItsReasonUntilOneSucceeds) {
    using Reason = VNHSignInRefusal::Reason;
    auto remembered = std::make_shared<RememberedPlayers>();
    auto previousPlayers = VNHPlayerGameCenterServices::setShared(remembered);
    const auto refusal = [](long code, const char* message, long underlying) {
        return gameKitError(GameServiceError{code, message, underlying});
    };
    const auto taken = refusal(GameServiceErrorInvalidCredentials, "name taken", kGameServiceNameTakenCode);
    struct Case {
        const char* name;
        std::optional<std::string> rememberedAlias;  // none: nobody signed in on this computer before
        platform::Error error;
        std::optional<Reason> told;
    };
    const Case cases[] = {
        {"a name new to this computer, taken", std::nullopt, taken, Reason::NameTaken},
        {"the name this computer signed in as", std::string("alice"), taken, Reason::Refused},
        {"signed in before, its name not known", std::string(), taken, Reason::Refused},
        {"signed in before as another name", std::string("carol"), taken, Reason::NameTaken},
        {"held off, the name taken", std::nullopt,
         refusal(GameServiceErrorUserDenied, "too many wrong secrets; try again later", kGameServiceNameTakenCode),
         Reason::NameTaken},
        // The file's secret changed since this computer signed in: the
        // file is the player's to mend, not his name to give up.
        {"the secret of a device the account knows", std::string("alice"),
         refusal(GameServiceErrorInvalidCredentials, "wrong secret", 0), Reason::SecretRefused},
        {"the secret file holds none", std::string("alice"),
         refusal(GameServiceErrorInvalidCredentials, "holds no secret", kSecretFileUnusableCode), Reason::SecretFile},
        {"the secret file cannot be read", std::string("alice"),
         refusal(GameServiceErrorInvalidCredentials, "cannot be read", kSecretFileUnreadableCode),
         Reason::SecretUnreadable},
        {"a name too long", std::nullopt,
         refusal(GameServiceErrorInvalidParameter, "name is too long", kGameServiceNameTooLongCode), Reason::NameTooLong},
        {"a name with a character nobody sees", std::nullopt,
         refusal(GameServiceErrorInvalidParameter, "name holds a character that cannot be seen",
                 kGameServiceNameInvisibleCode),
         Reason::NameInvisible},
        {"a name like another's", std::string("alice"),
         refusal(GameServiceErrorInvalidParameter, "name looks like another player's", kGameServiceNameLookAlikeCode),
         Reason::NameLookAlike},
        {"a parameter refused for no reason named", std::nullopt,
         refusal(GameServiceErrorInvalidParameter, "unusable player name", 0), std::nullopt},
        {"held off without a reason", std::nullopt,
         refusal(GameServiceErrorUserDenied, "too many wrong secrets; try again later", 0), std::nullopt},
        {"the service away", std::string("alice"),
         gameKitError(GameServiceErrorCommunicationsFailure, "the game service cannot be reached"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = platform::UserDefaults::standard();
        if (c.rememberedAlias) {
            defaults.setObject(VNHUserDefaultsMostRecentLocalPlayerID, platform::Value("G:00000000000000aa"));
            remembered->alias = *c.rememberedAlias;
        } else {
            defaults.removeObjectForKey(VNHUserDefaultsMostRecentLocalPlayerID);
        }
        auto manager = std::make_shared<VNHGameCenterManager>(sessions_[0]);
        int told = 0;
        testsupport::ScopedObserver observer(
            VNHGameCenterManagerSignInStateDidChangeNotification, manager.get(),
            [&](const platform::Notification&) { ++told; });
        platform::LogCapture log;
        sessions_[0]->testHooks().failNext(GameKitCall::SignIn, c.error);
        manager->start();
        // Answered: refused, or away (its retry waits for the clock).
        ASSERT_TRUE(waitFor([&] { return !manager->isSigningIn() || signInErrors(log) > 0; }));
        platform::RunLoop::main().drain();
        EXPECT_FALSE(manager->isLocalPlayerAuthenticated());
        if (c.told) {
            ASSERT_TRUE(manager->signInRefusal());
            EXPECT_EQ(manager->signInRefusal()->reason, *c.told);
            EXPECT_EQ(manager->signInRefusal()->name, "alice");
            // Asked again, the sign-in succeeds: the refusal is over, and observers hear of it.
            const int before = told;
            manager->signInNow();
            ASSERT_TRUE(waitFor([&] { return manager->isLocalPlayerAuthenticated(); }));
            platform::RunLoop::main().drain();
            EXPECT_FALSE(manager->signInRefusal());
            EXPECT_GT(told, before);
        } else {
            EXPECT_FALSE(manager->signInRefusal());
        }
        manager->stop();
        observer.remove();
    }
    VNHPlayerGameCenterServices::setShared(previousPlayers);
}

// The service's records replaced under the player (restored from a backup,
// or made anew): her name signs in there as another account. She is told
// once what became of the games of the account she played as, found out by
// a call (her sign-in lapsed) or at the start. A player who signs in under
// another name, at another service than last time, or as an account this
// computer played as before (older records served again), or whose account
// the service still knows, is told nothing.
TEST_F(ManagerServiceTest, APlayerWhoseAccountTheServiceNoLongerKnowsIsToldOnce) {
    auto remembered = std::make_shared<RememberedPlayers>();
    auto previousPlayers = VNHPlayerGameCenterServices::setShared(remembered);
    GameServiceCore::Options quick;
    quick.pbkdf2Iterations = 1000;
    // Started again at the same address: a port no connection is handed meanwhile.
    GameServiceServer::Options serving;
    serving.port = testsupport::freeLoopbackPort();
    std::unique_ptr<GameServiceServer> server;
    int files = 0;
    enum class Records { Same, Anew, First };
    // A service on a database of its own (a new one, the one before, or the
    // first one), on the same port or (elsewhere) another.
    const auto serve = [&](Records records, bool elsewhere = false) {
        // The one before stops once the other has its port: it cannot be the same.
        auto before = std::move(server);
        if (!elsewhere && before) before->stop();
        if (elsewhere) serving.port = testsupport::freeLoopbackPort();
        if (records == Records::Anew) ++files;
        const int file = records == Records::First ? 1 : files;
        server = std::make_unique<GameServiceServer>(
            std::make_shared<GameServiceCore>(openSqlDatabase(dir_.path() + "/records" + std::to_string(file) + ".sqlite"),
                                              quick),
            serving);
        std::string error;
        EXPECT_TRUE(server->start(&error)) << error;
        serving.port = server->port();
        if (before) before->stop();
    };
    serve(Records::Anew);
    std::vector<std::string> told;
    testsupport::ScopedObserver observer(VNHGameCenterManagerAccountNotKnownNotification, nullptr,
                                         [&](const platform::Notification& n) {
                                             told.push_back(n.userInfo["title"].stringValue() + ": " +
                                                            n.userInfo["message"].stringValue());
                                         });
    // The app's manager on a session of `name`'s, started as at the app's
    // start: over the network, or on the service's file on this computer.
    std::shared_ptr<GameKitSession> session;
    const auto start = [&](const std::string& name, bool onThisComputer = false) {
        if (manager_) manager_->stop();
        if (session) session->shutdown();
        GameKitSession::Configuration c;
        c.service = onThisComputer ? dir_.path() + "/records" + std::to_string(files) + ".sqlite"
                                   : "http://127.0.0.1:" + std::to_string(serving.port);
        c.playerName = name;
        if (!onThisComputer) c.secretFile = dir_.path() + "/" + name + ".secret";
        session = GameKitSession::make(c);
        manager_ = std::make_shared<VNHGameCenterManager>(session);
        manager_->installIntoApp();
        manager_->start();
        EXPECT_TRUE(waitFor([&] { return manager_->isLocalPlayerAuthenticated(); }));
        EXPECT_TRUE(waitFor([] { return DWKGKTurnBasedMatchesRefreshRun::runsInProgress() == 0; }));
        return manager_->localPlayerID();
    };
    const std::string first = start("alice");
    EXPECT_TRUE(told.empty());

    // Replaced while she plays: a look at her matches finds her sign-in
    // unknown, and her name signs in as the new account.
    serve(Records::Anew);
    manager_->refreshTurnBasedMatchesWithCompletionHandler();
    ASSERT_TRUE(waitFor([&] { return manager_->isLocalPlayerAuthenticated() && manager_->localPlayerID() != first; }));
    ASSERT_TRUE(waitFor([] { return DWKGKTurnBasedMatchesRefreshRun::runsInProgress() == 0; }));
    ASSERT_TRUE(refresh());
    platform::RunLoop::main().drain();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(platform::localized("GAME_SERVICE_ACCOUNT_NOT_KNOWN_TITLE")), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("“alice”"), std::string::npos) << told[0];

    // At the start, as the player remembered from before signs in.
    struct Case {
        const char* name;
        Records records;              // the service's records meanwhile
        const char* rememberedAlias;  // the name the player cache keeps for the player before
        const char* signsInAs;
        bool isTold;
        // The service's file on this computer (a file that cannot be opened
        // has one in memory stand in for this run): no word at the start.
        bool onThisComputer = false;
        bool elsewhere = false;         // the service at another address than before
        bool serviceForgotten = false;  // a home from before the service was remembered
    };
    const Case cases[] = {
        {"the records replaced while the app was closed", Records::Anew, "alice", "alice", true},
        {"the account the service still knows", Records::Same, "alice", "alice", false},
        {"the same name written otherwise", Records::Anew, "alice", "Alice", true},
        {"another name, on purpose", Records::Anew, "Alice", "carol", false},
        {"another file of the service on this computer", Records::Anew, "carol", "carol", false, true},
        {"over the network after the service on this computer", Records::Anew, "carol", "carol", false},
        {"another service over the network", Records::Anew, "carol", "carol", false, false, true},
        {"the records replaced at that service", Records::Anew, "carol", "carol", true},
        // A backup restored again: her account from before, and its games, are back.
        {"the first records served again", Records::First, "alice", "alice", false},
        {"a home that does not say which service", Records::Anew, "alice", "alice", false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        const std::string before = manager_->localPlayerID();
        remembered->alias = c.rememberedAlias;
        serve(c.records, c.elsewhere);
        if (c.serviceForgotten) platform::UserDefaults::standard().removeObjectForKey(VNHUserDefaultsMostRecentLocalPlayerService);
        const std::string now = start(c.signsInAs, c.onThisComputer);
        EXPECT_EQ(now != before, c.records != Records::Same);
        if (c.records == Records::First) {
            EXPECT_EQ(now, first);
        }
        platform::RunLoop::main().drain();
        EXPECT_EQ(told.size(), c.isTold ? 1u : 0u) << ::testing::PrintToString(told);
    }
    manager_->stop();
    session->shutdown();
    server->stop();
    observer.remove();
    VNHPlayerGameCenterServices::setShared(previousPlayers);
}

TEST_F(ManagerServiceTest, ARefreshWhileTheLocalMoveIsInFlightNeitherUndoesNorRepeatsIt) {
    resolvePlayersFromTheStore();
    std::string uuid;
    auto state = aliceOnHerTurnInTheInvitedGame(&uuid);
    ASSERT_TRUE(state);
    const std::string bob = bob_;
    auto settled = [&] { return VNHAppDelegateServices::shared()->networkActivityCount() == 0; };
    std::shared_ptr<TurnBasedMatch> bobs;
    const size_t before = state->playLog().size();

    // Alice moves; the answer to her turn is held back while a refresh runs.
    sessions_[0]->testHooks().delayCompletions(GameKitCall::EndTurn, 30.0);
    ASSERT_TRUE(state->applyGameMove(modeltest::legalMoves(*state)[0], false));
    platform::LogCapture log;
    ASSERT_TRUE(refresh());
    EXPECT_EQ(state->playLog().size(), before + 1);
    EXPECT_FALSE(log.contains("applying move retroactively"));
    platform::RunLoop::main().advance(30.0);
    ASSERT_TRUE(waitFor(settled));
    sessions_[0]->testHooks().delayCompletions(GameKitCall::EndTurn, 0);
    ASSERT_TRUE(refresh());
    ASSERT_TRUE(waitFor(settled));

    // The move reached the service once, and both the state and its stored
    // game hold it once.
    bobs = loadBobsMatch();
    ASSERT_TRUE(bobs);
    EXPECT_TRUE(DWK_isMyTurn(*bobs, bob));
    auto recorded = VNHGameState::initWithBinaryRepresentation(bobs->matchData());
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->playLog().size(), before + 1);
    EXPECT_EQ(state->playLog().size(), before + 1);
    auto stored = VNHGameState::initWithBinaryRepresentation(
        VNHGameManager::gameManager()->persistentGameForUUID(uuid, 0)->binarySerialisation());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->playLog().size(), before + 1);
    EXPECT_EQ(*stored->binaryRepresentation(), *recorded->binaryRepresentation());
}

// The service refuses Alice's move each time it is sent (a refusal, not an
// unreachable service): reconciliation sends it again only so often, then
// the player is told once and no refresh sends it any more. A refusal the
// service did not give (it could not be reached, or a limit asked to send it
// later) counts for nothing.
TEST_F(ManagerServiceTest, ARefusedTurnGoesAgainABoundedNumberOfTimesAndThePlayerIsTold) {
    resolvePlayersFromTheStore();
    std::string uuid;
    auto state = aliceOnHerTurnInTheInvitedGame(&uuid);
    ASSERT_TRUE(state);
    const std::string bob = bob_;
    auto settled = [&] { return VNHAppDelegateServices::shared()->networkActivityCount() == 0; };
    std::shared_ptr<TurnBasedMatch> bobs;
    const size_t before = state->playLog().size();
    std::vector<bool> told;
    testsupport::ScopedObserver observer(
        VNHGameStateTurnRefusedNotification, nullptr, [&](const platform::Notification& n) {
            EXPECT_EQ(n.userInfo["uuid"].stringValue(), uuid);
            told.push_back(n.userInfo["refused"].boolValue());
        });
    auto& hooks = sessions_[0]->testHooks();
    const auto refusal = gameKitError(GameServiceErrorInvalidState, "the match has changed; load it again");
    const auto unreachable = gameKitError(GameServiceErrorCommunicationsFailure, "the game service cannot be reached");
    const auto limited = gameKitError(GameServiceError{GameServiceErrorCommunicationsFailure,
                                                       "too many today; try again later", kGameServiceRateLimitCode});

    // A limit has her move sent later, then it does not reach the service:
    // that counts for nothing. Then the service refuses every turn; each
    // refresh finds the match a move behind on her turn and sends it again,
    // until it was refused as often as it may.
    platform::LogCapture log;
    auto linesSaying = [&](const char* text, const char* also = "") {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [text, also](const std::string& l) {
            return l.find(text) != std::string::npos && l.find(also) != std::string::npos;
        });
    };
    hooks.failNext(GameKitCall::EndTurn, limited);
    ASSERT_TRUE(state->applyGameMove(modeltest::legalMoves(*state)[0], false));
    ASSERT_TRUE(waitFor(settled));
    hooks.failNext(GameKitCall::EndTurn, unreachable);
    ASSERT_TRUE(refresh());
    ASSERT_TRUE(waitFor(settled));
    ASSERT_EQ(linesSaying("submitted move:", "try again later"), 1);
    ASSERT_EQ(linesSaying("submitted move:", "cannot be reached"), 1);
    hooks.failNext(GameKitCall::EndTurn, refusal, 1000);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(refresh());
        ASSERT_TRUE(waitFor(settled));
    }
    EXPECT_EQ(linesSaying("submitted move:", "load it again"), VNHGameStateMaxRefusedTurns) << [&] {
        std::string text;
        for (const auto& l : log.lines()) text += l + "\n";
        return text;
    }();
    EXPECT_EQ(linesSaying("it is not sent again"), 1);
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_TRUE(VNHGameServices::shared().flowServices()->isTurnRefused(*state));
    // The service would take it now; in this run it is not sent again.
    hooks.failNext(GameKitCall::EndTurn, refusal, 0);
    const auto sent = linesSaying("applying move retroactively");
    ASSERT_TRUE(refresh());
    ASSERT_TRUE(waitFor(settled));
    EXPECT_EQ(linesSaying("applying move retroactively"), sent);
    auto again = VNHGameManager::gameManager()->runningGameStateForUUID(uuid);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->playLog().size(), before + 1);  // the move stays with her
    bobs = loadBobsMatch();
    ASSERT_TRUE(bobs);
    EXPECT_FALSE(DWK_isMyTurn(*bobs, bob));
    observer.remove();
}

// A match the player removed while a look at his matches was under way
// (listed, its data not loaded yet), or while an event of it was, is passed
// over: the look goes through, the event tells nothing, nothing is logged as
// a fault, and the match is none of his any more.
TEST_F(ManagerServiceTest, AMatchRemovedWhileALookIsUnderWayIsPassedOver) {
    resolvePlayersFromTheStore();
    std::string uuid;
    ASSERT_TRUE(aliceOnHerTurnInTheInvitedGame(&uuid));
    auto match = manager_->mostRecentGameKitMatchForID(uuid);
    ASSERT_TRUE(match);
    // Removed as far as this session knows, not yet at the service: the list
    // still names it, its data is answered "no such match".
    sessions_[0]->removedMatches()->note(match->matchID());
    platform::LogCapture log;
    ASSERT_TRUE(refresh()) << [&] {
        std::string text;
        for (const auto& l : log.lines()) text += l + "\n";
        return text;
    }();
    EXPECT_FALSE(log.contains("failed with error"));
    EXPECT_EQ(manager_->mostRecentGameKitMatchForID(uuid), nullptr);
    for (const bool ended : {false, true}) {
        const size_t before = VNHAppDelegateServices::shared()->networkActivityCount();
        if (ended)
            manager_->handleMatchEnded(match);
        else
            manager_->handleTurnEventForMatch(match);
        ASSERT_TRUE(waitFor([&] { return VNHAppDelegateServices::shared()->networkActivityCount() <= int64_t(before); }));
        loop().drain();
    }
    EXPECT_FALSE(log.contains("Error handling match update")) << "a removed match's event was taken for a fault";
    EXPECT_EQ(manager_->mostRecentGameKitMatchForID(uuid), nullptr);
}

// A match the service no longer has (it went once nobody listed it) is left
// at once: the way out is done with it, counts as no refusal, and the
// player is told nothing, however often the match is looked at and left; the
// log says that the match is gone, and claims no way out the service took.
TEST_F(ManagerServiceTest, AWayOutOfAMatchTheServiceNoLongerHasIsDoneWithoutAnAlert) {
    resolvePlayersFromTheStore();
    std::string uuid;
    auto gk = aliceOnHerTurnWithHerMatch(&uuid);
    ASSERT_TRUE(gk);
    const std::string alice = manager_->localPlayerID();
    std::vector<std::string> told;
    testsupport::ScopedObserver observer(VNHGameCenterManagerLeaveRefusedNotification, nullptr,
                                         [&](const platform::Notification& n) {
                                             told.push_back(n.userInfo["message"].stringValue());
                                         });
    // Gone from the service, as when no player lists it any more.
    openSqlDatabase(dir_.path() + "/service.sqlite")->transaction(true, [&](SqlTransaction& tx) {
        tx.query("DELETE FROM gs_match_players WHERE match_id = ?", {gk->matchID()});
        tx.query("DELETE FROM gs_matches WHERE match_id = ?", {gk->matchID()});
    });
    platform::LogCapture log;
    for (int look = 0; look < DWK_maxRefusedLeaves + 2; ++look) {
        DWK_quitAndRemove(gk, alice);
        ASSERT_TRUE(waitFor([&] { return linesSaying(log, "DWK_quitAndRemove]_block") > look; })) << "no removal followed";
        ASSERT_TRUE(waitFor([&] { return settled(); }));
    }
    loop().drain();
    EXPECT_EQ(linesSaying(log, "refused the end of the match"), 0) << everything(log);
    EXPECT_EQ(linesSaying(log, "has no such match for the local player any more"), 1) << everything(log);
    EXPECT_EQ(linesSaying(log, "ended match"), 0) << "a way out the service never took is claimed\n" << everything(log);
    EXPECT_TRUE(DWK_mayAskToLeave(*gk));
    EXPECT_TRUE(told.empty()) << told.front();
}

// Two ways out of one match side by side (the matchmaker's list and a look
// at the matches, say): the first ends the match; the second, chosen on the
// match as it was, is not sent, and the log does not say it was taken.
TEST_F(ManagerServiceTest, AWayOutNotSentIsNotSaidToHaveBeenTaken) {
    resolvePlayersFromTheStore();
    std::string uuid;
    auto stale = aliceOnHerTurnWithHerMatch(&uuid);
    ASSERT_TRUE(stale);
    const std::string alice = manager_->localPlayerID();
    std::shared_ptr<TurnBasedMatch> fresh;
    TurnBasedMatch::loadMatchWithID(
        stale->matchID(),
        [&](std::shared_ptr<TurnBasedMatch> m, std::optional<platform::Error>) {
            platform::dispatchAsyncMain([&, m] { fresh = m ? m : std::make_shared<TurnBasedMatch>(ServiceMatch{}, sessions_[0]); });
        },
        sessions_[0]);
    ASSERT_TRUE(waitFor([&] { return fresh != nullptr; }));
    ASSERT_FALSE(fresh->matchID().empty());
    platform::LogCapture log;
    DWK_quitAndRemove(fresh, alice);
    ASSERT_TRUE(waitFor([&] { return linesSaying(log, "DWK_quitAndRemove]_block") == 1 && settled(); }));
    DWK_quitAndRemove(stale, alice);
    ASSERT_TRUE(waitFor([&] { return linesSaying(log, "DWK_quitAndRemove]_block") == 2 && settled(); }));
    loop().drain();
    EXPECT_EQ(linesSaying(log, "is not sent"), 1) << everything(log);
    EXPECT_EQ(linesSaying(log, "ended match"), 1) << everything(log);
    EXPECT_EQ(linesSaying(log, "refused"), 0) << everything(log);
}

// The service refuses every way out of a match (not a failure to reach it):
// however often the match is looked at and left, the app asks only so often,
// then closes the game on this computer and tells the player once. A way out
// the service did not judge counts for nothing: one that did not reach it,
// one it asked to be made later (a limit), one made with a sign-in it no
// longer knew (the app signs in anew).
TEST_F(ManagerServiceTest, ALeaveTheServiceKeepsRefusingIsAskedABoundedNumberOfTimesAndThePlayerIsTold) {
    resolvePlayersFromTheStore();
    std::string uuid;
    std::shared_ptr<VNHGameState> state;
    auto gk = aliceOnHerTurnWithHerMatch(&uuid, &state);
    ASSERT_TRUE(gk);
    const std::string alice = manager_->localPlayerID();
    std::vector<std::string> told;
    testsupport::ScopedObserver observer(VNHGameCenterManagerLeaveRefusedNotification, nullptr,
                                         [&](const platform::Notification& n) {
                                             told.push_back(n.userInfo["title"].stringValue() + " | " +
                                                            n.userInfo["message"].stringValue());
                                         });
    auto& hooks = sessions_[0]->testHooks();
    const auto refusal = gameKitError(GameServiceErrorInvalidParameter, "refused for the test");
    platform::LogCapture log;
    const auto linesSaying = [&](const char* text) {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [text](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    const platform::Error notJudged[] = {
        gameKitError(GameServiceErrorCommunicationsFailure, "the game service cannot be reached"),
        gameKitError(GameServiceError{GameServiceErrorCommunicationsFailure, "too many today; try again later",
                                      kGameServiceRateLimitCode}),
        gameKitError(GameServiceErrorNotAuthenticated, "not signed in"),
    };
    for (const auto& error : notJudged) {
        SCOPED_TRACE(error.description());
        const auto before = linesSaying("did not go through for now");
        hooks.failNext(GameKitCall::EndMatch, error);
        DWK_quitAndRemove(gk, alice);
        ASSERT_TRUE(waitFor([&] { return linesSaying("did not go through for now") > before; }));
        // A sign-in the service no longer knew is made anew first.
        ASSERT_TRUE(waitFor([&] { return manager_->isLocalPlayerAuthenticated() && !manager_->isSigningIn() && settled(); }));
        ASSERT_EQ(manager_->localPlayerID(), alice);
    }
    EXPECT_EQ(linesSaying("the game service refused the end of the match"), 0);
    hooks.failNext(GameKitCall::EndMatch, refusal, 1000);
    // A look that asks waits for its answer; once the app asks no more, a
    // look sends nothing.
    for (int look = 0; look < 6; ++look) {
        const bool asks = DWK_mayAskToLeave(*gk);
        const auto before = linesSaying("refused the end of the match");
        DWK_quitAndRemove(gk, alice);
        if (asks) {
            ASSERT_TRUE(waitFor([&] { return linesSaying("refused the end of the match") > before; }));
        }
    }
    EXPECT_EQ(linesSaying("the game service refused the end of the match"), DWK_maxRefusedLeaves) << [&] {
        std::string text;
        for (const auto& l : log.lines()) text += l + "\n";
        return text;
    }();
    EXPECT_EQ(linesSaying("asks the game service no more"), 1);
    EXPECT_FALSE(DWK_mayAskToLeave(*gk));
    ASSERT_EQ(told.size(), 1u);
    const std::string opponent = state->opponentGamePlayer()->playerName();
    EXPECT_EQ(told[0], platform::localized("GAME_SERVICE_LEAVE_REFUSED_TITLE") + " | " +
                           platform::format(platform::localized("GAME_SERVICE_LEAVE_REFUSED_MESSAGE"), opponent));
    // Closed here: no list offers it as running, and no look asks again (a
    // call would be refused and counted; the second look's answer comes after
    // whatever the first asked) nor says again that the app asks no more.
    EXPECT_EQ(VNHGameManager::gameManager()->runningGameStateForUUID(uuid), nullptr);
    auto stored = VNHGameManager::gameManager()->persistentGameForUUID(uuid, 0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rematchState(), RematchStateClosed);
    for (int look = 0; look < 2; ++look) {
        ASSERT_TRUE(refresh());
        ASSERT_TRUE(waitFor([&] { return settled(); }));
    }
    EXPECT_EQ(linesSaying("the game service refused the end of the match"), DWK_maxRefusedLeaves);
    EXPECT_EQ(linesSaying("starts again"), 1);
    hooks.failNext(GameKitCall::EndMatch, refusal, 0);
    observer.remove();
}

TEST_F(ManagerServiceTest, TheCompanionsCacheThePlayerAndAdoptTheLeaderboardsOncePerSignIn) {
    DWKGKCachedPlayer::resetPathsForTesting();
    struct Restore {
        ~Restore() {
            VNHPlayerGameCenterServices::setShared(nullptr);
            VNHAchievementManager::setGameCenter(nullptr);
            VNHAchievementManager::resetSharedInstance();
            DWKGKCachedPlayer::resetPathsForTesting();
        }
    } restore;
    manager_ = std::make_shared<VNHGameCenterManager>(sessions_[0]);
    manager_->installIntoApp();
    std::atomic<int> loads{0};
    std::atomic<bool> failToday{true};
    manager_->installPlayerCompanions([&](const std::string& board, int scope, const std::string&,
                                          VNHLeaderboardReconciler::ScoreCompletion completion) {
        ++loads;
        if (failToday && scope == 0 && board == "VNHOnlineGamesWon")
            completion({}, platform::Error{"GKErrorDomain", 3, {}});
        else
            completion({}, std::nullopt);  // no score yet
    });
    manager_->start();
    ASSERT_TRUE(waitFor([&] { return loads == 30 && DWKGKTurnBasedMatchesRefreshRun::runsInProgress() == 0; }));
    const std::string alice = manager_->localPlayerID();

    // The signed-in player is cached on disk and known to the records. His
    // player is loaded and his file written on threads of their own, beside
    // the leaderboards' loads: waited for.
    const std::string cacheFile = DWKGKCachedPlayer::pathForCachedPlayerDictForID(alice);
    EXPECT_TRUE(waitFor([&] { return platform::fileExists(cacheFile); })) << "no cache file at " << cacheFile;
    std::shared_ptr<VNHCachedGameCenterPlayer> cached;
    ASSERT_TRUE(waitFor([&] { return (cached = VNHPlayerGameCenterServices::shared()->cachedPlayerForPlayerID(alice)) != nullptr; }));
    EXPECT_EQ(cached->alias(), "alice");

    // Both records were loaded; the online one failed a request and is
    // loaded again at the next refresh, the local one is done for this sign-in.
    platform::RunLoop::main().drain();
    EXPECT_TRUE(manager_->localGamesScoreUpdateDone());
    EXPECT_FALSE(manager_->onlineGamesScoreUpdateDone());
    failToday = false;
    ASSERT_TRUE(refresh());
    ASSERT_TRUE(waitFor([&] { return loads == 45; }));
    platform::RunLoop::main().drain();
    EXPECT_TRUE(manager_->onlineGamesScoreUpdateDone());
    ASSERT_TRUE(refresh());
    platform::RunLoop::main().drain();
    EXPECT_EQ(loads, 45);

    // A record naming a player nobody here knows yet: a placeholder at once,
    // which takes the player's name once the cache has loaded him.
    bool bobIn = false;
    sessions_[1]->localPlayer()->authenticateWithCompletionHandler([&](std::optional<platform::Error>) { bobIn = true; });
    ASSERT_TRUE(waitFor([&] { return bobIn; }));
    auto previousDirectory = VNHStoredPlayerDirectory::install();
    auto bob = VNHGameServices::shared().playerDirectory()->ensuredPlayerForGameCenterID(
        sessions_[1]->localPlayer()->playerID());
    VNHGameServices::shared().setPlayerDirectory(previousDirectory);
    ASSERT_TRUE(bob);
    EXPECT_NE(bob->name(), "bob");
    EXPECT_TRUE(waitFor([&] { return bob->name() == "bob"; }));
}

}  // namespace
