// The app's executable. Without a subcommand it starts the game; subcommands
// run tools that need no window.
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
#include "platform/base/AppHome.h"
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

}  // namespace

int main(int argc, char** argv) {
    platform::RunLoop::main().adoptCurrentThread();
    if (argc >= 2 && std::strcmp(argv[1], "--debug-aids") == 0) {
        VNHDebuggingAids::setEnabled(true);
        --argc;
        ++argv;
    }
    std::string command = argc < 2 ? "" : argv[1];
    const bool isCommand = command == "help" || command == "--help" || command == "-h" || command == "arena" ||
                           command == "game-service" || command == "play";
    const bool game = argc < 2 || (!isCommand && isDocument(command));
    // The game and the table save into the home's store and settings; a
    // second copy on the same home would silently undo the first's saves.
    if (game || command == "play") {
        long holder = 0;
        if (platform::lockAppHome(&holder) == platform::AppHomeLock::HeldByAnother)
            return runRefusingSecondInstance(holder);
    }
    if (game) return runApp(std::vector<std::string>(argv + 1, argv + argc));
    platform::srandomdev();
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
