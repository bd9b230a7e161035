#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/sdl/WindowHost.h"
#include "screens/VNHApplicationLaunch.h"

// Called once the app has launched, before the run loop runs (the start-up
// benchmark's frame report; the window tests' driver).
using AppLaunched = std::function<void(VNHLaunchedApplication& app, platform::ui::sdl::WindowHost& host)>;

// The game in its window at the main menu, until it quits (the window closed,
// SIGTERM or SIGINT, or the app's own wish); the documents (paths or file
// URLs) are opened once it runs. Quits in order: the termination path, the
// screens torn down, the window closed, the services stopped. Returns the
// exit status.
int runApp(const std::vector<std::string>& documents, const AppLaunched& launched = nullptr);
// Instead of the game, when another process runs on the same home (`holder`
// its process id): one line on stderr and, where a window can open, the same
// words in an alert until it is answered. Returns the exit status (1).
int runRefusingSecondInstance(long holder);
