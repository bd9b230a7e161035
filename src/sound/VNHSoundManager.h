// The app's only audio code: effects by event name, background music in
// shuffled order, the music and effects volumes (kept in the user defaults and
// mapped onto a perceptual curve), ducking of the music under voice-overs, and
// the voice-overs of the tutorial and of the manual (VNHSoundManager+VoiceOver.cpp).
//
// Main thread only. The shared instance lives for the whole process; a
// manager of one's own over another bundle serves tests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioPlayer.h"
#include "platform/base/Bundle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Value.h"
#include "sound/VNHManualVoiceOverDelegate.h"

inline constexpr const char* VNHUserDefaultsMusicVolume = "VNHUserDefaultsMusicVolume";
inline constexpr const char* VNHUserDefaultsEffectsVolume = "VNHUserDefaultsEffectsVolume";
inline constexpr const char* VNHSoundManagerDidFinishPlayingVoiceOverNotification =
    "VNHSoundManagerDidFinishPlayingVoiceOverNotification";
inline constexpr const char* VNHSoundManagerDidNotFinishPlayingVoiceOverNotification =
    "VNHSoundManagerDidNotFinishPlayingVoiceOverNotification";
inline constexpr const char* VNHSoundManagerSystemSoundOutputDidMuteNotification =
    "VNHSoundManagerSystemSoundOutputDidMuteNotification";
// The user-info key of the voice-over notifications: the voice-over's name.
inline constexpr const char* VNHVoiceOverName = "VNHVoiceOverName";

class VNHSoundManager : public platform::AudioPlayerDelegate, public std::enable_shared_from_this<VNHSoundManager> {
public:
    // Made on first use and never destroyed (players of the process's end may
    // still ask for it).
    static std::shared_ptr<VNHSoundManager> sharedSoundManager();
    // The shared instance when it has been made, else null.
    static std::shared_ptr<VNHSoundManager> sharedSoundManagerIfMade();
    // The shared instance's playEffectForEvent().
    static void playEffectForEventOnSharedManager(const std::string& eventName);
    // A manager reading its tables and sounds from the bundle.
    static std::shared_ptr<VNHSoundManager> create(std::shared_ptr<const platform::Bundle> bundle);
    // Called each time a volume was written to the user defaults, so that the
    // app writes them out when it goes to the background. Process-wide; set it
    // before the first manager is made.
    static void setDefaultsNeedSynchronizingHandler(std::function<void()> handler);
    // While held, no manager starts the music: not the shared manager that
    // the first effect makes (its set-up starts the music), not the status
    // timer. The app's launch holds it until its first frame is on screen:
    // a track is decoded whole before it plays. Letting go starts nothing.
    static void holdMusic(bool held);
    ~VNHSoundManager() override;
    // The app's quit: every player stops at once (music, effects, voice-overs,
    // the manual's reading) and the timers end; nobody is told.
    void stopAllSounds();

    // --- Effects, music, volumes ---
    void playEffectForEvent(const std::string& eventName);
    void playRandomBackgroundMusic();
    void updateBackgroundMusicPlayingStatus();

    float musicVolume() const { return musicVolume_; }
    float effectsVolume() const { return effectsVolume_; }
    void setMusicVolume(float volume) { setMusicVolume(volume, true); }
    void setEffectsVolume(float volume) { setEffectsVolume(double(volume), true); }
    void setMusicVolume(float volume, bool writeToDefaults);
    void setEffectsVolume(double volume, bool writeToDefaults);

    void duckMusic(bool duck);
    void duckEffects(bool duck);
    bool isDuckingMusic() const { return isDuckingMusic_; }
    bool isDuckingEffects() const { return isDuckingEffects_; }

    // The perceptual curve from the user's scale onto a player's volume.
    static float adjustedVolumeForVolume(float volume);

    // No sound device could be opened: whatever plays goes unheard.
    bool soundDeviceIsMissing() const;
    bool otherAudioIsPlaying() const;
    bool outputIsMutedOrZeroVolume() const;
    float systemOutputVolume() const;
    std::string currentAudioRoute() const;

    // --- Voice-overs (VNHSoundManager+VoiceOver.cpp) ---
    bool playVoiceOver(const std::string& name) { return playVoiceOver(name, 0); }
    bool playVoiceOver(const std::string& name, int32_t index);
    void stopVoiceOver();

    void prepareToPlayManualVoiceOverAtPath(const std::string& path, const std::vector<double>& timeStamps);
    void playManualVoiceOver();
    void pauseManualVoiceOver();
    void manualVoiceOverSkipForward();
    bool isManualVoiceOverPlaying() const;
    std::shared_ptr<VNHManualVoiceOverDelegate> manualVoiceOverDelegate() const { return manualVoiceOverDelegate_.lock(); }
    void setManualVoiceOverDelegate(std::weak_ptr<VNHManualVoiceOverDelegate> delegate) {
        manualVoiceOverDelegate_ = std::move(delegate);
    }

    // --- State, as properties ---
    const std::shared_ptr<platform::AudioPlayer>& musicPlayer() const { return musicPlayer_; }
    // The track queued in the output to follow the music player's without a
    // gap, once its end is near; null before.
    const std::shared_ptr<platform::AudioPlayer>& nextMusicPlayer() const { return nextMusicPlayer_; }
    std::vector<std::shared_ptr<platform::AudioPlayer>> effectsPlayers() const;
    const std::vector<std::string>& playList() const { return playList_; }
    void setPlayList(std::vector<std::string> playList) { playList_ = std::move(playList); }
    const platform::TimerRef& fadeTimer() const { return fadeTimer_; }
    const platform::Value& soundsForEvents() const { return soundsForEvents_; }
    const platform::Value& voiceOverFileNames() const { return voiceOverFileNames_; }
    const std::shared_ptr<platform::AudioPlayer>& voiceOverPlayer() const { return voiceOverPlayer_; }
    const std::optional<std::string>& currentVoiceOverName() const { return currentVoiceOverName_; }
    const std::shared_ptr<const platform::Value>& requestedNextVoiceOver() const { return requestedNextVoiceOver_; }
    const std::shared_ptr<platform::AudioPlayer>& manualVoiceOverPlayer() const { return manualVoiceOverPlayer_; }
    const std::vector<double>& manualVoiceOverTimeStamps() const { return manualVoiceOverTimeStamps_; }
    double nextManualVoiceOverTimeStamp() const { return nextManualVoiceOverTimeStamp_; }

    // The ten background tracks, in their given order.
    static const std::vector<std::string>& backgroundMusicTracks();

    // AudioPlayerDelegate
    void audioPlayerDidFinishPlaying(platform::AudioPlayer& player, bool successfully) override;

    VNHSoundManager(const VNHSoundManager&) = delete;
    VNHSoundManager& operator=(const VNHSoundManager&) = delete;

private:
    explicit VNHSoundManager(std::shared_ptr<const platform::Bundle> bundle);
    void setUp();

    void playEffectNamed(const std::string& name);
    void playOneOfEffectsNamed(const platform::Array& names);
    std::optional<std::string> fileURLForSoundFileNamed(const std::string& name) const;
    void setAdjustedMusicVolumeOnPlayer();
    float effectsVolumeForAVAudioPlayer() const;
    void setAdjustedEffectsVolumeOnPlayer(platform::AudioPlayer& player) const;
    void playRandomBackgroundMusicIgnoringOtherAudio(bool ignoreOtherAudio);
    void refillPlayList();
    // The front track of the play list that opens (refilled first when
    // short), or null after a round of tracks that do not.
    std::shared_ptr<platform::AudioPlayer> takeNextTrack();
    // The front track of the play list decoded on a thread of its own, ahead
    // of its turn: a whole track's decoding on the main thread would hold up
    // the first frames after the launch and the table at every track change.
    void decodeFrontTrackAhead();
    // The music player plays (from its start or on again): the next track is
    // decoded, then queued to follow it, some seconds before its end.
    void musicPlayerStarted();
    void queueNextTrack();
    // Stops the music where it is; the queued track waits, unqueued.
    void stopMusic();
    void vibrate();
    bool accessibilityIsVoiceOverRunningAndSystemDoesntSupportMusicAtTheSameTime() const;
    void accessibilityVoiceOverStatusChanged(const platform::Notification& notification);
    void controllerPlaybackStateChanged(const platform::Notification& notification);
    void audioSessionPropertyChanged();
    void restartFadeTimer();
    void fadeTimerFired(platform::Timer& timer);
    void defaultsNeedSynchronizing();
    // The volume the settings hold under the key, from 0 to 1 (the default
    // where they hold something else).
    static float volumeSetting(const char* key, bool* passedOver = nullptr);

    // Voice-overs
    int numberOfSoundFilesForVoiceOverName(const std::optional<std::string>& name) const;
    void sendVoiceOverFinishedNotificationForName(const std::string& name, bool didFinish);
    void playNextVoiceOver(const std::shared_ptr<const platform::Value>& request);
    void voiceOverPartDidFinish();
    void updateNextVoiceOverTimeStamp(std::optional<double> reportedTimeStamp = std::nullopt);
    void checkIfTimeStampReached();
    void performCheckIfTimeStampReachedAfter(double delay);
    void cancelTimeStampChecks();
    void manualVoiceOverDidFinish();

    std::shared_ptr<const platform::Bundle> bundle_;

    int32_t currentVoiceOverIndex_ = 0;
    bool isDuckingMusic_ = false;
    bool isDuckingEffects_ = false;
    float musicVolume_ = 0;
    float effectsVolume_ = 0;
    std::shared_ptr<platform::AudioPlayer> musicPlayer_;
    std::shared_ptr<platform::AudioPlayer> nextMusicPlayer_;
    platform::TimerRef nextTrackTimer_;
    platform::TimerRef decodeAheadTimer_;
    struct DecodingTrack {
        std::string name;
        std::thread thread;
        // Written by the thread, read once it has been joined.
        std::shared_ptr<const platform::AudioBuffer> buffer;
        platform::Error error;
        ~DecodingTrack() {
            if (thread.joinable()) thread.join();
        }
    };
    std::unique_ptr<DecodingTrack> decodingTrack_;
    std::vector<std::shared_ptr<platform::AudioPlayer>> effectsPlayers_;
    mutable std::mutex effectsPlayersLock_;
    platform::Value soundsForEvents_;
    std::shared_ptr<platform::AudioPlayer> voiceOverPlayer_;
    std::weak_ptr<VNHManualVoiceOverDelegate> manualVoiceOverDelegate_;
    std::vector<std::string> playList_;
    std::shared_ptr<platform::AudioPlayer> manualVoiceOverPlayer_;
    std::vector<double> manualVoiceOverTimeStamps_;
    double nextManualVoiceOverTimeStamp_ = 0;
    platform::TimerRef fadeTimer_;
    platform::Value voiceOverFileNames_;
    std::optional<std::string> currentVoiceOverName_;
    // Compared by identity: only the request last stored may start the next part.
    std::shared_ptr<const platform::Value> requestedNextVoiceOver_;

    // Effect files by base name (nullopt: no such file, so it is not looked up
    // again), and their bytes.
    std::map<std::string, std::optional<std::string>> effectURLs_;
    std::map<std::string, platform::Bytes> effectData_;

    // Tracks that did not open, with why, as last said in the log: the
    // status timer tries the music again every second, and a bundle without
    // its tracks is said once, not at every try.
    std::map<std::string, std::string> unplayableTracks_;

    platform::TimerRef statusTimer_;
    std::vector<int> sessionListenerTokens_;
};
