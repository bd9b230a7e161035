// One player of an online game in a process of its own: the online test
// driver (tests/online_driver), started with its own app home and language,
// its standard output read line by line as it comes, its standard input open
// for requests. Killed with the object if still running. The tests that start
// it read what it says; nothing here sleeps, the time limit only ends a hung
// run.
//
// Started with posix_spawn rather than fork: the window tests' process has
// threads of its own, and a forked child of such a process may
// only make async-signal-safe calls before exec.
//
// Needs VNH_ONLINE_DRIVER, the driver binary's path (the default program;
// the window tests start their second app instance, a driver of its own,
// the same way).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/ProcessEnd.h"

extern char** environ;

namespace onlinetest {

// The longest a test waits for a driver's line; the driver gives up a little
// earlier. A safety net for a hung run only.
inline constexpr int kRunLimitSeconds = 400;

class DriverProcess {
public:
    // `environment`: more variables ("NAME=value") for the program.
    DriverProcess(const std::string& home, const std::string& language, std::vector<std::string> arguments,
                  const std::string& program = VNH_ONLINE_DRIVER, const std::vector<std::string>& environment = {}) {
        int out[2], in[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        if (pipe2(in, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return;
        }
        std::vector<std::string> words = {program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        words.push_back("--timeout");
        words.push_back(std::to_string(kRunLimitSeconds - 20));
        // The test's environment, with the driver's home and language and
        // nothing that would override them.
        std::vector<std::string> variables = {"VNH_HOME=" + home, "LANG=" + language};
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            bool overridden = false;
            for (const char* name : {"VNH_HOME=", "LANG=", "XDG_DATA_HOME=", "LC_ALL=", "LC_MESSAGES=",
                                     "VNH_GAME_SERVICE=", "VNH_PLAYER_NAME="})
                overridden = overridden || v.rfind(name, 0) == 0;
            if (!overridden) variables.push_back(v);
        }
        variables.insert(variables.end(), environment.begin(), environment.end());
        std::vector<char*> argv, envp;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        for (auto& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        log_ = home + "/driver.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(in[0]);
        out_ = out[0];
        in_ = in[1];
    }
    ~DriverProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (in_ >= 0) close(in_);
    }
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    // A request on the driver's standard input (one line).
    bool send(const std::string& line) {
        const std::string text = line + "\n";
        return in_ >= 0 && write(in_, text.data(), text.size()) == ssize_t(text.size());
    }
    // The lines said so far (what has been read).
    const std::vector<std::string>& lines() const { return lines_; }
    // Reads what has come without waiting; false once the output has ended.
    bool readAvailable() {
        while (readLine(0)) {
        }
        return !ended_;
    }

    // The rest of the first line that starts with `prefix`, reading on until
    // it comes or the output ends.
    std::optional<std::string> lineStartingWith(const std::string& prefix) {
        for (size_t i = 0;; ++i) {
            while (i >= lines_.size())
                if (!readLine(kRunLimitSeconds * 1000)) return std::nullopt;
            if (lines_[i].rfind(prefix, 0) == 0) return lines_[i].substr(prefix.size());
        }
    }
    // Reads to the end and waits for the exit; the exit status or -1 (a
    // signal ended it: errorLog() names it).
    int finish() {
        while (readLine(kRunLimitSeconds * 1000)) {
        }
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        if (!WIFEXITED(status)) end_ = "the online driver " + testsupport::processEnd(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::vector<std::string> linesStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : lines_)
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        return out;
    }
    std::map<std::string, std::string> stored() const {
        std::map<std::string, std::string> out;
        for (const auto& line : linesStartingWith("stored ")) {
            const auto space = line.find(' ');
            out[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
        return out;
    }
    // For failure messages: the seeds of the games the driver dealt (each
    // run deals others) and the end of what it logged.
    std::string errorLog() const {
        std::string deals;
        for (const auto& line : lines_)
            if (line.rfind("opened ", 0) == 0 || line.rfind("new-round ", 0) == 0) deals += line + "\n";
        const std::string text = log();
        return deals + (text.size() > 4000 ? text.substr(text.size() - 4000) : text) +
               (end_.empty() ? "" : "[" + end_ + "]\n");
    }
    std::string log() const {
        std::ifstream in(log_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    // One whole line into lines_; false when none came within the time
    // (milliseconds) or the output ended. A part line stays for the next call.
    bool readLine(int waitMilliseconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
        while (true) {
            if (const auto at = partial_.find('\n'); at != std::string::npos) {
                lines_.push_back(partial_.substr(0, at));
                partial_.erase(0, at + 1);
                return true;
            }
            if (ended_ || out_ < 0) return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, int(std::max<long long>(0, left.count()))) <= 0) return false;
            char buffer[512];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) {
                ended_ = true;
                return false;
            }
            partial_.append(buffer, size_t(n));
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    bool ended_ = false;
    std::string end_;  // the signal that ended it
    std::string log_;
    std::string partial_;
    std::vector<std::string> lines_;
};

}  // namespace onlinetest
