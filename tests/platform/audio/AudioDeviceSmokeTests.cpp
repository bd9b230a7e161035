// Sound through SDL's device path. These run in real time, waiting for the end
// of a short sound; they check that it ends, never how long it took.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioTestSounds.h"
#include "platform/base/RunLoop.h"

using namespace platform;

namespace {

class EndFlag : public AudioPlayerDelegate {
public:
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool successfully) override {
        ended = true;
        success = successfully;
    }
    bool ended = false;
    bool success = false;
};

// A quiet 440 Hz beep (0.15 s unless longer).
Bytes beep(int frames = 6615) {
    std::vector<int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        auto s = int16_t(3000 * std::sin(2 * M_PI * 440 * i / 44100.0));
        samples.push_back(s);
        samples.push_back(s);
    }
    return audiotest::wav(44100, 2, samples);
}

class AudioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { RunLoop::main().useRealClock(); }
    void TearDown() override {
        AudioOutput::useNullOutput();
        RunLoop::main().useVirtualClock();
    }
    void playToTheEnd() {
        ASSERT_TRUE(AudioOutput::current()->isDevice());
        auto flag = std::make_shared<EndFlag>();
        auto player = AudioPlayer::withData(beep());
        ASSERT_TRUE(player);
        player->setDelegate(flag);
        player->play();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return flag->ended; }, 20.0))
            << "the device output never reported the end (" << AudioOutput::current()->name() << ")";
        EXPECT_TRUE(flag->success);
        EXPECT_EQ(AudioOutput::current()->runningVoiceCount(), 0u);
    }
};

// SDL's dummy driver consumes sound like a device, on SDL's own thread, without
// hardware: the mixer and the hand-over of ends to the main loop run for real.
TEST_F(AudioDeviceTest, MixerRunsOnSdlsAudioThread) {
    Error error;
    if (!AudioOutput::useDeviceOutput("dummy", &error))
        GTEST_SKIP() << "SDL's dummy audio driver is not available: " << error.localizedDescription();
    playToTheEnd();
}

TEST_F(AudioDeviceTest, PlaysOnTheRealDevice) {
    Error error;
    if (!AudioOutput::useDeviceOutput("", &error))
        GTEST_SKIP() << "No audio device here, so the real-device smoke test is skipped ("
                     << error.localizedDescription() << "). Sound still plays silently on the null output.";
    playToTheEnd();
}

// The app asks for the device at its start; it is opened only when the first
// sound starts, and a missing one is reported once while sounds go on silently.
TEST_F(AudioDeviceTest, TheDeviceAskedForOpensWithTheFirstSound) {
    std::vector<std::string> failures;
    AudioOutput::useDeviceOutputFromFirstSound("no-such-driver", [&](const Error& e) { failures.push_back(e.localizedDescription()); });
    EXPECT_FALSE(AudioOutput::current()->isDevice()) << "nothing is opened before a sound";
    EXPECT_FALSE(AudioOutput::deviceIsMissing()) << "not known before a sound";
    auto flag = std::make_shared<EndFlag>();
    auto player = AudioPlayer::withData(beep());
    ASSERT_TRUE(player);
    player->setDelegate(flag);
    player->play();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("no-such-driver"), std::string::npos) << failures[0];
    EXPECT_FALSE(AudioOutput::current()->isDevice());
    EXPECT_TRUE(AudioOutput::deviceIsMissing()) << "what listens for sound learns there is none";
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return flag->ended; }, 20.0)) << "played silently to its end";
    player->play();
    EXPECT_EQ(failures.size(), 1u) << "reported once";

    bool failed = false;
    AudioOutput::useDeviceOutputFromFirstSound("dummy", [&](const Error&) { failed = true; });
    EXPECT_FALSE(AudioOutput::current()->isDevice());
    flag->ended = false;
    player->stop();
    player->setCurrentTime(0);
    player->play();
    if (failed) GTEST_SKIP() << "SDL's dummy audio driver is not available";
    EXPECT_TRUE(AudioOutput::current()->isDevice());
    EXPECT_FALSE(AudioOutput::deviceIsMissing());
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return flag->ended; }, 20.0));
}

// The app's quit closes the device while sounds may still play: its output
// stops there, the players left over do not reach it again, and what starts
// afterwards plays unheard.
TEST_F(AudioDeviceTest, ClosingTheDeviceEndsItsOutputAndLaterSoundsPlayUnheard) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("vnh-audio-close-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string file = (folder / "card.raw").string();
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    Error error;
    const bool opened = AudioOutput::useDeviceOutput("disk", &error);
    unsetenv("SDL_DISKAUDIOFILE");
    if (!opened) {
        fs::remove_all(folder);
        GTEST_SKIP() << "SDL's disk audio driver is not available: " << error.localizedDescription();
    }
    auto playing = AudioPlayer::withData(beep(44100 * 5));
    ASSERT_TRUE(playing);
    playing->play();
    const auto written = [&] {
        std::error_code ignored;
        return fs::file_size(file, ignored);
    };
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return written() > 0; }, 20.0)) << "the device wrote nothing";

    AudioOutput::closeDevice();
    EXPECT_FALSE(AudioOutput::current()->isDevice());
    const auto size = written();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(written(), size) << "the closed device went on writing";
    // The player that was playing on it can still be stopped and started.
    playing->stop();
    auto flag = std::make_shared<EndFlag>();
    auto later = AudioPlayer::withData(beep());
    ASSERT_TRUE(later);
    later->setDelegate(flag);
    later->play();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return flag->ended; }, 20.0)) << "a later sound plays to its end, unheard";
    EXPECT_EQ(written(), size);
    playing.reset();
    fs::remove_all(folder);
}

}  // namespace
