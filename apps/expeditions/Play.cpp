// One game against a computer persona at the table, in a window, until the
// window is closed (or lost, or SIGTERM, SIGINT or SIGHUP), then the same quit
// as the app's. The menus that would lead here come later; this is the
// shortest way to the table.
#include "Play.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "App.h"
#include "Startup.h"
#include "ai/VNHComputerPlayerRecord.h"
#include "model/VNHGameState.h"
#include "online/VNHGameCenterManager.h"
#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/sdl/WindowHost.h"
#include "screens/VNHApplicationLaunch.h"
#include "screens/VNHEndOfGameScreens.h"
#include "table/VNHTablePlay.h"
#include "tutorial/VNHTutorialGameScreenHooks.h"

int runPlay(int argc, char** argv) {
    const std::string persona = argc > 1 ? argv[1] : "AI:1";
    auto opponent = VNHComputerPlayerRecord::recordForName(persona);
    if (!opponent) {
        std::fprintf(stderr, "expeditions play: '%s' is no computer persona that is built (try AI:1)\n",
                     persona.c_str());
        return 2;
    }
    auto host = openWindowOnHome("expeditions play");
    if (!host) return 1;
    startServiceSDK();
    VNHUseSoundDevice();
    const uint32_t seed = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : uint32_t(platform::random());
    // A tutorial game on this screen gets its hint engine; the table its hint bubbles.
    VNHInstallTutorialOnGameScreens();
    // The game ends on its sheet.
    VNHInstallEndOfGameScreens();
    // Online play signs in and keeps its matches from the start on.
    VNHGameCenterManager::installSharedManagerIntoApp();
    VNHTablePlay play = VNHOpenTableAgainst(opponent, seed);
    platform::ui::Application::sharedApplication().runUntilQuit();
    // As the app quits: the game stored as it stands, the table gone, then the
    // window, then the services.
    if (play.game && play.game->persistentGame()) play.game->storeIntoPersistentGame();
    VNHTearDownScreens([&play] { play = VNHTablePlay(); });
    host.reset();
    VNHStopApplicationServices(nullptr);
    return platform::ui::Application::sharedApplication().quitStatus();
}
