// Decoding with libsndfile, which reads sound files only (WAV, AIFF and AIFC,
// FLAC, Ogg Vorbis and Opus, MP3) and tells them apart by their bytes, never by
// their names. A sound whose rate is not the mixer's is resampled with
// libsamplerate; the game's own sounds are made at the mixer's rate, so they
// never are. Sounds are decoded whole: effects are short, and a whole buffer
// makes seeking, duration and mixing trivial.
#include <sndfile.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/audio/AudioBuffer.h"
#include "platform/base/Files.h"

namespace platform {
namespace {

// Longer input is cut here so that a hostile file cannot take all memory.
constexpr int64_t kMaxFrames = int64_t(AudioBuffer::kSampleRate) * 60 * 15;

// What a sound file may claim and still be converted: a resampler for a rate
// of a gigahertz, say, would ask for gigabytes before a single sample is read.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 384000;
constexpr int kMaxChannels = 8;

// Frames read (and resampled) at a time.
constexpr sf_count_t kChunkFrames = 4096;

Error audioError(long code, const std::string& what) { return Error::withDescription(kAudioErrorDomain, code, what); }

// libsndfile reads through these callbacks from bytes in memory.
struct MemoryReader {
    const uint8_t* data;
    sf_count_t size;
    sf_count_t pos = 0;

    static MemoryReader& of(void* opaque) { return *static_cast<MemoryReader*>(opaque); }
    static sf_count_t length(void* opaque) { return of(opaque).size; }
    static sf_count_t seek(sf_count_t offset, int whence, void* opaque) {
        MemoryReader& r = of(opaque);
        sf_count_t base = 0;
        switch (whence) {
            case SEEK_SET: base = 0; break;
            case SEEK_CUR: base = r.pos; break;
            case SEEK_END: base = r.size; break;
            default: return -1;
        }
        // Offsets come from the file's own headers: no overflow on the way.
        if ((offset > 0 && base > r.size - offset) || base + offset < 0) return -1;
        r.pos = base + offset;
        return r.pos;
    }
    static sf_count_t read(void* to, sf_count_t count, void* opaque) {
        MemoryReader& r = of(opaque);
        const sf_count_t n = std::clamp<sf_count_t>(r.size - r.pos, 0, std::max<sf_count_t>(count, 0));
        if (n > 0) std::memcpy(to, r.data + r.pos, size_t(n));
        r.pos += n;
        return n;
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* opaque) { return of(opaque).pos; }
};

// Ogg streams carry their length only in their last page, so a file cut at a
// page boundary reads as a shorter, whole sound. Its last page then lacks the
// end-of-stream mark that every complete stream ends with.
bool oggStreamEndsWhole(const uint8_t* data, size_t size) {
    constexpr size_t kHeader = 27;
    constexpr size_t kLongestPage = kHeader + 255 + 255 * 255;
    if (size < kHeader) return false;
    const size_t lowest = size > kLongestPage ? size - kLongestPage : 0;
    for (size_t at = size - kHeader + 1; at-- > lowest;) {
        if (std::memcmp(data + at, "OggS", 4) != 0) continue;
        const size_t segments = data[at + 26];
        if (at + kHeader + segments > size) continue;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += data[at + kHeader + i];
        // The page that ends exactly where the bytes end is the last one.
        if (at + kHeader + segments + body == size) return (data[at + 5] & 0x04) != 0;
    }
    return false;
}

// libsndfile walks a chunk by the length it claims: a LIST chunk of 4 GB in
// a file of 165 bytes had it read on past the end, a few bytes at a time, for
// as long as the claim, and its reading of the list's entries went round for
// hours on a list of 120 bytes. In RIFF (WAV, little-endian lengths), RIFX
// and FORM (AIFF, big-endian) files, a copy says of a chunk that claims more
// than follows that it holds what does follow, and a WAV's LIST chunks (names
// and comments, which no sound here needs) are marked as filler, which
// libsndfile passes over. nullopt when there is nothing to change.
std::optional<Bytes> withChunksThatFit(const uint8_t* data, size_t size) {
    if (size < 12) return std::nullopt;
    const bool little = std::memcmp(data, "RIFF", 4) == 0;
    const bool riff = little || std::memcmp(data, "RIFX", 4) == 0;
    if (!riff && std::memcmp(data, "FORM", 4) != 0) return std::nullopt;
    std::optional<Bytes> copy;
    const auto changed = [&]() -> Bytes& {
        if (!copy) copy.emplace(data, data + size);
        return *copy;
    };
    for (size_t at = 12; at + 8 <= size;) {
        const uint8_t* field = data + at + 4;
        const uint32_t claimed = little ? uint32_t(field[0]) | uint32_t(field[1]) << 8 | uint32_t(field[2]) << 16 |
                                              uint32_t(field[3]) << 24
                                        : uint32_t(field[3]) | uint32_t(field[2]) << 8 | uint32_t(field[1]) << 16 |
                                              uint32_t(field[0]) << 24;
        if (riff && std::memcmp(data + at, "LIST", 4) == 0) std::memcpy(changed().data() + at, "JUNK", 4);
        const size_t follows = size - at - 8;
        if (claimed > follows) {
            const uint32_t fits = uint32_t(follows);
            for (int i = 0; i < 4; ++i) changed()[at + 4 + size_t(i)] = uint8_t(fits >> (8 * (little ? i : 3 - i)));
            break;
        }
        at += 8 + size_t(claimed) + (claimed & 1);
    }
    return copy;
}

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
struct ResamplerCloser {
    void operator()(SRC_STATE* state) const { src_delete(state); }
};

class Decoder {
public:
    // `source`: the file decoded, empty for bytes.
    std::shared_ptr<const AudioBuffer> run(const uint8_t* data, size_t size, Error* error, const std::string& source = {}) {
        const std::optional<Bytes> fitted = withChunksThatFit(data, size);
        if (fitted) data = fitted->data();
        MemoryReader reader{data, sf_count_t(size)};
        SF_VIRTUAL_IO io{&MemoryReader::length, &MemoryReader::seek, &MemoryReader::read, &MemoryReader::write,
                         &MemoryReader::tell};
        SF_INFO info{};
        std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &reader));
        if (!file) return fail(error, kAudioErrorUnreadable, std::string("not a sound file: ") + sf_strerror(nullptr));
        if (info.channels <= 0 || info.samplerate <= 0)
            return fail(error, kAudioErrorUnreadable, "a sound without channels or rate");
        if (info.channels > kMaxChannels || info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate)
            return fail(error, kAudioErrorUnreadable, "a sound of a rate or channel count no sound has");
        channels_ = info.channels;

        std::unique_ptr<SRC_STATE, ResamplerCloser> resampler;
        if (info.samplerate != AudioBuffer::kSampleRate) {
            int err = 0;
            resampler.reset(src_new(SRC_SINC_FASTEST, AudioBuffer::kChannels, &err));
            if (!resampler) return fail(error, kAudioErrorUnreadable, std::string("no resampler: ") + src_strerror(err));
            ratio_ = double(AudioBuffer::kSampleRate) / info.samplerate;
        }

        buffer_ = std::make_shared<AudioBuffer>();
        // The frame count is the file's claim: it only sizes the first block.
        if (info.frames > 0)
            buffer_->samples.reserve(size_t(std::min<double>(double(info.frames) * ratio_, double(kMaxFrames))) *
                                     AudioBuffer::kChannels);
        std::vector<float> in(size_t(kChunkFrames) * size_t(channels_));
        sf_count_t framesRead = 0;
        bool full = false;
        while (!full) {
            const sf_count_t got = sf_readf_float(file.get(), in.data(), kChunkFrames);
            if (got <= 0) break;
            framesRead += got;
            toStereo(in.data(), got);
            full = resampler ? resample(resampler.get(), false) : append(stereo_.data(), got);
        }
        if (resampler && !full) {
            stereo_.clear();
            full = resample(resampler.get(), true);
        }
        if (buffer_->frameCount() == 0) return fail(error, kAudioErrorNoAudio, "the file holds no sound");

        // Short of what the header promised, a reading error, or an Ogg stream
        // without its end: what came before plays, and the sound ends unsuccessfully.
        const bool damaged = sf_error(file.get()) != SF_ERR_NO_ERROR || (info.frames > 0 && framesRead < info.frames) ||
                             ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && !oggStreamEndsWhole(data, size));
        buffer_->complete = !damaged && !full;
        buffer_->source = source;
        return buffer_;
    }

private:
    std::shared_ptr<const AudioBuffer> fail(Error* error, long code, const std::string& what) {
        if (error) *error = audioError(code, what);
        return nullptr;
    }

    // Mono plays on both sides; more channels fold into the side of their
    // position (even channels left, odd ones right).
    void toStereo(const float* in, sf_count_t frames) {
        stereo_.assign(size_t(frames) * 2, 0.0f);
        for (sf_count_t f = 0; f < frames; ++f) {
            const float* frame = in + f * channels_;
            float* out = stereo_.data() + f * 2;
            if (channels_ == 1) {
                out[0] = out[1] = frame[0];
                continue;
            }
            int counts[2] = {0, 0};
            for (int c = 0; c < channels_; ++c) {
                out[c % 2] += frame[c];
                ++counts[c % 2];
            }
            out[0] /= float(counts[0]);
            out[1] /= float(counts[1]);
        }
    }

    // Converts the stereo block to the mixer's rate and appends it; true once
    // the buffer is full.
    bool resample(SRC_STATE* resampler, bool last) {
        SRC_DATA step{};
        step.data_in = stereo_.data();
        step.input_frames = long(stereo_.size() / 2);
        step.src_ratio = ratio_;
        step.end_of_input = last ? 1 : 0;
        std::vector<float> out;
        do {
            out.resize(size_t(double(step.input_frames) * ratio_ + 64) * 2);
            step.data_out = out.data();
            step.output_frames = long(out.size() / 2);
            if (src_process(resampler, &step) != 0) return true;  // stops the reading like a full buffer
            if (append(out.data(), step.output_frames_gen)) return true;
            step.data_in += step.input_frames_used * 2;
            step.input_frames -= step.input_frames_used;
        } while (step.input_frames > 0 || (last && step.output_frames_gen > 0));
        return false;
    }

    bool append(const float* stereo, sf_count_t frames) {
        auto& out = buffer_->samples;
        const sf_count_t room = kMaxFrames - buffer_->frameCount();
        const sf_count_t take = std::min(frames, room);
        for (sf_count_t i = 0; i < take * 2; ++i)
            out.push_back(int16_t(std::clamp(std::lrint(double(stereo[i]) * 32768.0), -32768L, 32767L)));
        return take < frames || buffer_->frameCount() >= kMaxFrames;
    }

    std::shared_ptr<AudioBuffer> buffer_;
    std::vector<float> stereo_;
    int channels_ = 2;
    double ratio_ = 1.0;
};

}  // namespace

std::shared_ptr<const AudioBuffer> decodeAudioFile(const std::string& path, Error* error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (error) *error = audioError(kAudioErrorFileNotFound, "no such file: " + path);
        return nullptr;
    }
    auto bytes = readFile(path);
    if (!bytes) {
        if (error) *error = audioError(kAudioErrorUnreadable, "cannot read " + path);
        return nullptr;
    }
    Error why;
    auto buffer = Decoder().run(bytes->data(), bytes->size(), &why, path);
    if (!buffer && error) *error = audioError(why.code, path + ": " + why.localizedDescription());
    return buffer;
}

std::shared_ptr<const AudioBuffer> decodeAudioData(const Bytes& data, Error* error) {
    if (data.empty()) {
        if (error) *error = audioError(kAudioErrorUnreadable, "no bytes");
        return nullptr;
    }
    return Decoder().run(data.data(), data.size(), error);
}

}  // namespace platform
