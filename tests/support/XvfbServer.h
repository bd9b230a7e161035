// An X server of a test's own (Xvfb), for tests that need a real window.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// An X server of the test's own on the first free display from :91 on, stopped
// with the object. DISPLAY points at it meanwhile.
class XvfbServer {
public:
    bool start(std::string* why) {
        std::string binary;
        for (const char* candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"}) {
            if (exists(candidate)) binary = candidate;
        }
        if (binary.empty()) {
            *why = "Xvfb is not installed";
            return false;
        }
        for (int display = 91; display < 140; ++display) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
            const std::string lock = "/tmp/.X" + std::to_string(display) + "-lock";
            if (exists(socket) || exists(lock)) continue;
            const std::string name = ":" + std::to_string(display);
            std::vector<std::string> args = {binary, name, "-screen", "0", "800x1200x24", "-nolisten", "tcp"};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0) {
                *why = "Xvfb could not be started";
                pid_ = -1;
                return false;
            }
            // Ready when its socket appears; gone when another server took the number.
            for (int i = 0; i < 200; ++i) {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                if (exists(socket)) {
                    if (const char* old = std::getenv("DISPLAY")) previousDisplay_ = old;
                    setenv("DISPLAY", name.c_str(), 1);
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            stop();
        }
        *why = "Xvfb did not come up on any display from :91 to :139";
        return false;
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (previousDisplay_.empty()) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", previousDisplay_.c_str(), 1);
        }
    }

    ~XvfbServer() { stop(); }

private:
    pid_t pid_ = -1;
    std::string previousDisplay_;
};

}  // namespace testsupport
