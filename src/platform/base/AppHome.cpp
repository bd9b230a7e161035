#include "platform/base/AppHome.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
std::string appHomePath() { return homePath().string(); }
std::string documentsDirectory() { return ensured(homePath() / "Documents"); }
std::string libraryDirectory() { return ensured(homePath() / "Library"); }
std::string cachesDirectory() { return ensured(homePath() / "Library" / "Caches"); }
std::string preferencesDirectory() { return ensured(homePath() / "Library" / "Preferences"); }

namespace {

std::mutex homeLockMutex;
int homeLockFd = -1;

// The process that holds the lock on the open file: the system's table of
// locks names it (the number in the file may be an older holder's, when the
// holder could not write it); else the number in the file; 0 when unknown.
long holderOf(int fd) {
    struct stat file;
    if (::fstat(fd, &file) == 0) {
        if (std::FILE* locks = std::fopen("/proc/locks", "re")) {
            char line[256];
            long found = 0;
            // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF"; a waiter's line has "->".
            while (!found && std::fgets(line, sizeof line, locks)) {
                char kind[16] = {};
                long pid = 0;
                unsigned major = 0, minor = 0;
                unsigned long long inode = 0;
                if (!std::strstr(line, "->") &&
                    std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &major, &minor, &inode) == 5 &&
                    std::strcmp(kind, "FLOCK") == 0 && inode == file.st_ino && major == ::major(file.st_dev) &&
                    minor == ::minor(file.st_dev))
                    found = pid;
            }
            std::fclose(locks);
            if (found > 0) return found;
        }
    }
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

}  // namespace

std::string appHomeLockFile() { return (std::filesystem::path(libraryDirectory()) / "expeditions.lock").string(); }

AppHomeLock lockAppHome(long* holder, std::string* why) {
    std::lock_guard<std::mutex> lock(homeLockMutex);
    if (homeLockFd >= 0) return AppHomeLock::Taken;
    const std::string path = appHomeLockFile();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    const bool mine = fd >= 0;
    int failure = errno;
    // A lock file of another user's: a lock needs no right to write.
    if (fd < 0 && (failure == EACCES || failure == EPERM || failure == EROFS)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno != ENOENT) failure = errno;
    }
    if (fd < 0) {
        if (why) *why = std::strerror(failure);
        return AppHomeLock::CannotLock;
    }
    // flock: tied to this open file, so a child that was forked (and not
    // exec'd) keeps no lock of its own, and a killed process holds nothing.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        failure = errno;
        if (failure == EWOULDBLOCK && holder) *holder = holderOf(fd);
        if (failure != EWOULDBLOCK && why) *why = std::strerror(failure);
        ::close(fd);
        return failure == EWOULDBLOCK ? AppHomeLock::HeldByAnother : AppHomeLock::CannotLock;
    }
    const std::string pid = std::to_string(long(::getpid())) + "\n";
    // The number only serves the message of a second start; the lock holds without it.
    if (mine && ::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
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
