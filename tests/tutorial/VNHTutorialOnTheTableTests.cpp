// The tutorial on the real game screen, installed as the app installs it: the
// screen is the hint engine's host. Its help graphics pulse by the screen's
// own rules, the chat starts below the tutor's photo (or at her name on the
// end view), the information, goals and board paths pause, reset and resume
// the chat, a written hint's follow-up comes once its last bubble has been
// shown, and a hint whose moment the table has left is not given late.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "platform/base/Bundle.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "players/VNHGameManager.h"
#include "screens/VNHEndOfGameScreens.h"
#include "table/TableTestSupport.h"
#include "table/VNHTablePlay.h"
#include "table/VNHTableSounds.h"
#include "tutorial/TutorialTestSupport.h"
#include "tutorial/VNHTutorialGameScreenHooks.h"
#include "tutorial/VNHTutorialTextChatBubbleView.h"
#include "tutorial/VNHTutorialViewController.h"

using namespace platform::ui;

namespace {

class TutorialOnTheTable : public tabletest::TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        VNHGameManager::resetSharedInstance();
        saved_ = VNHGameViewController::collaborators();
        platform::Bundle::main().setPreferredLocalizations({"en"});
        VNHTutorialItem::setLocalizedJSONHintsDictionary(std::nullopt);
        VNHInstallTableInteraction();
        VNHInstallEndOfGameScreens();
        VNHInstallTutorialOnGameScreens();
        // Animations run in a window.
        window = Window::create();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        closeScreen();
        window->setHidden(true);
        window.reset();
        VNHGameViewController::setCollaborators(saved_);
        VNHGameManager::resetSharedInstance();
        TableTest::TearDown();
    }

    // The tutorial game of the type on a screen that has appeared; the
    // opponent seat waits. With `started` the basic introduction has been
    // read and the local player is to move.
    void open(uint8_t tutorialType, bool started, std::shared_ptr<VNHGameState> game = nullptr) {
        if (!game) game = tabletest::playedGame(VNHGameManagerTutorialSeed, 0, tutorialType);
        game->setTutorialType(tutorialType);
        tabletest::installWaitingOpponent(*game);
        screen = showGame(game);
        screen->view()->setFrame(window->bounds());
        window->addSubview(screen->view());
        screen->viewDidAppear(false);
        engine = std::dynamic_pointer_cast<VNHTutorialViewController>(screen->tutorialController());
        ASSERT_TRUE(engine);
        if (!started) return;
        runFor(12);  // both bubbles of the introduction
        ASSERT_TRUE(engine->didShowHintForKey(kVNHHintIntroductionBasic));
        ASSERT_EQ(game->currentPlayer(), game->myGamePlayer());
    }
    // The screen and its engine go (a test that opens several in turn).
    void closeScreen() {
        if (screen) screen->view()->removeFromSuperview();
        screen.reset();
        engine.reset();
    }
    void runFor(double seconds) {
        for (double t = 0; t < seconds; t += 0.05) advance(0.05);
    }
    // The chat bubble standing over the table, if any.
    std::shared_ptr<VNHTutorialTextChatBubbleView> bubble() const {
        for (const auto& v : screen->view()->subviews())
            if (auto b = std::dynamic_pointer_cast<VNHTutorialTextChatBubbleView>(v); b && b->alpha() == 1.0) return b;
        return nullptr;
    }
    std::string bubbleText() const { return bubble() ? bubble()->textLabel()->text() : "(none)"; }
    std::string firstText(const char* hint) const { return *VNHTutorialItem::create(hint)->textAtIndex(0); }
    // A hint presented at once: whatever was presented or queued goes first.
    void present(const char* hint) {
        engine->resetToInitialState();
        runFor(0.5);
        ASSERT_TRUE(engine->showHintForIdentifier(hint)) << hint;
    }
    // The lowest and highest opacity the graphic shows over the time.
    std::pair<double, double> swing(const ImageView& graphic, double seconds) {
        double lowest = std::numeric_limits<double>::max(), highest = 0;
        for (double t = 0; t < seconds; t += 0.05) {
            advance(0.05);
            const double o = graphic.layer()->presentationState().opacity;
            lowest = std::min(lowest, o);
            highest = std::max(highest, o);
        }
        return {lowest, highest};
    }
    Rect inRoot(const ViewRef& v) const { return v->superview()->convertRect(v->frame(), screen->view().get()); }
    // The hints the engine takes up while the clock runs, each with where
    // the turn stood on the table then; `meanwhile` is asked every step.
    struct Given {
        std::string hint;
        VNHTurnMoment moment;
    };
    std::vector<Given> noteGiven(double seconds, const std::function<void()>& meanwhile = nullptr) {
        std::vector<Given> given;
        std::string last;
        for (double t = 0; t < seconds; t += 0.05) {
            advance(0.05);
            if (meanwhile) meanwhile();
            const auto& item = engine->currentTutorialItem();
            const std::string now = item ? item->identifier() : "";
            if (!now.empty() && now != last) given.push_back({now, screen->turnMoment()});
            last = now;
        }
        return given;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<VNHGameViewController> screen;
    std::shared_ptr<VNHTutorialViewController> engine;

private:
    VNHGameViewControllerCollaborators saved_;
};

TEST_F(TutorialOnTheTable, HintsPulseTheTablesOwnHelpGraphics) {
    open(TutorialTypeRead, true);
    auto play = screen->helpPlayCardMoveImageView();
    auto draw = screen->helpDrawCardMoveImageView();
    auto undo = screen->helpUndoPlayCardMoveImageView();
    const auto noneHidden = [&] { return !play->isHidden() && !draw->isHidden() && !undo->isHidden(); };

    // A hint naming only the draw pile while no card is laid: the pile takes
    // no draw, so nothing shows; and nothing is hidden that the table's own
    // help would show later.
    present(kVNHHintDrawFromPile);
    EXPECT_EQ(draw->alpha(), 0);
    EXPECT_EQ(play->alpha(), 0);
    EXPECT_TRUE(noneHidden());
    screen->activateHelpOverlaysForHelpBitMask(kVNHHelpPlayCard);  // as the 14 s timer does
    EXPECT_EQ(play->alpha(), 0.65);
    screen->stopAllHelp();
    runFor(0.5);

    // A hint naming the play graphic while the hand waits: it fades in and
    // pulses between 0.65 and 0.9 under the screen's "pulse".
    present(kVNHHintIntroductionDetail1);
    EXPECT_EQ(play->alpha(), 0.65);
    EXPECT_TRUE(play->layer()->animationForKey("pulse"));
    runFor(0.3);
    const auto [low, high] = swing(*play, 1.5);
    EXPECT_GE(low, 0.649);
    EXPECT_LE(high, 0.901);
    EXPECT_GT(high - low, 0.2);

    // A card laid: drawing is offered and the help goes. A hint naming the
    // draw pile and taking the card back now shows both, the undo graphic in
    // the laid card's column.
    auto card = tabletest::handCardView(*screen, true);
    ASSERT_TRUE(card);
    screen->handlePlayCardView(card);
    runFor(1);
    ASSERT_TRUE(screen->drawPileView()->enabled());
    present(kVNHHintLowerCard2);  // UndoMove
    EXPECT_EQ(undo->alpha(), 0.65);
    const auto& column = screen->centerRowPiles()[card->card()->expeditionType()];
    EXPECT_EQ(undo->center().x, column.front()->center().x);
    present(kVNHHintDidPlayFirstCardInExpedition);  // DrawFromPile
    EXPECT_EQ(draw->alpha(), 0.65);
    EXPECT_EQ(undo->alpha(), 0.65);  // what is on keeps pulsing
    EXPECT_TRUE(noneHidden());

    // stopAllHelp stops everything the tutorial started: faded out in 0.25 s,
    // and no animation left running on any graphic.
    screen->stopAllHelp();
    runFor(0.4);
    for (const auto& graphic : {play, draw, undo}) {
        EXPECT_EQ(graphic->alpha(), 0);
        EXPECT_EQ(graphic->layer()->presentationState().opacity, 0);
        EXPECT_TRUE(graphic->layer()->animationKeys().empty());
    }
}

TEST_F(TutorialOnTheTable, TheChatStartsBelowTheTutorsPhotoAndOverTheEndViewAtHerName) {
    open(TutorialTypeRead, false);
    const Rect photo = inRoot(screen->o_opponentPhotoContainerView.lock());
    struct Case {
        const char* name;
        bool hidden;
        double height, down;
    };
    // Only a status bar of the usual height pushes the top bar, and so the anchor, down.
    const Case cases[] = {{"no status bar", true, 20, 0}, {"20 points", false, 20, 10}, {"40 points", false, 40, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen::mainScreen().setStatusBarHidden(c.hidden);
        Screen::mainScreen().setStatusBarHeight(c.height);
        const Point anchor = screen->positionToStartTutorialBubbleFrom();
        EXPECT_EQ(anchor.x, photo.maxX() - 10);
        EXPECT_EQ(anchor.y, photo.maxY() - 20 + c.down);
        present(kVNHHintPoints1);
        runFor(0.5);
        ASSERT_TRUE(bubble());
        // Across the table, also when the bubble is one that slid out before.
        EXPECT_EQ(bubble()->frame(), Rect(0, anchor.y + 22, 320, 92));
        EXPECT_EQ(bubble()->bubbleBackgroundImage()->transform().a, -1);  // the right half
        // The tail's tip is at the anchor, on the tutor's photo.
        const Rect tail = inRoot(bubble()->tailImageView());
        const Point tip{tail.midX(), tail.minY()};
        EXPECT_EQ(tip, anchor);
        EXPECT_TRUE(photo.contains(tip));
    }
    Screen::mainScreen().resetToDefaultProfile();

    // The end view over the table: the tutor's last word comes from her name on it.
    screen->showEndScore();
    runFor(1);
    auto sheet = VNHCurrentEndOfGameSheet();
    ASSERT_TRUE(sheet && sheet->superview());
    const Rect name = inRoot(sheet->o_opponentPlayerNameLabel);
    const Point anchor = screen->positionToStartTutorialBubbleFrom();
    EXPECT_NEAR(anchor.x, name.midX(), 1e-9);
    EXPECT_NEAR(anchor.y, name.minY() - 20, 1e-9);
    present(kVNHHintGameEndTie);
    runFor(0.5);
    ASSERT_TRUE(bubble());
    EXPECT_NEAR(bubble()->frame().minY(), name.minY() + 2, 1e-9);
    EXPECT_NEAR(inRoot(bubble()->tailImageView()).midX(), name.midX(), 1e-9) << "the tail points at her name";
    // Put on top of everything, the sheet included.
    EXPECT_EQ(screen->view()->subviews().back(), bubble());
}

TEST_F(TutorialOnTheTable, InformationGoalsBoardAndLeavingPauseResetAndResumeTheChat) {
    open(TutorialTypeRead, false);
    runFor(1);
    const auto basic = VNHTutorialItem::create(kVNHHintIntroductionBasic);
    ASSERT_EQ(bubbleText(), *basic->textAtIndex(0));

    // The opponent information stops the chat where it is...
    screen->showOpponentInfo();
    runFor(8);
    EXPECT_EQ(engine->tutorialTextChatControl()->currentTutorialItem()->identifier(), kVNHHintIntroductionBasic);
    EXPECT_EQ(engine->tutorialTextChatControl()->currentTutorialItemTextIndex(), 0u);
    // ... and the board button lets it go on: the next text 5 s later.
    auto sheet = VNHCurrentEndOfGameSheet();
    ASSERT_TRUE(sheet);
    sheet->o_showBoardButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(screen->currentGameEndAndInformationView(), nullptr);
    runFor(4.8);
    EXPECT_EQ(bubbleText(), *basic->textAtIndex(0));
    runFor(0.5);
    EXPECT_EQ(bubbleText(), *basic->textAtIndex(1));

    // The level goals start the chat over: nothing stands, nothing waits.
    screen->showAchievements();
    runFor(0.5);
    EXPECT_EQ(bubbleText(), "(none)");
    EXPECT_TRUE(engine->queuedIdentifiers().empty());
    EXPECT_FALSE(engine->tutorialTextChatControl()->currentTutorialItem());

    // Leaving the table ends the tutorial's part in it.
    present(kVNHHintPoints1);
    runFor(0.5);
    ASSERT_EQ(bubbleText(), firstText(kVNHHintPoints1));
    screen->pauseGame();
    runFor(0.5);
    EXPECT_EQ(bubbleText(), "(none)");
    EXPECT_FALSE(engine->gameFlowController());
}

TEST_F(TutorialOnTheTable, TheBoardOverAFinishedTutorialStartsTheChatOver) {
    auto game = tabletest::finishedGame(VNHGameManagerTutorialSeed);
    ASSERT_NO_FATAL_FAILURE(open(TutorialTypeRead, false, game));
    runFor(2);  // the result sheet and the tutor's last word on it
    auto sheet = VNHCurrentEndOfGameSheet();
    ASSERT_TRUE(sheet && sheet->superview());
    const int64_t mine = game->myGamePlayer()->currentScore(), hers = game->opponentGamePlayer()->currentScore();
    ASSERT_NE(mine, hers);
    EXPECT_EQ(bubbleText(), firstText(mine > hers ? kVNHHintGameEndWon : kVNHHintGameEndLost));
    sheet->o_showBoardButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    runFor(0.5);
    EXPECT_EQ(bubbleText(), "(none)");
    EXPECT_FALSE(engine->tutorialTextChatControl()->currentTutorialItem());
}

TEST_F(TutorialOnTheTable, AWrittenHintsFollowUpComesOnceItsLastBubbleHasBeenShown) {
    open(TutorialTypeRead, true);
    present(kVNHHintIntroductionFirstCard);
    runFor(0.5);
    EXPECT_EQ(bubbleText(), firstText(kVNHHintIntroductionFirstCard));
    runFor(5);  // its only bubble has stood its 5 s and gone
    EXPECT_EQ(bubbleText(), "(none)");
    EXPECT_TRUE(engine->didShowHintForKey(kVNHHintIntroductionFirstCard));
    runFor(4);
    EXPECT_FALSE(engine->didActivateHintForKey(kVNHHintIntroductionDetail1));
    runFor(1);
    EXPECT_TRUE(engine->didActivateHintForKey(kVNHHintIntroductionDetail1));
    EXPECT_EQ(bubbleText(), firstText(kVNHHintIntroductionDetail1));
}

// A card laid and taken back: the reminder to draw that the praise of the
// card would have led to is not given, neither while the praise is written
// nor once it has been spoken; left laid, the card brings it.
TEST_F(TutorialOnTheTable, AHintWhoseMomentHasPassedIsNotGivenLate) {
    struct Case {
        const char* what;
        uint8_t type;
        bool takenBack;
    };
    const Case cases[] = {
        {"written, left laid", TutorialTypeRead, false},
        {"written, taken back while the praise stands", TutorialTypeRead, true},
        {"spoken, left laid", TutorialTypeListen, false},
        {"spoken, taken back once the praise is over", TutorialTypeListen, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(open(c.type, true));
        // The lowest card opens an expedition and is praised.
        VNHCardViewRef lowest;
        for (const auto& v : screen->handcardViews())
            if (!v->card()->isBet() && (!lowest || v->card()->cardValue() < lowest->card()->cardValue())) lowest = v;
        ASSERT_TRUE(lowest);
        screen->handlePlayCardView(lowest);
        bool tookBack = false;
        double praisedUntil = -1;
        const auto given = noteGiven(30, [&] {
            if (!c.takenBack || tookBack) return;
            const auto& item = engine->currentTutorialItem();
            const bool praising = item && item->identifier() == std::string(kVNHHintDidPlayFirstCardInExpedition);
            // Written: 3 s into its first bubble. Spoken: a second after it ends.
            if (c.type == TutorialTypeRead && praising && engine->didActivateHintForKey(kVNHHintDidPlayFirstCardInExpedition) &&
                praisedUntil < 0)
                praisedUntil = platform::RunLoop::main().now() + 3;
            if (c.type == TutorialTypeListen && !praising && praisedUntil < 0 &&
                engine->didShowHintForKey(kVNHHintDidPlayFirstCardInExpedition))
                praisedUntil = platform::RunLoop::main().now() + 1;
            if (praisedUntil >= 0 && platform::RunLoop::main().now() >= praisedUntil) {
                screen->handleCancelCardView(lowest);
                tookBack = true;
            }
        });
        const auto named = [&](const char* hint) {
            return std::find_if(given.begin(), given.end(), [&](const Given& g) { return g.hint == hint; });
        };
        ASSERT_TRUE(named(kVNHHintDidPlayFirstCardInExpedition) != given.end()) << "the card was not praised";
        EXPECT_EQ(tookBack, c.takenBack);
        const auto reminder = named(kVNHHintDrawFromPile);
        if (c.takenBack) {
            EXPECT_EQ(screen->turnMoment(), VNHTurnMoment::MustPlay);
            EXPECT_TRUE(reminder == given.end()) << "asked to draw with no card laid";
        } else {
            ASSERT_TRUE(reminder != given.end()) << "the card left laid brings no reminder to draw";
            EXPECT_EQ(reminder->moment, VNHTurnMoment::CardLaid);
        }
        closeScreen();
    }
}

// A learner who lays a card while the introduction is still given: its last
// line, that a laid card can be taken back until the draw, comes while the
// card lies there, whole, after the tutor's praise of the card, and the
// praise's reminder to draw still follows. Laid while that line itself is
// given, the card does not cut it short, and the praise follows it.
TEST_F(TutorialOnTheTable, TheIntroductionsLastLineComesWithACardLaidDuringIt) {
    struct Case {
        const char* what;
        uint8_t type;
        const char* during;  // the hint given as the card is laid (none: as the first turn opens)
        double into;         // how long it has been given by then
    };
    const Case cases[] = {
        {"written, as the first turn opens", TutorialTypeRead, nullptr, 0},
        {"written, during the second detail", TutorialTypeRead, kVNHHintIntroductionDetail2, 2.0},
        {"written, during the last line", TutorialTypeRead, kVNHHintIntroductionDetail3, 2.0},
        {"spoken, as the first turn opens", TutorialTypeListen, nullptr, 0},
        {"spoken, during the second detail", TutorialTypeListen, kVNHHintIntroductionDetail2, 1.0},
        {"spoken, during the last line", TutorialTypeListen, kVNHHintIntroductionDetail3, 1.0},
    };
    const std::string line = firstText(kVNHHintIntroductionDetail3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tutorialtest::VoiceOverEnds voice(kVNHHintIntroductionDetail3);
        ASSERT_NO_FATAL_FAILURE(open(c.type, true));
        // How long the line's bubble stands over the table, all told.
        double standing = 0;
        const auto noteStanding = [&] {
            if (bubbleText() == line) standing += 0.05;
        };
        if (c.during) {
            for (double t = 0; t < 60 && !(engine->currentTutorialItem() &&
                                           engine->currentTutorialItem()->identifier() == std::string(c.during));
                 t += 0.05) {
                advance(0.05);
                noteStanding();
            }
            for (double t = 0; t < c.into; t += 0.05) {
                advance(0.05);
                noteStanding();
            }
            ASSERT_TRUE(engine->currentTutorialItem());
            ASSERT_EQ(engine->currentTutorialItem()->identifier(), c.during);
        }
        ASSERT_FALSE(engine->didShowHintForKey(kVNHHintIntroductionDetail3));
        VNHCardViewRef lowest;
        for (const auto& v : screen->handcardViews())
            if (!v->card()->isBet() && (!lowest || v->card()->cardValue() < lowest->card()->cardValue())) lowest = v;
        ASSERT_TRUE(lowest);
        screen->handlePlayCardView(lowest);
        const auto given = noteGiven(40, noteStanding);

        const auto named = [&](const char* hint) {
            return std::find_if(given.begin(), given.end(), [&](const Given& g) { return g.hint == hint; });
        };
        const auto lesson = named(kVNHHintIntroductionDetail3);
        const auto praise = named(kVNHHintDidPlayFirstCardInExpedition);
        const auto reminder = named(kVNHHintDrawFromPile);
        ASSERT_TRUE(lesson != given.end()) << "the introduction's last line never came";
        EXPECT_EQ(lesson->moment, VNHTurnMoment::CardLaid);
        EXPECT_EQ(std::count_if(given.begin(), given.end(), [](const Given& g) { return g.hint == kVNHHintIntroductionDetail3; }), 1);
        EXPECT_TRUE(engine->didShowHintForKey(kVNHHintIntroductionDetail3));
        ASSERT_TRUE(praise != given.end()) << "the card was not praised";
        if (c.during && c.during == std::string(kVNHHintIntroductionDetail3)) EXPECT_LT(lesson, praise);
        else EXPECT_LT(praise, lesson);
        ASSERT_TRUE(reminder != given.end()) << "no reminder to draw after the praise";
        EXPECT_LT(praise, reminder);
        EXPECT_LT(lesson, reminder);
        EXPECT_EQ(reminder->moment, VNHTurnMoment::CardLaid);
        if (c.type == TutorialTypeListen) {
            EXPECT_EQ(voice.heard, 1) << "not heard to its end";
            EXPECT_EQ(voice.stopped, 0) << "cut short";
        } else {
            // A bubble's 5 s, less its slides.
            EXPECT_GE(standing, 4.6) << "not left standing";
        }
        closeScreen();
    }
}

// On the first turn the introduction fills the time; a learner who still
// waits once it is over hears "take your time", and later the yawn, as on
// the turns after it.
TEST_F(TutorialOnTheTable, TheFirstTurnsHesitationReminderComesAfterTheIntroduction) {
    for (uint8_t type : {TutorialTypeRead, TutorialTypeListen}) {
        SCOPED_TRACE(type == TutorialTypeRead ? "written" : "spoken");
        ASSERT_NO_FATAL_FAILURE(open(type, true));
        const auto given = noteGiven(120);
        std::vector<std::string> hints;
        for (const auto& g : given) hints.push_back(g.hint);
        EXPECT_EQ(hints, (std::vector<std::string>{kVNHHintIntroductionFirstCard, kVNHHintIntroductionDetail1,
                                                   kVNHHintIntroductionDetail2, kVNHHintIntroductionDetail3,
                                                   kVNHHintMyFirstTurn2, kVNHHintYawn}));
        for (const auto& g : given) EXPECT_EQ(g.moment, VNHTurnMoment::MustPlay) << g.hint;
        closeScreen();
    }
}

// A spoken reminder of the moment before a move stops as the card lands, in
// the same turn of the run loop as the card's sound, not once the slide after
// it lets the move's own event come.
TEST_F(TutorialOnTheTable, TheMoveCutsTheSpokenReminderAsItsCardLands) {
    struct Case {
        const char* what;
        bool discard;
        const char* landing;  // the sound of the card landing
        const char* event;
    };
    const Case cases[] = {
        {"a card laid", false, "Play Card", VNHEventPlayerMustDrawAfterPlay},
        {"a card discarded", true, "Discard Card", VNHEventPlayerMustDrawAfterDiscard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(open(TutorialTypeListen, true));
        present(kVNHHintMyFirstTurn2);
        runFor(0.3);
        ASSERT_EQ(VNHSoundManager::sharedSoundManager()->currentVoiceOverName(), kVNHHintMyFirstTurn2);
        double landed = -1, eventAt = -1, stopped = -1;
        VNHTableEffectObserver() = [&](const std::string& effect) {
            if (effect == c.landing && landed < 0) landed = platform::RunLoop::main().now();
        };
        const int observer = 0;
        auto& center = platform::NotificationCenter::defaultCenter();
        center.addObserver(&observer, c.event, nullptr, [&](const platform::Notification&) {
            if (eventAt < 0) eventAt = platform::RunLoop::main().now();
        });
        center.addObserver(&observer, VNHSoundManagerDidNotFinishPlayingVoiceOverNotification, nullptr,
                           [&](const platform::Notification&) {
                               if (stopped < 0) stopped = platform::RunLoop::main().now();
                           });
        // Any card of the first turn may be laid or discarded.
        auto card = tabletest::handCardView(*screen, true);
        ASSERT_TRUE(card);
        if (c.discard)
            screen->handleDiscardCardView(card);
        else
            screen->handlePlayCardView(card);
        runFor(2);
        VNHTableEffectObserver() = nullptr;
        center.removeObserver(&observer);
        ASSERT_GE(landed, 0) << "no card landed";
        ASSERT_GE(eventAt, 0);
        EXPECT_EQ(stopped, landed) << "the reminder goes on after the card has landed";
        EXPECT_LT(stopped, eventAt);
        closeScreen();
    }
}

}  // namespace
