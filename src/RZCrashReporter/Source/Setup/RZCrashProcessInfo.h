// BITRZCrashProcessInfo: facts about a process read from /proc before any
// crash (name, parent, start time, whether a debugger traces it). The crash log
// writer caches the current process's and its parent's values.
// Set-up time only (allocates, reads files). Any thread.
#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class BITRZCrashProcessInfo {
public:
    // For getpid(); null when /proc cannot be read.
    static std::shared_ptr<BITRZCrashProcessInfo> currentProcessInfo();
    // Null when there is no such process.
    static std::shared_ptr<BITRZCrashProcessInfo> initWithProcessID(pid_t processID);

    int32_t processID() const { return processID_; }
    // The leading well-formed UTF-8 of the kernel's process name (at most 16
    // bytes); absent when that is empty.
    const std::optional<std::string>& processName() const { return processName_; }
    int32_t parentProcessID() const { return parentProcessID_; }
    // True when a tracer (debugger) is attached (TracerPid is not 0).
    bool isTraced() const { return traced_; }
    // When the process started, from its start tick and the boot time.
    struct timeval startTime() const { return startTime_; }

    // Reads the process from the given /proc root ("/proc" normally; tests
    // point it at prepared files). Null when the stat file is missing or bad.
    static std::shared_ptr<BITRZCrashProcessInfo> initWithProcessID(pid_t processID, const std::string& procRoot);

private:
    BITRZCrashProcessInfo() = default;
    int32_t processID_ = 0;
    std::optional<std::string> processName_;
    int32_t parentProcessID_ = 0;
    struct timeval startTime_ {};
    bool traced_ = false;
};
