// Logging. One process-wide mutex guards both the chain of captures and the
// lines they collect, so a line logged on a worker thread while a test reads
// its capture is neither lost nor torn.
#include "platform/base/Log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace platform {

// What a capture collects. Kept outside LogCapture so that log(), which is not
// a member, can reach the innermost capture's lines; not in the anonymous
// namespace, since LogCapture::State derives from it.
struct LogCaptureSink {
    std::vector<std::string> lines;
};

struct LogCapture::State : LogCaptureSink {};

namespace {

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

// The innermost capture and its sink; both guarded by logMutex().
LogCapture* currentCapture = nullptr;
LogCaptureSink* currentSink = nullptr;

std::string timeStamp() {
    // The wall clock, not the run loop's: log lines tell when they really happened.
    auto now = std::chrono::system_clock::now();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t seconds = std::time_t(millis / 1000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    std::snprintf(buf + n, sizeof buf - n, ".%03d", int(millis % 1000));
    return buf;
}

}  // namespace

void log(const std::string& line) {
    {
        std::lock_guard<std::mutex> lock(logMutex());
        if (currentSink) {
            currentSink->lines.push_back(line);
            return;
        }
    }
    std::string text = timeStamp() + " expeditions[" + std::to_string(getpid()) + ":" +
                       std::to_string(long(syscall(SYS_gettid))) + "] " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

LogCapture::LogCapture() : state_(new State) {
    std::lock_guard<std::mutex> lock(logMutex());
    previous_ = currentCapture;
    currentCapture = this;
    currentSink = state_;
}

LogCapture::~LogCapture() {
    {
        std::lock_guard<std::mutex> lock(logMutex());
        // Usually the innermost capture ends first; if not, unlink it from the chain.
        if (currentCapture == this) {
            currentCapture = previous_;
            currentSink = previous_ ? previous_->state_ : nullptr;
        } else {
            for (LogCapture* c = currentCapture; c; c = c->previous_) {
                if (c->previous_ == this) {
                    c->previous_ = previous_;
                    break;
                }
            }
        }
    }
    delete state_;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(logMutex());
    return state_->lines;
}

bool LogCapture::contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(logMutex());
    for (const auto& line : state_->lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(logMutex());
    state_->lines.clear();
}

}  // namespace platform
