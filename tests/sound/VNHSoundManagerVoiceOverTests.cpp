/*
 * Voice-overs are driven here on a clock the tests advance themselves, over a small bundle of
 * sounds with known lengths. A property list maps each name to one sound or to a list of parts,
 * and the tests check part order, pauses, music ducking and the finished or not finished notes.
 * The notes gathered in the fixture are compared as whole sequences, so an extra or repeated
 * report fails as surely as a lost one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/Log.h"
#include "SoundTestSupport.h"

using namespace soundtest;
using testing::ElementsAre;

namespace {

class VoiceOverTest : public SoundManagerTest {
protected:
    void SetUp() override {
        SoundManagerTest::SetUp();
        bundle.addMusic();
        bundle.addSound("Hint_1.wav", 1.0);
        // The three lengths differ, so a test can tell from the player's duration which part is
        // playing.
        bundle.addSound("Hint_2.m4a", 2.0);
        bundle.addSound("Hint_3.wav", 0.5);
        bundle.addSound("Offer.wav", 1.5);
        // This sound exists under its name but holds no audio, unlike NoSuchPart below, which is
        // not in the bundle.
        bundle.add("Garbled.wav", text("not a voice"));
        bundle.addPropertyList("voiceOvers",
                               platform::Dictionary{{"ThreeParts", platform::Array{"Hint_1", "Hint_2", "Hint_3"}},
                                                    {"Single", "Offer"},
                                                    {"MissingLater", platform::Array{"Hint_1", "NoSuchPart"}},
                                                    {"GarbledFirst", platform::Array{"Garbled", "Hint_1"}},
                                                    {"GarbledLater", platform::Array{"Hint_1", "Garbled"}}});
        makeManager();
    }
    // Gathers entries such as "finished:Single" in order of arrival; tests that loop over cases
    // clear it between them.
    VoiceOverNotes notes;
};

TEST_F(VoiceOverTest, PartsPlayOneAfterAnotherWithPausesAndTheMusicStaysDownUntilTheEnd) {
    ASSERT_TRUE(manager->playVoiceOver("ThreeParts"));
    EXPECT_EQ(manager->currentVoiceOverName(), std::optional<std::string>("ThreeParts"));
    EXPECT_TRUE(manager->isDuckingMusic());

    advance(1.0);  // part 1 ends
    EXPECT_FALSE(manager->voiceOverPlayer()) << "a pause between parts";
    ASSERT_TRUE(manager->requestedNextVoiceOver());
    advance(0.199);
    EXPECT_FALSE(manager->voiceOverPlayer());
    advance(0.002);
    ASSERT_TRUE(manager->voiceOverPlayer());
    EXPECT_NEAR(manager->voiceOverPlayer()->duration(), 2.0, 0.01);
    EXPECT_FALSE(manager->requestedNextVoiceOver());
    EXPECT_FLOAT_EQ(manager->musicVolume(), 0.2f) << "ducked through the pause";

    // The clock goes from 1.201 to 3.801 s. Part 2 ends near 3.2 s and part 3 runs from about 3.4
    // to 3.9 s, so the next 0.2 s step crosses the end.
    advance(2.0 + 0.2 + 0.4);
    EXPECT_TRUE(notes.seen.empty()) << "the last part still plays";
    EXPECT_TRUE(manager->isDuckingMusic());
    advance(0.2);
    EXPECT_THAT(notes.seen, ElementsAre("finished:ThreeParts"));
    EXPECT_FALSE(manager->currentVoiceOverName());
    EXPECT_FALSE(manager->isDuckingMusic());
    // Ducking is already off, but the volume needs time to fade back up to the user's 0.75.
    advance(1.0);
    EXPECT_FLOAT_EQ(manager->musicVolume(), 0.75f);
    advance(10.0);
    EXPECT_EQ(notes.seen.size(), 1u);
}

TEST_F(VoiceOverTest, AVoiceOverThatIsReplacedOrStoppedDidNotFinish) {
    std::vector<std::string> nameAtNote;
    // The handler runs while the note is being posted, so it catches the manager's state at that
    // moment; "-" stands for no current voice-over.
    notes.onNote = [&](const platform::Notification&) {
        nameAtNote.push_back(manager->currentVoiceOverName().value_or("-"));
    };
    manager->playVoiceOver("ThreeParts");
    advance(0.5);
    ASSERT_TRUE(manager->playVoiceOver("Single"));
    EXPECT_THAT(notes.seen, ElementsAre("not finished:ThreeParts"));
    EXPECT_THAT(nameAtNote, ElementsAre("-")) << "reported before the next one starts";

    // Stopped in the pause between two parts: the next part never comes.
    advance(2.0);
    manager->playVoiceOver("ThreeParts");
    // 1.1 s falls inside the pause, which lasts from 1.0 to 1.2 s.
    advance(1.1);
    ASSERT_TRUE(manager->requestedNextVoiceOver());
    manager->stopVoiceOver();
    advance(5.0);
    EXPECT_THAT(notes.seen,
                ElementsAre("not finished:ThreeParts", "finished:Single", "not finished:ThreeParts"));
    EXPECT_FALSE(manager->voiceOverPlayer());
    EXPECT_FALSE(manager->isDuckingMusic());

    manager->stopVoiceOver();
    EXPECT_EQ(notes.seen.size(), 3u) << "stopping nothing reports nothing";
}

TEST_F(VoiceOverTest, FailuresAnswerNoAndReportOnlyLaterParts) {
    // An empty logLine means the log is not checked for that case. Index 3 is one past the last of
    // three parts, and a failure at index 0 leaves no note.
    struct Case {
        const char* name;
        int index;
        std::vector<std::string> seen;
        const char* logLine;
    };
    for (const Case& c :
         {Case{"Unknown", 0, {}, "!!!!---------> Voice over list doesn't contain Unknown"},
          Case{"Single", 1, {"not finished:Single"}, "FAIL! voiceOverIndex 1 out of bounds (single sound, name: Single)"},
          Case{"ThreeParts", 3, {"not finished:ThreeParts"}, ""},
          Case{"GarbledFirst", 0, {}, "-[VNHSoundManager playVoiceOver:index:] cannot play"}}) {
        SCOPED_TRACE(c.name);
        notes.seen.clear();
        platform::LogCapture log;
        EXPECT_FALSE(manager->playVoiceOver(c.name, c.index));
        EXPECT_EQ(notes.seen, c.seen);
        if (*c.logLine) {
            EXPECT_TRUE(log.contains(c.logLine));
        }
        EXPECT_FALSE(manager->currentVoiceOverName());
        EXPECT_FALSE(manager->isDuckingMusic()) << "no voice, no ducking";
    }
}

TEST_F(VoiceOverTest, ALaterPartThatCannotPlayEndsTheVoiceOverAsNotFinished) {
    for (const char* name : {"MissingLater", "GarbledLater"}) {
        SCOPED_TRACE(name);
        notes.seen.clear();
        // The first part is sound, so the call succeeds; the failure shows only in the note, once
        // the pause ends at 1.2 s.
        ASSERT_TRUE(manager->playVoiceOver(name));
        advance(1.3);
        EXPECT_EQ(notes.seen, std::vector<std::string>{std::string("not finished:") + name});
        EXPECT_FALSE(manager->voiceOverPlayer());
        EXPECT_FALSE(manager->isDuckingMusic());
    }
}

TEST_F(VoiceOverTest, AVoiceOverStartedFromTheFinishHandlerKeepsTheMusicDown) {
    bool chained = false;
    notes.onNote = [&](const platform::Notification& n) {
        // Single's own finish comes through this handler too; without the flag it would start
        // Single again each time.
        if (!chained && n.name == VNHSoundManagerDidFinishPlayingVoiceOverNotification) {
            chained = true;
            manager->playVoiceOver("Single");
        }
    };
    manager->playVoiceOver("ThreeParts");
    // The sum is 3.91 s, just past the last part's end at 3.9 s, so Single has barely begun when
    // the checks run.
    advance(1.0 + 0.2 + 2.0 + 0.2 + 0.5 + 0.01);
    EXPECT_THAT(notes.seen, ElementsAre("finished:ThreeParts"));
    EXPECT_TRUE(manager->isDuckingMusic());
    EXPECT_EQ(manager->currentVoiceOverName(), std::optional<std::string>("Single"));
    advance(1.5);
    EXPECT_THAT(notes.seen, ElementsAre("finished:ThreeParts", "finished:Single"));
    EXPECT_FALSE(manager->isDuckingMusic());
}

}  // namespace
