/*
 * These tests follow a volume from the user's setting to what the players are given. They check
 * the curve between the two scales, the setters with and without storing, settings files holding
 * unusable values, and the notice posted when the system output is silent. The user defaults, the
 * audio session and the notification center are shared objects reached through static accessors,
 * so the tests reset them or take their observers away again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "SoundTestSupport.h"
#include "platform/base/AppHome.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"

using namespace soundtest;

namespace {

TEST(VNHSoundManagerCurve, MapsTheUsersScaleOntoThePlayersVolume) {
    struct Case {
        float in, out;
    };
    // The expected values have three decimals, so the tolerance is just over half a unit in the
    // last place.
    for (Case c : {Case{0.0f, 0.0f}, Case{0.25f, 0.066f}, Case{0.5f, 0.279f}, Case{0.75f, 0.551f}, Case{0.9f, 0.742f},
                   Case{1.0f, 1.0f}}) {
        EXPECT_NEAR(VNHSoundManager::adjustedVolumeForVolume(c.in), c.out, 0.0006) << c.in;
    }
    // Rising all the way, so a louder setting is never softer.
    float previous = -1;
    for (int i = 0; i <= 100; ++i) {
        float v = VNHSoundManager::adjustedVolumeForVolume(float(i) / 100);
        // Equal neighbours pass; only a drop between two of the 101 steps fails.
        EXPECT_GE(v, previous) << i;
        previous = v;
    }
}

// The manager is not made in SetUp, because one test has to write the settings file before each
// manager is created. The sound lasts 10 s so that its player is still live when the volume
// changes.
class VolumeTest : public SoundManagerTest {
protected:
    void SetUp() override {
        SoundManagerTest::SetUp();
        bundle.addMusic();
        bundle.addSound("Long.wav", 10.0);
        bundle.addPropertyList("soundsForEvents", platform::Dictionary{{"Play Card", "Long"}});
    }
};

TEST_F(VolumeTest, SettersStoreTheUsersValueAndPlayersGetTheCurve) {
    makeManager();
    EXPECT_FLOAT_EQ(manager->musicVolume(), 0.75f) << "read from the defaults";
    EXPECT_FLOAT_EQ(manager->effectsVolume(), 1.0f);
    manager->playEffectForEvent("Play Card");
    ASSERT_EQ(manager->effectsPlayers().size(), 1u);
    // Started before the setters run, this player shows whether a change reaches sounds already
    // playing.
    auto effect = manager->effectsPlayers()[0];
    EXPECT_FLOAT_EQ(effect->volume(), 1.0f);

    // Only the difference from here on counts, whatever was requested during the setup.
    int before = synchronizeRequests;
    manager->setMusicVolume(0.5f);
    manager->setEffectsVolume(0.25f);
    EXPECT_FLOAT_EQ(storedMusicVolume(), 0.5f);
    EXPECT_FLOAT_EQ(platform::UserDefaults::standard().floatForKey(VNHUserDefaultsEffectsVolume), 0.25f);
    EXPECT_EQ(synchronizeRequests, before + 2) << "each write flags the defaults for writing out";
    // The manager reports the user's 0.5 while the player gets about 0.279; for the effect, 0.25
    // becomes about 0.066.
    EXPECT_FLOAT_EQ(manager->musicPlayer()->volume(), VNHSoundManager::adjustedVolumeForVolume(0.5f));
    EXPECT_FLOAT_EQ(effect->volume(), VNHSoundManager::adjustedVolumeForVolume(0.25f)) << "live players follow";

    // With false as second argument the new value is in force at once, but neither the stored
    // setting nor the request count moves.
    manager->setMusicVolume(0.3f, false);
    manager->setEffectsVolume(0.9, false);
    EXPECT_FLOAT_EQ(manager->musicVolume(), 0.3f);
    EXPECT_FLOAT_EQ(manager->effectsVolume(), 0.9f);
    EXPECT_FLOAT_EQ(storedMusicVolume(), 0.5f) << "not written";
    EXPECT_EQ(synchronizeRequests, before + 2);
}

// A volume edited by hand in the settings file. What is no number from 0 to
// 1 is said once (the file and the key), the default plays instead, also
// through a duck's fade that reads the setting forty times a second, and the
// file keeps what the player wrote until he sets a volume; a number written
// as text is a number.
TEST_F(VolumeTest, AStoredVolumeThatIsNoNumberIsSaidOnceAndLeftInTheFile) {
    // A heard value of 0.75 also marks a case as rejected, so an accepted value added here must
    // differ from 0.75.
    const struct {
        const char* name;
        platform::Value stored;
        float heard;  // what the manager plays at
    } cases[] = {
        {"a word", platform::Value("loud"), 0.75f},
        {"empty text", platform::Value(""), 0.75f},
        {"a list", platform::Value(platform::Array{platform::Value(0.5)}), 0.75f},
        {"above the scale", platform::Value(5), 0.75f},
        {"below the scale", platform::Value(-0.5), 0.75f},
        {"a number written as text", platform::Value(" 0.5 "), 0.5f},
        {"a whole number", platform::Value(1), 1.0f},
    };
    auto& defaults = platform::UserDefaults::standard();
    const std::string file = platform::UserDefaults::preferencesFilePath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both keys get the same value, written straight to the file and not through the manager's
        // setters, which take only floats.
        const platform::Bytes written = platform::writePropertyListXML(platform::Value(platform::Dictionary{
            {VNHUserDefaultsMusicVolume, c.stored}, {VNHUserDefaultsEffectsVolume, c.stored}}));
        platform::createDirectory(platform::preferencesDirectory());
        ASSERT_TRUE(platform::writeFileAtomically(file, written));
        // The file has just been replaced behind the defaults' back, so their state is reset
        // before anything reads it; the fallback values are registered after that.
        defaults.resetForTesting();
        defaults.registerDefaults({{VNHUserDefaultsMusicVolume, 0.75}, {VNHUserDefaultsEffectsVolume, 0.75}});
        // The capture has to begin before the manager exists, or a complaint made while it is
        // being created would be missed.
        platform::LogCapture log;
        makeManager();
        EXPECT_FLOAT_EQ(manager->musicVolume(), c.heard);
        EXPECT_FLOAT_EQ(manager->effectsVolume(), c.heard);
        // Ducking and releasing, with a second for each, runs the fades in both directions, so the
        // setting is read many times before the log lines are counted.
        manager->duckMusic(true);
        manager->duckEffects(true);
        advance(1.0);
        manager->duckMusic(false);
        manager->duckEffects(false);
        advance(1.0);
        EXPECT_FLOAT_EQ(manager->musicVolume(), c.heard) << "after the fade back";
        const bool said = c.heard == 0.75f;
        for (const char* key : {VNHUserDefaultsMusicVolume, VNHUserDefaultsEffectsVolume}) {
            const auto lines = log.lines();
            const long count = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                // A line counts only if it names both the file and this key, so a complaint about
                // music is not taken for one about effects.
                return l.find(file) != std::string::npos && l.find(std::string(" for ") + key + ",") != std::string::npos;
            });
            EXPECT_EQ(count, said ? 1 : 0) << key;
        }
        // Synchronizing gives the defaults a chance to write; had the fallback been stored as a
        // setting, the bytes compared next would differ.
        ASSERT_TRUE(defaults.synchronize());
        if (said) {
            EXPECT_EQ(platform::readFile(file).value_or(platform::Bytes{}), written) << "the file is left as the player wrote it";
        } else {
            EXPECT_FLOAT_EQ(float(defaults.objectForKey(VNHUserDefaultsMusicVolume).doubleValue()), c.heard);
        }
        // The player's own choice replaces it.
        manager->setMusicVolume(0.4f);
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_FLOAT_EQ(float(defaults.objectForKey(VNHUserDefaultsMusicVolume).doubleValue()), 0.4f);
        // The manager goes before the next case replaces the file and resets the defaults it reads
        // from.
        manager.reset();
    }
}

TEST_F(VolumeTest, AMutedOrSilentOutputIsAnnounced) {
    makeManager();
    auto& session = platform::AudioSession::shared();
    auto& center = platform::NotificationCenter::defaultCenter();
    int announced = 0;
    const void* poster = nullptr;
    center.addObserver(&announced, VNHSoundManagerSystemSoundOutputDidMuteNotification, nullptr,
                       [&](const platform::Notification& n) {
                           ++announced;
                           poster = n.object;
                       });
    struct Case {
        const char* what;
        std::optional<float> volume;  // nullopt: the system cannot tell
        std::optional<std::string> route;
        float readVolume;
        std::string readRoute;
        bool muted;
    };
    // An empty route counts as muted even at volume 0.5, whereas an unknown volume and route read
    // as 1.0 and "probablySimulator" and do not count as muted.
    for (const Case& c : {Case{"speaker", 0.5f, "Speaker", 0.5f, "Speaker", false},
                          Case{"volume 0", 0.0f, "Speaker", 0.0f, "Speaker", true},
                          Case{"no route", 0.5f, "", 0.5f, "", true},
                          Case{"nothing known", std::nullopt, std::nullopt, 1.0f, "probablySimulator", false}}) {
        SCOPED_TRACE(c.what);
        session.resetSystemState();
        // Cleared after the reset, so that anything the reset itself sets off is not counted.
        announced = 0;
        poster = nullptr;
        session.setOutputVolume(c.volume);  // each change tells the listeners
        session.setAudioRoute(c.route);
        EXPECT_FLOAT_EQ(manager->systemOutputVolume(), c.readVolume);
        EXPECT_EQ(manager->currentAudioRoute(), c.readRoute);
        EXPECT_EQ(manager->outputIsMutedOrZeroVolume(), c.muted);
        // Two session changes are made per case and either may announce, so the test asks whether
        // a notice came and not how many.
        EXPECT_EQ(announced > 0, c.muted);
        EXPECT_EQ(poster, c.muted ? manager.get() : nullptr);
    }

    // A manager that is gone no longer listens.
    manager.reset();
    // The observer is still registered and volume 0 was announced earlier, so silence now shows
    // that the manager itself stopped listening.
    announced = 0;
    session.setOutputVolume(0.0f);
    EXPECT_EQ(announced, 0);
    // The lambda refers to local variables, so it must not stay registered in the shared center
    // after the test returns.
    center.removeObserver(&announced);
}

}  // namespace
