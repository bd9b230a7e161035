#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/sdl/WindowHost.h"
#include "screens/VNHApplicationLaunch.h"

// Called once the app has launched, before the run loop runs (the start-up
// benchmark's frame report; the window tests' driver).
using AppLaunched = std::function<void(VNHLaunchedApplication& app, platform::ui::sdl::WindowHost& host)>;

// The game in its window at the main menu, until it quits (the window closed
// or lost, SIGTERM, SIGINT or SIGHUP, or the app's own wish); the documents
// (paths or file URLs) are opened once it runs. Quits in order: the
// termination path, the screens torn down, the window closed, the services
// stopped. Returns the exit status: 1, after one line on stderr, when no
// window opens or the home is not the app's to take (openWindowOnHome).
int runApp(const std::vector<std::string>& documents, const AppLaunched& launched = nullptr);

// The window of the game or the table (`command` names it in the line that
// says no window opens), then the home: its lock is taken only once the window
// is open, so a start that cannot show anything leaves nothing behind. Null,
// after one line on stderr, when no window opens; null too when another
// process runs on the home, or the home cannot be locked at all (two copies
// could not be kept apart), after one line on stderr and the same words in an
// alert in the window until it is answered.
std::unique_ptr<platform::ui::sdl::WindowHost> openWindowOnHome(const char* command);
