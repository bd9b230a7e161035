// The matchmaker screen on the embedded service: whom it lists, what choosing
// a friend, an existing match, quitting or cancelling tells its delegate, and
// that a failure leaves it usable.
#include <gtest/gtest.h>

#include <future>

#include "GameServiceTestSupport.h"
#include "platform/base/Bundle.h"
#include "platform/gamekit/GameKitError.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/TurnBasedMatchmakerViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "support/TestSupport.h"

using namespace platform::gamekit;
using platform::Error;

namespace {

// Each callback appends one word, so a test can compare both which callbacks ran and in what
// order. The values beside the list keep only the latest: a match that is found after a failure
// leaves the old error in place.
struct RecordingDelegate : TurnBasedMatchmakerViewControllerDelegate {
    std::vector<std::string> events;
    // Set by found and by quit alike, so a test that reads it has to know which of the two came
    // last.
    std::shared_ptr<TurnBasedMatch> match;
    std::optional<Error> error;
    void turnBasedMatchmakerViewControllerWasCancelled(TurnBasedMatchmakerViewController&) override {
        events.push_back("cancelled");
    }
    void turnBasedMatchmakerViewControllerDidFailWithError(TurnBasedMatchmakerViewController&, const Error& e) override {
        events.push_back("failed");
        error = e;
    }
    void turnBasedMatchmakerViewControllerDidFindMatch(TurnBasedMatchmakerViewController&,
                                                       const std::shared_ptr<TurnBasedMatch>& m) override {
        events.push_back("found");
        match = m;
    }
    void turnBasedMatchmakerViewControllerPlayerQuitForMatch(TurnBasedMatchmakerViewController&,
                                                             const std::shared_ptr<TurnBasedMatch>& m) override {
        events.push_back("quit");
        match = m;
    }
    std::optional<std::string> quitTitle;  // what the game calls quitting, when it says
    // The title is read from the field at the moment the screen asks, so a test sets it before the
    // rows are built. An empty optional leaves the wording to the screen.
    std::optional<std::string> turnBasedMatchmakerViewControllerQuitTitleForMatch(
        TurnBasedMatchmakerViewController&, const std::shared_ptr<TurnBasedMatch>&) override {
        return quitTitle;
    }
};

// Signs three players in to one service and tests the screen from the side of alice, who is a
// friend of bob and of Carol. Those two are not made friends with each other.
class MatchmakerTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        alice = session("alice");
        bob = session("bob");
        // In byte order "Carol" would come before "bob" (67 for C against 98 for b), so the
        // expected order bob, Carol rules out a plain byte comparison of the aliases.
        carol = session("Carol");
        befriend(alice, bob);
        befriend(alice, carol);
        loop().drain();  // the news of the new friends, before any screen is up
    }
    void TearDown() override {
        // The sessions go before the base class is torn down. The list also holds those a test
        // signs in for itself, such as dora, because session() records each one it makes.
        for (auto& s : sessions_) s->shutdown();
        VirtualClockTest::TearDown();
    }
    // Every session made here opens the same service.sqlite in the fixture's temporary directory,
    // which is what lets the players befriend and invite one another.
    std::shared_ptr<GameKitSession> session(const std::string& name) {
        bool signedIn = false;
        sessions_.push_back(gamekittest::signedInSession(dir_.path() + "/service.sqlite", name, &signedIn));
        // EXPECT rather than ASSERT, because a function that returns a value cannot hold a gtest
        // ASSERT; after a failed sign-in the test therefore runs on.
        EXPECT_TRUE(signedIn) << name;
        return sessions_.back();
    }
    static void befriend(const std::shared_ptr<GameKitSession>& a, const std::shared_ptr<GameKitSession>& b) {
        EXPECT_TRUE(gamekittest::makeFriends(*a, *b));
    }
    // Builds a new screen for alice and returns it when its first load is over. The delegate is
    // the fixture's one recorder, so events of several screens in one test land in the same list.
    std::shared_ptr<TurnBasedMatchmakerViewController> matchmaker(MatchRequest request = {}, bool existing = true) {
        auto controller = std::make_shared<TurnBasedMatchmakerViewController>(request, alice);
        controller->setShowExistingMatches(existing);
        // Set before the view loads, so that a failure of the first load already reaches the
        // delegate; the test of the offline friend list depends on that.
        controller->setTurnBasedMatchmakerDelegate(delegate);
        controller->loadViewIfNeeded();
        EXPECT_TRUE(loop().runUntil([&] { return !controller->isBusy(); }, 20));
        return controller;
    }
    // Keeps the order in which the screen lists the players, so comparing the result checks the
    // order as well as the names.
    static std::vector<std::string> aliases(const TurnBasedMatchmakerViewController& controller) {
        std::vector<std::string> names;
        for (const auto& player : controller.invitablePlayers()) names.push_back(player->alias());
        return names;
    }
    // Counts all events since the list was last cleared, not new ones: after a first event,
    // waiting for the next means asking for 2. It gives false when the time runs out. Since more
    // than the count also ends the wait, tests compare the list itself to catch a surplus event.
    bool waitForEvents(size_t count) {
        return loop().runUntil([&] { return delegate->events.size() >= count; }, 20);
    }
    // The IDs in seat order. A seat nobody has taken shows up as an empty string, so the result is
    // as long as the list of participants.
    static std::vector<std::string> participantIDs(const TurnBasedMatch& match) {
        std::vector<std::string> ids;
        for (const auto& p : match.participants()) ids.push_back(p->playerID());
        return ids;
    }

    testsupport::TempDir dir_;
    std::vector<std::shared_ptr<GameKitSession>> sessions_;
    std::shared_ptr<GameKitSession> alice, bob, carol;
    // gtest builds a new fixture for each test, so each starts with an empty list of events.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(MatchmakerTest, ListsTheFriendsByAliasAndAsksForAMatchAgainstTheOneChosen) {
    auto controller = matchmaker();
    EXPECT_EQ(aliases(*controller), (std::vector<std::string>{"bob", "Carol"}));
    auto table = controller->tableView();
    // The friends, then the row to the friends screen.
    EXPECT_EQ(controller->tableViewNumberOfRowsInSection(*table, TurnBasedMatchmakerViewController::kInviteSection), 3);
    // Index paths read {section, row}. The friends take rows 0 and 1, so the row to the friends
    // screen is row 2.
    EXPECT_EQ(controller->tableViewCellForRowAtIndexPath(*table, {0, 1})->textLabel()->text(), "Carol");
    EXPECT_EQ(controller->friendsRow(), std::optional<long>(2));
    EXPECT_EQ(controller->tableViewCellForRowAtIndexPath(*table, {0, 2})->textLabel()->text(), "Friends and Requests…");
    EXPECT_TRUE(controller->existingMatches().empty());

    // Choosing Carol twice before the service answers asks only once.
    controller->tableViewDidSelectRowAtIndexPath(*table, {0, 1});
    // The first choice came by table row and this one comes by player ID, so the busy state has to
    // hold back both ways in.
    controller->invitePlayer(carol->localPlayer()->playerID());
    EXPECT_TRUE(controller->isBusy());
    EXPECT_EQ(controller->statusLabel()->text(), "Sending the invitation\u2026");
    ASSERT_TRUE(waitForEvents(1));
    // Lets time pass after the first event, so that a second answer could still arrive before the
    // list is compared; without this the check for a single "found" could pass too early.
    advance(1);
    EXPECT_EQ(delegate->events, std::vector<std::string>{"found"});
    ASSERT_TRUE(delegate->match);
    auto ids = participantIDs(*delegate->match);
    // Both players have to be seated, but the order of the seats is left open.
    EXPECT_NE(std::find(ids.begin(), ids.end(), carol->localPlayer()->playerID()), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), alice->localPlayer()->playerID()), ids.end());
    // The screen's own request stays as it was given.
    EXPECT_TRUE(controller->matchRequest().playersToInvite.empty());
}

TEST_F(MatchmakerTest, FailuresAreReportedAndTheScreenStaysUsable) {
    // A friend list that cannot be loaded.
    alice->testHooks().failNext(GameKitCall::LoadFriends, gameKitError(GameServiceErrorCommunicationsFailure, "offline"));
    // The injected failure is spent on this screen's load, so the next screen in this test loads
    // its friends normally.
    auto empty = matchmaker({}, false);
    EXPECT_TRUE(empty->invitablePlayers().empty());
    // The section for inviting stays even with no friend in it, so the table is left with one
    // section rather than none.
    EXPECT_EQ(empty->numberOfSectionsInTableView(*empty->tableView()), 1);
    // No wait is needed: matchmaker() returns only after the load has ended, and by then the
    // failure has been reported.
    ASSERT_EQ(delegate->events, std::vector<std::string>{"failed"});
    EXPECT_EQ(delegate->error->code, GameServiceErrorCommunicationsFailure);

    // A refused match request, then a second try that works.
    delegate->events.clear();
    // A second screen on the same delegate, which is why the events were cleared first; the counts
    // 1 and 2 below start from here.
    auto controller = matchmaker();
    alice->testHooks().failNext(GameKitCall::FindMatch, gameKitError(GameServiceErrorCommunicationsFailure, "busy"));
    controller->invitePlayer(bob->localPlayer()->playerID());
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(delegate->events, std::vector<std::string>{"failed"});
    // The retry depends on this: a screen that was still busy would ignore the second invitation,
    // as it ignores a second choice while the first is under way.
    EXPECT_FALSE(controller->isBusy());
    // The status line speaks to the player, not in the service's words.
    EXPECT_EQ(controller->statusLabel()->text(), "The game service cannot be reached. Try again later.");
    controller->invitePlayer(bob->localPlayer()->playerID());
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(delegate->events.back(), "found");

    // The delegate hears of the cancelling within the call, since the loop does not run before the
    // check.
    controller->cancel();
    EXPECT_EQ(delegate->events.back(), "cancelled");
}

TEST_F(MatchmakerTest, ExistingMatchesCanBeOpenedOrQuit) {
    // The result is passed through a promise, and get() blocks without running the loop. This
    // works because the completion of findMatchForRequest does not depend on the loop; one that
    // did would leave the test hanging here.
    std::promise<std::shared_ptr<TurnBasedMatch>> made;
    MatchRequest request;
    request.playersToInvite = {bob->localPlayer()->playerID()};
    TurnBasedMatch::findMatchForRequest(request, [&](auto match, auto) { made.set_value(match); }, alice);
    auto match = made.get_future().get();
    ASSERT_TRUE(match);

    // Not asked for: not loaded, not shown.
    auto without = matchmaker({}, false);
    EXPECT_TRUE(without->existingMatches().empty());

    // The screen before this one reported nothing, so the "found" expected below can only come
    // from choosing the row here.
    auto controller = matchmaker();
    ASSERT_EQ(controller->existingMatches().size(), 1u);
    EXPECT_EQ(controller->existingMatches()[0]->matchID(), match->matchID());
    auto table = controller->tableView();
    // With existing matches shown, they form section 1, after the players to invite, and a row is
    // titled with the other player's alias.
    EXPECT_EQ(controller->tableViewCellForRowAtIndexPath(*table, {1, 0})->textLabel()->text(), "bob");
    // The match is already loaded, so choosing it reports "found" at once, with no request to wait
    // for.
    controller->tableViewDidSelectRowAtIndexPath(*table, {1, 0});
    ASSERT_EQ(delegate->events, std::vector<std::string>{"found"});
    EXPECT_EQ(delegate->match->matchID(), match->matchID());

    // The delegate is told and the row is gone before the call returns; nothing here runs the
    // loop. The same index then points past the end of an empty list.
    controller->quitExistingMatch(0);
    EXPECT_EQ(delegate->events.back(), "quit");
    EXPECT_EQ(delegate->match->matchID(), match->matchID());
    EXPECT_TRUE(controller->existingMatches().empty());
    controller->quitExistingMatch(0);  // nothing left to quit
    // Still just "found" and "quit": an index without a match adds no event.
    EXPECT_EQ(delegate->events.size(), 2u);
}

// The screen's own texts come from the "GameKit" table in the player's language.
TEST_F(MatchmakerTest, TheScreensTextsFollowThePlayersLanguage) {
    // The match is there to give the section of existing matches a row whose texts can be read.
    std::promise<std::shared_ptr<TurnBasedMatch>> made;
    MatchRequest request;
    request.playersToInvite = {bob->localPlayer()->playerID()};
    TurnBasedMatch::findMatchForRequest(request, [&](auto match, auto) { made.set_value(match); }, alice);
    ASSERT_TRUE(made.get_future().get());

    // Chosen before the screen is built, so that the texts it sets while loading are already
    // German.
    platform::Bundle::main().setPreferredLocalizations({"de"});
    auto controller = matchmaker();
    auto table = controller->tableView();
    EXPECT_EQ(controller->statusLabel()->text(), "W\u00e4hle, wen du einladen m\u00f6chtest.");
    EXPECT_EQ(controller->tableViewTitleForHeaderInSection(*table, TurnBasedMatchmakerViewController::kInviteSection),
              std::optional<std::string>("Freunde"));
    EXPECT_EQ(controller->tableViewTitleForHeaderInSection(*table, TurnBasedMatchmakerViewController::kMatchesSection),
              std::optional<std::string>("Deine Spiele"));
    EXPECT_EQ(controller->tableViewCellForRowAtIndexPath(*table, {0, 0})->detailTextLabel()->text(), "Einladen");
    auto matchRow = controller->tableViewCellForRowAtIndexPath(*table, {1, 0});
    // Whose turn it is does not matter to this test, so either wording passes; the test of the
    // rows' turns further down pins each one to its match.
    const std::string turn = matchRow->detailTextLabel()->text();
    EXPECT_TRUE(turn == "Du bist am Zug" || turn == "Gegner am Zug") << turn;
    // The accessory is held as a general view. The cast gives null for anything but a button, and
    // the ASSERT stops the test before it is used.
    auto quit = std::dynamic_pointer_cast<platform::ui::Button>(matchRow->accessoryView());
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->currentTitle(), std::optional<std::string>("Aufgeben"));
    // The title label gets its size in the layout, so whether its text fits can be asked only
    // afterwards.
    quit->layoutIfNeeded();
    EXPECT_FALSE(quit->titleLabel()->isTextCutShort()) << "the button is " << quit->bounds().size.width << " wide";
    // The main bundle outlives the test, so the choice of language is withdrawn for the tests that
    // follow.
    platform::Bundle::main().setPreferredLocalizations({});
}

// The button that quits a match says what quitting it means: a match nobody
// has joined is left, not given up, in either language; where the game knows
// better, the game's word stands, on a button wide enough for it.
TEST_F(MatchmakerTest, TheQuitButtonSaysWhatQuittingMeans) {
    std::promise<std::shared_ptr<TurnBasedMatch>> invited, open;
    MatchRequest request;
    request.playersToInvite = {bob->localPlayer()->playerID()};
    TurnBasedMatch::findMatchForRequest(request, [&](auto match, auto) { invited.set_value(match); }, alice);
    ASSERT_TRUE(invited.get_future().get());
    // A request that names nobody opens a match whose second seat is free. The check of the IDs
    // below secures this, as the expected titles rest on it.
    TurnBasedMatch::findMatchForRequest({}, [&](auto match, auto) { open.set_value(match); }, alice);
    const auto automatch = open.get_future().get();
    ASSERT_TRUE(automatch);
    ASSERT_EQ(participantIDs(*automatch), (std::vector<std::string>{alice->localPlayer()->playerID(), ""}));

    // Each case gives the title expected for the match with Bob and for the one nobody joined. In
    // the last case both are the same, because the game's own title replaces either of the
    // screen's.
    const struct {
        const char* language;
        std::optional<std::string> gameSays;
        std::string withBob, nobodyJoined;
    } cases[] = {
        {"en", std::nullopt, "Give up", "Leave"},
        {"de", std::nullopt, "Aufgeben", "Verlassen"},
        {"de", "Sieg beanspruchen", "Sieg beanspruchen", "Sieg beanspruchen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.gameSays.value_or("(the screen's own)"));
        platform::Bundle::main().setPreferredLocalizations({c.language});
        // Language and title are set first and the screen is built anew for each case, so no row
        // can keep a text from the case before.
        delegate->quitTitle = c.gameSays;
        auto controller = matchmaker();
        ASSERT_EQ(controller->existingMatches().size(), 2u);
        auto table = controller->tableView();
        for (long row = 0; row < 2; ++row) {
            // The rows are told apart by match ID, so the test does not depend on the order in
            // which the matches are listed.
            const bool isAutomatch = controller->existingMatches()[size_t(row)]->matchID() == automatch->matchID();
            auto cell = controller->tableViewCellForRowAtIndexPath(*table, {1, row});
            auto quit = std::dynamic_pointer_cast<platform::ui::Button>(cell->accessoryView());
            ASSERT_TRUE(quit);
            // An invited seat counts as taken: Bob has not answered, yet his match reads "Give up"
            // and not "Leave".
            EXPECT_EQ(quit->currentTitle(), isAutomatch ? c.nobodyJoined : c.withBob);
            quit->layoutIfNeeded();
            // The titles run from "Leave" with 5 characters to "Sieg beanspruchen" with 17, so a
            // button of one fixed narrow width would fail here.
            EXPECT_FALSE(quit->titleLabel()->isTextCutShort()) << "the button is " << quit->bounds().size.width << " wide";
        }
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

// A match's row says whose turn it is: the player's, the other player's, or,
// where the seat to move is one nobody has taken yet, that the match waits
// for an opponent (nobody is there to move); and of a match the other player
// has left, that he left (the turn that came back is nobody's game), with
// Leave rather than Give up; in either language, whole.
TEST_F(MatchmakerTest, AMatchsRowSaysWhoseTurnItIsAndThatAnEmptySeatWaitsForAnOpponent) {
    // Each call makes a new match, even for a request used before: the three calls with Bob give
    // three matches, and the list later holds five.
    const auto made = [&](MatchRequest request) {
        std::promise<std::shared_ptr<TurnBasedMatch>> found;
        TurnBasedMatch::findMatchForRequest(request, [&](auto match, auto) { found.set_value(match); }, alice);
        return found.get_future().get();
    };
    // Alice hands the turn on to the other seat (empty or Bob's).
    const auto handOn = [&](const std::shared_ptr<TurnBasedMatch>& match) {
        bool done = false;
        std::optional<Error> error;
        // Alice holds the first seat of a match she opened, so index 1 is the other one. The bytes
        // are arbitrary match data.
        match->endTurnWithNextParticipant(match->participants().at(1), platform::Bytes{1, 2, 3},
                                          [&](std::optional<Error> e) {
                                              error = e;
                                              done = true;
                                          });
        // Unlike the search for a match, the end of a turn is awaited by running the loop.
        EXPECT_TRUE(loop().runUntil([&] { return done; }, 20));
        // gtest evaluates the streamed message only when the expectation fails, so the error is
        // dereferenced only when there is one.
        EXPECT_FALSE(error) << error->description();
    };
    MatchRequest withBob;
    withBob.playersToInvite = {bob->localPlayer()->playerID()};
    // The names say what each match becomes, not what it is yet: all five start with the turn at
    // Alice, and the calls to handOn and Bob's refusal below move three of them on.
    const auto bobsTurn = made(withBob);
    const auto alicesTurn = made(withBob);
    const auto waiting = made({});
    const auto openedAndHers = made({});
    const auto bobLeft = made(withBob);
    ASSERT_TRUE(bobsTurn && alicesTurn && waiting && openedAndHers && bobLeft);
    handOn(bobsTurn);
    handOn(waiting);
    // Handing the turn on does not fill the seat, so the turn now lies with a place nobody has
    // taken.
    ASSERT_EQ(participantIDs(*waiting)[1], "");
    handOn(bobLeft);
    {
        std::promise<std::shared_ptr<TurnBasedMatch>> loaded;
        // Bob's refusal has to come through his own session, so the match is loaded again for him
        // instead of using Alice's object.
        TurnBasedMatch::loadMatchWithID(bobLeft->matchID(), [&](auto match, auto) { loaded.set_value(match); }, bob);
        auto bobs = loaded.get_future().get();
        ASSERT_TRUE(bobs);
        // An empty optional means the refusal went through, hence the ASSERT_FALSE on the value.
        std::promise<std::optional<Error>> declined;
        bobs->declineInviteWithCompletionHandler([&](std::optional<Error> e) { declined.set_value(e); });
        ASSERT_FALSE(declined.get_future().get());
    }

    const struct {
        const char* language;
        std::string yours, theirs, waitingForOpponent, left, giveUp, leave;
    } cases[] = {
        {"en", "Your turn", "Their turn", "Waiting for an opponent", "Your opponent left the game", "Give up", "Leave"},
        {"de", "Du bist am Zug", "Gegner am Zug", "Wartet auf einen Gegner", "Dein Gegner hat das Spiel verlassen",
         "Aufgeben", "Verlassen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        platform::Bundle::main().setPreferredLocalizations({c.language});
        auto controller = matchmaker();
        ASSERT_EQ(controller->existingMatches().size(), 5u);
        auto table = controller->tableView();
        // The frames are set by hand because no window gives them any. The width of 320 is what
        // the check for cut text measures against, with the button taking its share of the row.
        table->setFrame(platform::ui::Rect(0, 0, 320, 568));
        for (long row = 0; row < 5; ++row) {
            const auto id = controller->existingMatches()[size_t(row)]->matchID();
            // The last branch covers alicesTurn and openedAndHers, the two whose turn was never
            // handed on.
            const std::string expected = id == bobsTurn->matchID()  ? c.theirs
                                         : id == waiting->matchID() ? c.waitingForOpponent
                                         : id == bobLeft->matchID() ? c.left
                                                                    : c.yours;
            // The button follows a different rule from the text: openedAndHers reads "Your turn"
            // but offers "Leave", since nobody else has joined it.
            const bool left = id == waiting->matchID() || id == openedAndHers->matchID() || id == bobLeft->matchID();
            auto cell = controller->tableViewCellForRowAtIndexPath(*table, {1, row});
            cell->setFrame(platform::ui::Rect(0, 0, 320, 44));
            cell->layoutIfNeeded();
            EXPECT_EQ(cell->detailTextLabel()->text(), expected) << "row " << row;
            // The tightest case is the German text for a player who has left, 35 characters beside
            // the button "Verlassen".
            EXPECT_FALSE(cell->detailTextLabel()->isTextCutShort())
                << expected << " in " << cell->detailTextLabel()->bounds().size.width;
            auto quit = std::dynamic_pointer_cast<platform::ui::Button>(cell->accessoryView());
            ASSERT_TRUE(quit);
            EXPECT_EQ(quit->titleForState(platform::ui::ControlStates::Normal), left ? c.leave : c.giveUp) << "row " << row;
        }
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

// A request that names players lists them instead of the friends. The service
// invites friends only: while the one named is none, the screen says so and
// stays; once they are friends, the match is found.
TEST_F(MatchmakerTest, ARequestNamingPlayersListsThemInsteadOfTheFriends) {
    // Signed in after SetUp has made the friendships, so she is known to the service but tied to
    // nobody.
    auto dora = session("dora");  // no friend of alice
    MatchRequest request;
    request.playersToInvite = {dora->localPlayer()->playerID()};
    auto controller = matchmaker(request, false);
    EXPECT_EQ(aliases(*controller), std::vector<std::string>{"dora"});
    // With players named by the request there is no row to the friends screen, and row 0 is dora.
    EXPECT_FALSE(controller->friendsRow());
    controller->tableViewDidSelectRowAtIndexPath(*controller->tableView(), {0, 0});
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(delegate->events, std::vector<std::string>{"failed"});
    EXPECT_EQ(delegate->error->code, GameServiceErrorInvitationsDisabled);
    EXPECT_EQ(controller->statusLabel()->text(), "You can invite only your friends.");

    befriend(alice, dora);
    // The same screen and the same row as before: the friendship made in between is enough, and
    // the screen need not be rebuilt.
    controller->tableViewDidSelectRowAtIndexPath(*controller->tableView(), {0, 0});
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(delegate->events.back(), "found");
    auto ids = participantIDs(*delegate->match);
    EXPECT_NE(std::find(ids.begin(), ids.end(), dora->localPlayer()->playerID()), ids.end());
}

}  // namespace
