// Effects, background music, volumes, ducking and the audio session. The
// voice-overs live in VNHSoundManager+VoiceOver.cpp.
#include "sound/VNHSoundManager.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioSession.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Random.h"
#include "platform/base/ThreadSignalStack.h"
#include "platform/base/UserDefaults.h"

using platform::AudioPlayer;
using platform::AudioSession;
using platform::Value;

namespace {

constexpr size_t kMaxEffectsPlayers = 21;
constexpr double kStatusInterval = 1.0;
// A fade moves the volume by kFadeStep every kFadeInterval: from 1.0 down to the ducked 0.2 takes
// about sixteen ticks, roughly 0.4 seconds.
constexpr double kFadeInterval = 0.025;
constexpr float kFadeStep = 0.05f;
constexpr float kDuckedVolume = 0.2f;
// How long before a track's end the next one is decoded and queued behind it
// (half the track for a short one): time enough on a busy machine.
constexpr double kNextTrackLead = 10.0;
// The next track is decoded this long before it is queued (a few seconds of a
// busy machine), and held decoded no longer than that.
constexpr double kDecodeAhead = 5.0;
// The tracks ring out over their last quarter second, the last tenth all but
// silent: the next one starts over that ring (a short crossfade), so that the
// music never pauses at a change.
constexpr double kTrackOverlap = 0.2;
// Tried in this order, so an aifc file wins over an m4a file of the same name.
const char* const kSoundFileExtensions[] = {"aifc", "aiff", "aif", "wav", "m4a"};

// One handler serves all managers. It is allocated once and never freed, so it can still be called
// while other static objects are being destroyed at exit.
std::function<void()>& defaultsHandler() {
    static auto* handler = new std::function<void()>();
    return *handler;
}

// Main thread only, as the managers.
bool musicIsHeld = false;

// A property-list resource of the bundle as a Value (null when absent or unreadable).
Value readPropertyList(const platform::Bundle& bundle, const std::string& name) {
    auto path = bundle.pathForResource(name, "plist");
    if (!path) return Value();
    auto bytes = platform::readFile(*path);
    if (!bytes) return Value();
    return platform::parsePropertyList(*bytes).value_or(Value());
}

}  // namespace

// --- Creation ---

namespace {

// Kept apart from sharedSoundManager so that the slot can be looked at without filling it. The
// slot is never freed, so static destruction at exit does not destroy the manager it holds.
std::shared_ptr<VNHSoundManager>& sharedSlot() {
    static auto* slot = new std::shared_ptr<VNHSoundManager>();
    return *slot;
}

}  // namespace

std::shared_ptr<VNHSoundManager> VNHSoundManager::sharedSoundManager() {
    VNH_ASSERT_MAIN_THREAD();
    auto& shared = sharedSlot();
    // The main bundle lives for the process; the manager only borrows it.
    if (!shared) shared = create(std::shared_ptr<const platform::Bundle>(std::shared_ptr<void>(), &platform::Bundle::main()));
    return shared;
}

// Returns null until the shared manager exists. Asking here has no side effects, whereas creating
// a manager registers listeners, starts a timer and may start the music.
std::shared_ptr<VNHSoundManager> VNHSoundManager::sharedSoundManagerIfMade() {
    VNH_ASSERT_MAIN_THREAD();
    return sharedSlot();
}

void VNHSoundManager::playEffectForEventOnSharedManager(const std::string& eventName) {
    sharedSoundManager()->playEffectForEvent(eventName);
}

// Creation takes two steps because setUp uses weak_from_this and shared_from_this, which work only
// once a shared_ptr owns the object; inside the constructor the first would be empty and the
// second would throw.
std::shared_ptr<VNHSoundManager> VNHSoundManager::create(std::shared_ptr<const platform::Bundle> bundle) {
    std::shared_ptr<VNHSoundManager> manager(new VNHSoundManager(std::move(bundle)));
    manager->setUp();
    return manager;
}

void VNHSoundManager::setDefaultsNeedSynchronizingHandler(std::function<void()> handler) {
    defaultsHandler() = std::move(handler);
}

VNHSoundManager::VNHSoundManager(std::shared_ptr<const platform::Bundle> bundle) : bundle_(std::move(bundle)) {}

void VNHSoundManager::setUp() {
    // The play list holds each track at most once, so this one reservation covers its largest
    // size.
    playList_.reserve(backgroundMusicTracks().size());
    soundsForEvents_ = readPropertyList(*bundle_, "soundsForEvents");

    // The callbacks below that need the manager hold this weak reference. A strong one would let
    // the manager's own timer and listeners keep it alive, and the destructor that removes them
    // would not run.
    std::weak_ptr<VNHSoundManager> weakSelf = weak_from_this();
    auto& session = AudioSession::shared();
    session.setCategory(platform::AudioSessionCategory::Ambient);
    // Interruptions need nothing from us: the session resumes by itself.
    sessionListenerTokens_.push_back(session.addInterruptionListener([](bool) {}));
    for (auto property :
         {platform::AudioSessionProperty::CurrentHardwareOutputVolume, platform::AudioSessionProperty::AudioRouteChange}) {
        sessionListenerTokens_.push_back(session.addPropertyListener(property, [weakSelf](platform::AudioSessionProperty) {
            if (auto self = weakSelf.lock()) self->audioSessionPropertyChanged();
        }));
    }

    // A volume the file holds that is none stays there as it is until the
    // player sets one.
    bool passedOver = false;
    const float music = volumeSetting(VNHUserDefaultsMusicVolume, &passedOver);
    // Applying the volume is also what starts the music: with a nonzero volume and no player yet,
    // setMusicVolume goes on to pick a track, so setUp needs no start of its own.
    setMusicVolume(music, !passedOver);
    const float effects = volumeSetting(VNHUserDefaultsEffectsVolume, &passedOver);
    setEffectsVolume(effects, !passedOver);

    voiceOverFileNames_ = readPropertyList(*bundle_, "voiceOvers");

    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<const void> owner = std::static_pointer_cast<const void>(shared_from_this());
    center.addObserver(owner, "MPAVControllerPlaybackStateChangedNotification", nullptr,
                       [weakSelf](const platform::Notification& n) {
                           if (auto self = weakSelf.lock()) self->controllerPlaybackStateChanged(n);
                       });
    center.addObserver(owner, "UIAccessibilityVoiceOverStatusChanged", nullptr, [weakSelf](const platform::Notification& n) {
        if (auto self = weakSelf.lock()) self->accessibilityVoiceOverStatusChanged(n);
    });

    // This poll brings the music back after another program's audio has ended, after a hold is
    // lifted, or after a round in which no track could be opened. While the music already plays, a
    // tick changes nothing.
    statusTimer_ = platform::RunLoop::main().scheduleTimer(kStatusInterval, true, [weakSelf](platform::Timer&) {
        if (auto self = weakSelf.lock()) self->updateBackgroundMusicPlayingStatus();
    });
}

VNHSoundManager::~VNHSoundManager() {
    if (statusTimer_) statusTimer_->invalidate();
    if (nextTrackTimer_) nextTrackTimer_->invalidate();
    if (decodeAheadTimer_) decodeAheadTimer_->invalidate();
    if (fadeTimer_) fadeTimer_->invalidate();
    // Delayed calls were registered under this object's address, so they are withdrawn before that
    // address can belong to something else.
    platform::RunLoop::main().cancelPreviousPerformRequests(this);
    for (int token : sessionListenerTokens_) AudioSession::shared().removeListener(token);
}

const std::vector<std::string>& VNHSoundManager::backgroundMusicTracks() {
    static const std::vector<std::string> tracks = {
        "Background_Music_Yellow_1", "Background_Music_Yellow_2", "Background_Music_Blue_1", "Background_Music_Blue_2",
        "Background_Music_White_1",  "Background_Music_White_2",  "Background_Music_Green_1", "Background_Music_Green_2",
        "Background_Music_Red_1",    "Background_Music_Red_2"};
    return tracks;
}

void VNHSoundManager::stopAllSounds() {
    for (auto* timer : {&statusTimer_, &fadeTimer_, &nextTrackTimer_})
        if (auto t = std::exchange(*timer, nullptr)) t->invalidate();
    platform::RunLoop::main().cancelPreviousPerformRequests(this);
    requestedNextVoiceOver_.reset();
    currentVoiceOverName_.reset();
    std::vector<std::shared_ptr<AudioPlayer>> players;
    {
        // The list is copied under the lock and the players are stopped outside it, because a
        // finish report takes the same lock and the mutex is not recursive.
        std::lock_guard<std::mutex> lock(effectsPlayersLock_);
        players = effectsPlayers_;
    }
    for (auto* player : {&musicPlayer_, &nextMusicPlayer_, &voiceOverPlayer_, &manualVoiceOverPlayer_})
        if (*player) players.push_back(*player);
    for (auto& player : players) {
        // Without a delegate no finish report can reach audioPlayerDidFinishPlaying, which would
        // answer the end of a track by starting the next one.
        player->setDelegate({});
        player->stop();
    }
}

void VNHSoundManager::defaultsNeedSynchronizing() {
    if (defaultsHandler()) defaultsHandler()();
}

// --- Effects ---

void VNHSoundManager::playEffectForEvent(const std::string& eventName) {
    const Value& entry = soundsForEvents_[eventName];
    if (entry.isNull() || (entry.isString() && entry.asString()->empty())) {
        platform::logf("Error: No sound specified for event '%@'", eventName);
        // The fallback is an effect name, not an event name, so if its file is missing too,
        // playEffectNamed logs that and the call ends instead of coming back here.
        playEffectNamed("zot");
        return;
    }
    // An entry is either a single name or a list to draw from. A value of another type fails both
    // tests and plays nothing.
    if (auto names = entry.asArray()) playOneOfEffectsNamed(*names);
    else if (auto name = entry.asString()) playEffectNamed(*name);
}

void VNHSoundManager::playOneOfEffectsNamed(const platform::Array& names) {
    // An empty list plays nothing (rather than taking a random number modulo 0).
    if (names.empty()) return;
    // The remainder keeps the index inside the list: with three names, a random 7 picks index 1. A
    // chosen entry that is not a string plays nothing.
    const Value& chosen = names[size_t(platform::random()) % names.size()];
    if (auto name = chosen.asString()) playEffectNamed(*name);
}

std::optional<std::string> VNHSoundManager::fileURLForSoundFileNamed(const std::string& name) const {
    for (const char* extension : kSoundFileExtensions)
        if (auto path = bundle_->pathForResource(name, extension)) return path;
    return std::nullopt;
}

// The cheap refusals come first: reserved name, empty name, zero volume, too many players. Then
// come the caches, and only after them the disk and the decoder. Each call builds a new player
// from the cached bytes, so an effect can overlap with itself.
void VNHSoundManager::playEffectNamed(const std::string& name) {
    // Handled before the volume test, so vibration depends on its own setting and still works with
    // the effects volume at zero.
    if (name == "vibrate") {
        if (platform::UserDefaults::standard().boolForKey("settings_vibrate_enabled")) vibrate();
        return;
    }
    if (name.empty()) {
        platform::log("Audio Effect doesn't exist.");
        return;
    }
    if (effectsVolume_ == 0) return;

    {
        std::lock_guard<std::mutex> lock(effectsPlayersLock_);
        // Players normally leave the list when they finish; this sweep runs only when the list is
        // full and drops those that are no longer playing. With 21 listed and three of them
        // stopped, 18 remain and the new effect goes ahead. If all 21 still play, the new effect
        // is dropped and none is cut off.
        if (effectsPlayers_.size() >= kMaxEffectsPlayers) {
            effectsPlayers_.erase(std::remove_if(effectsPlayers_.begin(), effectsPlayers_.end(),
                                                 [](const auto& p) { return !p->isPlaying(); }),
                                  effectsPlayers_.end());
            if (effectsPlayers_.size() >= kMaxEffectsPlayers) {
                std::ostringstream list;
                list << "(";
                for (size_t i = 0; i < effectsPlayers_.size(); ++i)
                    list << (i ? ",\n" : "\n") << "    " << platform::format("<AudioPlayer: %p>", effectsPlayers_[i].get());
                list << "\n)";
                platform::logf("playing no sound because we have over 20 players. was trying to play:%@ - playerslist: %@",
                               name, list.str());
                return;
            }
        }
    }

    auto cached = effectData_.find(name);
    if (cached == effectData_.end()) {
        // The path cache has three states: no entry means the name was never looked up, an empty
        // optional means no file was found, and a path means the file is there. A missing effect
        // therefore costs one search of the bundle and one log line.
        auto known = effectURLs_.find(name);
        std::optional<std::string> path;
        if (known != effectURLs_.end()) {
            if (!known->second) return;  // known to be missing; logged the first time
            path = known->second;
        } else {
            path = fileURLForSoundFileNamed(name);
            if (!path) {
                platform::logf("-------------- > Audio Effect File doesn't exist. (name was:%@)", name);
                effectURLs_[name] = std::nullopt;
                return;
            }
            effectURLs_[name] = path;
        }
        auto bytes = platform::readFile(*path);
        // A failed read is not remembered, unlike a missing file, so the next call for this effect
        // tries to read it again.
        if (!bytes) {
            platform::logf("%s no data for effect: %@", "-[VNHSoundManager playEffectNamed:]", name);
            return;
        }
        cached = effectData_.emplace(name, std::move(*bytes)).first;
    }

    platform::Error error;
    auto player = AudioPlayer::withData(cached->second, &error);
    if (!player) {
        // Bytes that cannot be decoded make no player, so the list never holds an empty entry.
        platform::logf("%s cannot decode effect %@: %@", "-[VNHSoundManager playEffectNamed:]", name, error.description());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(effectsPlayersLock_);
        // The list keeps the player alive after this method returns. It goes in before playback
        // starts, so that audioPlayerDidFinishPlaying finds it there even for a very short sound.
        effectsPlayers_.push_back(player);
    }
    player->setDelegate(weak_from_this());
    player->prepareToPlay();
    // Set before play, so the effect's first moments are not heard at another volume.
    setAdjustedEffectsVolumeOnPlayer(*player);
    player->play();
}

std::vector<std::shared_ptr<AudioPlayer>> VNHSoundManager::effectsPlayers() const {
    // Hands out a copy, so the caller can walk through it without the lock while effects come and
    // go.
    std::lock_guard<std::mutex> lock(effectsPlayersLock_);
    return effectsPlayers_;
}

void VNHSoundManager::vibrate() { platform::playSystemSound(platform::kSystemSoundIDVibrate); }

// --- Volumes ---

float VNHSoundManager::adjustedVolumeForVolume(float volume) {
    // The lower nine tenths of the range map to 0 to 0.65 and the last tenth to 0.65 to 1, so the
    // top of the range rises more steeply.
    float x;
    if (volume < 0.9f) x = volume / 0.9f * 0.65f;
    else x = float((double(volume) - 0.9) / 0.1 * 0.35 + 0.65);
    // This wave bends the line, down in the lower half and up in the upper half. It is zero at x =
    // 0, 0.5 and 1, so silence and full volume stay exact and the switch at 0.5 makes no jump. A
    // volume of 0.2 gives about 0.06, 0.45 about 0.21 and 0.9 about 0.74.
    float w = float(std::cos((double(x) - 0.25) * 4.0 * M_PI) * 0.07 + 0.07);
    return x > 0.5f ? x + w : x - w;
}

void VNHSoundManager::setAdjustedMusicVolumeOnPlayer() {
    // The queued track is included because it may already be sounding over the end of the current
    // one, and would otherwise come in at the old volume.
    for (auto* player : {&musicPlayer_, &nextMusicPlayer_})
        if (*player) (*player)->setVolume(adjustedVolumeForVolume(musicVolume_));
}

float VNHSoundManager::effectsVolumeForAVAudioPlayer() const { return adjustedVolumeForVolume(effectsVolume_); }

void VNHSoundManager::setAdjustedEffectsVolumeOnPlayer(AudioPlayer& player) const {
    player.setVolume(effectsVolumeForAVAudioPlayer());
}

// The volume also controls playback: zero stops the music, and a value above zero resumes the
// stopped track or picks one. Fades pass false for writeToDefaults, because the stored setting is
// the level a fade returns to and must not be overwritten by a ducked one.
void VNHSoundManager::setMusicVolume(float volume, bool writeToDefaults) {
    musicVolume_ = volume;
    if (writeToDefaults) {
        platform::UserDefaults::standard().setFloat(VNHUserDefaultsMusicVolume, volume);
        defaultsNeedSynchronizing();
    }
    setAdjustedMusicVolumeOnPlayer();
    if (volume == 0) {
        if (musicPlayer_ && musicPlayer_->isPlaying()) stopMusic();
    } else if (!musicPlayer_ || !musicPlayer_->isPlaying()) {
        if (musicPlayer_) {
            musicPlayer_->play();
            // stopMusic cancelled the timers for the track change, so they are computed again from
            // the position where the track resumes.
            musicPlayerStarted();
        } else {
            playRandomBackgroundMusic();
        }
    }
}

void VNHSoundManager::setEffectsVolume(double volume, bool writeToDefaults) {
    effectsVolume_ = float(volume);
    if (writeToDefaults) {
        platform::UserDefaults::standard().setFloat(VNHUserDefaultsEffectsVolume, effectsVolume_);
        defaultsNeedSynchronizing();
    }
    std::lock_guard<std::mutex> lock(effectsPlayersLock_);
    for (auto& player : effectsPlayers_) setAdjustedEffectsVolumeOnPlayer(*player);
}

// --- Music ---

void VNHSoundManager::playRandomBackgroundMusic() { playRandomBackgroundMusicIgnoringOtherAudio(false); }

// Appends the tracks that are not queued, in random order, and leaves those already queued at the
// front. With one track left, that one still comes next and the other nine follow it. Refilling
// before the list runs empty also keeps the track just taken from being drawn as the very next
// one.
void VNHSoundManager::refillPlayList() {
    std::vector<std::string> rest;
    for (const auto& track : backgroundMusicTracks())
        if (std::find(playList_.begin(), playList_.end(), track) == playList_.end()) rest.push_back(track);
    while (!rest.empty()) {
        size_t pick = size_t(platform::random()) % rest.size();
        playList_.push_back(rest[pick]);
        rest.erase(rest.begin() + long(pick));
    }
}

// The flag applies to all managers. Lifting it starts nothing by itself; the next tick of the
// status timer does, about a second later at most.
void VNHSoundManager::holdMusic(bool held) { musicIsHeld = held; }

std::shared_ptr<AudioPlayer> VNHSoundManager::takeNextTrack() {
    // A track that cannot be opened is passed over for the next one at once, up
    // to one round of all tracks; the status timer tries again later.
    for (size_t attempt = 0; attempt < backgroundMusicTracks().size(); ++attempt) {
        if (playList_.size() < 2) refillPlayList();
        std::string name = playList_.front();
        playList_.erase(playList_.begin());
        platform::Error error;
        std::shared_ptr<AudioPlayer> player;
        if (decodingTrack_ && decodingTrack_->name == name) {
            // The thread writes the buffer and the error, so both may be read only after the join.
            // If decoding is still under way, the main thread waits here for it to end.
            decodingTrack_->thread.join();
            player = AudioPlayer::withBuffer(decodingTrack_->buffer);
            error = decodingTrack_->error;
            decodingTrack_.reset();
        } else if (auto path = bundle_->pathForResource(name, "m4a")) {
            player = AudioPlayer::withContentsOfFile(*path, &error);
        } else {
            error = platform::Error::withDescription(platform::kAudioErrorDomain, platform::kAudioErrorFileNotFound,
                                                     "no file " + name + ".m4a in " + bundle_->bundlePath());
        }
        if (player) {
            // Forgetting the old failure lets a later one be logged again.
            unplayableTracks_.erase(name);
            player->setDelegate(weak_from_this());
            player->prepareToPlay();
            player->setVolume(adjustedVolumeForVolume(musicVolume_));
            return player;
        }
        // The status timer can bring the same broken track round again and again, so a failure is
        // logged only when it is new for this track or its text has changed.
        if (auto said = unplayableTracks_.find(name); said == unplayableTracks_.end() || said->second != error.description()) {
            unplayableTracks_[name] = error.description();
            platform::logf("%s cannot play %@: %@", "-[VNHSoundManager playRandomBackgroundMusicIgnoringOtherAudio:]",
                           name, error.description());
        }
    }
    return nullptr;
}

// Starts decoding on a separate thread so that takeNextTrack finds the samples ready. It refills
// under the same condition as takeNextTrack, and a refill only appends, so the track decoded here
// is still at the front when it is taken.
void VNHSoundManager::decodeFrontTrackAhead() {
    if (decodeAheadTimer_) decodeAheadTimer_->invalidate();
    decodeAheadTimer_.reset();
    // The track takeNextTrack will take.
    if (playList_.size() < 2) refillPlayList();
    if (playList_.empty()) return;
    const std::string& name = playList_.front();
    // During a hold the status timer calls this every second; this test keeps that from starting a
    // second thread for the same track.
    if (decodingTrack_ && decodingTrack_->name == name) return;
    // Without its file, takeNextTrack says so as it passes it over.
    auto path = bundle_->pathForResource(name, "m4a");
    if (!path) return;
    auto track = std::make_unique<DecodingTrack>();
    track->name = name;
    // The thread writes through this plain pointer. Moving the unique_ptr into decodingTrack_ does
    // not move the object itself, so the pointer stays valid, but the object must outlive the
    // thread; takeNextTrack therefore joins before it resets.
    DecodingTrack* decoding = track.get();
    track->thread = platform::startThread([decoding, path = *path] {
        decoding->buffer = platform::decodeAudioFile(path, &decoding->error);
    });
    decodingTrack_ = std::move(track);
}

void VNHSoundManager::playRandomBackgroundMusicIgnoringOtherAudio(bool ignoreOtherAudio) {
    if (musicIsHeld) {
        // Until the launch's first frame is out: meanwhile its first track
        // gets ready beside it.
        if (musicVolume_ > 0 && !musicPlayer_) decodeFrontTrackAhead();
        return;
    }
    // Other programs' audio has precedence unless the caller overrides it. The status timer asks
    // again each second, so the music starts once the other audio has ended.
    if (!ignoreOtherAudio && otherAudioIsPlaying()) return;
    if (musicPlayer_) {
        if (musicPlayer_->isPlaying()) return;
        musicPlayer_->play();
    } else {
        // The track taken to follow the last one, if there was one.
        musicPlayer_ = nextMusicPlayer_ ? std::exchange(nextMusicPlayer_, nullptr) : takeNextTrack();
        // No track could be opened in a whole round. The player stays null, so a later call starts
        // another round.
        if (!musicPlayer_) return;
        musicPlayer_->play();
    }
    musicPlayerStarted();
}

// Must follow each start or resume of the music, since both timers count from the current
// position. A 120 second track started at 0 has its successor decoded from second 105 and queued
// at 110. For a 12 second track the lead is half its length, 6 seconds, so those times are 1 and
// 6.
void VNHSoundManager::musicPlayerStarted() {
    if (nextTrackTimer_) nextTrackTimer_->invalidate();
    nextTrackTimer_.reset();
    if (decodeAheadTimer_) decodeAheadTimer_->invalidate();
    decodeAheadTimer_.reset();
    if (!musicPlayer_ || !musicPlayer_->isPlaying()) return;
    const double remaining = musicPlayer_->duration() - musicPlayer_->currentTime();
    const double lead = std::min(kNextTrackLead, musicPlayer_->duration() / 2);
    std::weak_ptr<VNHSoundManager> weakSelf = weak_from_this();
    // A track that is already waiting, for example after a stop during the overlap, has been
    // opened and needs no decoding; it is only queued again.
    if (!nextMusicPlayer_)
        decodeAheadTimer_ = platform::RunLoop::main().scheduleTimer(
            std::max(remaining - lead - kDecodeAhead, 0.0), false, [weakSelf](platform::Timer&) {
                if (auto self = weakSelf.lock()) self->decodeFrontTrackAhead();
            });
    nextTrackTimer_ = platform::RunLoop::main().scheduleTimer(std::max(remaining - lead, 0.0), false, [weakSelf](platform::Timer&) {
        if (auto self = weakSelf.lock()) self->queueNextTrack();
    });
}

void VNHSoundManager::queueNextTrack() {
    nextTrackTimer_.reset();
    if (!musicPlayer_ || !musicPlayer_->isPlaying()) return;
    if (!nextMusicPlayer_) nextMusicPlayer_ = takeNextTrack();
    if (!nextMusicPlayer_ || nextMusicPlayer_->isPlaying()) return;
    // Over this one's last ring, in the output's own time: no gap, however
    // late the main thread hears of the end.
    const double remaining = musicPlayer_->duration() - musicPlayer_->currentTime();
    // The start is given in device time. With 10 seconds remaining at device time 500, the next
    // track starts at 509.8. With less than the overlap remaining, the subtraction cancels out and
    // it starts at once rather than at a time already past.
    nextMusicPlayer_->playAtTime(musicPlayer_->deviceCurrentTime() + remaining - std::min(kTrackOverlap, remaining));
}

void VNHSoundManager::stopMusic() {
    if (nextTrackTimer_) nextTrackTimer_->invalidate();
    nextTrackTimer_.reset();
    if (decodeAheadTimer_) decodeAheadTimer_->invalidate();
    decodeAheadTimer_.reset();
    // The player is kept, so that a later start resumes the track where it stopped.
    if (musicPlayer_) musicPlayer_->stop();
    // A queued start was timed to the end of the current track and no longer fits once that track
    // stops. The queued player is stopped and rewound but kept, and queueNextTrack schedules it
    // again after the music resumes.
    if (nextMusicPlayer_ && nextMusicPlayer_->isPlaying()) {
        nextMusicPlayer_->stop();
        nextMusicPlayer_->setCurrentTime(0);
    }
}

void VNHSoundManager::updateBackgroundMusicPlayingStatus() {
    if (!otherAudioIsPlaying() && !accessibilityIsVoiceOverRunningAndSystemDoesntSupportMusicAtTheSameTime()) {
        playRandomBackgroundMusic();
    } else if (musicPlayer_) {
        stopMusic();
    }
}

// Screen readers on this platform play along with music, as on the phone's
// later systems, so the rule that kept music and VoiceOver apart never holds.
bool VNHSoundManager::accessibilityIsVoiceOverRunningAndSystemDoesntSupportMusicAtTheSameTime() const { return false; }

void VNHSoundManager::accessibilityVoiceOverStatusChanged(const platform::Notification&) {
    if (accessibilityIsVoiceOverRunningAndSystemDoesntSupportMusicAtTheSameTime()) updateBackgroundMusicPlayingStatus();
}

void VNHSoundManager::controllerPlaybackStateChanged(const platform::Notification& notification) {
    const Value& state = notification.userInfo["MPAVControllerNewStateParameter"];
    if (state.isNumber() && state.integerValue() >= 2) setMusicVolume(0);
}

// --- Ducking ---

void VNHSoundManager::restartFadeTimer() {
    // One timer drives both the music and the effects fade. The old one is replaced so that two
    // never step the volumes together, which would double the speed, and so that fadeTimerFired
    // can tell a stale timer from the current one.
    if (fadeTimer_) fadeTimer_->invalidate();
    fadeTimer_.reset();
    std::weak_ptr<VNHSoundManager> weakSelf = weak_from_this();
    fadeTimer_ = platform::RunLoop::main().scheduleTimer(kFadeInterval, true, [weakSelf](platform::Timer& timer) {
        if (auto self = weakSelf.lock()) self->fadeTimerFired(timer);
    });
}

// Two things happen here: the flag gives the game's own music a new target, which the fade timer
// approaches step by step, and the session option asks other programs' audio to duck. Repeating
// the same value restarts the fade but leaves the session alone.
void VNHSoundManager::duckMusic(bool duck) {
    if (accessibilityIsVoiceOverRunningAndSystemDoesntSupportMusicAtTheSameTime()) return;
    isDuckingMusic_ = duck;
    restartFadeTimer();  // a new fade starts from wherever the volume is now

    auto& session = AudioSession::shared();
    if (session.otherMixableAudioShouldDuck() == duck) return;
    platform::Error error;
    // Only a busy session leads to the retry; after another error the option is still set and the
    // session activated again.
    if (!session.setActive(false, &error) && error.domain == platform::kAudioSessionErrorDomain &&
        error.code == platform::kAudioSessionErrorIsBusy) {
        // The session is busy with our own effects: silence them and try again.
        {
            std::lock_guard<std::mutex> lock(effectsPlayersLock_);
            for (auto& player : effectsPlayers_) {
                player->stop();
                player->setDelegate({});
            }
            effectsPlayers_.clear();
        }
        // If the session still refuses, its option stays as it was; the fade of the music is
        // already running and goes on.
        if (!session.setActive(false)) return;
    }
    session.setOtherMixableAudioShouldDuck(duck);
    session.setActive(true);
}

void VNHSoundManager::duckEffects(bool duck) {
    if (accessibilityIsVoiceOverRunningAndSystemDoesntSupportMusicAtTheSameTime()) return;
    isDuckingEffects_ = duck;
    restartFadeTimer();
}

float VNHSoundManager::volumeSetting(const char* key, bool* passedOver) {
    return float(platform::UserDefaults::standard().numberForKey(key, 0, 1, passedOver));
}

void VNHSoundManager::fadeTimerFired(platform::Timer& timer) {
    // While ducked, the target is the lower of the current volume and 0.2, so music at 0.1 is not
    // raised. Otherwise the target is read from the stored setting, because musicVolume_ may hold
    // a ducked level by now.
    float musicTarget = isDuckingMusic_ ? std::min(musicVolume_, kDuckedVolume) : volumeSetting(VNHUserDefaultsMusicVolume);
    float effectsTarget =
        isDuckingEffects_ ? std::min(effectsVolume_, kDuckedVolume) : volumeSetting(VNHUserDefaultsEffectsVolume);

    // Within one step of the target the volume jumps straight to it, so it cannot swing back and
    // forth around it: 0.23 on the way to 0.2 becomes 0.2, not 0.18.
    bool effectsReached = std::fabs(effectsTarget - effectsVolume_) <= kFadeStep;
    float effects = effectsReached ? effectsTarget
                                   : effectsVolume_ + (effectsTarget > effectsVolume_ ? kFadeStep : -kFadeStep);
    setEffectsVolume(double(effects), false);

    if (std::fabs(musicTarget - musicVolume_) <= kFadeStep) {
        setMusicVolume(musicTarget, false);
        // The timer ends only when both volumes have arrived; a finished one is simply set to its
        // target again while the other still moves.
        if (effectsReached) {
            if (&timer != fadeTimer_.get()) {
                platform::logf("FAIL! Timer %@ fired, but our internal fade timer is %@!", platform::format("%p", &timer),
                               platform::format("%p", fadeTimer_.get()));
                // A timer that has been replaced stops only itself and leaves the current fade
                // running.
                timer.invalidate();
            } else {
                fadeTimer_->invalidate();
                fadeTimer_.reset();
            }
        }
    } else {
        setMusicVolume(musicVolume_ + (musicTarget > musicVolume_ ? kFadeStep : -kFadeStep), false);
    }
}

// --- Audio session ---

bool VNHSoundManager::soundDeviceIsMissing() const { return platform::AudioOutput::deviceIsMissing(); }

bool VNHSoundManager::otherAudioIsPlaying() const {
    return AudioSession::shared().otherAudioIsPlaying() &&
           !accessibilityIsVoiceOverRunningAndSystemDoesntSupportMusicAtTheSameTime();
}

// An unknown volume counts as full, so a missing reading is not taken for a muted output.
float VNHSoundManager::systemOutputVolume() const { return AudioSession::shared().outputVolume().value_or(1.0f); }

std::string VNHSoundManager::currentAudioRoute() const {
    // An unknown route gets a name that is not empty for the same purpose:
    // outputIsMutedOrZeroVolume takes an empty route as silence.
    return AudioSession::shared().audioRoute().value_or("probablySimulator");
}

bool VNHSoundManager::outputIsMutedOrZeroVolume() const {
    return currentAudioRoute().empty() || systemOutputVolume() == 0;
}

void VNHSoundManager::audioSessionPropertyChanged() {
    // Posted at each volume or route change that finds the output silent, so observers may receive
    // it several times in a row.
    if (outputIsMutedOrZeroVolume())
        platform::NotificationCenter::defaultCenter().post(VNHSoundManagerSystemSoundOutputDidMuteNotification, this);
}

// --- Players ---

void VNHSoundManager::audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) {
    // The branches tell players apart by address. Each one drops the manager's reference to the
    // player, which may be the last, so the player itself is not used after this line.
    player.setDelegate({});
    if (&player == musicPlayer_.get()) {
        // After a damaged track, too, the next one follows: replaying the same
        // data would only stop at the same place again, and again. The track
        // queued behind it plays already.
        (void)successfully;
        musicPlayer_.reset();
        if (nextMusicPlayer_ && nextMusicPlayer_->isPlaying()) {
            // The queued track has been sounding since shortly before this one's end. It becomes
            // the current track without a new play call, and the timers are set from the position
            // it has already reached.
            musicPlayer_ = std::exchange(nextMusicPlayer_, nullptr);
            musicPlayerStarted();
        } else {
            // Takes a track that is queued but not playing before it draws a new one.
            playRandomBackgroundMusic();
        }
    } else if (&player == nextMusicPlayer_.get()) {
        // It ended before the end of the one it followed was heard of: the
        // main thread stood still for a whole track. The next comes then.
        nextMusicPlayer_.reset();
    } else if (&player == voiceOverPlayer_.get()) {
        voiceOverPartDidFinish();
    } else if (&player == manualVoiceOverPlayer_.get()) {
        manualVoiceOverDidFinish();
    } else {
        // What is left is an effect. A player that is no longer listed, for example one cleared
        // while ducking, matches nothing and the list stays as it is.
        std::lock_guard<std::mutex> lock(effectsPlayersLock_);
        effectsPlayers_.erase(std::remove_if(effectsPlayers_.begin(), effectsPlayers_.end(),
                                             [&](const auto& p) { return p.get() == &player; }),
                              effectsPlayers_.end());
    }
}
