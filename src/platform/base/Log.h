// Diagnostic logging. Any thread. Lines go to standard error with a time stamp,
// unless a test has installed a capture, which then receives them instead.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

void log(const std::string& line);

// printf-free convenience: platform::logf("%s error:%@", "-[X y:]", error.description())
// uses the platform formatter (see Format.h).
template <class... Args>
void logf(const char* format, const Args&... args);

// Installs a capture for the lifetime of the object; captures nest (the
// innermost receives). Lines logged on any thread are collected.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // True when some captured line contains the text.
    bool contains(const std::string& text) const;
    void clear();

private:
    struct State;
    State* state_;
    LogCapture* previous_;
};

}  // namespace platform

#include "platform/base/Format.h"

template <class... Args>
void platform::logf(const char* format, const Args&... args) {
    platform::log(platform::format(format, args...));
}
