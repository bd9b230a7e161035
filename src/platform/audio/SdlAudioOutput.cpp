#include "platform/audio/SdlAudioOutput.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/base/ThreadSignalStack.h"

namespace platform {
namespace {

// SDL reads its driver choice from the environment when the audio subsystem
// starts; this sets it for that moment only.
class DriverChoice {
public:
    explicit DriverChoice(const std::string& driver) : active_(!driver.empty()) {
        if (!active_) return;
        if (const char* old = std::getenv("SDL_AUDIODRIVER")) previous_ = old;
        setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    }
    ~DriverChoice() {
        if (!active_) return;
        if (previous_) setenv("SDL_AUDIODRIVER", previous_->c_str(), 1);
        else unsetenv("SDL_AUDIODRIVER");
    }

private:
    bool active_;
    std::optional<std::string> previous_;
};

// ALSA's library prints every step of a failed search for a device to
// standard error; SDL's error sums the failure up, and that is reported.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::shared_ptr<SdlAudioOutput> SdlAudioOutput::open(const std::string& driver, Error* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<SdlAudioOutput> {
        if (error) *error = Error::withDescription(kAudioErrorDomain, kAudioErrorDeviceUnavailable, why);
        return nullptr;
    };
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(&quietAlsa); });
    {
        DriverChoice choice(driver);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail(std::string("no audio driver: ") + SDL_GetError());
    }
    std::shared_ptr<SdlAudioOutput> output(new SdlAudioOutput());
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = AudioBuffer::kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = AudioBuffer::kChannels;
    want.samples = 1024;
    want.callback = &SdlAudioOutput::callback;
    want.userdata = output.get();
    SDL_AudioSpec have;
    // No changes allowed: SDL converts to whatever the device wants.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        std::string why = std::string("no audio device: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return fail(why);
    }
    output->device_ = device;
    const char* driverName = SDL_GetCurrentAudioDriver();
    output->name_ = std::string("sdl:") + (driverName ? driverName : "?");
    SDL_PauseAudioDevice(device, 0);
    return output;
}

SdlAudioOutput::~SdlAudioOutput() { close(); }

void SdlAudioOutput::close() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);  // waits for a running callback
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// SDL's device thread takes the device's lock around every callback.
SdlAudioOutput::Hold::Hold(uint32_t device) : device_(device) {
    if (device_ != 0) SDL_LockAudioDevice(device_);
}

SdlAudioOutput::Hold::~Hold() {
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

void SdlAudioOutput::callback(void* userdata, uint8_t* stream, int len) {
    // SDL starts this thread; it gets its signal stack at its first callback
    // (later calls return at once).
    installThreadSignalStack();
    static_cast<SdlAudioOutput*>(userdata)->mix(reinterpret_cast<float*>(stream),
                                               len / int(sizeof(float) * AudioBuffer::kChannels));
}

}  // namespace platform
