// The manager's refresh timing on the virtual clock, its match comparison, the
// match questions every part asks, and the guarded retry of a refused end.
#include <gtest/gtest.h>

#include <future>

#include "online/DWKGameKitAdditions.h"
#include "online/VNHGameCenterManager.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/GameServiceTestSupport.h"
#include "support/TestSupport.h"

using namespace platform::gamekit;

namespace {

// Shared base for all the tests here. Matches are assembled from plain service records, so the
// timing and match-question tests need no service, and time moves only through
// RunLoop::main().advance(), which makes exact interval boundaries testable.
class GameCenterManagerTest : public testsupport::VirtualClockTest {
protected:
    std::shared_ptr<TurnBasedMatch> makeMatch(const std::string& id, int status,
                                              std::vector<ServiceParticipant> participants, int current = 0,
                                              std::shared_ptr<GameKitSession> session = nullptr) {
        ServiceMatch m;
        m.matchID = id;
        m.status = status;
        // This date is also the fallback that DWK_lastTurnDate returns when no seat carries a turn
        // date, which MatchQuestions relies on.
        m.creationDate = 100;
        m.message = "3 cards vs bob";
        m.currentIndex = current;
        m.participants = std::move(participants);
        return std::make_shared<TurnBasedMatch>(m, session);
    }
    // The default status 4 is the one the state table below treats as an active player; 2 stands
    // for declined, 3 for still matching and 5 for done.
    static ServiceParticipant seat(const std::string& id, int status = 4, std::optional<double> last = std::nullopt) {
        ServiceParticipant p;
        p.playerID = id;
        p.status = status;
        p.lastTurnDate = last;
        return p;
    }
};

TEST_F(GameCenterManagerTest, RefreshIntervalFollowsScreenAndPushEvidence) {
    auto manager = std::make_shared<VNHGameCenterManager>(nullptr);
    EXPECT_EQ(manager->proposedRefreshRunTimeInterval(), 20.0);  // no evidence yet
    manager->setPlayerIsInOnlineGame(true);
    EXPECT_EQ(manager->proposedRefreshRunTimeInterval(), 15.0);
    // The evidence is recorded at time zero while the game screen still decides the interval. It
    // is kept rather than dropped, which is why leaving the screen below yields 60 and not 20.
    manager->takeNoteOfSuccessfulPushNotification();
    EXPECT_EQ(manager->proposedRefreshRunTimeInterval(), 15.0);  // the screen wins whatever the push state
    manager->setPlayerIsInOnlineGame(false);
    EXPECT_EQ(manager->proposedRefreshRunTimeInterval(), 60.0);
    platform::RunLoop::main().advance(20.0);
    EXPECT_EQ(manager->proposedRefreshRunTimeInterval(), 60.0);  // exactly 20 s old is still fresh
    EXPECT_EQ(manager->pushNotificationsState(), PushStateWorking);
    // The push is now 20.5 s old, past the 20 s limit, so the interval falls from 60 back to 20
    // and the state changes with it, without any new event.
    platform::RunLoop::main().advance(0.5);
    EXPECT_EQ(manager->proposedRefreshRunTimeInterval(), 20.0);
    EXPECT_EQ(manager->pushNotificationsState(), PushStateUnreliable);
    manager->takeNoteOfSuccessfulPushNotification();
    // Resigning active discards the evidence at once: the push noted just before is 0 s old, yet
    // the state is unreliable again.
    manager->applicationWillResignActiveNotification();
    EXPECT_EQ(manager->pushNotificationsState(), PushStateUnreliable);
    EXPECT_EQ(manager->proposedRefreshRunTimeInterval(), 20.0);
}

TEST_F(GameCenterManagerTest, ExpressNotificationOnlyForTheFirstEventSoonAfterActivation) {
    auto manager = std::make_shared<VNHGameCenterManager>(nullptr);
    int posted = 0;
    int token = 0;
    platform::NotificationCenter::defaultCenter().addObserver(&token, "Express", nullptr,
                                                              [&](const platform::Notification&) { ++posted; });
    platform::Notification express;
    express.name = "Express";
    platform::LogCapture log;
    // Activation arms a single express post and starts its age. The first event, 19 s later, uses
    // it up; the second is dropped.
    manager->applicationDidBecomeActiveNotification();
    platform::RunLoop::main().advance(19.0);
    manager->postExpressNotificationIfAdequate(express);
    manager->postExpressNotificationIfAdequate(express);  // the flag was used
    EXPECT_EQ(posted, 1);
    manager->applicationDidBecomeActiveNotification();
    // The age counts from the latest activation: 44 s have passed since the first one, but the log
    // reports 25.00. That is too long ago, so neither call posts and the count stays at 1.
    platform::RunLoop::main().advance(25.0);
    manager->postExpressNotificationIfAdequate(express);
    manager->postExpressNotificationIfAdequate(express);
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(log.contains("activationWasTooLongAgo 25.00 s"));
    // The notification center is shared by the whole process and the observer captures the local
    // counter by reference, so it must be removed before this function returns.
    platform::NotificationCenter::defaultCenter().removeObserver(&token);
}

TEST_F(GameCenterManagerTest, MatchQuestions) {
    EXPECT_EQ(DWK_matchUUID(*makeMatch(std::string(36, 'a'), 1, {})), std::string(36, 'a'));
    // A 40-character id loses its first four characters: only the trailing 36 are the UUID. An id
    // of exactly 36 comes back whole.
    EXPECT_EQ(DWK_matchUUID(*makeMatch("xyzw" + std::string(36, 'b'), 1, {})), std::string(36, 'b'));

    struct Case {
        const char* name;
        int status;
        // Seat order and status both vary on purpose. An open seat (3) beside a declined one (2)
        // still gives a matching state, while an open seat beside a finished one (5) leaves one
        // player.
        std::vector<int> seats;
        VNHMatchState expected;
    } cases[] = {
        {"matching match", 3, {4, 5}, MatchStateMatching},
        {"both active", 1, {4, 4}, MatchStateRunning},
        {"one declined", 1, {4, 2}, MatchStateOnePlayerLeft},
        {"declined then matching", 1, {2, 3}, MatchStateMatching},
        {"matching then done", 1, {3, 5}, MatchStateOnePlayerLeft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ServiceParticipant> seats;
        // The size is read before the push, so the ids run G:0, G:1 and stay distinct within a
        // match.
        for (int s : c.seats) seats.push_back(seat("G:" + std::to_string(seats.size()), s));
        EXPECT_EQ(DWK_matchState(*makeMatch("m", c.status, seats)), c.expected);
    }

    // The second seat is still unfilled and has an empty player id. It must nevertheless be found
    // as the opponent, at index 1.
    auto open = makeMatch("m", 1, {seat("G:1"), seat("", 3)});
    auto opponent = DWK_opponentParticipant(*open, "G:1");
    ASSERT_TRUE(opponent);
    EXPECT_EQ(opponent->index(), 1);
    EXPECT_TRUE(DWK_isMyTurn(*open, "G:1"));
    EXPECT_FALSE(DWK_isMyTurn(*open, ""));  // nobody signed in
    EXPECT_EQ(DWK_lastTurnDate(*open).secondsSince1970, 100);
    // The later of the two turn dates wins: 300 over 200, and over the creation date of 100.
    auto dated = makeMatch("m", 1, {seat("G:1", 4, 300.0), seat("G:2", 4, 200.0)});
    EXPECT_EQ(DWK_lastTurnDate(*dated).secondsSince1970, 300);
    platform::LogCapture log;
    EXPECT_FALSE(DWK_myParticipant(*open, "G:9"));
    EXPECT_TRUE(log.contains("Games without me should not exist!"));
}

TEST_F(GameCenterManagerTest, MatchComparison) {
    auto base = makeMatch("m", 1, {seat("G:1", 4, 10.0), seat("G:2", 4)});
    // The two matches are separate objects with equal contents, so equality must come from the
    // fields and not from identity. The following lines vary the current index, the status, one
    // turn date and the number of seats.
    EXPECT_FALSE(VNHGameCenterManager::matchDiffersFromMatch(*base, *makeMatch("m", 1, {seat("G:1", 4, 10.0), seat("G:2", 4)})));
    EXPECT_TRUE(VNHGameCenterManager::matchDiffersFromMatch(*base, *makeMatch("m", 1, {seat("G:1", 4, 10.0), seat("G:2", 4)}, 1)));
    EXPECT_TRUE(VNHGameCenterManager::matchDiffersFromMatch(*base, *makeMatch("m", 2, {seat("G:1", 4, 10.0), seat("G:2", 4)})));
    EXPECT_TRUE(VNHGameCenterManager::matchDiffersFromMatch(*base, *makeMatch("m", 1, {seat("G:1", 4, 11.0), seat("G:2", 4)})));
    EXPECT_TRUE(VNHGameCenterManager::matchDiffersFromMatch(*base, *makeMatch("m", 1, {seat("G:1", 4, 10.0)})));
    auto ended = makeMatch("m", 2, {seat("G:1", 5), seat("G:2", 5)}, -1);
    EXPECT_TRUE(VNHGameCenterManager::matchDiffersFromMatch(*ended, *ended));  // an ended match always counts as changed
}

// Adds a session whose database and secret file live in a temporary directory. The session is shut
// down and released in TearDown, before the base fixture is torn down and before the directory
// member is destroyed.
class SessionTest : public GameCenterManagerTest {
protected:
    void SetUp() override {
        GameCenterManagerTest::SetUp();
        GameKitSession::Configuration c;
        c.service = dir_.path() + "/service.sqlite";
        c.playerName = "alice";
        c.secretFile = dir_.path() + "/alice.secret";
        session_ = GameKitSession::make(c);
    }
    void TearDown() override {
        session_->shutdown();
        session_.reset();
        GameCenterManagerTest::TearDown();
    }
    testsupport::TempDir dir_;
    std::shared_ptr<GameKitSession> session_;
};

TEST_F(SessionTest, RefreshWhileSignedOutReportsNo) {
    auto manager = std::make_shared<VNHGameCenterManager>(session_);
    // The session's worker is held until the check: the failed refresh asks
    // for a sign-in, which, answered at once, would start the session's own
    // timer for its events.
    gamekittest::HeldWorker held(*session_);
    // Left empty until the handler runs, so a handler that was never called can be told from one
    // that reported false.
    std::optional<bool> reported;
    platform::LogCapture log;
    manager->refreshTurnBasedMatchesWithCompletionHandler([&](bool success) { reported = success; });
    platform::RunLoop::main().drain();
    // The count must be taken before the worker is released; afterwards the session's own timer
    // could be included.
    const size_t timers = platform::RunLoop::main().pendingTimerCount();
    held.release();
    ASSERT_TRUE(reported.has_value());
    EXPECT_FALSE(*reported);
    EXPECT_TRUE(log.contains("DWKGKTurnBasedMatchesRefreshRun failed with error"));
    EXPECT_EQ(timers, 0u);  // no refresh is scheduled while signed out
}

TEST_F(SessionTest, RefusedEndIsRetriedOnceWithUndecidedParticipantsLost) {
    // The third seat gets no outcome, which makes the first attempt to end the match fail. The
    // helper then fills only that gap with 3 and tries again, leaving the outcome 1 of the first
    // seat untouched.
    auto match = makeMatch("m", 1, {seat("G:1"), seat("G:2"), seat("G:3")}, 0, session_);
    match->participants()[0]->setMatchOutcome(1);
    match->participants()[1]->setMatchOutcome(6);
    platform::LogCapture log;
    // Shared with the completion, so the promise stays alive even if the wait below times out and
    // the test returns first. A second call of the completion would throw, because a promise can
    // be set only once.
    auto done = std::make_shared<std::promise<void>>();
    DWK_endMatchInTurnRetryingOnce(match, {}, "-[Test end]", [done](std::optional<platform::Error>) { done->set_value(); });
    EXPECT_TRUE(log.contains("-[Test end] exception:"));
    EXPECT_TRUE(log.contains("  Participant: "));
    EXPECT_EQ(match->participants()[2]->matchOutcome(), 3);
    EXPECT_EQ(match->participants()[0]->matchOutcome(), 1);
    // The retry reached the service (which does not know this match).
    EXPECT_EQ(done->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST_F(SessionTest, ASecondRefusalIsLoggedAndTheMatchLeftForLater) {
    auto match = makeMatch("m", 1, {seat("G:1"), seat("G:2")}, 0, session_);
    match->participants()[0]->setMatchOutcome(2);
    match->participants()[1]->setMatchOutcome(4);
    // Every seat already has an outcome, so the refusals come from this hook alone. Two of them
    // cover the first attempt and its retry.
    session_->testHooks().setEndMatchRaises(2);
    platform::LogCapture log;
    bool completed = false;
    // The second exception must stay inside the helper, which logs it under its own "on retry"
    // text instead of passing it to the caller.
    EXPECT_NO_THROW(DWK_endMatchInTurnRetryingOnce(match, {}, "-[Test end]",
                                                   [&](std::optional<platform::Error>) { completed = true; }));
    EXPECT_TRUE(log.contains("-[Test end] exception:"));
    EXPECT_TRUE(log.contains("-[Test end] exception on retry:"));
    // Draining gives a queued completion its chance to run, so the check below does not pass
    // merely because it came too early.
    platform::RunLoop::main().drain();
    EXPECT_FALSE(completed);  // nothing was sent; the next refresh finds the match again
}

}  // namespace
