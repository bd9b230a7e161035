// Helpers for the crash log tests: decoding a log with protobuf-c (the
// all-optional reader copy of the schema, plus the strict copy that proves
// every required field is there), finding images and threads, and running a
// case in a forked child.
#pragma once

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"
#include "RZCrashReporter/rzcrash.pb-c.h"
#include "RZCrashReporter/rzcrash_strict.pb-c.h"
#include "support/Sanitizers.h"

namespace rzcrashtest {

using Bytes = std::vector<uint8_t>;

using testsupport::kSanitizedBuild;

// Crashing on purpose and forking with sanitizer runtimes around gives noise, not tests.
#define RZCRASH_SKIP_IN_SANITIZED_BUILDS() \
    if (::rzcrashtest::kSanitizedBuild) GTEST_SKIP() << "crash tests do not run in sanitizer builds"

// An output file over an anonymous in-memory file, read back after a flush.
class MemoryOutput {
public:
    MemoryOutput() : fd_(memfd_create("rzcrash-log", 0)) { rzcrash_output_file_init(&file_, fd_, 0); }
    ~MemoryOutput() { close(fd_); }
    MemoryOutput(const MemoryOutput&) = delete;
    MemoryOutput& operator=(const MemoryOutput&) = delete;
    rzcrash_output_file* file() { return &file_; }
    Bytes bytes() {
        rzcrash_output_file_flush(&file_);
        off_t size = lseek(fd_, 0, SEEK_END);
        Bytes out(size_t(size), 0);
        if (size > 0 && pread(fd_, out.data(), out.size(), 0) != size) out.clear();
        return out;
    }

private:
    int fd_;
    rzcrash_output_file file_;
};

// A decoded crash log. `report` is null when the bytes are not a log at all;
// `complete` says whether the strict schema (required fields) accepts it.
struct DecodedLog {
    Rzcrash__CrashReport* report = nullptr;
    bool complete = false;
    bool headerOk = false;

    explicit DecodedLog(const Bytes& bytes) {
        static const uint8_t kHeader[8] = {'r', 'z', 'c', 'r', 'a', 's', 'h', 1};
        if (bytes.size() < 8) return;
        headerOk = std::memcmp(bytes.data(), kHeader, 8) == 0;
        if (!headerOk) return;
        report = rzcrash__crash_report__unpack(nullptr, bytes.size() - 8, bytes.data() + 8);
        RzcrashStrict__CrashReport* strict = rzcrash_strict__crash_report__unpack(nullptr, bytes.size() - 8, bytes.data() + 8);
        complete = strict != nullptr;
        if (strict != nullptr) rzcrash_strict__crash_report__free_unpacked(strict, nullptr);
    }
    ~DecodedLog() {
        if (report != nullptr) rzcrash__crash_report__free_unpacked(report, nullptr);
    }
    DecodedLog(const DecodedLog&) = delete;
    DecodedLog& operator=(const DecodedLog&) = delete;

    const Rzcrash__CrashReport__BinaryImage* imageNamed(const std::string& path) const {
        for (size_t i = 0; i < report->n_binary_images; i++)
            if (report->binary_images[i]->name != nullptr && path == report->binary_images[i]->name)
                return report->binary_images[i];
        return nullptr;
    }
    const Rzcrash__CrashReport__BinaryImage* imageWhoseNameContains(const std::string& part) const {
        for (size_t i = 0; i < report->n_binary_images; i++)
            if (report->binary_images[i]->name != nullptr &&
                std::string(report->binary_images[i]->name).find(part) != std::string::npos)
                return report->binary_images[i];
        return nullptr;
    }
    const Rzcrash__CrashReport__BinaryImage* imageContaining(uint64_t address) const {
        for (size_t i = 0; i < report->n_binary_images; i++) {
            const auto* image = report->binary_images[i];
            if (image->base_address <= address && address < image->base_address + image->size) return image;
        }
        return nullptr;
    }
    std::vector<const Rzcrash__CrashReport__Thread*> crashedThreads() const {
        std::vector<const Rzcrash__CrashReport__Thread*> out;
        for (size_t i = 0; i < report->n_threads; i++)
            if (report->threads[i]->has_crashed && report->threads[i]->crashed) out.push_back(report->threads[i]);
        return out;
    }
    static bool registerValue(const Rzcrash__CrashReport__Thread* thread, const std::string& name, uint64_t* value) {
        for (size_t i = 0; i < thread->n_registers; i++) {
            if (thread->registers[i]->name != nullptr && name == thread->registers[i]->name) {
                *value = thread->registers[i]->value;
                return true;
            }
        }
        return false;
    }
};

// A thread that recurses `depth` frames deep and spins there, in its own
// code, until released (so its frame-pointer chain is intact when stopped).
class DeepThread {
public:
    explicit DeepThread(int depth) {
        thread_ = std::thread([this, depth] {
            tid_.store(rzcrash_current_thread());
            recurse(depth);
        });
        while (!parked_.load()) std::this_thread::yield();
    }
    ~DeepThread() {
        release_.store(true);
        thread_.join();
    }
    rzcrash_thread_t tid() const { return tid_.load(); }

private:
    __attribute__((noinline)) int recurse(int depth) {
        volatile char keep[16];
        keep[0] = char(depth);
        if (depth == 0) {
            parked_.store(true);
            while (!release_.load()) __builtin_ia32_pause();
            return 0;
        }
        int below = recurse(depth - 1);
        return below + keep[0];  // not a tail call: the frame must stay
    }

    std::thread thread_;
    std::atomic<rzcrash_thread_t> tid_{0};
    std::atomic<bool> parked_{false};
    std::atomic<bool> release_{false};
};

// Nested messages have no generated unpack function of their own.
template <class Message>
Message* unpackAs(const ProtobufCMessageDescriptor& descriptor, const Bytes& bytes) {
    return reinterpret_cast<Message*>(protobuf_c_message_unpack(&descriptor, nullptr, bytes.size(), bytes.data()));
}
template <class Message>
void freeUnpacked(Message* message) {
    if (message != nullptr) protobuf_c_message_free_unpacked(&message->base, nullptr);
}

inline std::string executablePath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// Runs `body` in a forked child without core dumps; returns the wait status.
// The child ends with _exit(0) when body returns.
inline int runInChild(const std::function<void()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

inline std::string describeStatus(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

}  // namespace rzcrashtest
