// `expeditions` with no subcommand where no window can open: no display is
// named, nothing answers at the one named, a display takes the connection and
// never answers (a hung X server, a dead ssh forwarding), or the X server goes
// away while the window opens. Each start ends with one line of ours and exit
// status 1, within the time the display is given, and leaves the home as it
// found it (no lock, no crash log reserve, no folder). A quit signal while the
// start waits for its display ends it at once, leaving the home as it was.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EnvironmentWithoutDisplay.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Only ends a run that hangs (the fault itself).
constexpr int kGuardMilliseconds = 120000;

struct AppRun {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string errors;
    Clock::time_point ended;  // when it was reaped
};

// The app in an environment without any display but the one given ("NAME=value",
// or nothing), started with the default answer to every signal. With `signo`
// it gets that signal once `beforeSignal` returns (on a thread of its own,
// from the start on).
AppRun runWithoutDisplay(std::vector<std::string> words, const std::string& home, const std::string& display = "",
                         int signo = 0, std::function<void()> beforeSignal = nullptr, bool nobodyReadsErrors = false) {
    std::vector<std::string> environment = arenatest::environmentWithoutDisplay(home);
    if (!display.empty()) environment.push_back(display);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    words.insert(words.begin(), VNH_EXPEDITIONS_BINARY);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // A test runner may have started this process ignoring SIGINT or SIGHUP.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    AppRun run;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (nobodyReadsErrors) ::close(std::exchange(pipeFds[0], -1));
    if (spawned == 0) {
        std::thread signaller;
        std::atomic<bool> reaped{false};
        if (signo)
            signaller = std::thread([pid, signo, &beforeSignal, &reaped] {
                if (beforeSignal) beforeSignal();
                if (!reaped) ::kill(pid, signo);
            });
        char buffer[512];
        ssize_t n = 1;
        pollfd errors{pipeFds[0], POLLIN, 0};
        while (pipeFds[0] >= 0 && n > 0 && ::poll(&errors, 1, kGuardMilliseconds) == 1 &&
               (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            run.errors.append(buffer, size_t(n));
        if (n > 0 && pipeFds[0] >= 0) {
            ::kill(pid, SIGKILL);
            run.errors += "[still running, killed]";
        }
        int status = 0;
        reaped = true;  // its number may go to another process from here on
        ::waitpid(pid, &status, 0);
        run.ended = Clock::now();
        if (signaller.joinable()) signaller.join();
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (pipeFds[0] >= 0) ::close(pipeFds[0]);
    return run;
}

// Everything below the folder, as relative paths (folders too).
std::vector<std::string> contentsOf(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        found.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(found.begin(), found.end());
    return found;
}

// A socket at the abstract address of that name, listening or connected.
int abstractSocket(const std::string& name, bool listening) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(name.begin(), name.end(), address.sun_path + 1);
    const auto* at = reinterpret_cast<sockaddr*>(&address);
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const bool ok = fd >= 0 && (listening ? ::bind(fd, at, length) == 0 && ::listen(fd, 16) == 0
                                          : ::connect(fd, at, length) == 0);
    if (ok) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// A display of the test's own, at the first free number from 32000 on (where
// Xlib looks first: the abstract socket of the display's name). Silent, it
// takes every connection and never answers. Else it hands each connection
// on to the X server at `relayTo` and back. Slow (`answersLate` > 0), it
// passes each answer of the server on that many seconds late, as a server
// on a machine too busy to answer at once. Else each connection the server
// has answered lasts until the next one comes: that ends it, as an X server
// that went away would. SDL's X11 driver opens its window's connection first
// and a second one of its own right after, so the window's connection breaks
// while the window opens (a question of the app's own whether the display
// answers, should it come while the first is set up, ends nothing yet).
class OwnDisplay {
public:
    explicit OwnDisplay(std::string relayTo = "", double answersLate = 0)
        : relayTo_(std::move(relayTo)), late_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(answersLate))) {
        for (int number = 32000; number < 32700 && listener_ < 0; ++number) {
            listener_ = abstractSocket("/tmp/.X11-unix/X" + std::to_string(number), true);
            if (listener_ >= 0) name_ = ":" + std::to_string(number);
        }
        if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    ~OwnDisplay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
        for (int fd : open_) ::close(fd);
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    bool ready() const { return listener_ >= 0; }
    const std::string& name() const { return name_; }
    // Whether an app has connected (false after `guardSeconds` without one).
    bool waitForAConnection(double guardSeconds) const {
        const auto end = Clock::now() + std::chrono::duration<double>(guardSeconds);
        while (accepted_ == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return accepted_ > 0;
    }
    // Seconds from the app's first connection (the moment it reached the
    // display, its time for the display under way) to `end`; none when it
    // never connected. How long the app's start took before it does not
    // count: a busy machine stretches that.
    std::optional<double> secondsFromFirstConnectionTo(Clock::time_point end) const {
        if (accepted_ == 0) return std::nullopt;
        return std::chrono::duration<double>(end - firstConnection_.load()).count();
    }
    // For the next app: its first connection is the next one.
    void forgetConnections() { accepted_ = 0; }

private:
    // An answer on its way to the app, due at a time.
    struct Late {
        Clock::time_point due;
        size_t pair;
        std::string bytes;
    };

    void serve() {
        struct Relayed {
            int app, server;
            bool answered;  // the server has answered on it
        };
        std::vector<Relayed> relayed;
        std::deque<Late> late;
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const Relayed& pair : relayed) {
                fds.push_back({pair.app, POLLIN, 0});
                fds.push_back({pair.server, POLLIN, 0});
            }
            int wait = 50;
            if (!late.empty())
                wait = int(std::clamp<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(late.front().due - Clock::now()).count(), 0, 50));
            ::poll(fds.data(), fds.size(), wait);
            while (!late.empty() && late.front().due <= Clock::now()) {
                Relayed& pair = relayed[late.front().pair];
                const std::string& bytes = late.front().bytes;
                if (pair.app >= 0 && ::send(pair.app, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
                    end(pair.app, pair.server);
                late.pop_front();
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                Relayed& pair = relayed[(i - 1) / 2];
                int& app = pair.app;
                int& server = pair.server;
                if (app < 0) continue;
                const int to = fds[i].fd == app ? server : app;
                if (to == app) pair.answered = true;
                char buffer[65536];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0 && to == app && late_.count() > 0) {
                    late.push_back({Clock::now() + late_, (i - 1) / 2, std::string(buffer, size_t(n))});
                    continue;
                }
                // An end that has gone is no reason for SIGPIPE here.
                if (n <= 0 || ::send(to, buffer, size_t(n), MSG_NOSIGNAL) != n) end(app, server);
            }
            if (fds[0].revents & POLLIN) {
                const int app = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (app < 0) continue;
                if (accepted_ == 0) firstConnection_ = Clock::now();
                ++accepted_;
                if (relayTo_.empty()) {
                    open_.push_back(app);  // held, never answered
                    continue;
                }
                if (late_.count() == 0)
                    for (Relayed& pair : relayed)
                        if (pair.answered) end(pair.app, pair.server);
                const int server = abstractSocket("/tmp/.X11-unix/X" + relayTo_.substr(1), false);
                relayed.push_back({app, server, false});
            }
            // Ended pairs stay in place while answers to them may wait.
            if (late.empty()) std::erase_if(relayed, [](const Relayed& pair) { return pair.app < 0; });
        }
        for (Relayed& pair : relayed) end(pair.app, pair.server);
    }
    static void end(int& app, int& server) {
        if (app >= 0) ::close(app);
        if (server >= 0) ::close(server);
        app = server = -1;
    }

    std::string relayTo_;
    Clock::duration late_;
    int listener_ = -1;
    std::string name_;
    std::vector<int> open_;
    std::atomic<bool> stop_{false};
    std::atomic<Clock::time_point> firstConnection_{};  // written before accepted_ rises
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// The display may answer nothing this long while the window opens.
constexpr double kDisplayAnswerLimit = 5.0;
// A display that answers has this long to let the window open.
constexpr double kDisplayOpeningLimit = 60.0;

TEST(NoDisplay, TheAppSaysSoInOneLineAndLeavesTheHomeAsItFoundIt) {
    OwnDisplay silent;
    ASSERT_TRUE(silent.ready());
    testsupport::XvfbServer server;
    std::string why;
    const bool serverUp = server.start(&why);
    std::unique_ptr<OwnDisplay> goingAway;
    if (serverUp) goingAway = std::make_unique<OwnDisplay>(std::getenv("DISPLAY"));
    const struct {
        const char* name;
        std::string display;
        std::string says;
        OwnDisplay* reached;  // the test's own display that the app reaches, if any
    } environments[] = {
        {"no display named", "", "no display is named (neither DISPLAY nor WAYLAND_DISPLAY is set)", nullptr},
        // A display number no X server of ours takes (test servers pick the
        // lowest free ones): the X server not up yet, or a stale variable over ssh.
        {"nothing answers at the display", "DISPLAY=:32747", "no display answers at DISPLAY=:32747", nullptr},
        {"the display never answers", "DISPLAY=" + silent.name(),
         "no display answers at DISPLAY=" + silent.name() + " within 5 s", &silent},
        {"the X server goes away while the window opens",
         goingAway ? "DISPLAY=" + goingAway->name() : std::string(),
         goingAway ? "the X server at DISPLAY=" + goingAway->name() + " went away while the window opened" : "",
         goingAway.get()},
    };
    for (const auto& environment : environments) {
        if (environment.says.empty()) {
            ADD_FAILURE() << "no X server for the row that loses it: " << why;
            continue;
        }
        for (bool withDocument : {false, true}) {
            SCOPED_TRACE(std::string(environment.name) + (withDocument ? ", a document" : ", no arguments"));
            testsupport::TempDir home;
            const std::string document = home.path() + "/GameData.vnhbugreport";
            std::ofstream(document) << "report";
            const auto before = contentsOf(home.path());
            if (environment.reached) environment.reached->forgetConnections();
            const AppRun run =
                runWithoutDisplay(withDocument ? std::vector<std::string>{document} : std::vector<std::string>{},
                                  home.path(), environment.display);
            EXPECT_EQ(run.status, 1) << run.errors;
            EXPECT_EQ(run.errors, "expeditions: " + environment.says + ", so the game cannot open its window\n");
            // Ended by the silence or the loss, not by the longest time a
            // display that answers is given (the line names which), counted
            // from the moment the app reached the display.
            if (environment.reached) {
                const auto seconds = environment.reached->secondsFromFirstConnectionTo(run.ended);
                if (seconds) {
                    EXPECT_LT(*seconds, kDisplayOpeningLimit);
                } else {
                    ADD_FAILURE() << "the app never reached the display";
                }
            }
            EXPECT_EQ(contentsOf(home.path()), before);
        }
    }
}

// A display that answers each request late (an X server on a machine too
// busy to answer at once): the start waits for it, longer than a silent one
// is given, and its window opens (the app ends at its menu's first frame,
// with status 0), however long the opening takes.
TEST(NoDisplay, ADisplayThatAnswersLateIsWaitedFor) {
    testsupport::XvfbServer server;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server to answer late: " << why;
    OwnDisplay slow(std::getenv("DISPLAY"), 0.2);
    ASSERT_TRUE(slow.ready());
    testsupport::TempDir home;
    setenv("VNH_FIRST_FRAME_REPORT", "menu", 1);
    const AppRun run = runWithoutDisplay({}, home.path(), "DISPLAY=" + slow.name());
    unsetenv("VNH_FIRST_FRAME_REPORT");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors.find("no display answers"), std::string::npos) << run.errors;
    // Else the display was not slow enough to tell a late answer from none:
    // the window took longer than a silent display is given, from the moment
    // the app reached the display (a slow start before it proves nothing).
    const auto seconds = slow.secondsFromFirstConnectionTo(run.ended);
    ASSERT_TRUE(seconds) << "the app never reached the display";
    EXPECT_GT(*seconds, kDisplayAnswerLimit);
}

// Its line written where nobody reads any more (the reader of a pipe gone):
// the app still ends as it says, not by SIGPIPE, and the home is as it was.
TEST(NoDisplay, AnErrorLineThatNobodyReadsDoesNotEndTheApp) {
    testsupport::TempDir home;
    const auto before = contentsOf(home.path());
    const AppRun run = runWithoutDisplay({}, home.path(), "", 0, nullptr, true);
    EXPECT_EQ(run.status, 1) << "128 + 13 is SIGPIPE";
    EXPECT_EQ(contentsOf(home.path()), before);
}

// SIGTERM, SIGINT or SIGHUP once a start has reached a display that never
// answers: the app ends by the signal, and the home is as it was. A start
// that the display's time ends instead says its line and ends with status 1
// 5 s after it began to connect; so the end comes sooner than that, counted
// from the moment the app reached the display (however long its start took
// before: a busy machine stretches that, and the display's time had not
// begun).
TEST(NoDisplay, AQuitSignalEndsAStartThatWaitsForItsDisplay) {
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signo));
        OwnDisplay silent;
        ASSERT_TRUE(silent.ready());
        testsupport::TempDir home;
        bool reached = false;
        const AppRun run = runWithoutDisplay({}, home.path(), "DISPLAY=" + silent.name(), signo,
                                             [&] { reached = silent.waitForAConnection(60); });
        EXPECT_TRUE(reached) << "the app never connected to the display";
        EXPECT_EQ(run.status, 128 + signo) << run.errors;
        EXPECT_EQ(run.errors, "");
        const auto seconds = silent.secondsFromFirstConnectionTo(run.ended);
        ASSERT_TRUE(seconds) << "the app never connected to the display";
        EXPECT_LT(*seconds, kDisplayAnswerLimit)
            << "the signal did not end the wait: the app ended " << *seconds << " s after it reached the display";
        EXPECT_EQ(contentsOf(home.path()), std::vector<std::string>{});
    }
}

// A quit signal at any moment of a start's first tenth of a second (while
// crashes begin to be caught, which makes the crash log's folders and
// reserve): every start ends by the signal and takes back all it made. The
// moments are spread at random; a start that made something before noting it
// leaves it behind in a few of a hundred.
TEST(NoDisplay, AQuitSignalAtAnyMomentOfTheFirstStepsLeavesTheHomeAsItFoundIt) {
    OwnDisplay silent;
    ASSERT_TRUE(silent.ready());
    std::mt19937 random(std::random_device{}());
    std::uniform_real_distribution<double> moment(0.0, 0.1);
    for (int i = 0; i < 100; i++) {
        const double after = moment(random);
        SCOPED_TRACE("SIGTERM after " + std::to_string(after) + " s");
        testsupport::TempDir home;
        const AppRun run = runWithoutDisplay({}, home.path(), "DISPLAY=" + silent.name(), SIGTERM,
                                             [after] { std::this_thread::sleep_for(std::chrono::duration<double>(after)); });
        EXPECT_EQ(run.status, 128 + SIGTERM) << run.errors;
        ASSERT_EQ(contentsOf(home.path()), std::vector<std::string>{});
    }
}

}  // namespace
