/*
 * Holds the session's state and passes one result on to the audio output: whether the app's sound
 * is silenced. That depends on the category and the background flag, so whatever changes either
 * must call updateSilencing() afterwards. Volume, route and interruption changes go to the
 * registered listeners instead.
 */
#include "platform/audio/AudioSession.h"

#include <vector>

#include "platform/audio/AudioOutput.h"
#include "platform/base/NotificationCenter.h"

namespace platform {
namespace {

// The application object's notifications of its moves to the background and
// back (the UI kit's names; the audio layer does not use the kit).
constexpr const char* kDidEnterBackground = "UIApplicationDidEnterBackgroundNotification";
constexpr const char* kWillEnterForeground = "UIApplicationWillEnterForegroundNotification";

}  // namespace

AudioSession& AudioSession::shared() {
    static AudioSession* session = new AudioSession();  // lives for the process
    return *session;
}

// The observers are never removed and hold a bare `this`, which is sound only because shared()
// never deletes the session.
AudioSession::AudioSession() {
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, kDidEnterBackground, nullptr, [this](const Notification&) { setInBackground(true); });
    center.addObserver(this, kWillEnterForeground, nullptr, [this](const Notification&) { setInBackground(false); });
}

void AudioSession::setCategory(AudioSessionCategory category) {
    category_ = category;
    updateSilencing();
}

void AudioSession::setInBackground(bool inBackground) {
    inBackground_ = inBackground;
    updateSilencing();
}

// SoloAmbient and Ambient count alike here; in the front no category is silenced.
bool AudioSession::isSilenced() const { return inBackground_ && category_ != AudioSessionCategory::Playback; }

void AudioSession::updateSilencing() { AudioOutput::setSilenced(isSilenced()); }

bool AudioSession::setActive(bool active, Error* error) {
    // After failDeactivations(2) the next two setActive(false) calls fail and leave active_ as it
    // was, and the third succeeds. Activating never uses up a failure.
    if (!active && busyDeactivations_ > 0) {
        --busyDeactivations_;
        if (error) *error = Error(kAudioSessionErrorDomain, kAudioSessionErrorIsBusy);
        return false;
    }
    active_ = active;
    return true;
}

int AudioSession::addPropertyListener(AudioSessionProperty property, PropertyListener listener) {
    // Both kinds of listener draw from one counter, so a token is in one map at most and
    // removeListener() can erase from both without knowing the kind. An unknown token does
    // nothing.
    int token = nextToken_++;
    propertyListeners_[token] = {property, std::move(listener)};
    return token;
}

int AudioSession::addInterruptionListener(InterruptionListener listener) {
    int token = nextToken_++;
    interruptionListeners_[token] = std::move(listener);
    return token;
}

void AudioSession::removeListener(int token) {
    propertyListeners_.erase(token);
    interruptionListeners_.erase(token);
}

// Listeners run in the order of their tokens. Because the round works on a copy, one removed by an
// earlier listener is still called this time, and one added waits for the next.
void AudioSession::fire(AudioSessionProperty property) {
    // Copied first: a listener may add or remove listeners.
    std::vector<PropertyListener> listeners;
    for (auto& [token, entry] : propertyListeners_)
        if (entry.first == property) listeners.push_back(entry.second);
    for (auto& listener : listeners) listener(property);
}

void AudioSession::setOutputVolume(std::optional<float> volume) {
    // Stored before firing, so a listener reading outputVolume() gets the new value. It fires even
    // when the value has not changed.
    outputVolume_ = volume;
    fire(AudioSessionProperty::CurrentHardwareOutputVolume);
}

void AudioSession::setAudioRoute(std::optional<std::string> route) {
    route_ = std::move(route);
    fire(AudioSessionProperty::AudioRouteChange);
}

void AudioSession::interrupt(bool began) {
    // Copied for the same reason as in fire().
    std::vector<InterruptionListener> listeners;
    for (auto& [token, listener] : interruptionListeners_) listeners.push_back(listener);
    for (auto& listener : listeners) listener(began);
}

void AudioSession::resetSystemState() {
    // The fields are set directly, not through the setters, so the volume and route return to
    // their defaults without any listener hearing of it. Silencing is passed on once, when both
    // its inputs are reset.
    category_ = AudioSessionCategory::SoloAmbient;
    duckOthers_ = false;
    active_ = true;
    otherAudioPlaying_ = false;
    outputVolume_ = 1.0f;
    route_ = std::string("Speaker");
    busyDeactivations_ = 0;
    inBackground_ = false;
    updateSilencing();
}

namespace {
size_t vibrations = 0;
}

void playSystemSound(uint32_t soundID) {
    if (soundID == kSystemSoundIDVibrate) ++vibrations;
}

size_t vibrationCount() { return vibrations; }

}  // namespace platform
