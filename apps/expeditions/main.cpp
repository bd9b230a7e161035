// The app's executable. Without a subcommand it starts the game; subcommands
// run tools that need no window.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Arena.h"
#include "GameService.h"
#include "Startup.h"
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
                 "  arena      computer personas play each other without a screen\n"
                 "             (expeditions arena --help tells more)\n"
                 "  game-service\n"
                 "             serve online matches to players on several machines\n"
                 "             (expeditions game-service --help tells more)\n"
                 "  help       show this text\n");
}

int startGame() {
    // The game table and the menus are not part of this build yet: say so, and
    // show what does run, a short match between two computer personas.
    std::printf("Expeditions: the game table and the menus are not part of this build yet.\n"
                "Meanwhile two computer personas play a short match without a screen:\n\n");
    std::vector<std::string> words = {"arena", "AI:M2", "AI:T1", "--games", "10"};
    std::vector<char*> args;
    for (auto& word : words) args.push_back(word.data());
    int status = runArena(int(args.size()), args.data());
    std::printf("\nMore matches: build/bin/expeditions arena --help\n");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    platform::RunLoop::main().adoptCurrentThread();
    platform::srandomdev();
    startCrashCapture();
    if (argc < 2) return startGame();
    std::string command = argv[1];
    if (command == "help" || command == "--help" || command == "-h") {
        printUsage(stdout);
        return 0;
    }
    if (command == "arena") return runArena(argc - 1, argv + 1);
    if (command == "game-service") return runGameService(argc - 1, argv + 1);
    std::fprintf(stderr, "expeditions: unknown command '%s'\n\n", command.c_str());
    printUsage(stderr);
    return 2;
}
