// The hint engine and its presentation: the queue, timers and cancel
// conditions, the shown and activated sets, and the faults it must not have
// (a voice-over that does not finish, a missing basic introduction, a stored
// state of the wrong shape).
#include <gtest/gtest.h>

#include <algorithm>

#include "model/VNHGameServices.h"
#include "platform/audio/AudioOutput.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/ui/AnimationEngine.h"
#include "tutorial/TutorialTestSupport.h"
#include "tutorial/VNHTextHintBubbleView.h"
#include "tutorial/VNHTutorialTextChatBubbleView.h"

using namespace tutorialtest;
using platform::Value;
using V = std::vector<std::string>;

namespace {

// A table of made-up hints for the engine's own behaviour.
Value testTable() {
    auto entry = [](std::vector<std::string> texts, std::vector<std::string> cancel) {
        platform::Dictionary d;
        d["texts"] = Value(platform::Array(texts.begin(), texts.end()));
        d["cancelCondition"] = Value(platform::Array(cancel.begin(), cancel.end()));
        return Value(std::move(d));
    };
    platform::Dictionary t;
    t[kVNHHintIntroductionFirstCard] = entry({"first one", "first two", "first three"}, {"None"});
    t[kVNHHintIntroductionDetail1] = entry({"detail"}, {"NextAction", "Dragging"});
    t[kVNHHintPoints1] = entry({"points"}, {"NextHint"});
    t[kVNHHintPoints3] = entry({"points three"}, {"NextAction"});
    t[kVNHHintMyFirstTurn2] = entry({"take your time"}, {"Dragging"});
    t["kVNHHintWithoutRecording"] = entry({"silent"}, {"NextAction"});
    return Value(std::move(t));
}

}  // namespace

// Counts the times a game was written to the store.
class CountingHandOffs : public VNHGameStateHandOffs {
public:
    void storeIntoPersistentGame(VNHGameState&) override { ++stored; }
    int stored = 0;
};

class TutorialEngineTest : public TutorialTest {
protected:
    void useTestTable() { VNHTutorialItem::setLocalizedJSONHintsDictionary(testTable()); }
    void TearDown() override {
        VNHTutorialItem::setLocalizedJSONHintsDictionary(std::nullopt);
        TutorialTest::TearDown();
    }
    std::shared_ptr<VNHTutorialTextChatBubbleView> bubble() const {
        return engine->tutorialTextChatControl()->currentlyShowingBubbleView();
    }
    std::string bubbleText() const { return bubble() ? bubble()->textLabel()->text() : "(none)"; }
    // The hand's two lowest numbered cards: the lowest opens an expedition
    // the tutor praises.
    std::pair<const VNHCard*, const VNHCard*> lowestTwoNumberedCards() const {
        std::vector<const VNHCard*> numbered;
        for (const VNHCard* c : state->myGamePlayer()->handCards())
            if (!c->isBet()) numbered.push_back(c);
        std::sort(numbered.begin(), numbered.end(),
                  [](const VNHCard* a, const VNHCard* b) { return a->cardValue() < b->cardValue(); });
        EXPECT_GE(numbered.size(), 2u);
        if (numbered.size() < 2) return {nullptr, nullptr};
        return {numbered[0], numbered[1]};
    }
};

TEST_F(TutorialEngineTest, QueueTimersAndCancelConditions) {
    useTestTable();
    attach(tutorialGame(TutorialTypeRead));
    // Activating twice: YES both times, queued once.
    EXPECT_TRUE(engine->showHintForIdentifier(kVNHHintIntroductionFirstCard));
    EXPECT_TRUE(engine->showHintForIdentifier(kVNHHintIntroductionFirstCard));
    EXPECT_EQ(engine->queuedIdentifiers(), V{kVNHHintIntroductionFirstCard});
    EXPECT_FALSE(engine->showHintForIdentifier("kVNHHintNoSuchHint"));

    // A NextHint item waiting behind the current one goes when another hint
    // comes; the item being presented stays whatever its condition.
    EXPECT_TRUE(engine->showHintForIdentifier(kVNHHintPoints1));
    EXPECT_TRUE(engine->showHintForIdentifier(kVNHHintPoints3));
    EXPECT_EQ(engine->queuedIdentifiers(), (V{kVNHHintIntroductionFirstCard, kVNHHintPoints3}));
    engine->cancelHintsWithCancelCondition(~int64_t(0));
    EXPECT_EQ(engine->queuedIdentifiers(), V{kVNHHintIntroductionFirstCard});

    // Any activation, even a refused one, calls off the waiting timed hint.
    engine->startTimerWithHint(kVNHHintMyFirstTurn2, 15.0);
    EXPECT_FALSE(engine->showHintForIdentifier("kVNHHintNoSuchHint"));
    EXPECT_FALSE(engine->timedTutorialItem());
    // Selecting a card calls off a timed hint with the Dragging bit.
    engine->startTimerWithHint(kVNHHintMyFirstTurn2, 15.0);
    flow->postGameEvent(VNHEventPlayerSelectedCard);
    EXPECT_FALSE(engine->timedTutorialItem());
    engine->startTimerWithHint(kVNHHintPoints3, 15.0);
    flow->postGameEvent(VNHEventPlayerSelectedCard);
    EXPECT_TRUE(engine->timedTutorialItem());
}

TEST_F(TutorialEngineTest, ChatBubblesAdvanceByTimeTapAndCancelRequests) {
    useTestTable();
    attach(tutorialGame(TutorialTypeRead));
    host->anchor = {200, 100};
    engine->showHintForIdentifier(kVNHHintIntroductionFirstCard);
    EXPECT_EQ(bubbleText(), "first one");
    EXPECT_FALSE(bubble()->ellipsisImageView()->isHidden());
    EXPECT_EQ(bubble()->frame().origin.y, 122);
    EXPECT_EQ(bubble()->bubbleBackgroundImage()->transform().a, -1);  // right half: mirrored
    advance(4.9);
    EXPECT_EQ(bubbleText(), "first one");
    advance(0.2);
    EXPECT_EQ(bubbleText(), "first two");
    // A tap advances at once.
    bubble()->handleTap();
    EXPECT_EQ(bubbleText(), "first three");
    EXPECT_TRUE(bubble()->ellipsisImageView()->isHidden());  // the last bubble of the last item
    // A cancel request advances 0.2 s later only a bubble that stood more than 1.2 s.
    advance(0.5);
    engine->cancelHintsWithCancelCondition(VNHTutorialCancelConditionNextAction);
    advance(0.3);
    EXPECT_EQ(bubbleText(), "first three");
    advance(1.0);
    engine->cancelHintsWithCancelCondition(VNHTutorialCancelConditionNextAction);
    advance(0.3);
    EXPECT_EQ(bubbleText(), "(none)");
    EXPECT_TRUE(engine->didShowHintForKey(kVNHHintIntroductionFirstCard));
    // After the item's last text the chat is idle, and the item's follow-up
    // comes 5.0 s later.
    EXPECT_FALSE(engine->tutorialTextChatControl()->currentTutorialItem());
    advance(4.8);
    EXPECT_FALSE(engine->didActivateHintForKey(kVNHHintIntroductionDetail1));
    advance(0.3);
    EXPECT_EQ(bubbleText(), "detail");
    engine->resetToInitialState();
    engine->showHintForIdentifier(kVNHHintPoints3);
    EXPECT_EQ(bubbleText(), "points three");
    host->anchor = {160, 100};
    advance(5.1);
    EXPECT_EQ(bubbleText(), "(none)");
}

// The table goes with its hint engine (a game left, the app quitting): the
// bubble in view and the one still sliding out leave at once, and nothing
// starts to slide any more.
TEST_F(TutorialEngineTest, AnEngineLetGoTakesItsBubblesAwayAtOnce) {
    useTestTable();
    attach(tutorialGame(TutorialTypeRead));
    engine->showHintForIdentifier(kVNHHintIntroductionFirstCard);
    advance(5.1);  // the second text slides in, the first out
    const auto bubblesInTable = [&] {
        size_t n = 0;
        for (const auto& v : host->view->subviews())
            if (std::dynamic_pointer_cast<VNHTutorialTextChatBubbleView>(v)) ++n;
        return n;
    };
    ASSERT_EQ(bubblesInTable(), 2u);
    ASSERT_GT(platform::ui::AnimationEngine::shared().activeAnimationCount(), 0u);
    engine.reset();
    EXPECT_EQ(bubblesInTable(), 0u);
    EXPECT_EQ(platform::ui::AnimationEngine::shared().activeAnimationCount(), 0u);
}

TEST_F(TutorialEngineTest, AVoiceOverThatDoesNotFinishEndsItsHint) {
    attach(tutorialGame(TutorialTypeListen));
    ASSERT_TRUE(engine->showHintForIdentifier(kVNHHintPoints1));
    ASSERT_TRUE(engine->showHintForIdentifier(kVNHHintAscending));
    EXPECT_EQ(sound->currentVoiceOverName(), kVNHHintPoints1);
    // Another voice-over replaces the hint's: the hint counts as heard and the
    // queue goes on (the next hint is replaced as well) instead of waiting for ever.
    sound->playVoiceOver("TutorialDialog");
    advance(0.01);
    EXPECT_TRUE(engine->didShowHintForKey(kVNHHintPoints1));
    EXPECT_EQ(sound->currentVoiceOverName(), kVNHHintAscending);
    EXPECT_EQ(engine->queuedIdentifiers(), V{kVNHHintAscending});
    // A voice-over that fails part-way (stopped from elsewhere) ends its hint too.
    sound->stopVoiceOver();
    advance(0.01);
    EXPECT_TRUE(engine->didShowHintForKey(kVNHHintAscending));
    EXPECT_TRUE(engine->queuedIdentifiers().empty());
    // The engine's own stop is not a finish: the hint is not marked.
    ASSERT_TRUE(engine->showHintForIdentifier(kVNHHintIdle));
    EXPECT_EQ(sound->currentVoiceOverName(), kVNHHintIdle);
    engine->resetToInitialState();
    EXPECT_FALSE(engine->didShowHintForKey(kVNHHintIdle));
    // Ends reported without an item are ignored.
    engine->tutorialVoicePlayerDidFinishVoice(*engine->tutorialVoicePlayer(), nullptr);
    engine->tutorialTextChatControlWillFinishShowingTutorialItem(*VNHTutorialTextChatControl::create(), nullptr, nullptr);
    EXPECT_FALSE(engine->didShowHintForKey(kVNHHintIdle));
}

TEST_F(TutorialEngineTest, SpokenHintWithoutRecordingCountsAsHeardAfterASecond) {
    useTestTable();
    attach(tutorialGame(TutorialTypeListen));
    engine->showHintForIdentifier("kVNHHintWithoutRecording");
    advance(0.9);
    EXPECT_FALSE(engine->didShowHintForKey("kVNHHintWithoutRecording"));
    advance(0.2);
    EXPECT_TRUE(engine->didShowHintForKey("kVNHHintWithoutRecording"));
    // A first-card hint that ends with nothing queued leads on to its detail 5.0 s later.
    engine->showHintForIdentifier(kVNHHintIntroductionFirstCard);
    for (int i = 0; i < 300 && !engine->didShowHintForKey(kVNHHintIntroductionFirstCard); ++i) advance(0.1);
    ASSERT_TRUE(engine->didShowHintForKey(kVNHHintIntroductionFirstCard));
    ASSERT_TRUE(engine->timedTutorialItem());
    EXPECT_EQ(engine->timedTutorialItem()->identifier(), kVNHHintIntroductionDetail1);
    advance(4.8);
    EXPECT_FALSE(engine->didActivateHintForKey(kVNHHintIntroductionDetail1));
    advance(0.3);
    EXPECT_TRUE(engine->didActivateHintForKey(kVNHHintIntroductionDetail1));
}

TEST_F(TutorialEngineTest, MissingBasicIntroductionStillLetsTheGameStart) {
    useTestTable();  // no kVNHHintIntroductionBasic in it
    int posted = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, VNHTutorialHintDidShowBasicIntroductionNotification, nullptr, [&](const platform::Notification&) { ++posted; });
    attach(tutorialGame(TutorialTypeRead));
    flow->postGameEvent(VNHEventGameStarted);
    advance(0.1);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(engine->didShowHintForKey(kVNHHintIntroductionBasic));
    EXPECT_TRUE(engine->queuedIdentifiers().empty());
}

TEST_F(TutorialEngineTest, StoredProgressIsReadWithTypeChecksAndWrittenSorted) {
    struct Case {
        const char* name;
        Value shown, activated;
        bool shownLoaded, activatedLoaded;
    };
    const Case cases[] = {
        {"lists", Value(platform::Array{Value(kVNHHintOk)}), Value(platform::Array{Value(kVNHHintIdle)}), true, true},
        {"not lists", Value(kVNHHintOk), Value(platform::Dictionary{{kVNHHintIdle, true}}), false, false},
        {"mixed elements", Value(platform::Array{Value(3), Value(kVNHHintOk)}), Value(platform::Array{Value(true)}), true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LogCapture log;
        auto game = tutorialGame(TutorialTypeRead);
        game->setTutorialStateObject(c.shown, "hintsShown");
        game->setTutorialStateObject(c.activated, "hintsActivated");
        attach(game);
        EXPECT_EQ(engine->didShowHintForKey(kVNHHintOk), c.shownLoaded);
        EXPECT_EQ(engine->didActivateHintForKey(kVNHHintIdle), c.activatedLoaded);
        if (!c.shownLoaded || !c.activatedLoaded) {
            EXPECT_FALSE(log.lines().empty());
        }
        engine->setGameFlowController(nullptr);
    }
    // Written back sorted without regard to case.
    attach(tutorialGame(TutorialTypeRead));
    engine->showHintForIdentifier(kVNHHintPoints1);
    engine->showHintForIdentifier(kVNHHint8inARow);
    engine->showHintForIdentifier(kVNHBetPlayed);
    EXPECT_EQ(state->tutorialStateObjectForKey("hintsActivated"),
              Value(platform::Array{Value(kVNHBetPlayed), Value(kVNHHint8inARow), Value(kVNHHintPoints1)}));
}

TEST_F(TutorialEngineTest, HintBubblePopsUpAndGoesAwayByItselfOrOnATap) {
    auto table = std::make_shared<platform::ui::View>(platform::ui::Rect{{0, 0}, {320, 568}});
    auto bubble = VNHTextHintBubbleView::create();
    bubble->ploppInView(table, {200, 300});
    EXPECT_EQ(bubble->superview(), table);
    EXPECT_EQ(bubble->layer()->position().x, 198);
    advance(4.9);
    EXPECT_EQ(bubble->superview(), table);
    advance(0.5);  // dismissed at 5.0 s, faded out 0.3 s later
    EXPECT_FALSE(bubble->superview());

    auto tapped = VNHTextHintBubbleView::create();
    tapped->ploppInView(table, {100, 100});
    advance(1.0);
    tapped->handleTap();
    advance(0.4);
    EXPECT_FALSE(tapped->superview());  // at once, not at 5.0 s
}

// A spoken hint whose moment the player's move has passed stops at once,
// counts as given and times no follow-up; a card only picked up is no move
// yet, and a hint without the NextAction condition is never cut.
TEST_F(TutorialEngineTest, ASpokenHintIsCutShortByTheMoveItWasAbout) {
    struct Case {
        const char* name;
        VNHTurnMoment moment;  // where the turn stands as the hint is given
        const char* hint;
        const char* event;
        bool withCard;
        bool cut;
    };
    const Case cases[] = {
        {"the draw ends the draw reminder", VNHTurnMoment::CardLaid, kVNHHintDrawFromPile, VNHEventPlayerEndedTurn, false, true},
        {"the draw ends the first expedition's praise", VNHTurnMoment::CardLaid, kVNHHintDidPlayFirstCardInExpedition, VNHEventPlayerEndedTurn,
         false, true},
        {"a card laid", VNHTurnMoment::MustPlay, kVNHHintMyFirstTurn2, VNHEventPlayerMustDrawAfterPlay, true, true},
        {"a card discarded", VNHTurnMoment::MustPlay, kVNHHintMyFirstTurn2, VNHEventPlayerMustDrawAfterDiscard, true, true},
        {"a laid card taken back", VNHTurnMoment::CardLaid, kVNHHintUndo, VNHGameFlowControllerPlayerCanceledCardNotification, false, true},
        {"a card picked up", VNHTurnMoment::MustPlay, kVNHHintMyFirstTurn2, VNHEventPlayerSelectedCard, false, false},
        {"a card dragged", VNHTurnMoment::MustPlay, kVNHHintMyFirstTurn2, VNHEventPlayerStartedDraggingCard, false, false},
        {"a hint without NextAction", VNHTurnMoment::Waiting, kVNHHintMyFirstTurn1, VNHEventPlayerEndedTurn, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        attach(tutorialGame(TutorialTypeListen));
        host->moment = c.moment;
        ASSERT_TRUE(engine->showHintForIdentifier(c.hint));
        advance(0.5);
        ASSERT_EQ(sound->currentVoiceOverName(), c.hint);
        flow->postGameEvent(c.event, c.withCard ? state->myGamePlayer()->handCards().front() : nullptr);
        if (c.cut) {
            EXPECT_NE(sound->currentVoiceOverName(), c.hint) << "still speaking";
            EXPECT_TRUE(engine->didShowHintForKey(c.hint));
            EXPECT_FALSE(engine->timedTutorialItem() &&
                         engine->timedTutorialItem()->identifier() == std::string(kVNHHintDrawFromPile))
                << "the cut hint's follow-up was timed";
        } else {
            EXPECT_EQ(sound->currentVoiceOverName(), c.hint) << "cut";
            EXPECT_FALSE(engine->didShowHintForKey(c.hint));
        }
        engine->setGameFlowController(nullptr);
    }
}

// The introduction's last line (a laid card can be taken back until the
// draw), owed to a learner who laid a card before it was given: it comes
// with the lay, behind the tutor's word on the card, whose follow-up (the
// reminder to draw) still comes after it. Dropped by the draw before its
// turn, or cut by the draw while spoken, it comes again at the next lay;
// given, or cut by the take-back it speaks of, it does not. A written one
// standing when the draw comes has been read.
TEST_F(TutorialEngineTest, TheIntroductionsLastLineComesWithTheLayUntilItHasBeenGiven) {
    enum class Then { Nothing, Draw, TakeBack };
    struct Case {
        const char* name;
        uint8_t type;
        Then then;
        bool once;  // half a second after the line began, else after the lay
        bool givenAtTheFirstLay;
    };
    const Case cases[] = {
        {"written, left laid", TutorialTypeRead, Then::Nothing, false, true},
        {"written, drawn while it waits behind the praise", TutorialTypeRead, Then::Draw, false, false},
        {"written, drawn while its bubble stands", TutorialTypeRead, Then::Draw, true, true},
        {"spoken, left laid", TutorialTypeListen, Then::Nothing, false, true},
        {"spoken, drawn while it waits behind the praise", TutorialTypeListen, Then::Draw, false, false},
        {"spoken, drawn while it is spoken", TutorialTypeListen, Then::Draw, true, false},
        {"spoken, taken back while it is spoken", TutorialTypeListen, Then::TakeBack, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceOverEnds voice(kVNHHintIntroductionDetail3);
        // The hints as they start being given (each time), the line's count apart.
        int given = 0;
        std::vector<std::string> order;
        std::string last;
        const auto step = [&] {
            advance(0.05);
            const auto& item = engine->currentTutorialItem();
            const std::string now = item ? item->identifier() : "";
            if (now != last && !now.empty()) order.push_back(now);
            if (now != last && now == kVNHHintIntroductionDetail3) ++given;
            last = now;
        };
        const auto run = [&](double seconds) {
            for (double t = 0; t < seconds; t += 0.05) step();
        };
        attach(tutorialGame(c.type));
        flow->postGameEvent(VNHEventGameStarted);
        for (double t = 0; t < 30 && !engine->didShowHintForKey(kVNHHintIntroductionBasic); t += 0.1) advance(0.1);
        ASSERT_TRUE(engine->didShowHintForKey(kVNHHintIntroductionBasic));
        // The first card's hint given, the introduction's details still to come.
        for (double t = 0; t < 30 && engine->currentTutorialItem(); t += 0.1) advance(0.1);
        ASSERT_FALSE(engine->currentTutorialItem());
        const auto [lowest, next] = lowestTwoNumberedCards();
        flow->postGameEvent(VNHEventPlayerMustPlay);
        flow->postGameEvent(VNHEventPlayerMustDrawAfterPlay, lowest);
        ASSERT_TRUE(engine->didActivateHintForKey(kVNHHintIntroductionDetail3)) << "not activated by the lay";
        // Behind the tutor's word on the card (the rules have one for every first card).
        EXPECT_EQ(engine->queuedIdentifiers(), (V{kVNHHintDidPlayFirstCardInExpedition, kVNHHintIntroductionDetail3}));
        if (c.once) {
            for (double t = 0; t < 20 && given == 0; t += 0.05) step();
            ASSERT_EQ(given, 1);
        }
        run(0.5);
        if (c.then == Then::Draw) flow->postGameEvent(VNHEventPlayerEndedTurn);
        if (c.then == Then::TakeBack) flow->postGameEvent(VNHGameFlowControllerPlayerCanceledCardNotification);
        run(30);
        EXPECT_EQ(engine->didShowHintForKey(kVNHHintIntroductionDetail3), c.givenAtTheFirstLay);
        const int firstTimes = given;
        EXPECT_EQ(firstTimes, c.then == Then::Nothing || c.once ? 1 : 0);
        if (c.then == Then::Nothing) {
            EXPECT_EQ(order, (V{kVNHHintDidPlayFirstCardInExpedition, kVNHHintIntroductionDetail3, kVNHHintDrawFromPile}));
        }

        // The next lay: the line comes now if it is still owed, and only then.
        flow->postGameEvent(VNHEventPlayerMustPlay);
        flow->postGameEvent(VNHEventPlayerMustDrawAfterPlay, next);
        run(30);
        EXPECT_TRUE(engine->didShowHintForKey(kVNHHintIntroductionDetail3));
        EXPECT_EQ(given, firstTimes + (c.givenAtTheFirstLay ? 0 : 1));
        if (c.type == TutorialTypeListen) {
            // Cut by the take-back it has been understood; else heard to its end once.
            EXPECT_EQ(voice.heard, c.then == Then::TakeBack ? 0 : 1);
            EXPECT_EQ(voice.stopped, c.once ? 1 : 0);
        }
        engine->setGameFlowController(nullptr);
    }
}

// A spoken take-back lesson under way as the card it speaks of lands goes on:
// the lay does not cut it, the tutor's word on the card follows it, and that
// word's own follow-up after it.
TEST_F(TutorialEngineTest, ACardLaidDoesNotCutTheLineOnTakingItBack) {
    attach(tutorialGame(TutorialTypeListen));
    host->moment = VNHTurnMoment::MustPlay;
    ASSERT_TRUE(engine->showHintForIdentifier(kVNHHintIntroductionDetail3));
    advance(0.5);
    ASSERT_EQ(sound->currentVoiceOverName(), kVNHHintIntroductionDetail3);
    // Picked up: no move yet; laid: the line's own moment.
    flow->postGameEvent(VNHEventPlayerStartedDraggingCard);
    host->moment = VNHTurnMoment::CardLaid;
    engine->playerMoveLanded();
    flow->postGameEvent(VNHEventPlayerMustDrawAfterPlay, lowestTwoNumberedCards().first);
    EXPECT_EQ(sound->currentVoiceOverName(), kVNHHintIntroductionDetail3) << "cut by the lay";
    advanceNoting(20);
    EXPECT_TRUE(engine->didShowHintForKey(kVNHHintIntroductionDetail3));
    // The praise's own follow-up, the reminder to draw, still comes after it.
    EXPECT_EQ(presented, (V{kVNHHintIntroductionDetail3, kVNHHintDidPlayFirstCardInExpedition, kVNHHintDrawFromPile}));
}

// The turn loop's wait for the tutor: at once when nothing waits; after the
// voice of every activated hint has ended; in the written mode once the last
// bubble has gone; at a reset; and after 30 s at the latest.
TEST_F(TutorialEngineTest, TheTurnLoopWaitsUntilTheTutorHasGivenItsHints) {
    int told = 0;
    const auto tell = [&] { ++told; };
    attach(tutorialGame(TutorialTypeListen));
    engine->performWhenHintsAreGiven(tell);
    EXPECT_EQ(told, 1) << "nothing to wait for";

    ASSERT_TRUE(engine->showHintForIdentifier(kVNHHintMyFirstTurn1));
    ASSERT_TRUE(engine->showHintForIdentifier(kVNHHintAscending));
    engine->performWhenHintsAreGiven(tell);
    std::vector<std::string> spokenWhenTold;
    engine->performWhenHintsAreGiven([&] { spokenWhenTold.push_back(sound->currentVoiceOverName().value_or("")); });
    for (int i = 0; i < 200 && told == 1; ++i) advance(0.1);
    EXPECT_EQ(told, 2);
    EXPECT_TRUE(engine->didShowHintForKey(kVNHHintMyFirstTurn1));
    EXPECT_TRUE(engine->didShowHintForKey(kVNHHintAscending));
    EXPECT_EQ(spokenWhenTold, V{""}) << "told while the tutor still spoke";

    ASSERT_TRUE(engine->showHintForIdentifier(kVNHHintPoints1));
    engine->performWhenHintsAreGiven(tell);
    engine->resetToInitialState();
    advance(0.01);
    EXPECT_EQ(told, 3) << "a reset lets the game go on";
    engine->setGameFlowController(nullptr);

    useTestTable();
    attach(tutorialGame(TutorialTypeRead));
    engine->showHintForIdentifier(kVNHHintIntroductionFirstCard);  // three bubbles of 5 s
    engine->showHintForIdentifier(kVNHHintPoints3);                 // and one behind them
    engine->performWhenHintsAreGiven(tell);
    advance(19.8);
    EXPECT_EQ(told, 3);
    EXPECT_EQ(bubbleText(), "points three");
    advance(0.4);
    EXPECT_EQ(told, 4) << "once the last bubble has gone: the opponent's cards land where it stood";

    // A chat that stands still (the information sheet over the table) holds
    // the game no longer than 30 s.
    ASSERT_TRUE(engine->showHintForIdentifier(kVNHHintIntroductionDetail1));
    engine->pauseHints();
    engine->performWhenHintsAreGiven(tell);
    advance(29.9);
    EXPECT_EQ(told, 4);
    advance(0.2);
    EXPECT_EQ(told, 5);
}

// Leaving a tutorial before its first move and coming back does not start the
// introduction again; a new round does. Every change of the record is
// written to the store with the game, once per turn of the run loop.
TEST_F(TutorialEngineTest, ARoundTakenUpAgainKeepsItsHintsAndTheRecordIsStoredAsItChanges) {
    auto handOffs = std::make_shared<CountingHandOffs>();
    auto previous = VNHGameServices::shared().setHandOffs(handOffs);
    attach(tutorialGame(TutorialTypeListen));
    flow->postGameEvent(VNHEventGameStarted);
    EXPECT_EQ(engine->queuedIdentifiers(), (V{kVNHHintIntroductionBasic, kVNHHintIntroductionFirstCard}));
    advance(0.01);
    EXPECT_EQ(handOffs->stored, 1) << "the activations, stored once";
    for (int i = 0; i < 300 && !engine->didShowHintForKey(kVNHHintIntroductionBasic); ++i) advance(0.1);
    ASSERT_TRUE(engine->didShowHintForKey(kVNHHintIntroductionBasic));
    EXPECT_GE(handOffs->stored, 2) << "the shown hint, stored";

    // The player leaves while the first-card hint is spoken and comes back.
    engine->resetToInitialState();
    engine->setGameFlowController(nullptr);
    auto game = state;
    attach(game);
    flow->postGameEvent(VNHEventGameStarted);
    EXPECT_TRUE(engine->queuedIdentifiers().empty()) << "the introduction again";
    EXPECT_TRUE(engine->didShowHintForKey(kVNHHintIntroductionBasic));
    engine->setGameFlowController(nullptr);

    // The next round of the same game starts afresh.
    game->setRematchID(uint16_t(game->rematchID() + 1));
    attach(game);
    flow->postGameEvent(VNHEventGameStarted);
    EXPECT_EQ(engine->queuedIdentifiers(), (V{kVNHHintIntroductionBasic, kVNHHintIntroductionFirstCard}));
    EXPECT_FALSE(engine->didShowHintForKey(kVNHHintIntroductionBasic));
    VNHGameServices::shared().setHandOffs(previous);
}

// A spoken tutorial on a machine without a sound device: the hints come in
// bubbles, the first of them saying why, once.
TEST_F(TutorialEngineTest, WithoutASoundDeviceTheSpokenTutorialWritesAndSaysSoOnce) {
    platform::AudioOutput::useDeviceOutputFromFirstSound("no-such-driver", nullptr);
    platform::AudioOutput::forStartingSound();
    ASSERT_TRUE(platform::AudioOutput::deviceIsMissing());
    attach(tutorialGame(TutorialTypeListen));
    EXPECT_FALSE(engine->tutorialVoicePlayer());
    ASSERT_TRUE(engine->tutorialTextChatControl());
    flow->postGameEvent(VNHEventGameStarted);
    std::vector<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string text = bubbleText();
        if (text != "(none)" && (seen.empty() || seen.back() != text)) seen.push_back(text);
        advance(0.1);
    }
    std::vector<std::string> wanted = {platform::Bundle::main().localizedString("TUTORIAL_NO_SOUND_DEVICE")};
    for (const char* hint : {kVNHHintIntroductionBasic, kVNHHintIntroductionFirstCard}) {
        const auto item = VNHTutorialItem::create(hint);
        wanted.insert(wanted.end(), item->texts().begin(), item->texts().end());
    }
    EXPECT_EQ(seen, wanted);
    EXPECT_TRUE(engine->didShowHintForKey(kVNHHintIntroductionBasic));
    EXPECT_TRUE(sound->voiceOverPlayer() == nullptr) << "nothing spoken";
}

// The table resets the tutor when the player opens the information or the
// goals. A hint stopped so was not given: activated again, it is spoken, and
// the hints behind it follow (they once waited behind it for good).
TEST_F(TutorialEngineTest, AHintStoppedByAResetIsSpokenWhenActivatedAgain) {
    attach(tutorialGame(TutorialTypeListen));
    ASSERT_TRUE(engine->showHintForIdentifier(kVNHHintPoints1));
    advance(0.5);
    engine->resetToInitialState();
    EXPECT_FALSE(sound->currentVoiceOverName());
    ASSERT_TRUE(engine->showHintForIdentifier(kVNHHintPoints1));
    ASSERT_TRUE(engine->showHintForIdentifier(kVNHHintIdle));
    EXPECT_EQ(sound->currentVoiceOverName(), kVNHHintPoints1);
    for (int i = 0; i < 200 && !engine->didShowHintForKey(kVNHHintIdle); ++i) advance(0.1);
    EXPECT_TRUE(engine->didShowHintForKey(kVNHHintPoints1));
    EXPECT_TRUE(engine->didShowHintForKey(kVNHHintIdle));
    EXPECT_TRUE(engine->queuedIdentifiers().empty());
}
