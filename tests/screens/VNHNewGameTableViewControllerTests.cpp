// The new-game screen: its rows signed in and out, its headers, what choosing
// each kind of row does (personas, auto-match, friends) with every answer of
// the game service, answers arriving on other threads, the network indicator
// and the tutorial offer.
#include <thread>

#include "model/FakeGameMatch.h"
#include "model/VNHAccessibilityHelper.h"
#include "model/VNHGamePlayer.h"
#include "online/VNHAppDelegateServices.h"
#include "online/VNHGameCenterManager.h"
#include "online/VNHGameKitMatch.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/TurnBasedMatch.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Text.h"
#include "platform/ui/Window.h"
#include "players/PlayerTestSupport.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerGameCenterServices.h"
#include "players/VNHPlayerManager.h"
#include "screens/DWKUITableViewControllerAdditions.h"
#include "screens/GameListTestSupport.h"
#include "screens/GameServiceViewsTestSupport.h"
#include "screens/VNHNewGameOpponentTableViewCell.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHNewGameServices.h"
#include "screens/VNHNewGameTableViewController.h"
#include "screens/VNHNewGameTableViewHeaderSectionView.h"
#include "table/TableTestSupport.h"
#include "table/VNHGameServiceStatusLine.h"
#include "table/VNHGameViewController.h"

using namespace platform::ui;
using screenstest::StoreScreensTest;

namespace {

using screenstest::localized;

// The two errors share a domain and differ only in their code: the fake takes code 99 as the
// session limit, so code 3 stands for any other failure.
const platform::Error kSessionLimit{"GKErrorDomain", 99};
const platform::Error kOtherError{"GKErrorDomain", 3};

// A game service answering as a case scripts it, on the main thread or on a thread of its own.
class FakeNewGameServices : public VNHNewGameServices {
public:
    // Filled by signIn, which appends. A test that signs in more than once has to clear the list
    // first, or the friends' rows add up.
    std::vector<std::shared_ptr<VNHCachedGameCenterPlayer>> friends;
    // Chooses the thread for the four calls that end in a completion; the signing-in and
    // matchmaker calls are not affected by it.
    bool answerOnOtherThread = false;
    // Independent of findGivesMatch, so a case can also script the odd answer with neither a match
    // nor an error.
    std::optional<platform::Error> findError;
    bool findGivesMatch = true;
    std::optional<platform::Error> loadError;
    std::optional<platform::Error> playersError;
    // False makes loadPlayers answer with an empty list and no error, which is how a player
    // unknown to the service looks. A failing lookup is playersError instead.
    bool playersKnown = true;
    // One entry for each findMatch call, holding its invitees: asking for a match with the first
    // friend adds {"G:friend0"}. An empty outer list proves that no new match was asked for.
    std::vector<std::vector<std::string>> findRequests;
    // What the service answers when asked for an invitation from a player.
    std::shared_ptr<VNHGameMatch> invitation;
    // Handed over together with the invitation, not instead of it. With both set, the screen has
    // to heed the error and leave the match alone.
    std::optional<platform::Error> invitationError;
    std::vector<std::string> invitationLookups;
    // The single match this service ever hands out, whether found, or wrapped from a matchmaker's
    // match. Tests compare its uuid with that of the game on screen to see that the answer was
    // used.
    std::shared_ptr<modeltest::FakeGameMatch> match = std::make_shared<modeltest::FakeGameMatch>();
    int matchmakers = 0;
    // Counts over the whole test and is not reset between cases, so a test with several clicks
    // compares it with the value from just before the click.
    int signInsAsked = 0;
    // Set by signInNow and cleared by nothing in this class: the test itself ends the waiting by
    // setting it to false.
    bool signingIn = false;
    // The matchmaker presented last, kept so that a test can cancel it or pass it to the screen's
    // delegate methods.
    std::shared_ptr<screenstest::QuietMatchmaker> matchmaker;
    std::vector<std::shared_ptr<platform::gamekit::TurnBasedMatch>> quitMatches;

    std::vector<std::shared_ptr<VNHCachedGameCenterPlayer>> cachedFriends() override { return friends; }
    // The request is recorded before the answer is given, so it counts even when the scripted
    // answer is a failure.
    void findMatch(const std::vector<std::string>& invitees, MatchCompletion completion) override {
        findRequests.push_back(invitees);
        auto found = findGivesMatch ? std::shared_ptr<VNHGameMatch>(match) : nullptr;
        answer([=, this] { completion(found, findError); });
    }
    void loadInvitationFrom(const std::string& playerID, MatchCompletion completion) override {
        invitationLookups.push_back(playerID);
        answer([=, this] { completion(invitation, invitationError); });
    }
    void loadMatchData(const std::shared_ptr<VNHGameMatch>&, ErrorCompletion completion) override {
        answer([=, this] { completion(loadError); });
    }
    // Known players are answered by echoing the identifiers asked for. The error is passed along
    // in either case, so playersError with playersKnown left true gives a full list and an error
    // at once.
    void loadPlayers(const std::vector<std::string>& ids, PlayersCompletion completion) override {
        answer([=, this] { completion(playersKnown ? ids : std::vector<std::string>{}, playersError); });
    }
    // Only the code is compared, not the domain.
    bool isSessionLimitError(const platform::Error& error) override { return error.code == kSessionLimit.code; }
    bool presentMatchmaker(ViewController& presenting, const std::vector<std::string>& invitees, bool showExisting,
                           std::weak_ptr<platform::gamekit::TurnBasedMatchmakerViewControllerDelegate> delegate) override {
        ++matchmakers;
        matchmaker = screenstest::presentQuietMatchmaker(presenting, invitees, showExisting, std::move(delegate));
        return true;
    }
    // Turns every non-null service match into the one fake match, whatever it contains. A
    // matchmaker test can therefore pass in an empty service match and still expect the game with
    // match->uuid.
    std::shared_ptr<VNHGameMatch> gameMatch(const std::shared_ptr<platform::gamekit::TurnBasedMatch>& found) override {
        return found ? match : nullptr;
    }
    // Nothing is quit here. The record shows that the screen passed the quit on, and with which
    // match.
    void quitMatch(const std::shared_ptr<platform::gamekit::TurnBasedMatch>& quit) override {
        quitMatches.push_back(quit);
    }
    bool isSigningIn() override { return signingIn; }
    // Leaves the service in the waiting state, as a sign-in without an answer would. It posts no
    // notification, so a test that ends the sign-in has to post one as well.
    void signInNow() override {
        ++signInsAsked;
        signingIn = true;
    }
    // While set, the service counts as having refused the sign-in. It is independent of the cached
    // player's identifier, so a remembered player and a refusal can exist together.
    std::optional<VNHSignInRefusal> refusal;
    std::optional<VNHSignInRefusal> signInRefusal() override { return refusal; }

private:
    // Without the other thread the completion runs inside the asking call, before that call
    // returns. With it, the thread is joined at once: the completion has also finished by then and
    // this object outlives it, but it ran off the main thread, so work on the screen has to be
    // queued for the main thread.
    void answer(const std::function<void()>& block) {
        if (!answerOnOtherThread) return block();
        std::thread(block).join();
    }
};

// Puts a scripted game service in place of the shared one and shows the screen in a window of its
// own. A test scripts services, usually signs in, then calls showScreen and works on the rows
// through the helpers below. The scripting comes first because the rows are built from what the
// services say when the screen is shown.
class NewGameTest : public StoreScreensTest {
public:
    void SetUp() override {
        StoreScreensTest::SetUp();
        services = std::make_shared<FakeNewGameServices>();
        // setShared returns the service that was in place, which TearDown puts back.
        previousServices = VNHNewGameServices::setShared(services);
        // A network activity count of this test's own, that no earlier test's
        // calls reach.
        previousDelegate = VNHAppDelegateServices::setShared(std::make_shared<VNHAppDelegateServices>());
        // Marks the tutorial question as already asked, so that an appearing screen does not offer
        // the tutorial in tests about something else. The tutorial test sets the flag itself for
        // each case.
        platform::UserDefaults::standard().setBool(VNHUserDefaultsDidAskAboutTutorial, true);
        // Builds the game state for a match the screen opens. It takes over the match's UUID,
        // which is what lets tests tell from the presented game which match was opened, and it
        // gets a stored game of its own because the screen works with stored games.
        gameCenter->makeState = [this](const std::shared_ptr<VNHGameMatch>& m) {
            auto state = tabletest::playedGame(77, 2);
            state->setGameType(GameTypeOnline);
            state->setUUID(m->matchUUID());
            state->setPersistentGame(manager()->insertedPersistentGame());
            return state;
        };
    }
    // The windows and the screen go first, while this test's services and its activity count are
    // still the shared ones: a screen that is destroyed while it waits gives its activity back to
    // that count. Only then are the previous objects restored.
    void TearDown() override {
        StoreScreensTest::closeWindows();
        screen.reset();
        window.reset();
        VNHNewGameTableViewController::setTutorialOffer(nullptr);
        VNHNewGameServices::setShared(previousServices);
        VNHAppDelegateServices::setShared(previousDelegate);
        StoreScreensTest::TearDown();
    }
    // Makes G:me the cached player and appends friends G:friend0, G:friend1 and so on. friendCount
    // may be at most 3, the number of aliases. Nothing here signs out again, so a signed-out case
    // has to run before the first call.
    void signIn(int friendCount) {
        gameCenter->cachedPlayerID = "G:me";
        VNHPlayerManager::playerWithDWKGKCachedPlayer(VNHSignedInPlayer("G:me", "Marla"));
        const char* aliases[] = {"Anouk", "Bertil", "Cosima"};
        for (int i = 0; i < friendCount; ++i)
            services->friends.push_back(
                std::make_shared<VNHSignedInPlayer>("G:friend" + std::to_string(i), aliases[i]));
    }
    // Each call makes a new window and a new screen and lets go of the fixture's previous ones.
    // Tests that depend on the screen having appeared call viewDidAppear themselves afterwards.
    std::shared_ptr<VNHNewGameTableViewController> showScreen() {
        window = Window::create();
        window->makeKeyAndVisible();
        screen = DWK_tableViewControllerWithDefaultNib<VNHNewGameTableViewController>();
        ViewController::setRootViewController(*window, screen);
        return screen;
    }
    std::shared_ptr<TableView> table() { return screen->tableView(); }
    // Asks the screen for the cell directly rather than taking it from the table, so the row need
    // not be laid out or visible. Section 0 holds the personas; section 1 holds auto-match, the
    // invitation row and then the friends.
    std::shared_ptr<VNHNewGameOpponentTableViewCell> cell(long section, long row) {
        return std::dynamic_pointer_cast<VNHNewGameOpponentTableViewCell>(
            screen->tableViewCellForRowAtIndexPath(*table(), {section, row}));
    }
    // Null when nothing is presented and also when something other than a game is, such as the
    // matchmaker.
    std::shared_ptr<VNHGameViewController> presented() {
        return std::dynamic_pointer_cast<VNHGameViewController>(screen->presentedViewController());
    }
    // The number of network activities begun and not yet ended. It has to be back at 0 after every
    // request, however the request ended.
    int64_t networkCount() { return VNHAppDelegateServices::shared()->networkActivityCount(); }
    // The screen shown, and the online section's header as the list lays it out.
    std::shared_ptr<VNHNewGameTableViewHeaderSectionView> shownOnlineHeader() {
        // The header must be the one the table itself laid out, not one asked of the screen
        // directly, because tests touch it and a touch is aimed at a place in the window.
        showScreen();
        screen->viewDidAppear(false);
        window->layoutIfNeeded();
        return std::dynamic_pointer_cast<VNHNewGameTableViewHeaderSectionView>(table()->headerViewForSection(1));
    }
    // A touch in the middle of the view on screen, and what follows it.
    void touch(const View& view) {
        // Passing nullptr converts the point to the window's coordinates, which is what sendTouch
        // works with. The view therefore has to be in the window and laid out before it is
        // touched.
        const Point centre = view.convertPoint(view.bounds().center(), nullptr);
        Window::sendTouch(TouchPhase::Began, centre);
        Window::sendTouch(TouchPhase::Ended, centre);
        advance(0.5);
    }

    std::shared_ptr<FakeNewGameServices> services;
    // What was shared before this test, held here so that TearDown can restore it.
    std::shared_ptr<VNHNewGameServices> previousServices;
    std::shared_ptr<VNHAppDelegateServices> previousDelegate;
    std::shared_ptr<Window> window;
    std::shared_ptr<VNHNewGameTableViewController> screen;
};

// While the game service cannot be reached, a line across the top says so
// (that online games cannot start); it goes as soon as the service answers again.
TEST_F(NewGameTest, ALineSaysWhileTheGameServiceCannotBeReached) {
    // The status line follows the calls of a game service session, not the scripted services, so
    // this test needs a real session with its database in a temporary folder.
    testsupport::TempDir dir;
    platform::gamekit::GameKitSession::Configuration c;
    c.service = dir.path() + "/service.sqlite";
    c.playerName = "Marla";
    auto session = platform::gamekit::GameKitSession::make(c);
    platform::gamekit::GameKitSession::setShared(session);
    // Makes one loadMatches call and waits for its answer; with a failure given, the hook makes
    // that next call fail with it. The screen is not told anything directly: the line has to
    // change because of the call alone.
    const auto call = [&](std::optional<platform::Error> failure) {
        if (failure) session->testHooks().failNext(platform::gamekit::GameKitCall::LoadMatches, *failure);
        bool done = false;
        // The flag is set on the main thread, the one the loop below runs, wherever the answer
        // arrives.
        platform::gamekit::TurnBasedMatch::loadMatches(
            [&](auto, std::optional<platform::Error>) { platform::dispatchAsyncMain([&] { done = true; }); }, session);
        ASSERT_TRUE(loop().runUntil([&] { return done; }, 20));
        // Runs what is still queued for the main thread after the answer, so the line has had its
        // chance to change before the caller looks at it.
        loop().drain();
    };
    signIn(0);
    showScreen();
    screen->viewDidAppear(false);
    std::shared_ptr<VNHGameServiceStatusLine> line;
    // The line is looked for by type among the direct subviews of the screen's view, so it has to
    // stay a direct child to be found here.
    for (const auto& v : screen->view()->subviews())
        if (auto found = std::dynamic_pointer_cast<VNHGameServiceStatusLine>(v)) line = found;
    ASSERT_TRUE(line) << "the screen has no status line";
    EXPECT_TRUE(line->isHidden());
    call(platform::gamekit::gameKitError(platform::gamekit::GameServiceErrorCommunicationsFailure, "cannot be reached"));
    EXPECT_FALSE(line->isHidden());
    // Here online games are what cannot start, not moves that wait.
    EXPECT_EQ(line->text(), localized("NEWGAMETABLEVIEW_SERVICE_UNREACHABLE_STATUS"));
    // At the very top of the screen's view.
    EXPECT_EQ(line->frame().minY(), 0);
    // One call that succeeds is enough to take the line away; nothing else is done to the screen
    // in between.
    call(std::nullopt);
    EXPECT_TRUE(line->isHidden());
    // The session ends before the temporary folder, which holds its database, goes at the end of
    // the scope.
    session->shutdown();
    platform::gamekit::GameKitSession::setShared(nullptr);
}

// The online section has two fixed rows, auto-match and invitation, plus one for each friend, but
// none at all without a signed-in player: two cached friends give 0 rows signed out and 2 + 2 = 4
// signed in.
TEST_F(NewGameTest, OnlineRowsNeedAGameServicePlayer) {
    struct Case {
        const char* name;
        bool signedIn;
        int friends;
        long onlineRows;
    };
    // The signed-out case has to stay first, since signIn sets a cached player that nothing in the
    // loop removes.
    const Case cases[] = {{"signed out", false, 2, 0}, {"no friends", true, 0, 2}, {"two friends", true, 2, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services->friends.clear();
        if (c.signedIn) signIn(c.friends);
        else
            for (int i = 0; i < c.friends; ++i)
                services->friends.push_back(std::make_shared<VNHSignedInPlayer>("G:x" + std::to_string(i), "X"));
        showScreen();
        EXPECT_EQ(table()->numberOfSections(), 2);
        EXPECT_EQ(table()->numberOfRowsInSection(0), 4);
        EXPECT_EQ(table()->numberOfRowsInSection(1), c.onlineRows);
    }
}

TEST_F(NewGameTest, RowsShowPersonasAutoMatchInvitationAndFriends) {
    signIn(2);
    showScreen();
    // The personas in row order. Other tests rely on it: row 1 is AI:M2 and row 2 is AI:M1.
    const char* personas[] = {"AI:1", "AI:M2", "AI:M1", "AI:T1"};
    for (long row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        auto c = cell(0, row);
        EXPECT_EQ(c->o_playerNameLabel.lock()->text(), nameOf(personas[row]));
        EXPECT_FALSE(c->isGreen());
        EXPECT_FALSE(c->o_shieldAndProgressView.lock()->progressBarBarView.lock()->isHidden());
    }
    struct Case {
        long row;
        std::string name;
        bool unknownShield;
        bool twitterShown;
    };
    // The progress bar is hidden in all four online rows, also for friends, as nothing is known of
    // their skill here. The personas' rows above show theirs.
    const Case cases[] = {{0, "Auto-Match", true, false},
                          {1, localized("G:INVITENEW"), true, false},
                          {2, "Anouk", true, false},
                          {3, "Bertil", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        auto row = cell(1, c.row);
        EXPECT_EQ(row->o_playerNameLabel.lock()->text(), c.name);
        EXPECT_TRUE(row->isGreen());
        EXPECT_EQ(row->o_shieldAndProgressView.lock()->progressBarBarView.lock()->isHidden(), c.unknownShield);
        EXPECT_EQ(!row->o_playerTwitterNameLabel.lock()->isHidden(), c.twitterShown);
    }
    // The method takes the row in the table, not an index into the friends: with two fixed rows
    // before them, row 2 is friend 0.
    EXPECT_EQ(screen->internetFriendForRow(2)->playerID(), "G:friend0");
    // The auto-match row speaks no skill parts; a persona's row does.
    EXPECT_EQ(cell(1, 0)->accessibilityLabel(), "Auto-Match");
    EXPECT_EQ(cell(1, 0)->accessibilityHint(), localized("ACCESS_START_AUTO_MATCH"));
    // The comma separates the name from the skill parts that follow it in the spoken label.
    EXPECT_NE(cell(0, 1)->accessibilityLabel().find(", "), std::string::npos);
}

// The auto-match row is known by its player, not by its name, which German
// calls "Zufallsgegner"; a friend whose skill is not known yet has it spoken
// as unknown, not read out as a dash.
TEST_F(NewGameTest, InGermanTheAutoMatchRowStillSpeaksAsOneAndAnUnknownSkillAsAWord) {
    // Set before the screen is made, so that its rows are built with the German texts. The setting
    // belongs to the shared main bundle, so it is put back to an empty list at the end.
    platform::Bundle::main().setPreferredLocalizations({"de"});
    signIn(1);
    showScreen();
    auto autoMatch = cell(1, 0);
    EXPECT_TRUE(autoMatch->isAutoMatch());
    EXPECT_EQ(autoMatch->accessibilityLabel(), autoMatch->o_playerNameLabel.lock()->text());
    EXPECT_EQ(autoMatch->accessibilityHint(), "Startet ein Spiel gegen einen zuf\u00e4lligen Gegner.");
    auto friendRow = cell(1, 2);
    EXPECT_FALSE(friendRow->isAutoMatch());
    // The row still shows an en dash for the unknown skill; only the spoken label replaces it with
    // a word.
    EXPECT_EQ(friendRow->o_playerTrendLabel.lock()->text(), "\u2013");
    EXPECT_NE(friendRow->accessibilityLabel().find("Anouk, unbekannt, "), std::string::npos) << friendRow->accessibilityLabel();
    EXPECT_EQ(friendRow->accessibilityHint(), "Startet ein Spiel gegen Anouk.");
    platform::Bundle::main().setPreferredLocalizations({});
}

TEST_F(NewGameTest, AFriendsRowCarriesHisTwitterName) {
    signIn(1);
    // The name is set on the player record that belongs to the friend's identifier, not on the
    // cached friend, and before the screen is shown.
    VNHPlayerManager::playerWithDWKGKCachedPlayer(*services->friends[0])->setTwitterUserName("anouk");
    showScreen();
    auto row = cell(1, 2);
    auto twitter = row->o_playerTwitterNameLabel.lock();
    EXPECT_FALSE(twitter->isHidden());
    EXPECT_EQ(twitter->text(), "@anouk");
    // In a row with a Twitter name, the label of the player's name is 16 points less high than the
    // row.
    EXPECT_EQ(row->o_playerNameLabel.lock()->frame().size.height, row->bounds().size.height - 16);
    EXPECT_NE(row->accessibilityLabel().find("@anouk"), std::string::npos);
}

// Without a game service player the online header asks for a click that
// signs in at once, and says so while the sign-in waits for the service; its
// texts are whole in both languages.
TEST_F(NewGameTest, WithoutAGameServicePlayerTheOnlineHeaderSignsInAndSaysSoWhileItWaits) {
    showScreen();
    screen->viewDidAppear(false);
    auto header = std::dynamic_pointer_cast<VNHNewGameTableViewHeaderSectionView>(
        screen->tableViewViewForHeaderInSection(*table(), 1));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->o_sectionHeaderLabel.lock()->text(), localized("NEWGAMETABLEVIEW_NO_GAME_CENTER_REMINDER"));
    EXPECT_EQ(header->o_playerNameLabel.lock()->text(), localized("NEWGAMETABLEVIEW_NO_GAME_CENTER_PLAYER"));
    EXPECT_TRUE(header->o_shieldAndProgressView.lock()->isHidden());
    EXPECT_TRUE(header->o_playerAvatarImageView.lock()->isHidden());
    // The header is built with the parts for its own section only: the online one has no inset
    // view for the local player, and the computer's header, further down, has none for the online
    // player.
    EXPECT_FALSE(header->o_localInsetView.lock());

    // A tap on the header on screen asks for the sign-in, and the header says it waits.
    window->layoutIfNeeded();
    auto shown = std::dynamic_pointer_cast<VNHNewGameTableViewHeaderSectionView>(table()->headerViewForSection(1));
    ASSERT_TRUE(shown);
    // The touch goes through the window, so this also covers that the header on screen receives
    // it. The fake then reports a sign-in under way, which the redrawn header has to show.
    touch(*shown);
    EXPECT_EQ(services->signInsAsked, 1);
    window->layoutIfNeeded();
    // Fetched again because an updated table may have a new header view; the earlier pointer could
    // show the old text.
    shown = std::dynamic_pointer_cast<VNHNewGameTableViewHeaderSectionView>(table()->headerViewForSection(1));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->o_sectionHeaderLabel.lock()->text(), localized("NEWGAMETABLEVIEW_SIGNING_IN"));
    // The sign-in ends without a player (refused): the manager says so, and the header asks again.
    services->signingIn = false;
    // Clearing signingIn tells the screen nothing by itself. The notification does, and draining
    // the loop runs the update that follows from it.
    platform::NotificationCenter::defaultCenter().post(VNHGameCenterManagerSignInStateDidChangeNotification);
    loop().drain();
    window->layoutIfNeeded();
    shown = std::dynamic_pointer_cast<VNHNewGameTableViewHeaderSectionView>(table()->headerViewForSection(1));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->o_sectionHeaderLabel.lock()->text(), localized("NEWGAMETABLEVIEW_NO_GAME_CENTER_REMINDER"));

    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        platform::Bundle::main().setPreferredLocalizations({language});
        // Both texts are measured in both languages, the request to click and the message that the
        // sign-in waits, since the longer one could be cut off unnoticed.
        for (bool waiting : {false, true}) {
            services->signingIn = waiting;
            auto drawn = std::dynamic_pointer_cast<VNHNewGameTableViewHeaderSectionView>(
                screen->tableViewViewForHeaderInSection(*table(), 1));
            ASSERT_TRUE(drawn);
            // Whether a text is cut short depends on the size its label gets, so the header is
            // laid out before it is asked.
            drawn->layoutIfNeeded();
            for (const auto& label : {drawn->o_sectionHeaderLabel.lock(), drawn->o_playerNameLabel.lock()}) {
                ASSERT_TRUE(label);
                EXPECT_FALSE(label->isTextCutShort()) << label->text();
            }
        }
    }
    platform::Bundle::main().setPreferredLocalizations({});

    auto computer = std::dynamic_pointer_cast<VNHNewGameTableViewHeaderSectionView>(
        screen->tableViewViewForHeaderInSection(*table(), 0));
    EXPECT_EQ(computer->o_sectionHeaderLabel.lock()->text(), localized("NEWGAMETABLEVIEW_VERSUS_COMPUTER_OPPONENT"));
    EXPECT_FALSE(computer->o_onlineInsetView.lock());
    EXPECT_EQ(screen->tableViewHeightForHeaderInSection(*table(), 0), 110);
    EXPECT_EQ(screen->tableViewHeightForHeaderInSection(*table(), 1), 112);
}

// The service refused the sign-in: the online section shows no player and
// no rows, also where the player remembered from before would stand in, and
// its header says why and how to play under another name, whole in both
// languages (a long name shrinks the heading); a click asks nothing, as the
// service would only refuse again.
TEST_F(NewGameTest, ARefusedSignInIsSaidAndNotShownAsSignedIn) {
    using Reason = VNHSignInRefusal::Reason;
    struct Case {
        const char* name;
        bool remembered;
        Reason reason;
        const char* key;
    };
    // Each reason has its own sentence with a place for the name. The remembered cases sign in a
    // player with two friends first, so that the zero rows expected below come from the refusal
    // and not from a missing player.
    const Case cases[] = {
        {"a name taken", false, Reason::NameTaken, "NEWGAMETABLEVIEW_NAME_TAKEN"},
        {"a name taken, another player remembered", true, Reason::NameTaken, "NEWGAMETABLEVIEW_NAME_TAKEN"},
        {"the remembered player refused", true, Reason::Refused, "NEWGAMETABLEVIEW_SIGN_IN_REFUSED"},
        {"a name too long", false, Reason::NameTooLong, "NEWGAMETABLEVIEW_NAME_TOO_LONG"},
        {"a name with invisible characters", true, Reason::NameInvisible, "NEWGAMETABLEVIEW_NAME_INVISIBLE"},
        {"a name like a taken one", false, Reason::NameLookAlike, "NEWGAMETABLEVIEW_NAME_LOOK_ALIKE"},
    };
    for (const Case& c : cases) {
        for (const char* language : {"en", "de"}) {
            // Two names that fit the heading and one that does not. The sizes are in bytes:
            // "christopher" has 11, while the long name has 32 for its 29 characters, as each
            // umlaut takes two bytes in UTF-8. The limit of 20 below separates them.
            for (const std::string playerName : {"root", "christopher", "maximilian.von.hallendrup-äöü"}) {
                SCOPED_TRACE(std::string(c.name) + ", " + language + ", " + playerName);
                platform::Bundle::main().setPreferredLocalizations({language});
                services->friends.clear();
                if (c.remembered) signIn(2);
                // The last two values are the file and the folder, which only the reasons about
                // the secret's file make use of.
                services->refusal = VNHSignInRefusal{c.reason, playerName, "", ""};
                showScreen();
                screen->viewDidAppear(false);
                EXPECT_EQ(table()->numberOfRowsInSection(1), 0);
                window->layoutIfNeeded();
                auto header = std::dynamic_pointer_cast<VNHNewGameTableViewHeaderSectionView>(
                    table()->headerViewForSection(1));
                ASSERT_TRUE(header);
                auto heading = header->o_sectionHeaderLabel.lock();
                auto help = header->o_signInHelpLabel.lock();
                ASSERT_TRUE(heading && help);
                const std::string whole = platform::format(localized(c.key), playerName);
                if (playerName.size() < 20) {
                    EXPECT_EQ(heading->text(), whole);
                } else {
                    // Too long for the heading: the name gives way, the sentence stays.
                    const std::string format = localized(c.key);
                    // Splits the localized sentence around its placeholder, whose two characters
                    // account for the + 2. Both halves must appear in the heading unchanged, with
                    // only the name between them shortened.
                    const std::string before = format.substr(0, format.find("%@"));
                    const std::string after = format.substr(format.find("%@") + 2);
                    const std::string& text = heading->text();
                    // This has to stop the test when it fails: the sizes are unsigned, so with a
                    // shorter text the subtractions below would wrap around to huge numbers.
                    ASSERT_GT(text.size(), before.size() + after.size()) << text;
                    EXPECT_EQ(text.substr(0, before.size()), before) << text;
                    EXPECT_EQ(text.substr(text.size() - after.size()), after) << text;
                    const std::string shown = text.substr(before.size(), text.size() - before.size() - after.size());
                    // The ellipsis takes 3 bytes in UTF-8, so at least 5 bytes of the name have to
                    // remain readable. The check also keeps the subtraction in the next line above
                    // zero.
                    ASSERT_GE(shown.size(), 8u) << text;
                    EXPECT_EQ(shown.substr(shown.size() - 3), "…") << text;
                    // Searching backwards from position 0 can only match at the start, so this
                    // asks whether the name begins with the shown part. For "maximil…" it would
                    // compare "maximil".
                    EXPECT_EQ(playerName.rfind(shown.substr(0, shown.size() - 3), 0), 0u) << text;
                }
                EXPECT_FALSE(help->isHidden());
                EXPECT_EQ(help->text(), localized("NEWGAMETABLEVIEW_CHOOSE_ANOTHER_NAME"));
                EXPECT_NE(help->text().find("VNH_PLAYER_NAME"), std::string::npos);
                for (const auto& label : {heading, help}) EXPECT_FALSE(label->isTextCutShort()) << label->text();
                // These three parts present a player as signed in, so none of them may show beside
                // the refusal, even when a player is remembered.
                for (const ViewRef& gone : {ViewRef(header->o_playerNameLabel.lock()),
                                            ViewRef(header->o_playerAvatarImageView.lock()),
                                            ViewRef(header->o_shieldAndProgressView.lock())})
                    EXPECT_TRUE(gone->isHidden());
                EXPECT_EQ(header->accessibilityLabel(), heading->text() + ", " + help->text());
                // The count stays at 0 through all 36 rounds: six cases, two languages and three
                // names.
                touch(*header);
                EXPECT_EQ(services->signInsAsked, 0);
                StoreScreensTest::closeWindows();
            }
        }
    }
    platform::Bundle::main().setPreferredLocalizations({});
    // Once a sign-in succeeds, the remembered player is back with his rows.
    services->refusal.reset();
    // signIn appends, so without clearing first the friends of earlier rounds would be counted
    // too. The two new ones give 2 + 2 = 4 rows.
    services->friends.clear();
    signIn(2);
    showScreen();
    EXPECT_EQ(table()->numberOfRowsInSection(1), 4);
    auto header = std::dynamic_pointer_cast<VNHNewGameTableViewHeaderSectionView>(
        screen->tableViewViewForHeaderInSection(*table(), 1));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->o_playerNameLabel.lock()->text(), "Marla");
    EXPECT_TRUE(header->o_signInHelpLabel.lock()->isHidden());
}

// The file of the player's secret holds none, cannot be read, or holds a
// secret the service refused: the online section shows no player and no
// rows, and its header says what is wrong with which file and in which
// folder to mend it, whole in both languages with a home's folder as people
// have them; once he has mended it, a click signs in.
TEST_F(NewGameTest, AnUnusableSecretFileIsSaidWithItsFileAndFolderAndAClickSignsIn) {
    using Reason = VNHSignInRefusal::Reason;
    // The heading names the file and the help names the folder. A file without a secret and a
    // refused secret share one help text, while an unreadable file has its own.
    const struct {
        const char* name;
        Reason reason;
        const char* heading;
        const char* help;
    } cases[] = {
        {"no secret", Reason::SecretFile, "NEWGAMETABLEVIEW_SECRET_FILE_UNUSABLE", "NEWGAMETABLEVIEW_SECRET_FILE_HELP"},
        {"unreadable", Reason::SecretUnreadable, "NEWGAMETABLEVIEW_SECRET_FILE_UNREADABLE",
         "NEWGAMETABLEVIEW_SECRET_FILE_UNREADABLE_HELP"},
        {"refused", Reason::SecretRefused, "NEWGAMETABLEVIEW_SECRET_REFUSED", "NEWGAMETABLEVIEW_SECRET_FILE_HELP"},
    };
    for (const auto& c : cases) {
        for (const char* language : {"en", "de"}) {
            // The home's folder as the app writes it, and homes set elsewhere.
            for (const char* folder :
                 {"~/.local/share/expeditions", "/tmp/vnh-test-AbC123", "/srv/games/maximilian/expeditions"}) {
                SCOPED_TRACE(std::string(c.name) + ", " + language + ", " + folder);
                platform::Bundle::main().setPreferredLocalizations({language});
                services->friends.clear();
                signIn(2);
                // A signed-in player with two friends is set up as well, so the missing rows below
                // are due to the refusal.
                services->refusal = VNHSignInRefusal{c.reason, "marla", "game-service-secret", folder};
                auto header = shownOnlineHeader();
                ASSERT_TRUE(header);
                EXPECT_EQ(table()->numberOfRowsInSection(1), 0);
                auto heading = header->o_sectionHeaderLabel.lock();
                auto help = header->o_signInHelpLabel.lock();
                EXPECT_EQ(heading->text(), platform::format(localized(c.heading), "game-service-secret"));
                EXPECT_FALSE(help->isHidden());
                // The header shows the sentence as textWithPathsKeptWhole returns it, so the
                // expected text takes the same way instead of being compared as plainly formatted.
                EXPECT_EQ(help->text(), platform::ui::textWithPathsKeptWhole(platform::format(localized(c.help), folder)));
                for (const auto& label : {heading, help}) EXPECT_FALSE(label->isTextCutShort()) << label->text();
                EXPECT_TRUE(header->o_playerNameLabel.lock()->isHidden());
                // Compared with the count before the touch, as the count runs on over the 18
                // rounds. Unlike a refused name, a file can have been mended in the meantime, so
                // here the click does ask again.
                const int asked = services->signInsAsked;
                touch(*header);
                EXPECT_EQ(services->signInsAsked, asked + 1);
                // The touch left the fake waiting for a sign-in; cleared so that the next round
                // starts with the refusal alone.
                services->signingIn = false;
                StoreScreensTest::closeWindows();
            }
        }
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

// While the sign-in waits for the service (its database frozen, say), a
// player remembered from before is told what a new player is told: that the
// app signs in once the service answers; he is shown by name (his records
// are his), but offered no online opponent yet, and a click asks for the
// sign-in at once. Signed in, his opponents come.
TEST_F(NewGameTest, WhileTheSignInWaitsARememberedPlayerIsToldWhatANewOneIs) {
    signIn(2);
    // The combination under test: a cached player with friends and a sign-in still under way. The
    // waiting alone has to keep the rows back, while the player's name stays visible.
    services->signingIn = true;
    auto header = shownOnlineHeader();
    ASSERT_TRUE(header);
    EXPECT_EQ(table()->numberOfRowsInSection(1), 0);
    EXPECT_EQ(header->o_sectionHeaderLabel.lock()->text(), localized("NEWGAMETABLEVIEW_SIGNING_IN"));
    EXPECT_EQ(header->o_playerNameLabel.lock()->text(), "Marla");
    EXPECT_FALSE(header->o_playerNameLabel.lock()->isHidden());
    touch(*header);
    EXPECT_EQ(services->signInsAsked, 1);

    services->signingIn = false;
    // As the fake posts nothing, the test announces the end of the sign-in. The table has to
    // reload on that, with the same screen still showing: from 0 rows to the two fixed ones and
    // two friends.
    platform::NotificationCenter::defaultCenter().post(VNHGameCenterManagerSignInStateDidChangeNotification);
    loop().drain();
    window->layoutIfNeeded();
    EXPECT_EQ(table()->numberOfRowsInSection(1), 4);
    header = std::dynamic_pointer_cast<VNHNewGameTableViewHeaderSectionView>(table()->headerViewForSection(1));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->o_sectionHeaderLabel.lock()->text(), localized("NEWGAMETABLEVIEW_VERSUS_ONLINE_OPPONENT"));
}

// On a first start the player's own photo comes after his sign-in: the
// header of the computer section shows it as it comes, not from the next start on.
TEST_F(NewGameTest, TheOwnPhotoThatComesAfterTheSignInShowsInTheComputerHeader) {
    signIn(0);
    // Makes the same person the player of this device as well, whose own record has the identifier
    // LG:me rather than G:me. The photo arrives below for G:me and still has to reach the header
    // of that local player.
    VNHPlayerManager::localGameCenterPlayerWithDWKGKCachedPlayer(VNHSignedInPlayer("G:me", "Marla"));
    ASSERT_EQ(VNHPlayerManager::playerManager()->myPlayer()->playerID(), "LG:me");
    showScreen();
    screen->viewDidAppear(false);
    // Looks the header up anew each time, because an update may replace it. Null when the table
    // has no header laid out for the section.
    const auto ownPicture = [&] {
        auto header = std::dynamic_pointer_cast<VNHNewGameTableViewHeaderSectionView>(table()->headerViewForSection(0));
        return header ? header->o_playerAvatarImageView.lock()->image() : nullptr;
    };
    // Checked on its own first: two null images would compare as equal in the next line.
    ASSERT_TRUE(ownPicture());
    EXPECT_EQ(ownPicture(), Image::named("AvatarUnknown_128.png"));
    playertest::FakeCachedPlayer photographed("G:me", "Marla", "AvatarServant_128.png");
    // The notification carries a plain pointer to photographed, so that object has to live until
    // the loop is drained and the screen has reacted.
    platform::NotificationCenter::defaultCenter().post(DWKGKCachedPlayerPhotoDidChangeNotification,
                                                       static_cast<const VNHCachedGameCenterPlayer*>(&photographed));
    loop().drain();
    EXPECT_EQ(ownPicture(), Image::named("AvatarServant_128.png"));
}

TEST_F(NewGameTest, ChoosingAPersonaContinuesHisRunningGameOrStartsOne) {
    // The one running game is against AI:M2, the persona of row 1. Choosing that row has to open
    // it again, while row 2 has no game and has to get a new one.
    auto running = storeGame("AI:M2", 6, 5);
    showScreen();
    EXPECT_FALSE(cell(0, 1)->o_playerHasOpenGameImageView.lock()->isHidden());
    EXPECT_TRUE(cell(0, 2)->o_playerHasOpenGameImageView.lock()->isHidden());
    struct Case {
        long row;
        bool continues;
    };
    for (const Case c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.row);
        sounds.clear();
        // Counted anew in each round, since a round may add a game: row 1 leaves the number as it
        // was, row 2 raises it by one.
        const size_t before = manager()->runningLocalGamesFetchedResultsController()->fetchedObjects().size();
        screen->tableViewDidSelectRowAtIndexPath(*table(), {0, c.row});
        advance(1);
        // The tap sounds first; the computer may already answer when it is his turn.
        ASSERT_FALSE(sounds.empty());
        EXPECT_EQ(sounds.front(), "Generic Button");
        auto game = presented();
        ASSERT_TRUE(game);
        EXPECT_EQ(game->gameState()->UUID() == running->uniqueIdentifier(), c.continues);
        ASSERT_TRUE(game->gameState()->persistentGame());
        EXPECT_EQ(game->gameState()->persistentGame()->opponentPlayerID(), c.row == 1 ? "AI:M2" : "AI:M1");
        EXPECT_EQ(manager()->runningLocalGamesFetchedResultsController()->fetchedObjects().size(),
                  before + (c.continues ? 0 : 1));
        // The game is dismissed so that the next round chooses a row on a screen that presents
        // nothing.
        screen->dismissViewControllerAnimated(false);
        advance(1);
    }
}

// One script of answers and what should come of it. The answers stand in the order of the calls
// for a friend: look the player up, find a match, load its data. Auto-match skips the lookup, so
// its cases leave the players' fields at their harmless values.
struct MatchCase {
    const char* name;
    long row;  // 0 auto-match, 2 the friend
    std::optional<platform::Error> playersError;
    bool playersKnown;
    bool findGivesMatch;
    std::optional<platform::Error> findError;
    std::optional<platform::Error> loadError;
    bool presents;
    // Expected for the session limit alone; the other failures are only logged.
    bool alert;
    // A part of the expected log line, or null when the log is not checked.
    const char* log;
};

// Each failing case breaks off at one step and leaves the earlier ones successful. With neither
// match nor error the screen has to cope with an empty answer and logs "error:(null)".
const MatchCase kMatchCases[] = {
    {"auto-match found", 0, std::nullopt, true, true, std::nullopt, std::nullopt, true, false, nullptr},
    {"auto-match at the session limit", 0, std::nullopt, true, false, kSessionLimit, std::nullopt, false, true, "error:"},
    {"auto-match fails otherwise", 0, std::nullopt, true, false, kOtherError, std::nullopt, false, false, "error:"},
    {"auto-match without match or error", 0, std::nullopt, true, false, std::nullopt, std::nullopt, false, false,
     "error:(null)"},
    {"auto-match data does not load", 0, std::nullopt, true, true, std::nullopt, kOtherError, false, false,
     "could not load match data for new random match"},
    {"friend found", 2, std::nullopt, true, true, std::nullopt, std::nullopt, true, false, nullptr},
    {"friend unknown to the service", 2, std::nullopt, false, true, std::nullopt, std::nullopt, false, false,
     "Error fetching players"},
    {"friend lookup fails", 2, kOtherError, true, true, std::nullopt, std::nullopt, false, false,
     "Error fetching players"},
    {"friend at the session limit", 2, std::nullopt, true, false, kSessionLimit, std::nullopt, false, true, "error:"},
    {"friend match data does not load", 2, std::nullopt, true, true, std::nullopt, kOtherError, false, false,
     "could not load match data for new match against G:friend0"},
};

// GoogleTest finds this function by its name and prints a failing case by its title instead of its
// raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

// Each of the ten cases runs twice, with the answers arriving on the main thread and on another
// one, which makes 20 tests.
class NewGameMatchTest : public NewGameTest, public ::testing::WithParamInterface<std::tuple<MatchCase, bool>> {};

TEST_P(NewGameMatchTest, EveryAnswerEndsTheRequestCleanly) {
    const auto& [c, otherThread] = GetParam();
    signIn(1);
    services->answerOnOtherThread = otherThread;
    services->playersError = c.playersError;
    services->playersKnown = c.playersKnown;
    services->findGivesMatch = c.findGivesMatch;
    services->findError = c.findError;
    services->loadError = c.loadError;
    services->match->uuid = "6f9619ff-8b86-d011-b42d-00cf4fc964ff";
    showScreen();
    platform::LogCapture log;
    // The selection is made in the table and then reported to the screen separately, as a tap
    // would do both. Without the first step the check for a deselected row at the end would mean
    // nothing.
    table()->selectRowAtIndexPath(IndexPath{1, c.row}, false, TableViewScrollPosition::None);
    screen->tableViewDidSelectRowAtIndexPath(*table(), {1, c.row});
    // The fake has joined its thread, so the answer is already in, but the loop has not run since.
    // On the main thread the screen may have acted by now, so nothing is checked there; failed
    // lookups are left out too.
    if (otherThread && c.playersKnown && !c.playersError) {
        // Nothing the service said has touched the screen yet: it waits for the main thread.
        EXPECT_EQ(presented(), nullptr);
        if (c.row == 0) {
            EXPECT_TRUE(screen->activityOverlay());
        }
    }
    advance(0.5);
    EXPECT_EQ(presented() != nullptr, c.presents);
    if (c.presents) {
        EXPECT_EQ(presented()->gameState()->UUID(), services->match->uuid);
    }
    // These three checks hold for every case. A failure path that forgets one of them would leave
    // the overlay up, the screen dead to touches or the network indicator on.
    EXPECT_EQ(screen->activityOverlay(), nullptr);
    EXPECT_TRUE(screen->view()->isUserInteractionEnabled());
    EXPECT_EQ(networkCount(), 0);
    if (c.row == 2) {
        // A match may be asked for only after the friend was found. When the lookup fails or
        // returns nobody, findRequests has to stay empty.
        const bool asked = c.playersKnown && !c.playersError;
        EXPECT_EQ(services->findRequests,
                  asked ? std::vector<std::vector<std::string>>{{"G:friend0"}} : std::vector<std::vector<std::string>>{});
    }
    if (c.log) {
        EXPECT_TRUE(log.contains(c.log)) << c.log;
    }
    auto alert = AlertView::topAlertView();
    EXPECT_EQ(alert != nullptr, c.alert);
    if (alert) {
        EXPECT_EQ(alert->title(), localized("GCM_SESSION_LIMIT_ALERT_TITLE"));
        // Closes the alert as the player would, which also keeps it from lying on top in a later
        // test.
        EXPECT_TRUE(AlertView::answerTopAlertWithButtonIndex(0));
        advance(1);
        // The auto-match row is deselected once the alert is gone.
        EXPECT_EQ(table()->indexPathForSelectedRow().has_value(), c.row != 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, NewGameMatchTest,
                         ::testing::Combine(::testing::ValuesIn(kMatchCases), ::testing::Bool()),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "auto-match found" becomes auto_match_found_main_thread.
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             std::string name = std::get<0>(info.param).name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name + (std::get<1>(info.param) ? "_other_thread" : "_main_thread");
                         });

// A friend with a running game gets that game, unless an invitation of his
// waits for an answer: then the invitation opens, from the store when it is
// there, else as the service has it. Without the service, the running game.
TEST_F(NewGameTest, AFriendWithARunningGameGetsThatGameUnlessHisInvitationWaits) {
    enum Opens { Running, Invitation, StoredInvitation };
    struct Case {
        const char* name;
        bool storedInvitation;
        bool serviceHasInvitation;
        std::optional<platform::Error> lookupError;
        Opens opens;
        size_t lookups;
    };
    // A lookup count of 0 for the stored invitation means that the service is not asked when the
    // store already has the answer. In the unreachable case the service holds an invitation but
    // answers with an error too, and the running game has to win.
    const Case cases[] = {
        {"no invitation", false, false, std::nullopt, Running, 1},
        {"an invitation at the service", false, true, std::nullopt, Invitation, 1},
        {"the service cannot be reached", false, true, kOtherError, Running, 1},
        {"an invitation in the store", true, true, std::nullopt, StoredInvitation, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signIn(1);
        // Turns a game stored against a persona into one between the friend and the signed-in
        // player. Both identifiers are needed for the game to count as one with this friend.
        const auto toFriend = [](VNHPersistentGame& g) {
            g.setOpponentPlayerID("G:friend0");
            g.setMyPlayerID("G:me");
        };
        auto running = storeGame("AI:M2", 4, 12, [](VNHGameState& s) { s.setGameType(GameTypeOnline); }, toFriend);
        std::shared_ptr<VNHPersistentGame> stored;
        if (c.storedInvitation) {
            // His first move is in; the match he made names him first.
            stored = storeGame("AI:M2", 1, 13, [](VNHGameState& s) { s.setGameType(GameTypeOnline); }, toFriend);
            // What makes the stored game an invitation is its match: the friend is active in the
            // first seat and the player is still only invited. The match takes the stored game's
            // identifier, so that the two can be brought together.
            platform::gamekit::ServiceMatch m;
            m.matchID = stored->uniqueIdentifier();
            m.status = platform::gamekit::MatchStatusOpen;
            m.participants = {{"G:friend0", platform::gamekit::ParticipantStatusActive, 0, std::nullopt},
                              {"G:me", platform::gamekit::ParticipantStatusInvited, 0, std::nullopt}};
            // The match is wrapped without a session behind it, so it can only tell what was put
            // into it here.
            gameCenter->cachedMatches[m.matchID] = VNHGameKitMatch::wrap(
                std::make_shared<platform::gamekit::TurnBasedMatch>(m, std::weak_ptr<platform::gamekit::GameKitSession>()),
                nullptr);
        }
        services->invitation = c.serviceHasInvitation ? std::shared_ptr<VNHGameMatch>(services->match) : nullptr;
        services->invitationError = c.lookupError;
        services->invitationLookups.clear();
        showScreen();
        // The running game marks the friend's row in every case, whichever game the tap then
        // opens.
        EXPECT_FALSE(cell(1, 2)->o_playerHasOpenGameImageView.lock()->isHidden());
        screen->tableViewDidSelectRowAtIndexPath(*table(), {1, 2});
        advance(1);
        ASSERT_TRUE(presented());
        const std::string expected = c.opens == Running      ? running->uniqueIdentifier()
                                     : c.opens == Invitation ? services->match->uuid
                                                             : stored->uniqueIdentifier();
        EXPECT_EQ(presented()->gameState()->UUID(), expected);
        EXPECT_EQ(services->invitationLookups.size(), c.lookups);
        if (c.lookups) {
            EXPECT_EQ(services->invitationLookups.front(), "G:friend0");
        }
        // Neither a running game nor an invitation may lead to a new match with the same friend.
        EXPECT_TRUE(services->findRequests.empty());
        EXPECT_EQ(networkCount(), 0);
        StoreScreensTest::closeWindows();
        screen.reset();
        window.reset();
        // The next round signs in again and stores games of its own. Friends or games left over
        // would add rows or offer a second running game.
        services->friends.clear();
        for (const auto& game : {running, stored})
            if (game) manager()->managedObjectContext()->deleteObject(game);
        manager()->saveChanges();
    }
}

TEST_F(NewGameTest, TheInvitationRowsMatchmakerOpensTheMatchItFinds) {
    enum Outcome { Found, Cancelled, Failed, Quit };
    struct Case {
        const char* name;
        Outcome outcome;
        std::optional<platform::Error> loadError;
        bool presentsGame;
        bool matchmakerStays;
        const char* log;
    };
    // The matchmaker stays after a failure and after quitting a match, so the player can go on
    // there. It closes once a match is found, even if the match's data then does not load and no
    // game opens, and when it is cancelled.
    const Case cases[] = {
        {"found", Found, std::nullopt, true, false, "didFindMatch:]"},
        {"found, its data does not load", Found, kOtherError, false, false, "got error loading that found match"},
        {"cancelled", Cancelled, std::nullopt, false, false, nullptr},
        {"failed", Failed, std::nullopt, false, true, "didFailWithError:]"},
        {"quit a match", Quit, std::nullopt, false, true, "playerQuitForMatch:]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signIn(0);
        services->loadError = c.loadError;
        services->quitMatches.clear();
        services->match->uuid = "6f9619ff-8b86-d011-b42d-00cf4fc964ff";
        showScreen();
        sounds.clear();
        screen->tableViewDidSelectRowAtIndexPath(*table(), {1, 1});
        EXPECT_EQ(sounds, std::vector<std::string>{"Generic Button"});
        auto matchmaker = services->matchmaker;
        ASSERT_TRUE(matchmaker);
        EXPECT_EQ(screen->presentedViewController(), matchmaker);
        // This row is not tied to a friend, so the matchmaker has to open without a preset player.
        EXPECT_TRUE(matchmaker->matchRequest().playersToInvite.empty());
        advance(1);

        platform::LogCapture log;
        auto found = screenstest::emptyServiceMatch();
        // Cancelling goes through the matchmaker, which has to tell the screen itself. The other
        // outcomes call the screen's delegate methods directly, as nothing in the quiet matchmaker
        // would bring them about.
        switch (c.outcome) {
            case Found: screen->turnBasedMatchmakerViewControllerDidFindMatch(*matchmaker, found); break;
            case Cancelled: matchmaker->cancel(); break;
            case Failed: screen->turnBasedMatchmakerViewControllerDidFailWithError(*matchmaker, kOtherError); break;
            case Quit: screen->turnBasedMatchmakerViewControllerPlayerQuitForMatch(*matchmaker, found); break;
        }
        advance(1);
        EXPECT_EQ(screen->presentedViewController() == matchmaker, c.matchmakerStays);
        EXPECT_EQ(presented() != nullptr, c.presentsGame);
        if (presented()) {
            // The match passed in was empty; the UUID comes from the fake service, which gave its
            // own match for it.
            EXPECT_EQ(presented()->gameState()->UUID(), services->match->uuid);
        }
        EXPECT_EQ(networkCount(), 0);
        EXPECT_EQ(services->quitMatches.size(), c.outcome == Quit ? 1u : 0u);
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log)) << c.log;
        }
        StoreScreensTest::closeWindows();
        screen.reset();
        window.reset();
        services->friends.clear();
    }
}

// Holds back the answer to an auto-match request, destroys the screen in the meantime and answers
// afterwards. The activity has to be ended exactly once, by the screen as it goes.
TEST_F(NewGameTest, AScreenThatGoesWhileWaitingGivesTheIndicatorBack) {
    signIn(0);
    VNHNewGameServices::MatchCompletion held;
    struct Holding : FakeNewGameServices {
        // Points to the variable in the test, so that the completion outlives the call and the
        // test decides when to answer.
        VNHNewGameServices::MatchCompletion* slot;
        void findMatch(const std::vector<std::string>&, MatchCompletion completion) override { *slot = completion; }
    };
    auto holding = std::make_shared<Holding>();
    holding->slot = &held;
    // Has to come before showScreen, so that the screen works with this service. TearDown still
    // restores the one from before SetUp, as previousServices is not touched.
    VNHNewGameServices::setShared(holding);
    showScreen();
    screen->tableViewDidSelectRowAtIndexPath(*table(), {1, 0});
    EXPECT_EQ(networkCount(), 1);
    // The window lets go of the screen here and the fixture in the next line. Both have to, as the
    // screen is destroyed only with its last owner.
    ViewController::setRootViewController(*window, std::make_shared<ViewController>());
    screen.reset();
    EXPECT_EQ(networkCount(), 0);
    // If the late answer ended the activity a second time, the signed count would drop to -1,
    // which the last check would catch.
    held(nullptr, kOtherError);  // the late answer finds nothing to do
    advance(1);
    EXPECT_EQ(networkCount(), 0);
}

TEST_F(NewGameTest, TheTutorialIsOfferedOnceOnTheFirstAnimatedAppearance) {
    struct Case {
        const char* name;
        bool askedBefore;
        bool animated;
        bool voiceOver;
        bool offered;
    };
    // Only the first case offers at once. The third does not, because its appearance is not
    // animated, but it leaves the question open for the next one.
    const Case cases[] = {{"first animated appearance", false, true, false, true},
                          {"asked before", true, true, false, false},
                          {"not animated", false, false, false, false},
                          {"VoiceOver running", false, true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::UserDefaults::standard().setBool(VNHUserDefaultsDidAskAboutTutorial, c.askedBefore);
        ScreenReader::setRunning(c.voiceOver);
        int offers = 0;
        // The block refers to this round's counter. The next round replaces it, and TearDown
        // removes the last one.
        VNHNewGameTableViewController::setTutorialOffer([&](const ViewRef&, ViewController&, bool manual) {
            ++offers;
            EXPECT_TRUE(manual);
        });
        // A new screen each round, without a window, so that no appearance happens besides the two
        // made here.
        auto fresh = DWK_tableViewControllerWithDefaultNib<VNHNewGameTableViewController>();
        fresh->loadViewIfNeeded();
        fresh->viewDidAppear(c.animated);
        EXPECT_EQ(offers, c.offered ? 1 : 0);
        // The flag is set only by an actual offer. An appearance without animation or with
        // VoiceOver running does not use the question up.
        EXPECT_EQ(platform::UserDefaults::standard().boolForKey(VNHUserDefaultsDidAskAboutTutorial),
                  c.askedBefore || c.offered);
        fresh->viewDidAppear(true);
        // The second appearance is always animated. After an offer the count stays at 1, with
        // VoiceOver or an earlier question it stays at 0, and in the "not animated" case it now
        // rises from 0 to 1.
        EXPECT_EQ(offers, c.offered ? 1 : (c.voiceOver || c.askedBefore ? 0 : 1));
        // Shared state outside the screen, so it is switched off again before the next round and
        // the tests that follow.
        ScreenReader::setRunning(false);
    }
}

}  // namespace

namespace {

// Compares the whole screen with a kept picture. One friend and one running game are set up so
// that the picture includes a friend's row and the mark of an open game.
TEST_F(NewGameTest, LooksAsKept) {
    signIn(1);
    storeGame("AI:M2", 6, 5);
    // The screen is placed in its container with title and back button here, unlike in the other
    // tests, so the picture covers the surroundings too.
    auto container = DWKViewControllerBase::viewControllerWithDefaultNib<VNHHeaderContainerViewController>();
    screen = DWK_tableViewControllerWithDefaultNib<VNHNewGameTableViewController>();
    container->setContainedViewController(screen);
    container->setTitleString(localized("NEWGAMESCREEN_CHOOSE_OPPONENT"));
    container->setBackButtonTitle("Menu");
    container->setBottomBarVisible(false);
    window = Window::create();
    window->makeKeyAndVisible();
    ViewController::setRootViewController(*window, container);
    // Lets anything still moving finish and then lays out once more, so that the picture does not
    // depend on the moment it is taken.
    advance(1);
    window->layoutIfNeeded();
    screenstest::expectMatchesGolden(screenstest::pictureOf(*container->view()), "new_game.png");
}

}  // namespace
