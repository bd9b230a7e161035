// Sounds made in memory for the audio tests: PCM WAV files of a given shape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Value.h"

namespace audiotest {

inline void put16(platform::Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(platform::Bytes& b, uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// A 16-bit PCM WAV file of the interleaved samples.
inline platform::Bytes wav(int rate, int channels, const std::vector<int16_t>& samples) {
    platform::Bytes b;
    uint32_t dataSize = uint32_t(samples.size() * 2);
    for (char c : std::string("RIFF")) b.push_back(uint8_t(c));
    put32(b, 36 + dataSize);
    for (char c : std::string("WAVEfmt ")) b.push_back(uint8_t(c));
    put32(b, 16);
    put16(b, 1);
    put16(b, uint32_t(channels));
    put32(b, uint32_t(rate));
    put32(b, uint32_t(rate * channels * 2));
    put16(b, uint32_t(channels * 2));
    put16(b, 16);
    for (char c : std::string("data")) b.push_back(uint8_t(c));
    put32(b, dataSize);
    for (int16_t s : samples) put16(b, uint16_t(s));
    return b;
}

// Seconds of one constant sample value, stereo at 44100 Hz.
inline platform::Bytes constantWav(double seconds, int16_t value = 1000) {
    return wav(44100, 2, std::vector<int16_t>(size_t(seconds * 44100) * 2, value));
}

}  // namespace audiotest
