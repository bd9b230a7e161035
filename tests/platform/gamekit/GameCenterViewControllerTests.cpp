// The service's leaderboards and achievements screen on the embedded service:
// the best players of each board named by alias in rank order, achievements
// with the local player's progress (hidden ones undisclosed), and Done.
#include <gtest/gtest.h>

#include <future>

#include "GameServiceTestSupport.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/gamekit/GameCenterViewController.h"
#include "platform/gamekit/GameKitError.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/service/GameServiceCore.h"
#include "platform/gamekit/service/SqliteDatabase.h"
#include "platform/ui/TableView.h"
#include "support/TestSupport.h"

using namespace platform::gamekit;
using platform::Error;

namespace {

// Counts the calls instead of setting a flag, so a screen that reported its end twice would be
// noticed.
struct FinishRecorder : GameCenterControllerDelegate {
    int finished = 0;
    void gameCenterViewControllerDidFinish(GameCenterViewController&) override { ++finished; }
};

class GameCenterScreenTest : public testsupport::VirtualClockTest {
protected:
    // Sessions are shut down while the virtual clock is still set up, before the base class takes
    // it apart.
    void TearDown() override {
        for (auto& s : sessions_) s->shutdown();
        VirtualClockTest::TearDown();
    }
    // Each player gets a session of their own on the same database file, which is how one player's
    // scores reach another's screen. A failed sign-in is recorded with EXPECT, as ASSERT cannot be
    // used in a function that returns a value.
    std::shared_ptr<GameKitSession> signedIn(const std::string& name) {
        bool in = false;
        sessions_.push_back(gamekittest::signedInSession(dir_.path() + "/service.sqlite", name, &in));
        EXPECT_TRUE(in) << name;
        return sessions_.back();
    }
    // Blocks until the completion handler has run, so reports arrive in the order the test makes
    // them and a screen opened afterwards finds them stored. The wait does not turn the run loop,
    // so the handler must not depend on it. The handler's argument is ignored: a refused report
    // shows up later as a missing row.
    static void report(const std::shared_ptr<GameKitSession>& s, const std::string& board, int64_t value) {
        auto score = std::make_shared<Score>(board);
        score->setValue(value);
        std::promise<void> sent;
        Score::reportScores({score}, [&](auto) { sent.set_value(); }, s);
        sent.get_future().get();
    }
    // Waits as report does. A percentage of 0 is still sent, and counts as progress having been
    // reported.
    static void achieve(const std::shared_ptr<GameKitSession>& s, const std::string& id, double percent) {
        auto goal = std::make_shared<Achievement>(id);
        goal->setPercentComplete(percent);
        std::promise<void> sent;
        Achievement::reportAchievements({goal}, [&](auto) { sent.set_value(); }, s);
        sent.get_future().get();
    }
    // State, boards and delegate go in before loadViewIfNeeded, because loading the view is what
    // starts the fetch. On return the rows are ready to read, unless the wait ran out; that is
    // recorded as a failure but the screen is still returned.
    std::shared_ptr<GameCenterViewController> shown(const std::shared_ptr<GameKitSession>& s, int state) {
        auto screen = std::make_shared<GameCenterViewController>(s);
        screen->setViewState(state);
        screen->setLeaderboards({{"Points", "Total points"}, {"Wins", "Games won"}});
        screen->setGameCenterDelegate(recorder);
        screen->loadViewIfNeeded();
        EXPECT_TRUE(loop().runUntil([&] { return !screen->isLoading(); }, 20));
        return screen;
    }
    // Joins title and detail into one string so a whole section can be compared at once; a row
    // with no detail ends in " | ". A section that does not exist throws from at() instead of
    // reading as empty.
    static std::vector<std::string> rows(const GameCenterViewController& screen, size_t section) {
        std::vector<std::string> out;
        for (const auto& row : screen.sections().at(section)) out.push_back(row.title + " | " + row.detail);
        return out;
    }

    // Declared before the sessions and so destroyed after them: the directory outlives the objects
    // that work on the file inside it.
    testsupport::TempDir dir_;
    std::vector<std::shared_ptr<GameKitSession>> sessions_;
    std::shared_ptr<FinishRecorder> recorder = std::make_shared<FinishRecorder>();
};

TEST_F(GameCenterScreenTest, LeaderboardsListTheBestPlayersByAliasInRankOrder) {
    auto alice = signedIn("alice"), bob = signedIn("bob");
    // The boards are registered before anything is reported to them. "Nobody", used further down,
    // is left out on purpose of this list.
    ASSERT_TRUE(gamekittest::registerBoardsAndAchievements(dir_.path() + "/service.sqlite", {"Points", "Wins"}, {}));
    report(alice, "Points", 120);
    report(bob, "Points", 300);
    report(alice, "Wins", 4);
    auto screen = shown(alice, GameCenterViewControllerStateLeaderboards);
    auto table = screen->tableView();
    // One section for each board passed to setLeaderboards, in that order.
    ASSERT_EQ(screen->numberOfSectionsInTableView(*table), 2);
    EXPECT_EQ(screen->tableViewTitleForHeaderInSection(*table, 0), "Total points");
    // Alice reported first, but Bob's 300 beats her 120, so rank follows the value and not the
    // time of posting.
    EXPECT_EQ(rows(*screen, 0), (std::vector<std::string>{"1. bob | 300", "2. alice | 120"}));
    EXPECT_EQ(rows(*screen, 1), (std::vector<std::string>{"1. alice | 4"}));
    screen->done();
    EXPECT_EQ(recorder->finished, 1);

    // A board nobody posted to says so plainly.
    auto empty = std::make_shared<GameCenterViewController>(alice);
    // No view state is set here, and the screen still shows leaderboards. "Nobody" was never
    // registered, yet it reads as a board without scores, and the status line stays empty because
    // this is no failure.
    empty->setLeaderboards({{"Points", "Total points"}, {"Nobody", "Nobody's board"}});
    empty->loadViewIfNeeded();
    ASSERT_TRUE(loop().runUntil([&] { return !empty->isLoading(); }, 20));
    EXPECT_EQ(rows(*empty, 1), (std::vector<std::string>{"No scores posted yet. | "}));
    EXPECT_EQ(empty->statusLabel()->text(), "");

    // Players whose names cannot be had are unknown, never shown by the service's ids.
    alice->testHooks().failNext(GameKitCall::LoadPlayers, gameKitError(GameServiceErrorCommunicationsFailure, "offline"));
    auto nameless = std::make_shared<GameCenterViewController>(alice);
    nameless->setLeaderboards({{"Points", "Total points"}});
    nameless->loadViewIfNeeded();
    ASSERT_TRUE(loop().runUntil([&] { return !nameless->isLoading(); }, 20));
    // Only the lookup of names failed, so ranks and values are still shown. Alice is unknown too,
    // although she is the local player: her name comes from the same lookup.
    EXPECT_EQ(rows(*nameless, 0), (std::vector<std::string>{"1. Unknown player | 300", "2. Unknown player | 120"}));

}

// A board the service cannot load shows nothing and says why in the player's
// words; what the service said goes to the log.
TEST_F(GameCenterScreenTest, AFailedLoadSaysWhatThePlayerCanDoAndLogsTheServicesWords) {
    auto alice = signedIn("alice");
    // The expected sentences are written out, not fetched by key, so a changed translation fails
    // here. Errors without a sentence of their own, such as an invalid state or one from another
    // error domain, share the general one.
    const struct {
        const char* language;
        Error error;
        const char* status;
    } cases[] = {
        {"en", gameKitError(GameServiceErrorCommunicationsFailure, "malformed answer from the game service"),
         "The game service cannot be reached. Try again later."},
        {"en", gameKitError(GameServiceErrorNotAuthenticated, "not signed in"), "You are not signed in to the game service."},
        {"en", gameKitError(GameServiceErrorTooManySessions, "too many sessions"),
         "You are playing as many online games as the game service allows."},
        {"en", gameKitError(GameServiceErrorInvalidState, "no such call"),
         "The game service could not do that just now. Try again later."},
        {"en", Error::withDescription("NSURLErrorDomain", -1001, "timed out"),
         "The game service could not do that just now. Try again later."},
        {"de", gameKitError(GameServiceErrorCommunicationsFailure, "the game service cannot be reached: Connection"),
         "Der Spieldienst ist nicht erreichbar. Versuche es sp\u00e4ter noch einmal."},
        {"de", gameKitError(GameServiceErrorInvalidState, "no such call"),
         "Der Spieldienst konnte das gerade nicht ausf\u00fchren. Versuche es sp\u00e4ter noch einmal."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.error.localizedDescription());
        platform::Bundle::main().setPreferredLocalizations({c.language});
        // A fresh capture for each case: "no such call" appears in two of them, and an older line
        // must not satisfy the later check.
        platform::LogCapture log;
        // Set before the view loads, since the hook applies to the next LoadScores call. With a
        // single board, that call is the one for the section checked below.
        alice->testHooks().failNext(GameKitCall::LoadScores, c.error);
        auto failed = std::make_shared<GameCenterViewController>(alice);
        failed->setLeaderboards({{"Points", "Total points"}});
        failed->loadViewIfNeeded();
        ASSERT_TRUE(loop().runUntil([&] { return !failed->isLoading(); }, 20));
        // Empty means no row at all, not even "No scores posted yet.", which would claim something
        // the failed load cannot know.
        EXPECT_TRUE(rows(*failed, 0).empty());
        EXPECT_EQ(failed->statusLabel()->text(), c.status);
        // The sentences vary in length between cases and languages, and each must fit its label
        // whole.
        EXPECT_FALSE(failed->statusLabel()->isTextCutShort());
        EXPECT_TRUE(log.contains(c.error.localizedDescription())) << testing::PrintToString(log.lines());
    }
    // The preference belongs to the shared main bundle, so leaving it set would carry German into
    // whichever test runs next.
    platform::Bundle::main().setPreferredLocalizations({});
}

// Skill boards hold thousandths and read as percentages; counts are grouped,
// each as the player's language writes numbers.
TEST_F(GameCenterScreenTest, ScoresReadAsTheirBoardCountsThem) {
    auto alice = signedIn("alice"), bob = signedIn("bob");
    ASSERT_TRUE(gamekittest::registerBoardsAndAchievements(dir_.path() + "/service.sqlite", {"Points", "Skill"}, {}));
    report(alice, "Points", 12345);
    // 70 thousandths are 7.0 %, and Bob's 452 are 45.2 %; the one decimal stays even when it is
    // zero.
    report(alice, "Skill", 70);
    report(bob, "Skill", 452);
    using Format = GameCenterViewController::ScoreFormat;
    // German swaps the two marks, with a point for grouping and a comma for decimals, and puts a
    // no-break space before the percent sign.
    const struct {
        const char* language;
        std::vector<std::string> points, skill;
    } cases[] = {
        {"en", {"1. alice | 12,345"}, {"1. bob | 45.2%", "2. alice | 7.0%"}},
        {"de", {"1. alice | 12.345"}, {"1. bob | 45,2\u00a0%", "2. alice | 7,0\u00a0%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        platform::Bundle::main().setPreferredLocalizations({c.language});
        auto screen = std::make_shared<GameCenterViewController>(alice);
        // Points names no format and so gets the default, a grouped count; only Skill asks for
        // percentages.
        screen->setLeaderboards({{"Points", "Total points"}, {"Skill", "Best skill", Format::ThousandthsAsPercent}});
        screen->loadViewIfNeeded();
        ASSERT_TRUE(loop().runUntil([&] { return !screen->isLoading(); }, 20));
        EXPECT_EQ(rows(*screen, 0), c.points);
        EXPECT_EQ(rows(*screen, 1), c.skill);
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

// The game's achievements in the player's language, in the game's order,
// each with the local player's progress; a hidden one stays hidden until the
// game has revealed it by reporting progress (0 % included).
TEST_F(GameCenterScreenTest, AchievementsShowTheLocalPlayersProgressInHisLanguageAndKeepHiddenOnesHidden) {
    auto alice = signedIn("alice");
    {
        ServiceGameDefinition game;
        // The definition is registered under the running bundle's identifier, so that it describes
        // the game Alice's session reports to.
        game.gameID = platform::Bundle::main().bundleIdentifier();
        // Builds a definition in both languages. The finished and unfinished descriptions begin
        // differently, so a row shows which of the two the screen chose.
        const auto both = [](const char* id, const char* title, const char* titel, bool hidden) {
            return ServiceAchievementDefinition{
                id, 10, hidden,
                {{"en", {title, "Done: " + std::string(title), "To do: " + std::string(title)}},
                 {"de", {titel, "Erledigt: " + std::string(titel), "Offen: " + std::string(titel)}}}};
        };
        game.achievements = {both("A1", "First steps", "Erste Schritte", false), both("A2", "Secret", "Geheim", true),
                             both("A3", "Collector", "Sammler", false), both("A4", "Revealed", "Enthüllt", true)};
        // Works directly on the file that Alice's session uses, and is closed at the end of this
        // block, before the screen loads.
        GameServiceCore core(std::make_shared<SqliteDatabase>(dir_.path() + "/service.sqlite"));
        // Progress on an achievement the game later dropped stays, as an unknown one: its id is no name to show.
        ServiceGameDefinition before = game;
        before.achievements.push_back({"Undescribed", 10, false, {}});
        ASSERT_TRUE(core.registerGame(before).ok());
        // Has to come between the two registrations: the achievement must exist when progress is
        // reported, and be gone from the game's list when the screen asks for it.
        achieve(alice, "Undescribed", 10);
        ASSERT_TRUE(core.registerGame(game).ok());
    }
    achieve(alice, "A1", 100);
    // Shown as 42 % below, not 43 %.
    achieve(alice, "A3", 42.5);
    achieve(alice, "A4", 0);
    // A2 and A4 are both hidden, but only A4 had progress reported, so A4 appears by name at 0 %
    // while A2 keeps the neutral title. The dropped achievement comes last, after those the game
    // defines.
    auto screen = shown(alice, GameCenterViewControllerStateAchievements);
    // An earned one's description says it is done; no "earned" after it.
    EXPECT_EQ(rows(*screen, 0), (std::vector<std::string>{"First steps | Done: First steps",
                                                           "Hidden achievement | Not yet earned",
                                                           "Collector | To do: Collector (42%\u00a0done)",
                                                           "Revealed | To do: Revealed (0%\u00a0done)",
                                                           "Unknown achievement | 10%\u00a0done"}));

    // The game's texts and the screen's own follow the player's language.
    platform::Bundle::main().setPreferredLocalizations({"de"});
    auto german = shown(alice, GameCenterViewControllerStateAchievements);
    // Can be reset before the rows are compared, because their texts were put together while the
    // screen loaded.
    platform::Bundle::main().setPreferredLocalizations({});
    EXPECT_EQ(rows(*german, 0), (std::vector<std::string>{"Erste Schritte | Erledigt: Erste Schritte",
                                                           "Verborgener Erfolg | Noch nicht erzielt",
                                                           "Sammler | Offen: Sammler (42\u00a0%\u00a0geschafft)",
                                                           "Enthüllt | Offen: Enthüllt (0\u00a0%\u00a0geschafft)",
                                                           "Unbekannter Erfolg | 10\u00a0%\u00a0geschafft"}));
}

}  // namespace
