// What the app played, as a listener would get it: SDL's disk audio driver
// stands in for the sound card and writes every buffer it takes from the
// mixer to a file (32-bit float stereo at 44100 Hz, in real time). The tests
// read the samples back and hold them against the sounds they expect.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioBuffer.h"

namespace soundcheck {

constexpr int kRate = platform::AudioBuffer::kSampleRate;
// The frames of one buffer the app's output asks the device for.
constexpr int64_t kDeviceBuffer = 1024;
// The windows the levels are compared in.
constexpr int64_t kWindow = kRate / 10;

inline int64_t framesOf(double seconds) { return int64_t(std::llround(seconds * kRate)); }
inline double secondsOf(int64_t frames) { return double(frames) / kRate; }

// The file the disk driver writes.
class DiskSound {
public:
    explicit DiskSound(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    bool exists() const {
        struct stat st;
        return stat(path_.c_str(), &st) == 0;
    }
    // Frames written so far, in whole device buffers. The driver writes each
    // buffer the mixer fills at once, but a size read during that write may
    // hold half of it (seen on a loaded machine): counted whole or not at all,
    // the file lags the mixer by at most the one buffer every test allows for.
    int64_t frames() const {
        struct stat st;
        if (stat(path_.c_str(), &st) != 0) return 0;
        return int64_t(st.st_size) / 8 / kDeviceBuffer * kDeviceBuffer;
    }
    // Waits (in real time: the device plays at its pace) until the file holds
    // the frame; false if it does not within the guard.
    bool waitForFrames(int64_t count, double guardSeconds = 60) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(guardSeconds);
        while (frames() < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Left and right of the frames [from, from + count), zero past the end.
    void read(int64_t from, int64_t count, std::vector<float>& left, std::vector<float>& right) const {
        left.assign(size_t(std::max<int64_t>(count, 0)), 0.0f);
        right = left;
        std::ifstream in(path_, std::ios::binary);
        in.seekg(std::streamoff(std::max<int64_t>(from, 0) * 8));
        std::vector<float> frame(size_t(std::max<int64_t>(count, 0)) * 2);
        in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size() * sizeof(float)));
        const size_t got = size_t(std::max<std::streamsize>(in.gcount(), 0)) / 8;
        for (size_t i = 0; i < got; ++i) {
            left[i] = frame[2 * i];
            right[i] = frame[2 * i + 1];
        }
    }
    // The frames as one channel (the game's sounds are mono: both sides alike).
    std::vector<float> mono(int64_t from, int64_t count) const {
        std::vector<float> left, right;
        read(from, count, left, right);
        for (size_t i = 0; i < left.size(); ++i) left[i] = (left[i] + right[i]) / 2;
        return left;
    }

private:
    std::string path_;
};

// A decoded sound as one channel of floats, as the mixer scales it.
inline std::vector<float> monoOf(const platform::AudioBuffer& buffer) {
    std::vector<float> out(size_t(buffer.frameCount()));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (float(buffer.samples[2 * i]) + float(buffer.samples[2 * i + 1])) / 2 / 32768.0f;
    return out;
}

inline double rms(const std::vector<float>& x, int64_t from, int64_t count) {
    double sum = 0;
    int64_t n = 0;
    for (int64_t i = std::max<int64_t>(from, 0); i < std::min<int64_t>(from + count, int64_t(x.size())); ++i, ++n)
        sum += double(x[size_t(i)]) * x[size_t(i)];
    return n ? std::sqrt(sum / double(std::max<int64_t>(count, 1))) : 0.0;
}

// The first frame from `from` on whose sample is not silence.
inline int64_t firstSound(const std::vector<float>& x, int64_t from = 0, float threshold = 1e-4f) {
    for (int64_t i = std::max<int64_t>(from, 0); i < int64_t(x.size()); ++i)
        if (std::fabs(x[size_t(i)]) > threshold) return i;
    return -1;
}

// Where `sound` lies in `out`: the start in [from, to] at which the two agree
// best (the largest normalised correlation over the sound's first `length`
// frames).
inline int64_t bestStart(const std::vector<float>& out, const std::vector<float>& sound, int64_t from, int64_t to,
                         int64_t length) {
    length = std::min<int64_t>(length, int64_t(sound.size()));
    double soundEnergy = 0;
    for (int64_t i = 0; i < length; ++i) soundEnergy += double(sound[size_t(i)]) * sound[size_t(i)];
    int64_t best = from;
    double bestScore = -2;
    for (int64_t start = std::max<int64_t>(from, 0); start <= to; ++start) {
        double dot = 0, outEnergy = 0;
        for (int64_t i = 0; i < length && start + i < int64_t(out.size()); ++i) {
            const double o = out[size_t(start + i)];
            dot += o * sound[size_t(i)];
            outEnergy += o * o;
        }
        const double score = outEnergy > 0 && soundEnergy > 0 ? dot / std::sqrt(outEnergy * soundEnergy) : -1;
        if (score > bestScore) {
            bestScore = score;
            best = start;
        }
    }
    return best;
}

// The gains a and b that make a·first + b·second closest to `out` over the
// frames [from, from + count) (least squares); the sounds start at the given
// frames of `out` and are silent outside themselves.
struct Gains {
    double first = 0, second = 0;
};
inline Gains fitGains(const std::vector<float>& out, int64_t from, int64_t count, const std::vector<float>& first,
                      int64_t firstStart, const std::vector<float>& second, int64_t secondStart) {
    auto at = [](const std::vector<float>& s, int64_t i) { return i >= 0 && i < int64_t(s.size()) ? double(s[size_t(i)]) : 0.0; };
    double aa = 0, bb = 0, ab = 0, ao = 0, bo = 0;
    for (int64_t i = from; i < from + count && i < int64_t(out.size()); ++i) {
        const double a = at(first, i - firstStart), b = at(second, i - secondStart), o = out[size_t(i)];
        aa += a * a, bb += b * b, ab += a * b, ao += a * o, bo += b * o;
    }
    const double det = aa * bb - ab * ab;
    if (std::fabs(det) < 1e-12) return {aa > 0 ? ao / aa : 0, bb > 0 ? bo / bb : 0};
    return {(ao * bb - bo * ab) / det, (bo * aa - ao * ab) / det};
}

// What is left of `out` over the frames once the two sounds at their gains
// are taken away (root mean square).
inline double residual(const std::vector<float>& out, int64_t from, int64_t count, const std::vector<float>& first,
                       int64_t firstStart, const std::vector<float>& second, int64_t secondStart, Gains gains) {
    auto at = [](const std::vector<float>& s, int64_t i) { return i >= 0 && i < int64_t(s.size()) ? double(s[size_t(i)]) : 0.0; };
    double sum = 0;
    for (int64_t i = from; i < from + count && i < int64_t(out.size()); ++i) {
        const double r = out[size_t(i)] - gains.first * at(first, i - firstStart) - gains.second * at(second, i - secondStart);
        sum += r * r;
    }
    return std::sqrt(sum / double(std::max<int64_t>(count, 1)));
}

}  // namespace soundcheck
