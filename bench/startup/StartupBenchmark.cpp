// Start-up of the app in its window, from process start to a drawn frame:
// the main menu in a fresh home, and the next waiting game opened from the
// menu in a home with 500 stored games. Baseline of the same run: the same
// binary started for its help text, which opens no window. Each case is the
// median of 10 processes, timed by the app itself from a clock reading taken
// here just before the process starts (VNH_FIRST_FRAME_REPORT).
//
// The window opens on an X server of the benchmark's own (Xvfb).
//
//   bench_startup
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <functional>
#include <ctime>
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
#include "support/XvfbServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs the app; returns what it printed on stdout (empty on failure).
std::string runApp(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; rc == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    if (rc == 0) waitpid(pid, &status, 0);
    return text;
}

// Seconds from just before the start to the frame the mode waits for; < 0 on failure.
double firstFrame(const std::string& home, const char* mode) {
    setenv("VNH_HOME", home.c_str(), 1);
    setenv("VNH_FIRST_FRAME_REPORT", mode, 1);
    setenv("VNH_FIRST_FRAME_SINCE", std::to_string(monotonicSeconds()).c_str(), 1);
    const std::string text = runApp({VNH_EXPEDITIONS_BINARY});
    double seconds = -1;
    if (std::sscanf(text.c_str(), "first frame after %lf s", &seconds) != 1) return -1;
    return seconds;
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

Environment& environment() {
    static Environment e;
    return e;
}

void runCase(benchmark::State& state, const std::function<double()>& once) {
    auto& e = environment();
    if (!e.ready) {
        state.SkipWithError(("no window for the benchmark: " + e.why).c_str());
        return;
    }
    for (auto _ : state) {
        const double seconds = once();
        if (seconds < 0) {
            state.SkipWithError("the app did not report its first frame");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_ProcessStartToHelpTextExit(benchmark::State& state) {
    runCase(state, [] {
        const double start = monotonicSeconds();
        runApp({VNH_EXPEDITIONS_BINARY, "help"});
        return monotonicSeconds() - start;
    });
}

void BM_ProcessStartToFirstMenuFrame(benchmark::State& state) {
    runCase(state, [] { return firstFrame(environment().emptyHome, "menu"); });
}

void BM_ProcessStartToFirstFrameOfResumedGameWith500StoredGames(benchmark::State& state) {
    runCase(state, [] { return firstFrame(environment().fullHome, "resume"); });
}

}  // namespace

BENCHMARK(BM_ProcessStartToHelpTextExit)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessStartToFirstMenuFrame)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessStartToFirstFrameOfResumedGameWith500StoredGames)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
