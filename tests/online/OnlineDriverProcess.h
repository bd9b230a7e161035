// One player of an online game in a process of its own: the online test
// driver (tests/online_driver), started with its own app home and language,
// its standard output read line by line as it comes, its standard input open
// for requests. The tests that start it read what it says; nothing here
// sleeps, the time limit only ends a hung run.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace onlinetest {

inline constexpr int kRunLimitSeconds = 400;

class DriverProcess {
public:
    DriverProcess(const std::string& home, const std::string& language, std::vector<std::string> arguments) {
        int fds[2], in[2];
        if (pipe(fds) != 0) return;
        if (pipe(in) != 0) return;
        std::vector<std::string> words = {VNH_ONLINE_DRIVER};
        words.insert(words.end(), arguments.begin(), arguments.end());
        words.push_back("--timeout");
        words.push_back(std::to_string(kRunLimitSeconds - 20));
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const std::string homeVariable = "VNH_HOME=" + home, langVariable = "LANG=" + language;
        const std::string errors = home + "/driver.log";
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(fds[1], 1);
            dup2(in[0], 0);
            close(in[0]);
            close(in[1]);
            int log = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0) dup2(log, 2);
            close(fds[0]);
            close(fds[1]);
            putenv(const_cast<char*>(homeVariable.c_str()));
            putenv(const_cast<char*>(langVariable.c_str()));
            unsetenv("XDG_DATA_HOME");
            unsetenv("LC_ALL");
            unsetenv("LC_MESSAGES");
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        close(in[0]);
        out_ = fds[0];
        in_ = in[1];
        log_ = errors;
    }
    ~DriverProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (in_ >= 0) close(in_);
    }

    // A request on the driver's standard input (one line).
    bool send(const std::string& line) {
        const std::string text = line + "\n";
        return in_ >= 0 && write(in_, text.data(), text.size()) == ssize_t(text.size());
    }
    // The lines said so far (what has been read).
    const std::vector<std::string>& lines() const { return lines_; }
    // Reads what has come without waiting; false once the output has ended.
    bool readAvailable() {
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return true;
            if (!readLine()) return false;
        }
    }

    // The rest of the first line that starts with `prefix`, reading on until
    // it comes or the output ends.
    std::optional<std::string> lineStartingWith(const std::string& prefix) {
        for (size_t i = 0;; ++i) {
            while (i >= lines_.size())
                if (!readLine()) return std::nullopt;
            if (lines_[i].rfind(prefix, 0) == 0) return lines_[i].substr(prefix.size());
        }
    }
    // Reads to the end and waits for the exit; the exit status or -1.
    int finish() {
        while (readLine()) {
        }
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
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
    std::string errorLog() const {
        std::ifstream in(log_);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }

private:
    bool readLine() {
        std::string line;
        char c;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kRunLimitSeconds);
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return false;
            if (read(out_, &c, 1) != 1) return false;
            if (c == '\n') break;
            line += c;
        }
        lines_.push_back(line);
        return true;
    }

    int pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    std::string log_;
    std::vector<std::string> lines_;
};

}  // namespace onlinetest
