// Two players play a whole match through the client layer: on one SQLite
// service file (the embedded service, push by the run loop's change check),
// against a service in this process over HTTP, and against `expeditions
// game-service` processes over HTTP and HTTPS (push by long poll).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "GameServiceTestSupport.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Utf8.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/TurnBasedEventHandler.h"
#include "platform/gamekit/TurnBasedMatch.h"
#include "platform/gamekit/service/GameServiceServer.h"
#include "support/ServiceServer.h"
#include "support/TestSupport.h"

using namespace platform::gamekit;
using platform::Bytes;
using platform::Error;

namespace {

enum class Transport { Embedded, Http, Process, ProcessTls, TwoProcessesOnPostgres };

// Waits (off the main thread's loop) for a completion that runs on a worker.
template <class T>
struct Waiter {
    std::promise<T> promise;
    std::future<T> future = promise.get_future();
    T get() {
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get();
    }
};

// Whether the match has it the player's turn.
bool hasTheTurn(const TurnBasedMatch& match, const std::string& playerID) {
    auto current = match.currentParticipant();
    return current && current->playerID() == playerID;
}

std::optional<Error> perform(const std::function<void(TurnBasedMatch::ErrorCompletion)>& call) {
    auto waiter = std::make_shared<Waiter<std::optional<Error>>>();
    call([waiter](std::optional<Error> error) {
        EXPECT_FALSE(platform::isMainThread());
        waiter->promise.set_value(error);
    });
    return waiter->get();
}

// The match as the session loads it now (null when it cannot).
std::shared_ptr<TurnBasedMatch> loadMatch(const std::shared_ptr<GameKitSession>& session, const std::string& id) {
    Waiter<std::shared_ptr<TurnBasedMatch>> w;
    TurnBasedMatch::loadMatchWithID(
        id, [&](std::shared_ptr<TurnBasedMatch> m, std::optional<Error>) { w.promise.set_value(m); }, session);
    return w.get();
}

struct Recorder : TurnBasedEventHandlerDelegate {
    std::vector<std::string> log;
    std::shared_ptr<TurnBasedMatch> last;
    void handleInviteFromGameCenter(const std::vector<std::string>& ids) override {
        EXPECT_TRUE(platform::isMainThread());
        log.push_back("invite:" + (ids.empty() ? std::string() : ids[0]));
    }
    void handleTurnEventForMatch(const std::shared_ptr<TurnBasedMatch>& match) override {
        EXPECT_TRUE(platform::isMainThread());
        log.push_back("turn");
        last = match;
    }
    void handleMatchEnded(const std::shared_ptr<TurnBasedMatch>& match) override {
        EXPECT_TRUE(platform::isMainThread());
        log.push_back("ended");
        last = match;
    }
};

class GameKitClientTest : public testsupport::VirtualClockTest, public ::testing::WithParamInterface<Transport> {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        std::string file = dir_.path() + "/service.sqlite";
        std::string url, secondURL;
        switch (GetParam()) {
        case Transport::Embedded: break;
        case Transport::Http: {
            auto core = std::make_shared<GameServiceCore>(openSqlDatabase(file), fastHashing());
            server_ = std::make_unique<GameServiceServer>(core, GameServiceServer::Options{});
            std::string error;
            ASSERT_TRUE(server_->start(&error)) << error;
            url = "http://127.0.0.1:" + std::to_string(server_->port());
            break;
        }
        case Transport::Process:
        case Transport::ProcessTls: {
            std::vector<std::string> extra;
            if (GetParam() == Transport::ProcessTls) {
                ASSERT_TRUE(gamekittest::makeCertificate(dir_.path(), &certificate_, &key_));
                extra = {"--tls-cert", certificate_, "--tls-key", key_};
            }
            process_ = std::make_unique<gamekittest::ServiceProcess>(file, extra);
            url = process_->url();
            ASSERT_FALSE(url.empty());
            break;
        }
        case Transport::TwoProcessesOnPostgres: {
            // Alice talks to one process, Bob to another; a turn crosses by NOTIFY.
            auto& server = gamekittest::PostgresServer::shared();
            if (!server.available()) GTEST_SKIP() << server.unavailableReason();
            std::string database = server.newDatabase();
            ASSERT_FALSE(database.empty());
            process_ = std::make_unique<gamekittest::ServiceProcess>(database);
            second_ = std::make_unique<gamekittest::ServiceProcess>(database);
            url = process_->url();
            secondURL = second_->url();
            ASSERT_FALSE(url.empty());
            ASSERT_FALSE(secondURL.empty());
            break;
        }
        }
        for (const char* name : {"alice", "bob"}) {
            GameKitSession::Configuration c;
            c.service = url.empty() ? file : url;
            if (!secondURL.empty() && std::string(name) == "bob") c.service = secondURL;
            c.playerName = name;
            c.secretFile = dir_.path() + "/" + name + ".secret";
            c.caFile = certificate_;
            if (std::string(name) == "alice") alice_ = c;
            sessions_.push_back(GameKitSession::make(c));
            recorders_.push_back(std::make_shared<Recorder>());
            sessions_.back()->eventHandler()->setDelegate(recorders_.back());
        }
    }
    void TearDown() override {
        for (auto& s : sessions_) s->shutdown();
        sessions_.clear();
        server_.reset();
        process_.reset();
        second_.reset();
        VirtualClockTest::TearDown();
    }
    static GameServiceCore::Options fastHashing() {
        GameServiceCore::Options o;
        o.pbkdf2Iterations = 1000;
        return o;
    }

    void signIn(size_t who) {
        std::vector<std::string> order;
        auto player = sessions_[who]->localPlayer();
        platform::NotificationCenter::defaultCenter().addObserver(
            this, kPlayerAuthenticationDidChangeNotificationName, player.get(),
            [&](const platform::Notification&) { order.push_back("notification"); });
        bool done = false;
        player->authenticateWithCompletionHandler([&](std::optional<Error> error) {
            EXPECT_TRUE(platform::isMainThread());
            EXPECT_FALSE(error) << (error ? error->description() : "");
            order.push_back("handler");
            done = true;
        });
        ASSERT_TRUE(loop().runUntil([&] { return done; }, 20));
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        EXPECT_EQ(order, (std::vector<std::string>{"notification", "handler"}));
        EXPECT_TRUE(player->isAuthenticated());
        EXPECT_EQ(player->playerID().rfind("G:", 0), 0u);
    }

    // Lets the run loop's change check run and waits for the player's delegate to hear `count` events.
    void awaitEvents(size_t who, size_t count) {
        advance(1.0);
        ASSERT_TRUE(loop().runUntil([&] { return recorders_[who]->log.size() >= count; }, 20))
            << "player " << who << " heard " << recorders_[who]->log.size() << " events";
    }

    std::shared_ptr<TurnBasedMatch> load(size_t who, const std::string& id) { return loadMatch(sessions_[who], id); }
    // An auto-match: a new one with an open seat, or the seat of an open one.
    std::shared_ptr<TurnBasedMatch> findAny(size_t who) {
        Waiter<std::shared_ptr<TurnBasedMatch>> found;
        TurnBasedMatch::findMatchForRequest(
            MatchRequest{}, [&](auto m, auto) { found.promise.set_value(m); }, sessions_[who]);
        return found.get();
    }

    // Both signed in and friends, Alice invites Bob; her match, once he heard of it.
    std::shared_ptr<TurnBasedMatch> aliceInvitesBob() {
        signIn(0);
        signIn(1);
        if (!gamekittest::makeFriends(*sessions_[0], *sessions_[1])) return nullptr;
        MatchRequest request;
        request.playersToInvite = {sessions_[1]->localPlayer()->playerID()};
        Waiter<std::shared_ptr<TurnBasedMatch>> found;
        TurnBasedMatch::findMatchForRequest(
            request, [&](auto m, auto) { found.promise.set_value(m); }, sessions_[0]);
        auto match = found.get();
        awaitEvents(1, 1);
        return match;
    }

    testsupport::TempDir dir_;
    std::string certificate_, key_;
    std::unique_ptr<GameServiceServer> server_;
    std::unique_ptr<gamekittest::ServiceProcess> process_, second_;
    std::vector<std::shared_ptr<GameKitSession>> sessions_;
    std::vector<std::shared_ptr<Recorder>> recorders_;
    GameKitSession::Configuration alice_;  // how Alice's session was made
};

TEST_P(GameKitClientTest, TwoPlayersPlayAWholeMatch) {
    signIn(0);
    signIn(1);
    auto alice = sessions_[0]->localPlayer();
    auto bob = sessions_[1]->localPlayer();

    // Invitations go to friends only: before they are, Alice's is refused
    // (403 on the wire), and Bob hears nothing.
    Waiter<std::optional<Error>> refusal;
    MatchRequest early;
    early.playersToInvite = {bob->playerID()};
    TurnBasedMatch::findMatchForRequest(
        early, [&](std::shared_ptr<TurnBasedMatch>, std::optional<Error> e) { refusal.promise.set_value(e); },
        sessions_[0]);
    const auto refused = refusal.get();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, GameServiceErrorInvitationsDisabled);
    ASSERT_TRUE(gamekittest::makeFriends(*sessions_[0], *sessions_[1]));

    // Alice invites Bob; Bob hears of it.
    Waiter<std::shared_ptr<TurnBasedMatch>> found;
    MatchRequest request;
    request.playersToInvite = {bob->playerID()};
    TurnBasedMatch::findMatchForRequest(
        request, [&](std::shared_ptr<TurnBasedMatch> m, std::optional<Error> e) {
            EXPECT_FALSE(e);
            found.promise.set_value(m);
        },
        sessions_[0]);
    auto match = found.get();
    ASSERT_TRUE(match);
    EXPECT_EQ(match->matchID().size(), 36u);
    EXPECT_EQ(match->currentParticipant()->playerID(), alice->playerID());
    EXPECT_EQ(match->participants()[1]->status(), ParticipantStatusInvited);
    awaitEvents(1, 1);
    EXPECT_EQ(recorders_[1]->log[0], "invite:" + alice->playerID());

    // They take turns; each turn reaches the other as a turn event with the new data.
    auto mine = match;
    size_t heard[2] = {0, 1};
    for (int turn = 0; turn < 6; ++turn) {
        size_t me = turn % 2, other = 1 - me;
        Bytes data(100 + turn, uint8_t(turn));
        mine->setMessage("turn " + std::to_string(turn));
        auto next = mine->participants()[other];
        ASSERT_FALSE(perform([&](auto done) { mine->endTurnWithNextParticipant(next, data, done); }));
        EXPECT_EQ(mine->currentParticipant()->index(), int(other));
        awaitEvents(other, ++heard[other]);
        EXPECT_EQ(recorders_[other]->log.back(), "turn");
        auto theirs = recorders_[other]->last;
        EXPECT_EQ(theirs->matchID(), match->matchID());
        EXPECT_EQ(theirs->message(), "turn " + std::to_string(turn));
        EXPECT_EQ(theirs->currentParticipant()->playerID(), sessions_[other]->localPlayer()->playerID());
        Waiter<Bytes> loaded;
        theirs->loadMatchData([&](Bytes d, std::optional<Error>) { loaded.promise.set_value(d); });
        EXPECT_EQ(loaded.get(), data);
        // Out of turn, the player who just moved is refused and nothing changes.
        auto refused = perform([&](auto done) { mine->endTurnWithNextParticipant(next, {1}, done); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->domain, kGameKitErrorDomain);
        EXPECT_EQ(refused->code, GameServiceErrorInvalidTurn);
        mine = theirs;
    }
    EXPECT_EQ(recorders_[0]->log.size(), heard[0]);  // nobody hears his own turns

    // Alice ends it: not while Bob's outcome is undecided.
    auto participants = mine->participants();
    participants[0]->setMatchOutcome(MatchOutcomeWon);
    EXPECT_THROW(mine->endMatchInTurnWithMatchData({42}, nullptr), TurnBasedMatchException);
    participants[1]->setMatchOutcome(MatchOutcomeLost);
    ASSERT_FALSE(perform([&](auto done) { mine->endMatchInTurnWithMatchData({42}, done); }));
    EXPECT_EQ(mine->status(), MatchStatusEnded);
    EXPECT_FALSE(mine->currentParticipant());
    awaitEvents(1, heard[1] + 1);
    EXPECT_EQ(recorders_[1]->log.back(), "ended");
    EXPECT_EQ(recorders_[1]->last->participants()[1]->matchOutcome(), MatchOutcomeLost);

    // Each removes it from his own list.
    ASSERT_FALSE(perform([&](auto done) { mine->removeWithCompletionHandler(done); }));
    Waiter<size_t> counts[2];
    for (size_t who = 0; who < 2; ++who)
        TurnBasedMatch::loadMatches([&, who](auto list, auto) { counts[who].promise.set_value(list.size()); },
                                    sessions_[who]);
    EXPECT_EQ(counts[0].get(), 0u);
    EXPECT_EQ(counts[1].get(), 1u);
}

TEST_P(GameKitClientTest, QuittingOutOfTurnAndDecliningReachTheOther) {
    auto match = aliceInvitesBob();
    ASSERT_TRUE(match);
    auto bobs = load(1, match->matchID());
    ASSERT_FALSE(perform([&](auto done) { bobs->declineInviteWithCompletionHandler(done); }));
    EXPECT_EQ(bobs->participants()[1]->status(), ParticipantStatusDeclined);
    awaitEvents(0, 1);
    EXPECT_EQ(recorders_[0]->last->participants()[1]->status(), ParticipantStatusDeclined);
    // Out of the match already, he has nothing left to leave: a second
    // decline, a quit or an end of the match is done without a word to the
    // service (which would refuse each).
    platform::LogCapture log;
    EXPECT_FALSE(perform([&](auto done) { bobs->declineInviteWithCompletionHandler(done); }));
    EXPECT_FALSE(perform([&](auto done) { bobs->participantQuitOutOfTurnWithOutcome(MatchOutcomeQuit, done); }));
    EXPECT_EQ(bobs->participants()[1]->status(), ParticipantStatusDeclined);
    EXPECT_TRUE(log.contains("the local player is out of it already"));
    EXPECT_EQ(load(1, match->matchID())->version(), bobs->version()) << "a call went out";
}

// A way out chosen on a match object that, before the call's turn came,
// learnt of another player's change is not sent: that change may leave
// another way (Bob's turn came back to Alice, whose quit out of turn the
// service would refuse). The caller is told, the object shows the match as
// it is now, and the way out chosen on that goes through.
TEST_P(GameKitClientTest, AWayOutChosenOnAnOvertakenVersionIsNotSent) {
    signIn(0);
    signIn(1);
    auto opened = findAny(0);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(findAny(1));
    const std::string id = opened->matchID();
    ASSERT_FALSE(perform([&](auto done) { opened->endTurnWithNextParticipant(opened->participants()[1], {1}, done); }));
    auto bobs = load(1, id);
    ASSERT_FALSE(perform([&](auto done) { bobs->endTurnWithNextParticipant(bobs->participants()[0], {2}, done); }));
    // Alice's object still has it Bob's turn; a load queued ahead of her
    // quit brings the turn back to her.
    ASSERT_FALSE(hasTheTurn(*opened, sessions_[0]->localPlayer()->playerID()));
    platform::LogCapture log;
    std::optional<Error> quit;
    {
        gamekittest::HeldWorker held(*sessions_[0]);
        Waiter<Bytes> loaded;
        opened->loadMatchData([&](Bytes data, std::optional<Error>) { loaded.promise.set_value(data); });
        auto answer = std::make_shared<Waiter<std::optional<Error>>>();
        opened->participantQuitOutOfTurnWithOutcome(MatchOutcomeQuit,
                                                    [answer](std::optional<Error> e) { answer->promise.set_value(e); });
        held.release();
        EXPECT_EQ(loaded.get(), Bytes{2});
        quit = answer->get();
    }
    ASSERT_TRUE(quit) << "the quit out of turn went out on her turn";
    EXPECT_EQ(quit->code, GameServiceErrorInvalidState);
    EXPECT_NE(quit->description().find("not sent"), std::string::npos) << quit->description();
    EXPECT_TRUE(hasTheTurn(*opened, sessions_[0]->localPlayer()->playerID()));
    ASSERT_FALSE(perform([&](auto done) {
        opened->participantQuitInTurnWithOutcome(MatchOutcomeQuit, opened->participants()[1], {3}, done);
    }));
    EXPECT_EQ(load(1, id)->participants()[0]->status(), ParticipantStatusDone);
    if (GetParam() == Transport::Http) {
        // An in-process service logs what it refuses: it refused nothing.
        std::string refusals;
        for (const auto& line : log.lines())
            if (line.find("refused") != std::string::npos) refusals += line + "\n";
        EXPECT_EQ(refusals, "");
    }
}

// Bob declines Alice's invitation and removes the match from his list; Alice
// ends it. Once removed, the match is his no more: a later call about it is
// answered as the service would ("no such match"; a removal again is done)
// without asking it (it logs each such question as a refusal), a way out of
// it is done (he is out), and he is told nothing of it.
TEST_P(GameKitClientTest, AMatchThePlayerRemovedIsNotAskedForAgain) {
    auto alices = aliceInvitesBob();
    ASSERT_TRUE(alices);
    auto bobs = load(1, alices->matchID());
    ASSERT_TRUE(bobs);
    ASSERT_FALSE(perform([&](auto done) { bobs->declineInviteWithCompletionHandler(done); }));
    awaitEvents(0, 1);
    const size_t bobHeard = recorders_[1]->log.size();

    platform::LogCapture log;
    ASSERT_FALSE(perform([&](auto done) { bobs->removeWithCompletionHandler(done); }));
    alices = load(0, alices->matchID());
    ASSERT_TRUE(alices);
    for (const auto& p : alices->participants())
        if (p->matchOutcome() == MatchOutcomeNone) p->setMatchOutcome(MatchOutcomeWon);
    ASSERT_FALSE(perform([&](auto done) { alices->endMatchInTurnWithMatchData({7}, done); }));

    Waiter<std::optional<Error>> loaded;
    bobs->loadMatchData([&](Bytes, std::optional<Error> error) { loaded.promise.set_value(error); });
    auto refused = loaded.get();
    ASSERT_TRUE(refused) << "the removed match loaded";
    EXPECT_EQ(refused->code, GameServiceErrorInvalidParameter);
    EXPECT_EQ(refused->description().find("no such match") != std::string::npos, true) << refused->description();
    auto turn = perform([&](auto done) { bobs->endTurnWithNextParticipant(bobs->participants()[0], {8}, done); });
    ASSERT_TRUE(turn) << "a turn on the removed match went through";
    EXPECT_EQ(turn->code, GameServiceErrorInvalidParameter);
    EXPECT_FALSE(perform([&](auto done) { bobs->participantQuitOutOfTurnWithOutcome(MatchOutcomeQuit, done); }));
    // Removing it again is done, as the service answers a removal it has had.
    EXPECT_FALSE(perform([&](auto done) { bobs->removeWithCompletionHandler(done); }));
    advance(1.0);
    loop().drain();
    EXPECT_EQ(recorders_[1]->log.size(), bobHeard) << "told of a match he removed: " << recorders_[1]->log.back();
    // An in-process service logs what it refuses: nothing was asked about the removed match.
    std::string refusals;
    for (const auto& line : log.lines())
        if (line.find("refused") != std::string::npos) refusals += line + "\n";
    EXPECT_EQ(refusals, "");
}

// A call made on a match object that has not seen another player's change:
// sent again at once, against the new version, when the change left the data
// and the turn as they were (a player took the open seat); refused otherwise,
// the object then showing the match as it is now.
TEST_P(GameKitClientTest, ACallThatMetAnotherPlayersChangeGoesAgainOnlyOnTheSameFooting) {
    signIn(0);
    signIn(1);
    const std::string aliceID = sessions_[0]->localPlayer()->playerID();
    const std::string bobID = sessions_[1]->localPlayer()->playerID();
    // Alice opens an auto-match; Bob takes the open seat, which her object
    // does not know.
    auto opened = findAny(0);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->participants().at(1)->playerID(), "");
    auto joined = findAny(1);
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->matchID(), opened->matchID());
    const int64_t before = opened->version();

    // Her turn to the seat goes through all the same.
    {
        platform::LogCapture log;
        ASSERT_FALSE(perform([&](auto done) { opened->endTurnWithNextParticipant(opened->participants()[1], {1, 2}, done); }));
        EXPECT_TRUE(log.contains("sent again"));
    }
    EXPECT_EQ(opened->version(), before + 2);  // the join, then her turn
    ASSERT_TRUE(opened->currentParticipant());
    EXPECT_EQ(opened->currentParticipant()->playerID(), bobID);
    const std::string id = opened->matchID();

    // Two objects of Bob's: the turn taken through one changes the data, so
    // the other's turn is refused, and it shows the match as it is now.
    auto stale = load(1, id), fresh = load(1, id);
    ASSERT_FALSE(perform([&](auto done) { fresh->endTurnWithNextParticipant(fresh->participants()[0], {4}, done); }));
    {
        platform::LogCapture log;
        auto refused = perform([&](auto done) { stale->endTurnWithNextParticipant(stale->participants()[0], {5}, done); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->domain, kGameKitErrorDomain);
        EXPECT_FALSE(log.contains("sent again"));
    }
    EXPECT_EQ(stale->matchData(), Bytes{4});
    EXPECT_EQ(stale->version(), fresh->version());
    ASSERT_TRUE(stale->currentParticipant());
    EXPECT_EQ(stale->currentParticipant()->playerID(), aliceID);

    // Alice's turn, on an object from before Bob left out of turn: his leaving
    // leaves data and turn as they were, so the turn goes again, and the
    // service refuses it for what it is: the next participant has left.
    auto alices = load(0, id);
    ASSERT_FALSE(perform([&](auto done) { fresh->participantQuitOutOfTurnWithOutcome(MatchOutcomeQuit, done); }));
    auto left = perform([&](auto done) { alices->endTurnWithNextParticipant(alices->participants()[1], {6}, done); });
    ASSERT_TRUE(left);
    EXPECT_EQ(left->code, GameServiceErrorInvalidParticipant);
    EXPECT_EQ(alices->participants()[1]->status(), ParticipantStatusDone);
    EXPECT_EQ(alices->matchData(), Bytes{4});

    // Her end of a match whose open seat Bob took unseen by that object goes
    // through too: sent again after the refusal, or at once against the new
    // version when the join's event had reached her session first.
    auto second = findAny(0);
    ASSERT_TRUE(second);
    ASSERT_NE(second->matchID(), id);
    auto secondJoined = findAny(1);
    ASSERT_TRUE(secondJoined);
    ASSERT_EQ(secondJoined->matchID(), second->matchID());
    ASSERT_EQ(second->participants().at(1)->playerID(), "");
    second->participants()[0]->setMatchOutcome(MatchOutcomeWon);
    second->participants()[1]->setMatchOutcome(MatchOutcomeLost);
    {
        platform::LogCapture log;
        ASSERT_FALSE(perform([&](auto done) { second->endMatchInTurnWithMatchData({7}, done); }));
        EXPECT_FALSE(log.contains("not sent"));
    }
    auto ended = load(1, second->matchID());
    EXPECT_EQ(ended->status(), MatchStatusEnded);
    EXPECT_EQ(ended->matchData(), Bytes{7});
}

// A call stands on the match as its object showed it when the call was made.
// A load queued ahead of it that brings another player's turn is not what
// the call was built on: Bob's turn, made while the match was Alice's and
// without data, is refused although the load made it his, and her data
// stays. Once he has seen her turn, his own goes through.
TEST_P(GameKitClientTest, ALoadQueuedAheadOfACallDoesNotBecomeWhatTheCallBuildsOn) {
    signIn(0);
    signIn(1);
    auto opened = findAny(0);
    ASSERT_TRUE(opened);
    auto joined = findAny(1);
    ASSERT_TRUE(joined);
    const std::string id = opened->matchID();
    auto bobs = load(1, id);
    ASSERT_TRUE(bobs);
    ASSERT_TRUE(bobs->currentParticipant());
    ASSERT_NE(bobs->currentParticipant()->playerID(), sessions_[1]->localPlayer()->playerID());
    ASSERT_FALSE(perform([&](auto done) { opened->endTurnWithNextParticipant(opened->participants()[1], {1}, done); }));

    // Bob's worker is held until both calls are queued: a load that ran at
    // once would bring the turn before the call is made, and a call made on
    // it rightly goes through.
    gamekittest::HeldWorker held(*sessions_[1]);
    Waiter<Bytes> loaded;
    bobs->loadMatchData([&](Bytes data, std::optional<Error>) { loaded.promise.set_value(data); });
    auto turn = std::make_shared<Waiter<std::optional<Error>>>();
    bobs->endTurnWithNextParticipant(bobs->participants()[0], {9},
                                     [turn](std::optional<Error> error) { turn->promise.set_value(error); });
    held.release();
    auto refused = turn->get();
    EXPECT_EQ(loaded.get(), Bytes{1});
    ASSERT_TRUE(refused);
    EXPECT_TRUE(isMatchConflictCode(refused->code)) << refused->description();
    EXPECT_EQ(load(0, id)->matchData(), Bytes{1});

    ASSERT_FALSE(perform([&](auto done) { bobs->endTurnWithNextParticipant(bobs->participants()[0], {9}, done); }));
    EXPECT_EQ(load(0, id)->matchData(), Bytes{9});
}

// Friends across the service: asked for by name, the request reaches the
// other player as an event, is seen and accepted, and the answer reaches the
// one who asked; both then have each other as friends. Each side also hears
// of its own request or answer.
TEST_P(GameKitClientTest, AFriendAskedForByNameAcceptsAndBothHearOfIt) {
    signIn(0);
    signIn(1);
    auto alice = sessions_[0]->localPlayer();
    auto bob = sessions_[1]->localPlayer();
    int heard[2] = {0, 0};
    auto& center = platform::NotificationCenter::defaultCenter();
    for (int who = 0; who < 2; ++who)
        center.addObserver(this, kLocalPlayerFriendsDidChangeNotificationName, (who == 0 ? alice : bob).get(),
                           [&heard, who](const platform::Notification&) {
                               EXPECT_TRUE(platform::isMainThread());
                               ++heard[who];
                           });
    auto wait = [&](const std::function<bool()>& done) {
        // The embedded service is looked at by the run loop's change check.
        // No more than 20 s of real time (each turn waits up to 0.1 s of it);
        // the virtual clock goes no faster, and only the change check runs on it.
        for (int i = 0; i < 200 && !done(); ++i) {
            advance(0.1);
            loop().runUntil(done, 0.1);
        }
        return done();
    };

    std::shared_ptr<Player> asked;
    std::optional<Error> refused;
    bool answered = false;
    alice->sendFriendRequestToPlayerNamed("nobody", [&](auto player, auto error) {
        EXPECT_FALSE(player);
        refused = error;
        answered = true;
    });
    ASSERT_TRUE(wait([&] { return answered; }));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, GameServiceErrorInvalidPlayer);
    answered = false;
    alice->sendFriendRequestToPlayerNamed("bob", [&](auto player, auto error) {
        EXPECT_TRUE(platform::isMainThread());
        EXPECT_FALSE(error);
        asked = player;
        answered = true;
    });
    ASSERT_TRUE(wait([&] { return answered; }));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->playerID(), bob->playerID());
    EXPECT_EQ(asked->alias(), "bob");

    ASSERT_TRUE(wait([&] { return heard[0] == 1 && heard[1] == 1; }))
        << "Alice heard " << heard[0] << " changes, Bob " << heard[1];
    std::vector<std::shared_ptr<Player>> requests;
    answered = false;
    bob->loadFriendRequestsWithCompletionHandler([&](auto players, auto error) {
        EXPECT_FALSE(error);
        requests = players;
        answered = true;
    });
    ASSERT_TRUE(wait([&] { return answered; }));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]->playerID(), alice->playerID());
    EXPECT_EQ(requests[0]->alias(), "alice");

    answered = false;
    bob->acceptFriendRequest(alice->playerID(), [&](auto error) {
        EXPECT_FALSE(error);
        answered = true;
    });
    ASSERT_TRUE(wait([&] { return answered && heard[0] == 2 && heard[1] == 2; }))
        << "answered: " << answered << "; Alice heard " << heard[0] << " changes, Bob " << heard[1];
    for (size_t who = 0; who < 2; ++who) {
        std::vector<std::string> friends;
        answered = false;
        sessions_[who]->localPlayer()->loadFriendsWithCompletionHandler([&](auto ids, auto) {
            friends = ids;
            answered = true;
        });
        ASSERT_TRUE(wait([&] { return answered; }));
        EXPECT_EQ(friends, std::vector<std::string>{sessions_[1 - who]->localPlayer()->playerID()});
    }
    EXPECT_EQ(heard[0], 2);
    EXPECT_EQ(heard[1], 2);
    center.removeObserver(this);
}

// A `game-service` process frozen (SIGSTOP) while Alice asks for an
// auto-match: her request waits in the service's socket, her client gives up
// after its 10 s and says the service cannot be reached. Resumed (SIGCONT),
// the service still takes the request and seats her in Bob's match, which
// waits for a stranger. Her next call withdraws the request first: she has no
// match she does not know of, and Bob's seat waits for a stranger again.
class FrozenGameServiceTest : public testsupport::VirtualClockTest,
                              public ::testing::WithParamInterface<gamekittest::StorageKind> {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        std::string location = dir_.path() + "/service.sqlite";
        if (GetParam() == gamekittest::StorageKind::PostgreSQL) {
            auto& server = gamekittest::PostgresServer::shared();
            if (!server.available()) GTEST_SKIP() << server.unavailableReason();
            location = server.newDatabase();
            ASSERT_FALSE(location.empty());
        }
        process_ = std::make_unique<gamekittest::ServiceProcess>(location);
        ASSERT_FALSE(process_->url().empty());
        for (const char* name : {"alice", "bob"}) {
            sessions_.push_back(GameKitSession::make(configurationFor(name)));
            ASSERT_NO_FATAL_FAILURE(signIn(sessions_.size() - 1));
        }
        alicesID_ = sessions_[0]->localPlayer()->playerID();
    }
    GameKitSession::Configuration configurationFor(const std::string& name) {
        GameKitSession::Configuration c;
        c.service = process_->url();
        c.playerName = name;
        c.secretFile = dir_.path() + "/" + name + ".secret";
        return c;
    }
    void signIn(size_t who) {
        bool done = false;
        sessions_[who]->localPlayer()->authenticateWithCompletionHandler([&](std::optional<Error> error) {
            EXPECT_FALSE(error) << error->description();
            done = true;
        });
        ASSERT_TRUE(loop().runUntil([&] { return done; }, 20));
    }
    void TearDown() override {
        if (frozen_) kill(process_->pid(), SIGCONT);
        for (auto& s : sessions_) s->shutdown();
        sessions_.clear();
        process_.reset();
        VirtualClockTest::TearDown();
    }
    std::pair<std::shared_ptr<TurnBasedMatch>, std::optional<Error>> findMatch(size_t who) {
        Waiter<std::pair<std::shared_ptr<TurnBasedMatch>, std::optional<Error>>> w;
        TurnBasedMatch::findMatchForRequest(
            {}, [&](std::shared_ptr<TurnBasedMatch> m, std::optional<Error> e) { w.promise.set_value({m, e}); },
            sessions_[who]);
        return w.get();
    }
    std::shared_ptr<TurnBasedMatch> load(size_t who, const std::string& id) { return loadMatch(sessions_[who], id); }

    testsupport::TempDir dir_;
    std::unique_ptr<gamekittest::ServiceProcess> process_;
    std::vector<std::shared_ptr<GameKitSession>> sessions_;
    std::string alicesID_;
    bool frozen_ = false;
};

TEST_P(FrozenGameServiceTest, AnAutoMatchGivenUpOnLeavesNoMatchBehindOnceTheServiceResumes) {
    // Alice gives up while the service is frozen; it takes her request once
    // it resumes, either while her app still runs or after it was quit and
    // started again (her request's key is kept beside her secret).
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "the app started again before the service resumed" : "the same app");
        // Bob's match, his first turn taken: its other seat waits for a stranger.
        auto [bobsMatch, opened] = findMatch(1);
        ASSERT_TRUE(bobsMatch) << opened->description();
        // (A named copy: clang 14 cannot capture a structured binding in a lambda.)
        const std::shared_ptr<TurnBasedMatch> bobs = bobsMatch;
        ASSERT_FALSE(perform([&](auto done) {
            bobs->endTurnWithNextParticipant(bobs->participants()[1], Bytes{1, 2, 3}, done);
        }));

        ASSERT_EQ(kill(process_->pid(), SIGSTOP), 0);
        frozen_ = true;
        // Frozen whole before the request goes: a thread still running would
        // take it in and time its wait for a worker from then.
        ASSERT_TRUE(testsupport::pollUntil([&] { return testsupport::allThreadsStopped(process_->pid()); }, 20))
            << "the service did not stop";
        auto [none, error] = findMatch(0);
        EXPECT_FALSE(none);
        ASSERT_TRUE(error);
        EXPECT_TRUE(isServiceUnreachableError(*error)) << error->description();
        EXPECT_NE(error->localizedDescription().find("find-match: no answer from the game service at " + process_->url()),
                  std::string::npos)
            << error->localizedDescription();
        if (restarted) {
            sessions_[0]->shutdown();
            sessions_[0] = GameKitSession::make(configurationFor("alice"));
        }
        ASSERT_EQ(kill(process_->pid(), SIGCONT), 0);
        frozen_ = false;

        // The service takes the request it held: Alice sits in Bob's match.
        const std::string alice = alicesID_;
        bool seated = false;
        for (int i = 0; i < 200 && !seated; ++i) {
            auto seen = load(1, bobs->matchID());
            seated = seen && seen->participants()[1]->playerID() == alice;
            if (!seated) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(seated) << "the service never took the frozen request";
        if (restarted) {
            ASSERT_NO_FATAL_FAILURE(signIn(0));
        }

        // Her next call comes after the withdrawal.
        Waiter<std::vector<std::shared_ptr<TurnBasedMatch>>> listed;
        TurnBasedMatch::loadMatches(
            [&](std::vector<std::shared_ptr<TurnBasedMatch>> matches, std::optional<Error> e) {
                EXPECT_FALSE(e) << e->description();
                listed.promise.set_value(matches);
            },
            sessions_[0]);
        // (The match she took up in the first round stays hers.)
        for (const auto& m : listed.get()) EXPECT_NE(m->matchID(), bobs->matchID()) << "she still sits in Bob's match";
        auto back = load(1, bobs->matchID());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->participants()[1]->playerID(), "");
        EXPECT_EQ(back->participants()[1]->status(), ParticipantStatusMatching);

        // Her next auto-match is an ordinary one: it takes that seat, once.
        auto [again, failed] = findMatch(0);
        ASSERT_TRUE(again) << failed->description();
        EXPECT_EQ(again->matchID(), bobs->matchID());
        // Settled: nothing of it stays to be withdrawn at a later start.
        EXPECT_FALSE(platform::fileExists(dir_.path() + "/alice.secret.withdrawals"));
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, FrozenGameServiceTest,
                         ::testing::Values(gamekittest::StorageKind::SQLite, gamekittest::StorageKind::PostgreSQL),
                         [](const auto& info) { return std::string(gamekittest::storageName(info.param)); });

// A withdrawal the service refuses for now (too many withdrawn that day) is
// not settled: the key stays beside the secret, the call it went ahead of
// says why it did not go, and once the service takes withdrawals again the
// key is withdrawn before the next call and forgotten.
TEST(GameKitClientWithdrawalTest, AWithdrawalRefusedForNowIsKeptAndAskedAgain) {
    testsupport::TempDir dir;
    const std::string file = dir.path() + "/service.sqlite";
    const std::string secret = dir.path() + "/alice.secret";
    const std::string withdrawals = secret + ".withdrawals";
    const std::string key = "0123456789abcdef0123456789abcdef";
    const auto keptKeys = [&] {
        std::ifstream in(withdrawals);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all;
    };
    const auto serve = [&](int withdrawalLimit) {
        GameServiceCore::Options o;
        o.pbkdf2Iterations = 1000;
        o.withdrawalLimit = withdrawalLimit;
        auto server = std::make_unique<GameServiceServer>(
            std::make_shared<GameServiceCore>(openSqlDatabase(file), o), GameServiceServer::Options{});
        std::string error;
        EXPECT_TRUE(server->start(&error)) << error;
        return server;
    };
    {
        auto server = serve(0);
        // A request given up on before the app was quit.
        { std::ofstream(withdrawals) << key << "\n"; }
        auto alice = makeHttpConnection("http://127.0.0.1:" + std::to_string(server->port()), "alice", secret);
        ASSERT_TRUE(alice->signIn().ok());
        auto refused = alice->loadMatches();
        ASSERT_FALSE(refused.ok()) << "the call went out with the withdrawal refused";
        EXPECT_NE(refused.error->message.find("try again later"), std::string::npos) << refused.error->message;
        EXPECT_EQ(keptKeys(), key + "\n") << "the refused withdrawal was forgotten";
        alice->close();
        server->stop();
    }
    auto server = serve(100);
    auto alice = makeHttpConnection("http://127.0.0.1:" + std::to_string(server->port()), "alice", secret);
    ASSERT_TRUE(alice->signIn().ok());
    auto listed = alice->loadMatches();
    ASSERT_TRUE(listed.ok()) << listed.error->message;
    EXPECT_FALSE(platform::fileExists(withdrawals)) << "the withdrawal taken is still kept: " << keptKeys();
    alice->close();
    server->stop();
}

// A withdrawal the service refuses as not signed in, when signing in again
// then fails (or finds the name under another account), was never looked at:
// its key stays, in memory and beside the secret, the call it went ahead of
// does not go, and after the next sign-in it goes first and is forgotten.
TEST(GameKitClientWithdrawalTest, AWithdrawalMetByAnUnknownSignInIsKeptUntilTheNextSignIn) {
    using testsupport::Reply;
    const std::string key = "0123456789abcdef0123456789abcdef";
    const auto account = [](const char* id, char token) {
        return Reply(200,
                     std::string(R"({"playerID":")") + id + R"(","alias":"alice","token":")" + std::string(64, token) +
                         R"("})",
                     "application/json");
    };
    const auto refusal = [](int status, int code, const char* message) {
        return Reply(status,
                     R"({"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message + R"("}})",
                     "application/json");
    };
    const struct {
        const char* name;
        Reply signInAgain;
    } cases[] = {
        {"the service away", refusal(503, GameServiceErrorCommunicationsFailure, "storage is unavailable")},
        {"the secret refused", refusal(401, GameServiceErrorInvalidCredentials, "wrong secret")},
        {"another account under the name", account("G:00000000000000bb", 'b')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string secret = dir.path() + "/alice.secret";
        const std::string withdrawals = secret + ".withdrawals";
        const auto keptKeys = [&] {
            std::ifstream in(withdrawals);
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        const auto asked = [](const testsupport::ServiceServer& stub, const std::string& path) {
            const auto requests = stub.requests();
            return std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.path == path; });
        };
        testsupport::ServiceServer stub;
        stub.on("POST", "/v1/signin", [&](const auto&) { return account("G:00000000000000aa", 'a'); });
        stub.on("POST", "/v1/withdraw-match-request",
                [&](const auto&) { return refusal(401, GameServiceErrorNotAuthenticated, "not signed in"); });
        stub.on("POST", "/v1/matches", [](const auto&) { return Reply(200, R"({"matches":[]})", "application/json"); });
        // A request given up on before the app was quit.
        { std::ofstream(withdrawals) << key << "\n"; }
        auto alice = makeHttpConnection("http://127.0.0.1:" + std::to_string(stub.port()), "alice", secret);
        ASSERT_TRUE(alice->signIn().ok());

        stub.on("POST", "/v1/signin", [&](const auto&) { return c.signInAgain; });
        auto refused = alice->loadMatches();
        ASSERT_FALSE(refused.ok()) << "the call went out with the withdrawal not taken";
        EXPECT_EQ(refused.error->code, GameServiceErrorNotAuthenticated) << refused.error->message;
        EXPECT_EQ(asked(stub, "/v1/withdraw-match-request"), 1);
        EXPECT_EQ(asked(stub, "/v1/matches"), 0);
        EXPECT_EQ(keptKeys(), key + "\n") << "the withdrawal the service never took was forgotten";

        // Signed in again, the same app withdraws it before its next call.
        stub.on("POST", "/v1/signin", [&](const auto&) { return account("G:00000000000000aa", 'a'); });
        stub.on("POST", "/v1/withdraw-match-request", [](const auto&) { return Reply(200, "{}", "application/json"); });
        stub.clearRequests();
        ASSERT_TRUE(alice->signIn().ok());
        auto listed = alice->loadMatches();
        ASSERT_TRUE(listed.ok()) << listed.error->message;
        // The sign-in, the withdrawal, the call.
        std::vector<std::string> sent;
        for (const auto& r : stub.requests())
            sent.push_back(r.path + (r.body.find(key) != std::string::npos ? " " + key : ""));
        EXPECT_EQ(sent, (std::vector<std::string>{"/v1/signin", "/v1/withdraw-match-request " + key, "/v1/matches"}));
        EXPECT_FALSE(platform::fileExists(withdrawals)) << "the withdrawal taken is still kept: " << keptKeys();
        alice->close();
    }
}

// A service that answers what no game service would: each answer of the
// wrong shape (a field of another type, a member missing) is said as a
// malformed answer, never more, and the name's bytes that are no UTF-8 go
// as replacement characters rather than ending the app.
TEST(GameKitClientHostileServiceTest, AnswersOfTheWrongShapeAreMalformedAnswers) {
    testsupport::TempDir dir;
    testsupport::ServiceServer service;
    const std::string url = "http://127.0.0.1:" + std::to_string(service.port());
    service.on("POST", "/v1/signin", [](const testsupport::RecordedRequest&) {
        return testsupport::Reply(200, R"({"playerID": "p1", "alias": "alice", "token": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})", "application/json");
    });
    const std::string description =
        R"("identifier": "Level1Goal1", "title": "T", "achieved": "A", "unachieved": "U", "points": 10)";
    const struct {
        const char* name;
        const char* call;
        std::string answer;
        std::function<std::optional<GameServiceError>(GameServiceConnection&)> ask;
    } cases[] = {
        {"an achievement hidden as text", "/v1/achievement-descriptions",
         "{\"descriptions\": [{" + description + R"(, "hidden": "yes"}]})",
         [](GameServiceConnection& c) { return c.loadAchievementDescriptions("g", "en").error; }},
        {"an achievement hidden as a number", "/v1/achievement-descriptions",
         "{\"descriptions\": [{" + description + R"(, "hidden": 1}]})",
         [](GameServiceConnection& c) { return c.loadAchievementDescriptions("g", "en").error; }},
        {"no match in a match's answer", "/v1/match", "{}",
         [](GameServiceConnection& c) { return c.loadMatch("m").error; }},
        {"a match that is a list", "/v1/match", R"({"match": []})",
         [](GameServiceConnection& c) { return c.loadMatch("m").error; }},
        {"no list of players", "/v1/friends", R"({"playerIDs": {"a": 1}})",
         [](GameServiceConnection& c) { return c.loadFriends().error; }},
        {"a friend that is text", "/v1/friend-request", R"({"player": "bob"})",
         [](GameServiceConnection& c) { return c.requestFriendNamed("bob").error; }},
        {"an event number as text", "/v1/last-event", R"({"seq": "7"})",
         [](GameServiceConnection& c) { return c.lastEventSeq().error; }},
        {"a list of matches that is an object", "/v1/matches", R"({"matches": {"m": {}}})",
         [](GameServiceConnection& c) { return c.loadMatches().error; }},
        // Read and freed without recursion, level by level.
        {"a match nested a million lists deep", "/v1/matches",
         "{\"matches\": [" + std::string(1000000, '[') + std::string(1000000, ']') + "]}",
         [](GameServiceConnection& c) { return c.loadMatches().error; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.on("POST", c.call, [answer = c.answer](const testsupport::RecordedRequest&) {
            return testsupport::Reply(200, answer, "application/json");
        });
        auto alice = makeHttpConnection(url, "alice", dir.path() + "/alice.secret");
        auto signedIn = alice->signIn();
        ASSERT_TRUE(signedIn.ok()) << signedIn.error->message;
        std::optional<GameServiceError> error;
        EXPECT_NO_THROW(error = c.ask(*alice));
        ASSERT_TRUE(error) << "the answer was taken";
        EXPECT_EQ(error->code, GameServiceErrorCommunicationsFailure);
        EXPECT_NE(error->message.find("malformed"), std::string::npos) << error->message;
        alice->close();
    }
    // A name that is no UTF-8 reaches the service readable.
    auto named = makeHttpConnection(url, "bad\xff\xfename", dir.path() + "/named.secret");
    EXPECT_NO_THROW(EXPECT_TRUE(named->signIn().ok()));
    const auto requests = service.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(platform::isValidUtf8(requests.back().body)) << requests.back().body;
    EXPECT_NE(requests.back().body.find("name"), std::string::npos) << requests.back().body;
    named->close();
}

// A service that answers "come back in N s" (Retry-After) is asked nothing
// before then: after a 503 no call of any kind goes out until its time is
// up (each is answered at once as the service answered, and the long poll
// waits the time out before it asks); after a 429 only calls of that name
// are held back, and the others go.
TEST(GameKitClientRetryAfterTest, NoCallGoesOutBeforeTheTimeTheServiceNamed) {
    using Clock = std::chrono::steady_clock;
    testsupport::ServiceServer stub;
    std::mutex mutex;
    std::vector<std::pair<std::string, Clock::time_point>> asked;  // path, when
    std::map<std::string, testsupport::Reply> answers;               // by path, else 503
    const auto serve = [&](const testsupport::RecordedRequest& request) {
        std::lock_guard<std::mutex> lock(mutex);
        asked.emplace_back(request.path, Clock::now());
        if (auto it = answers.find(request.path); it != answers.end()) return it->second;
        return testsupport::Reply(503, R"({"error":{"code":3,"message":"the game service's storage is unavailable"}})",
                                  "application/json", {{"Retry-After", "2"}});
    };
    for (const char* call : {"signin", "matches", "friends", "events", "find-match"})
        stub.on("POST", std::string("/v1/") + call, serve);
    testsupport::TempDir dir;
    auto alice = makeHttpConnection("http://127.0.0.1:" + std::to_string(stub.port()), "alice",
                                    dir.path() + "/alice.secret");
    const auto askedSoFar = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return asked;
    };
    const auto answer = [&](const std::string& path, testsupport::Reply reply) {
        std::lock_guard<std::mutex> lock(mutex);
        answers[path] = std::move(reply);
    };
    const auto countOf = [](const auto& sent, const char* path) {
        return std::count_if(sent.begin(), sent.end(), [path](const auto& a) { return a.first == path; });
    };
    answer("/v1/signin", testsupport::Reply(200,
                                            R"({"playerID":"G:0123456789abcdef","alias":"alice","token":")" +
                                                std::string(64, 'a') + R"("})",
                                            "application/json"));
    ASSERT_TRUE(alice->signIn().ok());

    // Unavailable: the call meets the 503; what follows within 2 s is not
    // sent, and is answered as the 503 was.
    EXPECT_FALSE(alice->loadMatches().ok());
    const auto first = askedSoFar().back().second;
    // Calls for a second after the answer. What is judged is when they
    // reach the service: none before the 2 s are up (counted from the 503's
    // arrival, before the app read it). Should this thread be held up past
    // them, the calls it makes then rightly go out.
    const auto answered = Clock::now();
    do {
        for (const auto& held : {alice->loadMatches().error, alice->loadFriends().error, alice->signIn().error}) {
            ASSERT_TRUE(held);
            EXPECT_EQ(held->code, GameServiceErrorCommunicationsFailure);
            EXPECT_EQ(held->underlyingCode, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() - answered < std::chrono::seconds(1));
    const auto heldUntil = first + std::chrono::seconds(2);
    auto sent = askedSoFar();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(std::count_if(sent.begin() + 2, sent.end(), [&](const auto& a) { return a.second < heldUntil; }), 0)
        << "a call went out within the time the service named";
    // The long poll waits the time out, then asks (and meets the next 503).
    const size_t before = sent.size();
    EXPECT_FALSE(alice->events(0, 0).ok());
    sent = askedSoFar();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().first, "/v1/events");
    EXPECT_GE(std::chrono::duration<double>(sent.back().second - first).count(), 2.0);

    // Served again. A limit on match requests holds back match requests
    // alone, each answered as the service answered.
    answer("/v1/matches", testsupport::Reply(200, R"({"matches":[]})", "application/json"));
    answer("/v1/find-match",
           testsupport::Reply(429, R"({"error":{"code":3,"message":"session limit","underlying":5068}})",
                              "application/json", {{"Retry-After", "60"}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    ServiceMatchRequest request;
    for (int i = 0; i < 3; ++i) {
        const auto refused = alice->findMatch(request);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error->underlyingCode, kGameServiceSessionLimitCode);
    }
    EXPECT_TRUE(alice->loadMatches().ok()) << "a call of another name was held back";
    EXPECT_EQ(countOf(askedSoFar(), "/v1/find-match"), 1);
    alice->close();
}

// The service's data replaced under a signed-in player (as after a restore
// from a backup): the name signs in again as another account. A call made for
// the player the app knows goes nowhere else: it is not sent, the player is
// no longer signed in (which is posted), and a sign-in takes the new account
// in, after which calls go through.
class GameKitClientAccountTest : public testsupport::VirtualClockTest {};

TEST_F(GameKitClientAccountTest, ACallIsNotSentAsTheAccountTheServiceNowHasUnderThePlayersName) {
    testsupport::TempDir dir;
    GameServiceCore::Options fast;
    fast.pbkdf2Iterations = 1000;
    // Started again at the same address: a port no connection is handed meanwhile.
    GameServiceServer::Options serving;
    serving.port = testsupport::freeLoopbackPort();
    const auto serve = [&](const std::string& file) {
        auto server = std::make_unique<GameServiceServer>(std::make_shared<GameServiceCore>(openSqlDatabase(file), fast),
                                                          serving);
        std::string error;
        EXPECT_TRUE(server->start(&error)) << error;
        return server;
    };
    auto server = serve(dir.path() + "/first.sqlite");
    serving.port = server->port();
    GameKitSession::Configuration c;
    c.service = "http://127.0.0.1:" + std::to_string(serving.port);
    c.playerName = "alice";
    c.secretFile = dir.path() + "/alice.secret";
    auto session = GameKitSession::make(c);
    auto player = session->localPlayer();
    const auto signIn = [&] {
        std::optional<std::optional<Error>> answer;
        player->authenticateWithCompletionHandler([&](std::optional<Error> e) { answer = e; });
        EXPECT_TRUE(loop().runUntil([&] { return answer.has_value(); }, 20));
        return answer && !*answer && player->isAuthenticated();
    };
    const auto matches = [&] {
        Waiter<std::optional<Error>> listed;
        TurnBasedMatch::loadMatches([&](auto, std::optional<Error> e) { listed.promise.set_value(e); }, session);
        return listed.get();
    };
    ASSERT_TRUE(signIn());
    const std::string before = player->playerID();
    ASSERT_FALSE(matches());

    server->stop();
    server = serve(dir.path() + "/replaced.sqlite");
    int changes = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kPlayerAuthenticationDidChangeNotificationName, player.get(), [&](const auto&) { ++changes; });
    const auto refused = matches();
    ASSERT_TRUE(refused) << "the call went out as the new account";
    EXPECT_EQ(refused->code, GameServiceErrorNotAuthenticated);
    EXPECT_NE(refused->description().find("under another account"), std::string::npos) << refused->description();
    ASSERT_TRUE(loop().runUntil([&] { return changes > 0; }, 20)) << "the lapse was not posted";
    EXPECT_FALSE(player->isAuthenticated());
    EXPECT_EQ(changes, 1);
    // Nothing goes out on the new account until the app has taken it in.
    const auto meanwhile = matches();
    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(meanwhile->code, GameServiceErrorNotAuthenticated);

    ASSERT_TRUE(signIn());
    EXPECT_NE(player->playerID(), before);
    EXPECT_FALSE(matches());
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    session->shutdown();
    server->stop();
}

// Once the connection has read the service's refusal of its sign-in (here on
// the wait for events, which runs beside the calls and renews nothing), that
// sign-in goes out no more: the next wait is refused where it is made, and
// the next call signs in first. Whether the token outlived its time (the same
// account: the call goes through on the new sign-in, and so do the waits) or
// the service's data was replaced (another account: the call is not sent),
// the service refuses one request in all.
TEST(GameKitClientSignInTest, ASignInTheServiceRefusedIsNotSentAgain) {
    struct Case {
        const char* name;
        bool replaceTheData;  // else the token outlives its time
    };
    const Case cases[] = {
        {"the token outlived its time", false},
        {"the service's data replaced", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        std::atomic<double> now{1'000'000};
        GameServiceCore::Options o;
        o.pbkdf2Iterations = 1000;
        o.clock = [&now] { return now.load(); };
        GameServiceServer::Options serving;
        serving.port = testsupport::freeLoopbackPort();
        const auto serve = [&](const std::string& file) {
            auto server = std::make_unique<GameServiceServer>(
                std::make_shared<GameServiceCore>(openSqlDatabase(file), o), serving);
            std::string error;
            EXPECT_TRUE(server->start(&error)) << error;
            return server;
        };
        auto server = serve(dir.path() + "/first.sqlite");
        serving.port = server->port();
        auto alice = makeHttpConnection("http://127.0.0.1:" + std::to_string(serving.port), "alice",
                                        dir.path() + "/alice.secret");
        auto first = alice->signIn();
        ASSERT_TRUE(first.ok()) << first.error->message;
        ASSERT_TRUE(alice->events(0, 0).ok());

        if (c.replaceTheData) {
            server->stop();
            server = serve(dir.path() + "/replaced.sqlite");
        } else {
            now = now + o.tokenLifetimeSeconds + 1;
        }
        platform::LogCapture log;
        const auto refusals = [&log] {
            std::vector<std::string> out;
            for (const auto& line : log.lines())
                if (line.find("game service: refused ") != std::string::npos) out.push_back(line);
            return out;
        };
        auto waited = alice->events(0, 0);
        ASSERT_FALSE(waited.ok());
        EXPECT_EQ(waited.error->code, GameServiceErrorNotAuthenticated);
        ASSERT_EQ(refusals().size(), 1u) << "the service did not refuse the sign-in";
        auto again = alice->events(0, 0);
        ASSERT_FALSE(again.ok()) << "the refused sign-in was taken";
        EXPECT_EQ(again.error->code, GameServiceErrorNotAuthenticated);

        auto listed = alice->loadMatches();
        if (c.replaceTheData) {
            ASSERT_FALSE(listed.ok());
            EXPECT_NE(listed.error->message.find("under another account"), std::string::npos) << listed.error->message;
        } else {
            ASSERT_TRUE(listed.ok()) << listed.error->message;
            auto waits = alice->events(0, 0);
            EXPECT_TRUE(waits.ok()) << "the wait for events did not take the renewed sign-in: " << waits.error->message;
        }
        const auto refused = refusals();
        EXPECT_EQ(refused.size(), 1u) << ::testing::PrintToString(refused);
        alice->close();
        server->stop();
    }
}

// Before its sign-in a player's calls are refused where they are made: the
// service hears nothing of him (no account is made on his behalf), and
// after the sign-in the same call goes through.
TEST_P(GameKitClientTest, BeforeItsSignInAPlayerAsksTheServiceNothing) {
    // Friend lists and requests are answered on the main thread.
    auto friendsOfAlice = [&] {
        std::optional<std::optional<Error>> answer;
        sessions_[0]->localPlayer()->loadFriendsWithCompletionHandler(
            [&](std::vector<std::string>, std::optional<Error> e) { answer = e; });
        EXPECT_TRUE(loop().runUntil([&] { return answer.has_value(); }, 20));
        return answer.value_or(std::nullopt);
    };
    const auto refused = friendsOfAlice();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, GameServiceErrorNotAuthenticated);
    signIn(1);
    std::optional<std::optional<Error>> unknown;
    sessions_[1]->localPlayer()->sendFriendRequestToPlayerNamed("alice", [&](auto, std::optional<Error> e) { unknown = e; });
    ASSERT_TRUE(loop().runUntil([&] { return unknown.has_value(); }, 20));
    EXPECT_TRUE(*unknown) << "Alice's account was made before her sign-in";
    signIn(0);
    EXPECT_FALSE(friendsOfAlice());
}

// A sign-in the service refuses says why: to another home signing in under
// Alice's name, that the name is taken; to Alice's own home, whose secret
// file was replaced since it signed in, that its secret is refused. Either
// way the refused player is not signed in, and the token of his earlier
// sign-in no longer stands for him.
TEST_P(GameKitClientTest, ARefusedSignInSaysWhetherTheNameIsTakenOrTheSecretRefused) {
    if (GetParam() == Transport::Embedded) GTEST_SKIP() << "the embedded service trusts the machine: no secrets";
    signIn(0);
    const auto refusedSignIn = [&](const std::shared_ptr<GameKitSession>& session) {
        std::optional<std::optional<Error>> answer;
        session->localPlayer()->authenticateWithCompletionHandler([&](std::optional<Error> e) { answer = e; });
        EXPECT_TRUE(loop().runUntil([&] { return answer.has_value(); }, 20));
        EXPECT_FALSE(session->localPlayer()->isAuthenticated());
        return answer.value_or(std::nullopt);
    };
    GameKitSession::Configuration other = alice_;
    other.secretFile = dir_.path() + "/another-alice.secret";
    sessions_.push_back(GameKitSession::make(other));
    auto taken = refusedSignIn(sessions_.back());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->code, GameServiceErrorInvalidCredentials);
    EXPECT_EQ(signInRefusalOf(*taken), SignInRefusal::NameTaken);

    // Alice's home with another secret (its file replaced), signing in again.
    std::ofstream(alice_.secretFile, std::ios::trunc) << "a secret the service never saw\n";
    auto refused = refusedSignIn(sessions_[0]);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, GameServiceErrorInvalidCredentials);
    EXPECT_EQ(signInRefusalOf(*refused), SignInRefusal::SecretRefused);
    std::optional<std::optional<Error>> friends;
    sessions_[0]->localPlayer()->loadFriendsWithCompletionHandler(
        [&](std::vector<std::string>, std::optional<Error> e) { friends = e; });
    ASSERT_TRUE(loop().runUntil([&] { return friends.has_value(); }, 20));
    ASSERT_TRUE(*friends) << "the refused player's calls still went out on his earlier token";
    EXPECT_EQ((*friends)->code, GameServiceErrorNotAuthenticated);
}

// The file of Alice's secret holds none (a newline came before it): her
// sign-in fails on this computer, as a refusal of its own that says which
// file and why, not as a service that cannot be reached (which the app asks
// again and again); the file is left as it is, for her to mend.
TEST_P(GameKitClientTest, ASecretFileThatHoldsNoSecretIsSaidAsSuch) {
    if (GetParam() == Transport::Embedded) GTEST_SKIP() << "the embedded service trusts the machine: no secrets";
    const std::string malformed = "\nan old secret of hers\n";
    std::ofstream(alice_.secretFile, std::ios::trunc) << malformed;
    std::optional<std::optional<Error>> answer;
    sessions_[0]->localPlayer()->authenticateWithCompletionHandler([&](std::optional<Error> e) { answer = e; });
    ASSERT_TRUE(loop().runUntil([&] { return answer.has_value(); }, 20));
    ASSERT_TRUE(*answer);
    const Error& error = **answer;
    EXPECT_FALSE(sessions_[0]->localPlayer()->isAuthenticated());
    EXPECT_EQ(signInRefusalOf(error), SignInRefusal::SecretFileUnusable);
    EXPECT_FALSE(isServiceUnreachableError(error));
    EXPECT_NE(error.description().find(alice_.secretFile + " holds no secret"), std::string::npos) << error.description();
    EXPECT_TRUE(sessions_[0]->isServiceReachable());
    std::ifstream in(alice_.secretFile);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), malformed);
}

INSTANTIATE_TEST_SUITE_P(Transports, GameKitClientTest,
                         ::testing::Values(Transport::Embedded, Transport::Http, Transport::Process,
                                           Transport::ProcessTls, Transport::TwoProcessesOnPostgres),
                         [](const auto& info) {
                             switch (info.param) {
                             case Transport::Embedded: return std::string("Embedded");
                             case Transport::Http: return std::string("Http");
                             case Transport::Process: return std::string("Process");
                             case Transport::ProcessTls: return std::string("ProcessTls");
                             case Transport::TwoProcessesOnPostgres: return std::string("TwoProcessesOnPostgres");
                             }
                             return std::string();
                         });

}  // namespace
