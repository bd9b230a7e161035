// How a child process ended, for a failure message: its exit status, or the
// signal that ended it by number and name, so that a driver's end by SIGPIPE
// or SIGKILL reads as such rather than as a bare -1.
#pragma once

#include <string.h>
#include <sys/wait.h>

#include <string>

namespace testsupport {

inline std::string processEnd(int waitStatus) {
    if (WIFEXITED(waitStatus)) return "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus)) {
        const int signo = WTERMSIG(waitStatus);
        const char* name = sigabbrev_np(signo);
        return "ended by signal " + std::to_string(signo) + (name ? std::string(" (SIG") + name + ")" : std::string()) +
               (WCOREDUMP(waitStatus) ? ", core dumped" : "");
    }
    return "wait status " + std::to_string(waitStatus);
}

}  // namespace testsupport
