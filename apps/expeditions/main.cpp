// The app's executable. Without a subcommand it starts the game; subcommands
// run tools that need no window.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"

namespace {

void printUsage(FILE* out) {
    std::fprintf(out,
                 "usage: expeditions [command]\n"
                 "\n"
                 "Expeditions, a two-player card game against computer opponents.\n"
                 "\n"
                 "commands:\n"
                 "  (none)     start the game\n"
                 "  help       show this text\n");
}

int startGame() {
    // The game window is not part of this build yet: say so rather than
    // pretending to start.
    std::printf("Expeditions: the game window is not available in this build yet.\n"
                "What it can do so far is covered by `make test`.\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::RunLoop::main().adoptCurrentThread();
    platform::srandomdev();
    if (argc < 2) return startGame();
    std::string command = argv[1];
    if (command == "help" || command == "--help" || command == "-h") {
        printUsage(stdout);
        return 0;
    }
    std::fprintf(stderr, "expeditions: unknown command '%s'\n\n", command.c_str());
    printUsage(stderr);
    return 2;
}
