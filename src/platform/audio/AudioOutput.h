// Where playing sounds go: the sound device (SDL, mixed on its callback thread)
// or the null output, which plays silently on the main run loop's clock so that
// tests and machines without sound still see time pass and sounds end.
//
// The null output is the default. The app asks for the device at start-up
// with useDeviceOutputFromFirstSound(), which opens it (SDL's audio and its
// driver) only when the first sound starts, and gives it back with
// closeDevice() when it quits; tests step the null output with the virtual
// clock.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/AudioBuffer.h"

namespace platform {

// One start of one sound, as the output sees it. A player makes a new voice
// for every start, so a late end report of an earlier start names a voice the
// player no longer holds and is ignored.
struct AudioVoice {
    std::shared_ptr<const AudioBuffer> buffer;
    std::atomic<float> gain{1.0f};
    // Called on the main thread when the voice has played to the end of its
    // buffer; never after stop().
    std::function<void()> onEnd;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Main thread. Starts the voice at the frame (a frame at or past the end
    // ends it at once, reported as usual).
    virtual void start(const std::shared_ptr<AudioVoice>& voice, int64_t frame) = 0;
    // Main thread. The same, once the output's clock reaches `time` (at once
    // when it has passed): a sound queued to follow another sample for
    // sample, whatever the main thread is doing when the first one ends.
    virtual void startAt(const std::shared_ptr<AudioVoice>& voice, int64_t frame, double time) = 0;
    // Main thread. The output's clock in seconds: the sound it has played so
    // far (the run loop's clock for the null output).
    virtual double currentTime() const = 0;
    // Main thread. Stops the voice and answers the frame it had reached (its
    // end frame when it is not running); its end is no longer reported.
    virtual int64_t stop(AudioVoice& voice) = 0;
    // Main thread. The frame the voice has reached (its end frame when done).
    virtual int64_t position(const AudioVoice& voice) const = 0;
    // Voices now running (tests, diagnostics).
    virtual size_t runningVoiceCount() const = 0;
    virtual bool isDevice() const = 0;
    // "null", or the SDL driver and device name.
    virtual std::string name() const = 0;

    // The output new sounds start on. Main thread.
    static std::shared_ptr<AudioOutput> current();
    // The same for a sound that starts now: a device asked for with
    // useDeviceOutputFromFirstSound() is opened first. Main thread.
    static std::shared_ptr<AudioOutput> forStartingSound();
    // Sounds started from now on play silently on the run loop's clock.
    static void useNullOutput();
    // Opens the sound device through SDL (driver: an SDL audio driver name,
    // empty for SDL's own choice). Answers false, with the reason, when there is
    // no device; the output then stays as it was. Sounds already playing finish
    // where they started.
    static bool useDeviceOutput(const std::string& driver = "", Error* error = nullptr);
    // The sound device (as useDeviceOutput) from the first sound that starts
    // on: it is opened then. Without one, `failed` hears why (once, on the
    // main thread), and sounds go on where they would have.
    static void useDeviceOutputFromFirstSound(const std::string& driver, std::function<void(const Error&)> failed);
    // Whether the sound device asked for with useDeviceOutputFromFirstSound()
    // could not be opened: sounds play on, unheard, on the null output. Main
    // thread.
    static bool deviceIsMissing();
    // Closes the sound device, if it is the current output, and goes back to
    // the null output. Sounds still playing on the device fall silent and
    // never report their end. Part of the app's quit.
    static void closeDevice();
    // Any output, such as a bare mixer that a test pulls from. This, the null
    // output and closeDevice() drop a device still waiting for its first sound.
    static void setCurrent(std::shared_ptr<AudioOutput> output);

    // The system's silencing of the app's sound (an ambient session while the
    // app is in the background): voices go on and end as usual, unheard. Any
    // thread.
    static void setSilenced(bool silenced);
    static bool isSilenced();
};

}  // namespace platform
