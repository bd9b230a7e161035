// The app's executable (libexec/expeditions-app, started by `expeditions`).
// Without a subcommand it starts the game; subcommands run tools that need no
// window.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "App.h"
#include "Arena.h"
#include "GameService.h"
#include "Play.h"
#include "Startup.h"
#include "Usage.h"
#include "platform/base/CryptoLifetime.h"
#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"
#include "screens/VNHDebuggingAids.h"

namespace {

void printUsage(FILE* out) { std::fputs(kAppUsage, out); }

// A document handed to the app: a file URL, or a path (anything that exists,
// or that names a folder or a report). The app says why one that is no bug
// report is not imported.
bool isDocument(const std::string& argument) {
    if (argument.rfind("file://", 0) == 0 || argument.find('/') != std::string::npos) return true;
    const std::string extension = ".vnhbugreport";
    if (argument.size() > extension.size() &&
        argument.compare(argument.size() - extension.size(), extension.size(), extension) == 0)
        return true;
    std::error_code ec;
    return std::filesystem::symlink_status(argument, ec).type() != std::filesystem::file_type::not_found && !ec;
}

// Tests: VNH_CRASH_AT_START makes the app crash right after crashes are
// caught, as a fault in the first moments of a start would. Unset, nothing.
volatile uintptr_t gCrashAddress = 0x10;
void crashAtStartWhenAsked() {
    if (std::getenv("VNH_CRASH_AT_START") == nullptr) return;
    *reinterpret_cast<volatile int*>(gCrashAddress) = 1;
}

// What the command line asks for; a leading --debug-aids is taken off it.
struct Invocation {
    bool debugAids;
    std::string command;
    bool help;
    int (*run)(int, char**);
    bool game;
};

Invocation invocation(int& argc, char**& argv) {
    const bool debugAids = argc >= 2 && std::strcmp(argv[1], "--debug-aids") == 0;
    if (debugAids) {
        --argc;
        ++argv;
    }
    std::string command = argc < 2 ? "" : argv[1];
    const bool help = command == "help" || command == "--help" || command == "-h";
    int (*const run)(int, char**) = command == "arena"          ? runArena
                                    : command == "game-service" ? runGameService
                                    : command == "play"         ? runPlay
                                                                : nullptr;
    const bool game = argc < 2 || (!help && !run && isDocument(command));
    return {debugAids, command, help, run, game};
}

// The first code of ours a start runs: the loader has mapped every library,
// and none of their initialisers has run yet. From here on a crash of the
// game or a subcommand leaves its log.
void catchCrashesFirst(int argc, char** argv, char** envp) {
    // The C library sets the environment in its own initialiser, which has not run yet.
    if (environ == nullptr) environ = envp;
    // Before libssl's initialiser sets OpenSSL up with an exit handler that
    // frees its state: a quit that ends the app in the middle of a sign-in
    // must not free what that sign-in uses.
    platform::keepCryptoStateUntilExit();
    const Invocation call = invocation(argc, argv);
    // A quit signal ends a start at once until its window is open (and takes
    // back what the start made in the home), then quits as closing it does.
    if (call.game || call.run == runPlay) platform::ui::sdl::WindowHost::takeQuitSignals(&leaveHomeAsFound);
    if (call.game || call.run) {
        catchCrashesFromStart();
        crashAtStartWhenAsked();
    }
}
__attribute__((used, section(".preinit_array"))) void (*const kCatchCrashesFirst)(int, char**, char**) =
    catchCrashesFirst;

}  // namespace

int main(int argc, char** argv) {
    const auto [debugAids, command, help, run, game] = invocation(argc, argv);
    platform::RunLoop::main().adoptCurrentThread();
    if (debugAids) VNHDebuggingAids::setEnabled(true);
    // Nothing written to a reader that went may end the game before it saved.
    if (game || run == runPlay) ignoreBrokenPipes();
    // The game and the table take the home (one copy at a time on it) once
    // their window is open.
    if (game) return runApp(std::vector<std::string>(argv + 1, argv + argc));
    if (help) {
        printUsage(stdout);
        return 0;
    }
    if (!run) {
        std::fprintf(stderr, "expeditions: unknown command '%s'\n\n", command.c_str());
        printUsage(stderr);
        return 2;
    }
    platform::srandomdev();
    if (run == runGameService) {
        // The service stops on SIGINT or SIGTERM, taken by its main thread;
        // every thread started from here on (the SDK's among them) keeps them
        // blocked, so none of them is ended by one instead.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    }
    // The table starts it once the home is its own.
    if (run != runPlay) startServiceSDK();
    return run(argc - 1, argv + 1);
}
