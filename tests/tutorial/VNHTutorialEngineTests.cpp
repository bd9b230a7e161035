// The hint engine and its presentation: the queue, timers and cancel
// conditions, the shown and activated sets, and the faults it must not have
// (a voice-over that does not finish, a missing basic introduction, a stored
// state of the wrong shape).
#include <gtest/gtest.h>

#include "platform/base/Log.h"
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
        if (!c.shownLoaded || !c.activatedLoaded) EXPECT_FALSE(log.lines().empty());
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
