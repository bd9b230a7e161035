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
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The causes of the log's lines that say why the app quits.
std::vector<std::string> quitLines(const std::string& log) {
    std::vector<std::string> causes;
    std::istringstream lines(log);
    const std::string from = "WindowHost: ";
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(from), end = line.find("; quitting");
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

}  // namespace
