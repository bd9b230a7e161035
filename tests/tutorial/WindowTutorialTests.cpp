// The tutorial as a new player meets it, in a real window on an X server of
// the test's own: the app starts into its menu, New Game brings the tutorial
// offer, and the chosen mode opens the tutorial game (its fixed deal against
// Ms. Quennel). The local seat is played with the mouse by a fixed script.
// What the player was shown is read off the real views as the game goes on:
// each chat bubble's text as its label lays it out, the help graphics while
// they pulse and, in the spoken mode, every voice-over part as the audio layer
// started and ended it. Pictures go to the build tree's test-artifacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/base/Bundle.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/sdl/WindowHost.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerIDs.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHApplicationLaunch.h"
#include "screens/VNHAvatarDialogView.h"
#include "screens/VNHEndOfGameScreens.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHNewGameTableViewController.h"
#include "table/TableWindowDriver.h"
#include "table/VNHPlayerPictures.h"
#include "table/VNHTableSounds.h"
#include "tutorial/TutorialTestSupport.h"
#include "tutorial/VNHTutorialGameScreenHooks.h"
#include "tutorial/VNHTutorialTextChatBubbleView.h"
#include "tutorial/VNHTutorialViewController.h"

using namespace platform::ui;
using platform::ui::sdl::WindowHostOptions;

namespace {

// The real mixer on the test's clock: each step of play() pulls the frames
// the step lasted, as the sound card would, and keeps what a listener needs
// to judge the game's sound: the level of every 10 ms, the loudest sample,
// and the samples at or past full scale.
class HearingAudioOutput : public platform::AudioMixer {
public:
    static constexpr int kRate = platform::AudioBuffer::kSampleRate;
    static constexpr int kBlock = kRate / 100;

    void listen(double seconds) {
        owed_ += seconds * kRate;
        const int frames = int(owed_);
        owed_ -= frames;
        buffer_.resize(size_t(frames) * 2);
        mix(buffer_.data(), frames);
        for (int i = 0; i < frames; ++i) {
            const float left = buffer_[2 * size_t(i)], right = buffer_[2 * size_t(i) + 1];
            peak = std::max({peak, std::fabs(left), std::fabs(right)});
            if (std::fabs(left) >= 1.0f || std::fabs(right) >= 1.0f) ++fullScale;
            const double mono = (double(left) + right) / 2;
            sum_ += mono * mono;
            if (++filled_ == kBlock) {
                blocks.push_back(std::sqrt(sum_ / kBlock));
                sum_ = 0;
                filled_ = 0;
            }
        }
        heard_ += frames;
    }
    int64_t frames() const { return heard_; }

    std::vector<double> blocks;  // root mean square of every 10 ms
    float peak = 0;
    int64_t fullScale = 0;

private:
    std::vector<float> buffer_;
    double owed_ = 0, sum_ = 0;
    int filled_ = 0;
    int64_t heard_ = 0;
};

// The output the app plays on, noting each voice-over part (a sound decoded
// from a file "<hint>_<n>.m4a") as it starts, ends or is stopped: silently on
// the run loop's clock, or through a mixer the test listens to.
class NotingAudioOutput : public platform::AudioOutput {
public:
    void start(const std::shared_ptr<platform::AudioVoice>& voice, int64_t frame) override {
        note(voice);
        inner->start(voice, frame);
    }
    void startAt(const std::shared_ptr<platform::AudioVoice>& voice, int64_t frame, double time) override {
        note(voice);
        inner->startAt(voice, frame, time);
    }
    double currentTime() const override { return inner->currentTime(); }
    int64_t stop(platform::AudioVoice& voice) override {
        const std::string part = partName(voice);
        if (!part.empty()) events.push_back("stop " + part);
        return inner->stop(voice);
    }
    int64_t position(const platform::AudioVoice& voice) const override { return inner->position(voice); }
    size_t runningVoiceCount() const override { return inner->runningVoiceCount(); }
    bool isDevice() const override { return false; }
    std::string name() const override { return "noting"; }

    std::vector<std::string> events;
    std::shared_ptr<platform::AudioOutput> inner = std::make_shared<platform::NullAudioOutput>();

private:
    void note(const std::shared_ptr<platform::AudioVoice>& voice) {
        const std::string part = partName(*voice);
        if (part.empty()) return;
        events.push_back("start " + part);
        auto ended = voice->onEnd;
        voice->onEnd = [this, part, ended] {
            events.push_back("end " + part);
            if (ended) ended();
        };
    }
    static std::string partName(const platform::AudioVoice& voice) {
        if (!voice.buffer || voice.buffer->source.empty()) return {};
        const std::string stem = std::filesystem::path(voice.buffer->source).stem().string();
        return stem.rfind("kVNH", 0) == 0 || stem.rfind("TutorialDialog", 0) == 0 ? stem : std::string();
    }
};

// One chat bubble as the player saw it.
struct SeenBubble {
    std::string text;
    double fontSize;
    bool cutShort;
    Rect frame;  // in the table's root view
    // How long it stood slid in and opaque on screen, and whether a click on
    // its text then reached it (nothing drawn over it).
    double since = -1, until = -1;
    bool onTop = false;
    double standing() const { return since < 0 ? 0 : until - since; }
};

// A help graphic's time on screen: how far its opacity swung meanwhile, and
// the hints presented meanwhile (once it had faded in).
struct SeenPulse {
    std::string graphic;  // "play", "draw", "undo"
    double since = 0;
    double lowest = 1, highest = 0;
    std::set<std::string> duringHints;
};

class WindowTutorialTest : public tabletest::WindowDriverTest {
protected:
    void SetUp() override {
        WindowDriverTest::SetUp();
        home = std::make_unique<testsupport::TempHome>();
        platform::AudioOutput::setCurrent(audio);
    }
    void TearDown() override {
        // The table and its tutorial go while the run loop still turns, not
        // with the process's statics.
        screen.reset();
        game.reset();
        if (app.mainViewController) {
            app.mainViewController->dismissViewControllerAnimated(false);
            if (host) play(0.5);
        }
        if (app.window) app.window->setHidden(true);
        app = VNHLaunchedApplication();
        host.reset();
        VNHTableEffectObserver() = nullptr;
        platform::AudioOutput::useNullOutput();
        VNHGameViewController::setCollaborators({});
        home.reset();
        WindowDriverTest::TearDown();
    }

    // The app as the process starts it, in the language, with its tutorial part.
    void launch(const std::string& language = "en") {
        language_ = language;
        setenv("SDL_VIDEODRIVER", "x11", 1);
        Screen::mainScreen().resetToDefaultProfile();
        Application::sharedApplication().resetForTesting();
        std::string error;
        host = platform::ui::sdl::WindowHost::create(WindowHostOptions{false, "tutorial", 320, 568, 1.0 / 60, false}, &error);
        ASSERT_TRUE(host) << error;
        platform::Bundle::main().setPreferredLocalizations({language});
        VNHTutorialItem::setLocalizedJSONHintsDictionary(std::nullopt);
        VNHInstallTutorialOnGameScreens();
        app = VNHLaunchApplication({});
        ASSERT_TRUE(app.mainViewController);
        // The sign-in answers from the game service's own thread: waited for in real time.
        const auto signedIn = [] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); };
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!signedIn() && std::chrono::steady_clock::now() < giveUp) play(0.05);
        ASSERT_TRUE(signedIn());
        ASSERT_TRUE(waitFor([&] { return app.mainViewController->buttonGroupView()->alpha() == 1.0; }));
    }

    // Steps the clock, a frame drawn every 0.1 s, reading the table meanwhile.
    void play(double seconds) {
        for (double t = 0; t < seconds; t += 0.05) {
            host->pumpEvents();
            advance(0.05);
            if (hearing) hearing->listen(0.05);
            if (++frames_ % 2 == 0) host->presentFrame();
            watch();
        }
    }
    bool waitFor(const std::function<bool()>& done, double guardSeconds = 30) {
        return turnUntil(done, [this] { play(0.05); }, guardSeconds);
    }
    static Point middleOf(const ViewRef& view) {
        const Rect f = view->superview()->convertRect(view->frame(), nullptr);
        return Point{f.midX(), f.midY()};
    }

    // New game, then the offer's button: 1 "Yes, spoken", 2 "Yes, as text".
    void openTutorialWithButton(int button) {
        auto menu = app.mainViewController;
        click(middleOf(menu->newGameButton()));
        std::shared_ptr<VNHAvatarDialogView> dialog;
        ASSERT_TRUE(waitFor([&] {
            auto container = std::dynamic_pointer_cast<VNHHeaderContainerViewController>(menu->presentedViewController());
            if (!container) return false;
            for (const auto& v : container->view()->subviews())
                if ((dialog = std::dynamic_pointer_cast<VNHAvatarDialogView>(v))) return dialog->alpha() == 1.0;
            return false;
        })) << "no tutorial offer";
        // The tutor's portrait in its frame, as the table shows her.
        auto portrait = dialog->o_playerAvatarImageView.lock();
        ASSERT_TRUE(portrait && portrait->image());
        auto tutor = VNHPlayerManager::playerManager()->playerForPlayerID(VNHPlayerIDTutorialOpponent);
        EXPECT_EQ(portrait->image(), VNHAvatarImageForPlayer(tutor.get()));
        play(0.5);
        savePicture(std::string("WindowTutorial-offer-") + (button == 1 ? "spoken" : "written") +
                    (language_ == "en" ? "" : "-" + language_) + ".png");
        // The persona's choices draw from the process's random(): the same game every run.
        platform::srandom(1);
        click(middleOf(button == 1 ? dialog->o_button1View.lock() : dialog->o_button2View.lock()));
        ASSERT_TRUE(waitFor([&] { return (screen = menu->currentGameViewController()) != nullptr; }));
        ASSERT_TRUE(engine()) << "the tutorial game has no hint engine";
        game = screen->gameFlowController()->gameState();
        ASSERT_EQ(game->tutorialType(), button == 1 ? TutorialTypeListen : TutorialTypeRead);
    }

    // What the player sees now: a chat bubble standing, help graphics pulsing.
    void watch() {
        if (!screen || !screen->view()) return;
        const std::string hint = currentHint();
        if (!hint.empty() && hint != lastHint_) presentedHints.push_back(hint);
        lastHint_ = hint;
        for (const auto& v : screen->view()->subviews()) {
            auto bubble = std::dynamic_pointer_cast<VNHTutorialTextChatBubbleView>(v);
            if (bubble) noteIfOutsideTheWindow(*bubble);
            if (!bubble || bubble->alpha() < 1.0) continue;  // waiting or gone
            auto label = bubble->textLabel();
            if (bubble != lastBubble_ || label->text() != lastBubbleText_) {
                lastBubble_ = bubble;
                lastBubbleText_ = label->text();
                bubbles.push_back({label->text(), label->displayedFontSize(), label->isTextCutShort(), bubble->frame()});
                // A picture of some, once they have slid in.
                if (kPictured.count(hint) && pictured_.insert(hint).second) pictureSoon("WindowTutorial-" + modeName() + "-" + hint + ".png");
            }
            // Where it is drawn now: in place and opaque once it has slid in.
            const LayerState drawn = bubble->layer()->presentationState();
            if (drawn.opacity < 0.99 || std::abs(drawn.frame().minX()) > 0.5) continue;
            if (screen->isInOpponentMoveAnimation()) overTheOpponentsMove.insert(label->text());
            auto& seen = bubbles.back();
            const double now = platform::RunLoop::main().now();
            if (seen.since < 0) seen.since = now;
            seen.until = now;
            const Point middle = label->convertPoint(Point{label->bounds().midX(), label->bounds().midY()}, nullptr);
            const auto hit = app.window->hitTest(middle, nullptr, LayerTree::Presentation);
            seen.onTop = seen.onTop || (hit && (hit == bubble || hit->isDescendantOfView(bubble.get())));
        }
        noteHintOutOfItsMoment(hint);
        while (!duePictures_.empty() && platform::RunLoop::main().now() >= duePictures_.begin()->first) {
            host->presentFrame();
            savePicture(duePictures_.begin()->second);
            duePictures_.erase(duePictures_.begin());
        }
        const std::pair<const char*, std::shared_ptr<ImageView>> graphics[] = {
            {"play", screen->helpPlayCardMoveImageView()},
            {"draw", screen->helpDrawCardMoveImageView()},
            {"undo", screen->helpUndoPlayCardMoveImageView()}};
        for (const auto& [name, graphic] : graphics) {
            EXPECT_FALSE(graphic->isHidden()) << name << " graphic hidden";
            const bool on = graphic->alpha() > 0 && graphic->layer()->animationForKey("pulse");
            auto open = openPulse_.find(name);
            if (on && open == openPulse_.end()) {
                pulses.push_back(SeenPulse{name, platform::RunLoop::main().now(), 1, 0, {}});
                open = openPulse_.emplace(name, pulses.size() - 1).first;
                // A picture of each graphic's first pulse for a hint, faded in.
                const std::string picture = "WindowTutorial-" + modeName() + "-" + name + "-" + hint + ".png";
                if (!hint.empty() && pictured_.insert(picture).second) pictureSoon(picture);
            } else if (!on && open != openPulse_.end()) {
                openPulse_.erase(open);
                continue;
            }
            if (!on) continue;
            auto& pulse = pulses[open->second];
            if (platform::RunLoop::main().now() - pulse.since < 0.3) continue;  // fading in
            const double opacity = graphic->layer()->presentationState().opacity;
            pulse.lowest = std::min(pulse.lowest, opacity);
            pulse.highest = std::max(pulse.highest, opacity);
            if (!hint.empty()) pulse.duringHints.insert(hint);
        }
    }
    // A bubble standing still (not sliding in or out) and visible is drawn
    // whole inside the window: its own layer and every visible layer in it
    // (body, tail, dots, text), where they are drawn now. One that is not is
    // noted with where it was, and pictured.
    void noteIfOutsideTheWindow(const VNHTutorialTextChatBubbleView& bubble) {
        const LayerRef layer = bubble.layer();
        const auto superview = bubble.superview();
        if (!superview || layer->hasAnimations()) return;
        const LayerState drawn = layer->presentationState();
        if (drawn.hidden || drawn.opacity < 0.01) return;
        const Rect frame = drawn.frame();
        Rect extent = frame;
        for (const auto& sublayer : layer->sublayers()) {
            const LayerState part = sublayer->presentationState();
            if (part.hidden || part.opacity < 0.01) continue;
            const Rect f = part.frame();
            extent = extent.unionWith(Rect(f.minX() - drawn.bounds.minX() + frame.minX(),
                                           f.minY() - drawn.bounds.minY() + frame.minY(), f.width(), f.height()));
        }
        const Rect inWindow = superview->convertRect(extent, nullptr);
        const Rect window = app.window->bounds();
        if (inWindow.minX() >= window.minX() - 0.5 && inWindow.maxX() <= window.maxX() + 0.5 &&
            inWindow.minY() >= window.minY() - 0.5 && inWindow.maxY() <= window.maxY() + 0.5)
            return;
        const std::string where = bubble.textLabel()->text() + " drawn at x " + std::to_string(inWindow.minX()) +
                                  " to " + std::to_string(inWindow.maxX()) + ", y " + std::to_string(inWindow.minY()) +
                                  " to " + std::to_string(inWindow.maxY());
        if (bubblesOutside.insert(where).second) savePicture("WindowTutorial-bubble-outside.png");
    }
    // A hint that asks for a move only a card laid or discarded allows, still
    // presented (written or spoken) while the hand waits for a card: noted
    // once it has stood so for 2 s (a bubble shown just before the card came
    // back keeps its shortest time, 1.2 s, and slides out), with a picture.
    void noteHintOutOfItsMoment(const std::string& hint) {
        const double now = platform::RunLoop::main().now();
        if (hint.empty() || !kAsksForACardInPlay.count(hint) || screen->turnMoment() != VNHTurnMoment::MustPlay) {
            outOfMomentSince_ = -1;
            return;
        }
        if (outOfMomentSince_ < 0) outOfMomentSince_ = now;
        if (now - outOfMomentSince_ > 2.0 && hintsOutOfTheirMoment.insert(hint).second)
            savePicture("WindowTutorial-" + modeName() + "-out-of-moment.png");
    }
    void expectNoHintOutOfItsMoment() const {
        for (const auto& hint : hintsOutOfTheirMoment) ADD_FAILURE() << hint << " presented with no card in play";
    }
    void expectNoBubbleOutsideTheWindow() const {
        for (const auto& where : bubblesOutside) ADD_FAILURE() << "a bubble leaves the window: " << where;
    }
    void pictureSoon(const std::string& name) { duePictures_.emplace(platform::RunLoop::main().now() + 0.5, name); }
    // The screen's hint engine (a new one comes with every board rebuild).
    std::shared_ptr<VNHTutorialViewController> engine() const {
        return screen ? std::dynamic_pointer_cast<VNHTutorialViewController>(screen->tutorialController()) : nullptr;
    }
    std::string currentHint() const {
        const auto tutorial = engine();
        const auto& item = tutorial ? tutorial->currentTutorialItem() : nullptr;
        return item ? item->identifier() : std::string();
    }

    // Whether the local seat may move: its turn, the hand open.
    bool myMoveIsOpen() const {
        const auto& hand = screen->handcardViews();
        return game->currentPlayer() == game->myGamePlayer() && !screen->isInOpponentMoveAnimation() &&
               !screen->currentProposedMove() && hand.size() == 8 &&
               std::all_of(hand.begin(), hand.end(), [](const auto& v) { return v->isUserInteractionEnabled(); });
    }
    // One turn of the local seat by the script, with the mouse: the card,
    // a pause, the draw pile.
    void takeTurn(int turn) {
        const VNHGameMove move = tutorialtest::scriptedMove(*game);
        VNHCardViewRef card;
        for (const auto& v : screen->handcardViews())
            if (v->card() == move.handcard()) card = v;
        ASSERT_TRUE(card) << "the script's card is not in the hand";
        const auto reached = pointOn(card);
        if (!reached) {
            savePicture("WindowTutorial-unreachable.png");
            const Rect f = card->superview()->convertRect(card->frame(), screen->view().get());
            auto hit = screen->view()->hitTest(Point{f.midX(), f.minY() + 10}, nullptr);
            ADD_FAILURE() << "frame " << f.minX() << "," << f.minY() << " " << f.width() << "x" << f.height() << " hit "
                          << (hit ? hit->className() : "none") << " state " << card->cardState() << " interactive "
                          << card->isUserInteractionEnabled();
        }
        ASSERT_TRUE(reached) << "the script's card " << move.handcard()->identifier() << " cannot be reached";
        const Point at = *reached;
        const size_t before = game->playLog().size();
        drag(at, Point{at.x, move.isPlayMove() ? 220.0 : 400.0});
        play(0.5);
        ASSERT_EQ(card->cardState(), move.isPlayMove() ? kVNHCardViewStatePlayed : kVNHCardViewStateDiscarded)
            << "turn " << turn << ": " << move.handcard()->identifier();
        // The first card laid brings the praise and the introduction's last
        // line: the learner takes in both before drawing.
        play(turn == 0 ? 12 : 8);
        const Rect pile = screen->drawPileView()->frame();
        click(Point{pile.midX(), std::min(pile.midY(), 560.0)});
        ASSERT_EQ(game->playLog().size(), before + 1) << "the draw pile click ended no turn";
    }
    // The local seat's turns by the script until the game has ended: the
    // player takes a few seconds over each step, as a learner reading the
    // hints does.
    void playTheGame() {
        int turns = 0;
        for (int guard = 0; guard < 3000 && !game->roundFinished(); ++guard) {
            if (!myMoveIsOpen()) {
                play(0.2);
                continue;
            }
            // The first turn is taken slowly: the tutor's advice for it comes in meanwhile.
            play(turns == 0 ? 14 : 6);
            ASSERT_NO_FATAL_FAILURE(takeTurn(turns));
            ++turns;
            if (turns == 3) savePicture("WindowTutorial-" + modeName() + "-turn3.png");
        }
        ASSERT_TRUE(game->roundFinished());
        play(20);  // the last move, the sheet, the tutor's last word
        savePicture("WindowTutorial-" + modeName() + "-end.png");
    }
    // A point of the hand card that a click there reaches.
    std::optional<Point> pointOn(const VNHCardViewRef& card) const {
        const auto root = screen->view();
        const Rect f = card->superview()->convertRect(card->frame(), root.get());
        for (double fy : {0.15, 0.3, 0.5, 0.7})
            for (double fx : {0.5, 0.2, 0.8, 0.1, 0.9}) {
                const Point p{f.minX() + f.width() * fx, f.minY() + f.height() * fy};
                if (p.x < 2 || p.y < 2 || p.x > 318 || p.y > 566) continue;
                for (auto h = root->hitTest(p, nullptr); h; h = h->superview())
                    if (h == card) return p;
            }
        return std::nullopt;
    }
    // Whether the graphic pulsed (between 0.65 and 0.9) while the hint was presented.
    bool pulsed(const std::string& graphic, const std::string& hint) const {
        return std::any_of(pulses.begin(), pulses.end(), [&](const SeenPulse& p) {
            return p.graphic == graphic && p.duringHints.count(hint) && p.lowest >= 0.64 && p.highest <= 0.91 &&
                   p.highest - p.lowest > 0.15;
        });
    }
    std::string seenPulses() const {
        std::string out;
        for (const auto& p : pulses) {
            out += p.graphic + " at " + std::to_string(p.since) + " " + std::to_string(p.lowest) + ".." +
                   std::to_string(p.highest) + ":";
            for (const auto& h : p.duringHints) out += " " + h;
            out += "\n";
        }
        return out;
    }
    // Every graphic of the table that a hint of the game names pulsed while
    // that hint was presented (the table has none for the discard piles),
    // but for the hints given.
    void expectTheNamedHelpPulsed(const std::set<std::string>& butFor = {}) const {
        const std::pair<int64_t, const char*> graphics[] = {{VNHTutorialItemHelpPlayCard, "play"},
                                                            {VNHTutorialItemHelpDrawFromPile, "draw"},
                                                            {VNHTutorialItemHelpUndoMove, "undo"}};
        int named = 0;
        for (const auto& hint : tutorialtest::kScriptedGameHints)
            for (const auto& [bit, graphic] : graphics)
                if (VNHTutorialItem::create(hint)->itemHelp() & bit) {
                    ++named;
                    if (butFor.count(hint)) continue;
                    EXPECT_TRUE(pulsed(graphic, hint)) << "the " << graphic << " graphic during " << hint << "; seen:\n"
                                                       << seenPulses();
                }
        EXPECT_GE(named, 3);
    }
    void readTheWholeGame(const std::string& language);

    // The game's sound through the real mixer, listened to on the test's
    // clock; the table's effects noted with the sample they started at.
    void hearThroughTheMixer() {
        hearing = std::make_shared<HearingAudioOutput>();
        audio->inner = hearing;
        VNHTableEffectObserver() = [this](const std::string& event) {
            effectsHeard.push_back({event, hearing->frames()});
        };
    }
    // What was heard from the first sound on: no sample clipped, no silence
    // of 0.3 s in the music, and (with effectsAgainstMusic) every effect of
    // the table standing out from the music, by at most 14 dB.
    void expectTheGamesSound(bool effectsAgainstMusic) const {
        ASSERT_TRUE(hearing);
        EXPECT_EQ(hearing->fullScale, 0) << "samples clipped";
        EXPECT_LE(hearing->peak, platform::AudioMixer::kCeiling + 1e-6f);
        const auto& blocks = hearing->blocks;
        size_t first = 0;
        while (first < blocks.size() && blocks[first] < 1e-4) ++first;
        ASSERT_LT(first, blocks.size()) << "nothing heard";
        EXPECT_GT(blocks.size() - first, size_t(300 * 100)) << "not a whole game";
        size_t run = 0, longest = 0, longestEnd = 0;
        for (size_t b = first; b < blocks.size(); ++b) {
            run = blocks[b] < std::pow(10.0, -75.0 / 20) ? run + 1 : 0;
            if (run > longest) longest = run, longestEnd = b;
        }
        EXPECT_LT(longest, 30u) << "silent for " << longest * 10 << " ms up to " << double(longestEnd) / 100 << " s";
        if (!effectsAgainstMusic) return;

        constexpr size_t kAfter = 60;  // an effect is looked for within 0.6 s of its start
        std::vector<bool> nearEffect(blocks.size(), false);
        for (const auto& e : effectsHeard)
            for (size_t b = size_t(std::max<int64_t>(e.frame / HearingAudioOutput::kBlock - 10, 0));
                 b < std::min(blocks.size(), size_t(e.frame / HearingAudioOutput::kBlock) + kAfter); ++b)
                nearEffect[b] = true;
        std::vector<double> music;
        for (size_t b = first; b < blocks.size(); ++b)
            if (!nearEffect[b]) music.push_back(blocks[b]);
        ASSERT_GT(music.size(), 1000u);
        std::nth_element(music.begin(), music.begin() + long(music.size() / 2), music.end());
        const double musicLevel = music[music.size() / 2];
        std::set<std::string> events;
        for (const auto& e : effectsHeard) {
            const size_t at = size_t(e.frame / HearingAudioOutput::kBlock);
            if (at + kAfter + 5 > blocks.size()) continue;
            double loudest = 0;  // the loudest 50 ms
            for (size_t b = at; b < at + kAfter; ++b) {
                double power = 0;
                for (size_t k = b; k < b + 5; ++k) power += blocks[k] * blocks[k] / 5;
                loudest = std::max(loudest, power);
            }
            const double effect = std::sqrt(std::max(loudest - musicLevel * musicLevel, 1e-12));
            const double above = 20 * std::log10(effect / musicLevel);
            events.insert(e.event);
            EXPECT_GE(above, -2.0) << e.event << " at " << double(e.frame) / HearingAudioOutput::kRate << " s: drowned";
            EXPECT_LE(above, 14.0) << e.event << " at " << double(e.frame) / HearingAudioOutput::kRate << " s: too loud";
        }
        for (const char* event : {"Play Card", "Discard Card", "Draw Card From Draw Pile"})
            EXPECT_TRUE(events.count(event)) << event << " never heard";
    }

    std::string modeName() const {
        return std::string(game && game->tutorialType() == TutorialTypeListen ? "spoken" : "written") +
               (language_ == "en" ? "" : "-" + language_);
    }

    std::unique_ptr<testsupport::TempHome> home;
    std::shared_ptr<NotingAudioOutput> audio = std::make_shared<NotingAudioOutput>();
    std::shared_ptr<HearingAudioOutput> hearing;
    struct EffectHeard {
        std::string event;
        int64_t frame;
    };
    std::vector<EffectHeard> effectsHeard;
    VNHLaunchedApplication app;
    std::shared_ptr<VNHGameViewController> screen;
    std::shared_ptr<VNHGameState> game;
    std::vector<SeenBubble> bubbles;
    std::vector<SeenPulse> pulses;
    // The hints as the engine took them up, in order.
    std::vector<std::string> presentedHints;
    // Bubbles that stood over the table while the opponent's card was on its way.
    std::set<std::string> overTheOpponentsMove;
    // Bubbles drawn standing still but reaching out of the window, with where.
    std::set<std::string> bubblesOutside;
    // The hints that ask for a move only a card laid or discarded allows.
    const std::set<std::string> kAsksForACardInPlay = {
        kVNHHintDrawFromPile, kVNHHintDrawFromTable,  kVNHHintDrawFromTableButNotNowDiscarded,
        kVNHHintLowerCard2,   kVNHHintUndo,           kVNHHintDidPlayFirstCardAccidentlyDiscardedUndo,
        kVNHHintExchangeWithoutDrawing};
    // Those presented over 2 s while the hand waited for a card.
    std::set<std::string> hintsOutOfTheirMoment;

private:
    // The hints whose first bubble is kept as a picture.
    const std::set<std::string> kPictured = {kVNHHintIntroductionBasic, kVNHHintIntroductionDetail1,
                                             kVNHHintDidPlayFirstCardInExpedition, kVNHHintGameEndLost,
                                             kVNHHintGameEndWon, kVNHHintGameEndTie};
    std::string language_ = "en";
    uint64_t frames_ = 0;
    std::set<std::string> pictured_;
    std::multimap<double, std::string> duePictures_;  // by when they are due
    std::shared_ptr<VNHTutorialTextChatBubbleView> lastBubble_;
    std::string lastBubbleText_;
    std::string lastHint_;
    std::map<std::string, size_t> openPulse_;
    double outOfMomentSince_ = -1;
};

// The texts of the hints in the app's language, in the order given.
std::vector<std::string> textsOf(const std::vector<std::string>& hints) {
    std::vector<std::string> out;
    for (const auto& id : hints) {
        auto item = VNHTutorialItem::create(id);
        EXPECT_TRUE(item) << id;
        if (!item) continue;
        for (size_t i = 0; auto text = item->textAtIndex(i); ++i) out.push_back(*text);
    }
    return out;
}

std::string lines(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += t + "\n";
    return out;
}

// The written tutorial in the language: every text of every hint of the game
// shown in its bubble, whole, in place, inside the window and on top.
void WindowTutorialTest::readTheWholeGame(const std::string& language) {
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    ASSERT_NO_FATAL_FAILURE(launch(language));
    ASSERT_NO_FATAL_FAILURE(openTutorialWithButton(2));
    ASSERT_NO_FATAL_FAILURE(playTheGame());

    std::vector<std::string> shown;
    for (const auto& b : bubbles) shown.push_back(b.text);
    EXPECT_EQ(lines(shown), lines(textsOf(tutorialtest::kScriptedGameHints)));
    const auto photo = screen->o_opponentPhotoContainerView.lock();
    const Rect below = photo->superview()->convertRect(photo->frame(), screen->view().get());
    for (const auto& b : bubbles) {
        SCOPED_TRACE(b.text);
        // Across the table, whole and on screen, however often reused.
        EXPECT_EQ(b.frame.minX(), 0);
        EXPECT_EQ(b.frame.width(), 320);
        EXPECT_FALSE(b.cutShort) << "drawn at " << b.fontSize;
        EXPECT_GE(b.fontSize, 15);
        EXPECT_LE(b.fontSize, 21);
        // Drawn in place, on top, long enough to be read: a bubble stays 5 s
        // (the first turn's 2.6 s), an action moves it on after 1.2 s at the
        // earliest, less its 0.3 s slide.
        EXPECT_GE(b.standing(), 0.85);
        EXPECT_TRUE(b.onTop) << "covered";
    }
    // During the game the tutor speaks from below her photo (a 20-point
    // status bar moves the top bar down by 10); over the finished game's
    // sheet from her name there.
    ASSERT_GE(bubbles.size(), 2u);
    EXPECT_EQ(bubbles.front().frame.minY(), below.maxY() - 20 + 10 + 22);
    auto sheet = VNHCurrentEndOfGameSheet();
    ASSERT_TRUE(sheet && sheet->window());
    const auto name = sheet->o_opponentPlayerNameLabel;
    const Rect nameFrame = name->superview()->convertRect(name->frame(), screen->view().get());
    EXPECT_NEAR(bubbles.back().frame.minY(), nameFrame.minY() - 20 + 22, 0.5);

    // The opponent moves once the tutor's bubbles have gone: none stands
    // over the row its card goes to.
    EXPECT_TRUE(overTheOpponentsMove.empty()) << *overTheOpponentsMove.begin();
    // Every bubble, wherever it stood (the table, the sheet), stood inside the window.
    expectNoBubbleOutsideTheWindow();

    // The hints that name a help graphic made it pulse: laying a card while
    // the hand waits, drawing once a card is laid. The chat runs on from the
    // introduction into the first card's hint without a pulse of its own (the
    // next hint pulses the hand).
    expectTheNamedHelpPulsed({kVNHHintIntroductionFirstCard});
}

// In English the game is also listened to through the mixer: the music
// plays on without a gap, every effect of the table stands out from it, and
// nothing clips.
TEST_F(WindowTutorialTest, WindowTutorialWrittenShowsEveryHintWholeAtTheTable) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    hearThroughTheMixer();
    readTheWholeGame("en");
    expectTheGamesSound(true);
}

TEST_F(WindowTutorialTest, WindowTutorialWrittenInGermanShowsEveryHintWholeAtTheTable) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    readTheWholeGame("de");
}

// The opponent information stops the chat where it is; the sheet's Table
// button lets it go on: the next text a bubble's time later.
TEST_F(WindowTutorialTest, WindowTutorialInformationHoldsTheChatAndTheTableLetsItGoOn) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(openTutorialWithButton(2));
    const auto introduction = textsOf({kVNHHintIntroductionBasic});
    ASSERT_EQ(introduction.size(), 2u);
    ASSERT_TRUE(waitFor([&] { return !bubbles.empty() && bubbles.back().since >= 0; }));
    ASSERT_EQ(bubbles.back().text, introduction[0]);

    click(middleOf(screen->o_infoButton.lock()));
    std::shared_ptr<VNHGameEndAndInformationView> sheet;
    ASSERT_TRUE(waitFor([&] {
        sheet = std::dynamic_pointer_cast<VNHGameEndAndInformationView>(screen->currentGameEndAndInformationView());
        return sheet && sheet->alpha() == 1.0;
    })) << "no information sheet";
    play(9);  // well past a bubble's 5 s
    savePicture("WindowTutorial-information.png");
    EXPECT_EQ(bubbles.size(), 1u);
    EXPECT_EQ(engine()->tutorialTextChatControl()->currentTutorialItemTextIndex(), 0u);

    click(middleOf(sheet->o_showBoardButton));
    ASSERT_TRUE(waitFor([&] { return !screen->currentGameEndAndInformationView(); }));
    play(4);
    EXPECT_EQ(bubbles.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return bubbles.size() == 2; }, 2));
    EXPECT_EQ(bubbles.back().text, introduction[1]);
    expectNoBubbleOutsideTheWindow();
}

TEST_F(WindowTutorialTest, WindowTutorialSpokenPlaysEveryVoiceOverAndPulsesItsHelp) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    hearThroughTheMixer();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(openTutorialWithButton(1));
    ASSERT_NO_FATAL_FAILURE(playTheGame());

    // Every part of every hint's voice-over started and ended in turn, none
    // stopped half-way, and no chat bubble appeared.
    std::vector<std::string> wanted;
    for (const auto& hint : tutorialtest::kScriptedGameHints) {
        auto item = VNHTutorialItem::create(hint);
        ASSERT_TRUE(item);
        for (size_t i = 0; item->textAtIndex(i); ++i) {
            const std::string part = hint + "_" + std::to_string(i + 1);
            wanted.push_back("start " + part);
            wanted.push_back("end " + part);
        }
    }
    std::vector<std::string> heard;
    for (const auto& e : audio->events)
        if (e.find("TutorialDialog") == std::string::npos) heard.push_back(e);
    EXPECT_EQ(lines(heard), lines(wanted));
    EXPECT_TRUE(bubbles.empty());
    expectTheNamedHelpPulsed();
    // The voices over the ducked music and the effects: nothing clips, and
    // the music goes on under it all.
    expectTheGamesSound(false);
}

// Every hint is given once, however often the learner leaves the table and
// comes back through the menu's Continue: left during the first turn, the
// tutorial does not begin again with its introduction; left after a turn, it
// goes on with the hints still to come. Each time the learner leaves, the
// game as stored (what the app reads after a quit and a new start) holds
// every hint given so far.
TEST_F(WindowTutorialTest, WindowTutorialHintsAreGivenOnceAcrossLeavingAndComingBack) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(openTutorialWithButton(2));
    auto menu = app.mainViewController;
    std::vector<std::vector<std::string>> visits;
    const auto leaveAndComeBack = [&] {
        std::vector<std::string> given;
        for (const auto& id : VNHTutorialItem::allIdentifiers())
            if (engine()->didShowHintForKey(id)) given.push_back(id);
        visits.push_back(std::exchange(presentedHints, {}));
        click(middleOf(screen->o_backButton.lock()));
        ASSERT_TRUE(waitFor([&] { return !menu->currentGameViewController() && menu->buttonGroupView()->alpha() == 1.0; }));
        screen.reset();
        auto stored = VNHGameState_initWithPersistentGame(game->persistentGame());
        ASSERT_TRUE(stored);
        std::set<std::string> kept;
        if (const auto* list = stored->tutorialStateObjectForKey("hintsShown").asArray())
            for (const auto& id : *list) kept.insert(id.stringValue());
        for (const auto& id : given) EXPECT_TRUE(kept.count(id)) << id << " given, but not stored with the game";
        ASSERT_TRUE(waitFor([&] { return menu->resumeGameButton()->isEnabled(); }));
        click(middleOf(menu->resumeGameButton()));
        ASSERT_TRUE(waitFor([&] { return (screen = menu->currentGameViewController()) != nullptr; }));
        game = screen->gameFlowController()->gameState();
        ASSERT_TRUE(engine());
    };

    // The first visit: the introduction, the first turn's hint; then away.
    ASSERT_TRUE(waitFor([&] { return myMoveIsOpen(); }, 60));
    play(8);
    ASSERT_NO_FATAL_FAILURE(leaveAndComeBack());
    // The second: straight to the first turn; a turn played; away again.
    ASSERT_TRUE(waitFor([&] { return myMoveIsOpen(); }, 30)) << "the game does not go on";
    play(6);
    ASSERT_NO_FATAL_FAILURE(takeTurn(0));
    ASSERT_TRUE(waitFor([&] { return myMoveIsOpen(); }, 60));
    play(6);
    ASSERT_NO_FATAL_FAILURE(leaveAndComeBack());
    // The third: the hints still to come.
    ASSERT_TRUE(waitFor([&] { return myMoveIsOpen(); }, 30));
    play(6);
    ASSERT_NO_FATAL_FAILURE(takeTurn(1));
    ASSERT_TRUE(waitFor([&] { return myMoveIsOpen(); }, 60));
    play(6);
    visits.push_back(presentedHints);

    std::map<std::string, int> times;
    std::string all;
    for (size_t v = 0; v < visits.size(); ++v) {
        all += "visit " + std::to_string(v + 1) + ":";
        for (const auto& id : visits[v]) all += " " + id, ++times[id];
        all += "\n";
    }
    for (const auto& [id, n] : times) EXPECT_EQ(n, 1) << id << " given " << n << " times\n" << all;
    ASSERT_EQ(visits.size(), 3u);
    ASSERT_FALSE(visits[0].empty());
    EXPECT_EQ(visits[0].front(), kVNHHintIntroductionBasic);
    EXPECT_FALSE(visits[1].empty()) << all;
    EXPECT_FALSE(visits[2].empty()) << "the hints still to come did not come\n" << all;
    // Left before its end, the introduction's last line came with the first card laid.
    EXPECT_EQ(times[kVNHHintIntroductionDetail3], 1) << all;
    expectNoBubbleOutsideTheWindow();
}

// Told to speak on a machine without a sound device, the tutor writes: the
// first bubble says why, once, and the introduction follows in bubbles.
TEST_F(WindowTutorialTest, WindowTutorialToldWithoutASoundDeviceWritesItsHintsAndSaysSoOnce) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    // A driver SDL does not have, as the app asks for the device at its start.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    platform::LogCapture log;
    VNHUseSoundDevice();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(openTutorialWithButton(1));
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(waitFor([&] { return myMoveIsOpen(); }, 60)) << "the spoken round never began";
    play(12);
    savePicture("WindowTutorial-no-device.png");

    const std::string notice = platform::Bundle::main().localizedString("TUTORIAL_NO_SOUND_DEVICE");
    std::vector<std::string> shown;
    for (const auto& b : bubbles) shown.push_back(b.text);
    std::vector<std::string> wanted = {notice};
    for (const auto& text : textsOf({kVNHHintIntroductionBasic, kVNHHintIntroductionFirstCard})) wanted.push_back(text);
    ASSERT_GE(shown.size(), wanted.size());
    EXPECT_EQ(lines(std::vector<std::string>(shown.begin(), shown.begin() + long(wanted.size()))), lines(wanted));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), notice), 1);
    for (const auto& b : bubbles) EXPECT_FALSE(b.cutShort) << b.text;
    expectNoBubbleOutsideTheWindow();
    EXPECT_TRUE(audio->events.empty() || std::all_of(audio->events.begin(), audio->events.end(), [](const std::string& e) {
                    return e.find("TutorialDialog") != std::string::npos;
                })) << "hints were spoken to nobody";
    int lines = 0;
    for (const auto& line : log.lines())
        if (line.find("no sound device") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1);
}

// A card laid and clicked back within the praise's first bubble: the reminder
// to draw that the praise would lead to never comes, nor any other hint that
// asks for a move the table no longer allows; the hand waits for a card.
TEST_F(WindowTutorialTest, WindowTutorialWrittenALaidCardClickedBackBringsNoReminderToDraw) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(openTutorialWithButton(2));
    ASSERT_TRUE(waitFor([&] { return myMoveIsOpen(); }, 60));
    play(1);

    // The lowest card opens an expedition, and the tutor praises it.
    VNHCardViewRef lowest;
    for (const auto& v : screen->handcardViews())
        if (!v->card()->isBet() && (!lowest || v->card()->cardValue() < lowest->card()->cardValue())) lowest = v;
    const auto at = pointOn(lowest);
    ASSERT_TRUE(at);
    drag(*at, Point{at->x, 220.0});
    const double laidAt = platform::RunLoop::main().now();
    const auto praise = textsOf({kVNHHintDidPlayFirstCardInExpedition});
    ASSERT_TRUE(waitFor([&] { return !bubbles.empty() && bubbles.back().text == praise.front(); }, 5))
        << "the card was not praised";
    const auto slot = screen->o_playerCardSlotOverlay.lock();
    ASSERT_TRUE(waitFor([&] { return lowest->superview() == slot && !lowest->isAnimating(); }, 3));
    play(0.5);
    savePicture("WindowTutorial-written-laid.png");

    // Clicked back on its number in the track, within the bubble's 5 s.
    click(numberOfLaidCard(*screen, lowest->card()));
    ASSERT_TRUE(waitFor([&] { return lowest->cardState() == kVNHCardViewStateHandheld; }, 2));
    ASSERT_LT(platform::RunLoop::main().now() - laidAt, 5.0);
    const size_t before = bubbles.size();
    // Past the praise's second bubble and the reminder's 6 s after it.
    play(25);
    savePicture("WindowTutorial-written-laid-back.png");
    EXPECT_FALSE(screen->currentProposedMove());
    EXPECT_EQ(screen->turnMoment(), VNHTurnMoment::MustPlay);
    std::set<std::string> forbidden;
    for (const char* hint : {kVNHHintDrawFromPile, kVNHHintDrawFromTable, kVNHHintDrawFromTableButNotNowDiscarded,
                             kVNHHintLowerCard2, kVNHHintUndo})
        for (const auto& text : textsOf({hint})) forbidden.insert(text);
    for (size_t i = before; i < bubbles.size(); ++i)
        EXPECT_FALSE(forbidden.count(bubbles[i].text)) << "with no card laid: \"" << bubbles[i].text << "\"";
    EXPECT_FALSE(engine()->didActivateHintForKey(kVNHHintDrawFromPile));
    expectNoBubbleOutsideTheWindow();
}

// The learner's first turn, written and spoken: a card clicked back and the
// states beside it, where whatever the tutor had timed or queued for the card
// in play is never given once the hand waits for a card again (see
// noteHintOutOfItsMoment), nor even activated after the card came back; and
// a learner who only waits.
class WindowTutorialFirstTurnTest : public WindowTutorialTest {
protected:
    // The tutorial in the mode (button 1 spoken, 2 written), the first turn
    // open and the introduction still given: a card laid now brings its last
    // line after the praise.
    void openAtTheFirstTurn(int button) {
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(openTutorialWithButton(button));
        ASSERT_TRUE(waitFor([&] { return myMoveIsOpen(); }, 60));
        play(1);
    }
    // The hand's lowest numbered card (but for `besides`) laid, slid into its track.
    VNHCardViewRef layTheLowestCard(const VNHCardViewRef& besides = nullptr) {
        VNHCardViewRef lowest;
        for (const auto& v : screen->handcardViews())
            if (v != besides && !v->card()->isBet() && screen->canPlayCard(v->card()) &&
                (!lowest || v->card()->cardValue() < lowest->card()->cardValue()))
                lowest = v;
        const auto at = lowest ? pointOn(lowest) : std::nullopt;
        EXPECT_TRUE(at) << "no card to lay";
        if (!at) return nullptr;
        drag(*at, Point{at->x, 220.0});
        const auto slot = screen->o_playerCardSlotOverlay.lock();
        EXPECT_TRUE(waitFor([&] { return lowest->superview() == slot && !lowest->isAnimating(); }, 3)) << "not laid";
        return lowest;
    }
    // The hand's highest numbered card discarded: one the tutor would rather have seen laid.
    VNHCardViewRef discardTheHighestCard() {
        VNHCardViewRef highest;
        for (const auto& v : screen->handcardViews())
            if (!highest || v->card()->cardValue() > highest->card()->cardValue()) highest = v;
        const auto at = pointOn(highest);
        EXPECT_TRUE(at);
        if (!at) return nullptr;
        drag(*at, Point{at->x, 400.0});
        EXPECT_TRUE(waitFor([&] { return highest->cardState() == kVNHCardViewStateDiscarded && !highest->isAnimating(); }, 3))
            << "not discarded";
        return highest;
    }
    // A click on the card where it lies (a laid one on its number in the
    // track), the take-back marked as the button is let go (see
    // markTheTakeBack); answers once the card is back in the hand.
    void clickBack(const VNHCardViewRef& card) {
        ASSERT_TRUE(card);
        const Point at = card->cardState() == kVNHCardViewStatePlayed ? numberOfLaidCard(*screen, card->card()) : middleOf(card);
        mouse(WindowHost::MouseAction::Press, at);
        markTheTakeBack();
        mouse(WindowHost::MouseAction::Release, at);
        ASSERT_TRUE(waitFor([&] { return card->cardState() == kVNHCardViewStateHandheld; }, 2)) << "not taken back";
        ASSERT_FALSE(screen->currentProposedMove());
    }
    // The clock on to the moment, in the steps play() takes and a last short one.
    void playUntil(double when) {
        while (platform::RunLoop::main().now() + 0.05 <= when) play(0.05);
        const double rest = when - platform::RunLoop::main().now();
        if (rest <= 0) return;
        host->pumpEvents();
        advance(rest);
        watch();
    }
    // What the tutor had activated of the hints for a card in play, and the
    // voice-overs started, before the card came back.
    void markTheTakeBack() {
        activatedBefore_.clear();
        for (const auto& hint : kAsksForACardInPlay)
            if (engine()->didActivateHintForKey(hint)) activatedBefore_.insert(hint);
        eventsBefore_ = audio->events.size();
    }
    // After the take-back and a wait past every follow-up's time, the hand
    // waiting: no hint for a card in play given or spoken since.
    void expectNothingAskedOfACardInPlay(const std::string& picture) {
        play(25);
        savePicture("WindowTutorial-" + modeName() + "-" + picture + ".png");
        EXPECT_EQ(screen->turnMoment(), VNHTurnMoment::MustPlay);
        for (const auto& hint : kAsksForACardInPlay)
            EXPECT_TRUE(activatedBefore_.count(hint) || !engine()->didActivateHintForKey(hint))
                << hint << " activated with no card in play";
        for (size_t i = eventsBefore_; i < audio->events.size(); ++i)
            for (const auto& hint : kAsksForACardInPlay)
                EXPECT_NE(audio->events[i], "start " + hint + "_1") << "spoken with no card in play";
        expectNoHintOutOfItsMoment();
        expectNoBubbleOutsideTheWindow();
    }

    void discardAndClickBack(int button);
    void waitForTheFirstTurnsHesitationReminder(int button);
    void layDuringTheIntroduction(int button);

private:
    std::set<std::string> activatedBefore_;
    size_t eventsBefore_ = 0;
};

// The card laid and clicked back around the moment the praise's follow-up,
// "draw a card", is due: a little before it, as it fires, and once it has
// begun. The follow-up is timed 6 s after the praise; the test sees it timed
// within a step of 50 ms, so the offsets (from the step it was seen in) fall
// on both sides of its time.
struct TakeBackAtTheFollowUp {
    int button;  // 1 spoken, 2 written
    double offset;
};

void PrintTo(const TakeBackAtTheFollowUp& c, std::ostream* out) {
    *out << (c.button == 1 ? "spoken, " : "written, ") << c.offset << " s";
}

class WindowTutorialTakeBackAtTheFollowUpTest : public WindowTutorialFirstTurnTest,
                                                public ::testing::WithParamInterface<TakeBackAtTheFollowUp> {};

TEST_P(WindowTutorialTakeBackAtTheFollowUpTest, ALaidCardClickedBackAsTheReminderToDrawIsDueBringsNoReminder) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    ASSERT_NO_FATAL_FAILURE(openAtTheFirstTurn(GetParam().button));
    const auto card = layTheLowestCard();
    ASSERT_TRUE(card);
    const auto timed = [&] {
        const auto& item = engine()->timedTutorialItem();
        return item && item->identifier() == kVNHHintDrawFromPile;
    };
    ASSERT_TRUE(waitFor(timed, 30)) << "the praise timed no reminder to draw";
    // The release of the click (a frame after its press) takes the card back.
    playUntil(platform::RunLoop::main().now() + 6.0 + GetParam().offset - 1.0 / 30);
    ASSERT_NO_FATAL_FAILURE(clickBack(card));
    expectNothingAskedOfACardInPlay("laid-back-at-the-reminder");
}

INSTANTIATE_TEST_SUITE_P(WindowTutorial, WindowTutorialTakeBackAtTheFollowUpTest,
                         ::testing::Values(TakeBackAtTheFollowUp{2, -0.5}, TakeBackAtTheFollowUp{2, -0.06},
                                           TakeBackAtTheFollowUp{2, -0.03}, TakeBackAtTheFollowUp{2, -0.01},
                                           TakeBackAtTheFollowUp{2, 0.01}, TakeBackAtTheFollowUp{2, 0.5},
                                           TakeBackAtTheFollowUp{2, 1.5}, TakeBackAtTheFollowUp{1, -0.03},
                                           TakeBackAtTheFollowUp{1, 0.01}, TakeBackAtTheFollowUp{1, 0.5}),
                         [](const auto& info) {
                             const double ms = info.param.offset * 1000;
                             return std::string(info.param.button == 1 ? "Spoken" : "Written") +
                                    (ms < 0 ? "Before" : "After") + std::to_string(int(std::lround(std::fabs(ms)))) + "ms";
                         });

// Laid and clicked back within the praise's first words, in the spoken tutorial.
TEST_F(WindowTutorialFirstTurnTest, WindowTutorialSpokenALaidCardClickedBackBringsNoReminderToDraw) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    ASSERT_NO_FATAL_FAILURE(openAtTheFirstTurn(1));
    const auto card = layTheLowestCard();
    ASSERT_TRUE(waitFor([&] { return currentHint() == kVNHHintDidPlayFirstCardInExpedition; }, 5)) << "no praise";
    play(1);
    ASSERT_NO_FATAL_FAILURE(clickBack(card));
    expectNothingAskedOfACardInPlay("laid-back");
}

// A card discarded and clicked back: while the tutor says it lies open for
// both, and once it has asked for exactly that.
void WindowTutorialFirstTurnTest::discardAndClickBack(int button) {
    ASSERT_NO_FATAL_FAILURE(openAtTheFirstTurn(button));
    auto card = discardTheHighestCard();
    ASSERT_TRUE(waitFor([&] { return currentHint() == kVNHHintDidPlayFirstCardAccidentlyDiscarded; }, 5))
        << "the discard was not remarked on";
    play(1);
    ASSERT_NO_FATAL_FAILURE(clickBack(card));
    expectNothingAskedOfACardInPlay("discarded-back");

    // Discarded again: the tutor has said its piece; taken back once more after a while.
    card = discardTheHighestCard();
    play(8);
    ASSERT_NO_FATAL_FAILURE(clickBack(card));
    expectNothingAskedOfACardInPlay("discarded-back-again");
}

TEST_F(WindowTutorialFirstTurnTest, WindowTutorialWrittenADiscardedCardClickedBackBringsNoReminderToDraw) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    discardAndClickBack(2);
}

TEST_F(WindowTutorialFirstTurnTest, WindowTutorialSpokenADiscardedCardClickedBackBringsNoReminderToDraw) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    discardAndClickBack(1);
}

// Clicked back, then another card laid: the tutor follows the new card (a
// reminder to draw fits now), and the draw ends the turn.
TEST_F(WindowTutorialFirstTurnTest, WindowTutorialWrittenALaidCardClickedBackAndAnotherLaidIsFollowed) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    ASSERT_NO_FATAL_FAILURE(openAtTheFirstTurn(2));
    const auto first = layTheLowestCard();
    ASSERT_TRUE(waitFor([&] { return currentHint() == kVNHHintDidPlayFirstCardInExpedition; }, 5)) << "no praise";
    play(2);
    ASSERT_NO_FATAL_FAILURE(clickBack(first));
    play(0.5);
    const auto second = layTheLowestCard(first);
    ASSERT_TRUE(second);
    play(25);
    savePicture("WindowTutorial-written-laid-another.png");
    EXPECT_EQ(screen->turnMoment(), VNHTurnMoment::CardLaid);
    const size_t moves = game->playLog().size();
    const Rect pile = screen->drawPileView()->frame();
    click(Point{pile.midX(), std::min(pile.midY(), 560.0)});
    EXPECT_TRUE(waitFor([&] { return game->playLog().size() > moves; }, 3)) << "the draw ended no turn";
    play(5);
    expectNoHintOutOfItsMoment();
    expectNoBubbleOutsideTheWindow();
}

// The table left with a card laid while the tutor praises it, and come back
// to through the menu's Continue: the card is back in the hand, and nothing
// timed or queued for it is given there.
TEST_F(WindowTutorialFirstTurnTest, WindowTutorialWrittenLeftWithACardLaidBringsNoReminderToDrawOnComingBack) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    ASSERT_NO_FATAL_FAILURE(openAtTheFirstTurn(2));
    auto menu = app.mainViewController;
    ASSERT_TRUE(layTheLowestCard());
    ASSERT_TRUE(waitFor([&] { return currentHint() == kVNHHintDidPlayFirstCardInExpedition; }, 5)) << "no praise";
    play(1);
    click(middleOf(screen->o_backButton.lock()));
    ASSERT_TRUE(waitFor([&] { return !menu->currentGameViewController() && menu->buttonGroupView()->alpha() == 1.0; }));
    screen.reset();
    play(3);
    ASSERT_TRUE(waitFor([&] { return menu->resumeGameButton()->isEnabled(); }));
    click(middleOf(menu->resumeGameButton()));
    ASSERT_TRUE(waitFor([&] { return (screen = menu->currentGameViewController()) != nullptr; }));
    game = screen->gameFlowController()->gameState();
    ASSERT_TRUE(waitFor([&] { return myMoveIsOpen(); }, 30)) << "the hand does not wait for a card";
    markTheTakeBack();
    expectNothingAskedOfACardInPlay("left-laid-and-back");
}

// A learner who waits on the first turn: once the introduction is over, the
// hesitation reminder comes as on the later turns (15 s after the tutor fell
// silent).
void WindowTutorialFirstTurnTest::waitForTheFirstTurnsHesitationReminder(int button) {
    ASSERT_NO_FATAL_FAILURE(openAtTheFirstTurn(button));
    const double open = platform::RunLoop::main().now();
    double silentSince = -1;
    ASSERT_TRUE(waitFor([&] {
        const std::string hint = currentHint();
        if (hint == kVNHHintIntroductionDetail3) silentSince = -1;
        else if (hint.empty() && silentSince < 0 && engine()->didShowHintForKey(kVNHHintIntroductionDetail3))
            silentSince = platform::RunLoop::main().now();
        return hint == kVNHHintMyFirstTurn2;
    }, 145)) << "no hesitation reminder on the first turn";
    const double now = platform::RunLoop::main().now();
    ASSERT_GE(silentSince, 0) << "the reminder came before the introduction was over";
    EXPECT_NEAR(now - silentSince, 15.0, 0.2) << "the reminder " << now - open << " s into the turn";
    play(1);
    savePicture("WindowTutorial-" + modeName() + "-first-turn-reminder.png");
    expectNoHintOutOfItsMoment();
}

TEST_F(WindowTutorialFirstTurnTest, WindowTutorialWrittenTheFirstTurnsHesitationReminderComesAfterTheIntroduction) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    waitForTheFirstTurnsHesitationReminder(2);
}

TEST_F(WindowTutorialFirstTurnTest, WindowTutorialSpokenTheFirstTurnsHesitationReminderComesAfterTheIntroduction) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    waitForTheFirstTurnsHesitationReminder(1);
}

// A card laid by the mouse while the introduction is still given (its first
// hint on the table): the introduction's last line, that a laid card can be
// taken back until the draw, comes while the card lies there, whole (written
// in its bubble, or spoken to its end), after the praise of the card; the
// reminder to draw still follows.
void WindowTutorialFirstTurnTest::layDuringTheIntroduction(int button) {
    ASSERT_NO_FATAL_FAILURE(openAtTheFirstTurn(button));
    ASSERT_TRUE(engine()->didShowHintForKey(kVNHHintIntroductionBasic));
    ASSERT_FALSE(engine()->didActivateHintForKey(kVNHHintIntroductionDetail3)) << "the introduction is over";
    const std::string line = textsOf({kVNHHintIntroductionDetail3}).front();
    const std::string part = std::string(kVNHHintIntroductionDetail3) + "_1";
    const size_t bubblesBefore = bubbles.size(), eventsBefore = audio->events.size();
    const auto seen = [&] {
        return std::find_if(bubbles.begin() + long(bubblesBefore), bubbles.end(),
                            [&](const SeenBubble& b) { return b.text == line; });
    };
    const auto heard = [&](const std::string& event) {
        return std::find(audio->events.begin() + long(eventsBefore), audio->events.end(), event + " " + part) !=
               audio->events.end();
    };
    ASSERT_TRUE(layTheLowestCard());
    ASSERT_TRUE(waitFor([&] { return currentHint() == kVNHHintDidPlayFirstCardInExpedition; }, 5)) << "no praise";
    ASSERT_TRUE(waitFor([&] { return button == 2 ? seen() != bubbles.end() && seen()->since >= 0 : heard("start"); }, 20))
        << "the introduction's last line did not come with the card";
    EXPECT_EQ(screen->turnMoment(), VNHTurnMoment::CardLaid);
    EXPECT_TRUE(engine()->didShowHintForKey(kVNHHintDidPlayFirstCardInExpedition));
    play(1.5);
    savePicture("WindowTutorial-" + modeName() + "-laid-during-the-introduction.png");
    ASSERT_TRUE(waitFor([&] { return currentHint() != kVNHHintIntroductionDetail3; }, 10));
    if (button == 2) {
        ASSERT_TRUE(seen() != bubbles.end());
        EXPECT_FALSE(seen()->cutShort);
        EXPECT_TRUE(seen()->onTop) << "covered";
        EXPECT_GE(seen()->standing(), 4.5) << "taken away early";
    } else {
        EXPECT_TRUE(heard("end")) << "not spoken to its end";
        EXPECT_FALSE(heard("stop")) << "cut short";
        EXPECT_TRUE(bubbles.empty());
    }
    ASSERT_TRUE(waitFor([&] { return currentHint() == kVNHHintDrawFromPile; }, 30)) << "no reminder to draw";
    EXPECT_EQ(screen->turnMoment(), VNHTurnMoment::CardLaid);
    EXPECT_TRUE(engine()->didShowHintForKey(kVNHHintIntroductionDetail3));
    expectNoHintOutOfItsMoment();
    expectNoBubbleOutsideTheWindow();
}

TEST_F(WindowTutorialFirstTurnTest, WindowTutorialWrittenACardLaidDuringTheIntroductionBringsItsLastLine) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    layDuringTheIntroduction(2);
}

TEST_F(WindowTutorialFirstTurnTest, WindowTutorialSpokenACardLaidDuringTheIntroductionBringsItsLastLine) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    layDuringTheIntroduction(1);
}

}  // namespace
