// One game against a computer persona at the table, in a window, until the
// window is closed. The menus that would lead here come later; this is the
// shortest way to the table.
#include "Play.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ai/VNHComputerPlayerRecord.h"
#include "online/VNHGameCenterManager.h"
#include "platform/audio/AudioOutput.h"
#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"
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
    std::string error;
    auto host = platform::ui::sdl::WindowHost::create(platform::ui::sdl::WindowHostOptions{}, &error);
    if (!host) {
        std::fprintf(stderr, "expeditions play: no window: %s\n", error.c_str());
        return 1;
    }
    VNHUseSoundDevice();
    const uint32_t seed = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : uint32_t(platform::random());
    // A tutorial game on this screen gets its hint engine; the table its hint bubbles.
    VNHInstallTutorialOnGameScreens();
    // The game ends on its sheet.
    VNHInstallEndOfGameScreens();
    // Online play signs in and keeps its matches from the start on.
    VNHGameCenterManager::installSharedManagerIntoApp();
    VNHTablePlay play = VNHOpenTableAgainst(opponent, seed);
    platform::RunLoop::main().run();
    platform::AudioOutput::closeDevice();
    return 0;
}
