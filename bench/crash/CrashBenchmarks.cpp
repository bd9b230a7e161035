// What a crash costs: the time from the fault to the closed crash log with 20
// and with 600 threads alive, every stack walked through the unwind tables (a
// forked child crashes per iteration; the post-crash callback, called after the
// log is closed, stamps the end), its median and 99th percentile, and the log's
// size; with symbol names (strategy 1) and without (0). Beside it, the same
// writing path as a live report, in process. And whether a crash racing exit()
// is ever lost, left to the scheduler thousands of times (run it on a loaded
// machine): the counters say how many crashes took hold and how many of those
// were lost; the unit test forces each interleaving instead.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RZCrashReporter/Source/CrashTime/RZCrashExitHold.h"
#include "RZCrashReporter/Source/Reading/RZCrashReport.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"
#include "platform/base/ThreadSignalStack.h"

namespace {

constexpr int kOtherThreads = 20;
constexpr const char* kIdentifier = "com.example.crashbench";

// Threads that sit blocked, as an app's idle threads do.
class IdleThreads {
public:
    explicit IdleThreads(int count) {
        for (int i = 0; i < count; i++)
            threads_.emplace_back([this] {
                std::unique_lock<std::mutex> lock(mutex_);
                cond_.wait(lock, [this] { return stop_; });
            });
    }
    ~IdleThreads() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        cond_.notify_all();
        for (auto& t : threads_) t.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Shared with the crashing child: when the fault happened and when the log was closed.
struct Stamps {
    std::atomic<int64_t> faultNs;
    std::atomic<int64_t> closedNs;
};

int64_t nowNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void stampClosed(siginfo_t*, ucontext_t*, void* context) { static_cast<Stamps*>(context)->closedNs.store(nowNs()); }

volatile uintptr_t gNearNull = 0x10;

// The q-quantile of the samples (nearest rank).
double quantile(std::vector<double> samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    size_t rank = size_t(q * double(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

void BM_CrashToClosedLog(benchmark::State& state) {
    const int otherThreads = int(state.range(0));
    std::vector<double> samplesUs;
    auto* stamps = static_cast<Stamps*>(
        mmap(nullptr, sizeof(Stamps), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    BITRZCrashReporter parent(kIdentifier, "1", nullptr);
    auto config = std::make_shared<BITRZCrashReporterConfig>(BITRZCrashReporterConfig::SignalHandlerTypeBSD,
                                                             uint64_t(state.range(1)));
    uint64_t logBytes = 0;
    for (auto _ : state) {
        stamps->faultNs.store(0);
        stamps->closedNs.store(0);
        pid_t pid = fork();
        if (pid == 0) {
            struct rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            IdleThreads idle(otherThreads);
            BITRZCrashReporter reporter(kIdentifier, "1", config);
            RZCrashReporterCallbacks callbacks = {0, stamps, stampClosed};
            reporter.setCrashCallbacks(&callbacks);
            if (!reporter.enableCrashReporter()) _exit(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let the threads block
            stamps->faultNs.store(nowNs());
            *reinterpret_cast<volatile int*>(gNearNull) = 1;
            _exit(3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        int64_t fault = stamps->faultNs.load();
        int64_t closed = stamps->closedNs.load();
        if (!WIFSIGNALED(status) || fault == 0 || closed == 0) {
            state.SkipWithError("the child did not crash as planned");
            break;
        }
        state.SetIterationTime(double(closed - fault) / 1e9);
        samplesUs.push_back(double(closed - fault) / 1e3);
        std::error_code ec;
        logBytes = std::filesystem::file_size(parent.crashReportPath(), ec);
        parent.purgePendingCrashReport();
    }
    state.counters["log_bytes"] = double(logBytes);
    state.counters["threads"] = otherThreads + 1;
    state.counters["median_us"] = quantile(samplesUs, 0.5);
    state.counters["p99_us"] = quantile(samplesUs, 0.99);
    munmap(stamps, sizeof(Stamps));
}
BENCHMARK(BM_CrashToClosedLog)
    ->ArgNames({"threads", "symbols"})
    ->Args({kOtherThreads, 0})
    ->Args({kOtherThreads, 1})
    ->Args({600, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);

void BM_LiveReportWith20Threads(benchmark::State& state) {
    IdleThreads idle(kOtherThreads);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    BITRZCrashReporter reporter(kIdentifier, "1", nullptr);
    size_t bytes = 0;
    for (auto _ : state) {
        auto data = reporter.generateLiveReport();
        if (!data) {
            state.SkipWithError("live report failed");
            break;
        }
        bytes = data->size();
    }
    state.counters["log_bytes"] = double(bytes);
}
BENCHMARK(BM_LiveReportWith20Threads)->Unit(benchmark::kMicrosecond);

// One race per iteration: a forked child's thread crashes after a wait that
// varies from run to run while the main thread calls exit() (with every
// signal blocked in every other run), so that the crash falls before exit,
// among its handlers, in the libraries' destructors and at its very end. A
// crash that took hold (the reporter's stamp) is lost unless the process ends
// by its signal with a log that decodes and names one crashed thread. A
// crash is counted as handled once the reporter's handler was entered (a
// mark in shared memory, set before the hold is taken): a crash that exit()
// cut off between the handler's entry and its hold is lost too. A run without
// the mark is lost in delivery when the thread stamped its fault before the
// deferred exit stamped the end of the process (the fault's signal was on its
// way and the process ended under it), and one that exit() won otherwise.
struct RaceMarks {
    volatile unsigned char entered;
    volatile int64_t faultNs;
    volatile int64_t exitEndNs;
};

void BM_CrashRacingExit(benchmark::State& state) {
    BITRZCrashReporter parent(kIdentifier, "1", nullptr);
    const std::string stampPath = parent.crashReportDirectory() + "-race-stamp";
    auto* marks = static_cast<RaceMarks*>(
        mmap(nullptr, sizeof(RaceMarks), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (marks == MAP_FAILED) {
        state.SkipWithError("no shared memory");
        return;
    }
    int64_t handled = 0, lost = 0, lostBeforeTheHold = 0, lostInDelivery = 0, exitWon = 0, run = 0;
    for (auto _ : state) {
        while (parent.hasPendingCrashReport()) parent.purgePendingCrashReport();
        unlink(stampPath.c_str());
        marks->entered = 0;
        marks->faultNs = 0;
        marks->exitEndNs = 0;
        const unsigned delay = unsigned(run % 64) * 40;
        const bool blockSignals = run % 2 == 1;
        run++;
        pid_t pid = fork();
        if (pid == 0) {
            struct rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            BITRZCrashReporter reporter(kIdentifier, "1", nullptr);
            if (!reporter.enableCrashReporter()) _exit(2);
            int stamp = open(stampPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            rzcrash_set_crash_hold_stamp(stamp);
            rzcrash_set_crash_entry_mark(&marks->entered, nullptr);
            rzcrash_set_exit_end_stamp(&marks->exitEndNs);
            std::atomic<bool> go{false};
            platform::startThread([&go, delay, marks] {
                while (!go.load()) {
                }
                for (unsigned i = 0; i < delay; i++) __builtin_ia32_pause();
                marks->faultNs = nowNs();
                *reinterpret_cast<volatile int*>(gNearNull) = 1;
            }).detach();
            if (blockSignals) {
                sigset_t all;
                sigfillset(&all);
                pthread_sigmask(SIG_BLOCK, &all, nullptr);
            }
            go.store(true);
            exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (marks->entered == 0) {
            const int64_t fault = marks->faultNs, end = marks->exitEndNs;
            if (fault != 0 && (end == 0 || fault < end)) {
                lost++;
                lostInDelivery++;
            } else {
                exitWon++;
            }
            continue;
        }
        handled++;
        struct stat stamp {};
        const bool tookHold = stat(stampPath.c_str(), &stamp) == 0 && stamp.st_size > 0;
        bool kept = WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV && parent.hasPendingCrashReport();
        if (kept) {
            auto report = BITRZCrashReport::reportWithData(parent.loadPendingCrashReportData().value_or(platform::Bytes()));
            size_t crashed = 0;
            if (report)
                for (const auto& thread : report->threads()) crashed += thread->crashed();
            kept = report != nullptr && crashed == 1;
        }
        if (!kept) lost++;
        if (!kept && !tookHold) lostBeforeTheHold++;
    }
    unlink(stampPath.c_str());
    munmap(marks, sizeof(RaceMarks));
    state.counters["handled"] = double(handled);
    state.counters["lost"] = double(lost);
    state.counters["lost_before_the_hold"] = double(lostBeforeTheHold);
    state.counters["lost_in_delivery"] = double(lostInDelivery);
    state.counters["exit_won"] = double(exitWon);
}
BENCHMARK(BM_CrashRacingExit)->Unit(benchmark::kMicrosecond)->Iterations(5000);

}  // namespace

int main(int argc, char** argv) {
    // A home of its own, so no benchmark run touches the user's crash folder.
    char home[] = "/tmp/crash-bench-XXXXXX";
    if (mkdtemp(home) == nullptr) return 1;
    setenv("VNH_HOME", home, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
