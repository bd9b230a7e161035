/*
 * Checks that ducking lowers a volume to 0.2 in timed steps and that ending it restores the level
 * the user chose. Each test creates its manager after the fixture has written the files, then
 * advances the virtual clock and reads the volume back tick by tick. The audio session is shared
 * state that ducking the music also changes, so its duck flag is checked alongside the fade.
 * Effects have a duck of their own that leaves both the music and the session alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SoundTestSupport.h"

using namespace soundtest;

namespace {

class DuckingTest : public SoundManagerTest {
protected:
    void SetUp() override {
        SoundManagerTest::SetUp();
        bundle.addMusic();
        // Ten seconds keeps an effect playing for as long as a test needs it, since no test here
        // advances the clock that far while it sounds.
        bundle.addSound("Long.wav", 10.0);
        bundle.addPropertyList("soundsForEvents", platform::Dictionary{{"Play Card", "Long"}});
    }
    // The music volume after each fade tick until the fade stops (at most 100 ticks).
    std::vector<float> fadeSteps() {
        std::vector<float> steps;
        // The cap keeps a fade that never ends from hanging the test. From 0.75 to 0.2 takes about
        // eleven ticks, far below 100.
        for (int i = 0; i < 100 && manager->fadeTimer(); ++i) {
            advance(0.025);
            steps.push_back(manager->musicVolume());
        }
        return steps;
    }
    // Every tick moves 0.05 towards the target, the last one onto it.
    static void expectSteps(const std::vector<float>& steps, float from, float to) {
        // Also guards steps.back() below, which is undefined on an empty vector.
        ASSERT_FALSE(steps.empty());
        float previous = from;
        for (size_t i = 0; i < steps.size(); ++i) {
            float moved = steps[i] - previous;
            // Only the last step may be shorter, because the distance need not be a multiple of
            // 0.05. A fade from 0.5 to 0.2 expects moves of -0.05 until the last.
            if (i + 1 < steps.size()) EXPECT_NEAR(moved, to > from ? 0.05f : -0.05f, 1e-4) << "tick " << i;
            else EXPECT_LE(std::fabs(moved), 0.05f + 1e-4) << "last tick";
            previous = steps[i];
        }
        EXPECT_FLOAT_EQ(steps.back(), to);
    }
};

TEST_F(DuckingTest, DuckingFadesTheMusicDownInSmallStepsAndBackUp) {
    makeManager();
    // Taken after creation, so only requests caused by the fades count.
    int writes = synchronizeRequests;
    manager->duckMusic(true);
    EXPECT_TRUE(platform::AudioSession::shared().otherMixableAudioShouldDuck()) << "other apps duck too";
    EXPECT_TRUE(platform::AudioSession::shared().isActive());
    auto down = fadeSteps();
    expectSteps(down, 0.75f, 0.2f);
    EXPECT_FALSE(manager->fadeTimer()) << "the fade ends at its target";
    EXPECT_FLOAT_EQ(manager->musicPlayer()->volume(), VNHSoundManager::adjustedVolumeForVolume(0.2f));

    manager->duckMusic(false);
    EXPECT_FALSE(platform::AudioSession::shared().otherMixableAudioShouldDuck());
    expectSteps(fadeSteps(), 0.2f, 0.75f);
    EXPECT_EQ(synchronizeRequests, writes) << "a fade never writes the defaults";
    EXPECT_FLOAT_EQ(storedMusicVolume(), 0.75f);
}

TEST_F(DuckingTest, QuietMusicStaysWhereItIs) {
    platform::UserDefaults::standard().setFloat(VNHUserDefaultsMusicVolume, 0.15f);
    makeManager();
    manager->duckMusic(true);
    auto steps = fadeSteps();
    // The timer still ticks once, then ends: 0.15 is already below the ducked level of 0.2 and
    // must not be raised to it.
    EXPECT_EQ(steps, std::vector<float>{0.15f});
}

TEST_F(DuckingTest, DuckingAgainRestartsTheFadeFromTheCurrentVolume) {
    makeManager();
    manager->duckMusic(true);
    advance(0.05);
    EXPECT_NEAR(manager->musicVolume(), 0.65f, 1e-4);
    // Holding the old timer lets the test see it invalidated after the manager has replaced it.
    auto first = manager->fadeTimer();
    manager->duckMusic(true);
    EXPECT_FALSE(first->isValid()) << "one fade at a time";
    ASSERT_TRUE(manager->fadeTimer());
    EXPECT_TRUE(manager->fadeTimer()->isValid());
    advance(0.025);
    // One step below 0.65. Two timers running together would have given 0.55.
    EXPECT_NEAR(manager->musicVolume(), 0.60f, 1e-4);
}

TEST_F(DuckingTest, UnduckingReturnsToTheVolumeTheUserChoseMeanwhile) {
    makeManager();
    manager->duckMusic(true);
    advance(0.1);
    // Takes effect at once, but the duck stays in force: the fade goes on from 0.5 down to 0.2,
    // and 0.5 replaces 0.75 as the level to return to.
    manager->setMusicVolume(0.5f);
    EXPECT_FLOAT_EQ(manager->musicVolume(), 0.5f);
    expectSteps(fadeSteps(), 0.5f, 0.2f);
    manager->duckMusic(false);
    expectSteps(fadeSteps(), 0.2f, 0.5f);
}

TEST_F(DuckingTest, ABusySessionLosesTheEffectsBeforeTheDuckFlagChanges) {
    struct Case {
        int refusals;
        bool flagChanged;
    };
    // With one refused deactivation the flag still gets set, so a later try succeeds; with two it
    // stays unset. The effects are gone in both cases.
    for (Case c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.refusals);
        // Without this the flag set in the first case would still be on in the second, which
        // expects it off.
        platform::AudioSession::shared().resetSystemState();
        makeManager();
        manager->playEffectForEvent("Play Card");
        manager->playEffectForEvent("Play Card");
        // A copy of the list, which keeps the players alive for the checks after the manager has
        // dropped them.
        auto effects = manager->effectsPlayers();
        ASSERT_EQ(effects.size(), 2u);
        platform::AudioSession::shared().failDeactivations(c.refusals);
        manager->duckMusic(true);
        EXPECT_TRUE(manager->effectsPlayers().empty());
        for (auto& p : effects) {
            EXPECT_FALSE(p->isPlaying());
            EXPECT_FALSE(p->delegate());
        }
        EXPECT_EQ(platform::AudioSession::shared().otherMixableAudioShouldDuck(), c.flagChanged);
        EXPECT_TRUE(manager->isDuckingMusic()) << "the music fades all the same";
    }
}

TEST_F(DuckingTest, EffectsCanBeDuckedToo) {
    makeManager();
    manager->duckEffects(true);
    // One second is 40 ticks of 25 ms; at 0.05 a tick, going from 1.0 to 0.2 needs only 16.
    advance(1.0);
    EXPECT_FLOAT_EQ(manager->effectsVolume(), 0.2f);
    EXPECT_FLOAT_EQ(manager->musicVolume(), 0.75f);
    EXPECT_FALSE(platform::AudioSession::shared().otherMixableAudioShouldDuck()) << "the session is left alone";
    manager->duckEffects(false);
    advance(1.0);
    EXPECT_FLOAT_EQ(manager->effectsVolume(), 1.0f);
}

}  // namespace
