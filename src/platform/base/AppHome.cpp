#include "platform/base/AppHome.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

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

}  // namespace platform
