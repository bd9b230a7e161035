// Decoding with libavformat/libavcodec, resampled by libswresample into the one
// form the mixer knows (AudioBuffer). Sounds are decoded whole: effects are
// short, and a whole buffer makes seeking, duration and mixing trivial.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/audio/AudioBuffer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace platform {
namespace {

// Longer input is cut here so that a hostile file cannot take all memory.
constexpr int64_t kMaxFrames = int64_t(AudioBuffer::kSampleRate) * 60 * 15;

// What a sound file may claim and still be converted: a resampler for a rate
// of a gigahertz, say, asks for gigabytes before a single sample is read.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 384000;
constexpr int kMaxChannels = 8;
constexpr size_t kMaxLibraryAllocation = size_t(64) << 20;

// The containers of sound files (wav, aiff/aifc, m4a, caf, mp3). ffmpeg would
// also take playlists and concatenation scripts, which open further files
// named in the bytes: a sound must never reach beyond itself.
constexpr const char* kSoundContainers = "wav,aiff,mov,caf,mp3";

// A format context that reads only sound containers; null when out of memory.
AVFormatContext* soundFormatContext() {
    AVFormatContext* format = avformat_alloc_context();
    if (!format) return nullptr;
    format->format_whitelist = av_strdup(kSoundContainers);
    format->protocol_whitelist = av_strdup("file");
    if (!format->format_whitelist || !format->protocol_whitelist) {
        avformat_free_context(format);
        return nullptr;
    }
    return format;
}

Error audioError(long code, const std::string& what) { return Error::withDescription(kAudioErrorDomain, code, what); }

std::string avErrorText(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, text, sizeof text);
    return text;
}

void setUpLibraries() {
    static std::once_flag once;
    // ffmpeg would print its own complaints about bad input to stderr; we
    // report them through Error instead. And it gets a ceiling per block.
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        // Demuxers allocate what a header claims (a metadata chunk of 2 GB in
        // an 83-byte WAV file, say) before they read it; no block of a sound
        // we play comes near this.
        av_max_alloc(kMaxLibraryAllocation);
    });
}

// Reading an in-memory file through a custom AVIOContext.
struct MemoryReader {
    const uint8_t* data;
    int64_t size;
    int64_t pos = 0;

    static int read(void* opaque, uint8_t* buf, int bufSize) {
        auto* r = static_cast<MemoryReader*>(opaque);
        int64_t left = r->size - r->pos;
        if (left <= 0) return AVERROR_EOF;
        int n = int(std::min<int64_t>(left, bufSize));
        std::memcpy(buf, r->data + r->pos, size_t(n));
        r->pos += n;
        return n;
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* r = static_cast<MemoryReader*>(opaque);
        if (whence == AVSEEK_SIZE) return r->size;
        int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET: base = 0; break;
            case SEEK_CUR: base = r->pos; break;
            case SEEK_END: base = r->size; break;
            default: return -1;
        }
        int64_t target = base + offset;
        if (target < 0 || target > r->size) return -1;
        r->pos = target;
        return target;
    }
};

// Owns the ffmpeg objects of one decode.
struct DecodeSession {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    bool customIo = false;

    ~DecodeSession() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

class Decoder {
public:
    // `source`: the file decoded, empty for bytes.
    std::shared_ptr<const AudioBuffer> run(DecodeSession& s, Error* error, const std::string& source = {}) {
        if (avformat_find_stream_info(s.format, nullptr) < 0) return fail(error, kAudioErrorUnreadable, "no stream information");
        const AVCodec* decoder = nullptr;
        int stream = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder) return fail(error, kAudioErrorNoAudio, "no audio stream");
        stream_ = stream;
        s.codec = avcodec_alloc_context3(decoder);
        if (!s.codec || avcodec_parameters_to_context(s.codec, s.format->streams[stream]->codecpar) < 0 ||
            avcodec_open2(s.codec, decoder, nullptr) < 0)
            return fail(error, kAudioErrorUnreadable, "cannot open the audio decoder");
        if (s.codec->ch_layout.nb_channels <= 0 || s.codec->sample_rate <= 0)
            return fail(error, kAudioErrorUnreadable, "audio stream without channels or rate");
        if (s.codec->ch_layout.nb_channels > kMaxChannels || s.codec->sample_rate < kMinSampleRate ||
            s.codec->sample_rate > kMaxSampleRate)
            return fail(error, kAudioErrorUnreadable, "audio stream of a rate or channel count no sound has");

        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&s.swr, &stereo, AV_SAMPLE_FMT_S16, AudioBuffer::kSampleRate, &s.codec->ch_layout,
                                s.codec->sample_fmt, s.codec->sample_rate, 0, nullptr) < 0 ||
            swr_init(s.swr) < 0)
            return fail(error, kAudioErrorUnreadable, "cannot convert the audio format");
        inRate_ = s.codec->sample_rate;

        s.packet = av_packet_alloc();
        s.frame = av_frame_alloc();
        if (!s.packet || !s.frame) return fail(error, kAudioErrorUnreadable, "out of memory");

        buffer_ = std::make_shared<AudioBuffer>();
        bool damaged = false;
        bool full = false;
        while (!full) {
            int r = av_read_frame(s.format, s.packet);
            if (r == AVERROR_EOF) break;
            if (r < 0) {
                damaged = true;
                break;
            }
            if (s.packet->stream_index == stream_) {
                int sent = avcodec_send_packet(s.codec, s.packet);
                // A single bad packet is skipped, as players do; the sound goes on.
                if (sent < 0 && sent != AVERROR(EAGAIN)) damaged = true;
                if (!receive(s, full)) damaged = true;
            }
            av_packet_unref(s.packet);
        }
        if (!full) {
            avcodec_send_packet(s.codec, nullptr);
            if (!receive(s, full)) damaged = true;
            flushResampler(s);
        }
        if (buffer_->frameCount() == 0) return fail(error, kAudioErrorNoAudio, "the stream holds no sound");
        buffer_->complete = !damaged && !full;
        buffer_->source = source;
        return buffer_;
    }

private:
    std::shared_ptr<const AudioBuffer> fail(Error* error, long code, const std::string& what) {
        if (error) *error = audioError(code, what);
        return nullptr;
    }

    // Drains decoded frames into the buffer; false on a decoding error.
    bool receive(DecodeSession& s, bool& full) {
        while (true) {
            int r = avcodec_receive_frame(s.codec, s.frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            convert(s, const_cast<const uint8_t**>(s.frame->extended_data), s.frame->nb_samples, full);
            av_frame_unref(s.frame);
            if (full) return true;
        }
    }

    void flushResampler(DecodeSession& s) {
        bool full = false;
        convert(s, nullptr, 0, full);
    }

    void convert(DecodeSession& s, const uint8_t** in, int inCount, bool& full) {
        int capacity = swr_get_out_samples(s.swr, inCount);
        if (capacity <= 0) capacity = int(av_rescale_rnd(inCount, AudioBuffer::kSampleRate, inRate_, AV_ROUND_UP)) + 256;
        auto& out = buffer_->samples;
        size_t start = out.size();
        out.resize(start + size_t(capacity) * AudioBuffer::kChannels);
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + start);
        int got = swr_convert(s.swr, &dst, capacity, in, inCount);
        out.resize(start + size_t(std::max(got, 0)) * AudioBuffer::kChannels);
        if (buffer_->frameCount() >= kMaxFrames) {
            out.resize(size_t(kMaxFrames) * AudioBuffer::kChannels);
            full = true;
        }
    }

    std::shared_ptr<AudioBuffer> buffer_;
    int stream_ = -1;
    int inRate_ = AudioBuffer::kSampleRate;
};

}  // namespace

std::shared_ptr<const AudioBuffer> decodeAudioFile(const std::string& path, Error* error) {
    setUpLibraries();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (error) *error = audioError(kAudioErrorFileNotFound, "no such file: " + path);
        return nullptr;
    }
    DecodeSession s;
    s.format = soundFormatContext();
    if (!s.format) {
        if (error) *error = audioError(kAudioErrorUnreadable, "out of memory");
        return nullptr;
    }
    int r = avformat_open_input(&s.format, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        s.format = nullptr;
        if (error) *error = audioError(kAudioErrorUnreadable, "cannot read " + path + ": " + avErrorText(r));
        return nullptr;
    }
    return Decoder().run(s, error, path);
}

std::shared_ptr<const AudioBuffer> decodeAudioData(const Bytes& data, Error* error) {
    setUpLibraries();
    if (data.empty()) {
        if (error) *error = audioError(kAudioErrorUnreadable, "no bytes");
        return nullptr;
    }
    MemoryReader reader{data.data(), int64_t(data.size())};
    DecodeSession s;
    constexpr int kIoBufferSize = 16384;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    s.io = avio_alloc_context(ioBuffer, kIoBufferSize, 0, &reader, &MemoryReader::read, nullptr, &MemoryReader::seek);
    s.format = soundFormatContext();
    if (!ioBuffer || !s.io || !s.format) {
        if (!s.io) av_free(ioBuffer);
        if (error) *error = audioError(kAudioErrorUnreadable, "out of memory");
        return nullptr;
    }
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    int r = avformat_open_input(&s.format, nullptr, nullptr, nullptr);
    if (r < 0) {
        s.format = nullptr;  // freed by avformat_open_input on failure
        if (error) *error = audioError(kAudioErrorUnreadable, "cannot read the sound: " + avErrorText(r));
        return nullptr;
    }
    return Decoder().run(s, error);
}

}  // namespace platform
