// Running the build tools (clang-14, ld64.lld-14, llvm-objdump-14) from tests.
#pragma once

#include <cstdio>
#include <string>

namespace rzcrashtest {

// Runs a shell command; returns what it printed (stdout and stderr) and its
// wait status in *status (-1 when it could not be started).
inline std::string runCommand(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return output;
    }
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    *status = pclose(pipe);
    return output;
}

}  // namespace rzcrashtest
