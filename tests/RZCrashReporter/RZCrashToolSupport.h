// Running the build tools (clang-14, ld64.lld-14, llvm-objdump-14) from tests.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace rzcrashtest {

// A new folder below `parent` whose name a shell would split and end a quote
// in, for the tools' files: every path in their commands must be quoted.
inline std::string awkwardFolderIn(const std::string& parent) {
    const std::string folder = parent + "/the fixture's folder";
    mkdir(folder.c_str(), 0700);
    return folder;
}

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
