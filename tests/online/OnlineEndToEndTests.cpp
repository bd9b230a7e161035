// Two real processes play one online game: each runs the test driver (one
// player, its own app home, a computer behaviour choosing its moves) against
// one service, first an embedded service file, then a `game-service` process.
// Both homes must then hold the same finished game, with mirrored results,
// and the turn messages each side received must be the game's own texts in
// the receiver's language (Bob's side runs in German). Each finished game goes
// through the achievement check, whose progress reaches the service, and the
// statistics reach the online leaderboards.
//
// The match is the truth: when the invited side deals a game of its own
// before the inviter's first turn arrives, or a side's copy of the game took
// another move than the match, that side keeps its copy on disk and goes on
// with the match's game, and both sides still end on one game. A rematch wish
// that goes out with the next turn leaves the game off the your-turn list at
// once, and the screen reader names the opponent's move as his when a game
// is opened while the match is ahead of the store.
//
// Nothing here sleeps: the test reads the drivers' lines as they come; the
// time limits only end a hung run.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "online/OnlineDriverProcess.h"
#include "platform/base/Files.h"
#include "platform/base/PropertyList.h"
#include "platform/gamekit/GameServiceTestSupport.h"
#include "support/TestSupport.h"

namespace {

using onlinetest::DriverProcess;

// Opened from the store while the match already holds the opponent's next
// move, the game speaks of that move as the opponent's: his name, not "you".
void expectSpokenMovesNameTheOpponent(DriverProcess& side, const std::string& opponent) {
    const auto spoken = side.linesStartingWith("spoken ");
    ASSERT_FALSE(spoken.empty());
    // The sentence starts with the name, capitalised as a sentence starts.
    std::string name = opponent;
    name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    for (const auto& text : spoken) EXPECT_EQ(text.rfind(name + " ", 0), 0u) << text;
}

// The store of a test's `game-service` process: a SQLite file in `dir`, or a
// new database on the PostgreSQL server the tests start; "" when that server
// is not available (`*skip` then says why).
std::string storeOfAServiceProcess(gamekittest::StorageKind storage, const std::string& dir, std::string* skip) {
    if (storage != gamekittest::StorageKind::PostgreSQL) return dir + "/service.sqlite";
    auto& postgres = gamekittest::PostgresServer::shared();
    if (!postgres.available()) {
        *skip = postgres.unavailableReason();
        return "";
    }
    return postgres.newDatabase();
}

// The copies a side kept of games it dropped for the match's.
std::vector<platform::Value> droppedCopies(const std::string& home) {
    std::vector<platform::Value> copies;
    const std::filesystem::path folder = std::filesystem::path(home) / "Library" / "Dropped Games";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        auto bytes = platform::readFile(entry.path().string());
        auto copy = bytes ? platform::parsePropertyList(*bytes) : std::nullopt;
        EXPECT_TRUE(copy && copy->asDictionary()) << entry.path();
        if (copy && copy->asDictionary()) copies.push_back(*copy);
    }
    return copies;
}

class OnlineEndToEnd : public ::testing::Test {
protected:
    // Bob (German) signs in first; Alice (English) invites him. Both run to their end.
    void play(const std::string& service, std::vector<std::string> aliceExtra = {},
              std::vector<std::string> bobExtra = {}) {
        start(service, aliceExtra, bobExtra);
        if (HasFatalFailure()) return;
        finish();
    }
    void start(const std::string& service, std::vector<std::string> aliceExtra, std::vector<std::string> bobExtra) {
        ASSERT_NO_FATAL_FAILURE(makeFriends(service));
        std::vector<std::string> bobArguments = {"--service", service, "--name", "bob"};
        bobArguments.insert(bobArguments.end(), bobExtra.begin(), bobExtra.end());
        bob_ = std::make_unique<DriverProcess>(bobHome_.path(), "de_DE.UTF-8", bobArguments);
        auto bobID = bob_->lineStartingWith("signed-in ");
        ASSERT_TRUE(bobID) << bob_->errorLog();
        std::vector<std::string> aliceArguments = {"--service", service, "--name", "alice", "--invite", *bobID};
        aliceArguments.insert(aliceArguments.end(), aliceExtra.begin(), aliceExtra.end());
        alice_ = std::make_unique<DriverProcess>(aliceHome_.path(), "en_US.UTF-8", aliceArguments);
    }
    // Alice may invite Bob: they are friends at the service, each as the
    // driver in his home signs in.
    void makeFriends(const std::string& service) {
        ASSERT_TRUE(gamekittest::makeFriends(service, {"alice", aliceHome_.path() + "/player.secret"},
                                             {"bob", bobHome_.path() + "/player.secret"}));
    }
    void finish() {
        EXPECT_EQ(alice_->finish(), 0) << alice_->errorLog();
        EXPECT_EQ(bob_->finish(), 0) << bob_->errorLog();
    }

    // The invited side refreshes between the match's creation and the
    // inviter's first turn, so that it deals a game of its own for the match
    // and opens it; only then does Alice deal hers. Both must end on her deal,
    // and Bob's own game must be on his disk. Bob's first game is dealt anew
    // while the match stays empty, so his copies may be several.
    void playWhileTheInvitedSideDealsFirst(const std::string& service) {
        start(service, {"--hold-deal"}, {"--refresh-on-invite", "--speak-when-ahead"});
        if (HasFatalFailure()) return;
        auto match = alice_->lineStartingWith("match ");
        ASSERT_TRUE(match) << alice_->errorLog();
        auto bobsOwn = bob_->lineStartingWith("opened ");
        ASSERT_TRUE(bobsOwn) << bob_->errorLog();
        ASSERT_TRUE(alice_->send("deal"));
        finish();
        if (HasFatalFailure()) return;
        expectSameFinishedGame();
        if (HasFatalFailure()) return;
        const std::string alicesDeal = alice_->stored()["seed"];
        EXPECT_EQ(alice_->linesStartingWith("opened "), std::vector<std::string>{alicesDeal});
        EXPECT_NE(*bobsOwn, alicesDeal);
        // Bob's open game became hers.
        const auto bobsRounds = bob_->linesStartingWith("new-round ");
        EXPECT_NE(std::find(bobsRounds.begin(), bobsRounds.end(), alicesDeal), bobsRounds.end());
        EXPECT_TRUE(hasDroppedCopy(bobHome_.path(), *match, "seed", *bobsOwn, alicesDeal));
        EXPECT_TRUE(droppedCopies(aliceHome_.path()).empty());
        expectSpokenMovesNameTheOpponent(*bob_, "alice");
    }

    // A copy of the match's game dropped for the reason, with the device's
    // record and the two seeds (empty: any).
    static bool hasDroppedCopy(const std::string& home, const std::string& matchID, const std::string& reason,
                               const std::string& localSeed, const std::string& matchSeed) {
        for (const auto& copy : droppedCopies(home)) {
            const auto& c = *copy.asDictionary();
            auto side = [&](const char* key) -> const platform::Dictionary& {
                static const platform::Dictionary none;
                auto it = c.find(key);
                return it != c.end() && it->second.asDictionary() ? *it->second.asDictionary() : none;
            };
            auto text = [](const platform::Dictionary& d, const char* key) {
                auto it = d.find(key);
                return it == d.end() ? std::string() : std::to_string(it->second.integerValue());
            };
            const auto& local = side("local");
            const auto record = local.find("record");
            if (c.at("matchID").stringValue() != matchID || c.at("reason").stringValue() != reason) continue;
            if (record == local.end() || !record->second.asData() || record->second.asData()->empty()) continue;
            if (!localSeed.empty() && text(local, "seed") != localSeed) continue;
            if (!matchSeed.empty() && text(side("match"), "seed") != matchSeed) continue;
            return true;
        }
        return false;
    }

    // The game of rematch id `rematchID` is stored alike on both sides.
    void expectSameFinishedGame(int rematchID = 0) {
        auto a = alice_->stored(), b = bob_->stored();
        ASSERT_FALSE(a.empty()) << alice_->errorLog();
        ASSERT_FALSE(b.empty()) << bob_->errorLog();
        EXPECT_EQ(alice_->linesStartingWith("done "), std::vector<std::string>{"finished"});
        EXPECT_EQ(bob_->linesStartingWith("done "), std::vector<std::string>{"finished"});
        const std::string at = rematchID > 0 ? "@" + std::to_string(rematchID) : "";
        SCOPED_TRACE("rematch " + std::to_string(rematchID));
        ASSERT_TRUE(a.count("moves" + at) && b.count("moves" + at));
        EXPECT_EQ(a["seed" + at], b["seed" + at]);
        EXPECT_EQ(a["log" + at], b["log" + at]);
        EXPECT_EQ(a["moves" + at], b["moves" + at]);
        EXPECT_GE(std::stoi(a["moves" + at]), 44);  // each move draws a card, and the 44 of the draw pile are gone
        EXPECT_EQ(std::stoi(a["outcome" + at]) + std::stoi(b["outcome" + at]), 2);  // lose/win or tie/tie
        EXPECT_EQ(a["local" + at], b["opponent" + at]);
        EXPECT_EQ(a["opponent" + at], b["local" + at]);
        EXPECT_EQ(a["type" + at], "0");
        EXPECT_EQ(b["type" + at], "0");
        // Each side checked its finished game for achievements, and the
        // progress reached the service (the winner's first online win, or
        // both sides' first tie, counts).
        EXPECT_EQ(a["checked" + at], "yes");
        EXPECT_EQ(b["checked" + at], "yes");
        const auto aReported = alice_->linesStartingWith("service-achievements ");
        const auto bReported = bob_->linesStartingWith("service-achievements ");
        ASSERT_EQ(aReported.size(), 1u);
        ASSERT_EQ(bReported.size(), 1u);
        EXPECT_GE(std::stoi(aReported[0]) + std::stoi(bReported[0]), 1);
        // Both reported their statistics to the online boards.
        EXPECT_EQ(alice_->linesStartingWith("service-skill-scores "), std::vector<std::string>{"1"});
        EXPECT_EQ(bob_->linesStartingWith("service-skill-scores "), std::vector<std::string>{"1"});
    }

    testsupport::TempDir dir_, aliceHome_, bobHome_;
    std::unique_ptr<DriverProcess> alice_, bob_;
};

// Every message a side received is a turn text in its own language; the first
// one Bob receives may still be English (Alice learns his language with his
// first turn). The last message of the side that did not move last names the
// winner with the stored scores.
void expectTurnMessages(DriverProcess& alice, DriverProcess& bob) {
    const std::regex english(R"(\d+ cards? vs bob( .+)?)"), singular(R"(1 cards vs .*)");
    const std::regex german(R"(Noch \d+ gegen alice( .+)?)"), germanOrEnglish(R"((Noch \d+ gegen|\d+ cards? vs) alice( .+)?)");
    const std::regex won(R"((.+) (won|gewann) (-?\d+) (vs|zu) (-?\d+))");
    const std::regex tie(R"((A tie at|Unentschieden mit je) (-?\d+) (between|Punkten zwischen) .+)");
    int finals = 0;
    for (DriverProcess* side : {&alice, &bob}) {
        auto messages = side->linesStartingWith("message ");
        ASSERT_GE(messages.size(), 10u);
        auto stored = side->stored();
        std::smatch m;
        size_t turns = messages.size();
        if (std::regex_match(messages.back(), m, won)) {
            ++finals;
            --turns;
            const int local = std::stoi(stored["local"]), opponent = std::stoi(stored["opponent"]);
            EXPECT_EQ(std::stoi(m[3]), std::max(local, opponent)) << messages.back();
            EXPECT_EQ(std::stoi(m[5]), std::min(local, opponent)) << messages.back();
            EXPECT_EQ(m[2] == "gewann", side == &bob) << messages.back();
        } else if (std::regex_match(messages.back(), m, tie)) {
            ++finals;
            --turns;
            EXPECT_EQ(m[2], stored["local"]);
        }
        for (size_t i = 0; i < turns; ++i) {
            SCOPED_TRACE(messages[i]);
            EXPECT_FALSE(std::regex_match(messages[i], singular));
            if (side == &alice)
                EXPECT_TRUE(std::regex_match(messages[i], english));
            else
                EXPECT_TRUE(std::regex_match(messages[i], i == 0 ? germanOrEnglish : german));
        }
    }
    EXPECT_EQ(finals, 1);
}

TEST_F(OnlineEndToEnd, TwoProcessesOnOneServiceFileStoreTheSameFinishedGame) {
    play(dir_.path() + "/service.sqlite", {"--speak-when-ahead"}, {"--speak-when-ahead"});
    if (HasFatalFailure()) return;
    expectSameFinishedGame();
    expectTurnMessages(*alice_, *bob_);
    expectSpokenMovesNameTheOpponent(*alice_, "bob");
    expectSpokenMovesNameTheOpponent(*bob_, "alice");
    EXPECT_TRUE(droppedCopies(aliceHome_.path()).empty());
    EXPECT_TRUE(droppedCopies(bobHome_.path()).empty());
}

TEST_F(OnlineEndToEnd, TheInvitedSideDealsFirstOnOneServiceFileAndBothEndOnTheInvitersGame) {
    playWhileTheInvitedSideDealsFirst(dir_.path() + "/service.sqlite");
}

// Over a game-service process the invited side also deals first: the race
// and the whole game over HTTP, with long-poll push.
TEST_F(OnlineEndToEnd, TheInvitedSideDealsFirstOnAGameServiceProcessAndBothEndOnTheInvitersGame) {
    // The service's store: PostgreSQL when it is installed, else a SQLite file.
    std::string location = dir_.path() + "/service.sqlite";
    auto& postgres = gamekittest::PostgresServer::shared();
    if (postgres.available()) location = postgres.newDatabase();
    ASSERT_FALSE(location.empty());
    gamekittest::ServiceProcess service(location);
    ASSERT_FALSE(service.url().empty());
    playWhileTheInvitedSideDealsFirst(service.url());
    if (HasFatalFailure()) return;
    expectTurnMessages(*alice_, *bob_);
    EXPECT_TRUE(service.stop());
}

TEST_F(OnlineEndToEnd, ACopyThatTookAnotherMoveThanTheMatchGoesOnWithTheMatchsHistory) {
    // Once her sixth move is in, Alice's copy holds another move in its place.
    play(dir_.path() + "/service.sqlite", {"--rewrite-own-move", "6"});
    if (HasFatalFailure()) return;
    const auto rewrote = alice_->linesStartingWith("rewrote ");
    ASSERT_EQ(rewrote.size(), 1u) << alice_->errorLog();
    expectSameFinishedGame();
    if (HasFatalFailure()) return;
    const auto match = alice_->lineStartingWith("match ");
    ASSERT_TRUE(match);
    const std::string seed = alice_->stored()["seed"];
    EXPECT_TRUE(hasDroppedCopy(aliceHome_.path(), *match, "history", seed, seed));
    EXPECT_TRUE(droppedCopies(bobHome_.path()).empty());
}

TEST_F(OnlineEndToEnd, ARematchWishThatGoesOutWithTheNextTurnLeavesTheGameOffTheYourTurnList) {
    // The side that moves last asks while its last turn is on its way: the
    // wish waits for its next turn, which the other side's wish brings, and
    // goes out from reconciliation. Each side stops once its wish is out.
    play(dir_.path() + "/service.sqlite", {"--stop-after-wish"}, {"--stop-after-wish"});
    if (HasFatalFailure()) return;
    for (DriverProcess* side : {alice_.get(), bob_.get()}) {
        EXPECT_EQ(side->linesStartingWith("done "), std::vector<std::string>{"wished"}) << side->errorLog();
        EXPECT_EQ(side->linesStartingWith("wish-listed "), std::vector<std::string>{"no"});
    }
    auto a = alice_->stored(), b = bob_->stored();
    EXPECT_EQ(a["seed"], b["seed"]);
    EXPECT_EQ(a["log"], b["log"]);
}

TEST_F(OnlineEndToEnd, BothAskForARematchAndPlayTheNextGameOfTheSeries) {
    // Bob asks too: the rematch starts on the side whose turn it is once both want one.
    const std::string service = dir_.path() + "/service.sqlite";
    ASSERT_NO_FATAL_FAILURE(makeFriends(service));
    bob_ = std::make_unique<DriverProcess>(bobHome_.path(), "de_DE.UTF-8",
                                           std::vector<std::string>{"--service", service, "--name", "bob", "--rematches", "1"});
    auto bobID = bob_->lineStartingWith("signed-in ");
    ASSERT_TRUE(bobID) << bob_->errorLog();
    alice_ = std::make_unique<DriverProcess>(
        aliceHome_.path(), "en_US.UTF-8",
        std::vector<std::string>{"--service", service, "--name", "alice", "--invite", *bobID, "--rematches", "1"});
    ASSERT_EQ(alice_->finish(), 0) << alice_->errorLog();
    ASSERT_EQ(bob_->finish(), 0) << bob_->errorLog();
    expectSameFinishedGame(0);
    expectSameFinishedGame(1);
    EXPECT_NE(alice_->stored()["seed"], alice_->stored()["seed@1"]);  // the rematch was dealt anew
}

TEST_F(OnlineEndToEnd, APlayerWhoLeavesLosesAndTheOtherReadsItInHisLanguage) {
    play(dir_.path() + "/service.sqlite", {"--quit-after", "6"});
    if (HasFatalFailure()) return;
    auto a = alice_->stored(), b = bob_->stored();
    EXPECT_EQ(alice_->linesStartingWith("done "), std::vector<std::string>{"quit"});
    EXPECT_EQ(bob_->linesStartingWith("done "), std::vector<std::string>{"opponent-left"});
    EXPECT_EQ(a["seed"], b["seed"]);
    EXPECT_EQ(a["log"], b["log"]);
    EXPECT_EQ(a["outcome"], "0");  // QuitOutcomeLocalLose
    EXPECT_EQ(b["outcome"], "2");  // the one left behind wins
    EXPECT_EQ(a["type"], "1");     // GameResultTypeLocalPlayerLeft
    EXPECT_EQ(b["type"], "2");     // GameResultTypeOpponentLeft
    auto messages = bob_->linesStartingWith("message ");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "alice hat das Spiel verlassen");
}

// Two strangers meet by auto-match on a `game-service` process. The joiner
// takes the open seat while the opener has his first move to make (the
// opener's match object from before the join), or once that move is in. The
// join changes the match, but not what the opener's turn builds on: the turn
// goes through (sent again at once against the new version when it met the
// change), no refusal reaches either side, nothing is taken back or sent
// again later, and the opener's game names the joiner as soon as the match
// does, before the joiner's first move. Each side stops after six moves.
enum class JoinOrder { WhileTheOpenerMoves, AfterTheOpenersFirstTurn };

class OnlineEndToEndAutoMatch
    : public ::testing::TestWithParam<std::tuple<gamekittest::StorageKind, JoinOrder>> {
protected:
    testsupport::TempDir dir_, openerHome_, joinerHome_;
};

TEST_P(OnlineEndToEndAutoMatch, TheJoinersArrivalNeverCostsTheOpenerHisTurn) {
    const auto [storage, order] = GetParam();
    std::string skip;
    const std::string location = storeOfAServiceProcess(storage, dir_.path(), &skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_FALSE(location.empty());
    gamekittest::ServiceProcess service(location);
    ASSERT_FALSE(service.url().empty());
    const bool joinWhileMoving = order == JoinOrder::WhileTheOpenerMoves;
    const std::vector<std::string> common = {"--service", service.url(), "--auto-match", "--until-moves", "6"};

    std::vector<std::string> openerArguments = common;
    openerArguments.insert(openerArguments.end(), {"--name", "alice", "--opener-begins"});
    if (joinWhileMoving) openerArguments.push_back("--hold-first-move");
    DriverProcess opener(openerHome_.path(), "en_US.UTF-8", openerArguments);
    const auto match = opener.lineStartingWith("match ");
    ASSERT_TRUE(match) << opener.errorLog();
    ASSERT_EQ(opener.lineStartingWith("begins "), std::optional<std::string>("me")) << opener.errorLog();
    // Held at his first move, or with that move in and the turn the open seat's.
    ASSERT_TRUE(opener.lineStartingWith(joinWhileMoving ? "holding" : "their-turn 1")) << opener.errorLog();

    std::vector<std::string> joinerArguments = common;
    joinerArguments.insert(joinerArguments.end(), {"--name", "bob", "--hold-first-move"});
    DriverProcess joiner(joinerHome_.path(), "de_DE.UTF-8", joinerArguments);
    ASSERT_EQ(joiner.lineStartingWith("match "), match) << joiner.errorLog();
    if (joinWhileMoving) {
        ASSERT_TRUE(opener.send("move"));
    }
    // The joiner's first move waits until the opener's game names him.
    ASSERT_TRUE(joiner.lineStartingWith("holding")) << joiner.errorLog() << opener.errorLog();
    ASSERT_TRUE(opener.lineStartingWith("opponent bob")) << opener.errorLog();
    ASSERT_TRUE(joiner.send("move"));

    EXPECT_EQ(opener.finish(), 0) << opener.errorLog();
    EXPECT_EQ(joiner.finish(), 0) << joiner.errorLog();
    auto a = opener.stored(), b = joiner.stored();
    EXPECT_EQ(opener.linesStartingWith("done "), std::vector<std::string>{"played"});
    EXPECT_EQ(joiner.linesStartingWith("done "), std::vector<std::string>{"played"});
    EXPECT_EQ(a["moves"], "6");
    EXPECT_EQ(b["moves"], "6");
    EXPECT_EQ(a["seed"], b["seed"]);
    EXPECT_EQ(a["log"], b["log"]);
    EXPECT_EQ(joiner.linesStartingWith("opened "), opener.linesStartingWith("opened "));

    // The race was run: the opener's first turn met the join and went again.
    EXPECT_EQ(opener.log().find("without touching what the call builds on; sent again") != std::string::npos,
              joinWhileMoving)
        << opener.log();
    // Nothing refused, lost or sent again late on either side.
    for (DriverProcess* side : {&opener, &joiner}) {
        const std::string log = side->log();
        for (const char* trouble :
             {"submitted move:", "error when sending initial turn", "applying move retroactively", "load it again"})
            EXPECT_EQ(log.find(trouble), std::string::npos) << trouble << "\n" << log;
    }
    EXPECT_TRUE(service.stop());
}

INSTANTIATE_TEST_SUITE_P(
    StoragesAndOrders, OnlineEndToEndAutoMatch,
    ::testing::Combine(::testing::Values(gamekittest::StorageKind::SQLite, gamekittest::StorageKind::PostgreSQL),
                       ::testing::Values(JoinOrder::WhileTheOpenerMoves, JoinOrder::AfterTheOpenersFirstTurn)),
    [](const auto& info) {
        return std::string(gamekittest::storageName(std::get<0>(info.param))) +
               (std::get<1>(info.param) == JoinOrder::WhileTheOpenerMoves ? "_JoinWhileTheOpenerMoves"
                                                                          : "_JoinAfterTheOpenersFirstTurn");
    });

// Alice asks the service for a match while it is frozen; her app gives the
// request up and she quits. The service, resumed, makes her match all the
// same. Bob lands in it (he asks for a random opponent, or he was invited
// and accepts), before or after Alice starts again, when her app withdraws
// the request it gave up on. Bob is never left stuck: a match withdrawn
// before he came is gone and he gets one of his own; one he is in ends for
// him as a game its opponent left (counting for nobody), without a refused
// turn going round, and no copy of his game is kept twice. The match then
// goes from the service: his app ends only once it owes the service no way
// out, also when his way out (or the removal) did not go through at once or
// its answer came late.
enum class GivenUp { WithdrawnBeforeHeJoins, WithdrawnAfterHeJoined, InvitationAccepted };
enum class WayOut { Smooth, NotThroughForNow, AnsweredLate };

class OnlineEndToEndGivenUp
    : public ::testing::TestWithParam<std::tuple<gamekittest::StorageKind, GivenUp, WayOut>> {
protected:
    testsupport::TempDir dir_, aliceHome_, bobHome_;
};

TEST_P(OnlineEndToEndGivenUp, NobodyIsLeftStuckInTheMatchAGivenUpRequestMade) {
    const auto [storage, order, wayOut] = GetParam();
    std::string skip;
    const std::string location = storeOfAServiceProcess(storage, dir_.path(), &skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_FALSE(location.empty());
    gamekittest::ServiceProcess service(location);
    ASSERT_FALSE(service.url().empty());
    // A frozen service is resumed before it is stopped, also when a check
    // ends the test early: stopped while frozen, its stop would wait forever.
    struct Resumed {
        int pid = -1;
        ~Resumed() {
            if (pid > 0) kill(pid, SIGCONT);
        }
    } frozen;
    const std::string url = service.url();
    const std::string aliceSecret = aliceHome_.path() + "/player.secret", bobSecret = bobHome_.path() + "/player.secret";
    const bool invites = order == GivenUp::InvitationAccepted;
    auto driver = [&](const std::string& home, const std::string& language, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--service", url});
        return std::make_unique<DriverProcess>(home, language, arguments);
    };

    // Who is who (the invitation names Bob by his id, his answer Alice by hers).
    std::string bobID;
    if (invites) {
        ASSERT_TRUE(gamekittest::makeFriends(url, {"alice", aliceSecret}, {"bob", bobSecret}));
        auto bob = driver(bobHome_.path(), "de_DE.UTF-8", {"--name", "bob", "--until-withdrawn"});
        auto id = bob->lineStartingWith("signed-in ");
        ASSERT_TRUE(id) << bob->errorLog();
        bobID = *id;
        ASSERT_EQ(bob->finish(), 0) << bob->errorLog();
    }

    // Alice's request, given up on while the service is frozen.
    auto alice = driver(aliceHome_.path(), "en_US.UTF-8",
                        invites ? std::vector<std::string>{"--name", "alice", "--hold-find-match", "--invite", bobID}
                                : std::vector<std::string>{"--name", "alice", "--hold-find-match", "--auto-match"});
    auto aliceID = alice->lineStartingWith("signed-in ");
    ASSERT_TRUE(aliceID) << alice->errorLog();
    ASSERT_TRUE(alice->lineStartingWith("holding find")) << alice->errorLog();
    // Frozen whole, once quiet, before the request goes.
    std::string notFrozen;
    frozen.pid = service.pid();
    ASSERT_TRUE(gamekittest::freezeOnceQuiet(service.pid(), &notFrozen)) << notFrozen;
    ASSERT_TRUE(alice->send("find"));
    EXPECT_EQ(alice->finish(), 1) << alice->errorLog();
    EXPECT_NE(alice->log().find("invitation failed"), std::string::npos) << alice->errorLog();
    ASSERT_TRUE(platform::fileExists(aliceSecret + ".withdrawals"));
    ASSERT_EQ(kill(service.pid(), SIGCONT), 0);
    frozen.pid = -1;

    // The service takes the request it held: Alice's match, which her app never heard of.
    gamekittest::ServiceLook alicesLook(url, "alice", aliceSecret);
    std::optional<std::vector<std::string>> made;
    for (int i = 0; i < 600 && !(made && made->size() == 1); ++i) {
        made = alicesLook.matchIDs();
        if (!(made && made->size() == 1)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(made && made->size() == 1) << "the service never took the frozen request\n" << alice->errorLog();
    const std::string match = made->front();

    auto aliceAgain = [&] {
        auto again = driver(aliceHome_.path(), "en_US.UTF-8", {"--name", "alice", "--until-withdrawn"});
        EXPECT_EQ(again->lineStartingWith("done "), std::optional<std::string>("withdrawn")) << again->errorLog();
        EXPECT_EQ(again->finish(), 0) << again->errorLog();
        EXPECT_FALSE(platform::fileExists(aliceSecret + ".withdrawals"));
        EXPECT_EQ(alicesLook.matchIDs(), std::vector<std::string>{});
    };
    if (order == GivenUp::WithdrawnBeforeHeJoins) {
        aliceAgain();
        // Bob opens a match of his own, which waits for a stranger.
        auto bob = driver(bobHome_.path(), "de_DE.UTF-8", {"--name", "bob", "--auto-match", "--until-moves", "0"});
        auto his = bob->lineStartingWith("match ");
        ASSERT_TRUE(his) << bob->errorLog();
        EXPECT_NE(*his, match);
        EXPECT_EQ(bob->finish(), 0) << bob->errorLog();
        EXPECT_EQ(bob->linesStartingWith("done "), std::vector<std::string>{"played"});
        EXPECT_TRUE(droppedCopies(bobHome_.path()).empty());
        EXPECT_TRUE(service.stop());
        return;
    }

    // Bob comes into Alice's match: as a stranger, or answering her invitation.
    std::vector<std::string> bobArguments = invites ? std::vector<std::string>{"--name", "bob", "--invite", *aliceID}
                                                    : std::vector<std::string>{"--name", "bob", "--auto-match"};
    if (wayOut != WayOut::Smooth)
        bobArguments.insert(bobArguments.end(), {std::string("--way-out-trouble"),
                                                 wayOut == WayOut::NotThroughForNow ? "not-through" : "late"});
    auto bob = driver(bobHome_.path(), "de_DE.UTF-8", bobArguments);
    ASSERT_EQ(bob->lineStartingWith("match "), std::optional<std::string>(match)) << bob->errorLog();
    ASSERT_TRUE(bob->lineStartingWith("opened ")) << bob->errorLog();
    // Alice starts again: her app withdraws the request. Bob hears that she left.
    aliceAgain();
    EXPECT_EQ(bob->finish(), 0) << bob->errorLog();
    EXPECT_EQ(bob->linesStartingWith("done "), std::vector<std::string>{"opponent-left"}) << bob->errorLog();
    auto stored = bob->stored();
    EXPECT_EQ(stored["outcome"], "-1");  // a neutral end: it counts for nobody
    EXPECT_EQ(stored["type"], "2");     // GameResultTypeOpponentLeft
    const std::string log = bob->log();
    for (const char* loop : {"error when sending initial turn", "different ideas of a seed", "failed to setup with binary",
                             "submitted move:"})
        EXPECT_EQ(log.find(loop), std::string::npos) << loop << "\n" << bob->errorLog();
    // No copy of one game state kept twice (none at all: the match never held another game).
    EXPECT_TRUE(droppedCopies(bobHome_.path()).empty());
    // The trouble was met: the way out went again at the app's next look.
    if (wayOut == WayOut::NotThroughForNow) {
        EXPECT_NE(log.find("did not go through for now; the next look at the matches asks again"), std::string::npos)
            << bob->errorLog();
    }
    // Bob's app left the match as one whose opponent left, and ended only
    // then: the service's first answer lists it no more.
    gamekittest::ServiceLook bobsLook(url, "bob", bobSecret);
    std::optional<std::vector<std::string>> bobs;
    testsupport::pollUntil([&] { return (bobs = bobsLook.matchIDs()).has_value(); }, 30);
    EXPECT_EQ(bobs, std::vector<std::string>{}) << bob->errorLog();
    EXPECT_TRUE(service.stop());
}

std::string givenUpName(const ::testing::TestParamInfo<OnlineEndToEndGivenUp::ParamType>& info) {
    const GivenUp order = std::get<1>(info.param);
    const WayOut wayOut = std::get<2>(info.param);
    return std::string(gamekittest::storageName(std::get<0>(info.param))) +
           (order == GivenUp::WithdrawnBeforeHeJoins   ? "_WithdrawnBeforeHeJoins"
            : order == GivenUp::WithdrawnAfterHeJoined ? "_WithdrawnAfterHeJoined"
                                                       : "_InvitationAccepted") +
           (wayOut == WayOut::Smooth ? "" : wayOut == WayOut::NotThroughForNow ? "_NotThroughForNow" : "_AnsweredLate");
}

INSTANTIATE_TEST_SUITE_P(
    StoragesAndOrders, OnlineEndToEndGivenUp,
    ::testing::Combine(::testing::Values(gamekittest::StorageKind::SQLite, gamekittest::StorageKind::PostgreSQL),
                       ::testing::Values(GivenUp::WithdrawnBeforeHeJoins, GivenUp::WithdrawnAfterHeJoined,
                                         GivenUp::InvitationAccepted),
                       ::testing::Values(WayOut::Smooth)),
    givenUpName);

// Bob's way out is the end of the match (he holds the turn of a match Alice
// left) or the decline of her invitation; either meets the trouble. The
// store plays no part in it.
INSTANTIATE_TEST_SUITE_P(
    WayOutTrouble, OnlineEndToEndGivenUp,
    ::testing::Combine(::testing::Values(gamekittest::StorageKind::SQLite),
                       ::testing::Values(GivenUp::WithdrawnAfterHeJoined, GivenUp::InvitationAccepted),
                       ::testing::Values(WayOut::NotThroughForNow, WayOut::AnsweredLate)),
    givenUpName);

}  // namespace
