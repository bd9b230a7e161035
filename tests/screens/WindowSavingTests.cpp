// The player's games on a real disk, with the real app in a window of the
// test's own X server:
// - moves made while the disk is full are saved once space returns, whether
//   the player then quits or the process is killed, and the player is told
//   both that the games are not saved and that they are saved again;
// - at the start, the player is told of saved games the app cannot use (a
//   damaged store moved aside, a store it may not write), and nothing of
//   them is lost;
// - a second copy of the app on the same home refuses to start, with one
//   message, and changes nothing in the home.
// The app runs in a child process (this executable again, in a child role)
// so that the disk can fill under it and a kill -9 can end it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "platform/audio/AudioOutput.h"
#include "platform/base/AppHome.h"
#include "platform/base/Bundle.h"
#include "platform/base/Dispatch.h"
#include "platform/store/PersistentStore.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameManager.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHApplicationLaunch.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHResumeGameTableViewController.h"
#include "table/TableWindowDriver.h"
#include "table/VNHDrawPileView.h"
#include "table/VNHGameViewController.h"
#include "support/StoreFaults.h"
#include "support/TestSupport.h"
#include "XWindowOfTheApp.h"

extern char** environ;

using namespace platform::ui;
using platform::ui::sdl::WindowHost;
using platform::ui::sdl::WindowHostOptions;

namespace {

namespace fs = std::filesystem;

// File descriptors of the child's command and answer lines.
constexpr int kCommandFd = 3;
constexpr int kAnswerFd = 4;

std::string hex(const platform::Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

// --- The children: the app in a window, answering the parent ---

// The app as the process starts it, in a window of the parent's X server,
// talking to the parent one line per command:
//   "alert"   the alert on top: "<title>|<message>" (or the one the player
//             answered to play on since the last "alert"), or "none"
//   "dismiss" its button, clicked where it is drawn
//   "picture NAME"  a picture of the window into the test's artifacts (or
//             to NAME itself, a whole path): "taken" once it is written
//   "quit"    the app's termination path, then exit 0 (as a closed window ends)
// Between commands the run loop goes on (timers fire, saves are retried).
class ChildApp : public tabletest::WindowDriverTest {
public:
    void TestBody() override {}

protected:
    // `signedIn`: and waits until the player is signed in to the game service.
    bool launch(bool signedIn = true) {
        SetUp();
        platform::AudioOutput::useNullOutput();
        setenv("SDL_VIDEODRIVER", "x11", 1);
        Screen::mainScreen().resetToDefaultProfile();
        Application::sharedApplication().resetForTesting();
        std::string error;
        host = WindowHost::create(WindowHostOptions{false, "saving", 320, 568, 1.0 / 60, false}, &error);
        if (!host) return fail("no window: " + error);
        app = VNHLaunchApplication({});
        if (!app.mainViewController) return fail("no menu");
        if (signedIn && !stepUntil([] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); }))
            return fail("not signed in");
        return true;
    }
    // The parent's commands until it says "quit" (0) or goes away (3);
    // `more` answers the commands of the child's own (false: not one of them).
    int serve(const std::function<bool(const std::string&)>& more = nullptr) {
        for (;;) {
            const std::string command = nextCommand();
            if (command.empty()) return 3;  // the parent went away
            if (more && more(command)) continue;
            if (command == "alert") {
                // One that is about to come (posted on the main loop) counts too.
                if (metAlert_.empty()) stepUntil([] { return AlertView::topAlertView() != nullptr; }, 2);
                auto alert = AlertView::topAlertView();
                answer(alert ? alert->title() + "|" + alert->message() : metAlert_.empty() ? "none" : metAlert_);
                metAlert_.clear();
            } else if (command == "dismiss") {
                auto alert = AlertView::topAlertView();
                if (!alert) return fail("no alert to dismiss");
                auto button = alert->buttonViewAtIndex(0);
                if (button) clickMiddleOf(button);
                if (!stepUntil([&] { return AlertView::topAlertView() != alert; }, 5)) return fail("the alert stays");
                answer("dismissed");
            } else if (command.rfind("picture ", 0) == 0) {
                for (int i = 0; i < 12; ++i) step(0.05);
                const std::string name = command.substr(8);
                answer(savePicture(name) ? "taken" : "failed to write the picture " + name);
            } else if (command == "quit") {
                // What a closed window does: the run loop ends, then the app
                // terminates.
                Application::sharedApplication().terminate();
                std::_Exit(0);
            } else {
                return fail("no command " + command);
            }
        }
    }
    int fail(const std::string& why) {
        answer("failed " + why);
        return 1;
    }
    void answer(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(kAnswerFd, text.data(), text.size()) != ssize_t(text.size())) std::_Exit(4);
    }
    bool stepUntil(const std::function<bool()>& done, double guardSeconds = 60) {
        return WindowDriverTest::stepUntil(done, guardSeconds);
    }
    void clickMiddleOf(const ViewRef& view) {
        const Rect f = view->superview()->convertRect(view->frame(), nullptr);
        click(Point{f.midX(), f.midY()});
    }

    // An alert in the way of play is read, then answered, as a player would.
    bool answerAlertInTheWay() {
        for (int answered = 0; answered < 5; ++answered) {
            auto alert = AlertView::topAlertView();
            if (!alert) return true;
            metAlert_ = alert->title() + "|" + alert->message();
            auto button = alert->buttonViewAtIndex(0);
            if (!button) return false;
            clickMiddleOf(button);
            if (!stepUntil([&] { return AlertView::topAlertView() != alert; }, 5)) return false;
        }
        return false;
    }

    VNHLaunchedApplication app;

private:
    std::string metAlert_;
    // The next command; the app keeps running while none has come.
    std::string nextCommand() {
        std::string line;
        for (;;) {
            pollfd fd{kCommandFd, POLLIN, 0};
            if (::poll(&fd, 1, 20) == 1) {
                char c;
                if (::read(kCommandFd, &c, 1) != 1) return "";
                if (c == '\n') return line;
                line += c;
                continue;
            }
            step(0.05);
        }
    }
};

// Plays a game against a persona, opened from the menu's Continue, through
// the window's mouse events. Its own command:
//   "play N"  N own moves (the persona answers each); answers
//             "<moves in the log> <the game's record, hex>"
class SavingPlayer : public ChildApp {
public:
    int run() {
        platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
        if (!launch()) return 1;
        auto menu = app.mainViewController;
        // A game against a persona, stored as the new-game screen stores it.
        auto stored = VNHGameManager::gameManager()->persistentGameStateForNewAIGameAgainst(
            VNHPlayerManager::playerManager()->playerForPlayerID("AI:1"));
        VNHGameManager::gameManager()->saveChanges();
        if (!stepUntil([&] { return menu->resumeGameButton()->isEnabled() && menu->buttonGroupView()->alpha() == 1.0; }))
            return fail("nothing to continue");
        clickMiddleOf(menu->resumeGameButton());
        if (!stepUntil([&] { return (screen = menu->currentGameViewController()) != nullptr; })) return fail("no table");
        if (!stepUntil([&] { return myTurn(); })) return fail("never my turn");
        answer("ready");
        return serve([&](const std::string& command) {
            if (command.rfind("play ", 0) != 0) return false;
            const int moves = std::atoi(command.c_str() + 5);
            for (int i = 0; i < moves; ++i)
                if (!playOneMove()) {
                    answer("failed a move");
                    return true;
                }
            auto game = screen->gameFlowController()->gameState();
            answer(std::to_string(game->playLog().size()) + " " +
                   hex(game->binaryRepresentation().value_or(platform::Bytes{})));
            return true;
        });
    }

private:
    bool myTurn() {
        auto game = screen->gameFlowController()->gameState();
        return game->currentPlayer() == game->myGamePlayer() && !screen->isInOpponentMoveAnimation() &&
               !screen->currentProposedMove() && screen->handcardViews().size() == 8 &&
               (reachableCard(*screen, true).first || reachableCard(*screen, false).first);
    }
    // One move with the mouse: a card up into the tracks or onto the discard
    // row, a click on the draw pile; then the persona's answer.
    bool playOneMove() {
        if (!answerAlertInTheWay()) return false;
        if (!stepUntil([&] { return myTurn(); })) return false;
        auto game = screen->gameFlowController()->gameState();
        const size_t before = game->playLog().size();
        auto found = reachableCard(*screen, true);
        if (!found.first) found = reachableCard(*screen, false);
        const auto [card, at] = found;
        if (!card) return false;
        const bool playing = screen->canPlayCard(card->card());
        drag(at, Point{at.x, playing ? 220.0 : 400.0});
        step(0.5);
        const Rect pile = screen->drawPileView()->frame();
        click(Point{pile.midX(), std::min(pile.midY(), 560.0)});
        return stepUntil([&] { return game->playLog().size() >= before + 2 && myTurn(); });
    }

    std::shared_ptr<VNHGameViewController> screen;
};

// Starts the app and stops at the menu, for the parent to see what the app
// says of the saved games. $VNH_TEST_FULL_DISK: the store's disk is full from
// the start (no file of it may grow). Its own command:
//   "games"   the menu's Continue ("continue on|off"), then the game list
//             opened from the menu: each row as "<section>:<uuid>@<rematch id>"
//             (0 online, 1 on this computer, 2 finished), after "|"
class StartingApp : public ChildApp {
public:
    int run() {
        // The app as a user who may not write its documents folder (root
        // may write anywhere).
        if (std::getenv("VNH_TEST_AS_NOBODY") && !testsupport::becomeNobody()) return fail("cannot become nobody");
        std::optional<testsupport::FullDisk> disk;
        if (std::getenv("VNH_TEST_FULL_DISK")) {
            disk.emplace();
            disk->setFull(true);
        }
        // Another holder of the store is known at once, not after 5 s.
        platform::PersistentStore::setBusyTimeout(0.05);
        // Whether the player gets signed in is not the question here (a
        // documents folder the app may not write holds the game service's file).
        if (!launch(false)) return 1;
        auto menu = app.mainViewController;
        if (!stepUntil([&] { return menu->buttonGroupView()->alpha() == 1.0; })) return fail("no menu");
        // What the store had to say arrives on the main loop; give it a moment.
        stepUntil([] { return AlertView::topAlertView() != nullptr; }, 2);
        answer("ready");
        return serve([&](const std::string& command) {
            if (command != "games") return false;
            answer(gameList());
            return true;
        });
    }

private:
    std::string gameList() {
        auto menu = app.mainViewController;
        std::string shown = std::string("continue ") + (menu->resumeGameButton()->isEnabled() ? "on" : "off") + "|";
        clickMiddleOf(menu->gameListButton());
        std::shared_ptr<VNHResumeGameTableViewController> list;
        if (!stepUntil([&] {
                auto container = std::dynamic_pointer_cast<VNHHeaderContainerViewController>(menu->presentedViewController());
                list = container ? std::dynamic_pointer_cast<VNHResumeGameTableViewController>(
                                       container->containedViewController())
                                 : nullptr;
                return list != nullptr;
            }))
            return "failed no game list";
        for (int i = 0; i < 12; ++i) step(0.05);
        for (long section = 0; section < 3; ++section)
            for (long row = 0; auto game = list->persistentGameObjectAtIndexPath(IndexPath{section, row}); ++row)
                shown += " " + std::to_string(section) + ":" + game->uniqueIdentifier() + "@" +
                         std::to_string(game->rematchID());
        return shown;
    }
};

testsupport::ChildRole savingPlayerRole("window-saving-player", [] {
    SavingPlayer player;
    return player.run();
});
testsupport::ChildRole startingAppRole("window-starting-app", [] {
    StartingApp app;
    return app.run();
});

// --- The parent ---

// A small disk of its own (tmpfs), unmounted with the object.
class SmallDisk {
public:
    bool mount(size_t megabytes, std::string* why) {
        if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, ("size=" + std::to_string(megabytes) + "m").c_str()) != 0) {
            *why = std::string("cannot mount a tmpfs (") + std::strerror(errno) + "); it needs root";
            return false;
        }
        mounted_ = true;
        return true;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    const std::string& path() const { return dir_.path(); }
    // Writes a filler file until no byte more fits.
    void fill() {
        std::ofstream out(path() + "/filler", std::ios::binary);
        const std::string block(65536, 'f');
        while (out.write(block.data(), std::streamsize(block.size()))) {
        }
        std::ofstream small(path() + "/filler-2", std::ios::binary);
        while (small.put('f')) small.flush();
    }
    void free() {
        fs::remove(path() + "/filler");
        fs::remove(path() + "/filler-2");
    }

private:
    testsupport::TempDir dir_;
    bool mounted_ = false;
};

// This executable again in a child role, its lines on two pipes.
class Child {
public:
    bool start(const char* role, std::vector<std::string> environment) {
        int commands[2], answers[2];
        if (!highPipe(commands) || !highPipe(answers)) return false;
        // Every end is closed on exec; the child's two lines are copies at
        // their numbers. (An end that happened to be 3 or 4 itself would be
        // closed by the other's copy or by the child's closing of it.)
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, commands[0], kCommandFd);
        posix_spawn_file_actions_adddup2(&actions, answers[1], kAnswerFd);
        for (char** e = environ; *e; ++e) environment.push_back(*e);  // later entries lose to earlier ones
        environment.insert(environment.begin(), std::string("VNH_TEST_CHILD_ROLE=") + role);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
        char* argv[] = {self, nullptr};
        const int spawned = posix_spawn(&pid_, self, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(commands[0]);
        ::close(answers[1]);
        commands_ = commands[1];
        answers_ = answers[0];
        return spawned == 0;
    }
    // Sends a command and waits for its one-line answer ("" when the child ended).
    std::string ask(const std::string& command) {
        const std::string line = command + "\n";
        if (!command.empty() && ::write(commands_, line.data(), line.size()) != ssize_t(line.size())) return "";
        std::string answer;
        char c;
        while (::read(answers_, &c, 1) == 1 && c != '\n') answer += c;
        return answer;
    }
    void tell(const std::string& command) {
        const std::string line = command + "\n";
        (void)!::write(commands_, line.data(), line.size());
    }
    // The exit status, or 128 + the signal.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void kill(int signal) { ::kill(pid_, signal); }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (commands_ >= 0) ::close(commands_);
        if (answers_ >= 0) ::close(answers_);
    }

private:
    // A pipe both of whose ends are closed on exec and numbered above the
    // child's two lines.
    static bool highPipe(int fds[2]) {
        int low[2];
        if (::pipe2(low, O_CLOEXEC) != 0) return false;
        fds[0] = ::fcntl(low[0], F_DUPFD_CLOEXEC, kAnswerFd + 1);
        fds[1] = ::fcntl(low[1], F_DUPFD_CLOEXEC, kAnswerFd + 1);
        ::close(low[0]);
        ::close(low[1]);
        return fds[0] >= 0 && fds[1] >= 0;
    }

    pid_t pid_ = -1;
    int commands_ = -1;
    int answers_ = -1;
};

// The record of the one stored game in the store file, read as another
// program would (hex).
std::string storedRecordIn(const std::string& path) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT binarySerialisation FROM VNHPersistentGame", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, 0));
            out = hex(platform::Bytes(p, p + sqlite3_column_bytes(stmt, 0)));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

// A copy of the store file as it stands, made by another program through
// SQLite (the file alone may lack what its journal holds).
bool copyOfStore(const std::string& from, const std::string& to) {
    sqlite3* db = nullptr;
    bool copied = sqlite3_open_v2(from.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    sqlite3_stmt* stmt = nullptr;
    copied = copied && sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &stmt, nullptr) == SQLITE_OK &&
             sqlite3_bind_text(stmt, 1, to.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
             sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return copied;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same of the home's store.
std::string storedRecord(const std::string& home) { return storedRecordIn(home + "/Documents/VarnholtData.sqlite"); }

// "<moves> <record>" split.
std::pair<int, std::string> playAnswer(const std::string& answer) {
    const auto space = answer.find(' ');
    if (space == std::string::npos) return {-1, answer};
    return {std::atoi(answer.c_str()), answer.substr(space + 1)};
}

class WindowSaving : public ::testing::Test {
protected:
    testsupport::XvfbServer server;
};

// Four moves, the disk fills, four more, space comes back; then the player
// quits at once, or the process is killed after the app saved by itself.
// Every move is in the store afterwards, and the player was told, in the
// language of the session, that the games were not saved and then that they
// are saved again.
TEST_F(WindowSaving, MovesMadeOnAFullDiskAreSavedWhenSpaceReturns) {
    std::string why;
    SmallDisk disk;
    if (!disk.mount(16, &why)) GTEST_SKIP() << why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    struct Case {
        const char* name;
        const char* language;
        bool kill;  // else quit
        std::string notSaved, savedAgain;
    };
    const std::vector<Case> cases = {
        {"quit at once", "en_US.UTF-8", false,
         "Games Are Not Being Saved|The disk is full, so your latest moves are not saved yet. You can go on playing: "
         "free some space and they are saved at once. If you quit before then, they are lost.",
         ""},
        {"killed after the app saved by itself", "de_DE.UTF-8", true,
         "Spiele werden nicht gespeichert|Die Festplatte ist voll, daher sind deine letzten Züge noch nicht gespeichert. "
         "Du kannst weiterspielen: Schaffe Platz, dann werden sie sofort gespeichert. Beendest du die App vorher, gehen "
         "sie verloren.",
         "Spiele werden wieder gespeichert|Alles, was du inzwischen gespielt hast, ist jetzt gespeichert."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = disk.path() + "/home-" + std::to_string(++n);
        fs::create_directories(home);
        Child child;
        ASSERT_TRUE(child.start("window-saving-player", {"VNH_HOME=" + home, std::string("LC_ALL=") + c.language,
                                                         std::string("LANG=") + c.language, "SDL_AUDIODRIVER=dummy"}));
        ASSERT_EQ(child.ask(""), "ready");

        auto [before, record4] = playAnswer(child.ask("play 4"));
        ASSERT_GE(before, 8) << record4;
        EXPECT_EQ(storedRecord(home), record4);
        EXPECT_EQ(child.ask("alert"), "none");

        disk.fill();
        // The first move that is not saved: the player sees why, and plays on.
        ASSERT_GE(playAnswer(child.ask("play 1")).first, before + 2);
        EXPECT_EQ(child.ask("alert"), c.notSaved);
        EXPECT_EQ(child.ask(std::string("picture WindowSaving-full-") + c.language + ".png"), "taken");
        EXPECT_EQ(child.ask("dismiss"), "dismissed");
        // Named, not a structured binding: the lambdas below take it (clang 14).
        const auto answer = playAnswer(child.ask("play 3"));
        const auto& after = answer.first;
        const auto& record8 = answer.second;
        ASSERT_GE(after, before + 8) << record8;
        // The store could not take the moves.
        EXPECT_EQ(storedRecord(home), record4);

        disk.free();
        if (!c.kill) {
            child.tell("quit");
            EXPECT_EQ(child.wait(), 0);
        } else {
            // Nothing more is played: the app saves once there is room.
            EXPECT_TRUE(testsupport::pollUntil([&] { return storedRecord(home) == record8; }, 60));
            EXPECT_EQ(child.ask("alert"), c.savedAgain);
            EXPECT_EQ(child.ask(std::string("picture WindowSaving-saved-") + c.language + ".png"), "taken");
            child.kill(SIGKILL);
            EXPECT_EQ(child.wait(), 128 + SIGKILL);
        }
        // Every move is in the store, byte for byte the game the screen showed.
        EXPECT_EQ(storedRecord(home), record8);
    }
}

// A clean-up tool deletes the store mid-game, later a sync tool puts another
// machine's (older) copy in its place: at the next move the player is told
// each time, nothing of this run is lost (everything is written back under
// the name, then kept in a file of its own), the other copy stays byte for
// byte and gets no journal of this run beside it. The next start (in German)
// opens it and brings the kept games back into it: the game is in the game
// list and on Continue as it was last played, the kept file is gone, and the
// player is told.
TEST_F(WindowSaving, TheStoreDeletedAndThenReplacedMidGameLosesNothing) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    testsupport::TempDir home;
    testsupport::TempDir elsewhere;
    const std::string documents = home.path() + "/Documents";
    const std::string store = documents + "/VarnholtData.sqlite";
    const std::vector<std::string> environment = {"VNH_HOME=" + home.path(), "LC_ALL=en_US.UTF-8", "LANG=en_US.UTF-8",
                                                  "SDL_AUDIODRIVER=dummy"};
    Child child;
    ASSERT_TRUE(child.start("window-saving-player", environment));
    ASSERT_EQ(child.ask(""), "ready");
    const auto [movesBefore, record4] = playAnswer(child.ask("play 4"));
    ASSERT_GE(movesBefore, 8) << record4;
    ASSERT_EQ(storedRecord(home.path()), record4);
    // The other machine's copy: the same games as they stood now.
    const std::string older = elsewhere.path() + "/VarnholtData.sqlite";
    ASSERT_TRUE(copyOfStore(store, older));
    const std::string theirs = fileBytes(older);

    // Deleted with everything beside it, as "rm VarnholtData.sqlite*" does.
    for (const char* side : {"", "-wal", "-shm"}) fs::remove(store + side);
    auto afterDeletion = playAnswer(child.ask("play 1"));
    ASSERT_GE(afterDeletion.first, movesBefore + 2) << afterDeletion.second;
    EXPECT_EQ(child.ask("alert"),
              "Saved Games Were Deleted|The file with your saved games was deleted while you played. The app has "
              "written all your games back to it, so nothing is lost.");
    EXPECT_EQ(child.ask("picture WindowSaving-store-deleted.png"), "taken");
    EXPECT_EQ(child.ask("dismiss"), "dismissed");
    EXPECT_EQ(storedRecord(home.path()), afterDeletion.second);

    // Replaced as sync tools replace a file: another one renamed over it.
    fs::rename(older, store);
    const auto afterReplacement = playAnswer(child.ask("play 1"));
    ASSERT_GE(afterReplacement.first, afterDeletion.first + 2) << afterReplacement.second;
    EXPECT_EQ(child.ask("alert"),
              "Saved Games Were Replaced|A different file was put in place of your saved games while you played "
              "(perhaps by a program that syncs folders). That file is left as it is. From now until you quit, your "
              "games, with everything played since, are saved in “VarnholtDataKept000.sqlite” in " +
                  documents +
                  ". At its next start the app adds them to the games in that other file, so nothing "
                  "is lost.");
    EXPECT_EQ(child.ask("picture WindowSaving-store-replaced.png"), "taken");
    EXPECT_EQ(child.ask("dismiss"), "dismissed");
    const auto last = playAnswer(child.ask("play 1"));
    ASSERT_GE(last.first, afterReplacement.first + 2) << last.second;
    child.tell("quit");
    EXPECT_EQ(child.wait(), 0);

    EXPECT_EQ(storedRecordIn(documents + "/VarnholtDataKept000.sqlite"), last.second);
    EXPECT_TRUE(fileBytes(store) == theirs);  // byte for byte (not printed: pages of binary)
    for (const char* side : {"-wal", "-shm", "-journal", "-wal-owner"}) EXPECT_FALSE(fs::exists(store + side)) << side;

    // The next start opens the other copy and brings the kept games back.
    Child next;
    ASSERT_TRUE(next.start("window-starting-app", {"VNH_HOME=" + home.path(), "LC_ALL=de_DE.UTF-8",
                                                   "LANG=de_DE.UTF-8", "SDL_AUDIODRIVER=dummy"}));
    ASSERT_EQ(next.ask(""), "ready");
    EXPECT_EQ(next.ask("alert"),
              "Deine Spiele sind wieder da|Als eine andere Datei an die Stelle deiner gespeicherten Spiele gelegt "
              "wurde, hat die App deine Spiele getrennt davon in einer eigenen Datei in " +
                  documents +
                  " aufbewahrt. Jetzt sind sie wieder bei deinen gespeicherten Spielen, mit ihren Statistiken, und die "
                  "App hat diese Datei gelöscht.");
    EXPECT_EQ(next.ask("picture WindowSaving-kept-games-back-de.png"), "taken");
    EXPECT_EQ(next.ask("dismiss"), "dismissed");
    const std::string games = next.ask("games");
    EXPECT_EQ(games.substr(0, games.find('|')), "continue on");
    EXPECT_EQ(std::count(games.begin(), games.end(), ':'), 1) << games;
    EXPECT_NE(games.find("| 1:"), std::string::npos) << games;
    EXPECT_EQ(next.ask("picture WindowSaving-kept-games-list.png"), "taken");
    next.tell("quit");
    EXPECT_EQ(next.wait(), 0);
    EXPECT_EQ(storedRecord(home.path()), last.second);
    EXPECT_FALSE(fs::exists(documents + "/VarnholtDataKept000.sqlite"));
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> snapshot(const std::string& folder,
                                            const std::function<bool(const fs::directory_entry&)>& skip = nullptr) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file() || (skip && skip(*it))) continue;
        std::ifstream in(it->path(), std::ios::binary);
        files[fs::relative(it->path(), folder).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// The files that differ between two snapshots (gone, new or changed), by
// name: what a failure shows (the bytes are mostly binary).
std::vector<std::string> changedFiles(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after) {
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : before) {
        const auto now = after.find(name);
        if (now == after.end()) changed.push_back(name + " (gone)");
        else if (now->second != bytes) changed.push_back(name + " (changed)");
    }
    for (const auto& [name, bytes] : after)
        if (!before.count(name)) changed.push_back(name + " (new)");
    return changed;
}

// The same without the databases' shared-memory indexes and empty
// write-ahead logs (what opening a database may leave; they hold no games).
std::map<std::string, std::string> storeFolder(const std::string& folder) {
    return snapshot(folder, [](const fs::directory_entry& entry) {
        const std::string name = entry.path().filename().string();
        auto endsWith = [&](const char* tail) { return name.size() > 4 && name.compare(name.size() - 4, 4, tail) == 0; };
        return endsWith("-shm") || (endsWith("-wal") && entry.file_size() == 0);
    });
}

// What the app says at its start about saved games it cannot use, in the
// session's language, and what is on disk afterwards: a damaged store moved
// aside byte for byte (and the player told where), or every store the app
// cannot write kept byte for byte (and the player told why games are not
// saved). The menu never just looks normal. A documents folder the app may
// not write is met as the user nobody (root may write anywhere).
TEST_F(WindowSaving, AtTheStartThePlayerIsToldWhatBecameOfTheSavedGames) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const std::string junk(4096, 'x');
    struct Case {
        const char* name;
        const char* language;
        bool damaged;    // else a good store, made by an earlier run of the app
        bool fullDisk;   // no file of the store may grow
        bool lockedByAnother;
        std::string told;  // "<title>|<message>"; "@" stands for the documents folder
        bool movedAside;
        bool readOnlyDocuments = false;  // the app runs as a user who may not write there
    };
    const std::vector<Case> cases = {
        {"a damaged store", "en_US.UTF-8", true, false, false,
         "Saved Games Were Damaged|The saved games could not be read, so the app started without them. The damaged "
         "file is kept as “VarnholtDataSalvaged000.sqlite” in @.",
         true},
        {"a damaged store, in German", "de_DE.UTF-8", true, false, false,
         "Gespeicherte Spiele waren beschädigt|Die gespeicherten Spiele ließen sich nicht lesen, daher hat die App ohne "
         "sie begonnen. Die beschädigte Datei liegt als „VarnholtDataSalvaged000.sqlite“ in @.",
         true},
        {"a full disk", "de_DE.UTF-8", false, true, false,
         "Spiele werden nicht gespeichert|Die Festplatte ist voll, daher ließen sich die gespeicherten Spiele nicht öffnen. "
         "Du kannst weiterspielen, aber Spiele und Ergebnisse bleiben nur erhalten, bis die App beendet wird. Schaffe "
         "Platz und starte die App dann neu.",
         false},
        {"a store another program holds", "en_US.UTF-8", false, false, true,
         "Games Are Not Being Saved|Another copy of the app is using the saved games. You can go on playing here, but "
         "nothing is saved until you quit both and start one again.",
         false},
        {"a documents folder the app may not write", "en_US.UTF-8", false, false, false,
         "Games Are Not Being Saved|The app is not allowed to write to its folder. You can go on playing, but games "
         "and results are kept only until the app quits.",
         false, true},
        {"a documents folder the app may not write, in German", "de_DE.UTF-8", false, false, false,
         "Spiele werden nicht gespeichert|Die App darf nicht in ihren Ordner schreiben. Du kannst weiterspielen, aber "
         "Spiele und Ergebnisse bleiben nur erhalten, bis die App beendet wird.",
         false, true},
        {"a damaged store in a documents folder the app may not write", "en_US.UTF-8", true, false, false,
         "Games Are Not Being Saved|The saved games are damaged and could not be moved aside, so they are kept as they "
         "are. You can go on playing, but games and results are kept only until the app quits.",
         false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        testsupport::TempDir home;
        const std::string documents = home.path() + "/Documents";
        const std::string store = documents + "/VarnholtData.sqlite";
        const std::vector<std::string> environment = {"VNH_HOME=" + home.path(), std::string("LC_ALL=") + c.language,
                                                      std::string("LANG=") + c.language, "SDL_AUDIODRIVER=dummy"};
        if (c.damaged) {
            fs::create_directories(documents);
            std::ofstream(store, std::ios::binary) << junk;
        } else {
            Child first;
            ASSERT_TRUE(first.start("window-starting-app", environment));
            ASSERT_EQ(first.ask(""), "ready");
            ASSERT_EQ(first.ask("alert"), "none");
            first.tell("quit");
            ASSERT_EQ(first.wait(), 0);
            ASSERT_TRUE(fs::exists(store));
        }
        std::optional<testsupport::StoreLockHolder> holder;
        if (c.lockedByAnother) {
            holder.emplace(store);
            ASSERT_TRUE(holder->ok());
        }
        const std::string picture = "WindowSaving-start-" + std::to_string(n) + ".png";
        std::string pictureTarget = picture;
        std::optional<testsupport::TempDir> nobodysPictures;
        std::vector<std::string> env = environment;
        if (c.fullDisk) env.push_back("VNH_TEST_FULL_DISK=1");
        if (c.readOnlyDocuments) {
            if (::geteuid() != 0) {
                std::printf("skipping \"%s\": changing the user needs root\n", c.name);
                continue;
            }
            // The home is the app user's own, but its documents folder and
            // everything in it may only be read (as one made read-only as a
            // whole, or restored so from a backup).
            for (const auto& entry : fs::recursive_directory_iterator(home.path()))
                ASSERT_EQ(::lchown(entry.path().c_str(), testsupport::kNobody, testsupport::kNobody), 0);
            ASSERT_EQ(::chown(home.path().c_str(), testsupport::kNobody, testsupport::kNobody), 0);
            for (const auto& entry : fs::directory_iterator(documents)) fs::permissions(entry.path(), fs::perms(0444));
            fs::permissions(documents, fs::perms(0555));
            // The app as nobody reads a copy of the resources it may read, and
            // writes its picture into a folder of its own: the checkout may lie
            // in a folder only its owner may enter.
            env.push_back("VNH_BUNDLE_DIR=" + testsupport::bundleDirForNobody());
            nobodysPictures.emplace();
            ASSERT_EQ(::chown(nobodysPictures->path().c_str(), testsupport::kNobody, testsupport::kNobody), 0);
            pictureTarget = nobodysPictures->path() + "/" + picture;
            env.push_back("VNH_TEST_AS_NOBODY=1");
        }
        const auto before = storeFolder(documents);

        Child app;
        ASSERT_TRUE(app.start("window-starting-app", env));
        ASSERT_EQ(app.ask(""), "ready");
        std::string told = c.told;
        if (const auto at = told.find('@'); at != std::string::npos) told.replace(at, 1, documents);
        EXPECT_EQ(app.ask("alert"), told);
        EXPECT_EQ(app.ask("picture " + pictureTarget), "taken");
        if (nobodysPictures) {
            fs::create_directories(VNH_TEST_ARTIFACT_DIR);
            fs::copy_file(pictureTarget, std::string(VNH_TEST_ARTIFACT_DIR) + "/" + picture,
                          fs::copy_options::overwrite_existing);
        }
        EXPECT_EQ(app.ask("dismiss"), "dismissed");
        app.tell("quit");
        EXPECT_EQ(app.wait(), 0);
        holder.reset();

        auto after = storeFolder(documents);
        if (c.movedAside) {
            // Byte for byte under the first salvage name; a fresh store in its place.
            EXPECT_EQ(after["VarnholtDataSalvaged000.sqlite"], junk);
            EXPECT_TRUE(after.count("VarnholtData.sqlite"));
            EXPECT_NE(after["VarnholtData.sqlite"], junk);
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

// The refusals themselves, as the player sees them: one alert naming the home
// (another copy runs there) or the lock file that cannot be opened, in the
// session's language; its button ends it.
TEST_F(WindowSaving, TheRefusalAlertIsOneClearMessage) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::RunLoop::main().useVirtualClock();
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Screen::mainScreen().resetToDefaultProfile();
    Application::sharedApplication().resetForTesting();
    std::string error;
    auto host = WindowHost::create(WindowHostOptions{false, "refusal", 320, 568, 1.0 / 60, false}, &error);
    ASSERT_TRUE(host) << error;
    const std::string home = "/home/ann/.local/share/expeditions";
    const std::string lockFile = home + "/Library/expeditions.lock";
    const struct {
        const char* name;  // of the picture too
        const char* language;
        bool unlockable;  // else another copy runs
        const char* title;
        const char* message;
    } rows[] = {
        {"second-copy-en", "en", false, "Expeditions Is Already Running",
         "Another copy of Expeditions uses the same games and settings (/home/ann/.local/share/expeditions). Switch to "
         "its window, or quit it before starting the game again."},
        {"second-copy-de", "de", false, "Expeditions läuft schon",
         "Eine andere Kopie von Expeditions benutzt dieselben Spiele und Einstellungen "
         "(/home/ann/.local/share/expeditions). Wechsle in ihr Fenster oder beende sie, bevor du das Spiel neu "
         "startest."},
        {"unlockable-en", "en", true, "Expeditions Cannot Start",
         "The app cannot open its lock file “/home/ann/.local/share/expeditions/Library/expeditions.lock”. Without "
         "it, a second copy of Expeditions could overwrite this copy’s games and settings. Delete the file, or make it "
         "yours again, then start Expeditions again."},
        {"unlockable-de", "de", true, "Expeditions kann nicht starten",
         "Die App kann ihre Sperrdatei „/home/ann/.local/share/expeditions/Library/expeditions.lock“ nicht öffnen. "
         "Ohne sie könnte eine zweite Kopie von Expeditions die Spiele und Einstellungen dieser Kopie überschreiben. "
         "Lösche die Datei oder sorge dafür, dass sie wieder dir gehört, und starte Expeditions dann neu."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::Bundle::main().setPreferredLocalizations({row.language});
        bool done = false;
        auto app = row.unlockable
                       ? VNHLaunchRefusingUnlockableHome(lockFile, [&] { done = true; })
                       : VNHLaunchRefusingSecondInstance(home, [&] { done = true; });
        auto step = [&](double seconds) {
            host->pumpEvents();
            platform::RunLoop::main().advance(seconds);
            host->presentFrame();
        };
        for (int i = 0; i < 20; ++i) step(0.05);
        auto alert = AlertView::topAlertView();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), row.title);
        EXPECT_EQ(alert->message(), row.message);
        auto picture = host->compositor().snapshot();
        ASSERT_TRUE(picture);
        const fs::path folder(VNH_TEST_ARTIFACT_DIR);
        fs::create_directories(folder);
        auto png = picture->pngData();
        ASSERT_TRUE(png);
        std::ofstream(folder / (std::string("WindowSaving-") + row.name + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        // Its one button, clicked where it is drawn.
        auto button = alert->buttonViewAtIndex(0);
        ASSERT_TRUE(button);
        const Rect f = button->superview()->convertRect(button->frame(), nullptr);
        ASSERT_TRUE(host->pushMouseEvent(WindowHost::MouseAction::Press, int(f.midX()), int(f.midY())));
        step(1.0 / 30);
        ASSERT_TRUE(host->pushMouseEvent(WindowHost::MouseAction::Release, int(f.midX()), int(f.midY())));
        for (int i = 0; i < 20 && !done; ++i) step(0.05);
        EXPECT_TRUE(done);
        app.window->setHidden(true);
    }
    platform::Bundle::main().setPreferredLocalizations({});
    host.reset();
    platform::RunLoop::main().useVirtualClock();
}

// The program started with the words, in the environment given (entries
// first win) over this one's; as the user nobody when asked. `errors`, when
// given, receives the read end of its stderr.
pid_t spawnExpeditions(const std::string& program, std::vector<std::string> words, std::vector<std::string> environment,
                       int* errors, bool asNobody = false) {
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (errors && ::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (errors) ::dup2(pipeFds[1], STDERR_FILENO);
        if (asNobody && !testsupport::becomeNobody()) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (errors) {
        ::close(pipeFds[1]);
        *errors = pipeFds[0];
    }
    return pid;
}

int exitStatusOf(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The first line on the stream (without its newline).
std::string firstLine(int fd) {
    std::string text;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') text += c;
    return text;
}

// Whether another process holds the lock on the file.
bool lockHeldByAnother(const std::string& lockFile) {
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// The real executable a second time on a home where it already runs: it
// refuses with one line naming the first (and the same alert in its window
// until that is closed), ends with status 1, and changes nothing in the home;
// a document it was handed stays as it was.
TEST_F(WindowSaving, ASecondCopyOnTheSameHomeIsRefused) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    testsupport::TempDir home;
    testsupport::TempDir elsewhere;
    const std::string document = elsewhere.path() + "/report.vnhbugreport";
    std::ofstream(document) << "a report";
    const std::vector<std::string> environment = {"VNH_HOME=" + home.path(), "SDL_AUDIODRIVER=dummy",
                                                  "LC_ALL=en_US.UTF-8"};
    auto spawnApp = [&](std::vector<std::string> words, int* errors) {
        return spawnExpeditions(VNH_EXPEDITIONS_BINARY, std::move(words), environment, errors);
    };
    // The first copy: the home is its own once it holds the lock and its store.
    const pid_t first = spawnApp({}, nullptr);
    ASSERT_GT(first, 0);
    const std::string lockFile = home.path() + "/Library/expeditions.lock";
    ASSERT_TRUE(testsupport::pollUntil(
        [&] { return lockHeldByAnother(lockFile) && fs::exists(home.path() + "/Documents/VarnholtData.sqlite"); }, 60));
    ASSERT_TRUE(testsupport::pollUntil([&] { return fs::exists(home.path() + "/Library/Preferences/expeditions.plist"); }, 30));
    // A crash log reserve that a copy killed earlier left: the second copy
    // may write into it while it runs, but leaves it where it found it.
    std::string reserveFolder;
    for (const auto& entry : fs::recursive_directory_iterator(home.path() + "/Library/Caches"))
        if (entry.path().filename() == "live_report.rzcrash.partial") reserveFolder = entry.path().parent_path();
    ASSERT_FALSE(reserveFolder.empty()) << "the first copy holds no crash log reserve";
    std::ofstream(reserveFolder + "/live_report.rzcrash.partial-2", std::ios::binary) << std::string(256 * 1024, '\0');

    const std::vector<std::vector<std::string>> second = {{}, {document}, {"play"}};
    for (const auto& words : second) {
        SCOPED_TRACE(words.empty() ? "the game" : words[0]);
        // The first copy holds still (every thread of it stopped, a write it
        // was in the middle of done), so whatever changes is the second's doing.
        ::kill(first, SIGSTOP);
        ASSERT_TRUE(testsupport::pollUntil([&] { return testsupport::allThreadsStopped(first); }, 30));
        const auto homeBefore = snapshot(home.path());
        int errors = -1;
        const pid_t pid = spawnApp(words, &errors);
        const std::string text = firstLine(errors);
        // It stays up with its alert until its window closes: its window is
        // up, and a while later still.
        XWindowWatch windows;
        EXPECT_TRUE(testsupport::pollUntil([&] { return windows.hasWindowOf(pid); }, 60)) << "no window of the second copy";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the second copy ended with its alert up";
        ::kill(pid, SIGTERM);
        EXPECT_EQ(exitStatusOf(pid), 1);
        std::string rest;
        char c;
        while (::read(errors, &c, 1) == 1) rest += c;
        ::close(errors);
        EXPECT_EQ(text, "expeditions: another copy of the game (process " + std::to_string(first) +
                            ") is already running on " + home.path() + "; quit it before starting the game again");
        // Nothing more than the quit's own line: the signal that ended it.
        const std::string quitLine = "WindowHost: SIGTERM (asked to end); quitting as a closed window quits\n";
        EXPECT_TRUE(rest.size() >= quitLine.size() && rest.compare(rest.size() - quitLine.size(), quitLine.size(), quitLine) == 0 &&
                    std::count(rest.begin(), rest.end(), '\n') == 1)
            << rest;
        EXPECT_EQ(changedFiles(homeBefore, snapshot(home.path())), std::vector<std::string>{});
        ::kill(first, SIGCONT);
    }
    std::ifstream in(document);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a report");
    ::kill(first, SIGTERM);
    EXPECT_EQ(exitStatusOf(first), 0);
}

// A lock file of another user's (left root-owned by a run under sudo) in the
// player's home. One he may read still keeps copies apart: a second copy is
// refused, naming the first. One he may not even open never lets the game run
// unguarded: it says so in one line (and in its window), exits with status 1
// and changes nothing in the home. The real app runs as the user nobody, from
// a copy of the program and its resources nobody may read.
TEST_F(WindowSaving, ALockFileOfAnotherUserNeverLetsTwoCopiesRunUnguarded) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing the user needs root";
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    // The checkout may lie in a folder nobody may not enter: the program (the
    // front and the app it starts beside it) from a copy nobody may run.
    testsupport::TempDir install;
    const fs::path built = fs::path(VNH_EXPEDITIONS_BINARY).parent_path().parent_path();
    for (const char* part : {"bin/expeditions", "libexec/expeditions-app"}) {
        const fs::path copy = fs::path(install.path()) / part;
        fs::create_directories(copy.parent_path());
        fs::permissions(copy.parent_path(), fs::perms(0755));
        fs::copy_file(built / part, copy);
        fs::permissions(copy, fs::perms(0755));
    }
    fs::permissions(install.path(), fs::perms(0755));
    const std::string program = install.path() + "/bin/expeditions";

    const struct {
        const char* name;
        fs::perms lockMode;
    } rows[] = {{"a lock file he may read", fs::perms(0644)}, {"a lock file he may not open", fs::perms(0600)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempDir home, user;
        const std::string lockFile = home.path() + "/Library/expeditions.lock";
        fs::create_directories(home.path() + "/Library");
        for (const std::string& folder : {home.path(), home.path() + "/Library", user.path()})
            ASSERT_EQ(::chown(folder.c_str(), testsupport::kNobody, testsupport::kNobody), 0);
        std::ofstream(lockFile) << "4242\n";  // the number of the run under sudo, long gone
        fs::permissions(lockFile, row.lockMode);
        const std::vector<std::string> environment = {
            "VNH_HOME=" + home.path(), "HOME=" + user.path(), "XDG_CACHE_HOME=" + user.path(),
            "XDG_RUNTIME_DIR=" + user.path(), "VNH_BUNDLE_DIR=" + testsupport::bundleDirForNobody(),
            "SDL_AUDIODRIVER=dummy", "LC_ALL=en_US.UTF-8"};
        const auto homeBefore = snapshot(home.path());
        int errors = -1;
        const pid_t first = spawnExpeditions(program, {}, environment, &errors, true);
        ASSERT_GT(first, 0);
        if (row.lockMode == fs::perms(0600)) {
            EXPECT_EQ(firstLine(errors),
                      "expeditions: cannot lock " + lockFile + " (Permission denied), so a second copy of the game "
                      "could not be kept off " + home.path() + "; delete the file or make it yours again, then start "
                      "the game again");
            ::kill(first, SIGTERM);  // its window, with the same words, until it is closed
            EXPECT_EQ(exitStatusOf(first), 1);
            ::close(errors);
            EXPECT_EQ(changedFiles(homeBefore, snapshot(home.path())), std::vector<std::string>{});
            continue;
        }
        ::close(errors);
        // The first copy runs, holding the lock through the file it may only read.
        ASSERT_TRUE(testsupport::pollUntil(
            [&] { return lockHeldByAnother(lockFile) && fs::exists(home.path() + "/Documents/VarnholtData.sqlite"); },
            60));
        const pid_t second = spawnExpeditions(program, {}, environment, &errors, true);
        ASSERT_GT(second, 0);
        EXPECT_EQ(firstLine(errors), "expeditions: another copy of the game (process " + std::to_string(first) +
                                         ") is already running on " + home.path() +
                                         "; quit it before starting the game again");
        ::kill(second, SIGTERM);
        EXPECT_EQ(exitStatusOf(second), 1);
        ::close(errors);
        ::kill(first, SIGTERM);
        EXPECT_EQ(exitStatusOf(first), 0);
        EXPECT_EQ(snapshot(home.path())["Library/expeditions.lock"], "4242\n");
    }
}

}  // namespace
