// A test driver, not part of the app: the app itself (the same start, run
// loop and quit as `expeditions` without a command) with a script that drives
// it through its own menus by mouse events put into SDL's event queue, for the
// window tests of quitting (tests/app) and the benchmark of the table waiting
// for its player (bench/idletable, the row "waiting", which says "waiting"
// and then "finger" as it gets there), and of the tester's bug-report form
// (tests/app, the row "ai-bug-report"). Three uses, each a process of its own
// in the app home $VNH_HOME, each after an optional leading --debug-aids
// (the developer's strips on, as `expeditions --debug-aids` has them):
//
//   app_driver --seed persona|near-end|online
//       no window: stores a game as a returning player would have it (a
//       running game against "AI:1" on the player's turn; the same a move
//       before its end; an online game against "bob" on the embedded game
//       service), marks the tutorial as offered, and prints "game <uuid>".
//   app_driver --row ROW [--game UUID]
//       the app, driven to the row's state (see addRow), then left running:
//       keeps the window's picture as ready.png in the home, prints "board
//       <text>" for the game on the table, or else for the stored game UUID,
//       then "ready". The test then closes the window or sends SIGTERM.
//   app_driver --resume UUID
//       the app, the game list, the game's row: prints "board <text>" for the
//       game the table shows, "colour-blind on|off" and "information-opened
//       yes|no" (the settings as stored)
//       and "crashed-before yes|no" (what the crash manager found of the
//       previous run), "listed <section>" (where the game list had the game:
//       0 online, 1 on this computer, 2 finished) and "waiting continue
//       on|off, next table <player id>|none" (the menu's Continue button and
//       next-table view), then quits itself as the app would
//       (Application::requestQuit).
//
//   app_driver --row ROW ... --hold-at terminate|exit|x-write
//       as --row, and once the quit is under way it holds: at "terminate"
//       while the app saves (its will-terminate notification), at "exit"
//       once the app is done and the process exits; at "x-write" it holds
//       before the quit, right after "ready", in the next write of requests
//       to the window's X connection (a frame on its way), before the bytes
//       reach the socket. It prints "held <point>" and waits for a line on
//       its standard input, so that a test can take the X server away, or
//       send signals, right there.
//   app_driver --row ROW ... --hold-at-x-request N
//       as --row, and counts the X requests on the window's connection from
//       the will-terminate notification on (the window's end among them);
//       at the N-th (N > 0) prints "held x-request N" and waits for a line
//       as above. Before "left ..." it prints "x-requests <count>".
//
// The row "ai-bug-report" (with --debug-aids) opens the stored game, unfolds
// the table's debug strip, opens the bug-report form with "AI bug" and
// presses its Send ("ai-bug-report-save": its Save); once the form is gone it
// prints "alert <title>" and "alert-message <message>" (line breaks as "\n")
// for the alert on top, or "alert none" when none shows.
//
// Every run ends with "left views <n> controllers <m>": what still existed
// of the screens once the process exited. A script that gets stuck prints
// "fail <step>", keeps the window's picture as failure.png in the home and
// quits with status 4.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App.h"
#include "XRequests.h"
#include "crash/BITCrashManager.h"
#include "model/VNHGamePlayer.h"
#include "model/VNHGameState.h"
#include "online/VNHAppDelegateServices.h"
#include "online/VNHGameCenterManager.h"
#include "online/VNHGameKitMatch.h"
#include "platform/base/AppHome.h"
#include "platform/base/CryptoLifetime.h"
#include "platform/base/Files.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gamekit/GameCenterViewController.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/TurnBasedMatch.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayerManager.h"
#include "platform/base/Bundle.h"
#include "platform/ui/AlertView.h"
#include "screens/DWKDebugButtonsView.h"
#include "screens/VNHAIBugReportingFormViewController.h"
#include "screens/VNHAvatarDialogView.h"
#include "screens/VNHDebuggingAids.h"
#include "screens/VNHEndOfGameScreens.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHMainViewController.h"
#include "screens/VNHNewGameTableViewController.h"
#include "screens/VNHOptionsViewController.h"
#include "screens/VNHResumeGameTableViewController.h"
#include "sdk/BITRazereManager.h"
#include "sound/VNHSoundManager.h"
#include "support/Sanitizers.h"
#include "table/VNHCardView.h"
#include "table/VNHDrawPileView.h"
#include "table/VNHGameViewController.h"
#include "table/VNHNextTableView.h"
#include "tutorial/VNHTutorialTextChatBubbleView.h"

using namespace platform::ui;
using platform::ui::sdl::WindowHost;

namespace {

// Seconds; only ends a stuck script, on a machine however busy (two cores
// beside a compile), and before the tests that read the script's lines give
// up on it (120 s). The sanitized build runs the same script a few times
// slower (the spoken tutorial's row has needed over 20 s there on a loaded
// machine).
constexpr double kScriptLimit = testsupport::kSanitizedBuild ? 90.0 : 60.0;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Tells the test where the app stands, then waits for its line on the
// standard input (or its end).
void holdFor(const std::string& point) {
    say("held " + point);
    char c = 0;
    while (::read(0, &c, 1) == 1 && c != '\n') {
    }
}

void reportXRequests() {
    std::printf("x-requests %ld\n", appdriver::xRequestsCounted());
    std::fflush(stdout);
}

void reportWhatIsLeft() {
    std::printf("left views %ld controllers %ld\n", View::liveCount(), ViewController::liveCount());
    std::fflush(stdout);
}

std::string cardText(const VNHCard* card) { return card ? card->identifier() : std::string("-"); }

std::string cardsText(const std::vector<const VNHCard*>& cards) {
    std::string out;
    for (const VNHCard* c : cards) {
        if (!out.empty()) out += ',';
        out += cardText(c);
    }
    return out.empty() ? "-" : out;
}

// The board as the table shows it: every seat's hand and expeditions, the
// discard piles, the draw pile, whose turn, and the moves made.
std::string boardText(const VNHGameState& game) {
    std::string out = game.UUID() + "@" + std::to_string(game.rematchID());
    for (const auto& seat : game.gamePlayers()) {
        out += " seat" + std::to_string(seat->playerIndex()) + " hand " + cardsText(seat->handCards());
        for (const auto& stack : seat->expeditions()) out += " e" + cardsText(stack.cards());
    }
    for (const auto& pile : game.expeditionDrawPiles()) out += " d" + cardsText(pile);
    out += " draw " + std::to_string(game.drawPile().size());
    out += " turn " + std::to_string(game.currentPlayer() ? game.currentPlayer()->playerIndex() : -1);
    out += " moves " + std::to_string(game.playLog().size());
    // A tutorial's progress: the hints shown so far.
    if (game.tutorialType()) out += " tutorial " + game.tutorialState().description();
    return out;
}

// --- Seeds ---

// The simplest legal move of the seat on turn: its first hand card laid if
// the rules let it, else discarded; a card from the draw pile.
bool playSimpleMove(VNHGameState& game) {
    const auto& seat = game.currentPlayer();
    if (!seat || game.drawPile().empty() || seat->handCards().empty()) return false;
    const VNHCard* card = seat->handCards().front();
    auto move = game.proposedMoveForPlayCard(card, seat);
    if (!move) move = game.proposedMoveForDiscardCard(card, seat);
    if (!move) return false;
    game.addCardDrawnToMoveIfNecessary(*move);
    return game.applyGameMove(*move, true);
}

bool myTurn(const VNHGameState& game) { return game.currentPlayer() && game.currentPlayer() == game.myGamePlayer(); }

std::shared_ptr<VNHGameState> seedGameAgainstPersona(bool nearTheEnd) {
    auto opponent = VNHPlayerManager::playerManager()->playerForPlayerID("AI:1");
    auto game = opponent ? VNHGameManager::gameManager()->persistentGameStateForNewAIGameAgainst(opponent) : nullptr;
    if (!game) return nullptr;
    for (int moves = 0; moves < 200; ++moves) {
        const bool done = nearTheEnd ? myTurn(*game) && game->drawPile().size() <= 2 : myTurn(*game) && moves >= 6;
        if (done) break;
        if (!playSimpleMove(*game)) return nullptr;
    }
    VNHGameState_storeIntoPersistentGame(*game);
    return game;
}

// Alice (the app's player) invites Bob on the embedded service; her manager's
// refresh deals the game into her store.
std::optional<std::string> seedOnlineGame(const std::shared_ptr<VNHGameCenterManager>& manager) {
    using namespace platform::gamekit;
    auto& loop = platform::RunLoop::main();
    GameKitSession::Configuration c = GameKitSession::configurationFromEnvironment();
    c.playerName = "bob";
    c.secretFile = platform::appHomeDirectory() + "/bob.secret";
    auto bob = GameKitSession::make(c);
    bool bobIn = false;
    bob->localPlayer()->authenticateWithCompletionHandler([&](std::optional<platform::Error>) { bobIn = true; });
    if (!loop.runUntil([&] { return bobIn; }, 30)) return std::nullopt;
    // Invitations go to friends: each asks the other.
    std::promise<bool> asked[2];
    manager->session()->localPlayer()->sendFriendRequest(bob->localPlayer()->playerID(),
                                                         [&](auto error) { asked[0].set_value(!error); });
    bob->localPlayer()->sendFriendRequest(manager->session()->localPlayer()->playerID(),
                                          [&](auto error) { asked[1].set_value(!error); });
    if (!asked[0].get_future().get() || !asked[1].get_future().get()) return std::nullopt;
    std::shared_ptr<TurnBasedMatch> made;
    MatchRequest request;
    request.playersToInvite = {bob->localPlayer()->playerID()};
    TurnBasedMatch::findMatchForRequest(request, [&](std::shared_ptr<TurnBasedMatch> m, std::optional<platform::Error>) {
        platform::dispatchAsyncMain([&, m] { made = m ? m : std::make_shared<TurnBasedMatch>(ServiceMatch{}, manager->session()); });
    });
    if (!loop.runUntil([&] { return made != nullptr; }, 30) || made->matchID().empty()) return std::nullopt;
    const std::string uuid = DWK_matchUUID(*made);
    std::optional<bool> refreshed;
    manager->refreshTurnBasedMatchesWithCompletionHandler([&](bool ok) { refreshed = ok; });
    const auto dealt = [&] {
        return refreshed && VNHGameManager::gameManager()->persistentGameForUUID(uuid, 0) &&
               VNHAppDelegateServices::shared()->networkActivityCount() <= 0 &&
               DWKGKTurnBasedMatchesRefreshRun::runsInProgress() == 0;
    };
    if (!loop.runUntil(dealt, 30)) return std::nullopt;
    bob->shutdown();
    return uuid;
}

int seed(const std::string& kind) {
    // The player signs in as at every start: the games are those of the
    // signed-in player.
    auto manager = VNHGameCenterManager::installSharedManagerIntoApp();
    std::optional<std::string> uuid;
    if (!platform::RunLoop::main().runUntil([&] { return manager->isLocalPlayerAuthenticated(); }, 30)) {
    } else if (kind == "online") {
        uuid = seedOnlineGame(manager);
    } else if (auto game = seedGameAgainstPersona(kind == "near-end")) {
        uuid = game->UUID();
    }
    if (!uuid) {
        say("fail seed " + kind);
        return 4;
    }
    // A returning player: the tutorial was offered before.
    platform::UserDefaults::standard().setBool(VNHUserDefaultsDidAskAboutTutorial, true);
    VNHAppDelegate::runQuitSteps(VNHAppDelegate::defaultQuitSteps());
    say("game " + *uuid);
    return 0;
}

// --- The script ---

// Steps run on a timer of the app's run loop, one after the other; a step
// answers true when it is done.
class Script {
public:
    using Step = std::function<bool()>;

    Script(VNHLaunchedApplication& app, WindowHost& host) : app_(app), host_(host) {}

    void add(std::string name, Step step) { steps_.push_back({std::move(name), std::move(step)}); }
    // Seconds the whole script may take (a row that waits for the table's own timers needs longer).
    void setLimit(double seconds) { limit_ = seconds; }
    void start() {
        started_ = platform::RunLoop::main().now();
        timer_ = platform::RunLoop::main().scheduleTimer(0.02, true, [this](platform::Timer&) { tick(); });
    }

    std::shared_ptr<VNHMainViewController> menu() const { return app_.mainViewController; }
    std::shared_ptr<VNHGameViewController> table() const { return menu() ? menu()->currentGameViewController() : nullptr; }

    // The controller shown in the header container the menu presents.
    std::shared_ptr<ViewController> contained() const {
        auto container = std::dynamic_pointer_cast<VNHHeaderContainerViewController>(menu()->presentedViewController());
        if (!container || container->presentedViewController()) return nullptr;
        return container->containedViewController();
    }

    // --- Mouse (window pixels from screen points) ---
    void push(WindowHost::MouseAction action, Point p) {
        const Point origin = host_.screenPointForWindowPixel(0, 0);
        const Point far = host_.screenPointForWindowPixel(1000, 1000);
        const int x = int((p.x - origin.x) * 1000 / (far.x - origin.x));
        const int y = int((p.y - origin.y) * 1000 / (far.y - origin.y));
        host_.pushMouseEvent(action, x, y);
    }
    static Point middleOf(const View& view) {
        const Rect f = view.superview()->convertRect(view.frame(), nullptr);
        return Point{f.midX(), f.midY()};
    }
    // Whether a touch at the view's middle reaches it (nothing fading in over
    // it). A table picks a row by the touch's place: for a cell, reaching its
    // table there is enough.
    static bool reachable(const ViewRef& view) {
        auto window = view ? view->window() : nullptr;
        if (!window) return false;
        auto hit = window->hitTest(middleOf(*view), nullptr);
        const ViewRef target = std::dynamic_pointer_cast<TableViewCell>(view) ? view->superview() : view;
        return hit && target && hit->isDescendantOfView(target.get());
    }
    // Steps of a click on the view, once a touch reaches it.
    void click(const std::string& name, std::function<ViewRef()> view) {
        auto at = std::make_shared<Point>();
        add("reach " + name, [view, at] {
            auto v = view();
            if (!reachable(v)) return false;
            *at = middleOf(*v);
            return true;
        });
        add("press " + name, [this, at] {
            push(WindowHost::MouseAction::Press, *at);
            return true;
        });
        add("release " + name, [this, at] {
            push(WindowHost::MouseAction::Release, *at);
            return true;
        });
    }
    // Steps of a card drawn slowly from its place to the point (both known
    // only once the steps run); `release` lets go of it there.
    void drag(std::shared_ptr<Point> from, std::shared_ptr<Point> to, bool release) {
        add("press card", [this, from] {
            push(WindowHost::MouseAction::Press, *from);
            return true;
        });
        auto step = std::make_shared<int>(0);
        add("drag card", [this, from, to, step] {
            const double f = double(++*step) / 12;
            push(WindowHost::MouseAction::Drag, Point{from->x + (to->x - from->x) * f, from->y + (to->y - from->y) * f});
            return *step >= 12;
        });
        if (release)
            add("release card", [this, to] {
                push(WindowHost::MouseAction::Release, *to);
                return true;
            });
    }
    // Waits until the table waits for the player's move, then notes where a
    // hand card can be taken: a card that may be laid when `playable`.
    void waitForMyTurn(std::shared_ptr<Point> card, std::shared_ptr<bool> playable) {
        add("my turn", [this, card, playable] {
            auto screen = table();
            if (!screen || !screen->gameFlowController()) return false;
            auto game = screen->gameFlowController()->gameState();
            if (!myTurn(*game) || screen->isInOpponentMoveAnimation() || screen->currentProposedMove() ||
                screen->handcardViews().size() != 8)
                return false;
            for (bool wantPlayable : {true, false})
                for (const auto& v : screen->handcardViews()) {
                    if (screen->canPlayCard(v->card()) != wantPlayable || !reachable(v)) continue;
                    *card = middleOf(*v);
                    *playable = wantPlayable;
                    return true;
                }
            return false;
        });
    }
    // A whole own move: a card up into the tracks or onto the discard row,
    // then the draw pile.
    void playOneMove() {
        auto card = std::make_shared<Point>();
        auto playable = std::make_shared<bool>(false);
        waitForMyTurn(card, playable);
        auto target = std::make_shared<Point>();
        add("aim", [card, playable, target] {
            *target = Point{card->x, *playable ? 220.0 : 400.0};
            return true;
        });
        drag(card, target, true);
        click("draw pile", [this]() -> ViewRef {
            auto screen = table();
            return screen && screen->currentProposedMove() ? ViewRef(screen->drawPileView()) : nullptr;
        });
    }

    // The window's picture, in the app home.
    void savePicture(const std::string& name) {
        if (auto picture = host_.compositor().snapshot())
            if (auto png = picture->pngData()) platform::writeFileAtomically(platform::appHomeDirectory() + "/" + name, *png);
    }

    void sayBoard(const std::string& storedUUID) {
        if (auto screen = table(); screen && screen->gameFlowController()) {
            say("board " + boardText(*screen->gameFlowController()->gameState()));
            return;
        }
        auto game = storedUUID.empty() ? nullptr : VNHGameManager::gameManager()->runningGameStateForUUID(storedUUID);
        say("board " + (game ? boardText(*game) : std::string("none")));
    }

private:
    void tick() {
        if (platform::RunLoop::main().now() - started_ > limit_) {
            // What the window showed, for the one who looks into the failure.
            savePicture("failure.png");
            say("fail " + (next_ < steps_.size() ? steps_[next_].first : std::string("end")));
            timer_->invalidate();
            Application::sharedApplication().requestQuit(4);
            return;
        }
        if (next_ >= steps_.size()) {
            timer_->invalidate();
            return;
        }
        if (steps_[next_].second()) ++next_;
    }

    VNHLaunchedApplication& app_;
    WindowHost& host_;
    std::vector<std::pair<std::string, Step>> steps_;
    size_t next_ = 0;
    double started_ = 0;
    double limit_ = kScriptLimit;
    platform::TimerRef timer_;
};

bool hasAnimatedBubble(const ViewRef& view) {
    if (!view) return false;
    if (std::dynamic_pointer_cast<VNHTutorialTextChatBubbleView>(view) && !view->layer()->animationKeys().empty())
        return true;
    for (const auto& sub : view->subviews())
        if (hasAnimatedBubble(sub)) return true;
    return false;
}

ViewRef tutorialOfferButton(const Script& script, int which) {
    auto presented = script.menu()->presentedViewController();
    if (!presented) return nullptr;
    for (const auto& v : presented->view()->subviews())
        if (auto dialog = std::dynamic_pointer_cast<VNHAvatarDialogView>(v))
            return which == 1 ? ViewRef(dialog->o_button1View.lock()) : ViewRef(dialog->o_button2View.lock());
    return nullptr;
}

// The button of the table's debug strip with the title, once the strip shows it.
ViewRef debugStripButton(const Script& script, const std::string& title) {
    auto screen = script.table();
    if (!screen || !screen->isViewLoaded()) return nullptr;
    for (const auto& view : screen->view()->subviews())
        if (auto strip = std::dynamic_pointer_cast<DWKDebugButtonsView>(view))
            for (const auto& element : strip->elementsArray())
                if (auto button = std::dynamic_pointer_cast<Button>(element);
                    button && !button->isHidden() && button->currentTitle() == title)
                    return button;
    return nullptr;
}

std::shared_ptr<VNHAIBugReportingFormViewController> bugReportForm(const Script& script) {
    auto screen = script.table();
    return screen ? std::dynamic_pointer_cast<VNHAIBugReportingFormViewController>(screen->presentedViewController())
                  : nullptr;
}

std::string oneLine(std::string text) {
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.replace(at, 1, "\\n");
    return text;
}

// The setting the table sets once the opponent's information is opened.
constexpr const char* kInformationOpenedKey = "GameViewControllerPlayerDidPressInformationButton";

// The rows of the quit tests: how the app gets there from its menu.
void addRow(Script& s, const std::string& row, const std::string& storedUUID, bool& known,
            const std::shared_ptr<long>& listedIn = nullptr) {
    known = true;
    s.add("menu", [&s] {
        auto menu = s.menu();
        return menu && menu->isViewLoaded() && menu->view()->window() && menu->buttonGroupView()->alpha() == 1.0 &&
               VNHGameCenterManager::sharedManagerIfMade() &&
               VNHGameCenterManager::sharedManagerIfMade()->isLocalPlayerAuthenticated();
    });
    if (row == "menu") {
    } else if (row == "opponents") {
        s.click("new game", [&s] { return ViewRef(s.menu()->newGameButton()); });
        s.add("opponent list", [&s] {
            auto list = std::dynamic_pointer_cast<VNHNewGameTableViewController>(s.contained());
            return list && list->tableView()->cellForRowAtIndexPath(IndexPath{0, 0}) != nullptr;
        });
    } else if (row == "drag" || row == "info" || row == "opponent-move" || row == "end-sheet" || row == "waiting") {
        s.click("continue", [&s] { return ViewRef(s.menu()->resumeGameButton()); });
        if (row == "info") {
            // The opponent's information opened a moment before the quit: the
            // setting that notes it is kept only by the quit's own save.
            auto card = std::make_shared<Point>();
            auto playable = std::make_shared<bool>(false);
            s.waitForMyTurn(card, playable);
            s.click("information button", [&s]() -> ViewRef { return s.table()->o_infoButton.lock(); });
            s.add("information shown", [&s] {
                return s.table()->currentGameEndAndInformationView() &&
                       platform::UserDefaults::standard().boolForKey(kInformationOpenedKey);
            });
        } else if (row == "drag") {
            auto card = std::make_shared<Point>();
            auto playable = std::make_shared<bool>(false);
            s.waitForMyTurn(card, playable);
            s.drag(card, std::make_shared<Point>(Point{160, 300}), false);
        } else if (row == "waiting") {
            // The table waiting for a player who hesitates: "waiting" once the
            // hand is open, then "finger" once the help over the hand pulses
            // (a new player's help comes after 14 s). The app is left running.
            s.setLimit(kScriptLimit + 20);
            auto card = std::make_shared<Point>();
            auto playable = std::make_shared<bool>(false);
            s.waitForMyTurn(card, playable);
            s.add("waiting", [] {
                say("waiting");
                return true;
            });
            s.add("finger", [&s] {
                auto finger = s.table()->helpPlayCardMoveImageView();
                if (!finger || finger->alpha() <= 0 || !finger->layer()->animationForKey("pulse")) return false;
                say("finger");
                return true;
            });
        } else if (row == "opponent-move") {
            s.playOneMove();
            s.add("opponent's move", [&s] { return s.table() && s.table()->isInOpponentMoveAnimation(); });
        } else {
            s.playOneMove();
            s.add("sheet drawing its graph", [] {
                auto sheet = VNHCurrentEndOfGameSheet();
                return sheet && sheet->window() && sheet->animationState() == VNHGameEndAnimationStateRunning;
            });
        }
    } else if (row == "ai-bug-report" || row == "ai-bug-report-save") {
        const bool save = row == "ai-bug-report-save";
        s.click("continue", [&s] { return ViewRef(s.menu()->resumeGameButton()); });
        // The strip is folded away at first: "Show" unfolds it.
        s.click("debug strip", [&s] { return debugStripButton(s, "Show"); });
        s.click("AI bug", [&s] { return debugStripButton(s, "AI bug"); });
        const std::string title = platform::Bundle::main().localizedString(save ? "BUG_REPORT_SAVE" : "BUG_REPORT_SEND");
        s.click(save ? "Save" : "Send", [&s, title]() -> ViewRef {
            auto form = bugReportForm(s);
            if (!form || !form->isViewLoaded() || !form->view()->window()) return nullptr;
            for (const auto& view : form->view()->subviews())
                if (auto button = std::dynamic_pointer_cast<Button>(view); button && button->currentTitle() == title)
                    return button;
            return nullptr;
        });
        // The form closes on a written mail or report; what the tester is told stays.
        s.add("form gone", [&s] { return s.table() && !s.table()->presentedViewController(); });
        s.add("alert settled", [] {
            auto alert = AlertView::topAlertView();
            if (!alert) return true;
            auto panel = alert->panelView();
            return panel && panel->layer()->animationKeys().empty() && Script::reachable(alert->buttonViewAtIndex(0));
        });
        s.add("alert", [] {
            auto alert = AlertView::topAlertView();
            say("alert " + (alert ? oneLine(alert->title()) : std::string("none")));
            if (alert) say("alert-message " + oneLine(alert->message()));
            return true;
        });
    } else if (row == "tutorial-read" || row == "tutorial-listen") {
        const int button = row == "tutorial-read" ? 2 : 1;
        s.click("new game", [&s] { return ViewRef(s.menu()->newGameButton()); });
        s.click("tutorial offer", [&s, button] { return tutorialOfferButton(s, button); });
        if (button == 2) {
            s.add("bubble sliding in", [&s] { return s.table() && hasAnimatedBubble(s.table()->view()); });
        } else {
            s.add("voice", [&s] {
                auto sound = VNHSoundManager::sharedSoundManagerIfMade();
                return s.table() && s.table()->view()->window() && sound && sound->currentVoiceOverName() &&
                       *sound->currentVoiceOverName() != "TutorialDialog";
            });
        }
    } else if (row == "options") {
        // The colour-blind box ticked a moment before the quit: only the
        // quit's own save of the settings keeps it.
        s.click("options", [&s] { return ViewRef(s.menu()->optionsButton()); });
        const auto options = [&s] { return std::dynamic_pointer_cast<VNHOptionsViewController>(s.menu()->optionsViewController()); };
        s.click("colour-blind box", [options]() -> ViewRef {
            auto panel = options();
            return panel && panel->isViewLoaded() ? ViewRef(panel->O_colorBlindCheckboxButton()) : nullptr;
        });
        s.add("box ticked", [options] {
            auto panel = options();
            return panel && panel->O_colorBlindCheckboxButton()->isSelected();
        });
    } else if (row == "manual" || row == "about") {
        if (row == "manual")
            s.click("manual", [&s] { return ViewRef(s.menu()->manualButton()); });
        else
            s.click("about", [&s] { return ViewRef(s.menu()->infoButton()); });
        s.add("page", [&s] { return s.contained() != nullptr; });
    } else if (row == "achievements") {
        s.click("achievements", [&s] { return ViewRef(s.menu()->achievementsButton()); });
        s.add("achievements screen", [&s] {
            return std::dynamic_pointer_cast<platform::gamekit::GameCenterViewController>(
                       s.menu()->presentedViewController()) != nullptr;
        });
    } else if (row == "online") {
        s.click("game list", [&s] { return ViewRef(s.menu()->gameListButton()); });
        // Looked up afresh each time: the list reloads as the service's news comes in.
        s.click("the game's row", [&s, storedUUID, listedIn]() -> ViewRef {
            auto list = std::dynamic_pointer_cast<VNHResumeGameTableViewController>(s.contained());
            if (!list) return nullptr;
            for (long section = 0; section < 4; ++section)
                for (long row = 0; auto game = list->persistentGameObjectAtIndexPath(IndexPath{section, row}); ++row)
                    if (game->uniqueIdentifier() == storedUUID) {
                        if (listedIn) *listedIn = section;
                        return list->tableView()->cellForRowAtIndexPath(IndexPath{section, row});
                    }
            return nullptr;
        });
        s.add("online table", [&s] { return s.table() && s.table()->view()->window(); });
    } else {
        known = false;
    }
}

struct Options {
    std::string seed, row, game, resume, holdAt;
    long holdAtXRequest = -1;  // -1: not counted
    bool debugAids = false;
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    // As the app takes it: first, and on its own.
    o.debugAids = argc >= 2 && std::strcmp(argv[1], "--debug-aids") == 0;
    if (o.debugAids) {
        --argc;
        ++argv;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--seed") o.seed = v;
        else if (a == "--row") o.row = v;
        else if (a == "--game") o.game = v;
        else if (a == "--resume") o.resume = v;
        else if (a == "--hold-at" && (v == "terminate" || v == "exit" || v == "x-write")) o.holdAt = v;
        else if (a == "--hold-at-x-request") o.holdAtXRequest = std::atol(v.c_str());
        else return std::nullopt;
    }
    if (argc % 2 == 0 || (o.seed.empty() && o.row.empty() && o.resume.empty())) return std::nullopt;
    return o;
}

}  // namespace

// As the app does, before libssl's initialiser sets OpenSSL up.
__attribute__((used, section(".preinit_array"))) void (*const kKeepCryptoStateUntilExit)() =
    platform::keepCryptoStateUntilExit;

int main(int argc, char** argv) {
    platform::RunLoop::main().adoptCurrentThread();
    // Registered first, so it runs after everything else the exit runs.
    std::atexit(reportWhatIsLeft);
    auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: app_driver [--debug-aids] --seed KIND | --row ROW [--game UUID] | --resume UUID\n");
        return 2;
    }
    if (options->debugAids) VNHDebuggingAids::setEnabled(true);
    if (!options->seed.empty()) return seed(options->seed);
    // Registered after the report of what is left: runs before it.
    if (options->holdAtXRequest >= 0) std::atexit(reportXRequests);
    if (options->holdAt == "exit") std::atexit([] { holdFor("exit"); });
    std::unique_ptr<Script> script;
    return runApp({}, [&](VNHLaunchedApplication& app, WindowHost& host) {
        script = std::make_unique<Script>(app, host);
        Script& s = *script;
        if (!options->resume.empty()) {
            const std::string uuid = options->resume;
            options->game = uuid;
            bool known = false;
            auto listedIn = std::make_shared<long>(-1);
            addRow(s, "online", uuid, known, listedIn);
            // The game list's row opened the game: the board before anything moves on.
            s.add("resumed", [&s, uuid, listedIn] {
                auto screen = s.table();
                if (!screen || !screen->gameFlowController() || screen->gameFlowController()->gameState()->UUID() != uuid)
                    return false;
                s.sayBoard(uuid);
                say(std::string("colour-blind ") +
                    (platform::UserDefaults::standard().boolForKey(VNHUserDefaultsColorblindMode) ? "on" : "off"));
                say(std::string("information-opened ") +
                    (platform::UserDefaults::standard().boolForKey(kInformationOpenedKey) ? "yes" : "no"));
                auto crash = std::dynamic_pointer_cast<BITCrashManager>(BITRazereManager::sharedRazereManager()->crashManager());
                say(std::string("crashed-before ") + (crash && crash->didCrashInLastSession() ? "yes" : "no"));
                say("listed " + std::to_string(*listedIn));
                auto next = s.menu()->nextTableView();
                say(std::string("waiting continue ") + (s.menu()->resumeGameButton()->isEnabled() ? "on" : "off") +
                    ", next table " + (next && next->player() ? next->player()->playerID() : std::string("none")));
                Application::sharedApplication().requestQuit(0);
                return true;
            });
        } else {
            bool known = false;
            addRow(s, options->row, options->game, known);
            if (!known) {
                say("fail unknown row " + options->row);
                Application::sharedApplication().requestQuit(2);
                return;
            }
            s.add("ready", [&s, game = options->game, hold = options->holdAt] {
                s.savePicture("ready.png");
                s.sayBoard(game);
                say("ready");
                if (hold == "x-write" && !appdriver::holdNextXWrite([] { holdFor("x-write"); }))
                    say("fail no X connection to hold a write on");
                return true;
            });
        }
        // The quit's own steps begin: saving, the screens' end, the window's.
        platform::NotificationCenter::defaultCenter().addObserver(
            &s, platform::ui::kApplicationWillTerminateNotification, nullptr,
            [hold = options->holdAt, requests = options->holdAtXRequest](const platform::Notification&) {
                if (requests >= 0 &&
                    !appdriver::countXRequests(requests, [](long n) { holdFor("x-request " + std::to_string(n)); }))
                    say("fail no X connection to count on");
                if (hold == "terminate") holdFor("terminate");
            });
        s.start();
    });
}
