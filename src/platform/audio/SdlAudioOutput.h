// The sound device through SDL2: SDL's callback thread pulls from our mixer.
#pragma once

#include "platform/audio/AudioMixer.h"

namespace platform {

class SdlAudioOutput : public AudioMixer {
public:
    // Opens the device (driver: an SDL audio driver name, empty for SDL's own
    // choice); null with the reason when there is none.
    static std::shared_ptr<SdlAudioOutput> open(const std::string& driver, Error* error);
    ~SdlAudioOutput() override;
    // Stops pulling from the mixer and closes the device (at once; the
    // destructor does the same for a device still open).
    void close();

    // While a hold lives the device takes nothing from the mixer: the
    // output's clock stands still and every voice with it. A test acts at one
    // moment of a sound this way, however slowly its machine lets it act.
    class Hold {
    public:
        explicit Hold(uint32_t device);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        uint32_t device_;
    };
    Hold hold() { return Hold(device_); }

    bool isDevice() const override { return true; }
    std::string name() const override { return name_; }

private:
    SdlAudioOutput() = default;
    static void callback(void* userdata, uint8_t* stream, int len);

    uint32_t device_ = 0;
    std::string name_;
};

}  // namespace platform
