#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioMixer.h"
#include "platform/base/Log.h"
#include "SoundTestSupport.h"

using namespace soundtest;
using testing::ElementsAreArray;

namespace {

// The order a fill shuffles the given names into: each pick is random() modulo
// the number of names left.
std::vector<std::string> shuffled(std::vector<std::string> rest) {
    std::vector<std::string> order;
    while (!rest.empty()) {
        size_t pick = size_t(platform::random()) % rest.size();
        order.push_back(rest[pick]);
        rest.erase(rest.begin() + long(pick));
    }
    return order;
}

class MusicTest : public SoundManagerTest {
protected:
    void SetUp() override {
        SoundManagerTest::SetUp();
        bundle.addMusic();
    }
    // Plays the current track to its end.
    void finishTrack() { advance(manager->musicPlayer()->duration() - manager->musicPlayer()->currentTime() + 0.001); }

    // The real mixer as the sound device, its output kept in `out` (stereo).
    void playOnAMixer() {
        mixer = std::make_shared<platform::AudioMixer>();
        platform::AudioOutput::setCurrent(mixer);
    }
    // The device's pulls alone (a main loop that stands still).
    void device(double seconds) {
        const int frames = int(seconds * platform::AudioBuffer::kSampleRate);
        std::vector<float> part(size_t(frames) * 2);
        mixer->mix(part.data(), frames);
        out.insert(out.end(), part.begin(), part.end());
    }
    // The device and the main loop in step.
    void both(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 0.05) {
            device(0.05);
            advance(0.05);
        }
    }
    // The longest run of silent samples in `out` from the frame on.
    size_t longestSilenceFrom(size_t frame) const {
        size_t run = 0, longest = 0;
        for (size_t f = frame; f < out.size() / 2; ++f) {
            run = std::fabs(out[2 * f]) < 1e-4 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    }

    std::shared_ptr<platform::AudioMixer> mixer;
    std::vector<float> out;
};

TEST_F(MusicTest, TheFirstFillShufflesAllTenTracksAndTheMusicStartsWithTheManager) {
    platform::srandom(42);
    auto expected = shuffled(VNHSoundManager::backgroundMusicTracks());
    platform::srandom(42);
    makeManager();

    ASSERT_TRUE(manager->musicPlayer());
    EXPECT_TRUE(manager->musicPlayer()->isPlaying()) << "a stored volume above 0 starts the music";
    EXPECT_EQ(trackOf(manager->musicPlayer()), expected[0]);
    EXPECT_THAT(manager->playList(), ElementsAreArray(expected.begin() + 1, expected.end()));
    EXPECT_FLOAT_EQ(manager->musicPlayer()->volume(), VNHSoundManager::adjustedVolumeForVolume(0.75f));

    finishTrack();
    EXPECT_EQ(trackOf(manager->musicPlayer()), expected[1]) << "a finished track leads straight to the next";
    EXPECT_TRUE(manager->musicPlayer()->isPlaying());
}

TEST_F(MusicTest, TheLastNameLeftLeadsTheNextRoundAndNoTrackFollowsItself) {
    makeManager();
    manager->setPlayList({"Background_Music_Green_2"});
    platform::srandom(9);
    std::vector<std::string> others;
    for (const auto& t : VNHSoundManager::backgroundMusicTracks())
        if (t != "Background_Music_Green_2") others.push_back(t);
    auto expectedRest = shuffled(others);
    platform::srandom(9);

    finishTrack();
    EXPECT_EQ(trackOf(manager->musicPlayer()), "Background_Music_Green_2");
    EXPECT_THAT(manager->playList(), ElementsAreArray(expectedRest));

    std::vector<std::string> played = {trackOf(manager->musicPlayer())};
    for (int i = 0; i < 30; ++i) {
        finishTrack();
        played.push_back(trackOf(manager->musicPlayer()));
    }
    for (size_t i = 1; i < played.size(); ++i) EXPECT_NE(played[i], played[i - 1]) << "at " << i;
    // A round of ten, the name left over and the nine behind it, plays each track once.
    std::vector<std::string> round(played.begin(), played.begin() + 10);
    std::sort(round.begin(), round.end());
    EXPECT_EQ(std::unique(round.begin(), round.end()), round.end());
}

TEST_F(MusicTest, TracksThatCannotBeOpenedArePassedOverAtOnce) {
    const auto& tracks = VNHSoundManager::backgroundMusicTracks();
    for (size_t i = 0; i + 1 < tracks.size(); ++i) bundle.add(tracks[i] + ".m4a", text("no music in here"));
    platform::LogCapture log;
    makeManager();
    EXPECT_EQ(trackOf(manager->musicPlayer()), tracks.back()) << "the one good track plays without waiting";
    EXPECT_TRUE(manager->musicPlayer()->isPlaying());
    EXPECT_TRUE(log.contains("-[VNHSoundManager playRandomBackgroundMusicIgnoringOtherAudio:] cannot play"));
}

TEST_F(MusicTest, WithoutAnyPlayableTrackTheStatusTimerKeepsTrying) {
    for (const auto& t : VNHSoundManager::backgroundMusicTracks()) bundle.add(t + ".m4a", text("broken"));
    platform::LogCapture log;
    makeManager();
    EXPECT_FALSE(manager->musicPlayer());
    bundle.addSound("Background_Music_Red_1.m4a", TestBundle::trackLength(8));  // mended in the meantime
    advance(3.0);
    EXPECT_EQ(trackOf(manager->musicPlayer()), "Background_Music_Red_1");
}

// The status timer asks for music every second, and each ask tries every
// track: a bundle without its tracks (or with each one broken) is said once
// for each track, naming it and why, however long the app runs; a track
// mended meanwhile plays, and one that breaks again is said again.
class MusicWithoutTracksTest : public SoundManagerTest {};

TEST_F(MusicWithoutTracksTest, EachTrackThatCannotPlayIsSaidOnce) {
    const auto& tracks = VNHSoundManager::backgroundMusicTracks();
    const struct {
        const char* name;
        bool broken;  // else missing
    } cases[] = {{"the tracks are missing", false}, {"every track is broken", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBundle tracksBundle;
        if (c.broken)
            for (const auto& t : tracks) tracksBundle.add(t + ".m4a", text("broken"));
        platform::LogCapture log;
        manager = VNHSoundManager::create(tracksBundle.bundle());
        advance(60.0);
        EXPECT_FALSE(manager->musicPlayer());
        auto said = [&] {
            const auto lines = log.lines();
            return std::count_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.find(" cannot play ") != std::string::npos; });
        };
        EXPECT_EQ(said(), long(tracks.size()));
        for (const auto& t : tracks) EXPECT_TRUE(log.contains("cannot play " + t + ": ")) << t;
        if (!c.broken) {
            EXPECT_TRUE(log.contains("no file " + tracks[0] + ".m4a in " + tracksBundle.path()));
        }
        // Mended, a track plays at the timer's next ask; broken again, it is said again.
        tracksBundle.addSound(tracks[3] + ".m4a", TestBundle::trackLength(3));
        advance(1.5);
        ASSERT_EQ(trackOf(manager->musicPlayer()), tracks[3]);
        tracksBundle.add(tracks[3] + ".m4a", text("broken again"));
        advance(30.0);
        EXPECT_EQ(said(), long(tracks.size()) + 1);
        manager.reset();
    }
}

TEST_F(MusicTest, AfterADamagedTrackTheNextOneFollows) {
    // A real track cut short: the part before the cut plays, then playback
    // ends unsuccessfully.
    auto path = platform::Bundle::main().pathForResource("Background_Music_Blue_1", "m4a");
    ASSERT_TRUE(path) << "the generated music is missing from the bundle";
    std::ifstream in(*path, std::ios::binary);
    platform::Bytes whole((std::istreambuf_iterator<char>(in)), {});
    for (const auto& t : VNHSoundManager::backgroundMusicTracks())
        bundle.add(t + ".m4a", platform::Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)));
    makeManager();
    ASSERT_TRUE(manager->musicPlayer());
    ASSERT_FALSE(manager->musicPlayer()->buffer()->complete);
    auto damaged = manager->musicPlayer();
    finishTrack();
    ASSERT_TRUE(manager->musicPlayer());
    EXPECT_NE(manager->musicPlayer(), damaged) << "the damaged track is not replayed over and over";
    EXPECT_EQ(manager->playList().size(), 8u);
}

TEST_F(MusicTest, OtherAudioStopsTheMusicUntilTheStatusTimerFindsItGone) {
    makeManager();
    advance(0.5);
    auto& session = platform::AudioSession::shared();
    session.setOtherAudioPlaying(true);
    advance(1.0);
    ASSERT_TRUE(manager->musicPlayer());
    EXPECT_FALSE(manager->musicPlayer()->isPlaying());
    double position = manager->musicPlayer()->currentTime();
    manager->playRandomBackgroundMusic();
    EXPECT_FALSE(manager->musicPlayer()->isPlaying()) << "no music over other audio";

    session.setOtherAudioPlaying(false);
    advance(0.5);  // the next tick, at 2 s
    EXPECT_TRUE(manager->musicPlayer()->isPlaying());
    EXPECT_NEAR(manager->musicPlayer()->currentTime(), position, 1e-6) << "resumed where it stopped";
}

TEST_F(MusicTest, AVolumeOfZeroStopsTheMusicAndTheStatusTimerRestartsItInaudibly) {
    makeManager();
    auto player = manager->musicPlayer();
    manager->setMusicVolume(0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FLOAT_EQ(player->volume(), 0.0f);
    advance(1.0);
    EXPECT_EQ(manager->musicPlayer(), player);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_FLOAT_EQ(player->volume(), 0.0f);
}

TEST_F(MusicTest, AnotherPlayersPlaybackStateOfTwoOrMoreSilencesTheMusicForGood) {
    struct Case {
        const char* what;
        platform::Value state;
        bool silenced;
    };
    for (const Case& c : {Case{"state 1", platform::Value(1), false}, Case{"state 2", platform::Value(2), true},
                          Case{"state 5", platform::Value(5), true}, Case{"no state", platform::Value(), false},
                          Case{"a text", platform::Value("playing"), false}}) {
        SCOPED_TRACE(c.what);
        platform::UserDefaults::standard().setFloat(VNHUserDefaultsMusicVolume, 0.75f);
        makeManager();
        platform::Dictionary info;
        if (!c.state.isNull()) info["MPAVControllerNewStateParameter"] = c.state;
        platform::NotificationCenter::defaultCenter().post("MPAVControllerPlaybackStateChangedNotification", nullptr,
                                                            platform::Value(info));
        EXPECT_EQ(manager->musicVolume(), c.silenced ? 0.0f : 0.75f);
        EXPECT_EQ(storedMusicVolume(), c.silenced ? 0.0f : 0.75f);
        EXPECT_EQ(manager->musicPlayer()->isPlaying(), !c.silenced);
    }
}

// On the sound device: some seconds before a track ends, the next one is
// queued behind it in the mixer, to start over its last 0.2 s, and the music
// goes on from one to the other without a silent sample, even when the main loop hears of the end only long
// after it (a busy machine). Stopped meanwhile (other audio), nothing is
// queued to play; started again, the track goes on and the next is queued anew.
TEST_F(MusicTest, TheNextTrackFollowsInTheMixerWithoutASilentSample) {
    playOnAMixer();
    makeManager();
    auto first = manager->musicPlayer();
    ASSERT_TRUE(first && first->isPlaying());
    EXPECT_FALSE(manager->nextMusicPlayer()) << "queued at once";
    // Other audio stops the music for a while, queued track and all.
    both(0.2);
    auto& session = platform::AudioSession::shared();
    session.setOtherAudioPlaying(true);
    both(1.0);
    ASSERT_FALSE(first->isPlaying());
    const double stoppedAt = first->currentTime();
    both(first->duration());
    EXPECT_FALSE(manager->nextMusicPlayer() && manager->nextMusicPlayer()->isPlaying()) << "queued while stopped";
    session.setOtherAudioPlaying(false);
    both(1.0);
    ASSERT_TRUE(first->isPlaying());
    EXPECT_NEAR(first->currentTime(), stoppedAt + 1.0, 1.0);

    // Up to a little before the end, then the device alone, past the end.
    out.clear();
    both(first->duration() - first->currentTime() - 0.3);
    auto next = manager->nextMusicPlayer();
    ASSERT_TRUE(next && next->isPlaying()) << "nothing queued behind the track";
    const size_t before = out.size() / 2;
    device(1.0);
    const size_t longest = longestSilenceFrom(before);
    EXPECT_LT(longest, 10u) << "silent for " << longest << " samples at the change";
    loop().drain();
    EXPECT_EQ(manager->musicPlayer(), next);
    EXPECT_NEAR(next->currentTime(), 0.9, 0.01) << "not started 0.2 s before the end";
}

// A change of track while an effect plays and the music is being ducked under
// a voice, the fade still under way: the next track starts over the last
// one's ring, follows the fade down to the ducked level, and comes back up
// with the voice's end; the music never stops meanwhile.
TEST_F(MusicTest, ATrackChangeUnderAnEffectAndADuckingFadeKeepsTheMusicAtTheFadesLevel) {
    bundle.addSound("Long.wav", 3.0);
    bundle.addPropertyList("soundsForEvents", platform::Dictionary{{"Play Card", "Long"}});
    playOnAMixer();
    makeManager();
    auto first = manager->musicPlayer();
    ASSERT_TRUE(first && first->isPlaying());
    both(first->duration() - first->currentTime() - 0.3);
    auto next = manager->nextMusicPlayer();
    ASSERT_TRUE(next && next->isPlaying()) << "nothing queued behind the track";
    const size_t before = out.size() / 2;
    manager->playEffectForEvent("Play Card");
    manager->duckMusic(true);  // eleven ticks of 25 ms: the change falls inside the fade
    both(0.2);
    EXPECT_TRUE(manager->fadeTimer()) << "the fade is over before the change";
    both(0.8);
    const size_t longest = longestSilenceFrom(before);
    EXPECT_LT(longest, 10u) << "silent for " << longest << " samples at the change";
    EXPECT_EQ(manager->musicPlayer(), next);
    EXPECT_FALSE(manager->fadeTimer());
    EXPECT_FLOAT_EQ(next->volume(), VNHSoundManager::adjustedVolumeForVolume(0.2f)) << "the new track not ducked";

    manager->duckMusic(false);
    both(0.5);
    EXPECT_TRUE(next->isPlaying());
    EXPECT_FLOAT_EQ(next->volume(), VNHSoundManager::adjustedVolumeForVolume(0.75f)) << "the new track stays ducked";
}

}  // namespace
