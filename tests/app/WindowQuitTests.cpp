// The app quit from each of its screens, in a real window on an X server of
// the test's own. The app driver (the app itself, driven through its menus by
// mouse events) reaches the row's state; then the window is closed through
// the X server, as a window manager's close button does, or the process gets
// SIGTERM; for a few rows it gets SIGHUP (the terminal it was started from
// closed) or SIGINT, or its window is destroyed by another X client, or the
// X server drops its connection, or the X server itself goes away (the app's
// every connection to it lost: SDL's own second one too). It must exit with
// status 0 within 2 s (8 s in the slower sanitized build), say why in one
// line of its log, leave no crash log and no screen behind, and a second
// start must resume the same game on the same board with the settings as
// they were. In the sanitized build, the rows that once crashed at quit also
// catch a use after free, a leak or undefined behaviour (a sanitizer report
// ends the process with another status). The window's picture at the moment
// of the quit is kept in the build tree's test-artifacts/app_tests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppDriverProcess.h"
#include "app/WindowClose.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

namespace {

using apptest::Clock;
using apptest::Driver;
using apptest::secondsSince;

// The app's own work from the quit to its end, in seconds of CPU time: the
// wall time of a quit says as much about how busy the machine is (a test run
// with more jobs than cores) as about the app. The sanitized build's app runs
// a few times slower and, once it has quit, LeakSanitizer scans its heap.
constexpr double kQuitLimit = testsupport::kSanitizedBuild ? 8.0 : 2.0;
// The main thread's time from the quit to the end spent neither running nor
// waiting for a processor: a quit that waits on something (a thread, a
// network call) shows here, and a busy machine does not (its wait for a
// processor is left out).
constexpr double kQuitWaitLimit = testsupport::kSanitizedBuild ? 30.0 : 10.0;
// Crash logs anywhere in the home: the reporter's live report, and reports
// the crash manager keeps for sending.
std::vector<std::string> crashLogsIn(const std::string& home) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(home, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        const auto name = it->path().filename().string();
        const bool inQueue = it->path().parent_path().filename() == "queued_reports";
        if (it->is_regular_file() && (it->path().extension() == ".rzcrash" || inQueue)) found.push_back(name);
    }
    return found;
}

enum class Quit { CloseWindow, Sigterm, Sigint, Sighup, WindowDestroyed, ConnectionLost, ServerGone };

const char* quitName(Quit quit) {
    switch (quit) {
        case Quit::CloseWindow: return "closed";
        case Quit::Sigterm: return "sigterm";
        case Quit::Sigint: return "sigint";
        case Quit::Sighup: return "sighup";
        case Quit::WindowDestroyed: return "window_destroyed";
        case Quit::ConnectionLost: return "connection_lost";
        case Quit::ServerGone: return "server_gone";
    }
    return "";
}

// What the log names as the quit's cause.
const char* quitCause(Quit quit) {
    switch (quit) {
        case Quit::CloseWindow: return "the window was closed";
        case Quit::Sigterm: return "SIGTERM";
        case Quit::Sigint: return "SIGINT";
        case Quit::Sighup: return "SIGHUP";
        case Quit::WindowDestroyed: return "the window was destroyed by another X client";
        case Quit::ConnectionLost:
        case Quit::ServerGone: return "the connection to the X server was lost";
    }
    return "";
}

// The causes of the log's lines that say why the app quits, in their order:
// the quit's own, then any that came while it quit.
std::vector<std::string> quitLines(const std::string& log) {
    std::vector<std::string> causes;
    std::istringstream lines(log);
    const std::string from = "WindowHost: ";
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(from);
        size_t end = line.find("; quitting");
        if (end == std::string::npos) end = line.find(", too, while quitting");
        if (at == std::string::npos || end == std::string::npos || end < at) continue;
        std::string cause = line.substr(at + from.size(), end - at - from.size());
        // A signal's explanation after its name.
        if (cause.rfind("SIG", 0) == 0) cause = cause.substr(0, cause.find(' '));
        causes.push_back(cause);
    }
    return causes;
}

struct Row {
    const char* name;  // the driver's row
    const char* seed;  // the game stored before the first start; empty: none
    bool ticksColourBlind = false;  // the row turns the colour-blind setting on
    bool opensInformation = false;  // the row opens the opponent's information at the table (a setting notes it)
};

struct Case {
    Row row;
    Quit quit;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.row.name << ", " << quitName(c.quit); }

std::string caseName(const Case& c) {
    std::string name = c.row.name;
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name + "_" + quitName(c.quit);
}

class WindowQuitTest : public ::testing::TestWithParam<Case> {
protected:
    void keepPicture(const std::string& file, const std::string& name) {
        apptest::keepPicture(home.path(), file, "WindowQuit-" + name);
    }

    testsupport::XvfbServer server;
    testsupport::TempDir home;
};

TEST_P(WindowQuitTest, ExitsCleanlyAndTheNextStartResumesTheSameBoard) {
    const Case c = GetParam();
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;

    std::vector<std::string> first = {"--row", c.row.name};
    if (*c.row.seed) {
        Driver seed(home.path(), {"--seed", c.row.seed});
        auto game = seed.line("game ");
        ASSERT_TRUE(game) << seed.output() << seed.errors();
        ASSERT_EQ(seed.finish(), 0) << seed.errors();
        first.insert(first.end(), {"--game", *game});
    }

    // The app, driven to the row's state.
    Driver app(home.path(), first);
    const auto board = app.line("board ");
    const bool ready = board && app.line("ready");
    keepPicture(ready ? "ready.png" : "failure.png", caseName(c));
    ASSERT_TRUE(ready) << app.output() << app.errors();
    // From the moment the quit is on its way (the X server has the close).
    const double cpuBeforeQuit = app.cpuSeconds();
    auto quitAt = Clock::now();
    app.watchQuit();
    switch (c.quit) {
        case Quit::CloseWindow:
        case Quit::WindowDestroyed:
        case Quit::ConnectionLost:
            ASSERT_TRUE(actOnWindowOfProcess(app.pid(),
                                             c.quit == Quit::CloseWindow       ? WindowAction::Close
                                             : c.quit == Quit::WindowDestroyed ? WindowAction::Destroy
                                                                               : WindowAction::KillClient,
                                             &why))
                << why;
            quitAt = Clock::now();
            app.watchQuit();
            break;
        case Quit::Sigterm: ASSERT_EQ(kill(app.pid(), SIGTERM), 0); break;
        case Quit::Sigint: ASSERT_EQ(kill(app.pid(), SIGINT), 0); break;
        case Quit::Sighup: ASSERT_EQ(kill(app.pid(), SIGHUP), 0); break;
        case Quit::ServerGone: server.stop(); break;
    }
    const int status = app.finish();
    const double took = secondsSince(quitAt);
    EXPECT_EQ(status, 0) << app.output() << app.errors();
    EXPECT_LT(app.cpuSecondsAtEnd() - cpuBeforeQuit, kQuitLimit);
    EXPECT_LT(app.quitWaited(), kQuitWaitLimit) << "the quit took " << took << " s in all";
    EXPECT_EQ(crashLogsIn(home.path()), std::vector<std::string>{});
    // One line in the log says why, so that whoever ended it can see it was asked to.
    EXPECT_EQ(quitLines(app.log()), std::vector<std::string>{quitCause(c.quit)}) << app.errors();
    // No view or controller outlived the quit.
    EXPECT_EQ(app.line("left "), std::optional<std::string>("views 0 controllers 0")) << app.output();

    // The next start finds the game where it was.
    ASSERT_NE(*board, "none");
    if (c.quit == Quit::ServerGone) {
        ASSERT_TRUE(server.start(&why)) << why;
    }
    const std::string uuid = board->substr(0, board->find('@'));
    Driver again(home.path(), {"--resume", uuid});
    const auto resumed = again.line("board ");
    ASSERT_TRUE(resumed) << again.output() << again.errors();
    EXPECT_EQ(*resumed, *board);
    EXPECT_EQ(again.line("colour-blind "), std::optional<std::string>(c.row.ticksColourBlind ? "on" : "off"));
    EXPECT_EQ(again.line("information-opened "), std::optional<std::string>(c.row.opensInformation ? "yes" : "no"));
    EXPECT_EQ(again.line("crashed-before "), std::optional<std::string>("no"));
    // A game that ended on its result sheet is finished, asked about a
    // rematch or not: nothing shows it as waiting. Any other still runs.
    const bool ended = std::string(c.row.name) == "end-sheet";
    const bool online = std::string(c.row.name) == "online";
    EXPECT_EQ(again.line("listed "), std::optional<std::string>(ended ? "2" : online ? "0" : "1"));
    if (ended) {
        EXPECT_EQ(again.line("waiting "), std::optional<std::string>("continue off, next table none"));
    }
    EXPECT_EQ(again.finish(), 0) << again.output() << again.errors();
}

std::vector<Case> bothQuits(std::initializer_list<Row> rows) {
    std::vector<Case> cases;
    for (const Row& row : rows)
        for (Quit quit : {Quit::CloseWindow, Quit::Sigterm}) cases.push_back({row, quit});
    return cases;
}

std::string testName(const ::testing::TestParamInfo<Case>& info) { return caseName(info.param); }

INSTANTIATE_TEST_SUITE_P(WindowQuit, WindowQuitTest,
                         ::testing::ValuesIn(bothQuits({
                             {"menu", "persona"},
                             {"opponents", "persona"},
                             {"drag", "persona"},
                             {"end-sheet", "near-end"},
                             {"options", "persona", true},
                             {"manual", "persona"},
                             {"about", "persona"},
                             {"achievements", "persona"},
                             {"online", "online"},
                         })),
                         testName);

// The other ways out that must take the same quit (the quit itself is the
// rows' above, so one screen each): the terminal closed (SIGHUP) at the
// table right after the opponent's information was opened (a setting notes
// it), SIGINT (Ctrl-C) at the menu, the window destroyed from outside
// mid-drag, the X connection lost right after a setting changed, the X server
// gone while the opponent's move plays at the table.
INSTANTIATE_TEST_SUITE_P(WindowLost, WindowQuitTest,
                         ::testing::Values(Case{{"info", "persona", false, true}, Quit::Sighup},
                                           Case{{"menu", "persona"}, Quit::Sigint},
                                           Case{{"drag", "persona"}, Quit::WindowDestroyed},
                                           Case{{"options", "persona", true}, Quit::ConnectionLost},
                                           Case{{"opponent-move", "persona"}, Quit::ServerGone}),
                         testName);

// The rows that crashed at quit (the tutorial, a table while a move
// animates) run in the sanitized build as well.
INSTANTIATE_TEST_SUITE_P(WindowQuitSanitized, WindowQuitTest,
                         ::testing::ValuesIn(bothQuits({
                             {"tutorial-read", ""},
                             {"tutorial-listen", ""},
                             {"opponent-move", "persona"},
                         })),
                         testName);

// --- The quit and the X server's going together (a logout does both) ---

// Only ends a run that hangs (a wait on the dead connection spins for good):
// what bounds the quit is its processor time (kQuitLimit), which a busy
// machine does not stretch; two cores shared by eight busy processes stretch
// a quit's wall time eightfold.
constexpr double kRaceGuard = apptest::kGuard;

int signalOf(Quit quit) {
    switch (quit) {
        case Quit::Sigterm: return SIGTERM;
        case Quit::Sigint: return SIGINT;
        case Quit::Sighup: return SIGHUP;
        default: return 0;
    }
}

// The app driven to the row's state (a fresh game seeded first when the row
// has one), with the test's answers on its standard input; null, the failure
// added, when it did not get there.
std::unique_ptr<Driver> driveToRow(const std::string& home, const Row& row, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"--row", row.name};
    if (*row.seed) {
        Driver seed(home, {"--seed", row.seed});
        const auto game = seed.line("game ");
        if (!game || seed.finish() != 0) {
            ADD_FAILURE() << "no game seeded\n" << seed.output() << seed.errors();
            return nullptr;
        }
        arguments.insert(arguments.end(), {"--game", *game});
    }
    arguments.insert(arguments.end(), more.begin(), more.end());
    auto app = std::make_unique<Driver>(home, arguments, std::vector<std::pair<std::string, std::string>>{}, true);
    if (!app->line("ready")) {
        ADD_FAILURE() << "the app did not reach the row's state\n" << app->output() << app->errors();
        return nullptr;
    }
    return app;
}

// The quit on its way: the window closed through the X server, or the signal sent.
::testing::AssertionResult sendQuit(Driver& app, Quit quit) {
    if (quit == Quit::CloseWindow) {
        std::string why;
        if (!actOnWindowOfProcess(app.pid(), WindowAction::Close, &why))
            return ::testing::AssertionFailure() << "the window could not be closed: " << why;
        return ::testing::AssertionSuccess();
    }
    if (kill(app.pid(), signalOf(quit)) != 0) return ::testing::AssertionFailure() << "the signal could not be sent";
    return ::testing::AssertionSuccess();
}

// Sends the quit signal and waits until the app has handled it: a thread
// took it, and its handler (which blocks it while it runs) has returned.
::testing::AssertionResult signalHandled(const Driver& app, Quit quit) {
    const int signo = signalOf(quit);
    const auto blocking = testsupport::threadsBlocking(app.pid(), signo);
    if (kill(app.pid(), signo) != 0) return ::testing::AssertionFailure() << "the signal could not be sent";
    const auto handled = [&] {
        if (testsupport::signalPending(app.pid(), signo)) return false;
        const auto now = testsupport::threadsBlocking(app.pid(), signo);
        return std::includes(blocking.begin(), blocking.end(), now.begin(), now.end());
    };
    if (testsupport::pollUntil(handled, kRaceGuard)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the app did not handle " << quitCause(quit);
}

// The run's end: within the guard, with status 0, no crash log, and the
// app's own work from the quit on within the quit's limit.
void expectCleanEnd(Driver& app, const std::string& home, double cpuBeforeQuit, const std::string& lastStep) {
    const int status = app.finish(kRaceGuard);
    if (app.pid() > 0) {
        ADD_FAILURE() << "the app did not end within " << kRaceGuard << " s after " << lastStep << "\n" << app.errors();
        return;
    }
    EXPECT_EQ(status, 0) << "after " << lastStep << "\n" << app.output() << app.errors();
    EXPECT_LT(app.cpuSecondsAtEnd() - cpuBeforeQuit, kQuitLimit);
    EXPECT_EQ(crashLogsIn(home), std::vector<std::string>{});
}

// How the quit and the X server's going meet.
enum class Meeting {
    // Both while the app is stopped (SIGSTOP): it meets both at once as it
    // goes on, in no order of theirs.
    Stopped,
    // The quit; the X server goes while the app saves (held there).
    GoneWhileSaving,
    // The X server goes (the app quits for it); the quit signal comes while
    // the app saves.
    SignalWhileSaving,
    // The same, the signal coming once the app is done, as the process exits.
    SignalWhileExiting,
    // The quit, and the X server gone, while a frame of the table's is on
    // its way to the server (held at the start of its write): the write
    // meets the closed connection.
    WhileWriting,
};

struct RaceCase {
    Row row;
    Quit quit;
    Meeting meeting;
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.row.name << ", " << quitName(c.quit); }

std::string raceName(const ::testing::TestParamInfo<RaceCase>& info) {
    const RaceCase& c = info.param;
    const char* meeting = c.meeting == Meeting::Stopped              ? "together"
                          : c.meeting == Meeting::GoneWhileSaving    ? "then_server_gone_while_saving"
                          : c.meeting == Meeting::SignalWhileSaving  ? "after_server_gone_while_saving"
                          : c.meeting == Meeting::SignalWhileExiting ? "after_server_gone_while_exiting"
                                                                     : "and_server_gone_while_writing";
    return caseName({c.row, c.quit}) + "_" + meeting;
}

class WindowQuitRaceTest : public ::testing::TestWithParam<RaceCase> {
protected:
    testsupport::XvfbServer server;
    testsupport::TempDir home;
};

// A quit (SIGTERM, SIGINT, SIGHUP, the window closed) and the X server gone,
// in either order: the app ends with status 0 and names both, the first
// first. A signal that comes once the window has gone ends nothing: the
// app's own end goes on.
TEST_P(WindowQuitRaceTest, EndsWithStatus0AndNamesBothCauses) {
    const RaceCase c = GetParam();
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    std::vector<std::string> hold;
    if (c.meeting != Meeting::Stopped)
        hold = {"--hold-at", c.meeting == Meeting::SignalWhileExiting ? "exit"
                             : c.meeting == Meeting::WhileWriting     ? "x-write"
                                                                      : "terminate"};
    auto app = driveToRow(home.path(), c.row, hold);
    ASSERT_TRUE(app);
    const double cpuBeforeQuit = app->cpuSeconds();
    const std::string lost = quitCause(Quit::ServerGone);
    std::vector<std::string> causes = {quitCause(c.quit), lost};
    std::string step;
    switch (c.meeting) {
        case Meeting::Stopped:
            ASSERT_EQ(kill(app->pid(), SIGSTOP), 0);
            ASSERT_TRUE(testsupport::pollUntil([&] { return testsupport::allThreadsStopped(app->pid()); }, kRaceGuard))
                << "the app did not stop";
            ASSERT_TRUE(sendQuit(*app, c.quit));
            server.stop();
            ASSERT_EQ(kill(app->pid(), SIGCONT), 0);
            step = "the quit and the X server's going, the app stopped";
            break;
        case Meeting::WhileWriting:
            ASSERT_TRUE(app->line("held x-write")) << "no frame went to the X server\n" << app->output() << app->errors();
            ASSERT_TRUE(signalHandled(*app, c.quit));
            server.stop();
            app->answer();  // a driver that died meanwhile shows in its end
            step = "the quit and the X server's going while the app wrote to it";
            break;
        case Meeting::GoneWhileSaving:
            ASSERT_TRUE(sendQuit(*app, c.quit));
            ASSERT_TRUE(app->line("held terminate")) << "the quit did not begin\n" << app->output() << app->errors();
            server.stop();
            app->answer();  // a driver that died meanwhile shows in its end
            step = "the X server's going while the app saved";
            break;
        case Meeting::SignalWhileSaving:
        case Meeting::SignalWhileExiting: {
            const std::string point = c.meeting == Meeting::SignalWhileSaving ? "terminate" : "exit";
            server.stop();
            ASSERT_TRUE(app->line("held " + point))
                << "the app did not quit for the X server's going\n" << app->output() << app->errors();
            ASSERT_TRUE(signalHandled(*app, c.quit));
            app->answer();  // a driver that died meanwhile shows in its end
            step = "the signal while the app " + std::string(c.meeting == Meeting::SignalWhileSaving ? "saved" : "exited");
            // Held where the process exits, past the line that names a
            // signal that came after the window: nobody names it.
            causes = c.meeting == Meeting::SignalWhileSaving ? std::vector<std::string>{lost, quitCause(c.quit)}
                                                             : std::vector<std::string>{lost};
            break;
        }
    }
    expectCleanEnd(*app, home.path(), cpuBeforeQuit, step);
    auto named = quitLines(app->log());
    if (c.meeting == Meeting::Stopped) {
        // Both came at once, so either may be found first: another thread
        // of the app may take the signal while the main thread already meets
        // the dead connection (on a busy machine it may even run its handler
        // only once the window has gone: the signal is named as the process
        // exits). A close the server sent just before it went may never
        // reach the app (once libxcb finds the connection gone it hands out
        // nothing more it had read): the loss alone is named then; the quit
        // alone never (the loss unseen).
        if (c.quit == Quit::CloseWindow && named == std::vector<std::string>{lost}) return;
        if (named.size() == 2 && named[0] == lost) std::swap(named[0], named[1]);
    }
    EXPECT_EQ(named, causes) << app->errors();
}

std::vector<RaceCase> raceCases() {
    const Row menu{"menu", ""}, table{"opponent-move", "persona"}, drag{"drag", "persona"};
    std::vector<RaceCase> cases;
    for (Quit quit : {Quit::Sigterm, Quit::Sigint, Quit::Sighup, Quit::CloseWindow})
        for (Meeting meeting : {Meeting::Stopped, Meeting::GoneWhileSaving}) cases.push_back({menu, quit, meeting});
    for (Quit quit : {Quit::Sigterm, Quit::Sigint, Quit::Sighup})
        for (Meeting meeting : {Meeting::SignalWhileSaving, Meeting::SignalWhileExiting})
            cases.push_back({menu, quit, meeting});
    // At a table: while the opponent's move plays, and mid-drag.
    cases.push_back({table, Quit::Sigterm, Meeting::Stopped});
    cases.push_back({table, Quit::Sighup, Meeting::GoneWhileSaving});
    cases.push_back({table, Quit::Sigterm, Meeting::SignalWhileSaving});
    cases.push_back({table, Quit::Sigterm, Meeting::WhileWriting});
    cases.push_back({drag, Quit::CloseWindow, Meeting::Stopped});
    cases.push_back({drag, Quit::CloseWindow, Meeting::GoneWhileSaving});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(WindowQuitDisplayGone, WindowQuitRaceTest, ::testing::ValuesIn(raceCases()), raceName);

void PrintTo(Quit quit, std::ostream* os) { *os << quitName(quit); }

class WindowQuitTeardownTest : public ::testing::TestWithParam<Quit> {
protected:
    testsupport::XvfbServer server;
    testsupport::TempDir home;
};

// The quit, and the X server gone at each X request the app makes from its
// saving on in turn (the window's end, the end of SDL's connections): each
// run ends with status 0 and names both. The app is held inside Xlib right
// after the request while the server goes.
TEST_P(WindowQuitTeardownTest, EndsWithStatus0WhereverTheServerGoes) {
    const Quit quit = GetParam();
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const Row menu{"menu", ""};
    // How many requests the quit makes, the server staying.
    long requests = 0;
    {
        auto app = driveToRow(home.path(), menu, {"--hold-at-x-request", "0"});
        ASSERT_TRUE(app);
        ASSERT_TRUE(sendQuit(*app, quit));
        const auto counted = app->line("x-requests ");
        ASSERT_TRUE(counted) << app->output() << app->errors();
        requests = std::stol(*counted);
        ASSERT_EQ(app->finish(kRaceGuard), 0) << app->errors();
        EXPECT_EQ(quitLines(app->log()), std::vector<std::string>{quitCause(quit)});
    }
    ASSERT_GT(requests, 0);
    for (long n = 1; n <= requests; ++n) {
        const std::string at = "request " + std::to_string(n) + " of " + std::to_string(requests);
        SCOPED_TRACE("the X server gone at " + at);
        if (n > 1) {
            ASSERT_TRUE(server.start(&why)) << why;
        }
        auto app = driveToRow(home.path(), menu, {"--hold-at-x-request", std::to_string(n)});
        ASSERT_TRUE(app);
        const double cpuBeforeQuit = app->cpuSeconds();
        ASSERT_TRUE(sendQuit(*app, quit));
        if (!app->line("held x-request ")) {
            // This quit made fewer requests than the first (none is left to take the server at).
            const auto made = app->line("x-requests ");
            ASSERT_TRUE(made && std::stol(*made) < n) << "the quit did not reach " << at << "\n" << app->output() << app->errors();
            EXPECT_EQ(app->finish(kRaceGuard), 0) << app->errors();
            break;
        }
        server.stop();
        app->answer();  // a driver that died meanwhile shows in its end
        expectCleanEnd(*app, home.path(), cpuBeforeQuit, "the X server's going at " + at);
        EXPECT_EQ(quitLines(app->log()), (std::vector<std::string>{quitCause(quit), quitCause(Quit::ServerGone)}))
            << app->errors();
        // One failing place is enough to tell (a hang costs the guard each time).
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(WindowQuitDisplayGone, WindowQuitTeardownTest,
                         ::testing::Values(Quit::Sigterm, Quit::CloseWindow),
                         [](const ::testing::TestParamInfo<Quit>& info) { return std::string(quitName(info.param)); });

// Two quit signals one after the other (a logout, a service manager that
// insists), the second sent once the app has handled the first: the log
// names the first as the quit's cause, and the second after it when it came
// before the window had gone. The second never ends the app otherwise.
struct TwoSignals {
    Quit first, second;
};

void PrintTo(const TwoSignals& c, std::ostream* os) { *os << quitName(c.first) << ", " << quitName(c.second); }

class WindowQuitTwoSignalsTest : public ::testing::TestWithParam<TwoSignals> {
protected:
    testsupport::XvfbServer server;
    testsupport::TempDir home;
};

TEST_P(WindowQuitTwoSignalsTest, NamesTheFirstAsTheCause) {
    const TwoSignals c = GetParam();
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    auto app = driveToRow(home.path(), Row{"menu", ""});
    ASSERT_TRUE(app);
    const double cpuBeforeQuit = app->cpuSeconds();
    ASSERT_TRUE(signalHandled(*app, c.first));
    ASSERT_TRUE(sendQuit(*app, c.second));
    expectCleanEnd(*app, home.path(), cpuBeforeQuit, "the two signals");
    const auto named = quitLines(app->log());
    if (named.size() == 1) {
        EXPECT_EQ(named, std::vector<std::string>{quitCause(c.first)}) << app->errors();
    } else {
        EXPECT_EQ(named, (std::vector<std::string>{quitCause(c.first), quitCause(c.second)})) << app->errors();
    }
}

INSTANTIATE_TEST_SUITE_P(WindowQuit, WindowQuitTwoSignalsTest,
                         ::testing::Values(TwoSignals{Quit::Sigterm, Quit::Sighup}, TwoSignals{Quit::Sighup, Quit::Sigterm},
                                           TwoSignals{Quit::Sigterm, Quit::Sigint}, TwoSignals{Quit::Sigint, Quit::Sighup}),
                         [](const ::testing::TestParamInfo<TwoSignals>& info) {
                             return std::string(quitName(info.param.first)) + "_then_" + quitName(info.param.second);
                         });

}  // namespace
