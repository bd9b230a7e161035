// The process's audio session as the phone defines it: a category, whether
// other apps' mixable audio should be ducked, activation, and what the system
// tells about other audio, the output volume and the route, with listeners.
//
// A desktop has no other app asking to be ducked and no hardware volume
// buttons, so the system side stands still unless someone feeds it: the
// set...() operations under "System side" play the system's part (tests, and
// whatever platform glue may learn these facts later), and fire the listeners.
//
// What the system does on its own: while the app is in the background (the
// application object posts its moves there and back), a session of an ambient
// category (not Playback) is silenced, as the phone silences an app it has
// sent away: sounds go on and end unheard, and are heard again once the app
// is about to come to the front.
//
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/base/Error.h"

namespace platform {

// The error domain and code of a deactivation refused because audio is still
// running ('!act').
inline constexpr const char* kAudioSessionErrorDomain = "NSOSStatusErrorDomain";
inline constexpr long kAudioSessionErrorIsBusy = 0x21616374;

enum class AudioSessionCategory { SoloAmbient, Ambient, Playback };
enum class AudioSessionProperty { CurrentHardwareOutputVolume, AudioRouteChange };

class AudioSession {
public:
    static AudioSession& shared();

    AudioSessionCategory category() const { return category_; }
    void setCategory(AudioSessionCategory category);

    bool otherMixableAudioShouldDuck() const { return duckOthers_; }
    void setOtherMixableAudioShouldDuck(bool duck) { duckOthers_ = duck; }

    bool isActive() const { return active_; }
    // The app's sound is silenced now (ambient category, app in the background).
    bool isSilenced() const;
    // False, with the error, when the system refuses (see failDeactivations).
    bool setActive(bool active, Error* error = nullptr);

    bool otherAudioIsPlaying() const { return otherAudioPlaying_; }
    // Absent when the system cannot tell.
    std::optional<float> outputVolume() const { return outputVolume_; }
    std::optional<std::string> audioRoute() const { return route_; }

    // Listeners; each answers a token for removeListener().
    using PropertyListener = std::function<void(AudioSessionProperty)>;
    using InterruptionListener = std::function<void(bool began)>;
    int addPropertyListener(AudioSessionProperty property, PropertyListener listener);
    int addInterruptionListener(InterruptionListener listener);
    void removeListener(int token);

    // --- System side ---
    void setOtherAudioPlaying(bool playing) { otherAudioPlaying_ = playing; }
    void setOutputVolume(std::optional<float> volume);   // fires CurrentHardwareOutputVolume
    void setAudioRoute(std::optional<std::string> route);  // fires AudioRouteChange
    void interrupt(bool began);
    // The next count deactivations fail as busy.
    void failDeactivations(int count) { busyDeactivations_ = count; }
    // Back to the state at process start (in the front), listeners kept (tests).
    void resetSystemState();

    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;

private:
    AudioSession();
    void fire(AudioSessionProperty property);
    void setInBackground(bool inBackground);
    void updateSilencing();

    AudioSessionCategory category_ = AudioSessionCategory::SoloAmbient;
    bool duckOthers_ = false;
    bool active_ = true;
    bool otherAudioPlaying_ = false;
    bool inBackground_ = false;
    std::optional<float> outputVolume_ = 1.0f;
    std::optional<std::string> route_ = std::string("Speaker");
    int busyDeactivations_ = 0;
    int nextToken_ = 1;
    std::map<int, std::pair<AudioSessionProperty, PropertyListener>> propertyListeners_;
    std::map<int, InterruptionListener> interruptionListeners_;
};

// System sounds: on this platform only vibration exists, and it does nothing
// but count, so that tests can see it was asked for. Main thread.
inline constexpr uint32_t kSystemSoundIDVibrate = 4095;
void playSystemSound(uint32_t soundID);
size_t vibrationCount();

}  // namespace platform
