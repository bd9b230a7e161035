// A quit signal before the window, on a loaded machine: the seconds from
// SIGTERM to the end of the start, for a signal that comes while crash
// catching sets itself up (the start holds quit signals then, while it makes
// the crash log's folders and reserve in the home) against a baseline in the
// same run, a signal that comes once that is done (it ends the start at
// once). The start waits for a display that never answers, so nothing but
// the signal ends it. Beside it run busy loops, four for each core the
// benchmark may use; the cases take turns, so the load slows them alike.
// Beside the figures: how long the start holds quit signals, as seen from
// outside.
//
// The moment is found from outside: the benchmark reads the start's blocked
// signals (/proc/PID/status, SigBlk) until SIGTERM is among them (the set-up
// holds it), and, for the baseline, until it is no longer. A start whose
// moment was missed is run again.
//
//   bench_quit_at_start [ROUNDS] [APP]   (default 20 rounds, this build's app;
//   run it under taskset to choose the cores)
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/BenchFigures.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A start that has not ended this long after its signal counts as hung.
constexpr double kLongestEnd = 60;
// Busy loops beside the starts, for each core the benchmark may use.
constexpr int kLoopsPerCore = 4;
// Starts tried for one figure before the round gives up on it.
constexpr int kTries = 20;

// A display that takes every connection and never answers: an abstract Unix
// socket at the first free display number from 32100 on.
struct SilentDisplay {
    int listener = -1;
    std::string name;
    SilentDisplay() {
        for (int number = 32100; number < 32700 && listener < 0; ++number) {
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::copy(path.begin(), path.end(), address.sun_path + 1);
            const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 64) == 0) {
                listener = fd;
                name = ":" + std::to_string(number);
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    ~SilentDisplay() {
        if (listener >= 0) ::close(listener);
    }
};

// Busy loops, each a process of its own, ended with the object.
struct Load {
    std::vector<pid_t> loops;
    explicit Load(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);  // none outlives a benchmark that was stopped
                for (;;) asm volatile("");
            }
            if (pid > 0) loops.push_back(pid);
        }
    }
    ~Load() {
        for (pid_t pid : loops) ::kill(pid, SIGKILL);
        for (pid_t pid : loops) ::waitpid(pid, nullptr, 0);
    }
};

// Whether the app (not the spawning child before its exec, which blocks
// every signal, nor the launcher) has SIGTERM, SIGINT and SIGHUP blocked;
// false once it is gone.
bool holdsQuitSignals(pid_t pid, bool* running) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    *running = false;
    bool app = false;
    while (std::getline(status, line)) {
        if (line.rfind("Name:", 0) == 0) app = line.find("expeditions-app") != std::string::npos;
        // A start that has ended (a zombie) holds nothing.
        if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) return false;
        if (line.rfind("SigBlk:", 0) != 0) continue;
        *running = true;
        const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
        const auto blocked = [mask](int signo) { return ((mask >> (signo - 1)) & 1) != 0; };
        return app && blocked(SIGTERM) && blocked(SIGINT) && blocked(SIGHUP);
    }
    return false;
}

enum class Moment { DuringCrashSetUp, AfterIt };

// One start, signalled at the moment; the seconds from the signal to its end,
// or < 0 when the moment was missed (or the start did not end by the signal).
// After the set-up, `held` is how long it was seen to hold quit signals.
double signalledStart(const std::string& app, const std::string& display, Moment moment, double* held,
                      std::string* failure) {
    const fs::path home = fs::temp_directory_path() / ("vnh-bench-quit-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) && entry.rfind("WAYLAND_DISPLAY=", 0) && entry.rfind("SDL_VIDEODRIVER=", 0) &&
            entry.rfind("VNH_HOME=", 0))
            environment.push_back(entry);
    }
    environment.push_back("DISPLAY=" + display);
    environment.push_back("VNH_HOME=" + home.string());
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = app;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        *failure = std::string("cannot start the app: ") + std::strerror(spawned);
        return -1;
    }
    // Watches the start's blocked signals until its moment comes.
    bool seenHolding = false, running = true;
    Clock::time_point heldFrom;
    for (;;) {
        const bool holds = holdsQuitSignals(pid, &running);
        if (!running) break;
        if (holds && !seenHolding) {
            seenHolding = true;
            heldFrom = Clock::now();
        }
        if (moment == Moment::DuringCrashSetUp ? holds : seenHolding && !holds) break;
    }
    if (seenHolding) *held = std::chrono::duration<double>(Clock::now() - heldFrom).count();
    const auto signalled = Clock::now();
    if (running) ::kill(pid, SIGTERM);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::duration<double>(Clock::now() - signalled).count() > kLongestEnd) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            *failure = "the start did not end within a minute of its signal";
            break;
        }
        ::usleep(200);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    fs::remove_all(home);
    if (!running || !WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM) return -1;
    return seconds;
}

int allowedCores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : int(sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // Another build's app, to compare with.
    const std::string app = argc > 2 ? argv[2] : VNH_EXPEDITIONS_BINARY;
    SilentDisplay display;
    if (display.listener < 0) {
        std::fprintf(stderr, "bench_quit_at_start: no free display number for the silent display\n");
        return 1;
    }
    const int cores = allowedCores();
    const std::string loadBefore = benchsupport::loadAverage();
    Load load(kLoopsPerCore * cores);
    struct Case {
        const char* name;
        Moment moment;
        std::vector<double> seconds;
        std::vector<double> held;
        int missed = 0;
    } cases[] = {{"SIGTERM after the crash set-up (baseline)", Moment::AfterIt, {}, {}, 0},
                 {"SIGTERM during the crash set-up", Moment::DuringCrashSetUp, {}, {}, 0}};
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "bench_quit_at_start: round %d of %d\n", round + 1, rounds);
        for (auto& c : cases) {
            for (int attempt = 0; attempt < kTries; ++attempt) {
                std::string failure;
                double held = -1;
                const double seconds = signalledStart(app, display.name, c.moment, &held, &failure);
                if (!failure.empty()) {
                    std::fprintf(stderr, "bench_quit_at_start: %s: %s\n", c.name, failure.c_str());
                    return 1;
                }
                if (seconds >= 0) {
                    c.seconds.push_back(seconds);
                    if (c.moment == Moment::AfterIt) c.held.push_back(held);
                    break;
                }
                ++c.missed;
            }
        }
    }
    const std::string loadAfter = benchsupport::loadAverage();
    std::printf("%-44s %10s %10s %8s\n", "from the signal to the end", "median", "longest", "missed");
    for (const auto& c : cases) {
        if (c.seconds.empty()) {
            std::printf("%-44s %10s\n", c.name, "no figure");
            continue;
        }
        std::printf("%-44s %7.1f ms %7.1f ms %8d\n", c.name, benchsupport::median(c.seconds) * 1000,
                    *std::max_element(c.seconds.begin(), c.seconds.end()) * 1000, c.missed);
    }
    if (!cases[0].held.empty())
        std::printf("%-44s %7.1f ms %7.1f ms\n", "quit signals held, as seen from outside",
                    benchsupport::median(cases[0].held) * 1000,
                    *std::max_element(cases[0].held.begin(), cases[0].held.end()) * 1000);
    if (!cases[0].seconds.empty() && !cases[1].seconds.empty())
        std::printf("\nduring the set-up: %.2fx the baseline's median\n",
                    benchsupport::median(cases[1].seconds) / benchsupport::median(cases[0].seconds));
    std::printf("%d rounds; %d busy loops on %d cores; load average %s before, %s after\n", rounds,
                kLoopsPerCore * cores, cores,
                loadBefore.c_str(), loadAfter.c_str());
    return 0;
}
