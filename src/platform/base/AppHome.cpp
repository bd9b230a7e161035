#include "platform/base/AppHome.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace platform {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string userHome() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    // No HOME (a daemon, a stripped environment): the password database knows.
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}

std::string ensured(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);  // a failure shows when the folder is used
    return path.string();
}

std::filesystem::path homePath() {
    std::string vnh = environment("VNH_HOME");
    if (!vnh.empty()) return vnh;
    std::string xdg = environment("XDG_DATA_HOME");
    // The XDG rules ignore a relative path.
    if (!xdg.empty() && xdg[0] == '/') return std::filesystem::path(xdg) / "expeditions";
    return std::filesystem::path(userHome()) / ".local" / "share" / "expeditions";
}

}  // namespace

std::string appHomeDirectory() { return ensured(homePath()); }
std::string documentsDirectory() { return ensured(homePath() / "Documents"); }
std::string libraryDirectory() { return ensured(homePath() / "Library"); }
std::string cachesDirectory() { return ensured(homePath() / "Library" / "Caches"); }
std::string preferencesDirectory() { return ensured(homePath() / "Library" / "Preferences"); }

namespace {

std::mutex homeLockMutex;
int homeLockFd = -1;

long holderOf(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

}  // namespace

AppHomeLock lockAppHome(long* holder) {
    std::lock_guard<std::mutex> lock(homeLockMutex);
    if (homeLockFd >= 0) return AppHomeLock::Taken;
    const std::string path = (std::filesystem::path(libraryDirectory()) / "expeditions.lock").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return AppHomeLock::CannotLock;
    // flock: tied to this open file, so a child that was forked (and not
    // exec'd) keeps no lock of its own, and a killed process holds nothing.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        if (holder) *holder = holderOf(fd);
        ::close(fd);
        return failure == EWOULDBLOCK ? AppHomeLock::HeldByAnother : AppHomeLock::CannotLock;
    }
    const std::string pid = std::to_string(long(::getpid())) + "\n";
    // The number only serves the message of a second start; the lock holds without it.
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    homeLockFd = fd;
    return AppHomeLock::Taken;
}

void unlockAppHome() {
    std::lock_guard<std::mutex> lock(homeLockMutex);
    if (homeLockFd < 0) return;
    ::close(homeLockFd);
    homeLockFd = -1;
}

}  // namespace platform
