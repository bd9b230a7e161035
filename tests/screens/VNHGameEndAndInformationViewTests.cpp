// The end-of-game sheet on screen: its footers and their buttons, the
// result animation and what cuts it short, the scores of a closed game, and
// sharing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "EndSheetTestSupport.h"
#include "foundation/DWKNSStringAdditions.h"
#include "model/DWKUIActivityAdditions.h"
#include "platform/base/Bundle.h"
#include "platform/base/AccountStore.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Text.h"
#include "platform/ui/render/Renderer.h"
#include "players/VNHAchievementManager.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "players/VNHPlayerStats.h"
#include "screens/ScreensTestSupport.h"
#include "platform/gamekit/GameCenterViewController.h"
#include "screens/VNHLevelAchievementViewController.h"
#include "screens/VNHResultSharing.h"

using namespace endsheettest;
namespace ControlEvent = platform::ui::ControlEvent;
namespace ControlStates = platform::ui::ControlStates;

namespace {

// Builds the score-change record that storeResult attaches to a game: the local player goes from
// level 2 to 3 and from skill 0.35 to 0.45, the opponent stays at 0.5. The ids become the
// "achieved" array; an empty list gives an empty array, not a missing key. Tests below rely on
// these numbers, so changing one here changes the badges, signs and spoken sentences they expect.
platform::Value diffWithAchieved(std::vector<std::string> ids) {
    platform::Array achieved;
    for (auto& id : ids) achieved.push_back(platform::Value(id));
    platform::Dictionary d;
    d["myLevelBefore"] = platform::Value(int64_t(2));
    d["myLevelAfter"] = platform::Value(int64_t(3));
    d["mySkillBefore"] = platform::Value(0.35);
    d["mySkillAfter"] = platform::Value(0.45);
    d["opponentSkillBefore"] = platform::Value(0.5);
    d["opponentSkillAfter"] = platform::Value(0.5);
    d["achieved"] = platform::Value(achieved);
    return platform::Value(d);
}

// A button without a title for the normal state reads as "", so a comparison fails with readable
// text instead of dereferencing an empty optional.
std::string title(const platform::ui::Button& b) { return b.titleForState(ControlStates::Normal).value_or(""); }

// Runs one table of footer forms. Rematch state, the wish for a rematch and the stored result are
// all set before sheetFor, and the sheet is read without being presented, so the form has to come
// from the game as the sheet finds it.
TEST_F(EndSheetTest, EachFooterFormShowsItsTextsAndButtons) {
    struct Case {
        const char* name;
        uint8_t rematchState;
        bool finished, wantsRematch;
        int16_t resultType;  // -1: no result
        bool rematchShown, surrenderShown, declineShown;
        const char* label;
        const char* confirm;
    };
    // The rematch and surrender containers exclude each other in each row. "Yes" goes with the
    // question and "OK" with a status text. The last row expects the decline button unhidden
    // although its rematch footer is hidden: the test reads the button's own flag, not whether it
    // can be seen on screen.
    const Case cases[] = {
        {"rematch question", 1, true, false, -1, true, false, true, "Play again?", "Yes"},
        {"waiting", 1, true, true, -1, true, false, true, "Waiting for your opponent\u2019s answer.", "OK"},
        {"opponent left", 2, true, false, -1, true, false, false, "Your opponent has left the game.", "OK"},
        {"closed by the opponent's leaving", 3, false, false, 2, true, false, false, "Korvel left the game.", "OK"},
        {"closed, played out", 3, true, false, 0, true, false, false, "", "OK"},
        {"running", 0, false, false, -1, false, true, true, "Play again?", "Yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seed 8 gives each row the same deal, so rows differ by their flags and not by the cards.
        auto game = c.finished ? tabletest::finishedGame(8) : tabletest::playedGame(8, 20);
        game->setRematchState(c.rematchState);
        game->myGamePlayer()->setWantsRematch(c.wantsRematch);
        // A row with -1 keeps its game without a stored result. The rows with 0 and 2 store one,
        // and the status text of the row with 2 names the opponent who left.
        if (c.resultType >= 0) storeResult(*game, c.resultType, GameOutcomeWin);
        auto sheet = sheetFor(game);
        EXPECT_EQ(!sheet->o_rematchContainerView->isHidden(), c.rematchShown);
        EXPECT_EQ(!sheet->o_surrenderContainerView->isHidden(), c.surrenderShown);
        EXPECT_EQ(!sheet->o_declineRematchButton->isHidden(), c.declineShown);
        EXPECT_EQ(sheet->o_rematchLabel->text(), c.label);
        EXPECT_EQ(title(*sheet->o_confirmRematchButton), c.confirm);
    }
}

// The same two buttons are pressed before and after the sheet changes from the question to the
// waiting form. The delegate notes calls in order, so one comparison at the end shows both what
// each press meant in its form and that no press was reported twice.
TEST_F(EndSheetTest, TheButtonsTellTheDelegateAndAStatusFormNeverGivesTheQuestionBack) {
    auto game = tabletest::finishedGame(8);
    game->setRematchState(1);
    auto sheet = sheetFor(game);
    sheet->o_confirmRematchButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    sheet->o_declineRematchButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    // From here the confirm button reports "ok" instead of "rematch yes", and the decline button
    // "quit" instead of "rematch no". The presses above must come first, because the question form
    // is not expected to return.
    sheet->waitingForOpponentDecision();
    sheet->o_confirmRematchButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    sheet->o_declineRematchButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"rematch yes", "rematch no", "ok", "quit"}));
    // The decline button's title has changed along with its meaning, so what the player reads
    // matches the "quit" the delegate gets.
    EXPECT_EQ(title(*sheet->o_declineRematchButton), "Leave");
}

// Goes through the surrender twice, first cancelled and then confirmed. The game's rematch state
// is checked beside the delegate's calls, since a cancelled surrender must leave both untouched:
// state 0 and no call, then state 3 and one call.
TEST_F(EndSheetTest, ASurrenderGoesToTheDelegateOnlyOnceTheAlertIsConfirmed) {
    auto game = tabletest::playedGame(8, 20);
    auto sheet = sheetFor(game);
    sheet->presentInView(host, false, 1, nullptr);
    sheet->o_surrenderButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    // Half a second passes after each press and each answer before anything is checked, so the
    // alert has time to come up or go away.
    advance(0.5);
    ASSERT_TRUE(platform::ui::AlertView::topAlertView());
    ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(0));  // cancel
    advance(0.5);
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_EQ(game->rematchState(), 0);
    // The second press also shows that cancelling leaves the button usable. The single "surrender"
    // expected below then belongs to this round alone.
    sheet->o_surrenderButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    advance(0.5);
    ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(1));
    advance(0.5);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"surrender"}));
    EXPECT_EQ(game->rematchState(), 3);
}

// State 3 puts the footer in a status form, where the confirm button reads "OK". The label's right
// edge is compared with the button's left edge; both frames have to be measured in the same parent
// view for the ten points to mean anything.
TEST_F(EndSheetTest, AStatusTextEndsTenPointsLeftOfItsOKButton) {
    auto game = tabletest::finishedGame(8);
    game->setRematchState(3);
    auto sheet = sheetFor(game);
    EXPECT_DOUBLE_EQ(sheet->o_rematchLabel->frame().maxX(), sheet->o_confirmRematchButton->frame().minX() - 10);
}

// When the counted score differs from the played one, both are shown, mirrored about the middle of
// the sheet. With 12 counted and 30 played, for example, the local side would read "12 (30)" and
// the opponent's "(30) 12". Where the two are equal, the plain number stands alone.
TEST_F(EndSheetTest, AClosedGameTheLocalPlayerLeftShowsTheCountedScoreBesideThePlayedOne) {
    auto game = tabletest::playedGame(8, 30);
    game->setRematchState(3);
    // The played scores are read from the seats before the result is stored, so the expected texts
    // set the table's own figures against the result's counted ones.
    const long mine = long(game->myGamePlayer()->currentScore());
    const long theirs = long(game->opponentGamePlayer()->currentScore());
    auto result = storeResult(*game, GameResultTypeLocalPlayerLeft, GameOutcomeLoss);
    auto sheet = sheetFor(game);
    EXPECT_EQ(sheet->o_rematchLabel->text(), "You left the game.");
    // The expectation branches because the counted score depends on the result: a side whose
    // counted score equals the played one must show no brackets. Each side is decided for itself.
    const std::string expectedMine = result->localScoreForStats() != mine
                                         ? std::to_string(result->localScoreForStats()) + " (" + std::to_string(mine) + ")"
                                         : std::to_string(mine);
    const std::string expectedTheirs =
        result->opponentScoreForStats() != theirs
            ? "(" + std::to_string(theirs) + ") " + std::to_string(result->opponentScoreForStats())
            : std::to_string(theirs);
    EXPECT_EQ(sheet->o_myScoreLabel->text(), expectedMine);
    EXPECT_EQ(sheet->o_opponentScoreLabel->text(), expectedTheirs);
}

// Follows one finished game from the badges on the sheet, through the graph, to the overlay that
// shows the reached goals. The counterpart below, where the board button cuts the graph short,
// expects the overlay to stay away.
TEST_F(EndSheetTest, AGraphThatRanToItsEndHandsTheReachedGoalsToTheOverlays) {
    auto overlays = VNHLevelAchievementViewController::levelOverlayController();
    // The overlay controller is shared between tests, so what an earlier one queued is dropped
    // first. The same call at the end keeps this test's goal from showing up in a later one.
    overlays->clearQueueAndCancelDisplay();
    // The overlays need a view controller to display in. This one stands in for the table and uses
    // the test's host view, the same view the sheet is presented in.
    auto table = std::make_shared<platform::ui::ViewController>();
    table->setView(host);
    overlays->setViewControllerToDisplayIn(table);
    auto game = tabletest::finishedGame(8);
    game->setRematchState(1);
    withStoredPlayers(*game);
    // Takes whichever goal the manager lists last, so the test does not depend on a goal's name.
    // back() needs the list to have at least one entry.
    const auto goal = VNHAchievementManager::allAchievementIdentifiers().back();
    storeResult(*game, GameResultTypePlayedOut, GameOutcomeWin, diffWithAchieved({goal}));
    auto sheet = sheetFor(game);
    EXPECT_FALSE(sheet->o_badgeMyAchievedAchievementsButton->isHidden());
    EXPECT_FALSE(sheet->o_badgeMyLevelDidChangeButton->isHidden());
    EXPECT_FALSE(sheet->o_badgeMySkillShieldDidChangeButton->isHidden());  // 0.35 → 0.45 crosses 0.4
    // The opponent's skill is 0.5 before and after, so no grade is crossed and the badge stays
    // hidden.
    EXPECT_TRUE(sheet->o_badgeOpponentSkillShieldDidChangeButton->isHidden());
    EXPECT_EQ(sheet->o_opponentSkillChangeLabel->text(), VNHPlayer::playerSkillNumberFormatter().stringFromNumber(0.0))
        << "no change has no sign";
    sheet->presentInView(host, false, 1, nullptr);
    EXPECT_EQ(sheet->animationState(), VNHGameEndAnimationStateRunning);
    // Six seconds are enough for the graph to reach its end by itself. Being cut short would lead
    // to the Done state instead of the Achievements state expected next.
    runFor(6);
    EXPECT_EQ(sheet->animationState(), VNHGameEndAnimationStateAchievements);
    // The overlay's level is the 2 that diffWithAchieved gives as the level before the game, not
    // the 3 reached after it.
    EXPECT_EQ(overlays->level(), 2);
    EXPECT_TRUE(overlays->isShown());
    // The results count as seen once the graph has run through and the goals have been handed
    // over.
    EXPECT_TRUE(game->myGamePlayer()->hasSeenResults());
    overlays->clearQueueAndCancelDisplay();
}

// The change a game made to each skill, under the scores: signed for a
// skill that is known (a change that shows as zero has no sign), the
// sheet's dash for one that is not (an online player whose statistics the
// service has not told), which also keeps its shield unknown and its badge
// away.
TEST_F(EndSheetTest, TheSkillChangeShowsSignedWhenTheSkillIsKnownAndAsTheDashWhenNot) {
    // The table varies the opponent's side alone; the local player keeps the 0.35 to 0.45 of
    // diffWithAchieved. One persona serves several rows, as the figures come from the record
    // stored with each row's game.
    auto players = VNHPlayerManager::playerManager();
    auto unknown = VNHPlayerManager::freshlyInsertedPlayer();
    unknown->setPlayerID("G:stranger");
    unknown->setName("Stranger");
    // The unknown status is what makes this player's skill unknown. The row still stores 0.5
    // before and after, so the dash must come from the status and not from missing numbers.
    unknown->ensuredPlayerStatsRecord()->setPlayerStatsStatus(PlayerStatsStatusUnknown);
    const std::string dash = VNHPlayer::unknownSkillLocalizedDisplayString();
    // Expected texts go through the same formatter as the sheet's, so they do not depend on how
    // the current language writes a percentage.
    const auto& percent = VNHPlayer::playerSkillNumberFormatter();
    // The sign is added in front of the formatted size of the change: 0.65 to 0.62 gives "-" and
    // 0.03, while 0.38 to 0.42 gives "+" and 0.04 and crosses 0.4, which brings the badge. From
    // 0.5 to 0.4996 the change is 0.0004, or 0.04 percent; it shows as zero and so must carry no
    // minus.
    struct Case {
        const char* name;
        std::shared_ptr<VNHPlayer> opponent;
        double before, after;
        std::string change, skill;
        bool badge;
    } cases[] = {
        {"a persona that lost skill", players->playerForPlayerID("AI:M2"), 0.65, 0.62, "-" + percent.stringFromNumber(0.03),
         percent.stringFromNumber(0.62), false},
        {"a persona whose skill crossed a grade", players->playerForPlayerID("AI:M2"), 0.38, 0.42,
         "+" + percent.stringFromNumber(0.04), percent.stringFromNumber(0.42), true},
        {"a persona whose skill stayed", players->playerForPlayerID("AI:M2"), 0.5, 0.5, percent.stringFromNumber(0.0),
         percent.stringFromNumber(0.5), false},
        {"a skill at zero that a loss keeps there", players->playerForPlayerID("AI:M2"), 0.0, 0.0,
         percent.stringFromNumber(0.0), percent.stringFromNumber(0.0), false},
        {"a change below the figure's last digit", players->playerForPlayerID("AI:M2"), 0.5, 0.4996,
         percent.stringFromNumber(0.0), percent.stringFromNumber(0.4996), false},
        {"an online player of unknown skill", unknown, 0.5, 0.5, dash, dash, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto game = tabletest::finishedGame(8);
        game->setRematchState(1);
        withStoredPlayers(*game, c.opponent);
        // Copies the dictionary out in the same statement, while the temporary value that holds it
        // still exists. The two opponent keys are then replaced in the copy and the local player's
        // entries stay.
        platform::Dictionary diff = *diffWithAchieved({}).asDictionary();
        diff["opponentSkillBefore"] = platform::Value(c.before);
        diff["opponentSkillAfter"] = platform::Value(c.after);
        storeResult(*game, GameResultTypePlayedOut, GameOutcomeWin, platform::Value(diff));
        auto sheet = sheetFor(game);
        // The change label is shown even when the skill is unknown, because the dash stands in it.
        // The trend view below is what disappears in that case.
        EXPECT_FALSE(sheet->o_opponentSkillChangeLabel->isHidden());
        EXPECT_EQ(sheet->o_opponentSkillChangeLabel->text(), c.change);
        EXPECT_EQ(sheet->o_opponentSkillLabel->text(), c.skill);
        EXPECT_EQ(sheet->o_badgeOpponentSkillShieldDidChangeButton->isHidden(), !c.badge);
        EXPECT_EQ(sheet->o_opponentTrendView->isHidden(), c.skill == dash);
        EXPECT_EQ(sheet->o_mySkillChangeLabel->text(), "+" + percent.stringFromNumber(0.1)) << "the local player's, beside it";
    }
}

// Cuts the graph short after 0.3 seconds. The stored result holds a goal just as in the test where
// the graph runs to its end, so the empty queue at the end is due to the button and not to a lack
// of goals.
TEST_F(EndSheetTest, TheBoardButtonWhileTheGraphDrawsFinishesItAtOnceAndQueuesNoGoals) {
    auto overlays = VNHLevelAchievementViewController::levelOverlayController();
    overlays->clearQueueAndCancelDisplay();
    auto game = tabletest::finishedGame(8);
    game->setRematchState(1);
    storeResult(*game, GameResultTypePlayedOut, GameOutcomeWin,
                diffWithAchieved({VNHAchievementManager::allAchievementIdentifiers().back()}));
    auto sheet = sheetFor(game);
    sheet->presentInView(host, false, 1, nullptr);
    runFor(0.3);
    // Stops the test if the graph is not still drawing; the press would otherwise show nothing
    // about cutting it short.
    ASSERT_EQ(sheet->animationState(), VNHGameEndAnimationStateRunning);
    sheet->o_showBoardButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    // The delegate hears of the press at once, before any time has passed for the paper to leave.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"board"}));
    runFor(1);
    // The state must be Done and not Achievements, since the latter is where a graph that ran to
    // its end hands its goals to the overlays.
    EXPECT_EQ(sheet->animationState(), VNHGameEndAnimationStateDone);
    EXPECT_FALSE(overlays->isShown());
    EXPECT_TRUE(overlays->achievementQueue().empty());
    // The paper has gone, and its container with it once the host let go of it.
    EXPECT_EQ(sheet->transitionContainerView(), nullptr);
    // The sheet must be out of the view tree too, or it would still cover the board the player
    // asked to see.
    EXPECT_EQ(sheet->superview(), nullptr);
}

// Takes the sharing picture of a running game, whose surrender footer is showing. Two things are
// checked: the flags of the hidden controls are back as they were, and the pixels where the
// surrender button stands look like plain paper.
TEST_F(EndSheetTest, ThePictureLeavesOutButtonsAndFootersAndPutsTheirFlagsBack) {
    auto game = tabletest::playedGame(8, 20);
    auto sheet = sheetFor(game);
    const std::vector<platform::ui::ViewRef> controls{sheet->o_shareButton, sheet->o_showBoardButton,
                                                      sheet->o_surrenderContainerView, sheet->o_rematchContainerView,
                                                      sheet->o_showAchievementInformationButton};
    // One control is hidden beforehand on purpose. If the picture code simply showed everything
    // again afterwards, this flag would come back as false and the comparison would fail.
    sheet->o_showAchievementInformationButton->setHidden(true);
    std::vector<bool> before;
    for (auto& v : controls) before.push_back(v->isHidden());
    const auto picture = sheet->sharingImage();
    ASSERT_TRUE(picture);
    std::vector<bool> after;
    for (auto& v : controls) after.push_back(v->isHidden());
    EXPECT_EQ(after, before);
    // Taking the picture must leave no background colour behind on the sheet.
    EXPECT_EQ(sheet->backgroundColor(), std::nullopt);
    // The footer's place shows the paper, not the surrender button: compare with the paper's picture there.
    const double s = picture->scale();
    const uint32_t atButton = picture->pixelAt(int(sheet->o_surrenderButton->frame().midX() * s + 10 * s),
                                               int((338 + sheet->o_surrenderButton->frame().midY()) * s));
    // The reference is a spot of bare paper. Frames and these coordinates are in points while
    // pixelAt takes pixels, hence the factor s on each of them.
    const uint32_t paper = picture->pixelAt(int(150 * s), int(392 * s));
    // Compares the four 8-bit channels of the two pixels one by one, at shifts 0, 8, 16 and 24. A
    // difference of up to 8 passes, so the paper need not be perfectly even; a failure prints the
    // shift of the channel.
    for (int shift = 0; shift < 32; shift += 8)
        EXPECT_NEAR(int((atButton >> shift) & 0xFF), int((paper >> shift) & 0xFF), 8) << shift;
}

// Shares the same result twice by mail: first into a folder that can be written, then with a file
// in the folder's place. The second round depends on the first one's alert being answered and on
// the sheet still being presented.
TEST_F(EndSheetTest, ChoosingAnActivityWritesItsTextAndThePictureAndCopiesTheText) {
    auto game = tabletest::finishedGame(8);
    game->setRematchState(1);
    auto sheet = sheetFor(game);
    sheet->presentInView(host, false, 1, nullptr);
    sheet->o_shareButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);  // cuts the graph short
    runFor(1);
    auto chooser = sheet->shareSheet();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->superview(), host);
    std::vector<std::string> types;
    for (const auto& a : chooser->activities()) types.push_back(a.type);
    // The order counts as well as the set, as this is the order in which the chooser offers the
    // activities.
    EXPECT_EQ(types, (std::vector<std::string>{UIActivityTypePostToTwitter, UIActivityTypePostToFacebook, UIActivityTypeMail,
                                               UIActivityTypeMessage}));
    chooser->buttonForActivityType(UIActivityTypeMail)->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    // Checked without letting time pass: the chooser leaves as soon as an activity is chosen.
    EXPECT_EQ(chooser->superview(), nullptr);
    const auto items = game->textActivityItem();
    // The text differs by activity, so the pasteboard must hold the one listed for mail.
    EXPECT_EQ(platform::ui::Pasteboard::generalPasteboard().string(), items.at(UIActivityTypeMail));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(VNHSharedResultsDirectory()))
        files.push_back(entry.path().filename().string());
    // One choice writes exactly two files, the text and the picture. The count holds only if the
    // folder was empty or absent before the choice.
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files) {
        const auto bytes = platform::readFile(platform::appendPathComponent(VNHSharedResultsDirectory(), f));
        ASSERT_TRUE(bytes);
        // The text file must match the mail text byte for byte. The other file must end in
        // "-Mail.jpg" and begin with 0xFF 0xD8, the two bytes that open a JPEG file, so a picture
        // in another format under that name would fail.
        if (f.ends_with(".txt")) EXPECT_EQ(std::string(bytes->begin(), bytes->end()), items.at(UIActivityTypeMail));
        else EXPECT_TRUE(f.ends_with("-Mail.jpg") && bytes->size() > 2 && (*bytes)[0] == 0xFF && (*bytes)[1] == 0xD8) << f;
    }
    // The player is told what went where.
    auto told = platform::ui::AlertView::topAlertView();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->title(), platform::localized("SHARE_WRITTEN_TITLE"));
    // The message has to name the folder and, in the loop below, both files. It is searched and
    // not compared whole, because the file names are read from the folder.
    EXPECT_NE(told->message().find(VNHSharedResultsDirectory()), std::string::npos) << told->message();
    for (const auto& f : files) EXPECT_NE(told->message().find(f), std::string::npos) << f << " in " << told->message();
    // This alert has to go before the second round, where topAlertView must return the failure
    // alert and not this one.
    ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(0));
    runFor(1);

    // Where nothing can be written (a file stands where the folder goes), the
    // player is told so, in the table's words, and nothing counts as shared.
    platform::ui::Pasteboard::generalPasteboard().setString("before");
    // The folder goes first, with the two files in it, because a plain file can take its path only
    // once the path is free.
    ASSERT_TRUE(platform::removeItem(VNHSharedResultsDirectory()));
    ASSERT_TRUE(platform::writeFileAtomically(VNHSharedResultsDirectory(), std::string_view("in the way")));
    sheet->o_shareButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    runFor(1);
    ASSERT_TRUE(sheet->shareSheet());
    sheet->shareSheet()->buttonForActivityType(UIActivityTypeMail)->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    told = platform::ui::AlertView::topAlertView();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->title(), platform::localized("SHARE_NOT_WRITTEN_TITLE"));
    EXPECT_EQ(told->message(), "Your result could not be saved.\nCheck that\n" + VNHSharedResultsDirectory() +
                                   "\nis a folder (not a file) and that the app may write to it.");
    // The pasteboard was set to "before" just ahead of this round, so finding it unchanged shows
    // that the text is not copied when the writing fails.
    EXPECT_EQ(platform::ui::Pasteboard::generalPasteboard().string(), "before");
    ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(0));
}

// What the player reads when the result could not be saved: the folder once,
// the cause where the system's error tells one, and none of its own words.
TEST(ShareFailureMessage, NamesTheCauseInThePlayersLanguage) {
    // A full disk and a refused write each have a sentence of their own, and EACCES and EROFS
    // count alike as "not allowed". EIO stands for an error without a known cause and gives the
    // general advice to check the folder.
    const struct {
        const char* language;
        int code;
        const char* expected;
    } cases[] = {
        {"en", ENOSPC, "Your result could not be saved in the folder\n/home/x/Shared\nbecause the disk is full."},
        {"en", EACCES,
         "Your result could not be saved in the folder\n/home/x/Shared\nbecause the app is not allowed to write there."},
        {"en", EIO, "Your result could not be saved.\nCheck that\n/home/x/Shared\nis a folder (not a file) and that the "
                    "app may write to it."},
        {"de", ENOSPC, "Dein Ergebnis ließ sich nicht im Ordner\n/home/x/Shared\nspeichern, weil die Festplatte voll ist."},
        {"de", EROFS,
         "Dein Ergebnis ließ sich nicht im Ordner\n/home/x/Shared\nspeichern, weil die App dort nicht schreiben darf."},
        {"de", EIO, "Dein Ergebnis ließ sich nicht in\n/home/x/Shared\nspeichern. Prüfe, ob das ein Ordner (keine Datei) ist "
                    "und ob die App darin schreiben darf."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.code));
        platform::Bundle::main().setPreferredLocalizations({c.language});
        // As the file operations fill it in: the operation, the path and strerror's words.
        const auto error = platform::Error::withDescription(
            platform::kPosixErrorDomain, c.code, "cannot write /home/x/Shared/a.txt: " + std::string(std::strerror(c.code)));
        // The error's description contains a file path and strerror's words. An exact comparison
        // shows that neither gets into the message, whose folder comes from the second argument.
        EXPECT_EQ(VNHShareFailureMessage(error, "/home/x/Shared"), c.expected);
    }
    // The language belongs to the shared main bundle. The empty list takes the choice back, so
    // later tests do not run in German.
    platform::Bundle::main().setPreferredLocalizations({});
}

// Before the share chooser, an online player without an account name is
// asked which of the desktop's accounts names him; a local game's player is
// not asked, and without accounts only "no identity" is offered.
TEST_F(EndSheetTest, SharingFirstAsksAnOnlinePlayerWhichAccountNamesHim) {
    using platform::ui::ActionSheet;
    // The account store reads its accounts from this file, so writing or removing it decides what
    // a row's player can choose from.
    const auto accountsFile = platform::AccountStore::accountsFilePath(platform::kAccountTypeIdentifierTwitter);
    const std::string noIdentity = platform::localized("OPTIONS_VIEW_OPTION_NO_IDENTITY");
    struct Case {
        const char* name;
        const char* playerID;  // the local seat's player
        const char* accounts;  // the accounts file, or none
        std::vector<std::string> offered;  // empty: not asked
        long choice;
        const char* chosenName;
    } cases[] = {
        {"a local game", nullptr, "@alice_x\n", {}, 0, ""},
        {"online, with an account", "G:alice", "@alice_x\n", {noIdentity, "@alice_x"}, 1, "alice_x"},
        {"online, no accounts", "G:bob", nullptr, {noIdentity}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the row before left behind. The return value is not looked at, since the
        // file may well not exist.
        platform::removeItem(accountsFile);
        if (c.accounts) {
            // The folder is the path up to its last slash; it has to exist before the file can be
            // written into it.
            ASSERT_TRUE(platform::createDirectory(accountsFile.substr(0, accountsFile.rfind('/'))));
            ASSERT_TRUE(platform::writeFileAtomically(accountsFile, std::string_view(c.accounts)));
        }
        auto players = VNHPlayerManager::playerManager();
        // A name chosen in one row is kept on the player and would count as already known in the
        // next. Without this, "alice_x" from the second row would keep the third from being asked.
        players->myPlayer()->setTwitterUserName("");
        auto game = tabletest::finishedGame(8);
        game->setRematchState(1);
        withStoredPlayers(*game);
        // A row with a player id becomes an online game: type 1, with a new player in the local
        // seat. The name chosen is still expected on the manager's own player, which is where it
        // is read below.
        if (c.playerID) {
            auto me = VNHPlayerManager::freshlyInsertedPlayer();
            me->setPlayerID(c.playerID);
            game->setGameType(1);
            game->myGamePlayer()->setPlayer(me);
        }
        auto sheet = sheetFor(game);
        sheet->presentInView(host, false, 1, nullptr);
        sheet->o_shareButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
        runFor(1);  // the graph finishes at once, then the chooser asks the account store
        // The account question is worked on away from the main loop. Waiting for that work to end
        // and then running the loop again lets the answer arrive; looking earlier could mistake a
        // slow question for none.
        platform::dispatch::waitForGlobalIdle();
        runFor(1);
        const auto sheets = ActionSheet::visibleActionSheets();
        if (c.offered.empty()) {
            EXPECT_TRUE(sheets.empty());
        } else {
            ASSERT_EQ(sheets.size(), 1u);
            std::vector<std::string> offered;
            for (long i = 0; i < sheets.back()->numberOfButtons(); ++i) offered.push_back(*sheets.back()->buttonTitleAtIndex(i));
            // Compares titles and order, since the choice below is an index into this very list: 1
            // picks "@alice_x" and 0 picks no identity.
            EXPECT_EQ(offered, c.offered);
            EXPECT_FALSE(sheet->shareSheet()) << "the share chooser waits for the answer";
            sheets.back()->dismissWithClickedButtonIndex(c.choice, false);
            runFor(1);
        }
        // Asked or not, the player ends at the share chooser.
        ASSERT_TRUE(sheet->shareSheet());
        EXPECT_EQ(sheet->shareSheet()->superview(), host);
        // The name is stored without its "@": choosing "@alice_x" gives "alice_x". Choosing no
        // identity leaves the name empty.
        EXPECT_EQ(players->myPlayer()->twitterUserName(), c.chosenName);
        // Closes the chooser with no activity chosen, so this test shares nothing.
        sheet->shareSheet()->choose(std::nullopt);
        // Loops over a copy of the subviews, because removing a view changes the host's own list.
        // The next row then starts with an empty host.
        for (const auto& v : std::vector<platform::ui::ViewRef>(host->subviews())) v->removeFromSuperview();
    }
}

// Counts the tag by searching on from one character past each hit, so a tag added both by the
// sheet and by the game's own text would show as 2.
TEST_F(EndSheetTest, TheTweetTextCarriesTheAppTagOnce) {
    auto game = tabletest::finishedGame(8);
    const std::string text = VNHGameEndAndInformationView::tweetComposerInitialText(*game);
    size_t tags = 0;
    for (size_t at = text.find("#Expeditions"); at != std::string::npos; at = text.find("#Expeditions", at + 1)) ++tags;
    EXPECT_EQ(tags, 1u) << text;
    EXPECT_EQ(text, game->tweetText());
}

// In a local game the button turns the paper over: the sheet leaves its parent, and the goals view
// is the one child left in the flip container.
TEST_F(EndSheetTest, TheAchievementsButtonOfALocalGameTurnsThePaperToTheGoals) {
    auto sheet = presentedFinishedSheet();
    auto game = sheet->gameState();
    ASSERT_FALSE(sheet->isAchievementButtonTargetGameCenterAchievements());
    sheet->o_showAchievementInformationButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    runFor(1);
    EXPECT_EQ(sheet->superview(), nullptr);
    ASSERT_EQ(sheet->flipContainerView()->subviews().size(), 1u);
    auto back = sheet->flipContainerView()->subviews().front();
    EXPECT_STREQ(back->className(), "VNHGameAchievementInformationView");
    // The same sheet answers differently once its game counts as online, so the button's target is
    // worked out from the game when asked and not fixed when the sheet is made.
    game->setGameType(1);
    EXPECT_TRUE(sheet->isAchievementButtonTargetGameCenterAchievements());
}

// An online game's achievements button asks the table to show the game
// service's achievements screen, and only for a player signed in to the
// service; its Done button closes it.
TEST_F(EndSheetTest, TheAchievementsButtonOfAnOnlineGameShowsTheServicesAchievementsWhenSignedIn) {
    screenstest::SharedServiceSession service("alice");
    // The signed-out round has to come first, because the session is not signed out again between
    // the rounds.
    for (bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in" : "signed out");
        if (signedIn) {
            ASSERT_TRUE(service.signIn());
        }
        auto game = tabletest::finishedGame(8);
        game->setGameType(1);
        game->setRematchState(1);
        auto sheet = sheetFor(game);
        // Both rounds use the same delegate, so screens noted in an earlier round would upset the
        // count below.
        delegate->presented.clear();
        sheet->presentInView(host, false, 1, nullptr);
        runFor(6);
        ASSERT_TRUE(sheet->isAchievementButtonTargetGameCenterAchievements());
        EXPECT_EQ(sheet->o_showAchievementInformationButton->isHidden(), !signedIn);
        // Calls the action directly and not through the button, which is hidden in the signed-out
        // round. So the action itself must refuse to show anything there, not just the button stay
        // out of reach.
        sheet->showAchievementInformationAction();
        runFor(1);
        ASSERT_EQ(delegate->presented.size(), signedIn ? 1u : 0u);
        EXPECT_TRUE(sheet->superview()) << "the paper is not turned over";
        if (signedIn) {
            auto screen = std::dynamic_pointer_cast<platform::gamekit::GameCenterViewController>(delegate->presented[0]);
            ASSERT_TRUE(screen);
            EXPECT_EQ(screen->viewState(), platform::gamekit::GameCenterViewControllerStateAchievements);
            // Shown by a presenter, the Done button takes it away again.
            auto presenter = std::make_shared<platform::ui::ViewController>();
            platform::ui::ViewController::setRootViewController(*window, presenter);
            presenter->presentViewController(screen, false, nullptr);
            runFor(1);
            ASSERT_EQ(presenter->presentedViewController(), screen);
            screen->done();
            runFor(1);
            EXPECT_EQ(presenter->presentedViewController(), nullptr);
        }
        // Takes the sheet and whatever is left in the host away, so that the next round presents
        // into an empty view.
        sheet->dismissAnimated(false, nullptr);
        for (const auto& v : std::vector<platform::ui::ViewRef>(host->subviews())) v->removeFromSuperview();
    }
}

// What VoiceOver says of the result under the scores, put together from the
// tables in each language: counts in their case ("einen Punkt", "mit einem
// Punkt Vorsprung", "mit 21 Punkten Rückstand"), a name that starts a
// sentence capitalised, the persona spoken by the name the speech engine reads.
TEST_F(EndSheetTest, TheSpokenResultReadsAsASentenceInEachLanguage) {
    // Cards worth exactly the score, laid in yellow: 20 to break even, then the rest.
    const auto giveScore = [](VNHGamePlayer& seat, int score) {
        // Empties the five expeditions first, so that the cards already on the table add nothing
        // to the score. The inner loop runs over a copy of the cards, since removing one changes
        // the stack's own list.
        for (uint8_t type = 0; type < 5; ++type) {
            auto& stack = seat.expeditionStackForExpeditionType(type);
            for (const VNHCard* card : std::vector<const VNHCard*>(stack.cards())) stack.removeCard(card);
            stack.recalculateExpeditionValue();
        }
        // The cards' values less 20 give the score, with yA worth ten: y2, y9 and yA make 21, so 1
        // point; y3 in place of y2 makes 22, so 2; the six cards of the last entry make 41, so 21.
        // For 0 no card is laid, as an expedition not begun costs nothing. A score without an
        // entry makes at() throw, so a new case needs a new entry here.
        static const std::map<int, std::vector<const char*>> laid = {
            {0, {}}, {1, {"y2", "y9", "yA"}}, {2, {"y3", "y9", "yA"}}, {21, {"y3", "y4", "y7", "y8", "y9", "yA"}}};
        auto& yellow = seat.expeditionStackForExpeditionType(0);
        for (const char* id : laid.at(score)) yellow.addCard(VNHCard::cardForIdentifier(id));
        yellow.recalculateExpeditionValue();
        // Confirms the card sums against the game's own count, so a wrong entry in the map shows
        // here and not as a puzzling sentence later.
        ASSERT_EQ(seat.currentScore(), score);
    };
    // A null name means that the opponent is a persona whose name is looked up under its id; a
    // given name is used as it stands. The index into spoken is the same as the one into
    // languages, so the two orders must agree.
    struct Case {
        bool over;
        int mine, theirs;
        const char* id;  // the opponent's player id; its name is the table's
        const char* name;
        const char* spoken[2];  // en, de
    };
    // The rows pair each ending with the counts that change its grammar: 1 needs the singular, 0
    // the plural. A finished game tells who won and by how much, or that it was a tie; a running
    // one tells the lead, here 21 - 2 = 19. At 0:0 a running game has no leader and the sentence
    // about the lead is left out.
    const Case cases[] = {
        {true, 21, 0, "AI:T1", nullptr,
         {"You have 21 points, von Hallendrup has 0 points. You won against von Hallendrup by 21 points.",
          "Du hast 21 Punkte, von Hallendrup hat 0 Punkte. Du hast gegen von Hallendrup mit 21 Punkten Vorsprung "
          "gewonnen."}},
        {true, 1, 0, "AI:M2", nullptr,
         {"You have 1 point, Doctor Halvik has 0 points. You won against Doctor Halvik by 1 point.",
          "Du hast einen Punkt, Doktor Halvik hat 0 Punkte. Du hast gegen Doktor Halvik mit einem Punkt Vorsprung "
          "gewonnen."}},
        {true, 0, 1, "G:jonas", "Jonas",
         {"You have 0 points, Jonas has 1 point. You lost to Jonas by 1 point.",
          "Du hast 0 Punkte, Jonas hat einen Punkt. Du hast gegen Jonas mit einem Punkt R\u00fcckstand verloren."}},
        {true, 0, 21, "AI:T1", nullptr,
         {"You have 0 points, von Hallendrup has 21 points. You lost to von Hallendrup by 21 points.",
          "Du hast 0 Punkte, von Hallendrup hat 21 Punkte. Du hast gegen von Hallendrup mit 21 Punkten R\u00fcckstand "
          "verloren."}},
        {true, 2, 2, "AI:1", nullptr,
         {"You have 2 points, Ms. Quennel has 2 points. You tied with Ms. Quennel.",
          "Du hast 2 Punkte, Frau Quennel hat 2 Punkte. Unentschieden gegen Frau Quennel."}},
        // While the game runs, the lead; a sentence that starts with the name starts with a capital.
        {false, 2, 21, "AI:T1", nullptr,
         {"You have 2 points, von Hallendrup has 21 points. Von Hallendrup leads by 19 points.",
          "Du hast 2 Punkte, von Hallendrup hat 21 Punkte. Von Hallendrup f\u00fchrt mit 19 Punkten Vorsprung."}},
        {false, 1, 0, "AI:1", nullptr,
         {"You have 1 point, Ms. Quennel has 0 points. You lead by 1 point.",
          "Du hast einen Punkt, Frau Quennel hat 0 Punkte. Du f\u00fchrst mit einem Punkt Vorsprung."}},
        {false, 0, 0, "AI:M2", nullptr,
         {"You have 0 points, Doctor Halvik has 0 points.", "Du hast 0 Punkte, Doktor Halvik hat 0 Punkte."}},
    };
    const char* const languages[] = {"en", "de"};
    for (int language = 0; language < 2; ++language) {
        platform::Bundle::main().setPreferredLocalizations({languages[language]});
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(languages[language]) + " " + std::to_string(c.mine) + ":" +
                         std::to_string(c.theirs) + (c.over ? " over" : " running"));
            auto game = c.over ? tabletest::finishedGame(8) : tabletest::playedGame(8, 20);
            // Looked up inside the language loop, after the language is set, because the name
            // itself is translated: "AI:M2" is Doctor Halvik in English and Doktor Halvik in
            // German.
            const std::string name = c.name ? c.name : platform::Bundle::main().localizedString(c.id);
            game->opponentGamePlayer()->setPlayer(std::make_shared<tabletest::Record>(c.id, name, false));
            // Both seats get their scores before the sheet is made, since the label is read
            // straight after sheetFor without the sheet being presented.
            giveScore(*game->myGamePlayer(), c.mine);
            giveScore(*game->opponentGamePlayer(), c.theirs);
            auto sheet = sheetFor(game);
            EXPECT_EQ(platform::ui::accessibilityLabel(*sheet->o_vsLabel), c.spoken[language]);
        }
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

// The achievements a game earned are counted as achievements (German: one as
// "einen Erfolg"), then spoken one sentence each, each with one full stop.
TEST_F(EndSheetTest, TheEarnedAchievementsAreCountedAndSpokenOneSentenceEach) {
    // One and two goals in each language cover singular and plural. The closing sentence about a
    // new level comes from diffWithAchieved, which goes from level 2 to 3 in each row.
    const struct {
        const char* language;
        std::vector<std::string> earned;
        const char* spoken;
    } cases[] = {
        {"en", {"VNHScore1", "VNHPointDifference1"},
         "You earned 2 achievements: Forty Points. Done: you won a game with at least 40 points. "
         "Clear Lead. Done: you won a game by more than 20 points. You reached a new level."},
        {"en", {"VNHScore1"},
         "You earned 1 achievement: Forty Points. Done: you won a game with at least 40 points. You reached a new level."},
        {"de", {"VNHScore1", "VNHPointDifference1"},
         "Du hast 2 Erfolge erzielt: Vierzig Punkte. Geschafft: Du hast ein Spiel mit mindestens 40 Punkten "
         "gewonnen. Klarer Vorsprung. Geschafft: Du hast ein Spiel mit mehr als 20 Punkten Vorsprung gewonnen. "
         "Du hast eine neue Stufe erreicht."},
        {"de", {"VNHScore1"},
         "Du hast einen Erfolg erzielt: Vierzig Punkte. Geschafft: Du hast ein Spiel mit mindestens 40 Punkten "
         "gewonnen. Du hast eine neue Stufe erreicht."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.earned.size()));
        platform::Bundle::main().setPreferredLocalizations({c.language});
        VNHAchievementManager::resetSharedInstance();  // it reads the descriptions of the language
        auto game = tabletest::finishedGame(8);
        storeResult(*game, GameResultTypePlayedOut, GameOutcomeWin, diffWithAchieved(c.earned));
        auto sheet = sheetFor(game);
        const std::string spoken = platform::ui::accessibilityLabel(*sheet->o_vsLabel);
        // Searches for the passage instead of comparing the whole label, which can say more than
        // the achievements.
        EXPECT_NE(spoken.find(c.spoken), std::string::npos) << spoken;
        // A description that brings its own full stop must not get a second one when the sentences
        // are joined.
        EXPECT_EQ(spoken.find(".."), std::string::npos) << spoken;
    }
    platform::Bundle::main().setPreferredLocalizations({});
    // Comes after the language has been put back, so that the manager made next does not keep the
    // German descriptions for later tests.
    VNHAchievementManager::resetSharedInstance();
}

// The skill tab, spoken: each side named and told alike, the two kept apart by
// a semicolon, one full stop at the end.
TEST_F(EndSheetTest, TheSkillTabSpeaksBothSidesAlike) {
    // The histories and skills are set once on the stored players, ahead of both languages, so the
    // two sentences are made from the same numbers and differ in wording alone.
    auto players = VNHPlayerManager::playerManager();
    auto me = players->myPlayer();
    auto halvik = players->playerForPlayerID("AI:M2");
    me->ensuredPlayerStatsRecord()->setSkillChangeHistory(3);  // rising
    me->setCurrentSkill(0.45);
    halvik->ensuredPlayerStatsRecord()->setSkillChangeHistory(0);  // steady
    halvik->setCurrentSkill(0.62);
    // The skills 0.45 and 0.62 are spoken as 45.0% and 62.0%, each with its trend and shield.
    // German writes a comma and puts a no-break space before the percent sign, so an ordinary
    // space would fail the comparison.
    const struct {
        const char* language;
        const char* spoken;
    } cases[] = {
        {"en", "Skill: you 45.0%, rising, iron shield; Doctor Halvik 62.0%, steady, bronze shield."},
        {"de", "Können: du 45,0\u00a0%, steigend, Eisenschild; Doktor Halvik 62,0\u00a0%, gleichbleibend, Bronzeschild."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        platform::Bundle::main().setPreferredLocalizations({c.language});
        auto game = tabletest::finishedGame(8);
        withStoredPlayers(*game, halvik);
        auto sheet = sheetFor(game);
        // The skill tab is the third segment, at index 2. Its label is read from the segment's
        // button, without the tab being selected.
        auto skill = sheet->segmentedPaperButton->buttonForSegementAtIndex(2);
        ASSERT_TRUE(skill);
        EXPECT_EQ(platform::ui::accessibilityLabel(*skill), c.spoken);
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

// The surrender footer asks what its button does: give up, claim the win, or leave.
TEST_F(EndSheetTest, TheSurrenderQuestionMatchesItsButton) {
    // Two running games from the same deal, one further on and one hardly begun, must give
    // different questions. Question and button title are checked as a pair, so that a change to
    // one without the other is noticed.
    auto game = tabletest::playedGame(8, 20);
    auto sheet = sheetFor(game);
    // The footer must be showing, as its texts mean nothing to the player otherwise.
    ASSERT_FALSE(sheet->o_surrenderContainerView->isHidden());
    // A local game that has begun: giving up counts as a loss.
    EXPECT_EQ(sheet->o_surrenderQuestionLabel->text(), "Give up this game?");
    EXPECT_EQ(title(*sheet->o_surrenderButton), "Give up");
    auto early = tabletest::playedGame(8, 1);
    auto earlySheet = sheetFor(early);
    EXPECT_EQ(earlySheet->o_surrenderQuestionLabel->text(), "Leave this game?");
    EXPECT_EQ(title(*earlySheet->o_surrenderButton), "Leave");
}

// Every text of the sheet, on each of its three tabs and in both languages,
// shows whole in its place and apart from its neighbours; the buttons' titles
// stay on their buttons. VNH_SCREENS_PICTURE_DIR=<folder> keeps a picture of
// each tab for a look by eye.
TEST_F(EndSheetTest, EveryTextShowsWholeAndApartOnEachTabInBothLanguages) {
    using namespace platform::ui;
    // The visible labels under a view, with their text's rectangle in the sheet.
    struct Shown {
        std::shared_ptr<Label> label;
        // In the coordinates of the side of the paper being checked, so that labels from different
        // containers can be compared.
        Rect text;
    };
    // Where a label's text stands: as wide as the text at the size it is
    // drawn at, placed by the label's alignment.
    const auto inkRect = [](const Label& l) {
        // Labels can be much wider than their words, and their frames may overlap without the
        // words touching. The checks for texts running together therefore use this narrower
        // rectangle and not the frame.
        const Rect r = l.textRectForBounds(l.bounds());
        TextStyle style = l.textStyle();
        // A label may draw its text smaller than its font says, so the measuring uses the size
        // really drawn.
        style.font = l.font()->withSize(l.displayedFontSize());
        // A single line is measured without a width limit and a wrapped text at the width it has.
        // The smaller of the two widths counts, as the text cannot stand outside its own
        // rectangle.
        const double w = std::min(r.width(), measureText(l.text(), style, l.numberOfLines() == 1 ? 0 : r.width()).width);
        // For a rectangle from 10 to 110 and a text 40 wide, x is 40 when centred, 70 when
        // right-aligned and 10 otherwise.
        const double x = l.textAlignment() == TextAlignment::Center  ? r.minX() + (r.width() - w) / 2
                         : l.textAlignment() == TextAlignment::Right ? r.maxX() - w
                                                                     : r.minX();
        return Rect(x, r.minY(), w, r.height());
    };
    // A std::function and not a plain lambda, because it calls itself for the subviews.
    std::function<void(const ViewRef&, View&, std::vector<Shown>&)> collect = [&](const ViewRef& v, View& sheet,
                                                                                   std::vector<Shown>& out) {
        // Skips the whole branch under a hidden or nearly transparent view: its labels may be
        // unhidden themselves and still not be seen.
        if (v->isHidden() || v->alpha() <= 0.01) return;
        if (auto label = std::dynamic_pointer_cast<Label>(v); label && !label->text().empty())
            out.push_back({label, label->convertRect(inkRect(*label), &sheet)});
        for (const auto& child : v->subviews()) collect(child, sheet, out);
    };
    // Signed in, the back of the paper offers all achievements too.
    screenstest::SharedServiceSession service("alice");
    ASSERT_TRUE(service.signIn());
    // The labels' texts on a side of the paper: whole, on their buttons, apart.
    const auto check = [&](const ViewRef& side, const std::string& picture) {
        // Frames are read next, so any layout still due after a change of tab has to happen first.
        host->layoutIfNeeded();
        std::vector<Shown> shown;
        collect(side, *side, shown);
        // Without a minimum, a side on which no labels were found would pass each check below.
        ASSERT_GT(shown.size(), 3u);
        for (size_t i = 0; i < shown.size(); ++i) {
            const Label& a = *shown[i].label;
            EXPECT_FALSE(a.isTextCutShort()) << "\"" << a.text() << "\" is cut short";
            // A button's title stays on its face, clear of the rim.
            if (auto button = std::dynamic_pointer_cast<Button>(a.superview())) {
                // The face is the button's bounds less 3 points at each edge. Only left and right
                // are checked, with 0.01 allowed for rounding.
                const Rect face = button->bounds().insetBy(3, 3);
                EXPECT_TRUE(a.frame().minX() >= face.minX() - 0.01 && a.frame().maxX() <= face.maxX() + 0.01)
                    << "\"" << a.text() << "\" spills over its button";
            }
            // Texts side by side keep a little room between them.
            for (size_t j = i + 1; j < shown.size(); ++j) {
                // Each text is widened by 1.5 points to the left and right, so two texts on one
                // line overlap as soon as less than 3 points lie between them. An overlap below
                // 0.5 is let pass, which makes the smallest gap allowed about 2.5 points. Nothing
                // is added above or below, so lines may stand close together.
                const Rect overlap = shown[i].text.insetBy(-1.5, 0).intersection(shown[j].text.insetBy(-1.5, 0));
                EXPECT_TRUE(overlap.isEmpty() || overlap.width() < 0.5 || overlap.height() < 0.5)
                    << "\"" << a.text() << "\" runs into \"" << shown[j].label->text() << "\"";
            }
        }
        // An unset or empty variable writes nothing. The picture is of the whole host and not only
        // of the side checked, and it is no part of the test's verdict.
        if (const char* dir = std::getenv("VNH_SCREENS_PICTURE_DIR"); dir && *dir) {
            auto image = render::imageOfView(*host, scale, true, LayerTree::Model);
            auto png = image ? image->pngData() : std::nullopt;
            if (png)
                std::ofstream(std::string(dir) + "/" + picture + ".png", std::ios::binary)
                    .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        }
    };
    const char* const languages[] = {"en", "de"};
    // One sheet per language goes through its three tabs and is then turned over. It is made after
    // the language is set, so that its texts come from that language's table.
    for (const char* language : languages) {
        platform::Bundle::main().setPreferredLocalizations({language});
        auto game = tabletest::finishedGame(8);
        game->setRematchState(1);
        withStoredPlayers(*game);
        storeResult(*game, GameResultTypePlayedOut, GameOutcomeWin, diffWithAchieved({}));
        auto sheet = sheetFor(game);
        sheet->presentInView(host, false, 1, nullptr);
        runFor(6);
        for (long tab = 0; tab < 3; ++tab) {
            SCOPED_TRACE(std::string(language) + " tab " + std::to_string(tab));
            sheet->segmentedPaperButton->selectSegmentAtIndex(tab);
            // The segment is selected in code, so the sheet's action is called here by hand to
            // bring up the tab's contents before they are checked.
            sheet->tabChangeAction(*sheet->segmentedPaperButton);
            check(sheet, "sheet-" + std::string(language) + "-" + std::to_string(tab));
        }
        // The back of the paper: the goals of the level.
        SCOPED_TRACE(std::string(language) + " goals");
        auto flip = sheet->flipContainerView();
        sheet->showAchievementInformationAction();
        runFor(1.5);
        // Once the paper has turned, the goals view is the one child left, so front() below is the
        // back of the paper and not the sheet.
        ASSERT_EQ(flip->subviews().size(), 1u);
        check(flip->subviews().front(), "sheet-" + std::string(language) + "-goals");
        for (const auto& v : std::vector<ViewRef>(host->subviews())) v->removeFromSuperview();
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

}  // namespace
