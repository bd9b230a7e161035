// The game list: what each row says (a table of stored games), headers,
// opening, the confirmation titles, withdrawing and deleting with the lists
// and the table in agreement, broken records, and changes while a row is
// being edited.
#include <set>

#include "foundation/DWKNSStringAdditions.h"
#include "foundation_ui/DWKAlert.h"
#include "model/FakeGameMatch.h"
#include "model/VNHAccessibilityHelper.h"
#include "model/VNHGamePlayer.h"
#include "platform/base/Bundle.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"
#include "players/VNHGameResult.h"
#include "screens/DWKUITableViewControllerAdditions.h"
#include "screens/GameListTestSupport.h"
#include "screens/VNHGameState+QuitAlert.h"
#include "screens/VNHResumeGameTableViewCell.h"
#include "screens/VNHResumeGameTableViewController.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHResumeGameTableViewHeaderView.h"
#include "table/TableTestSupport.h"
#include "table/VNHGameViewController.h"

using namespace platform::ui;
using screenstest::StoreScreensTest;

namespace {

using screenstest::localized;

// Puts stored games into a real list controller in a window and checks what the rows, headers,
// alerts, sounds and store say afterwards. A test usually stores its games first, calls
// showList(), finds a game's index path with find() and then calls the table's data source and
// delegate methods as the table would. Section 0 holds online games, section 1 local ones and
// section 2 the newest finished ones, at most 15. Rows change only after animations and delays, so
// tests call advance() before they compare the table with the fetched lists. The clock, language
// and time zone are shared with other tests, so a test that sets the language or time zone puts it
// back.
class GameListTest : public StoreScreensTest {
public:
    void TearDown() override {
        // The windows are closed and the list and window released before the base class tears
        // down, so no screen is still up while that happens.
        closeWindows();
        list.reset();
        window.reset();
        StoreScreensTest::TearDown();
    }
    // Each call builds a new window and list and replaces the earlier ones. Tests that loop over
    // cases call it once per case, so the rows are read afresh from the store.
    std::shared_ptr<VNHResumeGameTableViewController> showList() {
        window = Window::create();
        window->makeKeyAndVisible();
        list = DWK_tableViewControllerWithDefaultNib<VNHResumeGameTableViewController>();
        ViewController::setRootViewController(*window, list);
        return list;
    }
    std::shared_ptr<TableView> table() { return list->tableView(); }
    // Searches the fetched lists, not the rows on screen, and compares objects rather than
    // identifiers. The result is empty when a game was deleted or has fallen out of the capped
    // finished section, and several tests rely on that.
    std::optional<IndexPath> find(const std::shared_ptr<VNHPersistentGame>& game) {
        for (long section = 0; section < 3; ++section) {
            auto fetched = list->fetchedResultsControllerForSection(section);
            const auto& objects = fetched->fetchedObjects();
            for (size_t row = 0; row < objects.size(); ++row)
                if (objects[row] == game) return IndexPath{section, long(row)};
        }
        return std::nullopt;
    }
    std::shared_ptr<VNHResumeGameTableViewCell> cellFor(const IndexPath& path) {
        // Asks the controller for the cell directly, so the row need not be scrolled into view. A
        // cell of another class gives null.
        return std::dynamic_pointer_cast<VNHResumeGameTableViewCell>(
            list->tableViewCellForRowAtIndexPath(*table(), path));
    }
    // Stores a result that belongs to the game through its identifier and rematch number, and
    // saves at once. As the cases below use them, outcome 2 is a win, 1 a tie, 0 a loss and -1
    // uncounted; type 0 means played out, 1 that the local player withdrew and 2 that the opponent
    // did.
    void addResult(const std::shared_ptr<VNHPersistentGame>& game, int outcome, int type, int local, int opponent) {
        auto result = manager()->managedObjectContext()->insert<VNHGameResult>(VNHGameResult::kEntityName);
        result->setGameUniqueIdentifier(game->uniqueIdentifier());
        result->setRematchID(int16_t(game->rematchID()));
        result->setOutcome(int16_t(outcome));
        result->setGameResultType(int16_t(type));
        result->setLocalScore(int16_t(local));
        result->setOpponentScore(int16_t(opponent));
        manager()->saveChanges();
    }
    double now() const { return platform::currentDate().secondsSince1970; }
    std::function<void(VNHPersistentGame&)> lastMoveAgo(double seconds, bool myTurn = false) {
        // The date is worked out here, when the helper is called, and not later when the returned
        // function is applied to the record.
        const double when = now() - seconds;
        return [when, myTurn](VNHPersistentGame& g) {
            g.setLastMoveDate(platform::Date{when});
            g.setMyTurn(myTurn);
        };
    }
    // Finished local games against the persona, the newest `hoursAgo` hours back, an hour apart.
    std::vector<std::shared_ptr<VNHPersistentGame>> finishedGames(int count, double hoursAgo) {
        std::vector<std::shared_ptr<VNHPersistentGame>> made;
        for (int i = 0; i < count; ++i)
            made.push_back(storeGame("AI:M1", 6, 100 + uint32_t(i), [](VNHGameState& s) { s.setRematchState(3); },
                                     lastMoveAgo(3600 * (hoursAgo + i))));
        return made;
    }

    // Held by the fixture so that window and list stay alive between the helper calls of a test.
    std::shared_ptr<Window> window;
    std::shared_ptr<VNHResumeGameTableViewController> list;
};

TEST_F(GameListTest, EachRowSaysWhatItsGameIs) {
    enum Look { Brown, Green };
    struct Case {
        const char* name;
        // A function instead of a ready game, so each game is stored in its own turn of the loop
        // and the cases do not share the list.
        std::function<std::shared_ptr<VNHPersistentGame>(GameListTest&)> make;
        long section;
        std::string playerName;  // empty: the opponent's name
        std::string bottom;
        // True demands that it is my turn. False makes no such demand: the indicator is then still
        // compared with whatever the record says.
        bool yourTurn;
        Look look;
    };
    auto online = [](VNHGameState& s) { s.setGameType(GameTypeOnline); };
    // The two idle rows sit on either side of the limit: three days are 3 * 86400 = 259200 s,
    // which shows no text yet, while 259201 s shows the hint about quitting to win. When it is my
    // turn no hint appears, even after 500000 s.
    const Case cases[] = {
        {"first local game", [](GameListTest& t) { return t.storeGame("AI:M2", 4, 1); }, 1, "", "", false, Brown},
        {"second game of a chain",
         [](GameListTest& t) { return t.storeGame("AI:M2", 4, 2, [](VNHGameState& s) { s.setRematchID(1); }); }, 1,
         "", platform::format(localized("RESUME_TABLE_VIEW_GAME_IN_A_ROW_FORMAT_STRING"), localizedOrdinalNumberForInteger(2)),
         false, Brown},
        {"online, idle exactly three days",
         [online](GameListTest& t) { return t.storeGame("AI:M2", 4, 3, online, t.lastMoveAgo(259200)); }, 0, "", "",
         false, Green},
        {"online, idle a second longer",
         [online](GameListTest& t) { return t.storeGame("AI:M2", 4, 4, online, t.lastMoveAgo(259201)); }, 0, "",
         localized("RESUME_TABLE_VIEW_GAME_QUIT_TO_WIN_TEXT"), false, Green},
        {"online, my turn for days",
         [online](GameListTest& t) { return t.storeGame("AI:M2", 4, 5, online, t.lastMoveAgo(500000, true)); }, 0,
         "", "", true, Green},
        {"rematch wanted by me",
         [online](GameListTest& t) {
             // State 1 means the rematch is still open. With my own wish set, the row waits for
             // the opponent; the next case leaves the wish out and gets the question instead.
             return t.storeGame("AI:M2", 4, 6, [online](VNHGameState& s) {
                 online(s);
                 s.setRematchState(1);
                 s.myGamePlayer()->setWantsRematch(true);
             });
         },
         0, "", localized("RESUME_TABLE_VIEW_CELL_WAITING_FOR_OPPONENT_TEXT"), false, Green},
        {"rematch undecided",
         [online](GameListTest& t) {
             return t.storeGame("AI:M2", 4, 7, [online](VNHGameState& s) {
                 online(s);
                 s.setRematchState(1);
             });
         },
         0, "", localized("RESUME_TABLE_VIEW_CELL_REMATCH_QUESTION_TEXT"), false, Green},
        {"opponent left the match",
         [online](GameListTest& t) {
             // The game is stored first because the fake match is filed under its identifier. The
             // game's own state is left as it was, so the text here has to come from the cached
             // match.
             auto game = t.storeGame("AI:M2", 4, 8, online);
             auto match = std::make_shared<modeltest::FakeGameMatch>();
             match->state = MatchStateOnePlayerLeft;
             t.gameCenter->cachedMatches[game->uniqueIdentifier()] = match;
             return game;
         },
         0, "", localized("RESUME_TABLE_VIEW_CELL_OPPONENT_LEFT_TEXT"), false, Green},
        // His no to the rematch, results seen: the game says so itself (no
        // match cached yet, as before the first refresh), and no red dot.
        {"opponent left at the end, match not cached",
         [online](GameListTest& t) {
             return t.storeGame("AI:M2", 4, 11, [online](VNHGameState& s) {
                 online(s);
                 s.setRematchState(RematchStateOpponentLeft);
                 s.myGamePlayer()->setHasSeenResults(true);
             });
         },
         0, "", localized("RESUME_TABLE_VIEW_CELL_OPPONENT_LEFT_TEXT"), false, Green},
        {"running tutorial",
         [](GameListTest& t) { return t.storeGame("AI:1", 0, 9, [](VNHGameState& s) { s.setTutorialType(1); }); }, 1,
         localized("RESUME_TABLE_VIEW_CELL_TUTORIAL"), "", false, Brown},
        {"a record that no longer decodes",
         [](GameListTest& t) {
             // The bytes are replaced on the finished record, so its other fields stay intact.
             // That is why the row is still expected to show the opponent's name and the remaining
             // cards.
             return t.storeGame("AI:M2", 4, 10, nullptr,
                                [](VNHPersistentGame& g) { g.setBinarySerialisation(platform::Bytes{1, 2, 3}); });
         },
         1, "", localized("RESUME_TABLE_VIEW_CELL_BROKEN_GAME_TEXT"), false, Brown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto game = c.make(*this);
        showList();
        // Looked up again for each case, since the section a game lands in is part of what is
        // tested.
        auto path = find(game);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->section, c.section);
        auto cell = cellFor(*path);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->o_playerNameLabel.lock()->text(), c.playerName.empty() ? nameOf("AI:M2") : c.playerName);
        EXPECT_EQ(cell->o_bottomLabel.lock()->text(), c.bottom);
        // Compared in every case, so the indicator has to follow the record whether it is shown or
        // hidden.
        EXPECT_EQ(!cell->o_yourTurnIndicatorView.lock()->isHidden(), game->myTurn());
        if (c.yourTurn) {
            EXPECT_TRUE(game->myTurn());
        }
        EXPECT_EQ(cell->isGreen(), c.look == Green);
        EXPECT_EQ(cell->o_remainingCardsLabel.lock()->text(), std::to_string(game->remainingCards()));
        // The game and its cached match are removed before the next case, so no case starts with
        // leftovers from the one before.
        manager()->managedObjectContext()->deleteObject(game);
        manager()->saveChanges();
        gameCenter->cachedMatches.clear();
    }
}

TEST_F(GameListTest, FinishedRowsTellTheResult) {
    struct Case {
        const char* name;
        bool tutorial;
        // Left empty for a game without any stored result, which is a case of its own: an ordinary
        // game then reads as lost, a tutorial as a tie.
        std::optional<std::array<int, 4>> result;  // outcome, type, local score, opponent score
        std::string key;                           // empty: no text
    };
    const Case cases[] = {
        {"won", false, std::array{2, 0, 60, 20}, "RESUME_TABLE_VIEW_CELL_GAME_STATUS_WON"},
        {"tie", false, std::array{1, 0, 30, 30}, "RESUME_TABLE_VIEW_CELL_GAME_STATUS_TIE"},
        {"lost", false, std::array{0, 0, 10, 40}, "RESUME_TABLE_VIEW_CELL_GAME_STATUS_LOST"},
        {"I withdrew", false, std::array{-1, 1, 0, 0}, "RESUME_TABLE_VIEW_CELL_GAME_STATUS_LOCAL_WITHDREW"},
        {"opponent withdrew", false, std::array{-1, 2, 0, 0}, "RESUME_TABLE_VIEW_CELL_GAME_STATUS_OPPONENT_WITHDREW"},
        {"uncounted, played out", false, std::array{-1, 0, 0, 0}, ""},
        {"no result", false, std::nullopt, "RESUME_TABLE_VIEW_CELL_GAME_STATUS_LOST"},
        {"tutorial played out 42 : 42", true, std::array{1, 0, 42, 42}, "RESUME_TABLE_VIEW_CELL_GAME_STATUS_TIE"},
        {"tutorial played out, won by score", true, std::array{-1, 0, 50, 42}, "RESUME_TABLE_VIEW_CELL_GAME_STATUS_WON"},
        {"tutorial left", true, std::array{-1, 1, 50, 42}, "RESUME_TABLE_VIEW_CELL_GAME_STATUS_LOCAL_WITHDREW"},
        {"tutorial without result", true, std::nullopt, "RESUME_TABLE_VIEW_CELL_GAME_STATUS_TIE"},
    };
    // Counts up so that no two cases use the same seed.
    uint32_t seed = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto game = storeGame(c.tutorial ? "AI:1" : "AI:M2", 6, seed++, [&](VNHGameState& s) {
            if (c.tutorial) s.setTutorialType(2);
            // Rematch state 3 puts the game into section 2, which is checked below before the text
            // is read.
            s.setRematchState(3);
        });
        if (c.result) addResult(game, (*c.result)[0], (*c.result)[1], (*c.result)[2], (*c.result)[3]);
        showList();
        auto path = find(game);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->section, 2);
        EXPECT_EQ(cellFor(*path)->o_bottomLabel.lock()->text(), c.key.empty() ? "" : localized(c.key));
        manager()->managedObjectContext()->deleteObject(game);
        manager()->saveChanges();
    }
}

// Every status a row can show fits its line in both languages, shrunk if it
// must be (German runs long), never cut off.
TEST_F(GameListTest, EveryStatusFitsItsRowInBothLanguages) {
    // One row is enough: its label is given every text in turn, so only the width and font of the
    // real cell matter, not the game behind it.
    auto game = storeGame("AI:M2", 4, 1);
    showList();
    auto path = find(game);
    ASSERT_TRUE(path);
    auto bottom = cellFor(*path)->o_bottomLabel.lock();
    ASSERT_TRUE(bottom);
    for (const char* language : {"en", "de"}) {
        // The language must be switched before the texts are looked up, so the array is built anew
        // inside the loop. The number 123 gives an ordinal with three digits.
        platform::Bundle::main().setPreferredLocalizations({language});
        const std::string texts[] = {
            platform::format(localized("RESUME_TABLE_VIEW_GAME_IN_A_ROW_FORMAT_STRING"),
                             localizedOrdinalNumberForInteger(123)),
            localized("RESUME_TABLE_VIEW_GAME_QUIT_TO_WIN_TEXT"),
            localized("RESUME_TABLE_VIEW_CELL_WAITING_FOR_OPPONENT_TEXT"),
            localized("RESUME_TABLE_VIEW_CELL_REMATCH_QUESTION_TEXT"),
            localized("RESUME_TABLE_VIEW_CELL_OPPONENT_LEFT_TEXT"),
            localized("RESUME_TABLE_VIEW_CELL_GAME_STATUS_WON"),
            localized("RESUME_TABLE_VIEW_CELL_GAME_STATUS_LOST"),
            localized("RESUME_TABLE_VIEW_CELL_GAME_STATUS_TIE"),
            localized("RESUME_TABLE_VIEW_CELL_GAME_STATUS_LOCAL_WITHDREW"),
            localized("RESUME_TABLE_VIEW_CELL_GAME_STATUS_OPPONENT_WITHDREW"),
            localized("RESUME_TABLE_VIEW_CELL_BROKEN_GAME_TEXT"),
        };
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(language) + ": " + text);
            bottom->setText(text);
            // A smaller font is accepted, lost text is not. The size is printed to show how far
            // the label had shrunk when the check fails.
            EXPECT_FALSE(bottom->isTextCutShort()) << "at " << bottom->displayedFontSize();
        }
    }
    // The language belongs to the main bundle and outlives the test, so an empty list puts the
    // usual choice back.
    platform::Bundle::main().setPreferredLocalizations({});
}

// The line above the status, when the last move was, fits too in both
// languages at its longest: two-digit counts, German's "einer" for one, and the
// longest weekday names ("Donnerstag", "Wednesday").
TEST_F(GameListTest, EveryLastMoveDateFitsItsRowInBothLanguages) {
    // Clock times such as 23:59 depend on the time zone, so the test runs in GMT. The destructor
    // puts the default back even when a failed ASSERT leaves the test early.
    struct ZoneGuard {
        ZoneGuard() { platform::TimeZone::setDefaultTimeZone(platform::TimeZone::gmt()); }
        ~ZoneGuard() { platform::TimeZone::setDefaultTimeZone(std::nullopt); }
    } zone;
    loop().useVirtualClock(platform::Date{1797119970});  // Saturday, 12 December 2026, 23:59:30 UTC
    // Chosen to hit the longest forms: 61 minutes is one hour and one minute, and 23 * 3600 + 59 *
    // 60 s is 23 hours and 59 minutes. From Saturday, two days back is Thursday and three days
    // back Wednesday. The last value is one second short of six days.
    const double ago[] = {1, 59, 61 * 60, 119 * 60, 23 * 3600 + 60, 23 * 3600 + 59 * 60,
                          86400, 2 * 86400, 3 * 86400, 4 * 86400, 5 * 86400, 518399};
    std::vector<std::shared_ptr<VNHPersistentGame>> games;
    for (size_t i = 0; i < std::size(ago); ++i)
        games.push_back(storeGame("AI:M2", 4, 40 + uint32_t(i), nullptr, lastMoveAgo(ago[i])));
    showList();
    // The longest forms differ by language: English peaks at two-digit counts and Wednesday,
    // German at the written-out single hour and minute and at Donnerstag.
    const struct {
        const char* language;
        const char* longestAgo;
        const char* longestWeekday;
    } languages[] = {{"en", "23 hours and 59 minutes ago", "Wednesday, 23:59"},
                     {"de", "vor einer Stunde und einer Minute", "Donnerstag, 23:59"}};
    // The same list serves both languages, because cellFor() asks for the cell again in each turn
    // and the date is then written in the language just set.
    for (const auto& [language, longestAgo, longestWeekday] : languages) {
        platform::Bundle::main().setPreferredLocalizations({language});
        std::set<std::string> shown;
        for (const auto& game : games) {
            auto path = find(game);
            ASSERT_TRUE(path);
            auto top = cellFor(*path)->o_topLabel.lock();
            ASSERT_TRUE(top);
            SCOPED_TRACE(std::string(language) + ": " + top->text());
            EXPECT_FALSE(top->text().empty());
            EXPECT_FALSE(top->isTextCutShort()) << "at " << top->displayedFontSize();
            // Collected so that the test can prove afterwards that the longest forms really came
            // up; without that, it could pass on short texts alone.
            shown.insert(top->text());
        }
        // The longest forms were among them.
        EXPECT_EQ(shown.count(longestAgo), 1u) << language;
        EXPECT_EQ(shown.count(longestWeekday), 1u) << language;
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

TEST_F(GameListTest, OnlySectionsWithGamesHaveHeaders) {
    showList();
    // With an empty store the sections still exist, but have no rows, no header view and no header
    // height.
    for (long section = 0; section < 3; ++section) {
        EXPECT_EQ(table()->numberOfRowsInSection(section), 0);
        EXPECT_EQ(list->tableViewViewForHeaderInSection(*table(), section), nullptr);
        EXPECT_EQ(list->tableViewHeightForHeaderInSection(*table(), section), 0);
    }
    storeGame("AI:M2", 4, 1, [](VNHGameState& s) { s.setGameType(GameTypeOnline); });
    storeGame("AI:M1", 4, 2);
    // The games were stored after the list came up, so it is made to appear again before the
    // headers are asked for.
    list->viewWillAppear(false);
    struct Case {
        long section;
        bool header;
        const char* key;
        bool badges;
    };
    // Section 2 stays empty on purpose, so one pass covers headers that are there and one that is
    // not. The Game Center images belong to the online header alone.
    const Case cases[] = {{0, true, "RESUMEGAMESTABLEVIEW_ONLINE_GAMES", true},
                          {1, true, "RESUMEGAMESTABLEVIEW_LOCAL_GAMES", false},
                          {2, false, "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // The cast gives null both for a missing header and for one of another class, so the
        // single check below covers both.
        auto header = std::dynamic_pointer_cast<VNHResumeGameTableViewHeaderView>(
            list->tableViewViewForHeaderInSection(*table(), c.section));
        EXPECT_EQ(header != nullptr, c.header);
        EXPECT_EQ(list->tableViewHeightForHeaderInSection(*table(), c.section), c.header ? 48 : 0);
        if (!header) continue;
        EXPECT_EQ(header->o_headingTextLabel.lock()->text(), localized(c.key));
        EXPECT_EQ(!header->o_gameCenterImageViewLeft.lock()->isHidden(), c.badges);
        EXPECT_EQ(!header->o_gameCenterImageViewRight.lock()->isHidden(), c.badges);
    }
}

TEST_F(GameListTest, TappingARowOpensItsGame) {
    auto game = storeGame("AI:M2", 5, 4);
    showList();
    // Selecting the row and calling the delegate by hand together make up a tap.
    table()->selectRowAtIndexPath(*find(game), false, TableViewScrollPosition::None);
    list->tableViewDidSelectRowAtIndexPath(*table(), *find(game));
    // Gives the game screen time to be presented before it is looked at.
    advance(1);
    // The tap sounds first; the computer may already answer when it is his turn.
    ASSERT_FALSE(sounds.empty());
    EXPECT_EQ(sounds.front(), "Generic Button");
    auto screen = std::dynamic_pointer_cast<VNHGameViewController>(list->presentedViewController());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->gameState());
    EXPECT_EQ(screen->gameState()->UUID(), game->uniqueIdentifier());
    // The game was stored with five moves, and the opened screen holds the same five, so it was
    // rebuilt from the record and not started afresh.
    EXPECT_EQ(screen->gameState()->playLog().size(), 5u);
}

TEST_F(GameListTest, ABrokenRecordOpensNothingAndCanBeDeleted) {
    auto broken = storeGame("AI:M2", 4, 10, nullptr,
                            [](VNHPersistentGame& g) { g.setBinarySerialisation(platform::Bytes{0xde, 0xad}); });
    showList();
    const IndexPath path = *find(broken);
    // Started once the list is up, so the messages checked below come from the tap and the
    // deletion.
    platform::LogCapture log;
    list->tableViewDidSelectRowAtIndexPath(*table(), path);
    advance(1);
    EXPECT_EQ(list->presentedViewController(), nullptr);
    // No tap sound either: a row that opens nothing stays silent.
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(log.contains("cannot be read"));

    // A record that cannot be decoded gets the plain delete title, since there is no game state
    // left to say what leaving would mean. For the same reason the deletion below goes through
    // without an alert.
    EXPECT_EQ(list->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*table(), path),
              localized("RESUME_GAME_TABLE_VIEW_CELL_DELETE_BUTTON_TITLE"));
    // The confirmation is shown before the commit, the order in which a swipe and a tap on the
    // button would come.
    table()->showDeleteConfirmationForRowAtIndexPath(path, false);
    list->tableViewCommitEditingStyle(*table(), TableViewCellEditingStyle::Delete, path);
    advance(1);
    EXPECT_EQ(AlertView::topAlertView(), nullptr);
    EXPECT_EQ(table()->numberOfRowsInSection(1), 0);
    EXPECT_FALSE(find(broken));
    // The local pointer keeps the deleted record alive, so its identifier can still be used to ask
    // the store.
    EXPECT_FALSE(manager()->persistentGameForUUID(broken->uniqueIdentifier(), 0));
    // The rows taken out of the table must match what the data source reports, or the table would
    // complain about the update.
    EXPECT_FALSE(log.contains("invalid update"));
}

TEST_F(GameListTest, ConfirmationTitlesFollowWhatLeavingMeans) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<VNHPersistentGame>(GameListTest&)> make;
        const char* key;
    };
    // One move counts as hardly begun and is neutral, six moves as under way and lost. The two
    // cases with an open or refused rematch also have six moves, so it is the rematch state that
    // makes them neutral.
    const Case cases[] = {
        {"finished",
         [](GameListTest& t) { return t.storeGame("AI:M2", 6, 1, [](VNHGameState& s) { s.setRematchState(3); }); },
         "RESUME_GAME_TABLE_VIEW_CELL_DELETE_BUTTON_TITLE"},
        {"local, hardly begun", [](GameListTest& t) { return t.storeGame("AI:M2", 1, 2); },
         "GAME_STATE_QUIT_DIALOG_NEUTRAL_BUTTONTITLE"},
        {"local, under way", [](GameListTest& t) { return t.storeGame("AI:M2", 6, 3); },
         "GAME_STATE_QUIT_DIALOG_LOCALLOSE_BUTTONTITLE"},
        // Played to its end: nothing to give up.
        {"deciding on a rematch",
         [](GameListTest& t) { return t.storeGame("AI:M2", 6, 4, [](VNHGameState& s) { s.setRematchState(1); }); },
         "GAME_STATE_QUIT_DIALOG_NEUTRAL_BUTTONTITLE"},
        {"its opponent gone",
         [](GameListTest& t) { return t.storeGame("AI:M2", 6, 5, [](VNHGameState& s) { s.setRematchState(2); }); },
         "GAME_STATE_QUIT_DIALOG_NEUTRAL_BUTTONTITLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto game = c.make(*this);
        showList();
        EXPECT_EQ(list->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*table(), *find(game)),
                  localized(c.key));
        // Removed so that the next case starts from an empty list again.
        manager()->managedObjectContext()->deleteObject(game);
        manager()->saveChanges();
    }
}

// An online game nobody has joined yet: its row and its quit alert speak of
// the missing opponent, never of the placeholder ("Auto-Match") as a person.
TEST_F(GameListTest, AGameNobodyHasJoinedIsNotSpokenOfAsAgainstSomeone) {
    // The placeholder sits in the opponent's seat under the identifier G:RANDOM, so nothing but
    // that identifier tells the row that nobody has joined.
    auto game = storeGame("G:RANDOM", 1, 7, [](VNHGameState& s) { s.setGameType(GameTypeOnline); });
    showList();
    // The game as the table holds it, its seats taken by the player and the placeholder.
    auto state = tabletest::playedGame(7, 1);
    state->setGameType(GameTypeOnline);
    state->gamePlayers()[0]->setPlayer(VNHPlayerManager::playerManager()->myPlayer());
    state->gamePlayers()[1]->setPlayer(VNHPlayerManager::playerManager()->playerForPlayerID("G:RANDOM"));
    // The expected sentences are written out instead of looked up by key, so the wording in both
    // languages is itself under test.
    const struct {
        const char* language;
        const char* hint;
        const char* quitMessage;
    } cases[] = {
        {"en", "Shows the game that is waiting for an opponent.",
         "No opponent has joined this game yet: if you leave it now, it counts for nobody."},
        {"de", "Zeigt das Spiel, das auf einen Gegner wartet.",
         "Diesem Spiel ist noch kein Gegner beigetreten: Wenn du es jetzt verlässt, zählt es für niemanden."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        platform::Bundle::main().setPreferredLocalizations({c.language});
        // The cell is asked for again after each change of language, because its hint is written
        // when the cell is filled.
        const IndexPath path = *find(game);
        EXPECT_EQ(cellFor(path)->accessibilityHint(), c.hint);
        // Starts empty, so an alert that never reported back can be told from one that answered
        // false.
        std::optional<bool> quit;
        VNHGameState_showAlertForQuittingGameState(state, [&](bool didQuit) { quit = didQuit; });
        ASSERT_TRUE(AlertView::topAlertView());
        EXPECT_EQ(AlertView::topAlertView()->message(), c.quitMessage);
        EXPECT_TRUE(AlertView::answerTopAlertWithButtonIndex(0));  // stays
        // Lets the alert finish closing; its answer is read afterwards.
        advance(1);
        EXPECT_EQ(quit, false);
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

TEST_F(GameListTest, WithdrawingMovesTheGameToTheTopOfTheFullFinishedList) {
    // Fills the finished section exactly to its limit, with games 2 to 16 hours old, so one more
    // has to push out the oldest.
    auto finished = finishedGames(15, 2);
    auto running = storeGame("AI:M2", 6, 50);
    showList();
    ASSERT_EQ(table()->numberOfRowsInSection(2), 15);
    const IndexPath path = *find(running);
    platform::LogCapture log;
    table()->showDeleteConfirmationForRowAtIndexPath(path, false);
    list->tableViewCommitEditingStyle(*table(), TableViewCellEditingStyle::Delete, path);
    // Time for the alert to appear. Nothing is withdrawn before it is answered.
    advance(0.5);
    ASSERT_TRUE(AlertView::topAlertView());
    // Button 1 confirms the withdrawal; button 0, used in the cancelling test, keeps the game.
    EXPECT_TRUE(AlertView::answerTopAlertWithButtonIndex(1));
    advance(1);

    // Compares the whole list of sounds, so an extra or repeated sound would fail as well.
    EXPECT_EQ(sounds, std::vector<std::string>{"Delete Game Table Cell"});
    EXPECT_EQ(table()->numberOfRowsInSection(1), 0);
    // The table and the store agree: still 15, the withdrawn game first, the oldest gone.
    EXPECT_EQ(table()->numberOfRowsInSection(2), 15);
    // Checks the fetched list next to the table: the rows and the data behind them must both be
    // cut to 15.
    EXPECT_EQ(list->fetchedResultsControllerForSection(2)->fetchedObjects().size(), 15u);
    EXPECT_EQ(find(running), (IndexPath{2, 0}));
    // The oldest game has left the visible list; whether it is still in the store is not asked
    // here.
    EXPECT_FALSE(find(finished.back()));
    EXPECT_FALSE(log.contains("invalid update"));
    // Withdrawing from a game under way counts as a loss.
    EXPECT_EQ(cellFor({2, 0})->o_bottomLabel.lock()->text(), localized("RESUME_TABLE_VIEW_CELL_GAME_STATUS_LOST"));
}

// A game played to its end whose opponent left (or whose rematch question is
// open) is left from its row at once, as its result sheet closes it: it moves
// to the finished games, and nothing is asked (there is nothing to lose).
TEST_F(GameListTest, LeavingAGamePlayedToItsEndClosesItWithoutAQuestion) {
    // The game of the first turn stays among the finished ones during the second. That does no
    // harm, since find() looks for the very object.
    for (const uint8_t rematchState : {RematchStateDecision, RematchStateOpponentLeft}) {
        SCOPED_TRACE(int(rematchState));
        auto game = storeGame("AI:M2", 6, 60 + rematchState, [&](VNHGameState& s) { s.setRematchState(rematchState); });
        showList();
        const IndexPath path = *find(game);
        ASSERT_EQ(path.section, 1);
        // The sounds of the first turn would otherwise still be in the list that is compared as a
        // whole below.
        sounds.clear();
        table()->showDeleteConfirmationForRowAtIndexPath(path, false);
        list->tableViewCommitEditingStyle(*table(), TableViewCellEditingStyle::Delete, path);
        advance(1);
        EXPECT_EQ(AlertView::topAlertView(), nullptr);
        EXPECT_EQ(sounds, std::vector<std::string>{"Delete Game Table Cell"});
        // Leaving writes the closed state into the record itself, and that moves the row from
        // section 1 to section 2.
        EXPECT_EQ(game->rematchState(), RematchStateClosed);
        // Must stop the test when the game is gone, because the next line reads the result of
        // find() without checking it.
        ASSERT_TRUE(find(game));
        EXPECT_EQ(find(game)->section, 2);
    }
}

TEST_F(GameListTest, CancellingTheWithdrawalKeepsTheRowAndEndsEditing) {
    auto running = storeGame("AI:M2", 6, 51);
    showList();
    const IndexPath path = *find(running);
    table()->showDeleteConfirmationForRowAtIndexPath(path, false);
    list->tableViewCommitEditingStyle(*table(), TableViewCellEditingStyle::Delete, path);
    advance(0.5);
    // Button 0 turns the withdrawal down.
    EXPECT_TRUE(AlertView::answerTopAlertWithButtonIndex(0));
    advance(1);
    // Editing has to end on this path too: while it lasts, the list holds back its reloads, as the
    // test on changes while editing shows.
    EXPECT_FALSE(table()->isEditing());
    EXPECT_EQ(table()->numberOfRowsInSection(1), 1);
    EXPECT_EQ(find(running), path);
    // Still 0, so the record was not closed, and the same row is still in its place.
    EXPECT_EQ(running->rematchState(), 0);
    EXPECT_TRUE(sounds.empty());
}

TEST_F(GameListTest, DeletingAFinishedGameLetsTheNextOneIntoTheCappedList) {
    // One game more than the section shows: the ages run from 1 to 16 hours, and finished[15], the
    // oldest, has no row at first.
    auto finished = finishedGames(16, 1);
    showList();
    ASSERT_EQ(table()->numberOfRowsInSection(2), 15);
    ASSERT_FALSE(find(finished[15]));
    platform::LogCapture log;
    // Deleting row 3 moves rows 4 to 14 up by one, and the sixteenth game comes in at row 14. The
    // table therefore loses one row and gains another in the same step and stays at 15.
    const IndexPath path = *find(finished[3]);
    table()->showDeleteConfirmationForRowAtIndexPath(path, false);
    list->tableViewCommitEditingStyle(*table(), TableViewCellEditingStyle::Delete, path);
    advance(1);
    EXPECT_EQ(sounds, std::vector<std::string>{"Delete Game Table Cell"});
    // The deletion was passed on to Game Center, once.
    EXPECT_EQ(gameCenter->removed.size(), 1u);
    EXPECT_EQ(table()->numberOfRowsInSection(2), 15);
    EXPECT_EQ(find(finished[15]), (IndexPath{2, 14}));
    EXPECT_FALSE(log.contains("invalid update"));
}

TEST_F(GameListTest, ChangesWhileEditingWaitUntilEditingEnds) {
    auto game = storeGame("AI:M2", 6, 60);
    showList();
    table()->showDeleteConfirmationForRowAtIndexPath(*find(game), false);
    ASSERT_TRUE(table()->isEditing());
    auto later = storeGame("AI:M1", 6, 61);  // a save: the lists change
    // Posted by hand to tell the list that its content changed, while the confirmation is still
    // open.
    platform::NotificationCenter::defaultCenter().post(VNHGameManagerFetchedResultsControllerDidChangeContentNotification);
    // The change is only noted for now. The table keeps its single row, so the path being edited
    // goes on pointing at the right game.
    EXPECT_TRUE(list->needsReloadAfterEditing());
    EXPECT_EQ(table()->numberOfRowsInSection(1), 1);

    // Ending the editing turns the noted change into a delayed reload: the flag is cleared at
    // once, and touches are blocked until the rows are up to date.
    table()->setEditing(false, false);
    EXPECT_FALSE(list->needsReloadAfterEditing());
    EXPECT_FALSE(table()->isUserInteractionEnabled());
    // Half the delay is too early, so there is still one row. Another full delay brings the total
    // to one and a half, past the reload, and then both games are shown and touches work again.
    advance(VNHResumeGameTableViewController::kReloadAfterEditingDelay / 2);
    EXPECT_EQ(table()->numberOfRowsInSection(1), 1);
    advance(VNHResumeGameTableViewController::kReloadAfterEditingDelay);
    EXPECT_TRUE(table()->isUserInteractionEnabled());
    EXPECT_EQ(table()->numberOfRowsInSection(1), 2);
    (void)later;
}

TEST_F(GameListTest, PullingDownRefreshesAndEndsTheSpinnerEitherWay) {
    showList();
    // A failed refresh must stop the spinner just as a successful one does, or it would turn for
    // good.
    for (bool success : {true, false}) {
        SCOPED_TRACE(success);
        std::function<void(bool)> pending;
        // Keeps the completion instead of calling it, so the test can look at the spinner in the
        // middle of a refresh and decide when and how it ends.
        list->setMatchRefresher([&](std::function<void(bool)> completion) { pending = std::move(completion); });
        auto control = list->refreshControl();
        ASSERT_TRUE(control);
        // Starts the spinner and sends the event by hand, which together stand for pulling the
        // list down.
        control->beginRefreshing();
        control->sendActionsForControlEvents(ControlEvent::ValueChanged);
        ASSERT_TRUE(pending);
        EXPECT_TRUE(control->isRefreshing());
        pending(success);
        EXPECT_FALSE(control->isRefreshing());
    }
}

TEST_F(GameListTest, SpokenRowsNameTurnCardsAndTimes) {
    auto game = storeGame("AI:M2", 4, 80, nullptr, lastMoveAgo(120, true));
    showList();
    auto cell = cellFor(*find(game));
    const std::string label = cell->accessibilityLabel();
    // The expected name goes through the same replacement as the spoken one, so both sides agree
    // for names that would be read out badly.
    const std::string name = VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(nameOf("AI:M2"));
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the label begins with the name and the turn. The count of cards below may stand anywhere
    // after that.
    EXPECT_EQ(label.rfind(name + ", " + localized("ACCESS_YOUR_TURN_CELL_ADDITION") + ", ", 0), 0u) << label;
    EXPECT_NE(label.find(platform::format(localized("ACCESS_REMAINING_CARDS"),
                                          pluralizedStringForInteger(game->remainingCards(), "CARDS"))),
              std::string::npos)
        << label;
    EXPECT_EQ(cell->accessibilityHint(), platform::format(localized("ACCESS_CONTINUE_GAME_WITH"), name));
}

}  // namespace

namespace {

TEST_F(GameListTest, LooksAsKept) {
    // One row of each kind for the picture: an online game in which it is my turn, a local one in
    // its third game of a chain (rematch number 2), a plain local one and a finished win. The last
    // moves are minutes apart, so the times shown differ.
    storeGame("AI:M2", 8, 90, [](VNHGameState& s) { s.setGameType(GameTypeOnline); }, lastMoveAgo(600, true));
    storeGame("AI:M1", 4, 91, [](VNHGameState& s) { s.setRematchID(2); }, lastMoveAgo(1800));
    storeGame("AI:T1", 12, 92, nullptr, lastMoveAgo(2400));
    auto won = storeGame("AI:1", 20, 93, [](VNHGameState& s) { s.setRematchState(3); }, lastMoveAgo(3000));
    addResult(won, 2, 0, 55, 31);
    auto container = DWKViewControllerBase::viewControllerWithDefaultNib<VNHHeaderContainerViewController>();
    auto games = DWK_tableViewControllerWithDefaultNib<VNHResumeGameTableViewController>();
    // The list sits inside the container with title and back button, so the picture shows the
    // whole screen. That is why the test builds its own window instead of calling showList().
    container->setContainedViewController(games);
    container->setTitleString(localized("RESUMEGAMESTABLEVIEW_TITLE"));
    container->setBackButtonTitle("Menu");
    container->setBottomBarVisible(false);
    window = Window::create();
    window->makeKeyAndVisible();
    ViewController::setRootViewController(*window, container);
    advance(1);
    // The layout has to be finished before the picture is taken, or views could be drawn at their
    // old places.
    window->layoutIfNeeded();
    screenstest::expectMatchesGolden(screenstest::pictureOf(*container->view()), "game_list.png");
}

}  // namespace
