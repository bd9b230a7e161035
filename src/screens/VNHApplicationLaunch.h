// The app's start: the delegate, the window with the main storyboard's first
// screen (the main menu) as its root, the delegate's launch, the window shown
// and the application active; then the documents given to the app are opened
// as the platform opens URLs handed to an app. The caller owns the window
// host and runs the main run loop afterwards.
//
// Main thread only.
#pragma once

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
