// A whole sound decoded into memory: 16-bit stereo at one fixed rate, the form
// every output mixes. Immutable once made, so any thread may read it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

namespace platform {

// Errors of the audio layer.
inline constexpr const char* kAudioErrorDomain = "PlatformAudioErrorDomain";
enum AudioErrorCode : long {
    kAudioErrorFileNotFound = 1,
    kAudioErrorUnreadable = 2,    // not a sound file we can read
    kAudioErrorNoAudio = 3,       // readable, but without any sound in it
    kAudioErrorDeviceUnavailable = 4,
};

struct AudioBuffer {
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    std::vector<int16_t> samples;  // interleaved left, right
    // False when decoding stopped at a damaged spot: what came before still
    // plays, and playback then ends unsuccessfully.
    bool complete = true;
    // The file it was decoded from; empty when it came from bytes.
    std::string source;

    int64_t frameCount() const { return int64_t(samples.size() / kChannels); }
    double duration() const { return double(frameCount()) / kSampleRate; }
};

// Decodes a file or an in-memory file: WAV, AIFF and AIFC, FLAC, Ogg Vorbis and
// Opus, MP3, told apart by the bytes, not the name (the game looks its sounds
// up under the names the phone gave them, "m4a" among them). Any thread. On
// failure answers null and fills error.
std::shared_ptr<const AudioBuffer> decodeAudioFile(const std::string& path, Error* error = nullptr);
std::shared_ptr<const AudioBuffer> decodeAudioData(const Bytes& data, Error* error = nullptr);

}  // namespace platform
