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

// Instead of the app, when another process already runs on the same home: a
// window with one alert that says so (naming the home) and an OK button that
// calls `done`. Nothing of the home is read or written.
VNHLaunchedApplication VNHLaunchRefusingSecondInstance(const std::string& home, std::function<void()> done);
