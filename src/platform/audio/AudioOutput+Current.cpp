// The current output is chosen above the outputs themselves: the null output
// and the device's (made of the mixer) are both AudioOutputs.
#include "platform/audio/AudioOutput.h"

#include <atomic>
#include <optional>

#include "platform/audio/NullAudioOutput.h"
#include "platform/audio/SdlAudioOutput.h"

namespace platform {
namespace {

std::shared_ptr<AudioOutput>& currentOutput() {
    // Never destroyed: players stopping while the process exits still ask for it.
    static auto* output = new std::shared_ptr<AudioOutput>(std::make_shared<NullAudioOutput>());
    return *output;
}

std::atomic<bool> silenced{false};
// The device asked for from the first sound could not be opened.
bool deviceMissing = false;

// The device asked for, to be opened when the first sound starts.
struct WantedDevice {
    std::string driver;
    std::function<void(const Error&)> failed;
};
std::optional<WantedDevice>& wantedDevice() {
    static std::optional<WantedDevice> wanted;
    return wanted;
}

}  // namespace

std::shared_ptr<AudioOutput> AudioOutput::current() { return currentOutput(); }

std::shared_ptr<AudioOutput> AudioOutput::forStartingSound() {
    if (auto wanted = std::move(wantedDevice())) {
        wantedDevice().reset();
        Error error;
        if (!useDeviceOutput(wanted->driver, &error)) {
            deviceMissing = true;
            if (wanted->failed) wanted->failed(error);
        }
    }
    return currentOutput();
}

void AudioOutput::useDeviceOutputFromFirstSound(const std::string& driver, std::function<void(const Error&)> failed) {
    deviceMissing = false;
    wantedDevice() = WantedDevice{driver, std::move(failed)};
}

bool AudioOutput::deviceIsMissing() { return deviceMissing; }

void AudioOutput::useNullOutput() {
    deviceMissing = false;
    wantedDevice().reset();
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
    wantedDevice().reset();
    auto device = std::dynamic_pointer_cast<SdlAudioOutput>(currentOutput());
    if (!device) return;
    // Players still hold the output while they play: the device goes now, not
    // with the last of them.
    device->close();
    currentOutput() = std::make_shared<NullAudioOutput>();
}

void AudioOutput::setCurrent(std::shared_ptr<AudioOutput> output) {
    if (!output) return;
    deviceMissing = false;
    wantedDevice().reset();
    currentOutput() = std::move(output);
}

void AudioOutput::setSilenced(bool value) { silenced.store(value, std::memory_order_relaxed); }

bool AudioOutput::isSilenced() { return silenced.load(std::memory_order_relaxed); }

}  // namespace platform
