// `expeditions`, the executable people start. It answers the help texts itself
// and hands everything else, arguments and environment unchanged, to the app
// (libexec/expeditions-app beside it), whose window, sound, stores and network
// clients bring a hundred and more shared libraries: `expeditions help` and a
// subcommand's `--help` start as fast as an empty program.
//
// It uses the C library only, so that nothing else is loaded for it.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Usage.h"

namespace {

bool is(const char* argument, const char* word) { return std::strcmp(argument, word) == 0; }
bool isHelp(const char* argument) { return is(argument, "help") || is(argument, "--help") || is(argument, "-h"); }

// The help text the arguments ask for, or null when they ask the app for more.
const char* helpText(int argc, char** argv) {
    int first = 1;
    if (argc > first && is(argv[first], "--debug-aids")) ++first;
    if (argc == first + 1 && isHelp(argv[first])) return kAppUsage;
    // Only the bare question: with more arguments the subcommand parses them.
    if (argc == first + 2 && (is(argv[first + 1], "--help") || is(argv[first + 1], "-h"))) {
        if (is(argv[first], "arena")) return kArenaUsage;
        if (is(argv[first], "game-service")) return kGameServiceUsage;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* text = helpText(argc, argv)) {
        std::fputs(text, stdout);
        return 0;
    }
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, "expeditions: cannot find where it is installed: %s\n", std::strerror(errno));
        return 127;
    }
    self[length] = '\0';
    char* slash = std::strrchr(self, '/');
    if (slash) *slash = '\0';
    char app[PATH_MAX];
    if (std::snprintf(app, sizeof app, "%s/%s", self, VNH_APP_FROM_LAUNCHER) >= int(sizeof app)) {
        std::fprintf(stderr, "expeditions: the path of the app is too long\n");
        return 127;
    }
    execv(app, argv);
    std::fprintf(stderr, "expeditions: cannot start the app %s: %s\n", app, std::strerror(errno));
    return 127;
}
