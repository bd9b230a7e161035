// The app's executable. Without a subcommand it starts the game; subcommands
// run tools that need no window.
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
#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"
#include "screens/VNHDebuggingAids.h"

namespace {

void printUsage(FILE* out) {
    std::fprintf(out,
                 "usage: expeditions [--debug-aids] [command | DOCUMENT...]\n"
                 "\n"
                 "Expeditions, a two-player card game against computer opponents.\n"
                 "\n"
                 "commands:\n"
                 "  (none)     start the game in its window, at the main menu\n"
                 "  DOCUMENT   the same, and import the bug-report documents named\n"
                 "  play [PERSONA [SEED]]\n"
                 "             one game against a computer persona (AI:1 unless named)\n"
                 "             at the table, in a window\n"
                 "  arena      computer personas play each other without a screen\n"
                 "             (expeditions arena --help tells more)\n"
                 "  game-service\n"
                 "             serve online matches to players on several machines\n"
                 "             (expeditions game-service --help tells more)\n"
                 "  help       show this text\n"
                 "\n"
                 "  --debug-aids\n"
                 "             developer's tools on the menu and the table: screenshots,\n"
                 "             a tally of finished games, bug reports of computer games\n");
}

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
    platform::srandomdev();
    std::string command = argv[1];
    if (command == "game-service") {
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
    if (command == "help" || command == "--help" || command == "-h") {
        printUsage(stdout);
        return 0;
    }
    if (command == "arena") return runArena(argc - 1, argv + 1);
    if (command == "game-service") return runGameService(argc - 1, argv + 1);
    if (command == "play") return runPlay(argc - 1, argv + 1);
    std::fprintf(stderr, "expeditions: unknown command '%s'\n\n", command.c_str());
    printUsage(stderr);
    return 2;
}
