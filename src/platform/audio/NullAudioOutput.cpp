/*
 * Keeps a record of each running voice, from which position() works out the frame when asked, so
 * nothing advances between calls. A voice leaves the table through stop() or when its timer fires,
 * and one not in the table counts as finished.
 */
#include "platform/audio/NullAudioOutput.h"

#include <algorithm>
#include <cmath>

namespace platform {

NullAudioOutput::~NullAudioOutput() {
    for (auto& [voice, run] : running_) run.endTimer->invalidate();
}

void NullAudioOutput::start(const std::shared_ptr<AudioVoice>& voice, int64_t frame) {
    startAt(voice, frame, RunLoop::main().now());
}

void NullAudioOutput::startAt(const std::shared_ptr<AudioVoice>& voice, int64_t frame, double time) {
    // A restarted voice must lose its old timer, which would otherwise end the new run early.
    stop(*voice);
    int64_t frames = voice->buffer->frameCount();
    frame = std::clamp<int64_t>(frame, 0, frames);
    const double now = RunLoop::main().now();
    const double begins = std::max(time, now);
    // With 3 s left and a start 2 s ahead, the timer is set for 5 s.
    double remaining = double(frames - frame) / AudioBuffer::kSampleRate;
    std::weak_ptr<AudioVoice> weakVoice = voice;
    auto timer = RunLoop::main().scheduleTimer(begins - now + remaining, false, [this, weakVoice](Timer&) {
        // The output outlives its timers: its destructor invalidates them.
        if (auto v = weakVoice.lock()) ended(v.get());
    });
    running_[voice.get()] = Running{begins, frame, timer};
}

void NullAudioOutput::ended(AudioVoice* voice) {
    // Removed before onEnd runs, so the callback already sees the voice as finished.
    if (running_.erase(voice) == 0) return;
    if (voice->onEnd) voice->onEnd();
}

int64_t NullAudioOutput::stop(AudioVoice& voice) {
    auto it = running_.find(&voice);
    if (it == running_.end()) return voice.buffer->frameCount();
    // Read before the erase, after which position() would answer the end frame.
    int64_t frame = position(voice);
    it->second.endTimer->invalidate();
    running_.erase(it);
    return frame;
}

int64_t NullAudioOutput::position(const AudioVoice& voice) const {
    auto it = running_.find(&voice);
    if (it == running_.end()) return voice.buffer->frameCount();
    // Before a scheduled start the difference is negative; zero keeps the voice at its start
    // frame.
    double elapsed = std::max(0.0, RunLoop::main().now() - it->second.startTime);
    int64_t frame = it->second.startFrame + std::llround(elapsed * AudioBuffer::kSampleRate);
    return std::min(frame, voice.buffer->frameCount());
}

}  // namespace platform
