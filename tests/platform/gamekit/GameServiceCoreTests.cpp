// The service's rules, run against SQLite and against a PostgreSQL server the
// test starts itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "GameServiceTestSupport.h"
#include "platform/base/Log.h"
#include "platform/gamekit/service/GameServiceApi.h"
#include "platform/gamekit/service/GameServiceCore.h"

using namespace platform::gamekit;
using gamekittest::StorageKind;

namespace {

class GameServiceCoreTest : public ::testing::TestWithParam<StorageKind> {
protected:
    void SetUp() override {
        // Patient with the database: twenty writers on one SQLite connection
        // may wait longer than the service's two seconds on a busy machine,
        // and these tests are not about stalls (those set their own limits).
        auto db = gamekittest::makeDatabase(GetParam(), dir_, nullptr, SqlLimits{60, 60});
        if (!db) GTEST_SKIP() << gamekittest::PostgresServer::shared().unavailableReason();
        GameServiceCore::Options options = optionsOfTheTest();
        options.sessionLimit = 1000;
        database_ = db;
        core_ = std::make_unique<GameServiceCore>(db, options);
        a_ = core_->signInLocal("alice").value->playerID;
        b_ = core_->signInLocal("bob").value->playerID;
        c_ = core_->signInLocal("carol").value->playerID;
        // The boards and achievements the tests report to, as a game registers them.
        ServiceGameDefinition game;
        game.gameID = "test.fixture";
        game.leaderboards = {{"VNHOnlineGamesWon", {}}, {"Points", {}}};
        game.achievements = {{"Level1Goal1", 10, false, {}}, {"Level1Goal2", 10, false, {}}};
        ASSERT_TRUE(core_->registerGame(game).ok());
    }

    // The test's clock, and quick hashing.
    GameServiceCore::Options optionsOfTheTest() {
        GameServiceCore::Options options;
        options.clock = [this] { return clock_; };
        options.pbkdf2Iterations = 1000;
        return options;
    }

    int64_t count(const std::string& sql, const std::vector<SqlValue>& params) {
        int64_t n = -1;
        database_->transaction(false, [&](SqlTransaction& tx) { n = sqlInt(tx.query(sql, params).at(0).at(0)); });
        return n;
    }

    // Where the test's database is: a file or a URL.
    std::string location() {
        if (GetParam() == StorageKind::SQLite) return dir_.path() + "/service.sqlite";
        std::string name;
        database_->transaction(false, [&](SqlTransaction& tx) {
            name = sqlText(tx.query("SELECT current_database()").at(0).at(0));
        });
        return "postgresql://postgres@/" + name + "?host=" + gamekittest::PostgresServer::shared().socketFolder();
    }

    // The test's database opened again, with other limits.
    std::shared_ptr<SqlDatabase> sameDatabaseWith(const SqlLimits& limits) { return openSqlDatabase(location(), limits); }

    // The match as a call names it: at its current version.
    MatchRef at(const std::string& id) { return {id, core_->loadMatch(a_, id).value->version}; }

    std::string invitedMatch() {
        gamekittest::makeFriends(*core_, a_, b_);
        ServiceMatchRequest request;
        request.playersToInvite = {b_};
        auto m = core_->findMatch(a_, request);
        EXPECT_TRUE(m.ok()) << m.error->message;
        return m.ok() ? m.value->matchID : std::string();
    }

    testsupport::TempDir dir_;
    double clock_ = 1.7e9;
    std::shared_ptr<SqlDatabase> database_;
    std::unique_ptr<GameServiceCore> core_;
    std::string a_, b_, c_;
};

enum class State { Invited, AsTurn, BsTurn, BQuit, Ended };
enum class Who { A, B, C };
enum class Action {
    EndTurn,
    EndTurnTooBig,
    EndTurnToNobody,
    EndTurnBadMessage,
    QuitInTurn,
    QuitOutOfTurn,
    EndMatch,
    EndMatchUndecided,
    Remove,
    Decline,
    Load,
};

struct Case {
    const char* name;
    State state;
    Who who;
    Action action;
    long expected;  // 0: allowed
};

const Case kCases[] = {
    {"current player ends turn", State::AsTurn, Who::A, Action::EndTurn, 0},
    {"other player ends turn out of turn", State::AsTurn, Who::B, Action::EndTurn, GameServiceErrorInvalidTurn},
    {"outsider ends turn", State::AsTurn, Who::C, Action::EndTurn, GameServiceErrorInvalidParameter},
    {"data over 64 KiB", State::AsTurn, Who::A, Action::EndTurnTooBig, GameServiceErrorMatchDataTooLarge},
    {"next participant out of range", State::AsTurn, Who::A, Action::EndTurnToNobody, GameServiceErrorInvalidParticipant},
    {"message not UTF-8", State::AsTurn, Who::A, Action::EndTurnBadMessage, GameServiceErrorInvalidParameter},
    {"current player quits in turn", State::AsTurn, Who::A, Action::QuitInTurn, 0},
    {"other player quits in turn", State::AsTurn, Who::B, Action::QuitInTurn, GameServiceErrorInvalidTurn},
    {"other player quits out of turn", State::AsTurn, Who::B, Action::QuitOutOfTurn, 0},
    {"current player quits out of turn", State::AsTurn, Who::A, Action::QuitOutOfTurn, GameServiceErrorInvalidTurn},
    {"current player ends the match", State::AsTurn, Who::A, Action::EndMatch, 0},
    {"ending with an undecided outcome", State::AsTurn, Who::A, Action::EndMatchUndecided, GameServiceErrorInvalidState},
    {"other player ends the match", State::AsTurn, Who::B, Action::EndMatch, GameServiceErrorInvalidTurn},
    {"removing a running match", State::AsTurn, Who::A, Action::Remove, GameServiceErrorInvalidState},
    {"declining without an invitation", State::AsTurn, Who::B, Action::Decline, GameServiceErrorInvalidState},
    {"outsider loads the match", State::AsTurn, Who::C, Action::Load, GameServiceErrorInvalidParameter},
    {"participant loads the match", State::AsTurn, Who::B, Action::Load, 0},
    {"second player takes his turn", State::BsTurn, Who::B, Action::EndTurn, 0},
    {"first player acts again", State::BsTurn, Who::A, Action::EndTurn, GameServiceErrorInvalidTurn},
    {"turn to a player who left", State::BQuit, Who::A, Action::EndTurn, GameServiceErrorInvalidParticipant},
    {"ending after the other quit", State::BQuit, Who::A, Action::EndMatch, 0},
    {"quitting twice", State::BQuit, Who::B, Action::QuitOutOfTurn, GameServiceErrorInvalidState},
    {"the one who quit removes", State::BQuit, Who::B, Action::Remove, 0},
    {"end turn in an ended match", State::Ended, Who::A, Action::EndTurn, GameServiceErrorInvalidState},
    {"quit an ended match", State::Ended, Who::B, Action::QuitOutOfTurn, GameServiceErrorInvalidState},
    {"remove an ended match", State::Ended, Who::B, Action::Remove, 0},
    {"outsider removes", State::Ended, Who::C, Action::Remove, GameServiceErrorInvalidParameter},
    {"invited player declines", State::Invited, Who::B, Action::Decline, 0},
    {"inviter declines", State::Invited, Who::A, Action::Decline, GameServiceErrorInvalidState},
    {"outsider declines", State::Invited, Who::C, Action::Decline, GameServiceErrorInvalidParameter},
};

TEST_P(GameServiceCoreTest, WhoMayDoWhatInWhichState) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string id = invitedMatch();
        platform::Bytes data = {1, 2, 3};
        if (c.state != State::Invited) {
            ASSERT_TRUE(core_->endTurn(a_, at(id), {1}, "to bob", data).ok());
            if (c.state != State::BsTurn) {
                ASSERT_TRUE(core_->endTurn(b_, at(id), {0}, "to alice", data).ok());
            }
            if (c.state == State::BQuit) {
                ASSERT_TRUE(core_->quitOutOfTurn(b_, at(id), MatchOutcomeQuit).ok());
            }
            if (c.state == State::Ended) {
                ASSERT_TRUE(core_->endMatchInTurn(a_, at(id), {MatchOutcomeWon, MatchOutcomeLost}, "over", data).ok());
            }
        }
        auto before = core_->loadMatch(a_, id);
        int64_t eventsBefore = *core_->lastEventSeq(b_).value + *core_->lastEventSeq(a_).value;
        std::string who = c.who == Who::A ? a_ : c.who == Who::B ? b_ : c_;
        int other = c.who == Who::A ? 1 : 0;
        std::optional<GameServiceError> error;
        auto take = [&](auto result) { error = result.error; };
        switch (c.action) {
        case Action::EndTurn: take(core_->endTurn(who, at(id), {other}, "next", {9})); break;
        case Action::EndTurnTooBig: take(core_->endTurn(who, at(id), {other}, "", platform::Bytes(kMaxMatchDataSize + 1))); break;
        case Action::EndTurnToNobody: take(core_->endTurn(who, at(id), {7}, "", {})); break;
        case Action::EndTurnBadMessage: take(core_->endTurn(who, at(id), {other}, "\xff\xfe", {})); break;
        case Action::QuitInTurn: take(core_->quitInTurn(who, at(id), MatchOutcomeQuit, {other}, "bye", {})); break;
        case Action::QuitOutOfTurn: take(core_->quitOutOfTurn(who, at(id), MatchOutcomeQuit)); break;
        case Action::EndMatch: take(core_->endMatchInTurn(who, at(id), {MatchOutcomeWon, MatchOutcomeLost}, "", {})); break;
        case Action::EndMatchUndecided: take(core_->endMatchInTurn(who, at(id), {MatchOutcomeWon, MatchOutcomeNone}, "", {})); break;
        case Action::Remove: take(core_->removeMatch(who, id)); break;
        case Action::Decline: take(core_->declineInvite(who, at(id))); break;
        case Action::Load: take(core_->loadMatch(who, id)); break;
        }
        EXPECT_EQ(error ? error->code : 0, c.expected) << (error ? error->message : "");
        if (c.expected != 0) {
            EXPECT_FALSE(error->message.empty());
            auto after = core_->loadMatch(a_, id);
            ASSERT_TRUE(after.ok());
            EXPECT_EQ(after.value->version, before.value->version);
            EXPECT_EQ(after.value->data, before.value->data);
            EXPECT_EQ(after.value->participants, before.value->participants);
            EXPECT_EQ(after.value->currentIndex, before.value->currentIndex);
            EXPECT_EQ(*core_->lastEventSeq(b_).value + *core_->lastEventSeq(a_).value, eventsBefore);
        }
    }
}

TEST_P(GameServiceCoreTest, ATurnMovesTheMatchAndTellsOnlyTheOthers) {
    gamekittest::makeFriends(*core_, a_, b_);
    // The news of the friendship comes before what this is about.
    const int64_t aliceHeard = *core_->lastEventSeq(a_).value, bobHeard = *core_->lastEventSeq(b_).value;
    std::string id = invitedMatch();
    auto invitation = core_->fetchEvents(b_, bobHeard).value;
    ASSERT_TRUE(invitation.has_value());
    ASSERT_EQ(invitation->size(), 1u);
    EXPECT_EQ(invitation->at(0).kind, ServiceEventKind::Invitation);
    EXPECT_EQ(invitation->at(0).playerIDs, std::vector<std::string>{a_});
    int64_t seen = invitation->at(0).seq;

    clock_ += 5;
    auto m = core_->endTurn(a_, at(id), {1}, "your turn", {7, 7});
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.value->currentIndex, 1);
    EXPECT_EQ(m.value->status, MatchStatusOpen);
    EXPECT_EQ(m.value->participants[0].lastTurnDate, clock_);
    auto events = *core_->fetchEvents(b_, seen).value;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, ServiceEventKind::Turn);
    EXPECT_EQ(events[0].matchID, id);
    EXPECT_TRUE(core_->fetchEvents(a_, aliceHeard).value->empty());

    ASSERT_TRUE(core_->endTurn(b_, at(id), {0}, "back", {8}).ok());
    EXPECT_EQ(core_->loadMatch(b_, id).value->participants[1].status, ParticipantStatusActive);
    ASSERT_TRUE(core_->endMatchInTurn(a_, at(id), {MatchOutcomeWon, MatchOutcomeLost}, "done", {9}).ok());
    auto ended = *core_->fetchEvents(b_, seen).value;
    EXPECT_EQ(ended.back().kind, ServiceEventKind::MatchEnded);
    auto final = *core_->loadMatch(b_, id).value;
    EXPECT_EQ(final.status, MatchStatusEnded);
    EXPECT_EQ(final.currentIndex, -1);
    EXPECT_EQ(final.data, platform::Bytes{9});

    // Removal is per player; the match goes when both removed it.
    ASSERT_TRUE(core_->removeMatch(a_, id).ok());
    EXPECT_TRUE(core_->loadMatches(a_).value->empty());
    EXPECT_EQ(core_->loadMatches(b_).value->size(), 1u);
    // Removing again (the first answer was lost) is done, and changes nothing for the other.
    EXPECT_TRUE(core_->removeMatch(a_, id).ok());
    EXPECT_EQ(core_->loadMatches(b_).value->size(), 1u);
    EXPECT_EQ(core_->loadMatch(a_, id).error->code, GameServiceErrorInvalidParameter);
    ASSERT_TRUE(core_->removeMatch(b_, id).ok());
    EXPECT_TRUE(core_->loadMatches(b_).value->empty());
}

TEST_P(GameServiceCoreTest, AutoMatchPairsStrangersAndHonoursTheSessionLimit) {
    auto first = core_->findMatch(a_, {});
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first.value->participants[1].playerID.empty());
    EXPECT_EQ(first.value->participants[1].status, ParticipantStatusMatching);
    // The creator passes the first turn to the open seat: the match waits for a player.
    auto waiting = core_->endTurn(a_, at(first.value->matchID), {1}, "dealt", {1});
    EXPECT_EQ(waiting.value->status, MatchStatusMatching);
    // Its creator never joins his own match.
    clock_ += 1;
    auto own = core_->findMatch(a_, {});
    EXPECT_NE(own.value->matchID, first.value->matchID);

    auto joined = core_->findMatch(b_, {});
    ASSERT_TRUE(joined.ok());
    EXPECT_EQ(joined.value->matchID, first.value->matchID);
    EXPECT_EQ(joined.value->participants[1].playerID, b_);
    EXPECT_EQ(joined.value->status, MatchStatusOpen);
    EXPECT_EQ(joined.value->data, platform::Bytes{1});
    EXPECT_TRUE(core_->endTurn(b_, at(first.value->matchID), {0}, "", {2}).ok());

    // With a limit of three running matches, a fourth is refused.
    GameServiceCore::Options limited;
    limited.sessionLimit = 3;
    GameServiceCore strict(database_, limited);
    ASSERT_TRUE(strict.findMatch(a_, {}).ok());
    auto refused = strict.findMatch(a_, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->code, GameServiceErrorCommunicationsFailure);
    EXPECT_EQ(refused.error->underlyingCode, kGameServiceSessionLimitCode);
}

TEST_P(GameServiceCoreTest, MatchRequestsAreChecked) {
    struct RequestCase {
        const char* name;
        ServiceMatchRequest request;
        long expected;
    } cases[] = {
        {"one player", {1, 2, {}, ""}, GameServiceErrorMatchRequestInvalid},
        {"min above max", {3, 2, {}, ""}, GameServiceErrorMatchRequestInvalid},
        {"too many players", {2, 17, {}, ""}, GameServiceErrorMatchRequestInvalid},
        {"inviting oneself", {2, 2, {a_}, ""}, GameServiceErrorInvalidPlayer},
        {"malformed id", {2, 2, {"G:xyz"}, ""}, GameServiceErrorInvalidPlayer},
        {"unknown player", {2, 2, {"G:0123456789abcdef"}, ""}, GameServiceErrorInvalidPlayer},
        {"more invitations than seats", {2, 2, {b_, c_}, ""}, GameServiceErrorMatchRequestInvalid},
        {"a player who is no friend", {2, 2, {b_}, ""}, GameServiceErrorInvitationsDisabled},
        {"the same player twice", {2, 3, {b_, b_}, ""}, GameServiceErrorMatchRequestInvalid},
        {"a request key too long", {2, 2, {}, std::string(65, 'k')}, GameServiceErrorInvalidParameter},
        {"a request key with a NUL", {2, 2, {}, std::string("k\0k", 3)}, GameServiceErrorInvalidParameter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = core_->findMatch(a_, c.request);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error->code, c.expected);
    }
    EXPECT_TRUE(core_->loadMatches(a_).value->empty());
    EXPECT_TRUE(core_->loadMatches(b_).value->empty());
}

TEST_P(GameServiceCoreTest, SecretsAreHashedAndWrongOnesLockTheAccount) {
    auto first = core_->signInWithSecret("dave", "correct horse");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value->token.size(), 64u);
    EXPECT_EQ(*core_->playerForToken(first.value->token).value, first.value->account.playerID);
    auto again = core_->signInWithSecret("dave", "correct horse");
    EXPECT_EQ(again.value->account.playerID, first.value->account.playerID);

    for (int i = 0; i < 4; ++i) EXPECT_EQ(core_->signInWithSecret("dave", "wrong secret").error->code, GameServiceErrorInvalidCredentials);
    EXPECT_EQ(core_->signInWithSecret("dave", "wrong secret").error->code, GameServiceErrorInvalidCredentials);
    // Locked: even the right secret is refused for a while.
    EXPECT_EQ(core_->signInWithSecret("dave", "correct horse").error->code, GameServiceErrorUserDenied);
    clock_ += 301;
    EXPECT_TRUE(core_->signInWithSecret("dave", "correct horse").ok());

    EXPECT_EQ(core_->playerForToken(std::string(64, '0')).error->code, GameServiceErrorNotAuthenticated);
    EXPECT_EQ(core_->playerForToken("short").error->code, GameServiceErrorNotAuthenticated);
    // Accounts of the embedded service have no secret and cannot sign in over the network.
    EXPECT_EQ(core_->signInWithSecret("alice", "anything at all").error->code, GameServiceErrorInvalidCredentials);
    EXPECT_EQ(core_->signInLocal("").error->code, GameServiceErrorInvalidParameter);
    EXPECT_EQ(core_->signInLocal("tab\there").error->code, GameServiceErrorInvalidParameter);
    clock_ += 31 * 86400.0;
    EXPECT_EQ(core_->playerForToken(first.value->token).error->code, GameServiceErrorNotAuthenticated);
}

// A name is one name in any case: the first player's, who keeps it as he
// wrote it. Signing in under another case reaches his account (with his
// secret) or is told the name is taken; a friend is found in any case; wrong
// secrets count for the name however they write it. A database from before
// that holds two accounts whose names differ only by case keeps both, each
// reached by its name as written.
TEST_P(GameServiceCoreTest, NamesDifferingOnlyByCaseAreOneName) {
    const auto first = core_->signInWithSecret("Jürgen", "jürgen's secret", "192.0.2.1");
    ASSERT_TRUE(first.ok());
    const std::string jurgen = first.value->account.playerID;
    const struct {
        const char* name;
        const char* secret;
        long code;  // 0: in
    } cases[] = {
        {"JÜRGEN", "jürgen's secret", 0},
        {"jürgen", "jürgen's secret", 0},
        {"jÜrGeN", "another secret", GameServiceErrorInvalidCredentials},
        {"Jurgen", "another secret", 0},  // another name: a new account
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = core_->signInWithSecret(c.name, c.secret, "192.0.2.2");
        if (c.code != 0) {
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(answer.error->code, c.code);
            EXPECT_EQ(answer.error->underlyingCode, kGameServiceNameTakenCode);
            continue;
        }
        ASSERT_TRUE(answer.ok()) << answer.error->message;
        const bool same = std::string(c.name) != "Jurgen";
        EXPECT_EQ(answer.value->account.playerID == jurgen, same);
        EXPECT_EQ(answer.value->account.name, same ? "Jürgen" : "Jurgen") << "kept as its first player wrote it";
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM gs_accounts WHERE name_key = ?", {std::string("jürgen")}), 1);
    EXPECT_EQ(core_->requestFriendNamed(a_, "JÜRGEN").value->playerID, jurgen);
    // Guesses in other cases from one address count together: the fifth holds it off.
    for (const char* guess : {"JÜRGEN", "jürgen", "JüRGEN", "jÜRGEN"})
        EXPECT_EQ(core_->signInWithSecret(guess, "a wrong guess", "192.0.2.3").error->code,
                  GameServiceErrorInvalidCredentials);
    EXPECT_EQ(core_->signInWithSecret("Jürgen", "a wrong guess", "192.0.2.3").error->code,
              GameServiceErrorInvalidCredentials);
    auto heldOff = core_->signInWithSecret("Jürgen", "jürgen's secret", "192.0.2.3");
    ASSERT_FALSE(heldOff.ok());
    EXPECT_EQ(heldOff.error->code, GameServiceErrorUserDenied) << heldOff.error->message;

    // Two accounts from before whose names differ only by case, the older first.
    const auto older = core_->signInWithSecret("legacy", "the older secret").value->account.playerID;
    clock_ += 1;
    const auto newer = core_->signInWithSecret("kept apart", "the newer secret").value->account.playerID;
    database_->transaction(true, [&](SqlTransaction& tx) {
        tx.query("DROP INDEX gs_accounts_by_name_key");
        tx.query("UPDATE gs_accounts SET name = 'LEGACY', alias = 'LEGACY' WHERE player_id = ?", {newer});
        tx.query("UPDATE gs_accounts SET name_key = '' WHERE player_id IN (?, ?)", {older, newer});
    });
    GameServiceCore reopened(database_, optionsOfTheTest());
    EXPECT_EQ(reopened.signInWithSecret("legacy", "the older secret").value->account.playerID, older);
    EXPECT_EQ(reopened.signInWithSecret("LEGACY", "the newer secret").value->account.playerID, newer);
    EXPECT_EQ(reopened.signInWithSecret("Legacy", "the older secret").value->account.playerID, older);
    EXPECT_EQ(reopened.signInWithSecret("Legacy", "the newer secret").error->code, GameServiceErrorInvalidCredentials);
    EXPECT_EQ(count("SELECT COUNT(*) FROM gs_accounts WHERE name_key = ''", {}), 0);
}

// Names a person cannot tell apart are one name, or refused: beside taken
// names, a sign-in under each name of the table (another home's: its own
// secret) reaches the account whose name it is one with, or is refused with
// the reason underneath, and makes no account. A friend is asked for by the
// same rule.
TEST_P(GameServiceCoreTest, NamesAPersonCannotTellApartAreOneNameOrRefused) {
    std::map<std::string, std::string> owners;
    for (const char* taken : {"tester", "admin", "straße", "ilker", "Zoë", "lise"}) {
        auto made = core_->signInWithSecret(taken, std::string(taken) + "'s secret");
        ASSERT_TRUE(made.ok()) << taken << ": " << made.error->message;
        owners[taken] = made.value->account.playerID;
    }
    enum class Then { NewAccount, Taken, TooLong, Invisible, LookAlike };
    const struct {
        const char* what;
        std::string name;
        Then then;
        const char* owner = nullptr;  // for Taken: whose the name is
    } cases[] = {
        {"a zero-width space", "\u200b", Then::Invisible},
        {"a right-to-left override", "\u202e", Then::Invisible},
        {"a zero-width space after a taken name", "admin\u200b", Then::Invisible},
        {"a right-to-left override inside", "te\u202ester", Then::Invisible},
        {"no-break spaces round a taken name", "\u00a0tester\u00a0", Then::Invisible},
        {"a no-break space inside", "the\u00a0tester", Then::Invisible},
        {"two spaces in a row", "the  tester", Then::Invisible},
        {"a soft hyphen", "tes\u00adter", Then::Invisible},
        {"a word joiner", "tes\u2060ter", Then::Invisible},
        {"a variation selector", "tester\ufe0f", Then::Invisible},
        {"a Hangul filler", "\u3164", Then::Invisible},
        {"a tab", "tes\tter", Then::Invisible},
        {"a space at the end", "tester ", Then::Invisible},
        {"a character Unicode does not assign", "tester\U000e0fff", Then::Invisible},
        {"65 bytes", std::string(65, 'a'), Then::TooLong},
        {"300 bytes", std::string(300, 'a'), Then::TooLong},
        {"a Cyrillic e in a taken name", "t\u0435ster", Then::LookAlike},
        {"a Cyrillic a in a taken name", "\u0430dmin", Then::LookAlike},
        {"rn for m", "adrnin", Then::LookAlike},
        // The fixture's alice and bob: a capital I is an l, a 0 an O, before the case is folded.
        {"a capital I for the l of a taken name", "AIice", Then::LookAlike},
        {"zeros for the o of a taken name", "B0B", Then::LookAlike},
        {"a 1 for the l of a taken name", "a1ice", Then::LookAlike},
        {"a capital I before lise's letters in another order", "Ilse", Then::NewAccount},
        {"full-width letters of a taken name", "\uff54\uff45\uff53\uff54\uff45\uff52", Then::Taken, "tester"},
        {"STRASSE after straße", "STRASSE", Then::Taken, "straße"},
        {"strasse after straße", "strasse", Then::Taken, "straße"},
        {"a capital sharp s", "STRA\u1e9eE", Then::Taken, "straße"},
        {"a dotless i", "\u0131lker", Then::Taken, "ilker"},
        {"a dotted capital I", "\u0130LKER", Then::Taken, "ilker"},
        {"a plain capital I", "ILKER", Then::Taken, "ilker"},
        {"a composed and a decomposed ë", "Zoe\u0308", Then::Taken, "Zoë"},
        {"a name of its own with a space", "the tester", Then::NewAccount},
        {"a name of its own in another script", "\u0442\u0435\u0441\u0442\u0435\u0440", Then::NewAccount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto accounts = count("SELECT COUNT(*) FROM gs_accounts", {});
        const auto answer = core_->signInWithSecret(c.name, "another home's secret", "192.0.2.9");
        if (c.then == Then::NewAccount) {
            ASSERT_TRUE(answer.ok()) << answer.error->message;
            EXPECT_EQ(answer.value->account.name, c.name);
            EXPECT_EQ(count("SELECT COUNT(*) FROM gs_accounts", {}), accounts + 1);
            continue;
        }
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(count("SELECT COUNT(*) FROM gs_accounts", {}), accounts) << "an account was made";
        switch (c.then) {
        case Then::Taken: {
            EXPECT_EQ(answer.error->code, GameServiceErrorInvalidCredentials) << answer.error->message;
            EXPECT_EQ(answer.error->underlyingCode, kGameServiceNameTakenCode);
            // With its owner's secret, it is his account.
            const auto owner = core_->signInWithSecret(c.name, std::string(c.owner) + "'s secret", "192.0.2.10");
            ASSERT_TRUE(owner.ok()) << owner.error->message;
            EXPECT_EQ(owner.value->account.playerID, owners[c.owner]);
            EXPECT_EQ(core_->requestFriendNamed(a_, c.name).value->playerID, owners[c.owner]);
            break;
        }
        case Then::TooLong:
        case Then::Invisible:
        case Then::LookAlike: {
            const long code = c.then == Then::TooLong     ? kGameServiceNameTooLongCode
                              : c.then == Then::Invisible ? kGameServiceNameInvisibleCode
                                                          : kGameServiceNameLookAlikeCode;
            EXPECT_EQ(answer.error->code, GameServiceErrorInvalidParameter) << answer.error->message;
            EXPECT_EQ(answer.error->underlyingCode, code) << answer.error->message;
            const auto local = core_->signInLocal(c.name);
            ASSERT_FALSE(local.ok());
            EXPECT_EQ(local.error->underlyingCode, code);
            const auto asked = core_->requestFriendNamed(a_, c.name);
            ASSERT_FALSE(asked.ok());
            EXPECT_EQ(asked.error->code, GameServiceErrorInvalidPlayer);
            EXPECT_EQ(asked.error->underlyingCode, code);
            break;
        }
        case Then::NewAccount: break;
        }
    }
    // Over the API too, a name too long is said as such, not as a field the
    // request got wrong.
    const auto reply = api::handle(*core_, a_, "friend-request", nlohmann::json{{"name", std::string(300, 'x')}}.dump());
    const auto error = api::errorFromJson(nlohmann::json::parse(reply.body));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->underlyingCode, kGameServiceNameTooLongCode) << error->message;
}

// A database whose keys were made by an older rule (lower case only) is keyed
// anew at start: names that are one name now keep their accounts, the older
// one's under the name's key, the newer one's reached by its name exactly as
// written; an account from before with a name no new account may have (a
// character that cannot be seen) still signs in under it.
TEST_P(GameServiceCoreTest, AccountsFromAnOlderRuleOfNamesKeepTheirNames) {
    const auto older = core_->signInWithSecret("straße", "the older secret").value->account.playerID;
    clock_ += 1;
    const auto newer = core_->signInWithSecret("kept apart", "the newer secret").value->account.playerID;
    clock_ += 1;
    const auto hidden = core_->signInWithSecret("also apart", "the hidden secret").value->account.playerID;
    // As the rule before left them: each name in lower case.
    database_->transaction(true, [&](SqlTransaction& tx) {
        tx.query("UPDATE gs_accounts SET name_key = 'straße' WHERE player_id = ?", {older});
        tx.query("UPDATE gs_accounts SET name = 'STRASSE', alias = 'STRASSE', name_key = 'strasse' WHERE player_id = ?",
                 {newer});
        tx.query("UPDATE gs_accounts SET name = ?, alias = ?, name_key = ? WHERE player_id = ?",
                 {std::string("admin\u200b"), std::string("admin\u200b"), std::string("admin\u200b"), hidden});
        tx.query("DELETE FROM gs_settings");
    });
    GameServiceCore reopened(database_, optionsOfTheTest());
    EXPECT_EQ(reopened.signInWithSecret("straße", "the older secret").value->account.playerID, older);
    EXPECT_EQ(reopened.signInWithSecret("STRASSE", "the newer secret").value->account.playerID, newer);
    EXPECT_EQ(reopened.signInWithSecret("Strasse", "the older secret").value->account.playerID, older);
    EXPECT_EQ(reopened.signInWithSecret("admin\u200b", "the hidden secret").value->account.playerID, hidden);
    // Without the character nobody sees, it is the same name.
    EXPECT_EQ(reopened.signInWithSecret("admin", "the hidden secret").value->account.playerID, hidden);
    EXPECT_EQ(count("SELECT COUNT(*) FROM gs_accounts WHERE name_key = ?", {std::string("strasse")}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM gs_settings", {}), 1);
}

// Two first sign-ins of one name at once (an app that sent its sign-in
// again when the first answer was late): the one that finds the account the
// other made meanwhile looks at its secret against that account. The same
// secret is let in to the same account; another one counts as one wrong
// secret, never as a hold the caller did nothing for.
TEST_P(GameServiceCoreTest, ASignInThatFindsItsAccountMadeMeanwhileLooksAtItsSecretAgain) {
    const struct {
        const char* name;
        const char* secret;
        bool letIn;
    } cases[] = {{"the same secret", "the first secret", true}, {"another secret", "another secret", false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "newcomer" + std::to_string(++n);
        std::promise<void> hashing, goOn;
        int hashes = 0;
        GameServiceCore::Options options = optionsOfTheTest();
        // The first hash of the held sign-in waits until the other one is through.
        options.beforeHashing = [&] {
            if (hashes++ > 0) return;
            hashing.set_value();
            goOn.get_future().wait();
        };
        GameServiceCore held(database_, options);
        auto late = std::async(std::launch::async, [&] { return held.signInWithSecret(name, c.secret, "192.0.2.7"); });
        hashing.get_future().wait();
        const auto made = core_->signInWithSecret(name, "the first secret", "192.0.2.7");
        ASSERT_TRUE(made.ok());
        goOn.set_value();
        const auto answer = late.get();
        if (c.letIn) {
            ASSERT_TRUE(answer.ok()) << answer.error->message;
            EXPECT_EQ(answer.value->account.playerID, made.value->account.playerID);
            EXPECT_EQ(count("SELECT COUNT(*) FROM gs_signin_failures WHERE name = ?", {name}), 0);
        } else {
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(answer.error->code, GameServiceErrorInvalidCredentials) << answer.error->message;
            EXPECT_EQ(count("SELECT SUM(failures) FROM gs_signin_failures WHERE name = ?", {name}), 1);
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM gs_accounts WHERE name = ?", {name}), 1);
        EXPECT_TRUE(core_->signInWithSecret(name, "the first secret", "192.0.2.7").ok());
    }
}

TEST_P(GameServiceCoreTest, LeaderboardsRankBestScoresPerTimeScope) {
    clock_ = 1.7e9 - 3 * 86400.0;
    ASSERT_TRUE(core_->reportScores(a_, {{"VNHOnlineGamesWon", "", 50, 7}}).ok());
    clock_ = 1.7e9;
    ASSERT_TRUE(core_->reportScores(b_, {{"VNHOnlineGamesWon", "", 30, 0xFFFFFFFFFFFFFFFFull}}).ok());
    ASSERT_TRUE(core_->reportScores(a_, {{"VNHOnlineGamesWon", "", 10, 1}}).ok());
    ASSERT_TRUE(core_->reportScores(c_, {{"VNHOnlineGamesWon", "", 20, 2}}).ok());

    auto all = *core_->loadScores(a_, {"VNHOnlineGamesWon", TimeScopeAllTime, PlayerScopeGlobal, {}, 1, 10}).value;
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].playerID, a_);
    EXPECT_EQ(all[0].value, 50);
    EXPECT_EQ(all[0].context, 7u);
    EXPECT_EQ(all[1].context, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(all[2].rank, 3);

    auto today = *core_->loadScores(a_, {"VNHOnlineGamesWon", TimeScopeToday, PlayerScopeGlobal, {a_}, 1, 10}).value;
    ASSERT_EQ(today.size(), 1u);
    EXPECT_EQ(today[0].value, 10);
    EXPECT_EQ(today[0].rank, 3);

    ASSERT_TRUE(core_->requestFriend(a_, c_).ok());
    auto notYet = *core_->loadScores(a_, {"VNHOnlineGamesWon", TimeScopeWeek, PlayerScopeFriendsOnly, {}, 1, 10}).value;
    EXPECT_EQ(notYet.size(), 1u);
    ASSERT_TRUE(core_->requestFriend(c_, a_).ok());
    EXPECT_EQ(*core_->loadFriends(a_).value, std::vector<std::string>{c_});
    auto friends = *core_->loadScores(a_, {"VNHOnlineGamesWon", TimeScopeWeek, PlayerScopeFriendsOnly, {}, 1, 10}).value;
    ASSERT_EQ(friends.size(), 2u);
    EXPECT_EQ(friends[0].playerID, a_);
    EXPECT_EQ(friends[1].playerID, c_);

    EXPECT_EQ(core_->loadScores(a_, {"bad board!", 2, 0, {}, 1, 10}).error->code, GameServiceErrorInvalidParameter);
    EXPECT_EQ(core_->loadScores(a_, {"b", 3, 0, {}, 1, 10}).error->code, GameServiceErrorInvalidParameter);
    EXPECT_EQ(core_->reportScores(a_, {}).error->code, GameServiceErrorInvalidParameter);
    EXPECT_EQ(core_->requestFriend(a_, a_).error->code, GameServiceErrorInvalidPlayer);
}

TEST_P(GameServiceCoreTest, AchievementsKeepTheHighestProgress) {
    ASSERT_TRUE(core_->reportAchievements(a_, {{"Level1Goal1", 60, 0}}).ok());
    ASSERT_TRUE(core_->reportAchievements(a_, {{"Level1Goal1", 50, 0}, {"Level1Goal2", 100, 0}}).ok());
    auto loaded = *core_->loadAchievements(a_).value;
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].percentComplete, 60);
    EXPECT_EQ(loaded[1].percentComplete, 100);
    EXPECT_TRUE(core_->loadAchievements(b_).value->empty());
    EXPECT_EQ(core_->reportAchievements(a_, {{"x", 101, 0}}).error->code, GameServiceErrorInvalidParameter);
    EXPECT_EQ(core_->reportAchievements(a_, {{"x", std::nan(""), 0}}).error->code, GameServiceErrorInvalidParameter);
    ASSERT_TRUE(core_->resetAchievements(a_).ok());
    EXPECT_TRUE(core_->loadAchievements(a_).value->empty());
}

// A game is registered under its identifier once: the same configuration
// again writes nothing, a changed one replaces it whole. Its achievements and
// boards come back in its order and in the language asked for, else in the
// game's default language; a refused configuration changes nothing.
TEST_P(GameServiceCoreTest, AGameIsRegisteredOnceAndServedInEachLanguage) {
    ServiceGameDefinition game;
    game.gameID = "de.example.game";
    game.achievements = {{"Z1", 10, false, {{"en", {"Last", "Won last", "Win last"}}, {"de", {"Letzte", "G", "U"}}}},
                         {"A2", 20, true, {{"en", {"Secret", "Found", "Find"}}}},
                         {"M3", 0, false, {{"de", {"Nur deutsch", "", ""}}}}};
    game.leaderboards = {{"Points", {{"en", "Points"}, {"de", "Punkte"}}}, {"Untitled", {}}};
    auto registered = core_->registerGame(game);
    ASSERT_TRUE(registered.ok()) << registered.error->message;
    EXPECT_TRUE(*registered.value);
    EXPECT_FALSE(*core_->registerGame(game).value) << "the same configuration was written again";

    const auto titles = [this](const std::string& language) {
        std::vector<std::string> out;
        const auto loaded = core_->loadAchievementDescriptions("de.example.game", language);
        for (const auto& d : *loaded.value) out.push_back(d.identifier + ":" + d.title);
        return out;
    };
    EXPECT_EQ(titles("de"), (std::vector<std::string>{"Z1:Letzte", "A2:Secret", "M3:Nur deutsch"}));
    EXPECT_EQ(titles("fr"), (std::vector<std::string>{"Z1:Last", "A2:Secret", "M3:Nur deutsch"}));
    const auto described = *core_->loadAchievementDescriptions("de.example.game", "en").value;
    EXPECT_EQ(described[1].maximumPoints, 20);
    EXPECT_TRUE(described[1].hidden);
    EXPECT_EQ(described[0].achievedDescription, "Won last");
    const auto boards = *core_->loadLeaderboards("de.example.game", "de").value;
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].title, "Punkte");
    EXPECT_EQ(boards[1].title, "Untitled");
    EXPECT_TRUE(core_->loadAchievementDescriptions("de.other.game", "en").value->empty());

    // Another game beside it; a change replaces the game's configuration whole.
    ServiceGameDefinition other;
    other.gameID = "de.other.game";
    other.achievements = {{"O1", 5, false, {{"en", {"Other", "", ""}}}}};
    ASSERT_TRUE(*core_->registerGame(other).value);
    game.achievements.pop_back();
    game.achievements[0].texts["en"].title = "First";
    ASSERT_TRUE(*core_->registerGame(game).value);
    EXPECT_EQ(titles("en"), (std::vector<std::string>{"Z1:First", "A2:Secret"}));
    EXPECT_EQ(core_->loadAchievementDescriptions("de.other.game", "en").value->size(), 1u);

    struct Refused {
        const char* why;
        std::function<void(ServiceGameDefinition&)> spoil;
    } refused[] = {
        {"game id", [](ServiceGameDefinition& g) { g.gameID = "no spaces"; }},
        {"repeated achievement", [](ServiceGameDefinition& g) { g.achievements.push_back(g.achievements[0]); }},
        {"language", [](ServiceGameDefinition& g) { g.achievements[0].texts["e n"] = {}; }},
        {"points", [](ServiceGameDefinition& g) { g.achievements[0].maximumPoints = 5000; }},
        {"text", [](ServiceGameDefinition& g) { g.achievements[0].texts["en"].title = "\xff"; }},
        {"board", [](ServiceGameDefinition& g) { g.leaderboards.push_back({"", {}}); }},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.why);
        ServiceGameDefinition spoilt = game;
        r.spoil(spoilt);
        auto answer = core_->registerGame(spoilt);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error->code, GameServiceErrorInvalidParameter);
        EXPECT_EQ(titles("en"), (std::vector<std::string>{"Z1:First", "A2:Secret"}));
    }
    EXPECT_EQ(core_->loadLeaderboards("bad id", "en").error->code, GameServiceErrorInvalidParameter);
}

TEST_P(GameServiceCoreTest, StaleCallsAreRefusedAndARepeatedCallIsNotAppliedTwice) {
    std::string id = invitedMatch();
    MatchRef first = at(id);
    ASSERT_TRUE(core_->endTurn(a_, first, {1}, "one", {1}).ok());
    int64_t seen = *core_->lastEventSeq(b_).value;
    // The same call again (its answer was lost): the match as it is, no second turn.
    auto again = core_->endTurn(a_, first, {1}, "one", {1});
    ASSERT_TRUE(again.ok()) << again.error->message;
    EXPECT_EQ(again.value->version, first.version + 1);
    EXPECT_EQ(at(id).version, first.version + 1);
    EXPECT_EQ(*core_->lastEventSeq(b_).value, seen);
    // Other arguments against the old version are stale, whoever sends them.
    EXPECT_EQ(core_->endTurn(a_, first, {1}, "other", {1}).error->code, GameServiceErrorInvalidState);
    EXPECT_EQ(core_->endTurn(b_, first, {0}, "one", {1}).error->code, GameServiceErrorInvalidState);
    EXPECT_EQ(core_->quitOutOfTurn(a_, first, MatchOutcomeQuit).error->code, GameServiceErrorInvalidState);

    ASSERT_TRUE(core_->endTurn(b_, at(id), {0}, "two", {1, 2}).ok());
    // Once the other moved on, the first call sent again is stale too.
    EXPECT_EQ(core_->endTurn(a_, first, {1}, "one", {1}).error->code, GameServiceErrorInvalidState);
    EXPECT_EQ(core_->loadMatch(a_, id).value->data, (platform::Bytes{1, 2}));
}

TEST_P(GameServiceCoreTest, AMatchRequestSentAgainMakesNoSecondMatch) {
    // An invitation sent twice under one key: one match, one invitation.
    gamekittest::makeFriends(*core_, a_, b_);
    ServiceMatchRequest invite;
    invite.playersToInvite = {b_};
    invite.requestKey = "k-invite";
    auto made = core_->findMatch(a_, invite);
    ASSERT_TRUE(made.ok()) << made.error->message;
    int64_t invitations = *core_->lastEventSeq(b_).value;
    auto again = core_->findMatch(a_, invite);
    ASSERT_TRUE(again.ok()) << again.error->message;
    EXPECT_EQ(again.value->matchID, made.value->matchID);
    EXPECT_EQ(*core_->lastEventSeq(b_).value, invitations);
    // Answered with the match as it is now, after the turn it had meanwhile.
    ASSERT_TRUE(core_->endTurn(a_, at(made.value->matchID), {1}, "one", {7}).ok());
    again = core_->findMatch(a_, invite);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value->version, 2);
    EXPECT_EQ(again.value->data, platform::Bytes{7});

    // Auto-match: the stranger who joined and asks again stays in the one
    // match he joined, and does not open a new one.
    ServiceMatchRequest open;
    open.requestKey = "k-open";
    auto opened = core_->findMatch(a_, open);
    ASSERT_TRUE(opened.ok());
    auto joined = core_->findMatch(b_, open);  // the same key from another player is another request
    ASSERT_TRUE(joined.ok());
    EXPECT_EQ(joined.value->matchID, opened.value->matchID);
    EXPECT_EQ(core_->findMatch(b_, open).value->matchID, opened.value->matchID);
    EXPECT_EQ(core_->loadMatches(a_).value->size(), 2u);
    EXPECT_EQ(core_->loadMatches(b_).value->size(), 2u);

    // Without a key every request is a new one.
    EXPECT_NE(core_->findMatch(a_, {}).value->matchID, core_->findMatch(a_, {}).value->matchID);
}

// A request the client gave up on is withdrawn by its key, whether it came
// before the withdrawal or comes after it: no match is left that the client
// does not know of, and nothing changes for the others but the seat.
TEST_P(GameServiceCoreTest, AWithdrawnMatchRequestLeavesNoMatchBehind) {
    auto request = [](const std::string& key, std::vector<std::string> invite = {}) {
        ServiceMatchRequest r;
        r.requestKey = key;
        r.playersToInvite = std::move(invite);
        return r;
    };
    auto matchesOf = [&](const std::string& player) { return core_->loadMatches(player).value->size(); };

    // Withdrawn before it came: when it comes, it makes nothing.
    ASSERT_TRUE(core_->withdrawMatchRequest(a_, "k-late").ok());
    auto late = core_->findMatch(a_, request("k-late"));
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error->code, GameServiceErrorInvalidState);
    EXPECT_EQ(matchesOf(a_), 0u);

    // A match of his own that nobody joined goes: the next stranger opens a
    // match of his own instead of taking its seat.
    auto own = core_->findMatch(a_, request("k-own"));
    ASSERT_TRUE(own.ok());
    ASSERT_TRUE(core_->withdrawMatchRequest(a_, "k-own").ok());
    EXPECT_EQ(matchesOf(a_), 0u);
    auto bobs = core_->findMatch(b_, {});
    ASSERT_TRUE(bobs.ok());
    EXPECT_NE(bobs.value->matchID, own.value->matchID);
    // Withdrawing again is done, and the request sent again makes nothing.
    EXPECT_TRUE(core_->withdrawMatchRequest(a_, "k-own").ok());
    EXPECT_FALSE(core_->findMatch(a_, request("k-own")).ok());

    // The seat taken in Bob's match goes back to matching; Bob hears of it,
    // and Carol can take it.
    ASSERT_TRUE(core_->endTurn(b_, {bobs.value->matchID, 1}, {1}, "yours", {1, 2}).ok());
    auto joined = core_->findMatch(a_, request("k-join"));
    ASSERT_TRUE(joined.ok());
    ASSERT_EQ(joined.value->matchID, bobs.value->matchID);
    const int64_t seen = *core_->lastEventSeq(b_).value;
    ASSERT_TRUE(core_->withdrawMatchRequest(a_, "k-join").ok());
    EXPECT_EQ(matchesOf(a_), 0u);
    auto back = core_->loadMatch(b_, bobs.value->matchID);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value->participants[1].playerID, "");
    EXPECT_EQ(back.value->participants[1].status, ParticipantStatusMatching);
    EXPECT_EQ(back.value->status, MatchStatusMatching);
    EXPECT_EQ(back.value->data, (platform::Bytes{1, 2}));
    EXPECT_EQ(core_->fetchEvents(b_, seen).value->size(), 1u);
    EXPECT_EQ(core_->findMatch(c_, {}).value->matchID, bobs.value->matchID);

    // An invitation he sent stays with the invited player, who may have
    // taken it up on his device: he hears that its maker left.
    gamekittest::makeFriends(*core_, a_, b_);
    ASSERT_TRUE(core_->findMatch(a_, request("k-invite", {b_})).ok());
    const size_t bobsBefore = matchesOf(b_);
    ASSERT_TRUE(core_->withdrawMatchRequest(a_, "k-invite").ok());
    EXPECT_EQ(matchesOf(a_), 0u);
    EXPECT_EQ(matchesOf(b_), bobsBefore);

    // The answer to an invitation changed nothing: the invitation stays.
    ServiceMatchRequest invite;
    invite.playersToInvite = {a_};
    auto invitation = core_->findMatch(b_, invite);
    ASSERT_TRUE(invitation.ok());
    ASSERT_EQ(core_->findMatch(a_, request("k-answer", {b_})).value->matchID, invitation.value->matchID);
    ASSERT_TRUE(core_->withdrawMatchRequest(a_, "k-answer").ok());
    auto still = core_->loadMatch(a_, invitation.value->matchID);
    ASSERT_TRUE(still.ok());
    EXPECT_EQ(still.value->participants[1].status, ParticipantStatusInvited);

    // Once he has played in the match he knows it: it stays.
    auto played = core_->findMatch(a_, request("k-played"));
    ASSERT_TRUE(played.ok());
    ASSERT_TRUE(core_->endTurn(a_, at(played.value->matchID), {1}, "yours", {3}).ok());
    auto refused = core_->withdrawMatchRequest(a_, "k-played");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->code, GameServiceErrorInvalidState);
    EXPECT_TRUE(core_->loadMatch(a_, played.value->matchID).ok());

    EXPECT_EQ(core_->withdrawMatchRequest(a_, "").error->code, GameServiceErrorInvalidParameter);
}

// Withdrawals of requests that never came each leave a row for a day, so a
// player has only so many, as he has only so many running matches: past
// that a withdrawal is refused, as a match past the session limit is, and
// leaves nothing. Other players keep theirs, and a day later he has his again.
TEST_P(GameServiceCoreTest, WithdrawalsAreBoundedPerPlayerLikeHisMatches) {
    GameServiceCore::Options limited = optionsOfTheTest();
    limited.sessionLimit = 2;
    limited.withdrawalLimit = 3;
    GameServiceCore strict(database_, limited);
    const auto rows = [&](const std::string& player) {
        return count("SELECT COUNT(*) FROM gs_match_requests WHERE player_id = ?", {player});
    };
    const double first = clock_;
    for (const char* key : {"k1", "k2", "k3"}) {
        ASSERT_TRUE(strict.withdrawMatchRequest(a_, key).ok()) << key;
        clock_ += 1000;
    }
    // A key withdrawn already is done without a row of its own.
    EXPECT_TRUE(strict.withdrawMatchRequest(a_, "k1").ok());
    auto refused = strict.withdrawMatchRequest(a_, "k4");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(rows(a_), 3);
    EXPECT_TRUE(strict.withdrawMatchRequest(b_, "k4").ok()) << "Bob pays for Alice's withdrawals";

    // Answered as the bound of running matches is, over HTTP too.
    ASSERT_TRUE(strict.findMatch(c_, {}).ok());
    ASSERT_TRUE(strict.findMatch(c_, {}).ok());
    auto sessions = strict.findMatch(c_, {});
    ASSERT_FALSE(sessions.ok());
    EXPECT_EQ(refused.error->code, sessions.error->code);
    EXPECT_EQ(refused.error->underlyingCode, kGameServiceRateLimitCode);
    const auto withdrawal = api::handle(strict, a_, "withdraw-match-request", R"({"requestKey": "k5"})");
    EXPECT_EQ(withdrawal.status, api::handle(strict, c_, "find-match", "{}").status);
    EXPECT_EQ(withdrawal.status, 429);
    EXPECT_EQ(rows(a_), 3);
    // Each says when to ask again: a withdrawal once the oldest of the day's
    // is a day old, a match in a minute (when one of his may have ended).
    EXPECT_EQ(withdrawal.retryAfter, int(first + 86400 - clock_));
    EXPECT_EQ(api::handle(strict, c_, "find-match", "{}").retryAfter, 60);

    clock_ += 86401;
    EXPECT_TRUE(strict.withdrawMatchRequest(a_, "k6").ok());
    EXPECT_EQ(rows(a_), 1) << "the rows of yesterday are gone";
}

// Withdrawals and match requests of one player that come at once are
// counted one after the other: none sees room that another took meanwhile,
// on either storage.
TEST_P(GameServiceCoreTest, BoundsPerPlayerHoldForCallsAtOnce) {
    GameServiceCore::Options limited = optionsOfTheTest();
    limited.sessionLimit = 5;
    limited.withdrawalLimit = 10;
    GameServiceCore strict(database_, limited);
    constexpr int kAtOnce = 24;
    const auto atOnce = [&](const std::function<bool(int)>& call) {
        std::atomic<int> allowed{0};
        std::promise<void> go;
        std::shared_future<void> set = go.get_future().share();
        std::vector<std::thread> threads;
        for (int i = 0; i < kAtOnce; ++i)
            threads.emplace_back([&, i] {
                set.wait();
                allowed += call(i) ? 1 : 0;
            });
        go.set_value();
        for (auto& t : threads) t.join();
        return allowed.load();
    };
    EXPECT_EQ(atOnce([&](int i) { return strict.withdrawMatchRequest(a_, "at-once-" + std::to_string(i)).ok(); }), 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM gs_match_requests WHERE player_id = ?", {a_}), 10);
    ServiceMatchRequest invitation;
    gamekittest::makeFriends(*core_, b_, c_);
    invitation.playersToInvite = {c_};
    EXPECT_EQ(atOnce([&](int) { return strict.findMatch(b_, invitation).ok(); }), 5);
    EXPECT_EQ(core_->loadMatches(b_).value->size(), 5u);
}

// The maker of a match gave his request up, and another player joined it or
// was invited to it (and answered, or not yet): the withdrawal neither
// deletes the match under him nor leaves him facing an empty seat whose turn
// it is. The maker leaves it as one who quits: the turn is the other's, he
// hears of it, and once he leaves too the match goes. Withdrawn before
// anybody joined, the match goes and the next stranger opens his own.
TEST_P(GameServiceCoreTest, AWithdrawnMatchAnotherJoinedOrWasInvitedToStaysHisWithItsMakerGone) {
    gamekittest::makeFriends(*core_, a_, b_);
    enum class Other { JoinsAfter, JoinsBefore, AnswersInvitation, IsInvited };
    struct Case {
        const char* name;
        Other other;
    } cases[] = {
        {"withdrawn after a stranger joined", Other::JoinsAfter},
        {"withdrawn before a stranger joined", Other::JoinsBefore},
        {"an invitation answered", Other::AnswersInvitation},
        {"an invitation not answered yet", Other::IsInvited},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "k-given-up-" + std::to_string(++n);
        ServiceMatchRequest given;
        given.requestKey = key;
        const bool invites = c.other == Other::AnswersInvitation || c.other == Other::IsInvited;
        if (invites) given.playersToInvite = {b_};
        auto made = core_->findMatch(a_, given);
        ASSERT_TRUE(made.ok()) << made.error->message;
        const std::string id = made.value->matchID;
        const int64_t bobSeen = *core_->lastEventSeq(b_).value;
        const size_t bobsMatches = core_->loadMatches(b_).value->size();

        if (c.other == Other::JoinsBefore) {
            ASSERT_TRUE(core_->withdrawMatchRequest(a_, key).ok());
            auto own = core_->findMatch(b_, {});
            ASSERT_TRUE(own.ok());
            EXPECT_NE(own.value->matchID, id);
            EXPECT_FALSE(core_->loadMatch(b_, id).ok());
            EXPECT_EQ(core_->loadMatches(a_).value->size(), 0u);
            EXPECT_EQ(*core_->lastEventSeq(b_).value, bobSeen);
            continue;
        }
        if (c.other == Other::JoinsAfter) {
            ASSERT_EQ(core_->findMatch(b_, {}).value->matchID, id);
        } else if (c.other == Other::AnswersInvitation) {
            ServiceMatchRequest answer;
            answer.playersToInvite = {a_};
            answer.requestKey = key + "-answer";
            ASSERT_EQ(core_->findMatch(b_, answer).value->matchID, id);
        }
        const int64_t seen = *core_->lastEventSeq(b_).value;
        ASSERT_TRUE(core_->withdrawMatchRequest(a_, key).ok());

        auto left = core_->loadMatch(b_, id);
        ASSERT_TRUE(left.ok()) << left.error->message;
        const auto& m = *left.value;
        EXPECT_NE(m.status, MatchStatusEnded);
        EXPECT_EQ(m.participants[0].playerID, a_);
        EXPECT_EQ(m.participants[0].status, ParticipantStatusDone);
        EXPECT_EQ(m.participants[0].outcome, MatchOutcomeQuit);
        EXPECT_EQ(m.participants[1].playerID, b_);
        EXPECT_EQ(m.currentIndex, 1);  // his turn: nobody's seat is empty
        EXPECT_EQ(m.status, MatchStatusOpen);
        auto events = core_->fetchEvents(b_, seen).value;
        ASSERT_EQ(events->size(), 1u);
        EXPECT_EQ(events->at(0).kind, ServiceEventKind::Turn);
        EXPECT_EQ(events->at(0).matchID, id);
        EXPECT_GT(*core_->lastEventSeq(b_).value, bobSeen);
        // The maker knows nothing of it, and the request sent again makes nothing.
        EXPECT_EQ(core_->loadMatches(a_).value->size(), 0u);
        EXPECT_FALSE(core_->findMatch(a_, given).ok());
        EXPECT_TRUE(core_->withdrawMatchRequest(a_, key).ok());

        // Bob leaves as his app leaves a game its opponent left: the match
        // goes. The maker, no longer in it, hears nothing of that.
        const int64_t makerSeen = *core_->lastEventSeq(a_).value;
        if (c.other == Other::IsInvited)
            ASSERT_TRUE(core_->declineInvite(b_, {id, m.version}).ok());
        else
            ASSERT_TRUE(core_->endMatchInTurn(b_, {id, m.version}, {MatchOutcomeQuit, MatchOutcomeFirst}, "", {}).ok());
        EXPECT_EQ(*core_->lastEventSeq(a_).value, makerSeen);
        ASSERT_TRUE(core_->removeMatch(b_, id).ok());
        EXPECT_EQ(core_->loadMatches(b_).value->size(), bobsMatches - (invites ? 1 : 0));
        EXPECT_EQ(count("SELECT COUNT(*) FROM gs_matches WHERE match_id = ?", {id}), 0);
    }
}

// A match with a seat open that nobody seated is left to play (both players
// gave their requests up, or its maker left it before anybody came) is
// offered to nobody: a newcomer's auto-match opens a match of his own. It goes
// at once when nobody lists it any more; its maker, who left it in the app and
// still lists it, finds it ended and removes it. Nobody who withdrew hears of
// it. A match kept in that state from before is ended when found.
TEST_P(GameServiceCoreTest, AMatchNobodyIsLeftToPlayIsOfferedToNobody) {
    enum class Left { BothWithdrewMakerFirst, BothWithdrewJoinerFirst, MakerQuitOutOfTurn, MakerQuitInTurn, KeptFromBefore };
    const struct {
        const char* name;
        Left left;
        bool makerListsIt;  // else it goes
    } cases[] = {
        {"both withdrew, the maker first", Left::BothWithdrewMakerFirst, false},
        {"both withdrew, the one who joined first", Left::BothWithdrewJoinerFirst, false},
        {"the maker left out of turn before anybody came", Left::MakerQuitOutOfTurn, true},
        {"the maker left in turn, passing it to the open seat", Left::MakerQuitInTurn, true},
        {"kept from before in that state", Left::KeptFromBefore, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "k-left-" + std::to_string(++n);
        ServiceMatchRequest asked;
        asked.requestKey = key;
        auto made = core_->findMatch(a_, asked);
        ASSERT_TRUE(made.ok()) << made.error->message;
        const std::string id = made.value->matchID;
        // Where each stood when he left it.
        int64_t aSeen = -1, bSeen = -1;
        const auto seen = [&](const std::string& player) { return *core_->lastEventSeq(player).value; };
        switch (c.left) {
        case Left::BothWithdrewMakerFirst:
        case Left::BothWithdrewJoinerFirst: {
            ServiceMatchRequest joins;
            joins.requestKey = key + "-b";
            ASSERT_EQ(core_->findMatch(b_, joins).value->matchID, id);
            const bool makerFirst = c.left == Left::BothWithdrewMakerFirst;
            for (int i = 0; i < 2; ++i) {
                const bool maker = makerFirst == (i == 0);
                ASSERT_TRUE(core_->withdrawMatchRequest(maker ? a_ : b_, maker ? key : key + "-b").ok());
                (maker ? aSeen : bSeen) = seen(maker ? a_ : b_);
            }
            break;
        }
        case Left::MakerQuitOutOfTurn:
            ASSERT_TRUE(core_->endTurn(a_, {id, 1}, {1}, "", {1}).ok());
            ASSERT_TRUE(core_->quitOutOfTurn(a_, {id, 2}, MatchOutcomeQuit).ok());
            aSeen = seen(a_);
            break;
        case Left::MakerQuitInTurn: {
            auto quit = core_->quitInTurn(a_, {id, 1}, MatchOutcomeQuit, {1}, "", {1});
            ASSERT_TRUE(quit.ok()) << quit.error->message;
            EXPECT_EQ(quit.value->status, MatchStatusEnded);
            // Its answer lost and sent again: answered with the match as it is.
            auto again = core_->quitInTurn(a_, {id, 1}, MatchOutcomeQuit, {1}, "", {1});
            ASSERT_TRUE(again.ok()) << again.error->message;
            EXPECT_EQ(again.value->version, quit.value->version);
            aSeen = seen(a_);
            break;
        }
        case Left::KeptFromBefore: {
            // As an older service left it: the maker quit, the other seat open
            // and matching, nobody listing it.
            const std::string participants = api::json::array({{{"p", a_}, {"s", int(ParticipantStatusDone)},
                                                                 {"o", int(MatchOutcomeQuit)}},
                                                                {{"p", ""}, {"s", int(ParticipantStatusMatching)},
                                                                 {"o", int(MatchOutcomeNone)}}})
                                                  .dump();
            database_->transaction(true, [&](SqlTransaction& tx) {
                tx.query("UPDATE gs_matches SET participants = ?, status = ?, current_index = 1, open_seats = 1 "
                         "WHERE match_id = ?",
                         {participants, int64_t(MatchStatusMatching), id});
                tx.query("DELETE FROM gs_match_players WHERE match_id = ?", {id});
            });
            aSeen = seen(a_);
            break;
        }
        }
        // A newcomer asks for a stranger: he gets a match of his own.
        auto carols = core_->findMatch(c_, {});
        ASSERT_TRUE(carols.ok()) << carols.error->message;
        EXPECT_NE(carols.value->matchID, id);
        EXPECT_EQ(carols.value->participants[0].playerID, c_);
        EXPECT_EQ(carols.value->participants[1].playerID, "") << "a seat open for the next stranger";
        EXPECT_EQ(count("SELECT COUNT(*) FROM gs_matches WHERE match_id = ?", {id}), c.makerListsIt ? 1 : 0);
        if (c.makerListsIt) {
            auto ended = core_->loadMatch(a_, id);
            ASSERT_TRUE(ended.ok());
            EXPECT_EQ(ended.value->status, MatchStatusEnded);
            ASSERT_TRUE(core_->removeMatch(a_, id).ok());
            EXPECT_EQ(count("SELECT COUNT(*) FROM gs_matches WHERE match_id = ?", {id}), 0);
        }
        EXPECT_EQ(seen(a_), aSeen) << "the maker heard of what he left";
        if (bSeen >= 0) {
            EXPECT_EQ(seen(b_), bSeen) << "the one who joined heard of what he left";
        }
        // Carol's match waits for the next stranger: gone from the way.
        ASSERT_TRUE(core_->withdrawMatchRequest(c_, "unused").ok());
        ASSERT_TRUE(core_->quitInTurn(c_, {carols.value->matchID, carols.value->version}, MatchOutcomeQuit, {1}, "", {})
                        .ok());
        ASSERT_TRUE(core_->removeMatch(c_, carols.value->matchID).ok());
    }
}

// The friends events a player has had after `seen`: who asked or answered.
std::vector<std::string> friendsEvents(GameServiceCore& core, const std::string& player, int64_t seen) {
    std::vector<std::string> from;
    const auto events = core.fetchEvents(player, seen);
    for (const auto& e : *events.value)
        if (e.kind == ServiceEventKind::Friends) from.insert(from.end(), e.playerIDs.begin(), e.playerIDs.end());
    return from;
}

// A database damaged or edited by hand (the embedded service's file lies in
// the player's home): a match's list of participants whose entries have
// other types than the service writes reads as no list at all, as one that
// is no JSON does, and never ends the process that reads it.
TEST_P(GameServiceCoreTest, StoredParticipantsOfTheWrongTypesReadAsNone) {
    const std::string id = invitedMatch();
    ASSERT_FALSE(id.empty());
    const std::string damaged[] = {
        R"([{"p": 1, "s": 1, "o": 0}])",   R"([{"p": "x", "s": "two", "o": 0}])", R"([5, "x"])",
        R"([{"p": "x", "d": "late"}])",    R"([{"p": "x", "o": 1e300}])",          R"({"p": "x"})",
        R"([{"p": "x", "s": -1}])",        "not JSON at all",
    };
    for (const auto& text : damaged) {
        SCOPED_TRACE(text);
        database_->transaction(true, [&](SqlTransaction& tx) {
            tx.query("UPDATE gs_matches SET participants = ? WHERE match_id = ?", {text, id});
        });
        const auto readBack = [&] {
            auto listed = core_->loadMatches(a_);
            if (listed.ok()) {
                for (const auto& m : *listed.value) {
                    if (m.matchID == id) {
                        EXPECT_TRUE(m.participants.empty());
                    }
                }
            }
            auto loaded = core_->loadMatch(a_, id);
            if (loaded.ok()) {
                EXPECT_TRUE(loaded.value->participants.empty());
            }
        };
        EXPECT_NO_THROW(readBack());
    }
}

TEST_P(GameServiceCoreTest, FriendsAreAskedForByNameAndAcceptedOrDeclined) {
    const int64_t aSeen = *core_->lastEventSeq(a_).value, bSeen = *core_->lastEventSeq(b_).value;
    // Alice asks Bob by his name: Bob sees the request and hears of it; no
    // friends yet.
    auto asked = core_->requestFriendNamed(a_, "bob");
    ASSERT_TRUE(asked.ok()) << asked.error->message;
    EXPECT_EQ(asked.value->playerID, b_);
    EXPECT_EQ(asked.value->alias, "bob");
    auto requests = *core_->loadFriendRequests(b_).value;
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].playerID, a_);
    EXPECT_EQ(requests[0].name, "alice");
    EXPECT_EQ(friendsEvents(*core_, b_, bSeen), std::vector<std::string>{a_});
    EXPECT_TRUE(core_->loadFriends(a_).value->empty());
    EXPECT_TRUE(core_->loadFriendRequests(a_).value->empty());
    EXPECT_EQ(*core_->loadSentFriendRequests(a_).value, std::vector<std::string>{b_});
    EXPECT_TRUE(core_->loadSentFriendRequests(b_).value->empty());
    // Asking again changes nothing and tells nobody again.
    ASSERT_TRUE(core_->requestFriendNamed(a_, "bob").ok());
    EXPECT_EQ(friendsEvents(*core_, b_, bSeen).size(), 1u);

    // Bob accepts by asking back: friends both ways; Alice hears the answer.
    ASSERT_TRUE(core_->requestFriend(b_, a_).ok());
    EXPECT_EQ(*core_->loadFriends(a_).value, std::vector<std::string>{b_});
    EXPECT_EQ(*core_->loadFriends(b_).value, std::vector<std::string>{a_});
    EXPECT_TRUE(core_->loadFriendRequests(b_).value->empty());
    EXPECT_EQ(friendsEvents(*core_, a_, aSeen), std::vector<std::string>{b_});
    EXPECT_TRUE(core_->loadSentFriendRequests(a_).value->empty()) << "a friend waits for no answer";
    // A friend's request cannot be declined any more.
    ASSERT_TRUE(core_->declineFriendRequest(b_, a_).ok());
    EXPECT_EQ(*core_->loadFriends(b_).value, std::vector<std::string>{a_});

    // Carol asks Alice, who declines: the request goes, Carol hears of the
    // answer (she is no friend on her list), and her asking again stays away
    // from Alice.
    int64_t cSeen = *core_->lastEventSeq(c_).value;
    ASSERT_TRUE(core_->requestFriendNamed(c_, "alice").ok());
    ASSERT_EQ(core_->loadFriendRequests(a_).value->size(), 1u);
    EXPECT_EQ(*core_->loadSentFriendRequests(c_).value, std::vector<std::string>{a_});
    ASSERT_TRUE(core_->declineFriendRequest(a_, c_).ok());
    EXPECT_TRUE(core_->loadFriendRequests(a_).value->empty());
    EXPECT_TRUE(core_->loadSentFriendRequests(c_).value->empty()) << "a declined request still waits";
    EXPECT_EQ(friendsEvents(*core_, c_, cSeen), std::vector<std::string>{a_});
    EXPECT_TRUE(core_->loadFriends(c_).value->empty());
    cSeen = *core_->lastEventSeq(c_).value;
    const int64_t aBefore = *core_->lastEventSeq(a_).value;
    ASSERT_TRUE(core_->requestFriend(c_, a_).ok());
    EXPECT_TRUE(core_->loadFriendRequests(a_).value->empty());
    EXPECT_TRUE(friendsEvents(*core_, a_, aBefore).empty());
    EXPECT_EQ(*core_->loadFriends(a_).value, std::vector<std::string>{b_});
    // For Carol it stands declined, as after the first no: she waits for no
    // answer that will never come.
    EXPECT_TRUE(core_->loadSentFriendRequests(c_).value->empty()) << "the request kept from Alice waits for her";
    // Alice changes her mind and asks Carol herself: Carol is told, and
    // accepting makes them friends.
    ASSERT_TRUE(core_->requestFriend(a_, c_).ok());
    EXPECT_EQ(friendsEvents(*core_, c_, cSeen), std::vector<std::string>{a_});
    EXPECT_EQ(*core_->loadFriends(c_).value, std::vector<std::string>{a_});

    // Names that are nobody's, or one's own, are refused.
    for (const char* name : {"dora", "alice", "", " bob"}) {
        SCOPED_TRACE(name);
        auto refused = core_->requestFriendNamed(a_, name);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error->code, GameServiceErrorInvalidPlayer);
    }
    EXPECT_EQ(core_->declineFriendRequest(a_, "G:nonsense").error->code, GameServiceErrorInvalidPlayer);
}

// A player who left a match and removed it is done with it: what the others
// do in it afterwards (here: the end of the match) is news for them only; he
// could not even load the match it names.
TEST_P(GameServiceCoreTest, APlayerWhoRemovedAMatchHearsNoMoreOfIt) {
    const std::string id = invitedMatch();
    ASSERT_TRUE(core_->endTurn(a_, at(id), {1}, "yours", {1}).ok());
    ASSERT_TRUE(core_->quitInTurn(b_, at(id), MatchOutcomeQuit, {0}, "b left", {1}).ok());
    ASSERT_TRUE(core_->removeMatch(b_, id).ok());
    const int64_t bSeen = *core_->lastEventSeq(b_).value;
    ASSERT_TRUE(core_->endMatchInTurn(a_, at(id), {MatchOutcomeQuit, MatchOutcomeQuit}, "", {1}).ok());
    EXPECT_TRUE(core_->fetchEvents(b_, bSeen).value->empty());
    EXPECT_FALSE(core_->loadMatch(b_, id).ok());
    // Who has not removed it hears of it as before.
    const std::string other = invitedMatch();
    ASSERT_TRUE(core_->endTurn(a_, at(other), {1}, "yours", {1}).ok());
    ASSERT_TRUE(core_->quitInTurn(b_, at(other), MatchOutcomeQuit, {0}, "b left", {1}).ok());
    ASSERT_TRUE(core_->endMatchInTurn(a_, at(other), {MatchOutcomeQuit, MatchOutcomeQuit}, "", {1}).ok());
    std::vector<std::string> ended;
    const auto told = core_->fetchEvents(b_, bSeen);
    for (const auto& e : *told.value)
        if (e.kind == ServiceEventKind::MatchEnded) ended.push_back(e.matchID);
    EXPECT_EQ(ended, std::vector<std::string>{other});
}

// A player out of a match reads no event of it, also none written just
// before he left: his app would load a match that is no longer his and be
// refused ("no such match"). Events of the matches he still lists reach him.
TEST_P(GameServiceCoreTest, APlayerOutOfAMatchReadsNoEventOfItWrittenBeforeHeLeft) {
    struct Case {
        const char* name;
        // A match in which Alice hears of Bob's doing, then is out of it; its id.
        std::function<std::string()> hearThenLeave;
    };
    const Case cases[] = {
        {"she withdrew the request that made it, after Bob took its seat",
         [&] {
             ServiceMatchRequest mine;
             mine.requestKey = "given-up";
             const auto made = core_->findMatch(a_, mine);
             EXPECT_TRUE(made.ok());
             const auto joined = core_->findMatch(b_, {});
             EXPECT_EQ(joined.value->matchID, made.value->matchID);
             EXPECT_TRUE(core_->withdrawMatchRequest(a_, mine.requestKey).ok());
             return made.value->matchID;
         }},
        {"she ended it once Bob had quit, and removed it",
         [&] {
             const std::string id = invitedMatch();
             EXPECT_TRUE(core_->endTurn(a_, at(id), {1}, "yours", {1}).ok());
             EXPECT_TRUE(core_->quitInTurn(b_, at(id), MatchOutcomeQuit, {0}, "b left", {1}).ok());
             EXPECT_TRUE(core_->endMatchInTurn(a_, at(id), {MatchOutcomeWon, MatchOutcomeQuit}, "", {1}).ok());
             EXPECT_TRUE(core_->removeMatch(a_, id).ok());
             return id;
         }},
    };
    const int64_t start = *core_->lastEventSeq(a_).value;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t seen = *core_->lastEventSeq(a_).value;
        const std::string id = c.hearThenLeave();
        EXPECT_GT(*core_->lastEventSeq(a_).value, seen) << "she was told nothing to begin with";
        const auto events = *core_->fetchEvents(a_, seen).value;
        for (const auto& e : events) EXPECT_NE(e.matchID, id) << eventKindName(e.kind);
    }
    // A match she is still in: she hears of Bob's turn.
    const std::string id = invitedMatch();
    ASSERT_TRUE(core_->endTurn(a_, at(id), {1}, "yours", {1}).ok());
    const int64_t seen = *core_->lastEventSeq(a_).value;
    ASSERT_TRUE(core_->endTurn(b_, at(id), {0}, "yours", {2}).ok());
    const auto told = *core_->fetchEvents(a_, seen).value;
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].matchID, id);
    // Read a page at a time, the events of the matches she left (more than a
    // page of them) hide none of hers that follow.
    const auto all = *core_->fetchEvents(a_, start).value;
    std::vector<int64_t> whole;
    for (const auto& e : all) whole.push_back(e.seq);
    ASSERT_FALSE(whole.empty());
    for (int limit : {1, 2}) {
        SCOPED_TRACE(limit);
        std::vector<int64_t> paged;
        for (int64_t after = start;;) {
            const auto page = *core_->fetchEvents(a_, after, limit).value;
            ASSERT_LE(page.size(), size_t(limit));
            if (page.empty()) break;
            for (const auto& e : page) paged.push_back(e.seq);
            after = page.back().seq;
        }
        EXPECT_EQ(paged, whole);
    }
}

// A player who was invited and asks for a match against the one who invited
// him answers that invitation: he gets the inviter's match, and no second
// match invites the inviter back.
TEST_P(GameServiceCoreTest, AnInvitedPlayerAskingForHisInviterGetsTheInvitation) {
    const std::string id = invitedMatch();
    ASSERT_TRUE(core_->endTurn(a_, at(id), {0}, "dealt", {1}).ok());  // the inviter's first turn, to himself
    const int64_t aSeen = *core_->lastEventSeq(a_).value;
    ServiceMatchRequest back;
    back.playersToInvite = {a_};
    back.requestKey = "k-back";
    auto answered = core_->findMatch(b_, back);
    ASSERT_TRUE(answered.ok()) << answered.error->message;
    EXPECT_EQ(answered.value->matchID, id);
    EXPECT_EQ(answered.value->data, platform::Bytes{1});
    EXPECT_EQ(core_->findMatch(b_, back).value->matchID, id);  // sent again under its key
    EXPECT_EQ(core_->loadMatches(a_).value->size(), 1u);
    EXPECT_EQ(core_->loadMatches(b_).value->size(), 1u);
    EXPECT_EQ(*core_->lastEventSeq(a_).value, aSeen);  // nobody invites Alice

    // Another player's request, or Bob's once he has played, makes a match of its own.
    gamekittest::makeFriends(*core_, c_, a_);
    ServiceMatchRequest fromCarol;
    fromCarol.playersToInvite = {a_};
    EXPECT_NE(core_->findMatch(c_, fromCarol).value->matchID, id);
    ASSERT_TRUE(core_->endTurn(a_, at(id), {1}, "to bob", {2}).ok());
    ASSERT_TRUE(core_->endTurn(b_, at(id), {0}, "to alice", {3}).ok());
    EXPECT_NE(core_->findMatch(b_, ServiceMatchRequest{2, 2, {a_}, ""}).value->matchID, id);
}

// An invitation goes to the inviter's friends only: to anybody else, also to
// a player who declined his request, it is refused (403 on the wire) and
// changes nothing, for either player.
TEST_P(GameServiceCoreTest, AnInvitationGoesToFriendsOnly) {
    ASSERT_TRUE(core_->requestFriend(c_, a_).ok());
    ASSERT_TRUE(core_->declineFriendRequest(a_, c_).ok());
    const struct {
        const char* name;
        std::string inviter, invited;
    } refusals[] = {{"a stranger", c_, b_}, {"one who declined him", c_, a_}, {"one he declined", a_, c_}};
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        const int64_t invitedSeen = *core_->lastEventSeq(r.invited).value;
        ServiceMatchRequest request;
        request.playersToInvite = {r.invited};
        auto refused = core_->findMatch(r.inviter, request);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error->code, GameServiceErrorInvitationsDisabled);
        EXPECT_EQ(api::httpStatusFor(*refused.error), 403);
        EXPECT_TRUE(core_->loadMatches(r.inviter).value->empty());
        EXPECT_TRUE(core_->loadMatches(r.invited).value->empty());
        EXPECT_EQ(*core_->lastEventSeq(r.invited).value, invitedSeen);
    }
    // Friends invite each other.
    gamekittest::makeFriends(*core_, a_, b_);
    const int64_t bobSeen = *core_->lastEventSeq(b_).value;
    ServiceMatchRequest request;
    request.playersToInvite = {b_};
    auto invited = core_->findMatch(a_, request);
    ASSERT_TRUE(invited.ok()) << invited.error->message;
    EXPECT_EQ(core_->loadMatches(b_).value->size(), 1u);
    EXPECT_GT(*core_->lastEventSeq(b_).value, bobSeen);
}

TEST_P(GameServiceCoreTest, TextWithANulCharacterIsRefusedAndNothingIsCut) {
    std::string id = invitedMatch();
    const std::string withNul("hello\0world", 11);
    EXPECT_EQ(core_->endTurn(a_, at(id), {1}, withNul, {1}).error->code, GameServiceErrorInvalidParameter);
    EXPECT_EQ(core_->endMatchInTurn(a_, at(id), {MatchOutcomeWon, MatchOutcomeLost}, withNul, {}).error->code,
              GameServiceErrorInvalidParameter);
    ServiceGameDefinition game;
    game.gameID = "de.example.game";
    game.achievements = {{"Level1Goal1", 10, false, {{"en", {withNul, "", ""}}}}};
    EXPECT_EQ(core_->registerGame(game).error->code, GameServiceErrorInvalidParameter);
    EXPECT_EQ(core_->signInLocal(withNul).error->code, GameServiceErrorInvalidParameter);
    EXPECT_EQ(core_->loadMatch(a_, id).value->version, 1);
    EXPECT_TRUE(core_->loadAchievementDescriptions("de.example.game", "en").value->empty());
    // Everything else in UTF-8 is kept whole.
    const std::string text = "héllo \u2014 wörld \U0001F600";
    ASSERT_TRUE(core_->endTurn(a_, at(id), {1}, text, {1}).ok());
    EXPECT_EQ(core_->loadMatch(b_, id).value->message, text);
}

TEST_P(GameServiceCoreTest, ASlowGuesserCannotLockTheOwnerOut) {
    const std::string home = "198.51.100.7", guesser = "203.0.113.9", travelling = "192.0.2.44";
    ASSERT_TRUE(core_->signInWithSecret("erin", "erin's real secret", home).ok());
    // The guesser tries five secrets whenever he is let in again, for a day;
    // the owner signs in from home every ten minutes all the while.
    int guessesLookedAt = 0, ownerRefused = 0;
    double start = clock_;
    while (clock_ < start + 86400) {
        for (int i = 0; i < 5; ++i) {
            auto r = core_->signInWithSecret("erin", "guess " + std::to_string(i) + " at " + std::to_string(clock_), guesser);
            ASSERT_FALSE(r.ok());
            if (r.error->code == GameServiceErrorInvalidCredentials) ++guessesLookedAt;
        }
        if (!core_->signInWithSecret("erin", "erin's real secret", home).ok()) ++ownerRefused;
        clock_ += 600;
    }
    EXPECT_EQ(ownerRefused, 0);
    // Each series holds him off twice as long as the last: a handful of series in a day.
    EXPECT_LE(guessesLookedAt, 5 * 10);
    EXPECT_GE(guessesLookedAt, 5);
    // The right secret from his address is refused while it is held off;
    // the account itself is held off only for addresses that never signed in.
    EXPECT_EQ(core_->signInWithSecret("erin", "erin's real secret", guesser).error->code, GameServiceErrorUserDenied);
    for (int i = 0; i < 5; ++i) core_->signInWithSecret("erin", "another guess", "192.0.2." + std::to_string(100 + i));
    EXPECT_EQ(core_->signInWithSecret("erin", "erin's real secret", travelling).error->code, GameServiceErrorUserDenied);
    EXPECT_TRUE(core_->signInWithSecret("erin", "erin's real secret", home).ok());
    clock_ += 301;
    EXPECT_TRUE(core_->signInWithSecret("erin", "erin's real secret", travelling).ok());
}

TEST_P(GameServiceCoreTest, AReaderFollowingEventsMissesNoneWhileManyAddThemAtOnce) {
    // Twenty opponents invite Alice at the same time, again and again, while
    // she follows her events the way the clients do: after the highest number seen.
    constexpr int kOpponents = 20, kInvitations = 15;
    std::vector<std::string> opponents;
    for (int i = 0; i < kOpponents; ++i) {
        opponents.push_back(core_->signInLocal("opponent" + std::to_string(i)).value->playerID);
        gamekittest::makeFriends(*core_, opponents.back(), a_);
    }
    int64_t after = *core_->lastEventSeq(a_).value;  // the news of her new friends
    std::atomic<int> writing{kOpponents};
    std::vector<std::thread> writers;
    for (const auto& opponent : opponents) {
        writers.emplace_back([&, opponent] {
            ServiceMatchRequest request;
            request.playersToInvite = {a_};
            for (int k = 0; k < kInvitations; ++k) EXPECT_TRUE(core_->findMatch(opponent, request).ok());
            --writing;
        });
    }
    std::set<int64_t> seen;
    auto follow = [&] {
        auto events = core_->fetchEvents(a_, after);
        EXPECT_TRUE(events.ok());
        if (!events.ok()) return size_t(0);
        for (const auto& e : *events.value) {
            seen.insert(e.seq);
            after = std::max(after, e.seq);
        }
        return events.value->size();
    };
    while (writing > 0) follow();
    for (auto& w : writers) w.join();
    while (follow() > 0) {
    }
    EXPECT_EQ(seen.size(), size_t(kOpponents * kInvitations));
}

// A board keeps per player his best score and his latest, whatever he
// reports: a scope counts his best when it lies within, else his latest.
TEST_P(GameServiceCoreTest, ABoardKeepsEachPlayersBestAndLatestScoreOnly) {
    const double now = clock_;
    struct Report {
        const std::string* player;
        double daysAgo;
        int64_t value;
    } reports[] = {
        {&a_, 10, 100}, {&a_, 3, 40}, {&a_, 0, 20},  // Alice's best is old, her latest today
        {&b_, 10, 30},                               // Bob reported only long ago
        {&c_, 2, 25},   {&c_, 0, 60},                // Carol improves today
    };
    for (const auto& r : reports) {
        clock_ = now - r.daysAgo * 86400.0;
        ASSERT_TRUE(core_->reportScores(*r.player, {{"Points", "", r.value, uint64_t(r.value) * 7}}).ok());
    }
    clock_ = now;
    const auto board = [&](int scope) {
        std::vector<std::pair<std::string, int64_t>> out;
        const auto loaded = core_->loadScores(a_, {"Points", scope, PlayerScopeGlobal, {}, 1, 10});
        for (const auto& s : *loaded.value) {
            out.emplace_back(s.playerID, s.value);
            EXPECT_EQ(s.context, uint64_t(s.value) * 7) << "a score's context stays with it";
        }
        return out;
    };
    using Board = std::vector<std::pair<std::string, int64_t>>;
    EXPECT_EQ(board(TimeScopeAllTime), (Board{{a_, 100}, {c_, 60}, {b_, 30}}));
    // Alice's 40 of three days ago was neither her best nor her latest: it is not kept.
    EXPECT_EQ(board(TimeScopeWeek), (Board{{c_, 60}, {a_, 20}}));
    EXPECT_EQ(board(TimeScopeToday), (Board{{c_, 60}, {a_, 20}}));
    const auto mine = *core_->loadScores(a_, {"Points", TimeScopeWeek, PlayerScopeGlobal, {a_, b_}, 1, 10}).value;
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].rank, 2);

    // A player reporting again and again keeps one row per board.
    for (int i = 0; i < 300; ++i) {
        clock_ += 60;
        ASSERT_TRUE(core_->reportScores(a_, {{"Points", "", i % 50, 0}, {"VNHOnlineGamesWon", "", i, 0}}).ok());
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM gs_leaderboard_scores WHERE player_id = ?", {a_}), 2);
    EXPECT_EQ(board(TimeScopeAllTime).front(), std::make_pair(a_, int64_t(100)));
    EXPECT_EQ(core_->loadScores(a_, {"VNHOnlineGamesWon", TimeScopeToday, PlayerScopeGlobal, {a_}, 1, 1}).value->at(0).value,
              299);
}

// Rules whose storage is a query or two that both dialects share run on
// SQLite alone (a PostgreSQL server of its own costs a test many seconds).
class GameServiceCoreOnSQLite : public GameServiceCoreTest {};

// Only what a registered game has is taken; a call naming anything else
// changes nothing, not even its other entries.
TEST_P(GameServiceCoreOnSQLite, UnregisteredBoardsAndAchievementsAreRefused) {
    const int64_t scoresBefore = count("SELECT COUNT(*) FROM gs_leaderboard_scores", {});
    for (const auto& scores : std::vector<std::vector<ServiceScore>>{
             {{"NoSuchBoard", "", 5, 0}}, {{"Points", "", 5, 0}, {"NoSuchBoard", "", 5, 0}}}) {
        auto refused = core_->reportScores(a_, scores);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error->code, GameServiceErrorInvalidParameter);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM gs_leaderboard_scores", {}), scoresBefore);
    for (const auto& achievements : std::vector<std::vector<ServiceAchievement>>{
             {{"NoSuchAchievement", 50, 0}}, {{"Level1Goal1", 50, 0}, {"NoSuchAchievement", 50, 0}}}) {
        auto refused = core_->reportAchievements(a_, achievements);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error->code, GameServiceErrorInvalidParameter);
    }
    EXPECT_TRUE(core_->loadAchievements(a_).value->empty());
    // What the game registered is taken.
    EXPECT_TRUE(core_->reportScores(a_, {{"Points", "", 5, 0}}).ok());
    EXPECT_TRUE(core_->reportAchievements(a_, {{"Level1Goal2", 50, 0}}).ok());
}

// A database from before scores were kept per player and board: at the next
// start its scores move over, the best and the latest of each player.
TEST_P(GameServiceCoreTest, ScoresOfAnOlderDatabaseMoveOverAtTheStart) {
    ASSERT_TRUE(core_->reportScores(c_, {{"Points", "", 70, 1}}).ok());
    database_->transaction(true, [&](SqlTransaction& tx) {
        tx.query("CREATE TABLE gs_scores (board TEXT NOT NULL, player_id TEXT NOT NULL, value BIGINT NOT NULL, "
                 "context BIGINT NOT NULL, date DOUBLE PRECISION NOT NULL)");
        const struct {
            std::string player;
            int64_t value;
            double daysAgo;
        } old[] = {{a_, 50, 9}, {a_, 80, 8}, {a_, 10, 1}, {b_, 30, 2}, {c_, 90, 30}, {c_, 20, 20}};
        for (const auto& o : old)
            tx.query("INSERT INTO gs_scores (board, player_id, value, context, date) VALUES (?, ?, ?, ?, ?)",
                     {std::string("Points"), o.player, o.value, int64_t(3), clock_ - o.daysAgo * 86400.0});
    });
    GameServiceCore::Options options;
    options.clock = [this] { return clock_; };
    GameServiceCore again(database_, options);
    using Board = std::vector<std::pair<std::string, int64_t>>;
    const auto board = [&](int scope) {
        Board out;
        const auto loaded = again.loadScores(a_, {"Points", scope, PlayerScopeGlobal, {}, 1, 10});
        for (const auto& s : *loaded.value) out.emplace_back(s.playerID, s.value);
        return out;
    };
    // Carol's 90 of a month ago beats the 70 she reported since; her latest stays the 70.
    EXPECT_EQ(board(TimeScopeAllTime), (Board{{c_, 90}, {a_, 80}, {b_, 30}}));
    EXPECT_EQ(board(TimeScopeWeek), (Board{{c_, 70}, {b_, 30}, {a_, 10}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM gs_leaderboard_scores", {}), 3);
    int64_t oldTables = -1;
    database_->transaction(false, [&](SqlTransaction& tx) {
        oldTables = int64_t(
            tx.query(GetParam() == StorageKind::SQLite
                         ? "SELECT name FROM sqlite_master WHERE name = 'gs_scores'"
                         : "SELECT table_name FROM information_schema.tables WHERE table_name = 'gs_scores'")
                .size());
    });
    EXPECT_EQ(oldTables, 0);
}

// A device that signed in to the account before shows the token it got: it
// gets in with the right secret however the account and its address are held
// off; nothing else opens that way. A refusal tells every other caller that
// the name is taken, and the device that its secret is wrong.
TEST_P(GameServiceCoreOnSQLite, ADeviceThatSignedInBeforeGetsInDuringALockout) {
    const std::string home = "198.51.100.7", attacker = "203.0.113.9";
    const std::string secret = "frank's real secret";
    auto first = core_->signInWithSecret("frank", secret, home);
    ASSERT_TRUE(first.ok());
    const std::string device = first.value->token;
    const std::string othersToken = core_->signInWithSecret("gina", "gina's secret").value->token;
    // Wrong secrets from the attacker's address, and from many others.
    const auto attack = [&] {
        for (int i = 0; i < 5; ++i)
            EXPECT_FALSE(core_->signInWithSecret("frank", "a wrong guess " + std::to_string(i), attacker).ok());
        for (int i = 0; i < 5; ++i)
            EXPECT_FALSE(core_->signInWithSecret("frank", "another wrong guess", "192.0.2." + std::to_string(100 + i)).ok());
    };
    attack();
    // (Each case from an address of its own: an address signed in from once is known ever after.)
    const long taken = kGameServiceNameTakenCode;
    struct Case {
        const char* name;
        std::string address, token, secret;
        long expected;  // 0: signed in
        long underlying;
    } cases[] = {
        {"a new address without the token", "192.0.2.50", "", secret, GameServiceErrorUserDenied, taken},
        {"a new address with the token", "192.0.2.51", device, secret, 0, 0},
        {"the attacker's address without the token", attacker, "", secret, GameServiceErrorUserDenied, taken},
        {"the attacker's address with the token", attacker, device, secret, 0, 0},
        {"another player's token", "192.0.2.52", othersToken, secret, GameServiceErrorUserDenied, taken},
        {"a made-up token", "192.0.2.53", std::string(64, 'a'), secret, GameServiceErrorUserDenied, taken},
        {"the token with a wrong secret", "192.0.2.54", device, "not frank's secret", GameServiceErrorInvalidCredentials, 0},
        {"a wrong secret from a known address", home, "", "not frank's secret either", GameServiceErrorInvalidCredentials,
         taken},
        {"another player's token with a wrong secret", home, othersToken, "not frank's", GameServiceErrorInvalidCredentials,
         taken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = core_->signInWithSecret("frank", c.secret, c.address, c.token);
        EXPECT_EQ(r.ok() ? 0 : r.error->code, c.expected);
        if (r.ok()) {
            EXPECT_EQ(r.value->account.playerID, first.value->account.playerID);
        } else {
            EXPECT_EQ(r.error->underlyingCode, c.underlying);
        }
    }
    // An account of the service's own machine has no secret: to any caller its name is taken.
    core_->signInLocal("ivy");
    auto machines = core_->signInWithSecret("ivy", "ivy's secret", home);
    ASSERT_FALSE(machines.ok());
    EXPECT_EQ(machines.error->code, GameServiceErrorInvalidCredentials);
    EXPECT_EQ(machines.error->underlyingCode, taken);
    // A month later the token no longer signs calls, but still marks the device.
    clock_ += 31 * 86400.0;
    EXPECT_EQ(core_->playerForToken(device).error->code, GameServiceErrorNotAuthenticated);
    attack();
    EXPECT_EQ(core_->signInWithSecret("frank", secret, "192.0.2.200").error->code, GameServiceErrorUserDenied);
    EXPECT_TRUE(core_->signInWithSecret("frank", secret, "192.0.2.200", device).ok());
}

// New accounts are made only when the caller's gate allows; a name that
// exists signs in whatever the gate says.
TEST_P(GameServiceCoreOnSQLite, AnAccountIsMadeOnlyWhenTheGateAllows) {
    int asked = 0;
    const auto closed = [&] { return ++asked, false; };
    auto refused = core_->signInWithSecret("hanna", "hanna's secret", "192.0.2.1", "", closed);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->code, GameServiceErrorCommunicationsFailure);
    EXPECT_EQ(refused.error->underlyingCode, kGameServiceRateLimitCode);
    EXPECT_EQ(count("SELECT COUNT(*) FROM gs_accounts WHERE name = ?", {std::string("hanna")}), 0);
    ASSERT_TRUE(core_->signInWithSecret("hanna", "hanna's secret", "192.0.2.1", "", [] { return true; }).ok());
    EXPECT_TRUE(core_->signInWithSecret("hanna", "hanna's secret", "192.0.2.1", "", closed).ok());
    EXPECT_EQ(asked, 1);
}

// A database that stalls costs a call its limits, not a worker for good: a
// lock held elsewhere and a statement that runs away both end in an error,
// and the caller hears the service's words, not the database's.
TEST_P(GameServiceCoreTest, AStalledDatabaseFailsTheCallWithinItsLimits) {
    // The same database, opened again with short limits.
    auto limited = sameDatabaseWith(SqlLimits{0.3, 0.3});
    GameServiceCore::Options options;
    options.clock = [this] { return clock_; };
    GameServiceCore core(limited, options);

    // A runaway statement is cut off.
    const char* runaway = GetParam() == StorageKind::SQLite
                              ? "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT COUNT(*) FROM n"
                              : "SELECT pg_sleep(60)";
    EXPECT_THROW(limited->transaction(false, [&](SqlTransaction& tx) { tx.query(runaway); }), SqlError);

    // Someone else holds the matches: a call that needs them gives up, one that does not goes through.
    gamekittest::makeFriends(*core_, a_, b_);
    ServiceMatchRequest request;
    request.playersToInvite = {b_};
    {
        gamekittest::HeldMatches held(*database_, GetParam() == StorageKind::PostgreSQL);
        auto stalled = core.findMatch(a_, request);
        ASSERT_FALSE(stalled.ok());
        EXPECT_EQ(stalled.error->code, GameServiceErrorCommunicationsFailure);
        EXPECT_EQ(stalled.error->underlyingCode, 0);
        EXPECT_EQ(stalled.error->message, "the game service's storage is unavailable; try again shortly");
        EXPECT_TRUE(core.loadFriends(a_).ok()) << "a call that reads other tables waits for nobody";
    }
    EXPECT_TRUE(core.findMatch(a_, request).ok());
}

// The process stops while a call waits for the database: the wait ends at
// once (the call is answered as for a stalled database), and so does every
// wait after, rather than when the limits are up.
TEST_P(GameServiceCoreTest, AStopEndsEveryWaitForTheDatabaseAtOnce) {
    using Clock = std::chrono::steady_clock;
    auto patient = sameDatabaseWith(SqlLimits{20, 20});
    GameServiceCore::Options options;
    options.clock = [this] { return clock_; };
    GameServiceCore core(patient, options);
    gamekittest::makeFriends(*core_, a_, b_);
    ServiceMatchRequest request;
    request.playersToInvite = {b_};
    gamekittest::LockWaits lockWaits(location(), patient.get());
    gamekittest::HeldMatches held(*database_, GetParam() == StorageKind::PostgreSQL);
    std::promise<Clock::time_point> answered;
    std::thread waiting([&] {
        const auto result = core.findMatch(a_, request);
        EXPECT_FALSE(result.ok());
        answered.set_value(Clock::now());
    });
    EXPECT_TRUE(lockWaits.await(1)) << "the call never waited for the matches";
    const auto stopped = Clock::now();
    patient->stopWaiting();
    const double took = std::chrono::duration<double>(answered.get_future().get() - stopped).count();
    waiting.join();
    EXPECT_LT(took, 1.0) << "the call waited on after the stop";
    const auto later = Clock::now();
    EXPECT_FALSE(core.findMatch(a_, request).ok());
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - later).count(), 1.0) << "a later call waited";
}

// The database made anew under the running service (PostgreSQL's dropped
// and created again; SQLite's tables dropped by another connection): the
// first call that misses a table has the tables made again, with the game
// registered since, and every call is served; the log says so once, however
// many calls met the loss at once. What the old database held is gone: a
// name signs in as a new account.
TEST_P(GameServiceCoreTest, TablesLostUnderTheServiceAreMadeAgainAndTheCallsServed) {
    if (GetParam() == StorageKind::SQLite) {
        auto other = openSqlDatabase(dir_.path() + "/service.sqlite");
        other->transaction(true, [](SqlTransaction& tx) {
            for (const auto& row : tx.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'gs_%'"))
                tx.query("DROP TABLE " + sqlText(row.at(0)));
        });
    } else {
        std::string name;
        database_->transaction(false, [&](SqlTransaction& tx) {
            name = sqlText(tx.query("SELECT current_database()").at(0).at(0));
        });
        auto& postgres = gamekittest::PostgresServer::shared();
        ASSERT_TRUE(postgres.remakeDatabase("postgresql://postgres@/" + name + "?host=" + postgres.socketFolder()));
    }
    platform::LogCapture log;
    std::vector<std::future<ServiceResult<ServiceAccount>>> signIns;
    for (int i = 0; i < 8; ++i)
        signIns.push_back(std::async(std::launch::async, [this, i] { return core_->signInLocal("dave" + std::to_string(i)); }));
    for (auto& signIn : signIns) {
        const auto account = signIn.get();
        EXPECT_TRUE(account.ok()) << account.error->message;
    }
    const auto alice = core_->signInLocal("alice");
    ASSERT_TRUE(alice.ok()) << alice.error->message;
    EXPECT_NE(alice.value->playerID, a_) << "the old database's account";
    const auto descriptions = core_->loadAchievementDescriptions("test.fixture", "en");
    ASSERT_TRUE(descriptions.ok());
    EXPECT_EQ(descriptions.value->size(), 2u) << "the game registered since the start is registered again";
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("tables are made again") != std::string::npos; }),
              1)
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(log.contains("storage failed")) << ::testing::PrintToString(lines);
}

// Tables lost that cannot be made again (as on PostgreSQL 15, whose database
// made anew by its superuser lets no other role create tables; here the
// service's connection may only read): the calls that miss them are refused
// as the storage's fault and the log says so once; after a try that failed,
// none tries again until a moment has passed on the service's clock, and
// then the tables are made and the call served.
TEST_P(GameServiceCoreOnSQLite, TablesThatCannotBeMadeAgainAreSaidOnceAndTriedNowAndThen) {
    openSqlDatabase(dir_.path() + "/service.sqlite")->transaction(true, [](SqlTransaction& tx) {
        for (const auto& row : tx.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'gs_%'"))
            tx.query("DROP TABLE " + sqlText(row.at(0)));
    });
    const auto onlyReads = [this](bool only) {
        database_->transaction(false, [&](SqlTransaction& tx) {
            tx.query(std::string("PRAGMA query_only = ") + (only ? "ON" : "OFF"));
        });
    };
    onlyReads(true);
    platform::LogCapture log;
    const auto said = [&log](const std::string& text) {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const auto refused = core_->loadFriends(a_);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error->code, GameServiceErrorCommunicationsFailure);
        clock_ += GameServiceCore::kRemakePauseSeconds / 4;
    }
    EXPECT_EQ(said("could not be made again"), 1) << ::testing::PrintToString(log.lines());
    onlyReads(false);
    clock_ += GameServiceCore::kRemakePauseSeconds / 4;
    EXPECT_FALSE(core_->loadFriends(a_).ok()) << "tried again within the pause after the last try";
    clock_ += GameServiceCore::kRemakePauseSeconds;
    const auto friends = core_->loadFriends(a_);
    ASSERT_TRUE(friends.ok()) << friends.error->message;
    EXPECT_EQ(said("tables are made again"), 1);
    EXPECT_EQ(said("could not be made again"), 1);
}

INSTANTIATE_TEST_SUITE_P(Storage, GameServiceCoreTest, ::testing::Values(StorageKind::SQLite, StorageKind::PostgreSQL),
                         [](const auto& info) { return std::string(gamekittest::storageName(info.param)); });
INSTANTIATE_TEST_SUITE_P(Storage, GameServiceCoreOnSQLite, ::testing::Values(StorageKind::SQLite),
                         [](const auto& info) { return std::string(gamekittest::storageName(info.param)); });

}  // namespace
