// An X server of a test's own (Xvfb), for tests that need a real window.
#pragma once

#include <fcntl.h>
#include <poll.h>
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

// An X server of the test's own, stopped with the object. The server picks a
// free display itself and writes its number to a pipe once it accepts
// clients, so tests running side by side never take each other's. DISPLAY
// points at it meanwhile.
class XvfbServer {
public:
    // Whether the server offers GLX, set before start(). Off by default: the
    // app draws into the window's own pixels, and the extension's software
    // GL (Mesa with LLVM) cost each start of the server a third of a second
    // of processor time and 50 MB.
    bool glx = false;

    bool start(std::string* why) {
        std::string binary;
        for (const char* candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"}) {
            if (exists(candidate)) binary = candidate;
        }
        if (binary.empty()) {
            *why = "Xvfb is not installed";
            return false;
        }
        int ready[2];
        if (pipe(ready) != 0) {
            *why = "no pipe for Xvfb";
            return false;
        }
        // -noreset: as on a desktop, whose other clients keep the server up,
        // the last client's end (an app that crashed, say) does not make the
        // server start over while the next one connects.
        std::vector<std::string> args = {binary,        "-displayfd", std::to_string(ready[1]),
                                         "-screen",     "0",          "800x1200x24",
                                         "-nolisten",   "tcp",        "-noreset"};
        if (!glx) args.insert(args.end(), {"-extension", "GLX"});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        if (spawned != 0) {
            close(ready[0]);
            *why = "Xvfb could not be started";
            pid_ = -1;
            return false;
        }
        // The number ends with a newline; end of file first means the server
        // gave up. The guard only ends a wait for a server that hangs.
        std::string number;
        for (;;) {
            pollfd fd{ready[0], POLLIN, 0};
            if (poll(&fd, 1, 120000) != 1) break;
            char c;
            if (read(ready[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        close(ready[0]);
        if (number.empty()) {
            stop();
            *why = "Xvfb did not come up";
            return false;
        }
        if (const char* old = std::getenv("DISPLAY")) previousDisplay_ = old;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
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
