#include "support/TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

void VirtualClockTest::SetUp() { platform::RunLoop::main().useVirtualClock(); }
void VirtualClockTest::TearDown() { platform::RunLoop::main().useVirtualClock(); }

void Counter::add(int n) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ += n;
    }
    changed_.notify_all();
}

int Counter::value() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

bool Counter::waitFor(int target, double guardSeconds) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(guardSeconds), [&] { return count_ >= target; });
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vnh-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

TempHome::TempHome() {
    if (const char* old = std::getenv("VNH_HOME")) {
        previous_ = old;
        hadPrevious_ = true;
    }
    setenv("VNH_HOME", dir_.path().c_str(), 1);
}

TempHome::~TempHome() {
    if (hadPrevious_) setenv("VNH_HOME", previous_.c_str(), 1);
    else unsetenv("VNH_HOME");
}

}  // namespace testsupport
