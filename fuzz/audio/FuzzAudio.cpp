// Arbitrary bytes as a sound file, decoded from memory as the app decodes
// sounds: libsndfile tells the format by the bytes and reads and seeks only
// through our callbacks over them; the resampler, the channel folding and the
// check of an Ogg stream's end run on what it reads. What decodes is checked
// for the one form the mixer knows. The sanitizers watch our callbacks and the
// buffer handling.
#include <cstdint>
#include <vector>

#include "platform/audio/AudioBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A buffer of exactly the input's size, so that any read past it is caught.
    const platform::Bytes input(data, data + size);
    platform::Error error;
    auto sound = platform::decodeAudioData(input, &error);
    if (!sound) {
        if (error.domain != platform::kAudioErrorDomain) __builtin_trap();
        return 0;
    }
    if (sound->frameCount() <= 0 || sound->samples.size() % platform::AudioBuffer::kChannels != 0) __builtin_trap();
    if (sound->frameCount() > int64_t(platform::AudioBuffer::kSampleRate) * 60 * 15) __builtin_trap();
    volatile int64_t sum = 0;
    for (int16_t s : sound->samples) sum = sum + s;
    return 0;
}
