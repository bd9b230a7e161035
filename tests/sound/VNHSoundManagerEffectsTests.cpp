/*
 * Checks which sound an event leads to, and when it leads to none. The fixture writes short
 * effects of distinct lengths and a property list mapping events to them; tests play events and
 * recognise the chosen files by the lengths of the manager's live players. The virtual clock
 * stands still until a test advances it, so effects started in a row overlap, and finished ones
 * leave the list only after an advance. Failures that make no sound are checked through the
 * captured log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/Log.h"
#include "SoundTestSupport.h"

using namespace soundtest;

namespace {

class EffectsTest : public SoundManagerTest {
protected:
    void SetUp() override {
        SoundManagerTest::SetUp();
        // Effects told apart by their lengths, one per file type looked for.
        bundle.addSound("zot.wav", 0.1);
        // The property list names sounds without an extension, so finding this file depends on the
        // manager trying the different file types.
        bundle.addSound("Thud.aif", 0.2);
        bundle.addSound("Swish_1.aifc", 0.3);
        bundle.addSound("Swish_2.m4a", 0.4);
        bundle.addSound("Swish_3.wav", 0.5);
        bundle.addSound("Long.wav", 10.0);
        // The file exists but cannot be decoded, which sets it apart from "Missing", where there
        // is no file at all.
        bundle.add("Broken.wav", text("RIFF, but nothing else"));
        bundle.addPropertyList("soundsForEvents",
                               platform::Dictionary{{"Play Card", "Thud"},
                                                    {"Discard Card", platform::Array{"Swish_1", "Swish_2", "Swish_3"}},
                                                    {"Empty Name", ""},
                                                    {"Empty List", platform::Array{}},
                                                    {"A Number", 7},
                                                    {"Missing", "NoSuchFile"},
                                                    {"Broken", "Broken"},
                                                    {"Long", "Long"},
                                                    {"Buzz", "vibrate"}});
    }
    // The lengths of the effect players now alive, in order.
    std::vector<double> effectLengths() {
        std::vector<double> lengths;
        // Rounding to tenths lets the lengths be compared exactly with literals such as 0.2,
        // whatever small error the duration carries.
        for (auto& p : manager->effectsPlayers()) lengths.push_back(std::round(p->duration() * 10) / 10);
        return lengths;
    }
};

TEST_F(EffectsTest, EventsPlayTheirEffectOrOneOfTheirList) {
    makeManager();
    manager->playEffectForEvent("Play Card");
    EXPECT_EQ(effectLengths(), std::vector<double>{0.2});
    EXPECT_TRUE(manager->effectsPlayers()[0]->isPlaying());

    platform::srandom(5);
    // The first effect is still in the list, since the clock has not moved since it started.
    std::vector<double> expected = {0.2};
    // Predicts the picks by drawing from the same seed the manager then gets: a remainder of 0
    // means Swish_1 at 0.3 s, 2 means Swish_3 at 0.5 s. It holds only if the manager draws exactly
    // one number per event.
    for (int i = 0; i < 6; ++i) expected.push_back(0.3 + 0.1 * double(platform::random() % 3));
    platform::srandom(5);
    for (int i = 0; i < 6; ++i) manager->playEffectForEvent("Discard Card");
    auto lengths = effectLengths();
    ASSERT_EQ(lengths.size(), expected.size());
    // Compared with a tolerance because sums such as 0.3 + 0.1 * 2 may differ from the rounded
    // length in the last bits.
    for (size_t i = 0; i < lengths.size(); ++i) EXPECT_NEAR(lengths[i], expected[i], 1e-9) << i;
}

TEST_F(EffectsTest, UnmappedEventsPlayZotAndEmptyOrOddEntriesNothing) {
    makeManager();
    struct Case {
        const char* event;
        std::vector<double> lengths;
        bool logged;
    };
    // An event without an entry falls back to zot, 0.1 s long, and is logged. An empty list or a
    // number is an entry, so it gets neither the fallback nor the message.
    for (const Case& c : {Case{"Not An Event", {0.1}, true}, Case{"Empty Name", {0.1}, true}, Case{"Empty List", {}, false},
                          Case{"A Number", {}, false}}) {
        SCOPED_TRACE(c.event);
        platform::LogCapture log;
        manager->playEffectForEvent(c.event);
        EXPECT_EQ(effectLengths(), c.lengths);
        EXPECT_EQ(log.contains(std::string("Error: No sound specified for event '") + c.event + "'"), c.logged);
        advance(1.0);  // let it finish
        EXPECT_TRUE(manager->effectsPlayers().empty()) << "finished effects leave the list";
    }
}

TEST_F(EffectsTest, AMissingFileIsLoggedOnceAndAnUndecodableOneMakesNoPlayer) {
    makeManager();
    platform::LogCapture log;
    manager->playEffectForEvent("Missing");
    manager->playEffectForEvent("Missing");
    auto lines = log.lines();
    // Counts the lines, because contains() could not tell one message from two.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("-------------- > Audio Effect File doesn't exist. (name was:NoSuchFile)") !=
                                       std::string::npos;
                            }),
              1);
    manager->playEffectForEvent("Broken");
    // Played again so that a name that has already failed once is covered too; it must still make
    // no player.
    manager->playEffectForEvent("Broken");
    EXPECT_TRUE(manager->effectsPlayers().empty());
    EXPECT_TRUE(log.contains("-[VNHSoundManager playEffectNamed:] cannot decode effect Broken"));
}

TEST_F(EffectsTest, NoPlayerAtAllWhenTheEffectsAreSilent) {
    // Stored before the manager is created, so it starts out silent. Even the zot fallback for an
    // unmapped event must then make no player.
    platform::UserDefaults::standard().setFloat(VNHUserDefaultsEffectsVolume, 0.0f);
    makeManager();
    manager->playEffectForEvent("Play Card");
    manager->playEffectForEvent("Not An Event");
    EXPECT_TRUE(manager->effectsPlayers().empty());
}

TEST_F(EffectsTest, AtMostTwentyOneEffectsPlayAtOnce) {
    makeManager();
    manager->playEffectForEvent("Play Card");  // 0.2 s
    for (int i = 0; i < 20; ++i) manager->playEffectForEvent("Long");
    // The limit is checked before adding: with 20 players in the list one more is let in, making
    // 21, and with 21 the next is refused.
    ASSERT_EQ(manager->effectsPlayers().size(), 21u);

    platform::LogCapture log;
    manager->playEffectForEvent("Play Card");
    EXPECT_EQ(manager->effectsPlayers().size(), 21u);
    // The message names the sound, Thud, and not the event that asked for it.
    EXPECT_TRUE(log.contains("playing no sound because we have over 20 players. was trying to play:Thud - playerslist: ("));

    advance(0.3);  // the short one has finished and left
    EXPECT_EQ(manager->effectsPlayers().size(), 20u);
    // The place freed by the short effect can be used again, so the refusal lasts only while the
    // list is full.
    manager->playEffectForEvent("Play Card");
    EXPECT_EQ(manager->effectsPlayers().size(), 21u);
    EXPECT_TRUE(manager->effectsPlayers().back()->isPlaying());
}

TEST_F(EffectsTest, VibrationOnlyWhenTheUserAskedForIt) {
    makeManager();
    // The count is not tied to this manager, so the test compares against its value at the start
    // instead of zero.
    size_t before = platform::vibrationCount();
    manager->playEffectForEvent("Buzz");
    EXPECT_EQ(platform::vibrationCount(), before) << "the setting reads NO unless set";
    // Changed while the manager is already running; the next event must follow the new setting
    // without a restart.
    platform::UserDefaults::standard().setBool("settings_vibrate_enabled", true);
    manager->playEffectForEvent("Buzz");
    EXPECT_EQ(platform::vibrationCount(), before + 1);
    EXPECT_TRUE(manager->effectsPlayers().empty()) << "vibration plays no sound";
}

}  // namespace
