// usage: crash_race_child IDENTIFIER RUNS
//
// Enables the crash reporter (logs under $VNH_HOME) and runs a crash against
// exit() RUNS times, each run in a child of its own: the child starts a thread
// that crashes after a wait that grows from run to run, and calls exit(0) at
// once, so that the crash falls before, during and at the end of exit. After
// each run it prints one line, "<run> <wait status> <partial> <log>": whether
// a log was begun and left under its partial name, and whether a log was
// finished; a finished log is kept as run-<run>.rzcrash beside it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"
#include "platform/base/Files.h"
#include "platform/base/ThreadSignalStack.h"

namespace {

volatile uintptr_t gNearNull = 0x10;

__attribute__((noinline)) void nullWrite() {
    *reinterpret_cast<volatile int*>(gNearNull) = 1;
    asm volatile("" ::: "memory");
}

[[noreturn]] void race(unsigned delay) {
    std::atomic<bool> go{false};
    platform::startThread([&go, delay] {
        while (!go.load()) {
        }
        for (unsigned i = 0; i < delay; i++) __builtin_ia32_pause();
        nullWrite();
    }).detach();
    go.store(true);
    exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: crash_race_child IDENTIFIER RUNS\n");
        return 2;
    }
    const int runs = std::atoi(argv[2]);
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    BITRZCrashReporter reporter(argv[1], "1", nullptr);
    if (!reporter.enableCrashReporter()) {
        std::fprintf(stderr, "crash_race_child: the reporter could not be enabled\n");
        return 1;
    }
    const std::string log = reporter.crashReportPath();
    const std::string partial = log + RZCrashReporterPartialReportSuffix;
    const std::string kept = reporter.crashReportDirectory();
    for (int run = 0; run < runs; run++) {
        unlink(log.c_str());
        unlink(partial.c_str());
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid < 0) return 1;
        if (pid == 0) race(unsigned(run % 30) * 400);
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return 1;
        bool hasPartial = platform::fileExists(partial);
        bool hasLog = platform::fileExists(log);
        if (hasLog) rename(log.c_str(), platform::appendPathComponent(kept, "run-" + std::to_string(run) + ".rzcrash").c_str());
        std::printf("%d %d %d %d\n", run, status, int(hasPartial), int(hasLog));
    }
    return 0;
}
