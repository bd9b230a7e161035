// The app's start: the delegate, the window with the main storyboard's first
// screen (the main menu) as its root, the delegate's launch, the window shown
// and the application active; then the documents given to the app are opened
// as the platform opens URLs handed to an app. The caller owns the window
// host and runs the main run loop afterwards.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Window.h"
#include "platform/ui/sdl/WindowHost.h"
#include "screens/VNHAppDelegate.h"
#include "screens/VNHMainViewController.h"

struct VNHLaunchedApplication {
    std::shared_ptr<VNHAppDelegate> delegate;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<VNHMainViewController> mainViewController;
};

// A null delegate: a new VNHAppDelegate with the real launch steps.
VNHLaunchedApplication VNHLaunchApplication(const std::vector<std::string>& documents,
                                            std::shared_ptr<VNHAppDelegate> delegate = nullptr);

// The launch of the app in its window: the music, the launch's last step,
// waits for the menu's first frame; the sound device is the output of every
// sound (VNHUseSoundDevice).
VNHAppDelegate::LaunchSteps VNHWindowLaunchSteps(platform::ui::sdl::WindowHost& host);

// Makes the sound device (the driver SDL chooses, or $SDL_AUDIODRIVER) the
// output of every sound; it is opened when the first sound starts (the
// launch's music, unless another comes first). Without one the app says so in
// one log line, and the game goes on silently.
void VNHUseSoundDevice();

// The app's quit, once the main run loop has stopped (the window closed,
// SIGTERM or SIGINT, or the app's own wish; Application::requestQuit), in two
// parts. First the termination path (the app resigns active, enters the
// background and terminates, telling the delegate and the managers that
// observe it), then every screen goes at once, while the run loop, the
// animation engine, the sound manager and the other services still live:
// the menu, what it presents (the table with its tutorial, the sheets over
// it) and the level goals; nothing animates and nothing is posted meanwhile
// (Application::beginTearingDownScreens). `app` is emptied.
void VNHTearDownApplicationScreens(VNHLaunchedApplication& app);
// The same for screens the caller keeps itself, which it lets go of in
// `letGoOfOwnScreens`.
void VNHTearDownScreens(const std::function<void()>& letGoOfOwnScreens);
// Then the services stop in the delegate's quit order (VNHAppDelegate::
// QuitSteps): sound; the game service session; the SDK's managers; the
// games saved and the store closed. A null delegate: the default steps.
void VNHStopApplicationServices(const std::shared_ptr<VNHAppDelegate>& delegate);

// Instead of the app, when another process already runs on the same home: a
// window with one alert that says so (naming the home) and an OK button that
// calls `done`. Nothing of the home is read or written.
VNHLaunchedApplication VNHLaunchRefusingSecondInstance(const std::string& home, std::function<void()> done);
// The same when the home cannot be locked at all (`lockFile` named): a second
// copy could not be kept off it. The system's reason is the terminal line's.
VNHLaunchedApplication VNHLaunchRefusingUnlockableHome(const std::string& lockFile, std::function<void()> done);
