/*
 * Plays one decoded buffer by giving an output a fresh voice for every start. While a voice exists
 * the output knows the position; otherwise frame_ holds it, and voice_ and output_ are set and
 * cleared together. Pausing, stopping, seeking and destruction go through halt(), and a natural
 * end comes back through voiceEnded().
 */
#include "platform/audio/AudioPlayer.h"

#include <algorithm>
#include <cmath>

namespace platform {

std::shared_ptr<AudioPlayer> AudioPlayer::withContentsOfFile(const std::string& path, Error* error) {
    auto buffer = decodeAudioFile(path, error);
    return buffer ? withBuffer(std::move(buffer)) : nullptr;
}

std::shared_ptr<AudioPlayer> AudioPlayer::withData(const Bytes& data, Error* error) {
    auto buffer = decodeAudioData(data, error);
    return buffer ? withBuffer(std::move(buffer)) : nullptr;
}

std::shared_ptr<AudioPlayer> AudioPlayer::withBuffer(std::shared_ptr<const AudioBuffer> buffer) {
    if (!buffer) return nullptr;
    return std::shared_ptr<AudioPlayer>(new AudioPlayer(std::move(buffer)));
}

AudioPlayer::~AudioPlayer() { halt(); }

bool AudioPlayer::prepareToPlay() { return true; }

bool AudioPlayer::play() {
    if (!isPlaying()) startVoice();
    return true;
}

bool AudioPlayer::playAtTime(double time) {
    if (!isPlaying()) startVoice(time);
    return true;
}

double AudioPlayer::deviceCurrentTime() const {
    return (output_ ? output_ : AudioOutput::current())->currentTime();
}

void AudioPlayer::pause() { halt(); }

void AudioPlayer::stop() { halt(); }

void AudioPlayer::startVoice(std::optional<double> at) {
    output_ = AudioOutput::forStartingSound();
    voice_ = std::make_shared<AudioVoice>();
    voice_->buffer = buffer_;
    voice_->gain = volume_;
    // The player owns the voice and the voice owns this closure, so a strong pointer here would be
    // a cycle that keeps the player alive. The bare voice pointer is only compared, never
    // followed.
    std::weak_ptr<AudioPlayer> weakSelf = weak_from_this();
    const AudioVoice* voice = voice_.get();
    voice_->onEnd = [weakSelf, voice] {
        if (auto self = weakSelf.lock()) self->voiceEnded(voice);
    };
    if (at)
        output_->startAt(voice_, frame_, *at);
    else
        output_->start(voice_, frame_);
}

void AudioPlayer::halt() {
    if (!voice_) return;
    // Must come before the resets: only the output knows how far the voice got.
    frame_ = output_->stop(*voice_);
    voice_.reset();
    output_.reset();
}

void AudioPlayer::voiceEnded(const AudioVoice* voice) {
    // An end reported for an earlier start (stopped and played again since) is stale.
    if (voice_.get() != voice) return;
    // Cleared before the delegate is told, so that it finds isPlaying() false and may call play()
    // from its callback to start over at frame 0.
    voice_.reset();
    output_.reset();
    frame_ = 0;  // as on the phone, a finished player stands at its start again
    // The delegate may drop the last outside reference to this player during the call.
    auto keepAlive = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->audioPlayerDidFinishPlaying(*this, buffer_->complete);
}

void AudioPlayer::setVolume(float volume) {
    // NaN is tested first because clamp would let it through.
    volume_ = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    if (voice_) voice_->gain = volume_;
}

double AudioPlayer::currentTime() const {
    int64_t frame = voice_ ? output_->position(*voice_) : frame_;
    return double(frame) / AudioBuffer::kSampleRate;
}

void AudioPlayer::setCurrentTime(double seconds) {
    double clamped = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, duration());
    // Seeking to 12 s in a 10 s sound gives the end frame; min() keeps the rounding from going
    // past it.
    int64_t frame = std::min<int64_t>(std::llround(clamped * AudioBuffer::kSampleRate), buffer_->frameCount());
    bool wasPlaying = isPlaying();
    halt();
    frame_ = frame;
    if (wasPlaying) startVoice();
}

}  // namespace platform
