#include "support/TestSupport.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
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

bool becomeNobody() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

std::optional<std::string> runAsNobody(const std::function<std::string()>& block) {
    if (::geteuid() != 0) return std::nullopt;
    int answer[2];
    if (::pipe(answer) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        if (!becomeNobody()) ::_exit(3);
        const std::string out = block();
        if (::write(answer[1], out.data(), out.size()) != ssize_t(out.size())) ::_exit(4);
        ::_exit(0);
    }
    ::close(answer[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(answer[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + std::to_string(status);
    return out;
}

namespace {

std::map<std::string, std::function<int()>>& childRoles() {
    static std::map<std::string, std::function<int()>> roles;
    return roles;
}

}  // namespace

ChildRole::ChildRole(const char* name, std::function<int()> run) { childRoles()[name] = std::move(run); }

int runChildRoleIfAsked() {
    const char* name = std::getenv("VNH_TEST_CHILD_ROLE");
    if (!name) return -1;
    auto role = childRoles().find(name);
    if (role == childRoles().end()) {
        std::fprintf(stderr, "no child role %s\n", name);
        return 2;
    }
    return role->second();
}

}  // namespace testsupport
