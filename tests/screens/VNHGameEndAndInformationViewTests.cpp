// The end-of-game sheet on screen: its footers and their buttons, the
// result animation and what cuts it short, the scores of a closed game, and
// sharing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "EndSheetTestSupport.h"
#include "foundation/DWKNSStringAdditions.h"
#include "model/DWKUIActivityAdditions.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ViewController.h"
#include "players/VNHAchievementManager.h"
#include "screens/ScreensTestSupport.h"
#include "platform/gamekit/GameCenterViewController.h"
#include "screens/VNHLevelAchievementViewController.h"
#include "screens/VNHResultSharing.h"

using namespace endsheettest;
namespace ControlEvent = platform::ui::ControlEvent;
namespace ControlStates = platform::ui::ControlStates;

namespace {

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

std::string title(const platform::ui::Button& b) { return b.titleForState(ControlStates::Normal).value_or(""); }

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
        auto game = c.finished ? tabletest::finishedGame(8) : tabletest::playedGame(8, 20);
        game->setRematchState(c.rematchState);
        game->myGamePlayer()->setWantsRematch(c.wantsRematch);
        if (c.resultType >= 0) storeResult(*game, c.resultType, GameOutcomeWin);
        auto sheet = sheetFor(game);
        EXPECT_EQ(!sheet->o_rematchContainerView->isHidden(), c.rematchShown);
        EXPECT_EQ(!sheet->o_surrenderContainerView->isHidden(), c.surrenderShown);
        EXPECT_EQ(!sheet->o_declineRematchButton->isHidden(), c.declineShown);
        EXPECT_EQ(sheet->o_rematchLabel->text(), c.label);
        EXPECT_EQ(title(*sheet->o_confirmRematchButton), c.confirm);
    }
}

TEST_F(EndSheetTest, TheButtonsTellTheDelegateAndAStatusFormNeverGivesTheQuestionBack) {
    auto game = tabletest::finishedGame(8);
    game->setRematchState(1);
    auto sheet = sheetFor(game);
    sheet->o_confirmRematchButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    sheet->o_declineRematchButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    sheet->waitingForOpponentDecision();
    sheet->o_confirmRematchButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    sheet->o_declineRematchButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"rematch yes", "rematch no", "ok", "quit"}));
    EXPECT_EQ(title(*sheet->o_declineRematchButton), "Leave");
}

TEST_F(EndSheetTest, ASurrenderGoesToTheDelegateOnlyOnceTheAlertIsConfirmed) {
    auto game = tabletest::playedGame(8, 20);
    auto sheet = sheetFor(game);
    sheet->presentInView(host, false, 1, nullptr);
    sheet->o_surrenderButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    advance(0.5);
    ASSERT_TRUE(platform::ui::AlertView::topAlertView());
    ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(0));  // cancel
    advance(0.5);
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_EQ(game->rematchState(), 0);
    sheet->o_surrenderButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    advance(0.5);
    ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(1));
    advance(0.5);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"surrender"}));
    EXPECT_EQ(game->rematchState(), 3);
}

TEST_F(EndSheetTest, AStatusTextEndsTenPointsLeftOfItsOKButton) {
    auto game = tabletest::finishedGame(8);
    game->setRematchState(3);
    auto sheet = sheetFor(game);
    EXPECT_DOUBLE_EQ(sheet->o_rematchLabel->frame().maxX(), sheet->o_confirmRematchButton->frame().minX() - 10);
}

TEST_F(EndSheetTest, AClosedGameTheLocalPlayerLeftShowsTheCountedScoreBesideThePlayedOne) {
    auto game = tabletest::playedGame(8, 30);
    game->setRematchState(3);
    const long mine = long(game->myGamePlayer()->currentScore());
    const long theirs = long(game->opponentGamePlayer()->currentScore());
    auto result = storeResult(*game, GameResultTypeLocalPlayerLeft, GameOutcomeLoss);
    auto sheet = sheetFor(game);
    EXPECT_EQ(sheet->o_rematchLabel->text(), "You left the game.");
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

TEST_F(EndSheetTest, AGraphThatRanToItsEndHandsTheReachedGoalsToTheOverlays) {
    auto overlays = VNHLevelAchievementViewController::levelOverlayController();
    overlays->clearQueueAndCancelDisplay();
    auto table = std::make_shared<platform::ui::ViewController>();
    table->setView(host);
    overlays->setViewControllerToDisplayIn(table);
    auto game = tabletest::finishedGame(8);
    game->setRematchState(1);
    const auto goal = VNHAchievementManager::allAchievementIdentifiers().back();
    storeResult(*game, GameResultTypePlayedOut, GameOutcomeWin, diffWithAchieved({goal}));
    auto sheet = sheetFor(game);
    EXPECT_FALSE(sheet->o_badgeMyAchievedAchievementsButton->isHidden());
    EXPECT_FALSE(sheet->o_badgeMyLevelDidChangeButton->isHidden());
    EXPECT_FALSE(sheet->o_badgeMySkillShieldDidChangeButton->isHidden());  // 0.35 → 0.45 crosses 0.4
    EXPECT_TRUE(sheet->o_badgeOpponentSkillShieldDidChangeButton->isHidden());
    EXPECT_EQ(sheet->o_opponentSkillChangeLabel->text().substr(0, 1), "-");  // no change shows as "-0"
    sheet->presentInView(host, false, 1, nullptr);
    EXPECT_EQ(sheet->animationState(), VNHGameEndAnimationStateRunning);
    runFor(6);
    EXPECT_EQ(sheet->animationState(), VNHGameEndAnimationStateAchievements);
    EXPECT_EQ(overlays->level(), 2);
    EXPECT_TRUE(overlays->isShown());
    EXPECT_TRUE(game->myGamePlayer()->hasSeenResults());
    overlays->clearQueueAndCancelDisplay();
}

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
    ASSERT_EQ(sheet->animationState(), VNHGameEndAnimationStateRunning);
    sheet->o_showBoardButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"board"}));
    runFor(1);
    EXPECT_EQ(sheet->animationState(), VNHGameEndAnimationStateDone);
    EXPECT_FALSE(overlays->isShown());
    EXPECT_TRUE(overlays->achievementQueue().empty());
    // The paper has gone, and its container with it once the host let go of it.
    EXPECT_EQ(sheet->transitionContainerView(), nullptr);
    EXPECT_EQ(sheet->superview(), nullptr);
}

TEST_F(EndSheetTest, ThePictureLeavesOutButtonsAndFootersAndPutsTheirFlagsBack) {
    auto game = tabletest::playedGame(8, 20);
    auto sheet = sheetFor(game);
    const std::vector<platform::ui::ViewRef> controls{sheet->o_shareButton, sheet->o_showBoardButton,
                                                      sheet->o_surrenderContainerView, sheet->o_rematchContainerView,
                                                      sheet->o_showAchievementInformationButton};
    sheet->o_showAchievementInformationButton->setHidden(true);
    std::vector<bool> before;
    for (auto& v : controls) before.push_back(v->isHidden());
    const auto picture = sheet->sharingImage();
    ASSERT_TRUE(picture);
    std::vector<bool> after;
    for (auto& v : controls) after.push_back(v->isHidden());
    EXPECT_EQ(after, before);
    EXPECT_EQ(sheet->backgroundColor(), std::nullopt);
    // The footer's place shows the paper, not the surrender button: compare with the paper's picture there.
    const double s = picture->scale();
    const uint32_t atButton = picture->pixelAt(int(sheet->o_surrenderButton->frame().midX() * s + 10 * s),
                                               int((338 + sheet->o_surrenderButton->frame().midY()) * s));
    const uint32_t paper = picture->pixelAt(int(150 * s), int(392 * s));
    for (int shift = 0; shift < 32; shift += 8)
        EXPECT_NEAR(int((atButton >> shift) & 0xFF), int((paper >> shift) & 0xFF), 8) << shift;
}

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
    EXPECT_EQ(types, (std::vector<std::string>{UIActivityTypePostToTwitter, UIActivityTypePostToFacebook, UIActivityTypeMail,
                                               UIActivityTypeMessage}));
    chooser->buttonForActivityType(UIActivityTypeMail)->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(chooser->superview(), nullptr);
    const auto items = game->textActivityItem();
    EXPECT_EQ(platform::ui::Pasteboard::generalPasteboard().string(), items.at(UIActivityTypeMail));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(VNHSharedResultsDirectory()))
        files.push_back(entry.path().filename().string());
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files) {
        const auto bytes = platform::readFile(platform::appendPathComponent(VNHSharedResultsDirectory(), f));
        ASSERT_TRUE(bytes);
        if (f.ends_with(".txt")) EXPECT_EQ(std::string(bytes->begin(), bytes->end()), items.at(UIActivityTypeMail));
        else EXPECT_TRUE(f.ends_with("-Mail.jpg") && bytes->size() > 2 && (*bytes)[0] == 0xFF && (*bytes)[1] == 0xD8) << f;
    }
}

TEST_F(EndSheetTest, TheTweetTextCarriesTheAppTagOnce) {
    auto game = tabletest::finishedGame(8);
    const std::string text = VNHGameEndAndInformationView::tweetComposerInitialText(*game);
    size_t tags = 0;
    for (size_t at = text.find("#Expeditions"); at != std::string::npos; at = text.find("#Expeditions", at + 1)) ++tags;
    EXPECT_EQ(tags, 1u) << text;
    EXPECT_EQ(text, game->tweetText());
}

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
    game->setGameType(1);
    EXPECT_TRUE(sheet->isAchievementButtonTargetGameCenterAchievements());
}

// An online game's achievements button asks the table to show the game
// service's achievements screen, and only for a player signed in to the
// service; its Done button closes it.
TEST_F(EndSheetTest, TheAchievementsButtonOfAnOnlineGameShowsTheServicesAchievementsWhenSignedIn) {
    screenstest::SharedServiceSession service("alice");
    for (bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in" : "signed out");
        if (signedIn) {
            ASSERT_TRUE(service.signIn());
        }
        auto game = tabletest::finishedGame(8);
        game->setGameType(1);
        game->setRematchState(1);
        auto sheet = sheetFor(game);
        delegate->presented.clear();
        sheet->presentInView(host, false, 1, nullptr);
        runFor(6);
        ASSERT_TRUE(sheet->isAchievementButtonTargetGameCenterAchievements());
        EXPECT_EQ(sheet->o_showAchievementInformationButton->isHidden(), !signedIn);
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
        for (uint8_t type = 0; type < 5; ++type) {
            auto& stack = seat.expeditionStackForExpeditionType(type);
            for (const VNHCard* card : std::vector<const VNHCard*>(stack.cards())) stack.removeCard(card);
            stack.recalculateExpeditionValue();
        }
        static const std::map<int, std::vector<const char*>> laid = {
            {0, {}}, {1, {"y2", "y9", "yA"}}, {2, {"y3", "y9", "yA"}}, {21, {"y3", "y4", "y7", "y8", "y9", "yA"}}};
        auto& yellow = seat.expeditionStackForExpeditionType(0);
        for (const char* id : laid.at(score)) yellow.addCard(VNHCard::cardForIdentifier(id));
        yellow.recalculateExpeditionValue();
        ASSERT_EQ(seat.currentScore(), score);
    };
    struct Case {
        bool over;
        int mine, theirs;
        const char* id;  // the opponent's player id; its name is the table's
        const char* name;
        const char* spoken[2];  // en, de
    };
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
            const std::string name = c.name ? c.name : platform::Bundle::main().localizedString(c.id);
            game->opponentGamePlayer()->setPlayer(std::make_shared<tabletest::Record>(c.id, name, false));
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
    const struct {
        const char* language;
        std::vector<std::string> earned;
        const char* spoken;
    } cases[] = {
        {"en", {"VNHScore1", "VNHPointDifference1"},
         "You earned 2 achievements: Forty Points: Done: you won a game with at least 40 points. "
         "Clear Lead: Done: you won a game by more than 20 points. You reached a new level."},
        {"en", {"VNHScore1"},
         "You earned 1 achievement: Forty Points: Done: you won a game with at least 40 points. You reached a new level."},
        {"de", {"VNHScore1", "VNHPointDifference1"},
         "Du hast 2 Erfolge erreicht: Vierzig Punkte: Geschafft: Du hast ein Spiel mit mindestens 40 Punkten "
         "gewonnen. Klarer Vorsprung: Geschafft: Du hast ein Spiel mit mehr als 20 Punkten Vorsprung gewonnen. "
         "Du hast eine neue Stufe erreicht."},
        {"de", {"VNHScore1"},
         "Du hast einen Erfolg erreicht: Vierzig Punkte: Geschafft: Du hast ein Spiel mit mindestens 40 Punkten "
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
        EXPECT_NE(spoken.find(c.spoken), std::string::npos) << spoken;
        EXPECT_EQ(spoken.find(".."), std::string::npos) << spoken;
    }
    platform::Bundle::main().setPreferredLocalizations({});
    VNHAchievementManager::resetSharedInstance();
}

// The surrender footer asks what its button does: give up, claim the win, or leave.
TEST_F(EndSheetTest, TheSurrenderQuestionMatchesItsButton) {
    auto game = tabletest::playedGame(8, 20);
    auto sheet = sheetFor(game);
    ASSERT_FALSE(sheet->o_surrenderContainerView->isHidden());
    // A local game that has begun: giving up counts as a loss.
    EXPECT_EQ(sheet->o_surrenderQuestionLabel->text(), "Give up this game?");
    EXPECT_EQ(title(*sheet->o_surrenderButton), "Give up");
    auto early = tabletest::playedGame(8, 1);
    auto earlySheet = sheetFor(early);
    EXPECT_EQ(earlySheet->o_surrenderQuestionLabel->text(), "Leave this game?");
    EXPECT_EQ(title(*earlySheet->o_surrenderButton), "Leave");
}

}  // namespace
