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
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "platform/audio/AudioOutput.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/base/Bundle.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/sdl/WindowHost.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerIDs.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHApplicationLaunch.h"
#include "screens/VNHAvatarDialogView.h"
#include "screens/VNHEndOfGameScreens.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHNewGameTableViewController.h"
#include "table/TableWindowDriver.h"
#include "table/VNHPlayerPictures.h"
#include "tutorial/TutorialTestSupport.h"
#include "tutorial/VNHTutorialGameScreenHooks.h"
#include "tutorial/VNHTutorialTextChatBubbleView.h"
#include "tutorial/VNHTutorialViewController.h"

using namespace platform::ui;
using platform::ui::sdl::WindowHostOptions;

namespace {

// The silent output, noting each voice-over part (a sound decoded from a file
// "<hint>_<n>.m4a") as it starts, ends or is stopped.
class NotingAudioOutput : public platform::AudioOutput {
public:
    void start(const std::shared_ptr<platform::AudioVoice>& voice, int64_t frame) override {
        const std::string part = partName(*voice);
        if (!part.empty()) {
            events.push_back("start " + part);
            auto ended = voice->onEnd;
            voice->onEnd = [this, part, ended] {
                events.push_back("end " + part);
                if (ended) ended();
            };
        }
        inner_.start(voice, frame);
    }
    int64_t stop(platform::AudioVoice& voice) override {
        const std::string part = partName(voice);
        if (!part.empty()) events.push_back("stop " + part);
        return inner_.stop(voice);
    }
    int64_t position(const platform::AudioVoice& voice) const override { return inner_.position(voice); }
    size_t runningVoiceCount() const override { return inner_.runningVoiceCount(); }
    bool isDevice() const override { return false; }
    std::string name() const override { return "noting"; }

    std::vector<std::string> events;

private:
    static std::string partName(const platform::AudioVoice& voice) {
        if (!voice.buffer || voice.buffer->source.empty()) return {};
        const std::string stem = std::filesystem::path(voice.buffer->source).stem().string();
        return stem.rfind("kVNH", 0) == 0 || stem.rfind("TutorialDialog", 0) == 0 ? stem : std::string();
    }
    platform::NullAudioOutput inner_;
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
            if (++frames_ % 2 == 0) host->presentFrame();
            watch();
        }
    }
    bool waitFor(const std::function<bool()>& done, double guardSeconds = 30) {
        for (double t = 0; t < guardSeconds; t += 0.05) {
            if (done()) return true;
            play(0.05);
        }
        return done();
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
        for (const auto& v : screen->view()->subviews()) {
            auto bubble = std::dynamic_pointer_cast<VNHTutorialTextChatBubbleView>(v);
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
            auto& seen = bubbles.back();
            const double now = platform::RunLoop::main().now();
            if (seen.since < 0) seen.since = now;
            seen.until = now;
            const Point middle = label->convertPoint(Point{label->bounds().midX(), label->bounds().midY()}, nullptr);
            const auto hit = app.window->hitTest(middle, nullptr, LayerTree::Presentation);
            seen.onTop = seen.onTop || (hit && (hit == bubble || hit->isDescendantOfView(bubble.get())));
        }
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

    // The local seat's turns by the script, with the mouse, until the game
    // has ended: the player takes a few seconds over each step, as a learner
    // reading the hints does.
    void playTheGame() {
        int turns = 0;
        for (int guard = 0; guard < 3000 && !game->roundFinished(); ++guard) {
            const auto& hand = screen->handcardViews();
            const bool myMove = game->currentPlayer() == game->myGamePlayer() && !screen->isInOpponentMoveAnimation() &&
                                !screen->currentProposedMove() && hand.size() == 8 &&
                                std::all_of(hand.begin(), hand.end(), [](const auto& v) { return v->isUserInteractionEnabled(); });
            if (!myMove) {
                play(0.2);
                continue;
            }
            // The first turn is taken slowly: the tutor's advice for it comes in meanwhile.
            play(turns == 0 ? 14 : 6);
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
                << "turn " << turns << ": " << move.handcard()->identifier();
            play(8);
            const Rect pile = screen->drawPileView()->frame();
            click(Point{pile.midX(), std::min(pile.midY(), 560.0)});
            ASSERT_EQ(game->playLog().size(), before + 1) << "the draw pile click ended no turn";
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
    std::string modeName() const {
        return std::string(game && game->tutorialType() == TutorialTypeListen ? "spoken" : "written") +
               (language_ == "en" ? "" : "-" + language_);
    }

    std::unique_ptr<testsupport::TempHome> home;
    std::shared_ptr<NotingAudioOutput> audio = std::make_shared<NotingAudioOutput>();
    VNHLaunchedApplication app;
    std::shared_ptr<VNHGameViewController> screen;
    std::shared_ptr<VNHGameState> game;
    std::vector<SeenBubble> bubbles;
    std::vector<SeenPulse> pulses;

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
    std::map<std::string, size_t> openPulse_;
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
// shown in its bubble, whole, in place and on top.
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

    // The hints that name a help graphic made it pulse: laying a card while
    // the hand waits, drawing once a card is laid. The chat runs on from the
    // introduction into the first card's hint without a pulse of its own (the
    // next hint pulses the hand).
    expectTheNamedHelpPulsed({kVNHHintIntroductionFirstCard});
}

TEST_F(WindowTutorialTest, WindowTutorialWrittenShowsEveryHintWholeAtTheTable) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    readTheWholeGame("en");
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
}

TEST_F(WindowTutorialTest, WindowTutorialSpokenPlaysEveryVoiceOverAndPulsesItsHelp) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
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
}

}  // namespace
