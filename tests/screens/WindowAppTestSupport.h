// The fixture of the tests that run the whole app in a real window on an X
// server of the test's own: a fresh home, the null audio output, the app
// launched as the process starts it, and the helpers that wait for it and
// find where to click.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/audio/AudioOutput.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/sdl/WindowHost.h"
#include "players/VNHGameCenterServices.h"
#include "screens/VNHApplicationLaunch.h"
#include "screens/VNHMainViewController.h"
#include "table/TableWindowDriver.h"

namespace screentest {

class WindowAppTest : public tabletest::WindowDriverTest {
protected:
    using Point = platform::ui::Point;

    void SetUp() override {
        WindowDriverTest::SetUp();
        home = std::make_unique<testsupport::TempHome>();
        platform::AudioOutput::useNullOutput();
    }
    // Steps the window until done() answers yes, for at most guardSeconds.
    bool stepUntil(const std::function<bool()>& done, double guardSeconds = 30) {
        for (double t = 0; t < guardSeconds; t += 0.05) {
            if (done()) return true;
            step(0.05);
        }
        return done();
    }
    // A little more than the screens' animations take.
    void settle() {
        for (int i = 0; i < 12; ++i) step(0.05);
    }
    // The middle of a view, in window points.
    static Point middleOf(const platform::ui::ViewRef& view) {
        const platform::ui::Rect f = view->superview()->convertRect(view->frame(), nullptr);
        return Point{f.midX(), f.midY()};
    }
    // The app in a window of the test's X server, as the process starts it.
    void launch() {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        platform::ui::Screen::mainScreen().resetToDefaultProfile();
        platform::ui::Application::sharedApplication().resetForTesting();
        std::string error;
        host = WindowHost::create(platform::ui::sdl::WindowHostOptions{false, "menu", 320, 568, 1.0 / 60, false},
                                  &error);
        ASSERT_TRUE(host) << error;
        app = VNHLaunchApplication({});
        ASSERT_TRUE(app.mainViewController);
    }
    // The app launched, signed in to its game service, its menu faded in.
    void launchSignedInAtMenu() {
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(stepUntil([] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); }));
        auto menu = app.mainViewController;
        ASSERT_TRUE(stepUntil([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
    }
    // Closes the app's window before the X server goes.
    void closeApp() {
        app.window->setHidden(true);
        app = VNHLaunchedApplication();
        host.reset();
    }

    std::unique_ptr<testsupport::TempHome> home;
    VNHLaunchedApplication app;
};

}  // namespace screentest
