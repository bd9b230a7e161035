/*
 * Drives AudioPlayer without a sound card, in two ways. On a NullAudioOutput the virtual clock of
 * the run loop moves playback, so a test advances time and reads positions and ends. With a bare
 * AudioMixer as the output the test pulls frames itself, and positions follow the frames mixed,
 * not the clock. Finishes reach the Recorder through the main loop in both, so a mixer test has to
 * drain the loop after pulling before it can see them. The current output is global, which is why
 * each fixture sets its own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioTestSounds.h"
#include "platform/audio/NullAudioOutput.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

// Records every finish, in order, with the player's name.
class Recorder : public AudioPlayerDelegate {
public:
    void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) override {
        // The count() check keeps operator[] from adding an entry for an unknown player. The mixer
        // tests register no names, so their finishes are recorded as "?".
        finished.push_back({names.count(&player) ? names[&player] : "?", successfully});
        timeAtFinish.push_back(RunLoop::main().now());
        // Read inside the callback, since only here can a test see what state the player shows to
        // its delegate.
        stillPlaying.push_back(player.isPlaying());
    }
    // Keyed by address alone: an entry does not keep its player alive and may outlast it, so the
    // pointers serve for lookup and are not followed.
    std::map<const AudioPlayer*, std::string> names;
    std::vector<std::pair<std::string, bool>> finished;
    std::vector<double> timeAtFinish;
    std::vector<bool> stillPlaying;
};

class AudioPlayerTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        // A new output for each test, so that runningVoiceCount() counts no voice left by an
        // earlier one.
        AudioOutput::setCurrent(std::make_shared<NullAudioOutput>());
        recorder = std::make_shared<Recorder>();
    }
    std::shared_ptr<AudioPlayer> player(double seconds, const std::string& name = "p") {
        auto p = AudioPlayer::withData(audiotest::constantWav(seconds));
        // The fixture holds the recorder for the whole test, so reports arrive whatever kind of
        // reference the player keeps to its delegate.
        p->setDelegate(recorder);
        recorder->names[p.get()] = name;
        return p;
    }
    std::shared_ptr<Recorder> recorder;
};

TEST_F(AudioPlayerTest, PlaysOnTheRunLoopClockAndKeepsItsPositionWhenStopped) {
    auto p = player(1.0);
    EXPECT_DOUBLE_EQ(p->duration(), 1.0);
    EXPECT_TRUE(p->prepareToPlay());
    EXPECT_TRUE(p->play());
    advance(0.25);
    EXPECT_TRUE(p->isPlaying());
    EXPECT_NEAR(p->currentTime(), 0.25, 1e-4);

    p->stop();
    advance(5.0);
    EXPECT_FALSE(p->isPlaying());
    EXPECT_NEAR(p->currentTime(), 0.25, 1e-4);
    EXPECT_TRUE(recorder->finished.empty()) << "stopping is not finishing";

    p->play();  // resumes where it stopped
    advance(0.7);
    EXPECT_TRUE(recorder->finished.empty());
    p->pause();
    EXPECT_NEAR(p->currentTime(), 0.95, 1e-4);
    p->play();
    // Only 0.05 s of the sound is left, so the end falls in the middle of this step.
    advance(0.1);
    ASSERT_EQ(recorder->finished.size(), 1u);
    EXPECT_EQ(recorder->finished[0], std::make_pair(std::string("p"), true));
    // The sum is 6.0 s, the moment the sound ran out, and not 6.05 s, where the advance stops. The
    // 5 s spent stopped count on the clock but not in the position.
    EXPECT_NEAR(recorder->timeAtFinish[0], 5.0 + 0.25 + 0.7 + 0.05, 1e-4);
    EXPECT_FALSE(recorder->stillPlaying[0]) << "the delegate already sees a stopped player";
    EXPECT_DOUBLE_EQ(p->currentTime(), 0.0) << "a finished player stands at its start";

    advance(5.0);
    EXPECT_EQ(recorder->finished.size(), 1u) << "finished once";
    p->play();
    advance(1.0);
    EXPECT_EQ(recorder->finished.size(), 2u) << "and plays again from the start";
}

TEST_F(AudioPlayerTest, ManyPlayersPlayAtOnceAndFinishEachInTurn) {
    // With a and b started at 0 and c at 0.05, the ends fall at 0.1 (b), 0.25 (c) and 0.3 (a).
    // That order differs from the order of starting, so reports made in starting order would fail.
    auto a = player(0.3, "a"), b = player(0.1, "b"), c = player(0.2, "c");
    a->play();
    b->play();
    advance(0.05);
    c->play();
    EXPECT_EQ(AudioOutput::current()->runningVoiceCount(), 3u);
    advance(1.0);
    std::vector<std::string> order;
    for (auto& f : recorder->finished) order.push_back(f.first);
    EXPECT_THAT(order, testing::ElementsAre("b", "c", "a"));
    EXPECT_NEAR(recorder->timeAtFinish[1], 0.25, 1e-4);
    EXPECT_EQ(AudioOutput::current()->runningVoiceCount(), 0u);
}

TEST_F(AudioPlayerTest, MovingThePositionWhilePlayingGoesOnFromThere) {
    auto p = player(1.0);
    p->play();
    advance(0.1);
    // The end has to move along with the position. From 0.8 only 0.2 s remain, so the sound
    // finishes about 0.3 s after its start; an end still set for 1.0 s would not come within this
    // test.
    p->setCurrentTime(0.8);
    EXPECT_TRUE(p->isPlaying());
    advance(0.15);
    EXPECT_NEAR(p->currentTime(), 0.95, 1e-4);
    EXPECT_TRUE(recorder->finished.empty());
    advance(0.06);
    EXPECT_EQ(recorder->finished.size(), 1u);
}

TEST_F(AudioPlayerTest, MovingPastTheEndEndsPlayback) {
    auto p = player(1.0);
    p->play();
    // The position is held to the duration, 1.0. The end is still reported through the loop, but
    // drain() is enough to deliver it without moving the clock.
    p->setCurrentTime(61.0);
    EXPECT_DOUBLE_EQ(p->currentTime(), 1.0);
    loop().drain();
    ASSERT_EQ(recorder->finished.size(), 1u);
    EXPECT_TRUE(recorder->finished[0].second);

    // A stopped player is only moved; it ends when played.
    p->setCurrentTime(5.0);
    loop().drain();
    EXPECT_EQ(recorder->finished.size(), 1u);
    // Played from its very end the sound has nothing left, so it finishes again with no time
    // passing.
    p->play();
    loop().drain();
    EXPECT_EQ(recorder->finished.size(), 2u);

    p->setCurrentTime(-3.0);
    EXPECT_DOUBLE_EQ(p->currentTime(), 0.0);
}

TEST_F(AudioPlayerTest, NoReportWithoutDelegateOrAfterThePlayerIsGone) {
    auto kept = player(0.5, "kept");
    auto gone = player(0.5, "gone");
    auto silent = player(0.5, "silent");
    silent->setDelegate({});
    kept->play();
    gone->play();
    silent->play();
    // Destroying the player takes its voice off the output at once, which leaves kept and silent.
    // A player without a delegate still plays and counts as a voice; only its report is missing.
    gone.reset();
    EXPECT_EQ(AudioOutput::current()->runningVoiceCount(), 2u) << "a destroyed player falls silent";
    advance(1.0);
    ASSERT_EQ(recorder->finished.size(), 1u);
    EXPECT_EQ(recorder->finished[0].first, "kept");
}

TEST_F(AudioPlayerTest, VolumeStaysWithinZeroAndOne) {
    auto p = player(0.1);
    EXPECT_FLOAT_EQ(p->volume(), 1.0f);
    // NAN needs care of its own: each ordered comparison with it is false, so a plain clamp would
    // let it through into the mix.
    for (auto [in, out] : std::vector<std::pair<float, float>>{{0.5f, 0.5f}, {-1.0f, 0.0f}, {2.0f, 1.0f}, {NAN, 0.0f}}) {
        p->setVolume(in);
        EXPECT_FLOAT_EQ(p->volume(), out) << in;
    }
}

// With a bare mixer as the output the test pulls the sound itself, as the
// device's thread would.
class AudioMixerTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        mixer = std::make_shared<AudioMixer>();
        AudioOutput::setCurrent(mixer);
        recorder = std::make_shared<Recorder>();
    }
    void TearDown() override {
        // Puts back an output that runs by itself. A bare mixer left in place would keep later
        // sounds from ever ending, as nobody would pull from it.
        AudioOutput::setCurrent(std::make_shared<NullAudioOutput>());
        VirtualClockTest::TearDown();
    }
    std::shared_ptr<AudioPlayer> player(int frames, int16_t value) {
        // Two equal samples per frame at the mixer's rate, so the value arrives in the mix
        // unconverted, as value / 32768.
        auto p = AudioPlayer::withData(audiotest::wav(44100, 2, std::vector<int16_t>(size_t(frames) * 2, value)));
        p->setDelegate(recorder);
        return p;
    }
    std::vector<float> pull(int frames) {
        // The buffer starts at 99, far outside any sound, so a sample that mix() leaves unwritten
        // or merely adds to shows up in the checks.
        std::vector<float> out(size_t(frames) * 2, 99.0f);
        mixer->mix(out.data(), frames);
        return out;
    }
    std::shared_ptr<AudioMixer> mixer;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(AudioMixerTest, AddsTheVoicesWithTheirVolumesAndLimitsTheSum) {
    auto half = player(100, 16384);
    auto quarter = player(50, 16384);
    quarter->setVolume(0.5f);
    half->play();
    quarter->play();
    auto out = pull(80);
    // 16384 / 32768 is 0.5, and the second voice adds 0.5 * 0.5 = 0.25. Samples are interleaved,
    // so frame f has its left side at 2 * f and its right at 2 * f + 1; the next check reads the
    // right side of frame 49, the last of the shorter voice.
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    EXPECT_FLOAT_EQ(out[49 * 2 + 1], 0.75f);
    EXPECT_FLOAT_EQ(out[50 * 2], 0.5f) << "the shorter voice has ended";
    EXPECT_NEAR(half->currentTime(), 80.0 / 44100, 1e-9);

    // 32000 / 32768 is about 0.98, and with the 0.5 of the other voice the plain sum is about
    // 1.48, well over the ceiling. The first voice has 20 of its 100 frames left, so both end
    // together at frame 20.
    auto loud = player(20, 32000);
    loud->play();
    half->setVolume(1.0f);
    out = pull(40);
    EXPECT_FLOAT_EQ(out[0], AudioMixer::kCeiling) << "turned down to the ceiling, not clipped";
    EXPECT_FLOAT_EQ(out[20 * 2], 0.0f) << "everything has ended; the rest is silence";
}

// Effects over music: a loud effect on top of a track that alone stays
// below full scale. Nothing reaches full scale, the sum keeps its shape
// (turned down, not cut off), and once the effect is over the music is back
// at its own level.
TEST_F(AudioMixerTest, LoudEffectsOverMusicNeverClipAndTheMusicComesBackAtItsLevel) {
    const int rate = 44100;
    // Two seconds of music and 0.2 s of effect (8820 frames). Their peaks are about 0.79 and 0.92
    // of full scale: each fits alone, but together they can reach 1.7.
    std::vector<int16_t> music(size_t(rate) * 2 * 2), effect(size_t(rate / 5) * 2);
    for (size_t i = 0; i < music.size() / 2; ++i)
        music[2 * i] = music[2 * i + 1] = int16_t(std::lround(26000 * std::sin(2 * M_PI * 220 * double(i) / rate)));
    for (size_t i = 0; i < effect.size() / 2; ++i)
        effect[2 * i] = effect[2 * i + 1] = int16_t(std::lround(30000 * std::sin(2 * M_PI * 330 * double(i) / rate)));
    auto track = AudioPlayer::withData(audiotest::wav(rate, 2, music));
    auto thud = AudioPlayer::withData(audiotest::wav(rate, 2, effect));
    ASSERT_TRUE(track && thud);
    track->play();
    thud->play();
    const auto out = pull(rate);  // the effect and 0.8 s after it
    float peak = 0;
    size_t turnedDown = 0, louder = 0, flipped = 0, off = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        peak = std::max(peak, std::fabs(out[i]));
        // The plain sum without any limiting, worked out anew for each sample; i / 2 is the frame,
        // as both sides carry the same value. The limiter may only bring a sample closer to zero
        // than this, never raise it or change its sign.
        const double alone = (26000 * std::sin(2 * M_PI * 220 * double(i / 2) / rate) +
                              (i / 2 < effect.size() / 2 ? 30000 * std::sin(2 * M_PI * 330 * double(i / 2) / rate) : 0)) /
                             32768;
        if (std::fabs(alone) > AudioMixer::kCeiling) ++turnedDown;
        if (std::fabs(out[i]) > std::fabs(alone) + 1e-4) ++louder;
        if (out[i] * alone < -1e-6) ++flipped;
    }
    EXPECT_LE(peak, AudioMixer::kCeiling + 1e-6f);
    EXPECT_GT(turnedDown, 100u) << "the sum would have clipped without the limiter";
    EXPECT_EQ(louder, 0u) << "samples louder than the plain sum";
    EXPECT_EQ(flipped, 0u) << "samples of the other sign than the plain sum";
    // 0.5 s after the effect the track plays at its own level again.
    for (size_t i = size_t(rate) * 7 / 10; i < size_t(rate); ++i)
        if (std::fabs(out[2 * i] - 26000 * std::sin(2 * M_PI * 220 * double(i) / rate) / 32768) > 1e-4) ++off;
    // The frames compared run from 30870 to 44099. The effect ends at frame 8820, so the limiter
    // has had 22050 frames to return to full gain.
    EXPECT_EQ(off, 0u) << "frames of the track not at its own level 0.5 s after the effect";
}

// A sound queued with playAtTime for the moment another ends follows it
// sample for sample, with the main loop never turning in between (the end
// is heard of only later); one queued for a moment past stays silent until
// then; on the null output the same happens on the run loop's clock.
TEST_F(AudioMixerTest, AQueuedSoundFollowsTheOtherSampleForSample) {
    auto first = player(1000, 1000);
    auto second = player(700, 2000);
    auto later = player(100, 4000);
    first->play();
    EXPECT_DOUBLE_EQ(first->deviceCurrentTime(), 0);
    pull(250);
    EXPECT_DOUBLE_EQ(first->deviceCurrentTime(), 250.0 / 44100);
    // In frames this is 250 + 1000 - 250 = 1000, the device frame at which the first sound runs
    // out. The sound after it is set for 250 + 2000 = 2250, past everything pulled below, so it
    // stays silent.
    second->playAtTime(first->deviceCurrentTime() + first->duration() - first->currentTime());
    later->playAtTime(first->deviceCurrentTime() + 2000.0 / 44100);
    // A queued player counts as playing while it waits, though its position stays at 0.
    EXPECT_TRUE(second->isPlaying());
    EXPECT_DOUBLE_EQ(second->currentTime(), 0);
    std::vector<float> out;
    // Five passes of 333 make 1665 frames. The change at device frame 1000 lies 750 frames in,
    // inside the third pass, so a voice has to be able to start in the middle of a pass.
    for (int chunk : {333, 333, 333, 333, 333}) {  // the device's passes, at no particular edge
        const auto part = pull(chunk);
        out.insert(out.end(), part.begin(), part.end());
    }
    // Output frames 250 .. 1915: the first to frame 1000, the second right after it.
    const float a = 1000.0f / 32768, b = 2000.0f / 32768, c = 4000.0f / 32768;
    for (int f = 0; f < 1665; ++f) {
        const int frame = 250 + f;
        const float wanted = (frame < 1000 ? a : 0) + (frame >= 1000 && frame < 1700 ? b : 0) + (frame >= 2000 ? c : 0);
        ASSERT_FLOAT_EQ(out[size_t(f) * 2], wanted) << "output frame " << frame;
    }
    EXPECT_TRUE(recorder->finished.empty()) << "the ends wait for the main loop";
    loop().drain();
    EXPECT_EQ(recorder->finished.size(), 2u);
    EXPECT_FALSE(first->isPlaying());
    EXPECT_FALSE(second->isPlaying());

    // The null output: positions and ends on the run loop's clock.
    AudioOutput::setCurrent(std::make_shared<NullAudioOutput>());
    recorder->finished.clear();
    auto now = player(4410, 1000);   // 0.1 s
    auto next = player(4410, 1000);
    now->play();
    next->playAtTime(now->deviceCurrentTime() + now->duration());
    advance(0.05);
    EXPECT_DOUBLE_EQ(next->currentTime(), 0);
    // The clock stands at 0.15 s and the second sound began at 0.1 s, so it is 0.05 s in and only
    // the first has finished. The last step reaches 0.21 s, just past its end at 0.2 s.
    advance(0.1);
    EXPECT_NEAR(next->currentTime(), 0.05, 1e-9);
    EXPECT_EQ(recorder->finished.size(), 1u);
    advance(0.06);
    EXPECT_EQ(recorder->finished.size(), 2u);
}

TEST_F(AudioMixerTest, EndsAreHandedToTheMainLoopAndStaleOnesIgnored) {
    auto p = player(10, 1000);
    p->play();
    pull(20);
    EXPECT_TRUE(recorder->finished.empty()) << "not reported on the mixing thread";
    loop().drain();
    EXPECT_EQ(recorder->finished.size(), 1u);

    // The end of a start that was stopped and played again meanwhile is stale.
    p->play();
    pull(20);
    // The pull has run past the 10 frames, so an end is already waiting for the loop when the
    // player stops. It belongs to the earlier start; taken for the new one, it would report a
    // finish for a sound that has barely begun.
    p->stop();
    p->setCurrentTime(0);
    p->play();
    loop().drain();
    EXPECT_EQ(recorder->finished.size(), 1u);
    EXPECT_TRUE(p->isPlaying());
    pull(20);
    loop().drain();
    EXPECT_EQ(recorder->finished.size(), 2u);
}

TEST_F(AudioMixerTest, ASilencedOutputGoesOnUnheardAndEndsItsVoices) {
    auto p = player(100, 16384);
    p->play();
    AudioOutput::setSilenced(true);
    auto out = pull(60);
    // Silencing is global to the output, so it is lifted before the checks and cannot leak into
    // another test.
    AudioOutput::setSilenced(false);
    EXPECT_EQ(out, std::vector<float>(120, 0.0f));
    EXPECT_NEAR(p->currentTime(), 60.0 / 44100, 1e-9) << "the voice went on";
    EXPECT_FLOAT_EQ(pull(10)[0], 0.5f) << "heard again where it had got to";
    AudioOutput::setSilenced(true);
    // 60 and 10 of the 100 frames are gone, so these 40 run past the last 30 and end the voice
    // while nothing is heard.
    pull(40);
    AudioOutput::setSilenced(false);
    loop().drain();
    EXPECT_EQ(recorder->finished.size(), 1u) << "it ended unheard";
}

}  // namespace
