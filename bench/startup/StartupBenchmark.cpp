// Start-up, each figure a ratio to a baseline this run builds and measures
// itself, on an X server of the benchmark's own (Xvfb):
//   - the command line (`expeditions help`, `expeditions arena --help`,
//     `expeditions game-service --help`) against an empty C program, from the
//     process's start to its exit; goal: at most 3 times as long;
//   - the app's main menu, from the process's start to its first frame,
//     against the least program that shows a window of the game's size with
//     text in the game's fonts (MinimalWindow.cpp); goal: at most twice;
//   - the next waiting game opened from the menu, with 500 stored games,
//     against the menu; goal: at most 1.5 times;
// and the peak memory of the process at the menu and of the baseline window.
// The windows time themselves from a clock reading taken here just before the
// process starts (VNH_FIRST_FRAME_SINCE). The cases take turns round by round,
// so that a machine busy with other work slows them alike; each figure is a
// median.
//
//   bench_startup [ROUNDS]   (default 10; the command line runs 5 times a round)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <filesystem>
#include <string>
#include <vector>

#include "model/VNHGameServices.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHPlayerGameCenterServices.h"
#include "players/VNHPlayerManager.h"
#include "players/VNHStoredPlayerDirectory.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "support/BenchFigures.h"
#include "support/XvfbServer.h"

extern char** environ;

namespace {

using benchsupport::loadAverage;
using benchsupport::median;
namespace fs = std::filesystem;

double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Run {
    std::string output;    // what it printed on stdout
    double seconds = -1;   // from just before its start to its exit
    long peakKilobytes = 0;
    std::string failure;   // why it counts as failed
};

// A program that has not ended by then is stopped and counts as failed.
constexpr double kLongestRun = 120;

// Runs the program to its end.
Run run(const std::vector<std::string>& args) {
    Run result;
    pid_t pid = 0;
    int output = -1;
    const double start = monotonicSeconds();
    const int rc = benchsupport::spawnReadingOutput(args, &pid, &output);
    char buffer[4096];
    bool stopped = false;
    while (rc == 0) {
        pollfd readable{output, POLLIN, 0};
        const double left = start + kLongestRun - monotonicSeconds();
        if (left <= 0 || poll(&readable, 1, int(left * 1000) + 1) == 0) {
            kill(pid, SIGKILL);
            stopped = true;
            break;
        }
        const ssize_t n = read(output, buffer, sizeof buffer);
        if (n <= 0) break;
        result.output.append(buffer, size_t(n));
    }
    if (output >= 0) close(output);
    int status = 0;
    rusage usage{};
    if (rc != 0) {
        result.failure = std::string("cannot start: ") + std::strerror(rc);
    } else if (wait4(pid, &status, 0, &usage) != pid) {
        result.failure = "lost";
    } else if (stopped) {
        result.failure = "still running after " + std::to_string(int(kLongestRun)) + " s";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.failure = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                           : "signal " + std::to_string(WTERMSIG(status));
    } else {
        result.seconds = monotonicSeconds() - start;
    }
    return result;
}

// A window program's own figures: the seconds from just before its start to
// the frame it waits for (the mode of VNH_FIRST_FRAME_REPORT), and its peak
// memory by then; < 0 seconds on failure.
Run firstFrame(const std::string& program, const std::string& home, const char* mode) {
    setenv("VNH_HOME", home.c_str(), 1);
    setenv("VNH_FIRST_FRAME_REPORT", mode, 1);
    setenv("VNH_FIRST_FRAME_SINCE", std::to_string(monotonicSeconds()).c_str(), 1);
    Run result = run({program});
    if (result.seconds < 0) return result;
    double seconds = -1;
    long peak = 0;
    if (std::sscanf(result.output.c_str(), "first frame after %lf s, peak memory %ld kB", &seconds, &peak) != 2) {
        result.failure = "no report of its first frame: " + result.output;
        seconds = -1;
    }
    result.seconds = seconds;
    result.peakKilobytes = peak;
    return result;
}

// The app signs in to the home's game service; the stored games must be that
// player's, so they are made with its id.
class SignedInPlayer : public VNHGameCenterServices {
public:
    explicit SignedInPlayer(std::string id) : id_(std::move(id)) {}
    std::string mostRecentLocalCachedPlayerID() const override { return id_; }

private:
    std::string id_;
};

// The signed-in player as the players' cache hands him to the records.
class CachedPlayer : public VNHCachedGameCenterPlayer {
public:
    CachedPlayer(std::string id, std::string alias) : id_(std::move(id)), alias_(std::move(alias)) {}
    std::string playerID() const override { return id_; }
    std::string alias() const override { return alias_; }
    std::string avatarImage() const override { return {}; }

private:
    std::string id_, alias_;
};

struct Environment {
    testsupport::XvfbServer server;
    std::string why;
    bool ready = false;
    std::string emptyHome, fullHome;

    Environment() {
        ready = server.start(&why);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("VNH_BUNDLE_DIR", VNH_BUNDLE_RESOURCES, 1);
        const fs::path base = fs::temp_directory_path() / ("vnh-bench-startup-" + std::to_string(getpid()));
        emptyHome = (base / "empty").string();
        fullHome = (base / "full").string();
        fs::create_directories(emptyHome);
        fs::create_directories(fullHome);
        if (ready) ready = storeGames(500);
    }
    ~Environment() { fs::remove_all(fs::path(emptyHome).parent_path()); }

    bool storeGames(int count) {
        setenv("VNH_HOME", fullHome.c_str(), 1);
        platform::RunLoop::main().adoptCurrentThread();
        // The player the app will sign in as: the home's own.
        auto session = platform::gamekit::GameKitSession::shared();
        bool signedIn = false;
        session->localPlayer()->authenticateWithCompletionHandler([&](std::optional<platform::Error>) { signedIn = true; });
        platform::RunLoop::main().runUntil([&] { return signedIn; }, 60);
        const std::string id = session->localPlayer()->playerID();
        const std::string alias = session->localPlayer()->alias();
        if (id.empty()) {
            why = "nobody could sign in to the home's game service";
            return false;
        }
        // As a previous run leaves it, so the games show before the sign-in ends.
        platform::UserDefaults::standard().setObject("mostRecentLocalPlayerID", platform::Value(id));
        platform::UserDefaults::standard().synchronize();
        session->shutdown();
        VNHGameCenterServices::setShared(std::make_shared<SignedInPlayer>(id));
        VNHStoredPlayerDirectory::install();
        VNHGameStoreHandOffs::install();
        auto manager = VNHGameManager::gameManager();
        auto players = VNHPlayerManager::playerManager();
        // His records, as his sign-in makes them: games name him by his local
        // record, and the app lists only his games.
        const CachedPlayer me(id, alias);
        VNHPlayerManager::playerWithDWKGKCachedPlayer(me);
        VNHPlayerManager::localGameCenterPlayerWithDWKGKCachedPlayer(me);
        const char* personas[] = {"AI:1", "AI:M1", "AI:M2", "AI:T1", "AI:L1"};
        for (int i = 0; i < count; ++i)
            if (!manager->persistentGameStateForNewAIGameAgainst(players->playerForPlayerID(personas[i % 5]))) {
                why = "a game could not be stored";
                return false;
            }
        manager->saveChanges();
        VNHGameManager::resetSharedInstance();
        VNHPlayerManager::resetSharedInstance();
        return true;
    }
};

struct Case {
    Case(std::string n, std::function<Run()> o, int times = 1) : name(std::move(n)), once(std::move(o)), perRound(times) {}
    std::string name;
    std::function<Run()> once;
    int perRound;
    std::vector<double> seconds;
    std::vector<double> peaks;
    bool failed = false;
    double figure() const { return median(seconds); }
};


}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    Environment e;
    if (!e.ready) {
        std::fprintf(stderr, "bench_startup: no window for the benchmark: %s\n", e.why.c_str());
        return 1;
    }
    const std::string app = VNH_EXPEDITIONS_BINARY;
    std::vector<Case> cases = {
        {"empty C program", [] { return run({VNH_EMPTY_PROGRAM}); }, 5},
        {"expeditions help", [app] { return run({app, "help"}); }, 5},
        {"expeditions arena --help", [app] { return run({app, "arena", "--help"}); }, 5},
        {"expeditions game-service --help", [app] { return run({app, "game-service", "--help"}); }, 5},
        {"minimal window, first frame", [&e] { return firstFrame(VNH_MINIMAL_WINDOW, e.emptyHome, "menu"); }},
        {"menu, first frame", [&e, app] { return firstFrame(app, e.emptyHome, "menu"); }},
        {"resumed game (500 stored), first frame", [&e, app] { return firstFrame(app, e.fullHome, "resume"); }},
    };
    const std::string loadBefore = loadAverage();
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "bench_startup: round %d of %d\n", round + 1, rounds);
        for (auto& c : cases)
            for (int i = 0; i < c.perRound && !c.failed; ++i) {
                const Run r = c.once();
                if (r.seconds < 0) {
                    std::fprintf(stderr, "bench_startup: %s failed: %s\n", c.name.c_str(), r.failure.c_str());
                    c.failed = true;
                    continue;
                }
                c.seconds.push_back(r.seconds);
                c.peaks.push_back(double(r.peakKilobytes));
            }
    }
    const std::string loadAfter = loadAverage();

    std::map<std::string, const Case*> byName;
    for (const auto& c : cases) byName[c.name] = &c;
    std::printf("%-40s %12s %12s\n", "start-up", "median", "peak memory");
    for (const auto& c : cases) {
        if (c.failed) {
            std::printf("%-40s %12s\n", c.name.c_str(), "failed");
            continue;
        }
        if (median(c.peaks) > 0)
            std::printf("%-40s %9.2f ms %9.1f MB\n", c.name.c_str(), c.figure() * 1000, median(c.peaks) / 1024);
        else
            std::printf("%-40s %9.2f ms\n", c.name.c_str(), c.figure() * 1000);
    }
    std::printf("\n");
    bool allMet = true;
    const auto ratio = [&](const std::string& subject, const std::string& baseline, double goal) {
        const Case* s = byName[subject];
        const Case* b = byName[baseline];
        if (s->failed || b->failed) {
            std::printf("%-40s cannot be compared\n", subject.c_str());
            allMet = false;
            return;
        }
        const double r = s->figure() / b->figure();
        allMet = allMet && r <= goal;
        std::printf("%-40s %5.2fx %-28s (goal at most %.1fx) %s\n", subject.c_str(), r, ("of " + baseline).c_str(), goal,
                    r <= goal ? "met" : "MISSED");
    };
    ratio("expeditions help", "empty C program", 3.0);
    ratio("expeditions arena --help", "empty C program", 3.0);
    ratio("expeditions game-service --help", "empty C program", 3.0);
    ratio("menu, first frame", "minimal window, first frame", 2.0);
    ratio("resumed game (500 stored), first frame", "menu, first frame", 1.5);
    std::printf("\n%d rounds; load average %s before, %s after; %ld cores\n", rounds, loadBefore.c_str(),
                loadAfter.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    return allMet ? 0 : 2;
}
