/*
 * Decodes sounds built in memory, and a few written to a temporary folder, and checks both
 * outcomes: interleaved stereo samples at 44100 Hz, or no buffer and a filled Error. Good input
 * shows that rate and channel conversion keep length and level. Bad input shows that empty,
 * cut-off, foreign or absurd data is refused, that oversized chunk claims end the reading, and
 * that bytes naming a file never get that file decoded. The tests share no state, except that the
 * last one changes the working directory of the process for a while.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/audio/AudioBuffer.h"
#include "platform/audio/AudioTestSounds.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

TEST(AudioDecoder, ConvertsEveryInputShapeToStereoAtTheMixerRate) {
    struct Case {
        int rate, channels;
        double seconds;
    };
    for (Case c : {Case{44100, 2, 0.5}, Case{22050, 1, 0.5}, Case{48000, 2, 0.25}, Case{8000, 1, 1.0}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        // Frames times channels, all at one level: 22050 Hz mono for 0.5 s is 11025 samples, which
        // must come out as about 22050 stereo frames. The 0.005 s of tolerance below is some 220
        // frames at 44100 Hz.
        std::vector<int16_t> samples(size_t(c.rate * c.seconds) * size_t(c.channels), 3000);
        Error error;
        auto buffer = decodeAudioData(audiotest::wav(c.rate, c.channels, samples), &error);
        ASSERT_TRUE(buffer) << error.description();
        EXPECT_TRUE(buffer->complete);
        // The resampler may add or drop a few frames at the edges.
        EXPECT_NEAR(buffer->duration(), c.seconds, 0.005);
        EXPECT_EQ(buffer->samples.size(), size_t(buffer->frameCount()) * 2);
        // A constant input stays a constant, equal on both sides, away from the edges.
        int64_t mid = buffer->frameCount() / 2;
        int16_t left = buffer->samples[size_t(mid) * 2], right = buffer->samples[size_t(mid) * 2 + 1];
        EXPECT_EQ(left, right);
        // Half the input level, so a mono sound spread over two sides at 3 dB less (about 2121)
        // still passes, while near silence fails.
        EXPECT_GT(left, 1500);
    }
}

TEST(AudioDecoder, StereoAtTheMixerRateComesThroughUnchanged) {
    std::vector<int16_t> samples;
    for (int i = 0; i < 4410; ++i) {
        // Left rises from -15000 to 15863 and right falls from 0 to -13227, both within int16_t.
        // With the sides running apart, swapped channels, a shifted frame or a changed level would
        // all break the equality.
        samples.push_back(int16_t(i * 7 - 15000));
        samples.push_back(int16_t(-i * 3));
    }
    auto buffer = decodeAudioData(audiotest::wav(44100, 2, samples));
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->samples, samples);
}

TEST(AudioDecoder, ReadsFilesAndReportsMissingOnes) {
    testsupport::TempDir dir;
    std::string path = dir.path() + "/tone.wav";
    auto bytes = audiotest::constantWav(0.2);
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before decodeAudioFile opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    auto buffer = decodeAudioFile(path);
    ASSERT_TRUE(buffer);
    // 0.2 s at 44100 Hz. The count is exact because nothing is resampled at that rate.
    EXPECT_EQ(buffer->frameCount(), 8820);

    Error error;
    EXPECT_FALSE(decodeAudioFile(dir.path() + "/missing.wav", &error));
    EXPECT_EQ(error.domain, kAudioErrorDomain);
    EXPECT_EQ(error.code, kAudioErrorFileNotFound);
    EXPECT_FALSE(decodeAudioFile(dir.path(), &error)) << "a folder is not a sound";
}

TEST(AudioDecoder, RefusesWhatIsNotSound) {
    auto header = audiotest::wav(44100, 2, {});
    // In the common WAV layout 20 bytes reach just past the head of the format chunk, so neither
    // rate nor channel count can be read.
    auto truncatedHeader = Bytes(header.begin(), header.begin() + 20);
    Bytes text;
    for (char c : std::string("This is a text file, and no sound at all.\n")) text.push_back(uint8_t(c));
    Bytes noise;
    uint32_t x = 12345;
    for (int i = 0; i < 5000; ++i) {
        // A fixed seed and unsigned wraparound give the same 5000 bytes on every run, so a failure
        // can be repeated. The top byte is taken because the low bits of such a generator repeat
        // after short periods.
        x = x * 1103515245 + 12345;
        noise.push_back(uint8_t(x >> 24));
    }
    struct Case {
        const char* what;
        Bytes bytes;
    };
    for (const Case& c : {Case{"empty", {}}, Case{"header without samples", header},
                          Case{"truncated header", truncatedHeader}, Case{"text", text}, Case{"noise", noise}}) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so that an error left by the case before cannot satisfy the checks.
        Error error;
        EXPECT_FALSE(decodeAudioData(c.bytes, &error));
        EXPECT_EQ(error.domain, kAudioErrorDomain);
        EXPECT_NE(error.code, 0);
    }
}

// A chunk that claims more than the file holds (a LIST of 4 GB in 165 bytes,
// as the fuzz run found) is read as far as the file goes: the decoding ends,
// and no sound is found in it. (Before, it read on for hours.)
TEST(AudioDecoder, AChunkClaimingMoreThanTheFileHoldsEndsTheReading) {
    const Bytes listPastTheEnd = {
        0x52, 0x49, 0x46, 0x46, 0xd6, 0x01, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
        0x66, 0x6d, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x7c, 0x00,
        0x40, 0x1f, 0x00, 0x08, 0x40, 0x1f, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00,
        0x4c, 0x49, 0x53, 0x54, 0xf6, 0xff, 0x5d, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xef, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x49, 0x4e, 0x46, 0x4f, 0x49, 0x53,
        0x46, 0x22, 0x73, 0x74, 0x61, 0x72, 0x74, 0x54, 0x69, 0x6d, 0x65, 0x22,
        0x2e, 0x32, 0x38, 0x2e, 0x31, 0x30, 0x30, 0x00, 0x64, 0x61, 0x74, 0x61,
        0x90, 0x01, 0x8c, 0x8f, 0x70, 0x7a, 0x72, 0x75, 0x7a,
    };
    Error error;
    EXPECT_FALSE(decodeAudioData(listPastTheEnd, &error));
    EXPECT_NE(error.code, 0);
    // A whole sound whose last chunk claims more than follows still plays.
    Bytes sound = audiotest::wav(44100, 1, std::vector<int16_t>(441, 1000));
    // Appends a chunk head only: the four letters, then the little-endian size 0x7fffffff with no
    // byte after it. Inserting from c to c + 4 leaves out the terminating zero of the literals.
    for (const char* c : {"LIST", "\xff\xff\xff\x7f"}) sound.insert(sound.end(), c, c + 4);
    const auto buffer = decodeAudioData(sound, &error);
    ASSERT_TRUE(buffer) << error.localizedDescription();
    EXPECT_EQ(buffer->frameCount(), 441);
}

TEST(AudioDecoder, RatesAndChannelCountsNoSoundHasAreRefusedBeforeConverting) {
    // A gigahertz rate would have the resampler ask for gigabytes.
    struct Case {
        const char* what;
        int rate;
        int channels;
    } cases[] = {{"a gigahertz", 1023418176, 1}, {"below a kilohertz", 500, 1}, {"sixteen channels", 44100, 16}};
    // With sixteen channels these 64 samples are just four frames. The accepted sounds at the end
    // are as short, which shows that the refusals come from rate and channel count, not from the
    // length.
    const std::vector<int16_t> samples(64, 1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Error error;
        EXPECT_FALSE(decodeAudioData(audiotest::wav(c.rate, c.channels, samples), &error));
        EXPECT_EQ(error.code, kAudioErrorUnreadable);
    }
    EXPECT_TRUE(decodeAudioData(audiotest::wav(8000, 1, samples)));
    EXPECT_TRUE(decodeAudioData(audiotest::wav(96000, 6, std::vector<int16_t>(6 * 64, 1000))));
}

TEST(AudioDecoder, SoundBytesNeverMakeTheDecoderOpenOtherFiles) {
    // Playlists and concatenation scripts are containers too; bytes from
    // outside that name a file must not get that file decoded.
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/secret.wav";
    auto wav = audiotest::constantWav(0.2);
    // The named file is a real sound. A decoder that followed the name would therefore return a
    // buffer and fail the test, where a broken file would hide the mistake.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"concat script", "ffconcat version 1.0\nfile '" + path + "'\n"},
        {"HLS playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile://" + path + "\n#EXT-X-ENDLIST\n"},
        {"M3U playlist", "#EXTM3U\n#EXTINF:1,\n" + path + "\n"},
        {"concat script, name beside", "ffconcat version 1.0\nfile 'secret.wav'\n"},
        {"HLS playlist, name beside", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nsecret.wav\n#EXT-X-ENDLIST\n"},
    };
    // Names without a folder would be found beside the process.
    const std::filesystem::path previous = std::filesystem::current_path();
    // The working directory belongs to the whole process. Only EXPECT checks stand before it is
    // put back, and those go on after a failure, so a failed case does not leave later tests in
    // the temporary folder.
    std::filesystem::current_path(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Error error;
        EXPECT_FALSE(decodeAudioData(Bytes(c.text.begin(), c.text.end()), &error));
        EXPECT_EQ(error.domain, kAudioErrorDomain);
    }
    std::filesystem::current_path(previous);
}

}  // namespace
