// The silent output: a voice's position is the time passed on the main run
// loop's clock since it started, and a one-shot timer reports its end. On the
// virtual clock tests move playback forward with advance(). Main thread only.
#pragma once

#include <map>

#include "platform/audio/AudioOutput.h"
#include "platform/base/RunLoop.h"

namespace platform {

class NullAudioOutput : public AudioOutput {
public:
    ~NullAudioOutput() override;
    void start(const std::shared_ptr<AudioVoice>& voice, int64_t frame) override;
    void startAt(const std::shared_ptr<AudioVoice>& voice, int64_t frame, double time) override;
    double currentTime() const override { return RunLoop::main().now(); }
    int64_t stop(AudioVoice& voice) override;
    int64_t position(const AudioVoice& voice) const override;
    size_t runningVoiceCount() const override { return running_.size(); }
    bool isDevice() const override { return false; }
    std::string name() const override { return "null"; }

private:
    struct Running {
        double startTime;
        int64_t startFrame;
        TimerRef endTimer;
    };
    void ended(AudioVoice* voice);
    std::map<const AudioVoice*, Running> running_;
};

}  // namespace platform
