// The table waiting for its player, in the app itself on an X server of the
// benchmark's own (Xvfb): a new player's game against a persona, continued
// from the menu (the window tests' driver, tests/app_driver, with its row
// "waiting"). The processor time the app takes over 10 s, as a share of one
// core, twice a round: at the same table with nothing moving (the baseline,
// before the help comes), and once the help finger over the hand pulses (a
// new player's help comes after 14 s). Goal: at most 10 % of a core while the
// finger pulses; the baseline is about 1 %. Each figure is a median.
//
//   bench_idletable [ROUNDS [APP_DRIVER]]   (default 3 rounds of some 40 s each,
//                                          this build's app driver; another
//                                          build's measures that build)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/BenchFigures.h"
#include "support/XvfbServer.h"

extern char** environ;

namespace {

using benchsupport::loadAverage;
using benchsupport::median;
namespace fs = std::filesystem;

constexpr double kWindow = 10;      // seconds measured
constexpr double kSettle = 1;       // seconds left to the table before measuring
constexpr double kPulseGoal = 0.10; // of one core

double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The app driver, its output read line by line.
class Driver {
public:
    explicit Driver(const std::vector<std::string>& args) {
        if (benchsupport::spawnReadingOutput(args, &pid_, &out_) != 0) pid_ = -1;
    }
    ~Driver() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    pid_t pid() const { return pid_; }
    // Waits for its end (reading what it still prints); true when it ended well.
    bool finish() {
        while (line(120)) {
        }
        int status = 0;
        const bool ended = pid_ > 0 && waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // The next line it prints within the guard; none when it ends or stays silent.
    std::optional<std::string> line(double guardSeconds) {
        const double end = monotonicSeconds() + guardSeconds;
        while (true) {
            if (auto at = buffer_.find('\n'); at != std::string::npos) {
                std::string line = buffer_.substr(0, at);
                buffer_.erase(0, at + 1);
                return line;
            }
            const double left = end - monotonicSeconds();
            pollfd readable{out_, POLLIN, 0};
            if (left <= 0 || poll(&readable, 1, int(left * 1000) + 1) <= 0) return std::nullopt;
            char chunk[1024];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, size_t(n));
        }
    }
    // Seconds of processor time the process has taken so far (all its threads).
    double cpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos) return -1;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14) utime = std::atoll(field.c_str());
            if (i == 15) {
                stime = std::atoll(field.c_str());
                break;
            }
        }
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    // The share of one core the process takes over the next seconds.
    double share(double seconds) const {
        const double cpu = cpuSeconds(), start = monotonicSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return (cpuSeconds() - cpu) / (monotonicSeconds() - start);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

bool waitForLine(Driver& driver, const std::string& wanted, double guard, std::string* why) {
    while (auto line = driver.line(guard)) {
        if (*line == wanted) return true;
        if (line->rfind("fail", 0) == 0) {
            *why = *line;
            return false;
        }
    }
    *why = "no \"" + wanted + "\" from the app";
    return false;
}

struct Round {
    double still = -1, pulsing = -1;
    std::string failure;
};

Round measure(const std::string& driver, const std::string& home) {
    Round round;
    setenv("VNH_HOME", home.c_str(), 1);
    Driver seed({driver, "--seed", "persona"});
    const auto stored = seed.line(120);
    if (!seed.finish() || !stored || stored->rfind("game ", 0) != 0) {
        round.failure = "no game stored: " + stored.value_or("nothing said");
        return round;
    }
    Driver app({driver, "--row", "waiting"});
    if (app.pid() <= 0) {
        round.failure = "the app driver cannot start";
        return round;
    }
    if (!waitForLine(app, "waiting", 120, &round.failure)) return round;
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
    round.still = app.share(kWindow);
    if (!waitForLine(app, "finger", 30, &round.failure)) return round;
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
    round.pulsing = app.share(kWindow);
    return round;
}


}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string driver = argc > 2 ? argv[2] : VNH_APP_DRIVER;
    testsupport::XvfbServer server;
    std::string why;
    if (!server.start(&why)) {
        std::fprintf(stderr, "bench_idletable: no window for the benchmark: %s\n", why.c_str());
        return 1;
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("VNH_BUNDLE_DIR", VNH_BUNDLE_RESOURCES, 1);
    const fs::path base = fs::temp_directory_path() / ("vnh-bench-idletable-" + std::to_string(getpid()));
    std::vector<double> still, pulsing;
    const std::string loadBefore = loadAverage();
    for (int r = 0; r < rounds; ++r) {
        std::fprintf(stderr, "bench_idletable: round %d of %d\n", r + 1, rounds);
        const fs::path home = base / std::to_string(r);
        fs::create_directories(home);
        const Round round = measure(driver, home.string());
        if (!round.failure.empty()) {
            std::fprintf(stderr, "bench_idletable: round %d failed: %s\n", r + 1, round.failure.c_str());
            continue;
        }
        still.push_back(round.still);
        pulsing.push_back(round.pulsing);
    }
    fs::remove_all(base);
    if (pulsing.empty()) {
        std::printf("bench_idletable: every round failed\n");
        return 1;
    }
    const double stillFigure = median(still), pulsingFigure = median(pulsing);
    std::printf("%-48s %8s\n", "the table waiting for its player, over 10 s", "of a core");
    std::printf("%-48s %7.1f %%\n", "nothing moving (baseline)", stillFigure * 100);
    std::printf("%-48s %7.1f %%  (goal at most %.0f %%) %s\n", "the help finger pulsing", pulsingFigure * 100,
                kPulseGoal * 100, pulsingFigure <= kPulseGoal ? "met" : "MISSED");
    std::printf("%-48s %7.1fx\n", "pulsing against the baseline", pulsingFigure / std::max(stillFigure, 1e-3));
    std::printf("\n%s\n%zu of %d rounds; load average %s before, %s after; %ld cores\n", driver.c_str(), pulsing.size(),
                rounds, loadBefore.c_str(), loadAverage().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    return pulsingFigure <= kPulseGoal ? 0 : 2;
}
