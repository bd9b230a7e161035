// The game in its window: the main menu first, everything else from there.
#include "App.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "Startup.h"
#include "platform/base/AppHome.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/sdl/WindowHost.h"
#include "screens/VNHApplicationLaunch.h"
#include "table/VNHGameViewController.h"
#include "tutorial/VNHTutorialGameScreenHooks.h"

namespace {

// How long the display may answer nothing while the window opens: a hung X
// server, or a dead ssh forwarding, takes the connection and never answers.
constexpr double kDisplaySilenceLimit = 5.0;
// How long a display that does answer, however late (a busy machine), has to
// let the window open.
constexpr double kDisplayOpeningLimit = 60.0;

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

// Instead of the game, until the alert in its window is answered.
void showRefusal(const std::function<VNHLaunchedApplication(std::function<void()>)>& launch) {
    VNHLaunchedApplication refusal = launch([] { platform::RunLoop::main().stop(); });
    // A quit signal ends the alert too, also one that came before it showed.
    if (!platform::ui::Application::sharedApplication().isQuitRequested()) platform::RunLoop::main().run();
    refusal.window->setHidden(true);
}

// The one line of a start that gets no window; the home is left as it was.
void endWithoutWindow(const char* command, const std::string& why) {
    std::fprintf(stderr, "%s: %s, so the game cannot open its window\n", command, why.c_str());
    std::fflush(stderr);
    leaveHomeAsFound();
}

}  // namespace

std::unique_ptr<platform::ui::sdl::WindowHost> openWindowOnHome(const char* command) {
    // Whoever starts the window (the game, the table, the window tests'
    // driver): a frame written to an X server that went must not end it.
    ignoreBrokenPipes();
    std::string error;
    const platform::ui::sdl::WindowOpeningLimit limit{
        kDisplaySilenceLimit, kDisplayOpeningLimit, [command](const std::string& why) { endWithoutWindow(command, why); }};
    auto host = platform::ui::sdl::WindowHost::create(platform::ui::sdl::WindowHostOptions{}, &error, limit);
    if (!host) {
        endWithoutWindow(command, error);
        return nullptr;
    }
    long holder = 0;
    std::string why;
    const std::string home = platform::appHomeDirectory();
    switch (platform::lockAppHome(&holder, &why)) {
        case platform::AppHomeLock::Taken: return host;
        case platform::AppHomeLock::HeldByAnother:
            std::fprintf(stderr,
                         "expeditions: another copy of the game (process %ld) is already running on %s; quit it "
                         "before starting the game again\n",
                         holder, home.c_str());
            showRefusal([&](std::function<void()> done) { return VNHLaunchRefusingSecondInstance(home, done); });
            leaveHomeAsFound();
            return nullptr;
        case platform::AppHomeLock::CannotLock: {
            const std::string lockFile = platform::appHomeLockFile();
            std::fprintf(stderr,
                         "expeditions: cannot lock %s (%s), so a second copy of the game could not be kept off %s; "
                         "delete the file or make it yours again, then start the game again\n",
                         lockFile.c_str(), why.c_str(), home.c_str());
            showRefusal([&](std::function<void()> done) { return VNHLaunchRefusingUnlockableHome(lockFile, done); });
            leaveHomeAsFound();
            return nullptr;
        }
    }
    return nullptr;
}

int runApp(const std::vector<std::string>& documents, const AppLaunched& launched) {
    std::unique_ptr<platform::ui::sdl::WindowHost> host = openWindowOnHome("expeditions");
    if (!host) return 1;
    // A tutorial game gets its hint engine; the table its hint bubbles.
    VNHInstallTutorialOnGameScreens();
    VNHLaunchedApplication app =
        VNHLaunchApplication(documents, std::make_shared<VNHAppDelegate>(VNHWindowLaunchSteps(*host)));
    reportFirstFrame(*host, app);
    if (launched) launched(app, *host);
    platform::ui::Application::sharedApplication().runUntilQuit();
    // The screens go while everything they use lives, then the window, then
    // the services.
    auto delegate = app.delegate;
    VNHTearDownApplicationScreens(app);
    host.reset();
    VNHStopApplicationServices(delegate);
    return platform::ui::Application::sharedApplication().quitStatus();
}
