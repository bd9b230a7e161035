// Fixtures of the sound tests: a bundle of made-up sounds in a temporary folder,
// a sound manager over it on the virtual clock and the null output, and a
// recorder of the manager's notifications.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioTestSounds.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/base/Bundle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Random.h"
#include "platform/base/UserDefaults.h"
#include "sound/VNHSoundManager.h"
#include "support/TestSupport.h"

namespace soundtest {

// A sound of the given length (8 kHz mono keeps the files small).
inline platform::Bytes sound(double seconds) {
    // Adding 0.5 rounds the sample count to the nearest whole, so 0.1 s gives 800 samples even if
    // the product lands just below 800. The samples share one non-zero value, so the sound is
    // never silent.
    return audiotest::wav(8000, 1, std::vector<int16_t>(size_t(seconds * 8000 + 0.5), 2000));
}

inline platform::Bytes text(const std::string& s) { return platform::Bytes(s.begin(), s.end()); }

class TestBundle {
public:
    // Takes the full file name, extension included, and replaces a file of that name. Tests use
    // this to break or mend a track while a manager is running.
    void add(const std::string& file, const platform::Bytes& bytes) {
        // The stream is a temporary, closed at the end of the statement, so the whole file is on
        // disk before the next call reads it.
        std::ofstream(dir_.path() + "/" + file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void addSound(const std::string& file, double seconds) { add(file, sound(seconds)); }
    void addPropertyList(const std::string& name, const platform::Value& value) {
        add(name + ".plist", platform::writePropertyListXML(value));
    }
    // Ten tracks, told apart by their lengths: track i lasts 2 + 0.25 i seconds.
    void addMusic() {
        const auto& tracks = VNHSoundManager::backgroundMusicTracks();
        // The bytes come from sound() whatever the extension says. Track 3, for example, lasts
        // 2.75 s.
        for (size_t i = 0; i < tracks.size(); ++i) addSound(tracks[i] + ".m4a", trackLength(i));
    }
    static double trackLength(size_t i) { return 2.0 + 0.25 * double(i); }
    std::shared_ptr<const platform::Bundle> bundle() const { return std::make_shared<platform::Bundle>(dir_.path()); }
    const std::string& path() const { return dir_.path(); }

private:
    testsupport::TempDir dir_;
};

// The background track a player plays, known by its length.
inline std::string trackOf(const std::shared_ptr<platform::AudioPlayer>& player) {
    if (!player) return "(none)";
    const auto& tracks = VNHSoundManager::backgroundMusicTracks();
    // Lengths lie 0.25 s apart and the tolerance is 0.01 s, so at most one track matches: 4.0 s
    // can only be track 8.
    for (size_t i = 0; i < tracks.size(); ++i)
        if (std::abs(player->duration() - TestBundle::trackLength(i)) < 0.01) return tracks[i];
    return "(unknown)";
}

// The manager's voice-over notifications, in order, as "finished:<name>" or
// "not finished:<name>".
class VoiceOverNotes {
public:
    VoiceOverNotes() {
        auto& center = platform::NotificationCenter::defaultCenter();
        for (const char* name : {VNHSoundManagerDidFinishPlayingVoiceOverNotification,
                                 VNHSoundManagerDidNotFinishPlayingVoiceOverNotification}) {
            // Both observers are registered under this object, so the single removeObserver call
            // in the destructor drops both. The lambda holds the bare pointer, so the object must
            // stay where it was built.
            center.addObserver(this, name, nullptr, [this](const platform::Notification& n) {
                bool finished = n.name == VNHSoundManagerDidFinishPlayingVoiceOverNotification;
                seen.push_back((finished ? "finished:" : "not finished:") + n.userInfo[VNHVoiceOverName].stringValue());
                // Runs after the note is recorded, so a callback that looks at seen already finds
                // it there.
                if (onNote) onNote(n);
            });
        }
    }
    ~VoiceOverNotes() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<std::string> seen;
    std::function<void(const platform::Notification&)> onNote;
};

// Puts the process-wide audio and defaults state into a known start for each test. It creates no
// manager itself: tests first write files and stored volumes, then call makeManager(), because a
// manager starts its music on creation.
class SoundManagerTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        platform::AudioOutput::setCurrent(std::make_shared<platform::NullAudioOutput>());
        platform::AudioSession::shared().resetSystemState();
        auto& defaults = platform::UserDefaults::standard();
        // Cleared before registering, because a value stored earlier would win over the registered
        // 0.75 and 1.0 that the tests count on.
        defaults.resetForTesting();
        defaults.registerDefaults({{VNHUserDefaultsMusicVolume, 0.75}, {VNHUserDefaultsEffectsVolume, 1.0}});
        // The handler is static but captures this fixture, so TearDown has to unset it or it would
        // call into a destroyed test.
        VNHSoundManager::setDefaultsNeedSynchronizingHandler([this] { ++synchronizeRequests; });
        // A fixed seed makes shuffles and random picks repeatable. Tests that predict an order
        // seed again themselves.
        platform::srandom(1);
    }
    void TearDown() override {
        // Released first, while the defaults, session and clock it works with are still in place.
        manager.reset();
        VNHSoundManager::setDefaultsNeedSynchronizingHandler(nullptr);
        platform::UserDefaults::standard().resetForTesting();  // before the home goes away
        platform::AudioSession::shared().resetSystemState();
        VirtualClockTest::TearDown();
    }
    std::shared_ptr<VNHSoundManager> makeManager() {
        // The new manager is created before the assignment lets go of the old one, so both exist
        // for a moment when a test calls this twice.
        manager = VNHSoundManager::create(bundle.bundle());
        return manager;
    }
    // Reads the defaults rather than the manager; while the music is ducked the two differ, for
    // example 0.75 here against 0.2 there.
    float storedMusicVolume() { return platform::UserDefaults::standard().floatForKey(VNHUserDefaultsMusicVolume); }

    testsupport::TempHome home;
    TestBundle bundle;
    std::shared_ptr<VNHSoundManager> manager;
    // Counts from the start of the test, creation of the manager included, so a test interested in
    // later requests notes the value first.
    int synchronizeRequests = 0;
};

}  // namespace soundtest
