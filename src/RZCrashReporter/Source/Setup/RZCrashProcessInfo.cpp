// Process facts from /proc: the name, parent and start tick from
// /proc/<pid>/stat, the tracer from /proc/<pid>/status, and the boot time from
// /proc/stat to turn the start tick into a date.
#include "RZCrashReporter/Source/Setup/RZCrashProcessInfo.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"

namespace {

bool readFile(const std::string& path, std::string* contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *contents = buffer.str();
    return true;
}

// The value of "<key>:" (status) or "<key> " (stat) at the start of a line.
bool lineValue(const std::string& text, const std::string& key, std::string* value) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        size_t start = line.find_first_not_of(" \t", key.size());
        *value = start == std::string::npos ? std::string() : line.substr(start);
        return true;
    }
    return false;
}

}  // namespace

std::shared_ptr<BITRZCrashProcessInfo> BITRZCrashProcessInfo::currentProcessInfo() {
    return initWithProcessID(getpid());
}

std::shared_ptr<BITRZCrashProcessInfo> BITRZCrashProcessInfo::initWithProcessID(pid_t processID) {
    return initWithProcessID(processID, "/proc");
}

std::shared_ptr<BITRZCrashProcessInfo> BITRZCrashProcessInfo::initWithProcessID(pid_t processID,
                                                                                const std::string& procRoot) {
    std::string dir = procRoot + "/" + std::to_string(processID);
    std::string stat;
    if (!readFile(dir + "/stat", &stat)) return nullptr;

    // "pid (comm) state ppid ...": the name may hold spaces and parentheses,
    // so it ends at the last ')'.
    size_t open = stat.find('(');
    size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return nullptr;
    std::string comm = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 1));
    std::vector<std::string> rest;
    for (std::string field; fields >> field;) rest.push_back(field);
    // rest[0] is field 3 (state); ppid is field 4, starttime field 22.
    if (rest.size() < 20) return nullptr;

    auto info = std::shared_ptr<BITRZCrashProcessInfo>(new BITRZCrashProcessInfo());
    info->processID_ = processID;
    try {
        info->parentProcessID_ = static_cast<int32_t>(std::stol(rest[1]));
        unsigned long long startTicks = std::stoull(rest[19]);
        std::string procStat, bootText;
        long long bootTime = 0;
        if (readFile(procRoot + "/stat", &procStat) && lineValue(procStat, "btime ", &bootText))
            bootTime = std::stoll(bootText);
        long ticksPerSecond = sysconf(_SC_CLK_TCK);
        if (ticksPerSecond <= 0) ticksPerSecond = 100;
        info->startTime_.tv_sec = static_cast<time_t>(bootTime + static_cast<long long>(startTicks / ticksPerSecond));
        info->startTime_.tv_usec =
            static_cast<suseconds_t>((startTicks % ticksPerSecond) * 1000000ULL / ticksPerSecond);
    } catch (const std::exception&) {
        return nullptr;
    }

    // The kernel keeps at most 16 bytes of the name and may cut it inside a
    // multi-byte character; only the well-formed prefix is a name.
    size_t limit = comm.size() < 16 ? comm.size() : 16;
    size_t length = rzcrash_utf8_prefix_length(reinterpret_cast<const uint8_t*>(comm.data()), limit);
    if (length > 0) info->processName_ = comm.substr(0, length);

    std::string status, tracer;
    if (readFile(dir + "/status", &status) && lineValue(status, "TracerPid:", &tracer))
        info->traced_ = tracer != "0" && !tracer.empty();
    return info;
}
