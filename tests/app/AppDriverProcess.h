// One run of the app driver (tests/app_driver) in a test's app home and X
// server, its lines read as they come: the window tests of quitting and of
// the tester's bug-report form.
#pragma once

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
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/ProcessEnd.h"
#include "support/Sanitizers.h"

namespace apptest {

using Clock = std::chrono::steady_clock;

inline constexpr double kGuard = 120.0;  // only ends a run that hangs

// The driver's picture of the window (a file in the home), kept with the
// run's artifacts in the build tree under the given name.
inline void keepPicture(const std::string& home, const std::string& file, const std::string& name) {
    const std::filesystem::path folder(VNH_TEST_ARTIFACT_DIR);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::filesystem::copy_file(home + "/" + file, folder / (name + ".png"),
                               std::filesystem::copy_options::overwrite_existing, ignored);
}

inline double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One run of the app driver in the test's app home, its lines read as they come.
class Driver {
public:
    // environment: variables set for this run only, after the usual ones.
    // `answers`: its standard input is a socket the test writes its answers
    // to (answer()); else it has the test's own.
    Driver(const std::string& home, std::vector<std::string> arguments,
           const std::vector<std::pair<std::string, std::string>>& environment = {}, bool answers = false)
        : log_(home + "/driver-" + std::to_string(++runs_) + ".log") {
        int fds[2];
        if (pipe(fds) != 0) return;
        int input[2] = {-1, -1};
        // A socket rather than a pipe: an answer to a driver that has died
        // fails instead of raising SIGPIPE here.
        if (answers && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) return;
        arguments.insert(arguments.begin(), VNH_APP_DRIVER);
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(fds[1], 1);
            const int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0) dup2(log, 2);
            close(fds[0]);
            close(fds[1]);
            if (answers) {
                dup2(input[0], 0);
                close(input[0]);
                close(input[1]);
            }
            // Quit signals as a terminal's or a service manager's process
            // gets them, whatever this process was started with.
            for (int signo : {SIGTERM, SIGINT, SIGHUP}) ::signal(signo, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            setenv("VNH_HOME", home.c_str(), 1);
            setenv("VNH_PLAYER_NAME", "alice", 1);
            unsetenv("VNH_GAME_SERVICE");
            unsetenv("XDG_DATA_HOME");
            // Sound goes to a file through SDL's disk driver.
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", (home + "/sound.raw").c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            // No session bus, as on a build machine: SDL's window start then
            // fails to reach one at once, instead of having libdbus start
            // dbus-launch (whose failure leaks libdbus's read buffer).
            setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-session-bus").c_str(), 1);
            if (testsupport::kSanitizedBuild) {
                // Never Mesa's GL driver, should the window host need a
                // renderer (it draws into the window's own pixels): the driver
                // keeps state it never frees and is unloaded when the window
                // goes, so LeakSanitizer would report blocks of Mesa's own.
                setenv("SDL_RENDER_DRIVER", "software", 1);
                setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
            }
            for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
        if (answers) {
            close(input[0]);
            in_ = input[1];
        }
    }
    ~Driver() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (in_ >= 0) close(in_);
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    pid_t pid() const { return pid_; }
    // Lets a driver that holds go on.
    bool answer() { return in_ >= 0 && send(in_, "go\n", 3, MSG_NOSIGNAL) == 3; }
    // The CPU time the running process has used so far (all its threads).
    double cpuSeconds() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind(')');  // the command's name may hold spaces
        if (end == std::string::npos) return 0;
        std::istringstream fields(text.substr(end + 2));
        std::string field;
        double ticks = 0;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14) ticks += std::stod(field);
        return ticks / double(sysconf(_SC_CLK_TCK));
    }
    // Seconds its main thread has run, and waited to run, so far (the
    // scheduler's account; it stays readable until the ended process is
    // reaped); none once it is gone.
    std::optional<std::pair<double, double>> mainThreadSchedule() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/schedstat");
        double ran = 0, waited = 0;
        if (!(in >> ran >> waited)) return std::nullopt;
        return std::pair{ran / 1e9, waited / 1e9};
    }
    // Watches the main thread's account from now until the process is
    // reaped; quitWaited() then tells the time in between that it spent
    // neither running nor waiting to run.
    void watchQuit() {
        const auto first = mainThreadSchedule();
        if (!first) return;
        watchFrom_ = Clock::now();
        first_ = last_ = *first;
        lastAt_ = watchFrom_;
        watching_ = true;
    }
    double quitWaited() const {
        return std::chrono::duration<double>(lastAt_ - watchFrom_).count() - (last_.first - first_.first) -
               (last_.second - first_.second);
    }
    // The CPU time the process had used when it ended (after finish()).
    double cpuSecondsAtEnd() const { return cpuAtEnd_; }
    // The rest of the first line starting with `prefix`; nothing once the
    // output ends (a "fail" line ends the wait too).
    std::optional<std::string> line(const std::string& prefix) {
        for (size_t i = 0;; ++i) {
            while (i >= lines_.size())
                if (!readLine()) return std::nullopt;
            if (lines_[i].rfind(prefix, 0) == 0) return lines_[i].substr(prefix.size());
            if (lines_[i].rfind("fail ", 0) == 0) return std::nullopt;
        }
    }
    // Reads to the end; the exit status, or -1 when the process did not end
    // normally (a signal: errors() names it) or not within the limit.
    int finish(double limit = kGuard) {
        const auto start = Clock::now();
        while (readLine(limit)) {
        }
        for (;;) {
            noteSchedule();
            int status = 0;
            struct rusage usage {};
            const pid_t done = wait4(pid_, &status, WNOHANG, &usage);
            if (done == pid_) {
                pid_ = -1;
                cpuAtEnd_ = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
                if (!WIFEXITED(status)) end_ = "the app driver " + testsupport::processEnd(status);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (secondsSince(start) > limit) {
                end_ = "the app driver still ran " + std::to_string(limit) + " s after the end was awaited";
                return -1;
            }
            usleep(2000);
        }
    }
    // The end of its log, and how it ended unless it exited.
    std::string errors() const {
        const std::string text = log();
        return (text.size() > 6000 ? text.substr(text.size() - 6000) : text) + (end_.empty() ? "" : "[" + end_ + "]\n");
    }
    // Everything it logged (its standard error).
    std::string log() const {
        std::ifstream in(log_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string output() const {
        std::string all;
        for (const auto& l : lines_) all += l + "\n";
        return all;
    }

private:
    void noteSchedule() {
        if (!watching_) return;
        const auto at = Clock::now();
        if (const auto now = mainThreadSchedule()) {
            last_ = *now;
            lastAt_ = at;
        }
    }
    bool readLine(double limit = kGuard) {
        std::string line;
        const auto start = Clock::now();
        for (;;) {
            const int left = int((limit - secondsSince(start)) * 1000);
            pollfd p{out_, POLLIN, 0};
            char c;
            noteSchedule();
            // Short waits while a quit is watched, so its account is recent when it ends.
            const int wait = watching_ ? std::min(left, 5) : left;
            if (left <= 0) return false;
            const int ready = poll(&p, 1, wait);
            if (ready == 0 && watching_) continue;
            if (ready <= 0 || read(out_, &c, 1) != 1) return false;
            if (c == '\n') break;
            line += c;
        }
        lines_.push_back(line);
        return true;
    }

    static inline int runs_ = 0;
    std::string log_;
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    double cpuAtEnd_ = 0;
    std::string end_;  // a signal that ended it, or a wait for its end given up
    bool watching_ = false;
    Clock::time_point watchFrom_, lastAt_;
    std::pair<double, double> first_, last_;
    std::vector<std::string> lines_;
};

}  // namespace apptest
