// The app's executable (libexec/expeditions-app, started by `expeditions`).
// Without a subcommand it starts the game; subcommands run tools that need no
// window.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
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
#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"
#include "screens/VNHDebuggingAids.h"

namespace {

void printUsage(FILE* out) { std::fputs(kAppUsage, out); }

// A document handed to the app: an existing file or a file URL.
bool isDocument(const std::string& argument) {
    return argument.rfind("file://", 0) == 0 || std::filesystem::is_regular_file(argument);
}

}  // namespace

int main(int argc, char** argv) {
    platform::RunLoop::main().adoptCurrentThread();
    if (argc >= 2 && std::strcmp(argv[1], "--debug-aids") == 0) {
        VNHDebuggingAids::setEnabled(true);
        --argc;
        ++argv;
    }
    if (argc < 2 || isDocument(argv[1])) return runApp(std::vector<std::string>(argv + 1, argv + argc));
    std::string command = argv[1];
    if (command == "help" || command == "--help" || command == "-h") {
        printUsage(stdout);
        return 0;
    }
    int (*const run)(int, char**) = command == "arena"          ? runArena
                                    : command == "game-service" ? runGameService
                                    : command == "play"         ? runPlay
                                                                : nullptr;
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
    startServiceSDK();
    return run(argc - 1, argv + 1);
}
