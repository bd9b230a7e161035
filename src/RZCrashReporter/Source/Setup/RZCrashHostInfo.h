// BITRZCrashHostInfo: the running kernel's version, read before any crash
// from the kernel's release text (uname). On this platform darwinVersion() is
// the Linux kernel's version ("6.1.0-18-amd64" gives 6, 1, 0).
// Set-up time only (allocates, logs). Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct RZCrashHostInfoVersion {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t revision = 0;
    bool operator==(const RZCrashHostInfoVersion&) const = default;
};

class BITRZCrashHostInfo {
public:
    // Null (with a log line) when the release text cannot be read.
    static std::shared_ptr<BITRZCrashHostInfo> currentHostInfo();
    // Scans "<major>.<minor>.<revision>"; at the first part that does not scan,
    // logs "Unexpected kern.osrelease string format: <text>" and keeps what was
    // scanned (the rest stays 0).
    static std::shared_ptr<BITRZCrashHostInfo> hostInfoWithRelease(const std::string& release);

    RZCrashHostInfoVersion darwinVersion() const { return darwinVersion_; }

private:
    BITRZCrashHostInfo() = default;
    RZCrashHostInfoVersion darwinVersion_;
};
