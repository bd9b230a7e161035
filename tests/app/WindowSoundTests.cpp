// The app from its start as a player hears it: a real window on an X server of
// the test's own, driven by mouse events through the window's event path, and
// SDL's disk audio driver as the sound card. The app opens the device itself
// after its first frame; the tests read the samples it was given and hold them
// against the game's own sounds, window by window of 100 ms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <sstream>

#include "app/DiskSound.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/SdlAudioOutput.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Slider.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameManager.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHApplicationLaunch.h"
#include "screens/VNHAvatarDialogView.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHOptionsViewController.h"
#include "screens/VNHWebViewController.h"
#include "sound/VNHSoundManager.h"
#include "table/TableWindowDriver.h"
#include "table/VNHDrawPileView.h"
#include "table/VNHTableSounds.h"
#include "tutorial/VNHTutorialGameScreenHooks.h"
#include "tutorial/VNHTutorialItem.h"

using namespace platform::ui;
using namespace soundcheck;
using platform::ui::sdl::WindowHostOptions;

namespace {

double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

using WindowChange = platform::ui::sdl::WindowHost::WindowChange;

class WindowSoundTest : public tabletest::WindowDriverTest {
protected:
    void SetUp() override {
        WindowDriverTest::SetUp();
        home = std::make_unique<testsupport::TempHome>();
        sound = std::make_unique<DiskSound>(home->path() + "/sound-card.raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", sound->path().c_str(), 1);
        platform::AudioOutput::useNullOutput();
    }
    void TearDown() override {
        VNHTableEffectObserver() = nullptr;
        platform::AudioOutput::closeDevice();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        if (app.window) app.window->setHidden(true);
        app = VNHLaunchedApplication();
        host.reset();
        home.reset();
        WindowDriverTest::TearDown();
    }

    // The app in a window of the test's X server, launched as the app's
    // executable launches it. Its shared services (the sound manager among
    // them) live for the process, so it launches once per process, as ctest
    // runs the tests.
    void launch(bool withDevice = true) {
        static bool launchedBefore = false;
        if (launchedBefore) GTEST_SKIP() << "the app launches once per process; run each test in its own (ctest does)";
        launchedBefore = true;
        std::string why;
        if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
        setenv("SDL_VIDEODRIVER", "x11", 1);
        Screen::mainScreen().resetToDefaultProfile();
        Application::sharedApplication().resetForTesting();
        std::string error;
        host = WindowHost::create(WindowHostOptions{false, "sound", 320, 568, 1.0 / 60, false}, &error);
        ASSERT_TRUE(host) << error;
        VNHInstallTutorialOnGameScreens();
        app = VNHLaunchApplication({}, std::make_shared<VNHAppDelegate>(VNHWindowLaunchSteps(*host)));
        ASSERT_TRUE(app.mainViewController);
        ASSERT_EQ(host->presentedFrames(), 0u) << "the launch waits for the first frame";
        ASSERT_TRUE(app.delegate->isLaunchPending());
        ASSERT_FALSE(sound->exists()) << "no sound before the first frame";
        step(0.01);
        ASSERT_EQ(host->presentedFrames(), 1u);
        firstFrameAt = host->lastFrameTime();
        ASSERT_TRUE(tickUntil([&] { return !app.delegate->isLaunchPending(); }));
        // The device opens with the first sound: the music, or with its volume
        // at zero the status timer's silent restart of it.
        if (withDevice) {
            ASSERT_TRUE(tickUntil([&] { return sound->exists(); })) << "the app opened no sound device";
        }
    }

    // One turn of the app: its events, the clock, a frame. Each turn lasts at
    // least as long in sound as on the app's clock, so that what the app
    // times (fades, pauses, the music's status) is heard no faster.
    void tick(double seconds = 0.05) {
        step(seconds);
        if (!sound->exists()) return;
        if (deviceSeenAt < 0) deviceSeenAt = monotonicSeconds();
        if (lastTick >= 0) sound->waitForFrames(lastTick + framesOf(seconds));
        lastTick = sound->frames();
    }
    bool tickUntil(const std::function<bool()>& done, double guardSeconds = 30) {
        return turnUntil(done, [this] { tick(); }, guardSeconds);
    }
    void tickFor(double seconds) {
        for (double t = 0; t < seconds; t += 0.05) tick();
    }
    // The middle of a view, in window points.
    static Point middleOf(const ViewRef& view) {
        const Rect f = view->superview()->convertRect(view->frame(), nullptr);
        return Point{f.midX(), f.midY()};
    }
    // The frames the sound card had reached just before the app saw a mouse
    // button let go and once it had handled it (the app's main thread is
    // this one: it handles the event within the step that follows). On a
    // busy machine the two may lie far apart; what the release does to the
    // sound lies between them (the mixer may be a device buffer ahead).
    struct Released {
        int64_t before = 0, handled = 0;
    };
    Released releaseAt(Point p) {
        Released r;
        r.before = sound->frames();
        mouse(WindowHost::MouseAction::Release, p);
        r.handled = sound->frames();
        return r;
    }
    Released clickAt(Point p) {
        mouse(WindowHost::MouseAction::Press, p);
        return releaseAt(p);
    }
    // Drags a slider's thumb to its far end (left for 0) and lets go there.
    Released dragSlider(const std::shared_ptr<Slider>& slider, bool toMaximum) {
        const Point from = middleOf(slider->thumbView());
        const Rect f = slider->superview()->convertRect(slider->frame(), nullptr);
        const Point to{toMaximum ? f.maxX() + 20 : f.minX() - 20, from.y};
        mouse(WindowHost::MouseAction::Press, from);
        for (int i = 1; i <= 12; ++i)
            mouse(WindowHost::MouseAction::Drag, Point{from.x + (to.x - from.x) * i / 12, from.y});
        return releaseAt(to);
    }
    std::shared_ptr<VNHSoundManager> sounds() { return VNHSoundManager::sharedSoundManager(); }

    // The decoded variants of an event's effect, by name.
    std::map<std::string, std::vector<float>> effectVariants(const std::string& event) {
        const platform::Value names = sounds()->soundsForEvents()[event];
        std::vector<std::string> variants;
        if (auto one = names.asString()) variants.push_back(*one);
        if (auto list = names.asArray())
            for (const auto& v : *list) variants.push_back(v.stringValue());
        std::map<std::string, std::vector<float>> decoded;
        for (const auto& name : variants) {
            std::optional<std::string> path;
            for (const char* extension : {"aifc", "aiff", "aif", "wav", "m4a"})
                if (!path) path = platform::Bundle::main().pathForResource(name, extension);
            if (auto buffer = path ? platform::decodeAudioFile(*path) : nullptr) decoded[name] = monoOf(*buffer);
        }
        return decoded;
    }
    // The effect of the event is heard from the frame on (or the device's next
    // buffer), at its level (effects at full volume): one comparison per
    // 100 ms window over its length. Answers the variant heard, or "".
    std::string expectEffectHeardFrom(int64_t from, int64_t latest, const std::string& event) {
        const auto variants = effectVariants(event);
        EXPECT_FALSE(variants.empty()) << event;
        EXPECT_TRUE(sound->waitForFrames(latest + framesOf(1.0)));
        const auto out = sound->mono(0, latest + framesOf(1.0));
        std::string heard;
        double bestError = 1e9;
        for (const auto& [name, effect] : variants) {
            const int64_t start = bestStart(out, effect, from, latest, int64_t(effect.size()));
            double error = 0;
            for (int64_t w = 0; w < int64_t(effect.size()); w += kWindow) {
                const double expected = rms(effect, w, kWindow), actual = rms(out, start + w, kWindow);
                error = std::max(error, std::fabs(actual - expected) / std::max(expected, 1e-3));
            }
            if (error < bestError) bestError = error, heard = name;
        }
        EXPECT_LT(bestError, 0.1) << event << ": no variant at its level; the closest, " << heard << ", is off by "
                                  << bestError * 100 << "%";
        return bestError < 0.1 ? heard : "";
    }
    // The table's effect requests: the event, the frame the sound card had
    // reached and the app's clock.
    struct Request {
        std::string event;
        int64_t frame;
        double clock;
        int slowTurns;
    };
    std::optional<Request> requested(const std::string& event, double after) const {
        for (const auto& r : requests)
            if (r.event == event && r.clock >= after) return r;
        return std::nullopt;
    }

    // Nothing but silence in the frames [from, from + count).
    void expectSilence(int64_t from, int64_t count, const std::string& what) {
        ASSERT_TRUE(sound->waitForFrames(from + count));
        const auto out = sound->mono(from, count);
        const int64_t heard = firstSound(out, 0, 0.0f);
        EXPECT_EQ(heard, -1) << what << ": sound " << secondsOf(heard) << " s in";
    }
    // Where a playing player's sound started in the output, as the mixer
    // counts: the file's length and the player's position read with no
    // mixing between them, however slowly this thread runs. The device may
    // have taken a buffer more than the file shows: the start lies at most
    // that much later.
    int64_t startInOutput(const platform::AudioPlayer& player) const {
        double played = player.currentTime(), before;
        int64_t frame;
        do {
            before = played;
            frame = sound->frames();
            played = player.currentTime();
        } while (played != before);
        return frame - int64_t(std::llround(played * kRate));
    }
    // Where the music player's track stands in the output now: its player,
    // the frame of the output its start lies at (as the mixer counts), and
    // the output's frame now. A track about to end is waited out for the next.
    struct TrackMark {
        std::shared_ptr<platform::AudioPlayer> player;
        int64_t start = 0;
        int64_t frame = 0;
    };
    TrackMark markTrack(double needed = 1.5) {
        TrackMark mark;
        const bool found = tickUntil([&] {
            auto player = sounds()->musicPlayer();
            if (!player || !player->isPlaying()) return false;
            mark = {player, startInOutput(*player), sound->frames()};
            // What is left is counted from the output's frame now, not from
            // a look at the player before it: this thread may have stood
            // still in between while the track played on.
            return mark.start + int64_t(player->buffer()->frameCount()) - mark.frame >= framesOf(needed);
        });
        EXPECT_TRUE(found) << "no track with " << needed << " s left to play";
        return found ? mark : TrackMark{};
    }
    // From the mark on (at most `seconds`), the output is the track at the
    // volume curve's value for the music volume.
    void expectMusicAt(const TrackMark& mark, double seconds, float volume, const std::string& what) {
        ASSERT_TRUE(mark.player) << what << ": no music playing";
        const auto track = monoOf(*mark.player->buffer());
        // The device may have taken a buffer more than the file showed.
        const int64_t from = mark.frame + 2048;
        const int64_t count = std::min<int64_t>(framesOf(seconds), mark.start + int64_t(track.size()) - from);
        ASSERT_GT(count, framesOf(0.1)) << what << ": the track ended meanwhile";
        ASSERT_TRUE(sound->waitForFrames(from + count));
        const auto out = sound->mono(0, from + count);
        const double expected = VNHSoundManager::adjustedVolumeForVolume(volume);
        double best = 1e9;
        for (int64_t start : {mark.start - 1024, mark.start, mark.start + 1024}) {
            const double gain = fitGains(out, from, count, track, start, {}, 0).first;
            if (std::fabs(gain - expected) < std::fabs(best - expected)) best = gain;
        }
        // What was heard instead, window by window (the track where the mark put it).
        std::ostringstream heard;
        heard.precision(2);
        for (int64_t w = 0; w + kWindow <= count; w += kWindow)
            heard << " " << fitGains(out, from + w, kWindow, track, mark.start, {}, 0).first;
        EXPECT_NEAR(best, expected, 0.1 * expected) << what << "; the track's gain in each 100 ms:" << heard.str();
    }
    void waitForMusic() {
        ASSERT_TRUE(tickUntil([&] { return sounds()->musicPlayer() && sounds()->musicPlayer()->isPlaying(); }));
        const TrackMark mark = markTrack();
        tickFor(0.6);
        expectMusicAt(mark, 0.5, 0.75f, "the music");
    }
    void signIn() {
        ASSERT_TRUE(tickUntil([] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); }));
    }

    // The table's effect requests, noted as they come.
    void noteTheTablesEffects() {
        VNHTableEffectObserver() = [this](const std::string& event) {
            requests.push_back(Request{event, sound->frames(), loop().now(), slowTurns});
        };
    }
    // The menu's Continue opens the stored game; it returns once the local
    // seat may move (its hand open to the mouse).
    void continueTheStoredGame(std::shared_ptr<VNHGameViewController>& screen) {
        auto menu = app.mainViewController;
        ASSERT_TRUE(tickUntil([&] { return menu->resumeGameButton()->isEnabled() && menu->buttonGroupView()->alpha() == 1.0; }));
        tickFor(0.5);
        clickAt(middleOf(menu->resumeGameButton()));
        ASSERT_TRUE(tickUntil([&] { return (screen = menu->currentGameViewController()) != nullptr; }));
        auto game = screen->gameFlowController()->gameState();
        ASSERT_TRUE(tickUntil([&] {
            const auto& hand = screen->handcardViews();
            return game->currentPlayer() == game->myGamePlayer() && !screen->isInOpponentMoveAnimation() &&
                   hand.size() == 8 && reachableCard(*screen, true).first &&
                   std::all_of(hand.begin(), hand.end(), [](const auto& v) { return v->isUserInteractionEnabled(); });
        }));
    }
    // A new game against Ms. Quennel, stored as the menu's Continue finds
    // it, and continued there (see continueTheStoredGame).
    void continueANewPersonaGame(std::shared_ptr<VNHGameViewController>& screen) {
        ASSERT_TRUE(VNHGameManager::gameManager()->persistentGameStateForNewAIGameAgainst(
            VNHPlayerManager::playerManager()->playerForPlayerID("AI:1")));
        VNHGameManager::gameManager()->saveChanges();
        ASSERT_NO_FATAL_FAILURE(continueTheStoredGame(screen));
    }
    // A spoken tutorial whose introduction the learner heard on an earlier
    // day, stored and continued from the menu.
    void continueASpokenTutorialPastItsIntroduction(std::shared_ptr<VNHGameViewController>& screen) {
        auto tutorial = VNHGameManager::gameManager()->persistentGameStateForNewTutorialType(TutorialTypeListen);
        ASSERT_TRUE(tutorial);
        platform::Array heard;
        for (const char* hint : {kVNHHintIntroductionBasic, kVNHHintIntroductionFirstCard, kVNHHintIntroductionDetail1,
                                 kVNHHintIntroductionDetail2, kVNHHintIntroductionDetail3})
            heard.emplace_back(hint);
        tutorial->setTutorialStateObject(platform::Value(heard), "hintsShown");
        tutorial->setTutorialStateObject(platform::Value(heard), "hintsActivated");
        tutorial->setTutorialStateObject(platform::Value(0), "hintsRound");
        tutorial->storeIntoPersistentGame();
        ASSERT_NO_FATAL_FAILURE(continueTheStoredGame(screen));
        ASSERT_EQ(screen->gameFlowController()->gameState()->tutorialType(), TutorialTypeListen);
    }
    // The hand's lowest numbered card dragged up over the tracks (y 220),
    // not let go yet.
    void takeUpTheLowestCard(VNHGameViewController& screen, VNHCardViewRef& lowest, Point& at) {
        for (const auto& v : screen.handcardViews())
            if (!v->card()->isBet() && (!lowest || v->card()->cardValue() < lowest->card()->cardValue())) lowest = v;
        const auto from = pointOnCard(screen, lowest);
        ASSERT_TRUE(from);
        mouse(WindowHost::MouseAction::Press, *from);
        for (int i = 1; i <= 24; ++i) mouse(WindowHost::MouseAction::Drag, Point{from->x, from->y + (220.0 - from->y) * i / 24});
        at = Point{from->x, 220};
    }
    // New Game, for a player new to the game: the tutorial offer.
    void openTutorialOffer(std::shared_ptr<VNHAvatarDialogView>& offer) {
        auto menu = app.mainViewController;
        clickAt(middleOf(menu->newGameButton()));
        ASSERT_TRUE(tickUntil([&] {
            auto presented = menu->presentedViewController();
            if (!presented) return false;
            for (const auto& v : presented->view()->subviews())
                if ((offer = std::dynamic_pointer_cast<VNHAvatarDialogView>(v))) return true;
            return false;
        })) << "no tutorial offer";
    }
    // Where a voice-over started in the output: found near the start its
    // player's position pointed to while it played (`near`, startInOutput),
    // by its first `length` frames. Answers the start and the speech.
    std::pair<int64_t, std::vector<float>> voiceStart(const platform::AudioPlayer& voice, int64_t near,
                                                      int64_t length = framesOf(1.0)) {
        const auto speech = monoOf(*voice.buffer());
        EXPECT_TRUE(sound->waitForFrames(near + length + framesOf(0.2)));
        const auto out = sound->mono(0, near + length + framesOf(0.2));
        return {bestStart(out, speech, near - 1100, near + 1100, length), speech};
    }
    // A voice-over the app cut, as the output holds it: its start (found near
    // `near`, by its first `length` frames), its end had it played on, and
    // the frame it stopped at (a stopped player keeps its place). The stop
    // lies between the frame the sound card had reached when the app was
    // sent what cut it (`after`) and the one it had reached once the cut was
    // seen (`seen`; the mixer may have taken a buffer more).
    struct Cut {
        int64_t start = 0, end = 0, at = 0;
        std::vector<float> speech;
    };
    Cut cutVoice(const platform::AudioPlayer& voice, int64_t near, int64_t length, int64_t after, int64_t seen,
                 const std::string& what) {
        EXPECT_FALSE(voice.isPlaying()) << what << " plays on";
        Cut cut;
        std::tie(cut.start, cut.speech) = voiceStart(voice, near, length);
        cut.end = cut.start + int64_t(cut.speech.size());
        cut.at = cut.start + framesOf(voice.currentTime());
        EXPECT_GE(cut.at, after - 64) << what << " stopped " << secondsOf(after - cut.at) << " s too early";
        EXPECT_LE(cut.at, seen + 2048 + 64) << what << " stopped " << secondsOf(cut.at - seen)
                                            << " s after it was seen stopped";
        return cut;
    }
    // A voice-over now under way (not the offer's, unless asked for).
    bool voiceOverPlaying(const char* name) {
        auto current = sounds()->currentVoiceOverName();
        return current && *current == name && sounds()->voiceOverPlayer() && sounds()->voiceOverPlayer()->isPlaying();
    }
    // A point of the hand card that a click there reaches.
    static std::optional<Point> pointOnCard(VNHGameViewController& screen, const VNHCardViewRef& card) {
        const auto root = screen.view();
        const Rect f = card->superview()->convertRect(card->frame(), root.get());
        for (double fy : {0.15, 0.3, 0.5})
            for (double fx : {0.5, 0.2, 0.8}) {
                const Point p{f.minX() + f.width() * fx, f.minY() + f.height() * fy};
                if (p.x < 2 || p.y < 2 || p.x > 318 || p.y > 566) continue;
                for (auto h = root->hitTest(p, nullptr); h; h = h->superview())
                    if (h == card) return p;
            }
        return std::nullopt;
    }

    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<DiskSound> sound;
    VNHLaunchedApplication app;
    int64_t lastTick = -1;
    // When the device's file was first seen (CLOCK_MONOTONIC, as the window
    // host times its frames).
    double deviceSeenAt = -1;
    double firstFrameAt = -1;
    std::vector<Request> requests;
    // Turns a test slowed down on purpose, counted as they come.
    int slowTurns = 0;
};

TEST_F(WindowSoundTest, WindowSoundTheMenusMusicPlaysAtItsLevelAfterTheFirstFrame) {
    ASSERT_NO_FATAL_FAILURE(launch());
    auto music = sounds()->musicPlayer();
    ASSERT_TRUE(music);
    ASSERT_TRUE(tickUntil([&] { return sound->frames() >= framesOf(4.0); }));
    ASSERT_EQ(sounds()->musicPlayer(), music) << "the first track still plays";
    // Where the track started in the output, as the mixer counts it.
    const int64_t trackAt = startInOutput(*music);
    savePicture("WindowSound-menu.png");

    // The music is heard, from a device opened (its file starts then) after
    // the first frame.
    const auto out = sound->mono(0, framesOf(4.0));
    const int64_t heard = firstSound(out);
    ASSERT_GE(heard, 0) << "the menu is silent";
    // How soon is the start-up benchmark's to measure: on a busy machine the
    // wall clock says more about the load than about the app.
    EXPECT_GT(deviceSeenAt, firstFrameAt) << "the sound device opened before the first frame was shown";

    // The track as its file holds it, at the volume curve's value for the
    // stored music volume (0.75 unless the player chose another). The device
    // may have taken a buffer more than the file shows.
    const auto track = monoOf(*music->buffer());
    const int64_t start = bestStart(out, track, trackAt - 1100, trackAt + 1100, framesOf(1.0));
    const double gain = VNHSoundManager::adjustedVolumeForVolume(0.75f);
    int windows = 0;
    for (int64_t w = 0; start + w + kWindow <= int64_t(out.size()) && w + kWindow <= int64_t(track.size()); w += kWindow, ++windows) {
        const double expected = gain * rms(track, w, kWindow), actual = rms(out, start + w, kWindow);
        EXPECT_NEAR(actual, expected, 0.05 * expected + 1e-3) << "the window at " << secondsOf(w) << " s of the track";
    }
    EXPECT_GE(windows, 15);
}

TEST_F(WindowSoundTest, WindowSoundALaidAndADrawnCardAreHeardAtTheMoveItself) {
    // Without music (the player turned it off) only the table's effects sound.
    platform::UserDefaults::standard().setFloat(VNHUserDefaultsMusicVolume, 0.0f);
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    noteTheTablesEffects();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(signIn());
    std::shared_ptr<VNHGameViewController> screen;
    ASSERT_NO_FATAL_FAILURE(continueANewPersonaGame(screen));
    auto game = screen->gameFlowController()->gameState();
    tickFor(1.0);
    expectSilence(sound->frames() - framesOf(0.5), framesOf(0.5), "the table at rest, without music");

    // A hand card dragged up into the tracks and let go there: it flies into
    // its slot (0.52 s), and the sound comes as it lands.
    auto [card, at] = reachableCard(*screen, true);
    ASSERT_TRUE(card);
    mouse(WindowHost::MouseAction::Press, at);
    for (int i = 1; i <= 24; ++i) mouse(WindowHost::MouseAction::Drag, Point{at.x, at.y + (220.0 - at.y) * i / 24});
    tickFor(0.5);  // the sound of the drag's start has ended
    const double dropped = loop().now();
    releaseAt(Point{at.x, 220});
    tickFor(1.0);
    ASSERT_TRUE(screen->currentProposedMove()) << "the card was laid";
    EXPECT_EQ(screen->currentProposedMove()->cardPlayed(), card->card());
    auto laid = requested("Play Card", dropped);
    ASSERT_TRUE(laid) << "the table asked for no sound of a laid card";
    EXPECT_LE(laid->clock - dropped, 0.52 + 0.1);
    EXPECT_EQ(expectEffectHeardFrom(laid->frame, laid->frame + 2048, "Play Card").rfind("PlayCard_", 0), 0u);

    // Then the draw pile, clicked: the card leaves it with its sound.
    const size_t moves = game->playLog().size();
    const Rect pile = screen->drawPileView()->frame();
    const double clicked = loop().now();
    clickAt(Point{pile.midX(), std::min(pile.midY(), 560.0)});
    tickFor(0.3);
    ASSERT_EQ(game->playLog().size(), moves + 1) << "the move was made";
    auto drawn = requested("Draw Card From Draw Pile", clicked);
    ASSERT_TRUE(drawn) << "the table asked for no sound of a drawn card";
    EXPECT_LE(drawn->clock - clicked, 0.1);
    EXPECT_EQ(expectEffectHeardFrom(drawn->frame, drawn->frame + 2048, "Draw Card From Draw Pile"), "DrawCardFromDrawPile");
    savePicture("WindowSound-table.png");
}

// A whole game against a persona as the sound card hears it: the music plays
// on from track to track, with no silence of 0.1 s at any change (the next
// track starts in the mixer over the last ring of the one before, whatever
// the main loop is doing then). The recording goes on past the game's end
// until it holds three changes; at each the music is heard on both sides, so
// a game without music fails too.
TEST_F(WindowSoundTest, WindowSoundAWholeGameHasNoSilenceAtAnyTrackChange) {
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(signIn());
    std::shared_ptr<VNHGameViewController> screen;
    ASSERT_NO_FATAL_FAILURE(continueANewPersonaGame(screen));
    auto game = screen->gameFlowController()->gameState();

    // Each change of track as the main loop learns of it: the sound card's
    // frame then.
    // (and whether the new track was the one queued behind the old).
    std::vector<int64_t> changes;
    std::vector<bool> queued;
    auto track = sounds()->musicPlayer();
    auto behind = sounds()->nextMusicPlayer();
    // The app's clock keeps pace with the sound card, as the real clock
    // would: whatever moved it on since the last look (a turn, a drag, a
    // click) more slowly than the sound card went, it is moved on by the
    // rest. (Counted over the turns only, it fell behind by seconds on a busy
    // machine, over a game's drags, and the next track, timed by it, came
    // after the last had ended.)
    int64_t paceFrame = sound->frames();
    double paceClock = loop().now();
    const auto keepPace = [&] {
        const int64_t frames = sound->frames();
        const double heard = paceFrame > 0 ? secondsOf(frames - paceFrame) : 0, moved = loop().now() - paceClock;
        if (heard > moved) advance(heard - moved);
        paceFrame = frames;
        paceClock = loop().now();
    };
    // The clock kept in pace, and a change of track noted, after each step
    // of the app (a turn, or a mouse event of a drag or a click).
    const auto watch = [&] {
        keepPace();
        if (sounds()->musicPlayer() && sounds()->musicPlayer() != track) {
            if (track) {
                changes.push_back(sound->frames());
                queued.push_back(sounds()->musicPlayer() == behind);
            }
            track = sounds()->musicPlayer();
        }
        behind = sounds()->nextMusicPlayer();
    };
    const auto tickWatching = [&] {
        tick();
        watch();
    };
    // A drag and a click as the fixture's, watched after each mouse event: a
    // busy machine spends seconds of sound on one drag, and the next track,
    // timed by the app's clock, would come late after it.
    const auto mouseWatching = [&](WindowHost::MouseAction action, Point p) {
        mouse(action, p);
        watch();
    };
    const auto dragWatching = [&](Point from, Point to) {
        mouseWatching(WindowHost::MouseAction::Press, from);
        for (int i = 1; i <= 24; ++i)
            mouseWatching(WindowHost::MouseAction::Drag, Point{from.x + (to.x - from.x) * i / 24, from.y + (to.y - from.y) * i / 24});
        step(0.2);  // at rest before letting go
        watch();
        mouseWatching(WindowHost::MouseAction::Release, to);
    };
    const auto tickUntilWatching = [&](const std::function<bool()>& done, double guard) {
        for (double t = 0; t < guard && !done(); t += 0.05) tickWatching();
        return done();
    };
    const auto myMoveIsOpen = [&] {
        const auto& hand = screen->handcardViews();
        return game->currentPlayer() == game->myGamePlayer() && !screen->isInOpponentMoveAnimation() &&
               !screen->currentProposedMove() && hand.size() == 8 &&
               std::all_of(hand.begin(), hand.end(), [](const auto& v) { return v->isUserInteractionEnabled(); });
    };
    // The local seat lays what it can, else discards, and draws from the pile.
    for (int turn = 0; !game->roundFinished(); ++turn) {
        ASSERT_LT(turn, 60);
        ASSERT_TRUE(tickUntilWatching([&] { return myMoveIsOpen() || game->roundFinished(); }, 60));
        if (game->roundFinished()) break;
        auto [card, at] = reachableCard(*screen, true);
        const bool lay = card != nullptr;
        if (!lay) std::tie(card, at) = reachableCard(*screen, false);
        ASSERT_TRUE(card);
        dragWatching(at, Point{at.x, lay ? 220.0 : 400.0});
        ASSERT_TRUE(tickUntilWatching([&] { return screen->currentProposedMove().has_value(); }, 3)) << "turn " << turn;
        const size_t moves = game->playLog().size();
        const Rect pile = screen->drawPileView()->frame();
        const Point onPile{pile.midX(), std::min(pile.midY(), 560.0)};
        mouseWatching(WindowHost::MouseAction::Press, onPile);
        mouseWatching(WindowHost::MouseAction::Release, onPile);
        ASSERT_TRUE(tickUntilWatching([&] { return game->playLog().size() > moves; }, 3)) << "turn " << turn;
    }
    savePicture("WindowSound-whole-game.png");
    ASSERT_TRUE(tickUntilWatching([&] { return changes.size() >= 3; }, 240)) << "the music did not change track";

    tickFor(2.5);
    const int64_t end = sound->frames();
    const auto out = sound->mono(0, end);
    // The level of every 10 ms; a block below -50 dBFS counts as silence.
    constexpr int64_t kBlock = kRate / 100;
    const double silence = std::pow(10.0, -50.0 / 20);
    for (size_t i = 0; i < changes.size(); ++i) {
        const int64_t change = changes[i];
        SCOPED_TRACE("a change heard of at " + std::to_string(secondsOf(change)) + " s, to the track " +
                     (queued[i] ? "queued behind the last" : "started after it"));
        size_t run = 0, longest = 0;
        int64_t longestEnd = 0;
        for (int64_t b = change - framesOf(3.0); b + kBlock <= change + framesOf(1.0) && b + kBlock <= end; b += kBlock) {
            run = rms(out, b, kBlock) < silence ? run + 1 : 0;
            if (run > longest) longest = run, longestEnd = b + kBlock;
        }
        EXPECT_TRUE(queued[i]);
        EXPECT_LT(longest * 10, 100u) << "silent for " << longest * 10 << " ms, up to " << secondsOf(longestEnd - change)
                                      << " s from the change heard of";
        // Music on both sides: the change is one from music to music.
        EXPECT_GT(rms(out, change - framesOf(3.0), framesOf(1.0)), 10 * silence) << "no music before it";
        EXPECT_GT(rms(out, change + framesOf(1.0), framesOf(1.0)), 10 * silence) << "no music after it";
    }
}

TEST_F(WindowSoundTest, WindowSoundTheOptionsSlidersAtZeroSilenceTheMusicAndTheEffects) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(waitForMusic());
    auto menu = app.mainViewController;
    ASSERT_TRUE(tickUntil([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
    clickAt(middleOf(menu->optionsButton()));
    std::shared_ptr<VNHOptionsViewController> options;
    ASSERT_TRUE(tickUntil([&] {
        return (options = std::dynamic_pointer_cast<VNHOptionsViewController>(menu->optionsViewController())) &&
               options->isViewLoaded() && options->view()->window();
    }));
    tickFor(1.0);  // slid in
    savePicture("WindowSound-options.png");

    // The music slider to the left: the music stops, and the status timer's
    // restart of the track is not heard either.
    Released slid = dragSlider(options->O_musicVolumeSlider(), false);
    EXPECT_EQ(sounds()->musicVolume(), 0.0f);
    tickFor(2.5);
    expectSilence(slid.handled + 2048, framesOf(2.0), "music at zero");
    EXPECT_TRUE(sounds()->musicPlayer() && sounds()->musicPlayer()->isPlaying()) << "restarted, inaudibly";

    // The effects slider to the left: its sample and the buttons are silent.
    slid = dragSlider(options->O_soundEffectsVolumeSlider(), false);
    EXPECT_EQ(sounds()->effectsVolume(), 0.0f);
    tickFor(0.5);
    clickAt(middleOf(options->O_colorBlindCheckboxButton()));
    tickFor(0.5);
    expectSilence(slid.handled + 2048, framesOf(0.8), "effects at zero");

    // Up again, the effects slider's sample is heard after its pause, and the music comes back.
    slid = dragSlider(options->O_soundEffectsVolumeSlider(), true);
    tickFor(0.6);
    ASSERT_TRUE(sound->waitForFrames(slid.handled + framesOf(1.0)));
    const int64_t sample = firstSound(sound->mono(0, slid.handled + framesOf(1.0)), slid.before);
    ASSERT_GE(sample, 0) << "the effects slider's sample was not heard";
    EXPECT_EQ(expectEffectHeardFrom(sample - 400, sample + 40, "Volume Change"), "VolumeChange");
    dragSlider(options->O_musicVolumeSlider(), true);
    tickFor(0.2);
    const TrackMark music = markTrack();
    tickFor(0.6);
    expectMusicAt(music, 0.5, 1.0f, "the music turned up again");
}

TEST_F(WindowSoundTest, WindowSoundHiddenOrMinimisedTheGameIsSilentAndHeardAgainWhenBack) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(waitForMusic());
    struct Row {
        const char* what;
        WindowChange away, back;
    } rows[] = {{"minimised and restored", WindowChange::Minimized, WindowChange::Restored},
                {"hidden and shown", WindowChange::Hidden, WindowChange::Shown}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(host->pushWindowChange(row.away));
        tickFor(0.2);
        EXPECT_EQ(Application::sharedApplication().applicationState(), ApplicationState::Background);
        int64_t mark = sound->frames();
        tickFor(1.0);
        expectSilence(mark + 2048, framesOf(0.8), "in the background");
        ASSERT_TRUE(host->pushWindowChange(row.back));
        ASSERT_TRUE(host->pushFocusEvent(true));
        tickFor(0.2);
        EXPECT_EQ(Application::sharedApplication().applicationState(), ApplicationState::Active);
        const TrackMark music = markTrack();
        tickFor(1.0);
        expectMusicAt(music, 0.8, 0.75f, "back in front");
    }
    // Losing the focus only (another window in front) leaves the sound on.
    ASSERT_TRUE(host->pushFocusEvent(false));
    tickFor(0.2);
    const TrackMark music = markTrack();
    tickFor(1.0);
    expectMusicAt(music, 0.8, 0.75f, "without the focus");
}

TEST_F(WindowSoundTest, WindowSoundTheSpokenTutorialsFirstVoiceOverSpeaksOverTheDuckedMusic) {
    // The hint bubbles pop in with an effect; without effects the voice and
    // the music are all there is to hear.
    platform::UserDefaults::standard().setFloat(VNHUserDefaultsEffectsVolume, 0.0f);
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(waitForMusic());
    auto menu = app.mainViewController;
    ASSERT_TRUE(tickUntil([&] { return menu->buttonGroupView()->alpha() == 1.0; }));

    // New Game offers the tutorial; "Yes, spoken" starts the spoken one.
    std::shared_ptr<VNHAvatarDialogView> offer;
    ASSERT_NO_FATAL_FAILURE(openTutorialOffer(offer));
    tickFor(1.0);
    clickAt(middleOf(offer->o_button1View.lock()));
    std::shared_ptr<VNHGameViewController> screen;
    ASSERT_TRUE(tickUntil([&] { return (screen = menu->currentGameViewController()) != nullptr; }));

    // The first hint's voice-over, all its parts, and the music under it.
    // The track may end meanwhile and the next one begin (where in its track
    // the menu's music stands when the hint starts depends on how long the
    // way there took), so every part and every track heard is noted with the
    // frame of the output it started at, as the mixer counts it.
    ASSERT_TRUE(tickUntil([&] {
        auto name = sounds()->currentVoiceOverName();
        return name && *name != "TutorialDialog" && sounds()->voiceOverPlayer();
    }));
    const std::string hint = *sounds()->currentVoiceOverName();
    struct Heard {
        std::shared_ptr<platform::AudioPlayer> player;
        int64_t start;
    };
    std::vector<Heard> parts, tracks;
    const auto note = [&](std::vector<Heard>& heard, const std::shared_ptr<platform::AudioPlayer>& player) {
        if (!player || !player->isPlaying() || (!heard.empty() && heard.back().player == player)) return;
        // The file's length and the player's position read with no mixing
        // between them, however slowly this thread runs.
        double played = player->currentTime(), before;
        int64_t frame;
        do {
            before = played;
            frame = sound->frames();
            played = player->currentTime();
        } while (played != before);
        heard.push_back({player, frame - int64_t(std::llround(played * kRate))});
    };
    const auto listen = [&] {
        note(parts, sounds()->voiceOverPlayer());
        note(tracks, sounds()->musicPlayer());
    };
    listen();
    ASSERT_FALSE(tracks.empty()) << "no music under the voice";
    // The music goes down in steps of 0.05 every 0.025 s of the app's clock,
    // here at once; it stays down from then on, across the pause between parts.
    step(0.3);
    ASSERT_TRUE(tickUntil([&] {
        listen();
        return !sounds()->fadeTimer();
    }));
    const int64_t faded = sound->frames() + 2048;
    ASSERT_TRUE(tickUntil([&] {
        auto name = sounds()->currentVoiceOverName();
        if (!name || *name != hint) return true;
        listen();
        return false;
    }, 60));
    tickFor(0.5);
    savePicture("WindowSound-tutorial.png");

    // Each part and track as the output holds it: a part found near the
    // start its player pointed to (the device may have taken a buffer more
    // than the file shows), a track at one of the buffers around it, chosen
    // per window.
    const auto out = sound->mono(0, sound->frames());
    const double ducked = VNHSoundManager::adjustedVolumeForVolume(0.2f);
    std::vector<std::vector<float>> trackSamples;
    for (const auto& t : tracks) trackSamples.push_back(monoOf(*t.player->buffer()));
    int windows = 0;
    for (const auto& part : parts) {
        const auto speech = monoOf(*part.player->buffer());
        const int64_t speechStart = bestStart(out, speech, part.start - 1100, part.start + 1100, framesOf(1.0));
        // From the end of the fade to the end of the speech.
        for (int64_t w = 0; w + kWindow <= int64_t(speech.size()); w += kWindow) {
            const int64_t at = speechStart + w;
            if (at < faded) continue;
            if (rms(speech, w, kWindow) < 0.01) continue;  // a pause between words
            // The track under the whole window; none where one track gives way to the next.
            size_t t = 0;
            while (t < tracks.size() && !(tracks[t].start + 1024 <= at &&
                                          at + kWindow + 1024 <= tracks[t].start + int64_t(trackSamples[t].size())))
                ++t;
            if (t == tracks.size()) continue;
            Gains gains;
            double least = 1e9;
            for (int64_t trackStart : {tracks[t].start - 1024, tracks[t].start, tracks[t].start + 1024}) {
                const Gains g = fitGains(out, at, kWindow, speech, speechStart, trackSamples[t], trackStart);
                const double left = residual(out, at, kWindow, speech, speechStart, trackSamples[t], trackStart, g);
                if (left < least) least = left, gains = g;
            }
            ++windows;
            EXPECT_NEAR(gains.first, 1.0, 0.1) << "the voice at " << secondsOf(at) << " s of the output";
            EXPECT_NEAR(gains.second, ducked, 0.1 * ducked) << "the music under the voice at " << secondsOf(at) << " s";
        }
    }
    EXPECT_GE(windows, 10) << "too little of " << hint << " heard over the ducked music";
}

// The manual read aloud: its bottom bar's right button starts the recorded
// reading, which is heard as recorded; while it plays the button pauses it and
// a skip button beside it jumps to the next passage, the page scrolling there;
// paused, it falls silent. Music and effects are turned down, so the voice is
// all there is to hear.
TEST_F(WindowSoundTest, WindowSoundTheManualIsReadAloudAndThePageFollowsTheReading) {
    platform::UserDefaults::standard().setFloat(VNHUserDefaultsEffectsVolume, 0.0f);
    platform::UserDefaults::standard().setFloat(VNHUserDefaultsMusicVolume, 0.0f);
    ASSERT_NO_FATAL_FAILURE(launch());
    auto menu = app.mainViewController;
    ASSERT_TRUE(tickUntil([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
    clickAt(middleOf(menu->manualButton()));
    std::shared_ptr<VNHHeaderContainerViewController> container;
    std::shared_ptr<VNHWebViewController> page;
    ASSERT_TRUE(tickUntil([&] {
        container = std::dynamic_pointer_cast<VNHHeaderContainerViewController>(menu->presentedViewController());
        page = container ? std::dynamic_pointer_cast<VNHWebViewController>(container->containedViewController()) : nullptr;
        return page && page->isPageLoaded() && page->view()->window();
    }));
    tickFor(0.6);  // faded in
    auto listen = container->bottomBarRightButton();
    ASSERT_TRUE(listen && !listen->isHidden() && listen->window()) << "the reading's button is on the bar";
    const std::string play = platform::localized("MANUALVIEW_VOICEOVER_BUTTON_PLAY");
    const std::string pause = platform::localized("MANUALVIEW_VOICEOVER_BUTTON_PAUSE");
    EXPECT_EQ(listen->titleForState(ControlStates::Normal).value_or(""), play);
    savePicture("WindowSound-manual.png");

    // Listen: the reading is heard, at its own level.
    clickAt(middleOf(listen));
    ASSERT_TRUE(tickUntil([&] { return sounds()->isManualVoiceOverPlaying(); }));
    auto voice = sounds()->manualVoiceOverPlayer();
    const int64_t speechAt = startInOutput(*voice);
    tickFor(1.5);
    EXPECT_EQ(listen->titleForState(ControlStates::Normal).value_or(""), pause);
    auto skip = page->manualVoiceOverSkipButton();
    ASSERT_TRUE(skip && !skip->isHidden() && skip->window()) << "a skip button beside it while it plays";
    // Whole on screen, as far from the right edge as the bar's other button
    // nearly is from the left.
    const Rect skipped = skip->superview()->convertRect(skip->frame(), nullptr);
    EXPECT_GE(skipped.minX(), 0);
    EXPECT_LE(skipped.maxX(), 320 - 8) << "the skip button at the window's right edge";
    savePicture("WindowSound-manual-reading.png");
    {
        const auto speech = monoOf(*voice->buffer());
        ASSERT_TRUE(sound->waitForFrames(speechAt + framesOf(1.4)));
        const auto out = sound->mono(0, speechAt + framesOf(1.4));
        const int64_t start = bestStart(out, speech, speechAt - 1100, speechAt + 1100, framesOf(1.0));
        int windows = 0;
        for (int64_t w = 0; w + kWindow <= framesOf(1.2); w += kWindow) {
            if (rms(speech, w, kWindow) < 0.01) continue;  // a pause between words
            ++windows;
            EXPECT_NEAR(fitGains(out, start + w, kWindow, speech, start, {}, 0).first, 1.0, 0.1)
                << "the reading at " << secondsOf(w) << " s";
        }
        EXPECT_GE(windows, 3) << "the reading was not heard";
    }

    // Skip: on to the next passage, and the page scrolls to it.
    const auto scroll = page->o_webView();
    const auto stamps = VNHWebViewController::localizedTimeStampsArray(platform::Bundle::main());
    ASSERT_GE(stamps.size(), 2u);
    ASSERT_EQ(stamps[0], 0) << "the reading starts at the top of the page";
    const double next = stamps[1];
    const double expected = std::min(VNHWebViewController::yPositionForTimeStamp(next, platform::Bundle::main()),
                                     scroll->maximumContentOffset().y);
    ASSERT_GT(expected, 0);
    // It peeks out from under the pause button: its arrows are what takes the click.
    const Rect skipFrame = skip->superview()->convertRect(skip->frame(), nullptr);
    clickAt(Point{skipFrame.maxX() - 12, skipFrame.midY()});
    tickFor(0.6);
    // On in the next passage: how far past its start depends on how long the
    // device played meanwhile, which a busy machine stretches.
    EXPECT_GE(voice->currentTime(), next + 0.3);
    if (stamps.size() > 2) {
        EXPECT_LT(voice->currentTime(), stamps[2]);
    }
    EXPECT_NEAR(scroll->contentOffset().y, expected, 1.0);
    EXPECT_TRUE(sounds()->isManualVoiceOverPlaying());

    // Pause: the reading stops where it is and falls silent; the button says play again.
    clickAt(middleOf(listen));
    tickFor(0.3);
    EXPECT_FALSE(sounds()->isManualVoiceOverPlaying());
    // Silent from the moment it is known to have stopped (the device may
    // have taken a buffer more).
    const int64_t paused = sound->frames();
    EXPECT_EQ(listen->titleForState(ControlStates::Normal).value_or(""), play);
    EXPECT_TRUE(skip->isHidden());
    tickFor(1.0);
    expectSilence(paused + 2048, framesOf(0.8), "the paused reading");
    savePicture("WindowSound-manual-paused.png");
}

TEST_F(WindowSoundTest, WindowSoundWithoutASoundDeviceTheGameStartsAndSaysSoOnce) {
    // A driver SDL does not have: a machine without a sound card or server.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    platform::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(launch(false));
    ASSERT_TRUE(tickUntil([&] { return sounds()->musicPlayer() && sounds()->musicPlayer()->isPlaying(); }))
        << "the music plays on, unheard";
    auto menu = app.mainViewController;
    ASSERT_TRUE(tickUntil([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
    // More sounds start (the options' own, the status timer's ticks): the
    // device is not asked for again.
    clickAt(middleOf(menu->optionsButton()));
    tickFor(2.5);
    savePicture("WindowSound-no-device.png");
    EXPECT_TRUE(menu->optionsViewController() && menu->optionsViewController()->isViewLoaded() &&
                menu->optionsViewController()->view()->window())
        << "the menu answers as with sound";
    EXPECT_FALSE(platform::AudioOutput::current()->isDevice());
    EXPECT_FALSE(sound->exists());
    int lines = 0;
    for (const auto& line : log.lines())
        if (line.find("no sound device") != std::string::npos) {
            ++lines;
            EXPECT_NE(line.find("no-such-driver"), std::string::npos) << "it says why: " << line;
        }
    EXPECT_EQ(lines, 1);
}

// The tutor keeps time with a learner who hesitates. After the first card
// laid, its praise, and six seconds later the reminder to draw; the learner
// draws a moment into it. The reminder stops there, in the sound itself, the
// tutor's "my turn" follows at once and is heard whole, and only then is the
// opponent's card heard landing.
TEST_F(WindowSoundTest, WindowSoundTheTutorCutsAStaleReminderAndSpeaksBeforeTheOpponentMoves) {
    // In German, whose "my turn" takes longer to say than the opponent takes
    // to move. Without music the voices and the table's effects are all there is.
    platform::Bundle::main().setPreferredLocalizations({"de"});
    VNHTutorialItem::setLocalizedJSONHintsDictionary(std::nullopt);
    platform::UserDefaults::standard().setFloat(VNHUserDefaultsMusicVolume, 0.0f);
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    noteTheTablesEffects();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(signIn());
    std::shared_ptr<VNHGameViewController> screen;
    ASSERT_NO_FATAL_FAILURE(continueASpokenTutorialPastItsIntroduction(screen));
    auto game = screen->gameFlowController()->gameState();

    // The lowest card opens an expedition: praised, then reminded to draw.
    VNHCardViewRef lowest;
    Point at;
    ASSERT_NO_FATAL_FAILURE(takeUpTheLowestCard(*screen, lowest, at));
    releaseAt(Point{at.x, 220});
    ASSERT_TRUE(tickUntil([&] { return voiceOverPlaying(kVNHHintDidPlayFirstCardInExpedition); }));
    ASSERT_TRUE(tickUntil([&] { return voiceOverPlaying(kVNHHintDrawFromPile); }, 20));
    auto reminder = sounds()->voiceOverPlayer();
    const int64_t reminderNear = startInOutput(*reminder);

    // The learner draws a second into the reminder.
    ASSERT_TRUE(tickUntil([&] { return !reminder->isPlaying() || reminder->currentTime() >= 1.0; }));
    ASSERT_TRUE(reminder->isPlaying()) << "the reminder ended within its first second";
    const Rect pile = screen->drawPileView()->frame();
    const Released clicked = clickAt(Point{pile.midX(), std::min(pile.midY(), 560.0)});
    tickFor(0.05);
    ASSERT_TRUE(voiceOverPlaying(kVNHHintMyFirstTurn1)) << "the tutor's turn is not announced at once";
    EXPECT_FALSE(reminder->isPlaying());
    const int64_t stoppedBy = sound->frames();
    auto myTurn = sounds()->voiceOverPlayer();
    const int64_t myTurnNear = startInOutput(*myTurn);
    double opponentMovedAt = -1, tutorSilentAt = -1;
    ASSERT_TRUE(tickUntil([&] {
        if (tutorSilentAt < 0 && !sounds()->currentVoiceOverName()) tutorSilentAt = loop().now();
        if (opponentMovedAt < 0 && screen->isInOpponentMoveAnimation()) opponentMovedAt = loop().now();
        return opponentMovedAt >= 0 && (requested("Play Card", opponentMovedAt).has_value() ||
                                        requested("Discard Card", opponentMovedAt).has_value());
    }, 30));
    tickFor(0.5);
    savePicture("WindowSound-tutor-turn.png");
    ASSERT_GE(tutorSilentAt, 0);
    EXPECT_GE(opponentMovedAt, tutorSilentAt) << "the opponent moved while the tutor spoke";

    const auto [reminderStart, reminderEnd, cut, reminderSpeech] =
        cutVoice(*reminder, reminderNear, framesOf(0.8), clicked.before, stoppedBy, "the reminder");
    const auto [myTurnStart, myTurnSpeech] = voiceStart(*myTurn, myTurnNear);
    const int64_t end = sound->frames();
    const auto out = sound->mono(0, end);
    // Before the draw the reminder was heard as recorded ...
    const Gains before = fitGains(out, reminderStart + framesOf(0.1), clicked.before - 2048 - reminderStart - framesOf(0.1),
                                  reminderSpeech, reminderStart, {}, 0);
    EXPECT_NEAR(before.first, 1.0, 0.1) << "the reminder before the draw";
    // ... after it, none of its rest: only the tutor's next words (the own
    // draw's sound over by then).
    ASSERT_GE(myTurnStart, clicked.before - 1024);
    const int64_t from = cut + framesOf(0.3);
    const int64_t count = std::min<int64_t>(framesOf(0.5), reminderEnd - from);
    ASSERT_GE(count, framesOf(0.3)) << "the reminder was cut " << secondsOf(cut - reminderStart) << " s into its "
                                    << secondsOf(reminderEnd - reminderStart) << " s: too little of it left to tell";
    const Gains after = fitGains(out, from, count, reminderSpeech, reminderStart, myTurnSpeech, myTurnStart);
    EXPECT_NEAR(after.first, 0.0, 0.1) << "the reminder goes on after the draw";
    EXPECT_NEAR(after.second, 1.0, 0.15) << "the tutor's turn";
    // The tutor's words whole, then the opponent's card.
    const int64_t myTurnEnd = myTurnStart + int64_t(myTurnSpeech.size());
    const Gains whole = fitGains(out, myTurnStart, myTurnEnd - myTurnStart, myTurnSpeech, myTurnStart, {}, 0);
    EXPECT_NEAR(whole.first, 1.0, 0.1) << "the tutor's turn, to its end";
    auto landed = requested("Play Card", opponentMovedAt);
    if (!landed) landed = requested("Discard Card", opponentMovedAt);
    ASSERT_TRUE(landed);
    EXPECT_GE(landed->frame, myTurnEnd - 2048) << "the opponent's card is heard during the tutor's words";
}

// A learner who hesitates hears "take your time"; a card laid meanwhile cuts
// it as the card lands, even while the main loop is slow (each of its turns
// takes a tenth of a second more): in the turn whose landing asks for the
// card's sound, with no slow turn between, and nothing of the reminder is
// heard after that.
TEST_F(WindowSoundTest, WindowSoundTheReminderStopsAsTheLaidCardLandsOnABusyMainLoop) {
    platform::UserDefaults::standard().setFloat(VNHUserDefaultsMusicVolume, 0.0f);
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    noteTheTablesEffects();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(signIn());
    std::shared_ptr<VNHGameViewController> screen;
    ASSERT_NO_FATAL_FAILURE(continueASpokenTutorialPastItsIntroduction(screen));
    ASSERT_TRUE(tickUntil([&] { return voiceOverPlaying(kVNHHintMyFirstTurn2); }, 30)) << "no hesitation reminder";
    auto reminder = sounds()->voiceOverPlayer();
    const int64_t near = startInOutput(*reminder);
    VNHCardViewRef lowest;
    Point at;
    {
        // The sound card held while the card is taken up, as a quick hand
        // takes it: on a busy machine the drag's steps took the reminder to
        // its last quarter second, too little of it left to hear it cut.
        auto device = std::dynamic_pointer_cast<platform::SdlAudioOutput>(platform::AudioOutput::current());
        ASSERT_TRUE(device) << "the app plays on no sound device";
        const auto held = device->hold();
        ASSERT_NO_FATAL_FAILURE(takeUpTheLowestCard(*screen, lowest, at));
    }
    ASSERT_TRUE(reminder->isPlaying()) << "the reminder ended before the card was laid";
    // The main loop slowed down: each of its 50 ms turns spends 100 ms more
    // on other work. The slow turns are counted.
    auto busy = loop().scheduleTimer(0.05, true, [this](platform::Timer&) {
        ++slowTurns;
        const double until = monotonicSeconds() + 0.1;
        while (monotonicSeconds() < until) {
        }
    });
    // The reminder's cut: the slow turns so far, and the frame the sound card had reached.
    std::optional<std::pair<int, int64_t>> cutNoted;
    struct Observer {
        Observer(std::optional<std::pair<int, int64_t>>& noted, const int& turns, const DiskSound& sound) {
            platform::NotificationCenter::defaultCenter().addObserver(
                this, VNHSoundManagerDidNotFinishPlayingVoiceOverNotification, nullptr,
                [&](const platform::Notification& n) {
                    const auto& name = n.userInfo[VNHVoiceOverName];
                    if (!noted && name.isString() && *name.asString() == kVNHHintMyFirstTurn2)
                        noted = std::pair{turns, sound.frames()};
                });
        }
        ~Observer() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    } observer(cutNoted, slowTurns, *sound);
    const double dropped = loop().now();
    const Released released = releaseAt(at);
    const bool landing = tickUntil([&] { return requested("Play Card", dropped).has_value(); }, 5);
    if (landing) tickFor(1.5);
    busy->invalidate();
    ASSERT_TRUE(landing) << "the table asked for no sound of the laid card";
    const auto landed = *requested("Play Card", dropped);
    EXPECT_FALSE(reminder->isPlaying());
    // Where the card was let go and landed in the reminder's time: one that
    // landed after the reminder's end (a machine too slow to tell) shows here.
    ASSERT_TRUE(cutNoted) << "the reminder was not cut; the card was let go " << secondsOf(released.before - near)
                          << " s into its " << reminder->duration() << " s and landed " << secondsOf(landed.frame - near)
                          << " s into it";
    EXPECT_EQ(cutNoted->first, landed.slowTurns) << "the reminder was cut " << cutNoted->first - landed.slowTurns
                                                 << " slow turns after the card landed";
    const auto [reminderStart, reminderEnd, cut, reminderSpeech] =
        cutVoice(*reminder, near, framesOf(0.5), landed.frame, cutNoted->second, "the reminder");
    ASSERT_TRUE(sound->waitForFrames(cut + framesOf(1.0)));
    const auto out = sound->mono(0, cut + framesOf(1.0));
    // Before the card landed the reminder was heard as recorded ...
    ASSERT_GT(landed.frame - framesOf(0.1), reminderStart + framesOf(0.2));
    const Gains before = fitGains(out, reminderStart + framesOf(0.1), landed.frame - framesOf(0.1) - reminderStart - framesOf(0.1),
                                  reminderSpeech, reminderStart, {}, 0);
    EXPECT_NEAR(before.first, 1.0, 0.1) << "the reminder before the card landed";
    // ... and from its cut on, none of it, for as long as it would have gone on.
    const int64_t from = cut + framesOf(0.05);
    const int64_t count = std::min<int64_t>(framesOf(0.5), reminderEnd - from);
    ASSERT_GE(count, framesOf(0.3)) << "the reminder was cut " << secondsOf(cut - reminderStart) << " s into its "
                                    << secondsOf(reminderEnd - reminderStart) << " s: too little of it left to tell";
    const Gains after = fitGains(out, from, count, reminderSpeech, reminderStart, {}, 0);
    EXPECT_NEAR(after.first, 0.0, 0.1) << "the reminder goes on after the card has landed";
    savePicture("WindowSound-reminder-cut.png");
}

// The tutorial offer asks its question aloud; choosing to read ends the
// question there, as turning it down does: its player stops while the app
// handles the click, and the output holds none of the rest of it.
TEST_F(WindowSoundTest, WindowSoundTheOffersQuestionStopsWhenTheLearnerChoosesToRead) {
    platform::UserDefaults::standard().setFloat(VNHUserDefaultsMusicVolume, 0.0f);
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto menu = app.mainViewController;
    ASSERT_TRUE(tickUntil([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
    std::shared_ptr<VNHAvatarDialogView> offer;
    ASSERT_NO_FATAL_FAILURE(openTutorialOffer(offer));
    ASSERT_TRUE(tickUntil([&] { return voiceOverPlaying("TutorialDialog"); }));
    auto question = sounds()->voiceOverPlayer();
    const int64_t near = startInOutput(*question);
    // Chosen a second into the question, most of it still to come.
    ASSERT_TRUE(tickUntil([&] { return !question->isPlaying() || question->currentTime() >= 1.0; }));
    ASSERT_TRUE(question->isPlaying()) << "the question ended within its first second";
    const Released clicked = clickAt(middleOf(offer->o_button2View.lock()));
    ASSERT_TRUE(tickUntil([&] { return !question->isPlaying(); }, 0.2)) << "the question plays on after the choice";
    const int64_t stoppedBy = sound->frames();
    std::shared_ptr<VNHGameViewController> screen;
    ASSERT_TRUE(tickUntil([&] { return (screen = menu->currentGameViewController()) != nullptr; }));
    tickFor(1.0);
    EXPECT_FALSE(question->isPlaying());
    savePicture("WindowSound-offer-read.png");

    const auto [questionStart, questionEnd, cut, questionSpeech] =
        cutVoice(*question, near, framesOf(0.8), clicked.before, stoppedBy, "the question");
    ASSERT_TRUE(sound->waitForFrames(cut + framesOf(1.2)));
    const auto out = sound->mono(0, sound->frames());
    const Gains before = fitGains(out, questionStart + framesOf(0.1), clicked.before - 2048 - questionStart - framesOf(0.1),
                                  questionSpeech, questionStart, {}, 0);
    EXPECT_NEAR(before.first, 1.0, 0.1) << "the question before the choice";
    // The button's own click is short; after it, nothing of the question's
    // rest, for as long as it would have gone on.
    const int64_t from = cut + framesOf(0.2);
    const int64_t count = std::min<int64_t>(framesOf(0.8), questionEnd - from);
    ASSERT_GE(count, framesOf(0.5)) << "the question was cut " << secondsOf(cut - questionStart) << " s into its "
                                    << secondsOf(questionEnd - questionStart) << " s: too little of it left to tell";
    const Gains after = fitGains(out, from, count, questionSpeech, questionStart, {}, 0);
    // What the output held from the cut on, each 100 ms: its level and the
    // question's gain in it (a sound of the app's own there shows as level
    // with a gain near 0; the question going on, as a gain near 1).
    std::ostringstream heard;
    for (int64_t w = cut; w < from + count; w += kWindow)
        heard << " " << secondsOf(w - cut) << " s: level " << rms(out, w, kWindow) << " gain "
              << fitGains(out, w, kWindow, questionSpeech, questionStart, {}, 0).first << ";";
    EXPECT_NEAR(after.first, 0.0, 0.05) << "the question goes on over the written tutorial; after the cut at "
                                        << secondsOf(cut - questionStart) << " s into it (the click's release seen at "
                                        << secondsOf(clicked.before - questionStart) << " s, handled by "
                                        << secondsOf(clicked.handled - questionStart) << " s):" << heard.str();
}

}  // namespace
