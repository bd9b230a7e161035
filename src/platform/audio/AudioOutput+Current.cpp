// The current output is chosen above the outputs themselves: the null output
// and the device's (made of the mixer) are both AudioOutputs.
#include "platform/audio/AudioOutput.h"

#include "platform/audio/NullAudioOutput.h"
#include "platform/audio/SdlAudioOutput.h"

namespace platform {
namespace {

std::shared_ptr<AudioOutput>& currentOutput() {
    // Never destroyed: players stopping while the process exits still ask for it.
    static auto* output = new std::shared_ptr<AudioOutput>(std::make_shared<NullAudioOutput>());
    return *output;
}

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

void AudioOutput::setCurrent(std::shared_ptr<AudioOutput> output) {
    if (output) currentOutput() = std::move(output);
}

}  // namespace platform
