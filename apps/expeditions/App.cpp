// The game in its window: the main menu first, everything else from there.
#include "App.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/audio/AudioOutput.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/sdl/WindowHost.h"
#include "screens/VNHApplicationLaunch.h"
#include "table/VNHGameViewController.h"
#include "tutorial/VNHTutorialGameScreenHooks.h"

namespace {

double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The process's peak resident memory so far (VmHWM), in kB; 0 if unknown.
long peakMemoryKilobytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kilobytes = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) break;
    std::fclose(status);
    return kilobytes;
}

// For the start-up benchmark: VNH_FIRST_FRAME_REPORT=menu prints the seconds
// from VNH_FIRST_FRAME_SINCE (a CLOCK_MONOTONIC reading taken before the
// process was started) to the first frame drawn with the main menu, =resume
// to the first frame of the next waiting game opened from it as soon as the
// menu offers it, with the peak memory by then, then quits.
void reportFirstFrame(platform::ui::sdl::WindowHost& host, const VNHLaunchedApplication& app) {
    const char* what = std::getenv("VNH_FIRST_FRAME_REPORT");
    if (!what) return;
    const char* since = std::getenv("VNH_FIRST_FRAME_SINCE");
    const double start = since ? std::atof(since) : monotonicSeconds();
    const bool resume = std::string(what) == "resume";
    auto menu = app.mainViewController;
    // The next game is opened as a click on Continue opens it, once the menu
    // offers it.
    auto opened = std::make_shared<bool>(false);
    auto shown = [menu, resume, opened] {
        if (!menu) return false;
        if (!resume) return menu->isViewLoaded() && menu->view()->window() != nullptr;
        if (!*opened && menu->resumeGameButton() && menu->resumeGameButton()->isEnabled()) {
            *opened = true;
            menu->showNextYourTurnGame();
        }
        return menu->currentGameViewController() != nullptr;
    };
    // The first frame presented once it shows: its time is taken as it is
    // presented, before the work that follows it runs.
    auto report = [&host, start] {
        host.afterNextFrame([&host, start] {
            std::printf("first frame after %.6f s, peak memory %ld kB\n", host.lastFrameTime() - start, peakMemoryKilobytes());
            std::fflush(stdout);
            std::_Exit(0);
        });
    };
    if (shown()) {
        report();
        return;
    }
    platform::RunLoop::main().scheduleTimer(0.001, true, [shown, report](platform::Timer& timer) {
        if (!shown()) return;
        timer.invalidate();
        report();
    });
}


// A display to open the window on. SDL would otherwise fall back to a driver
// that draws nowhere, and the game would run unseen.
bool haveDisplay(std::string* why) {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && *driver) return true;  // chosen on purpose
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return true;
    }
    *why = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
}

}  // namespace

int runApp(const std::vector<std::string>& documents) {
    std::string error;
    std::unique_ptr<platform::ui::sdl::WindowHost> host;
    if (haveDisplay(&error)) host = platform::ui::sdl::WindowHost::create(platform::ui::sdl::WindowHostOptions{}, &error);
    if (!host) {
        std::fprintf(stderr,
                     "expeditions: cannot open a window (%s); without a display, 'expeditions arena' plays "
                     "computer personas against each other\n",
                     error.c_str());
        return 1;
    }
    // A tutorial game gets its hint engine; the table its hint bubbles.
    VNHInstallTutorialOnGameScreens();
    VNHLaunchedApplication app =
        VNHLaunchApplication(documents, std::make_shared<VNHAppDelegate>(VNHWindowLaunchSteps(*host)));
    reportFirstFrame(*host, app);
    platform::RunLoop::main().run();
    platform::AudioOutput::closeDevice();
    return 0;
}
