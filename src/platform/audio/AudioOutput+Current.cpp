// The current output is chosen above the outputs themselves: the null output
// and the device's (made of the mixer) are both AudioOutputs.
#include "platform/audio/AudioOutput.h"

#include "platform/audio/NullAudioOutput.h"
#include "platform/audio/SdlAudioOutput.h"

#include <atomic>

namespace platform {
namespace {

std::shared_ptr<AudioOutput>& currentOutput() {
    static std::shared_ptr<AudioOutput> output = std::make_shared<NullAudioOutput>();
    return output;
}

std::atomic<bool> silenced{false};

}  // namespace

std::shared_ptr<AudioOutput> AudioOutput::current() { return currentOutput(); }

void AudioOutput::useNullOutput() {
    if (!currentOutput()->isDevice()) return;
    currentOutput() = std::make_shared<NullAudioOutput>();
}

bool AudioOutput::useDeviceOutput(const std::string& driver, Error* error) {
    auto device = SdlAudioOutput::open(driver, error);
    if (!device) return false;
    setCurrent(device);
    return true;
}

void AudioOutput::closeDevice() {
    auto device = std::dynamic_pointer_cast<SdlAudioOutput>(currentOutput());
    if (!device) return;
    // Players still hold the output while they play: the device goes now, not
    // with the last of them.
    device->close();
    currentOutput() = std::make_shared<NullAudioOutput>();
}

void AudioOutput::setCurrent(std::shared_ptr<AudioOutput> output) {
    if (output) currentOutput() = std::move(output);
}

void AudioOutput::setSilenced(bool value) { silenced.store(value, std::memory_order_relaxed); }

bool AudioOutput::isSilenced() { return silenced.load(std::memory_order_relaxed); }

}  // namespace platform
