// Our mixer: adds up the running voices with their gains into float stereo,
// keeps the sum below full scale with a limiter, and hands each voice's end
// back to the main run loop. The sound device calls mix() on its own thread;
// start, stop and position come from the main thread; the voice list is
// shared between them under a mutex.
#pragma once

#include <mutex>
#include <vector>

#include "platform/audio/AudioOutput.h"

namespace platform {

class AudioMixer : public AudioOutput {
public:
    AudioMixer() = default;
    void start(const std::shared_ptr<AudioVoice>& voice, int64_t frame) override;
    void startAt(const std::shared_ptr<AudioVoice>& voice, int64_t frame, double time) override;
    double currentTime() const override;
    int64_t stop(AudioVoice& voice) override;
    int64_t position(const AudioVoice& voice) const override;
    size_t runningVoiceCount() const override;
    bool isDevice() const override { return false; }
    std::string name() const override { return "mixer"; }

    // Any thread (the device's; one at a time). Writes frames of
    // interleaved float stereo and advances the voices. A sum that would
    // reach kCeiling is turned down at once, just enough, and comes back up
    // over some 50 ms: effects over music never clip, and a sum below the
    // ceiling passes unchanged.
    void mix(float* out, int frames);
    static constexpr float kCeiling = 0.95f;

    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

private:
    struct Running {
        std::shared_ptr<AudioVoice> voice;
        int64_t frame;
        int64_t startsAt;  // the output frame its first sample goes to
    };
    void limit(float* out, int frames);

    mutable std::mutex mutex_;
    std::vector<Running> running_;
    // Frames mixed so far: the output's clock.
    int64_t mixed_ = 0;
    // The limiter's gain; only mix() touches it.
    float limiterGain_ = 1.0f;
};

}  // namespace platform
