/*
 * Each pass sums the running voices into the output block, drops those that reached their end,
 * moves the frame clock on, limits the sum and then queues the end callbacks. A voice is in the
 * running list from start or startAt until it ends or is stopped. The list and the clock change
 * under one mutex, so a start time is compared with the clock of the pass that mixes it.
 */
#include "platform/audio/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/RunLoop.h"

namespace platform {

void AudioMixer::mix(float* out, int frames) {
    constexpr int kCh = AudioBuffer::kChannels;
    std::memset(out, 0, size_t(std::max(frames, 0)) * kCh * sizeof(float));
    std::vector<std::shared_ptr<AudioVoice>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& run : running_) {
            const auto& buffer = *run.voice->buffer;
            // A voice queued to start later begins at its own sample of this pass, or not yet.
            const int64_t offset = std::max<int64_t>(run.startsAt - mixed_, 0);
            // With 1000 frames mixed, a voice due at 1100 gets offset 100: a pass of 512 frames
            // leaves 100 silent and takes at most 412 from it, a pass of 64 skips it. A voice
            // already at its end isn't held back and ends in this pass.
            if (offset >= frames && run.frame < buffer.frameCount()) continue;
            float gain = run.voice->gain.load(std::memory_order_relaxed) / 32768.0f;
            int64_t count = std::clamp<int64_t>(buffer.frameCount() - run.frame, 0, frames - std::min<int64_t>(offset, frames));
            const int16_t* from = buffer.samples.data() + run.frame * kCh;
            float* to = out + offset * kCh;
            for (int64_t i = 0; i < count * kCh; ++i) to[i] += float(from[i]) * gain;
            run.frame += count;
            // Allocates only when a voice ends, not on every pass.
            if (run.frame >= buffer.frameCount()) ended.push_back(run.voice);
        }
        if (!ended.empty())
            running_.erase(std::remove_if(running_.begin(), running_.end(),
                                          [](const Running& r) { return r.frame >= r.voice->buffer->frameCount(); }),
                           running_.end());
        mixed_ += std::max(frames, 0);
    }
    // Silencing clears the sum only after the voices have advanced, so positions, the clock and
    // end callbacks go on as if heard.
    if (AudioOutput::isSilenced()) std::memset(out, 0, size_t(std::max(frames, 0)) * kCh * sizeof(float));
    limit(out, frames);
    for (auto& voice : ended) {
        // The queued call doesn't keep the voice alive: one released before the main loop gets
        // there has no onEnd call.
        std::weak_ptr<AudioVoice> weak = voice;
        dispatchAsyncMain([weak] {
            if (auto v = weak.lock())
                if (v->onEnd) v->onEnd();
        });
    }
}

void AudioMixer::limit(float* out, int frames) {
    constexpr int kCh = AudioBuffer::kChannels;
    // The gain recovers towards 1 with a time constant of 50 ms.
    static const float kRelease = float(1.0 - std::exp(-1.0 / (0.05 * AudioBuffer::kSampleRate)));
    float gain = limiterGain_;
    for (int f = 0; f < frames; ++f) {
        float* frame = out + f * kCh;
        float peak = 0;
        for (int c = 0; c < kCh; ++c) peak = std::max(peak, std::fabs(frame[c]));
        const float allowed = peak > kCeiling ? kCeiling / peak : 1.0f;
        // The gain falls within one frame but rises slowly: a peak of 1.9 allows 0.5 at once. Both
        // channels share it, which keeps the stereo balance.
        gain = std::min(allowed, gain + (1.0f - gain) * kRelease);
        if (gain > 0.99999f && allowed == 1.0f) gain = 1.0f;
        if (gain == 1.0f) continue;
        for (int c = 0; c < kCh; ++c) frame[c] *= gain;
    }
    limiterGain_ = gain;
}

void AudioMixer::start(const std::shared_ptr<AudioVoice>& voice, int64_t frame) {
    // Removes an earlier run, so a voice is listed once at most. It must precede the lock, since
    // stop takes the same non-recursive mutex.
    stop(*voice);
    std::lock_guard<std::mutex> lock(mutex_);
    running_.push_back(Running{voice, std::clamp<int64_t>(frame, 0, voice->buffer->frameCount()), mixed_});
}

void AudioMixer::startAt(const std::shared_ptr<AudioVoice>& voice, int64_t frame, double time) {
    stop(*voice);
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t at = std::llround(time * AudioBuffer::kSampleRate);
    // A time already past becomes the next pass, with no frames skipped to catch up.
    running_.push_back(Running{voice, std::clamp<int64_t>(frame, 0, voice->buffer->frameCount()), std::max(at, mixed_)});
}

double AudioMixer::currentTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return double(mixed_) / AudioBuffer::kSampleRate;
}

int64_t AudioMixer::stop(AudioVoice& voice) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(running_.begin(), running_.end(), [&](const Running& r) { return r.voice.get() == &voice; });
    // A voice that isn't running counts as at its end.
    if (it == running_.end()) return voice.buffer->frameCount();
    int64_t frame = it->frame;
    running_.erase(it);
    return frame;
}

int64_t AudioMixer::position(const AudioVoice& voice) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& r : running_)
        if (r.voice.get() == &voice) return r.frame;
    return voice.buffer->frameCount();
}

size_t AudioMixer::runningVoiceCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_.size();
}

}  // namespace platform
