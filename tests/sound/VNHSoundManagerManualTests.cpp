#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/audio/AudioMixer.h"
#include "platform/base/Log.h"
#include "SoundTestSupport.h"

using namespace soundtest;
using testing::ElementsAre;

namespace {

// The manual page's part: it records what it hears and, like the page, prepares
// the recording again when it has played to its end.
class ManualPage : public VNHManualVoiceOverDelegate {
public:
    void manualVoiceOverPlaybackReachedTimestamp(double timeStamp) override {
        reached.push_back(timeStamp);
        reachedAt.push_back(platform::RunLoop::main().now() - origin);
        // A manager that reports the same stamp over and over would keep the
        // clock from moving on; pausing breaks the loop so the test can fail.
        if (reached.size() > 50)
            if (auto m = manager.lock()) m->pauseManualVoiceOver();
    }
    void manualVoiceOverPlaybackFinished() override {
        ++finished;
        if (auto m = manager.lock()) m->prepareToPlayManualVoiceOverAtPath(path, stamps);
    }
    std::weak_ptr<VNHSoundManager> manager;
    std::string path;
    std::vector<double> stamps;
    std::vector<double> reached;
    std::vector<double> reachedAt;  // seconds after origin
    double origin = platform::RunLoop::main().now();
    int finished = 0;
};

class ManualTest : public SoundManagerTest {
protected:
    void SetUp() override {
        SoundManagerTest::SetUp();
        bundle.addMusic();
        bundle.addSound("rules_voice_over.m4a", 40.0);
        makeManager();
        page = std::make_shared<ManualPage>();
        page->manager = manager;
        page->path = bundle.path() + "/rules_voice_over.m4a";
        page->stamps = {5, 12, 30};
        manager->setManualVoiceOverDelegate(page);
        manager->prepareToPlayManualVoiceOverAtPath(page->path, page->stamps);
    }
    std::shared_ptr<ManualPage> page;
};

TEST_F(ManualTest, EachStampIsReportedOnceWhenPlaybackReachesIt) {
    EXPECT_DOUBLE_EQ(manager->nextManualVoiceOverTimeStamp(), -1.0);
    EXPECT_FALSE(manager->isManualVoiceOverPlaying());
    manager->playManualVoiceOver();
    EXPECT_TRUE(manager->isManualVoiceOverPlaying());
    EXPECT_TRUE(manager->isDuckingMusic());
    advance(39.0);
    EXPECT_THAT(page->reached, ElementsAre(5, 12, 30));
    EXPECT_THAT(page->reachedAt, ElementsAre(5, 12, 30));
    EXPECT_EQ(page->finished, 0);

    advance(2.0);
    EXPECT_EQ(page->finished, 1);
    EXPECT_FALSE(manager->isDuckingMusic());
    EXPECT_FALSE(manager->isManualVoiceOverPlaying());
    ASSERT_TRUE(manager->manualVoiceOverPlayer()) << "prepared again by the page";
    EXPECT_DOUBLE_EQ(manager->manualVoiceOverPlayer()->currentTime(), 0.0);
    advance(100.0);
    EXPECT_EQ(page->reached.size(), 3u);
}

TEST_F(ManualTest, PausingStopsTheReportsAndPlayGoesOnFromThere) {
    manager->playManualVoiceOver();
    advance(3.0);
    manager->pauseManualVoiceOver();
    EXPECT_FALSE(manager->isManualVoiceOverPlaying());
    EXPECT_FALSE(manager->isDuckingMusic());
    advance(20.0);
    EXPECT_TRUE(page->reached.empty());
    manager->playManualVoiceOver();
    manager->playManualVoiceOver();  // twice: still one report per stamp
    advance(10.0);
    EXPECT_THAT(page->reached, ElementsAre(5, 12));
    EXPECT_THAT(page->reachedAt, ElementsAre(25, 32));
}

TEST_F(ManualTest, SkippingJumpsToTheNextStampAndReportsItAtOnce) {
    manager->playManualVoiceOver();
    advance(6.0);
    manager->manualVoiceOverSkipForward();
    loop().drain();
    EXPECT_THAT(page->reached, ElementsAre(5, 12));
    EXPECT_NEAR(manager->manualVoiceOverPlayer()->currentTime(), 12.0, 1e-6);
    advance(18.0);
    EXPECT_THAT(page->reached, ElementsAre(5, 12, 30));

    // Past the last stamp the skip runs to the end of the recording.
    EXPECT_DOUBLE_EQ(manager->nextManualVoiceOverTimeStamp(), 100.0);
    manager->manualVoiceOverSkipForward();
    loop().drain();
    EXPECT_EQ(page->finished, 1);
    EXPECT_FALSE(manager->isDuckingMusic());
    advance(100.0);
    EXPECT_THAT(page->reached, ElementsAre(5, 12, 30)) << "nothing reported after the end";
}

TEST_F(ManualTest, PlayWithoutARecordingLeavesTheMusicAlone) {
    platform::LogCapture log;
    auto other = VNHSoundManager::create(bundle.bundle());
    other->prepareToPlayManualVoiceOverAtPath(bundle.path() + "/missing.m4a", {1, 2});
    EXPECT_TRUE(log.contains("Error: Error Domain=PlatformAudioErrorDomain"));
    other->playManualVoiceOver();
    other->manualVoiceOverSkipForward();
    EXPECT_FALSE(other->isManualVoiceOverPlaying());
    EXPECT_FALSE(other->isDuckingMusic());
    EXPECT_FALSE(other->fadeTimer());
}

// On the sound device the position moves in chunks, so a check may come a
// little early: within 0.01 s counts as reached, and the same stamp is never
// reported twice nor a stamp after the end.
class ManualOnDeviceTest : public ManualTest {
protected:
    void SetUp() override {
        mixer = std::make_shared<platform::AudioMixer>();
        ManualTest::SetUp();
        platform::AudioOutput::setCurrent(mixer);
        // Start over on the mixer.
        manager->prepareToPlayManualVoiceOverAtPath(page->path, page->stamps);
    }
    void TearDown() override {
        platform::AudioOutput::setCurrent(std::make_shared<platform::NullAudioOutput>());
        ManualTest::TearDown();
    }
    // Lets the device consume sound up to the position, in seconds of the recording.
    void consumeUntil(double seconds) {
        int64_t target = std::llround(seconds * platform::AudioBuffer::kSampleRate);
        int64_t now = std::llround(manager->manualVoiceOverPlayer()->currentTime() * platform::AudioBuffer::kSampleRate);
        std::vector<float> out;
        while (now < target) {
            int frames = int(std::min<int64_t>(4096, target - now));
            out.resize(size_t(frames) * 2);
            mixer->mix(out.data(), frames);
            now += frames;
        }
    }
    std::shared_ptr<platform::AudioMixer> mixer;
};

TEST_F(ManualOnDeviceTest, AStampWithinAHundredthIsReachedAndReportedOnce) {
    manager->playManualVoiceOver();
    consumeUntil(5.0);
    advance(5.0);
    consumeUntil(11.985);
    advance(7.0);  // the check at 12 s finds the device 15 ms behind
    EXPECT_THAT(page->reached, ElementsAre(5));
    consumeUntil(11.995);
    advance(0.015);
    EXPECT_THAT(page->reached, ElementsAre(5, 12));
    advance(0.005);
    EXPECT_THAT(page->reached, ElementsAre(5, 12));
}

TEST_F(ManualOnDeviceTest, NoStampIsReportedAfterTheRecordingEnded) {
    page->stamps = {0, 40};
    manager->prepareToPlayManualVoiceOverAtPath(page->path, page->stamps);
    manager->playManualVoiceOver();
    loop().drain();
    consumeUntil(39.98);
    advance(40.0);  // the check for the stamp at the very end comes early and waits again
    consumeUntil(40.0);
    loop().drain();  // the end arrives; the page prepares the recording again
    EXPECT_EQ(page->finished, 1);
    advance(1.0);
    for (double stamp : page->reached) EXPECT_GE(stamp, 0.0);
    EXPECT_THAT(page->reached, ElementsAre(0));
}

}  // namespace
