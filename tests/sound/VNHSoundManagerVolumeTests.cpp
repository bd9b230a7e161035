#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "SoundTestSupport.h"

using namespace soundtest;

namespace {

TEST(VNHSoundManagerCurve, MapsTheUsersScaleOntoThePlayersVolume) {
    struct Case {
        float in, out;
    };
    for (Case c : {Case{0.0f, 0.0f}, Case{0.25f, 0.066f}, Case{0.5f, 0.279f}, Case{0.75f, 0.551f}, Case{0.9f, 0.742f},
                   Case{1.0f, 1.0f}}) {
        EXPECT_NEAR(VNHSoundManager::adjustedVolumeForVolume(c.in), c.out, 0.0006) << c.in;
    }
    // Rising all the way, so a louder setting is never softer.
    float previous = -1;
    for (int i = 0; i <= 100; ++i) {
        float v = VNHSoundManager::adjustedVolumeForVolume(float(i) / 100);
        EXPECT_GE(v, previous) << i;
        previous = v;
    }
}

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
    auto effect = manager->effectsPlayers()[0];
    EXPECT_FLOAT_EQ(effect->volume(), 1.0f);

    int before = synchronizeRequests;
    manager->setMusicVolume(0.5f);
    manager->setEffectsVolume(0.25f);
    EXPECT_FLOAT_EQ(storedMusicVolume(), 0.5f);
    EXPECT_FLOAT_EQ(platform::UserDefaults::standard().floatForKey(VNHUserDefaultsEffectsVolume), 0.25f);
    EXPECT_EQ(synchronizeRequests, before + 2) << "each write flags the defaults for writing out";
    EXPECT_FLOAT_EQ(manager->musicPlayer()->volume(), VNHSoundManager::adjustedVolumeForVolume(0.5f));
    EXPECT_FLOAT_EQ(effect->volume(), VNHSoundManager::adjustedVolumeForVolume(0.25f)) << "live players follow";

    manager->setMusicVolume(0.3f, false);
    manager->setEffectsVolume(0.9, false);
    EXPECT_FLOAT_EQ(manager->musicVolume(), 0.3f);
    EXPECT_FLOAT_EQ(manager->effectsVolume(), 0.9f);
    EXPECT_FLOAT_EQ(storedMusicVolume(), 0.5f) << "not written";
    EXPECT_EQ(synchronizeRequests, before + 2);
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
    for (const Case& c : {Case{"speaker", 0.5f, "Speaker", 0.5f, "Speaker", false},
                          Case{"volume 0", 0.0f, "Speaker", 0.0f, "Speaker", true},
                          Case{"no route", 0.5f, "", 0.5f, "", true},
                          Case{"nothing known", std::nullopt, std::nullopt, 1.0f, "probablySimulator", false}}) {
        SCOPED_TRACE(c.what);
        session.resetSystemState();
        announced = 0;
        poster = nullptr;
        session.setOutputVolume(c.volume);  // each change tells the listeners
        session.setAudioRoute(c.route);
        EXPECT_FLOAT_EQ(manager->systemOutputVolume(), c.readVolume);
        EXPECT_EQ(manager->currentAudioRoute(), c.readRoute);
        EXPECT_EQ(manager->outputIsMutedOrZeroVolume(), c.muted);
        EXPECT_EQ(announced > 0, c.muted);
        EXPECT_EQ(poster, c.muted ? manager.get() : nullptr);
    }

    // A manager that is gone no longer listens.
    manager.reset();
    announced = 0;
    session.setOutputVolume(0.0f);
    EXPECT_EQ(announced, 0);
    center.removeObserver(&announced);
}

}  // namespace
