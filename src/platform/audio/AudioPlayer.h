// One sound to play, made from a file or from a file's bytes, as the phone's
// audio player offers it: play resumes at the position, stop and pause keep it,
// a live volume, a settable position, and a delegate told on the main run loop
// when the sound has played to its end. Many players play at once, mixed.
//
// Main thread only. A player that is destroyed while playing falls silent.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/audio/AudioBuffer.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioPlayerDelegate.h"

namespace platform {

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
public:
    // Null, with the error filled in, for a missing file or one that cannot be decoded.
    static std::shared_ptr<AudioPlayer> withContentsOfFile(const std::string& path, Error* error = nullptr);
    static std::shared_ptr<AudioPlayer> withData(const Bytes& data, Error* error = nullptr);
    static std::shared_ptr<AudioPlayer> withBuffer(std::shared_ptr<const AudioBuffer> buffer);
    ~AudioPlayer();

    bool prepareToPlay();
    // Plays from the current position on the current output. A player at its
    // end finishes again at once.
    bool play();
    // The same, once the output's clock (deviceCurrentTime) reaches the time,
    // sample-exact: a sound queued to follow another without a gap. A player
    // already playing goes on as it is. It counts as playing from now on.
    bool playAtTime(double time);
    // The clock of the output the player plays on (or would start on), in seconds.
    double deviceCurrentTime() const;
    // Both keep the position.
    void pause();
    void stop();
    bool isPlaying() const { return voice_ != nullptr; }

    float volume() const { return volume_; }
    void setVolume(float volume);  // clamped to 0..1; applies at once

    double duration() const { return buffer_->duration(); }
    double currentTime() const;
    // Seconds, clamped to 0..duration; moving a playing player to its end (or
    // past it) ends the playback, reported to the delegate as usual.
    void setCurrentTime(double seconds);

    std::shared_ptr<AudioPlayerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AudioPlayerDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<const AudioBuffer>& buffer() const { return buffer_; }

    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

private:
    explicit AudioPlayer(std::shared_ptr<const AudioBuffer> buffer) : buffer_(std::move(buffer)) {}
    void startVoice(std::optional<double> at = std::nullopt);
    void halt();
    void voiceEnded(const AudioVoice* voice);

    std::shared_ptr<const AudioBuffer> buffer_;
    std::shared_ptr<AudioOutput> output_;  // while playing
    std::shared_ptr<AudioVoice> voice_;    // while playing
    int64_t frame_ = 0;                    // the position while not playing
    float volume_ = 1.0f;
    std::weak_ptr<AudioPlayerDelegate> delegate_;
};

}  // namespace platform
