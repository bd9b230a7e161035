// What a real window on an X server of the test's own (Xvfb) shows, read back
// from the X server: the screen's picture scaled into the window, and every
// change of it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/ui/sdl/WindowHost.h"
#include "platform/ui/XWindowPixels.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

using namespace platform::ui;
using platform::ui::sdl::WindowHost;
using platform::ui::sdl::WindowHostOptions;

TEST(WindowHostXvfbTests, TheWindowShowsThePictureScaledAndEachChangeOfIt) {
    testsupport::XvfbServer server;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Screen::mainScreen().resetToDefaultProfile();
    auto window = platform::ui::Window::create();
    window->setBackgroundColor(Color::rgba(0, 0.5, 0));
    auto card = std::make_shared<View>(Rect(100, 200, 40, 60));
    card->setBackgroundColor(Color::rgba(1, 0, 0));
    window->addSubview(card);
    window->makeKeyAndVisible();
    std::string error;
    // Half the picture's size: a window pixel is a screen point.
    auto host = WindowHost::create(WindowHostOptions{false, "test", 320, 568, 1.0 / 60, false}, &error);
    ASSERT_TRUE(host) << error;
    const auto settle = [&] {
        for (int i = 0; i < 100; ++i) {
            const int events = host->pumpEvents();
            if (!host->presentFrame() && events == 0 && i > 5) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    host->presentFrame(true);
    settle();
    testsupport::XWindowPixels shown;
    EXPECT_EQ(shown.at(120, 230), 0xFF0000u) << "the card";
    EXPECT_EQ(shown.at(10, 10), 0x008000u) << "the cloth";
    EXPECT_EQ(shown.at(319, 567), 0x008000u) << "the corner";

    // A small change reaches the window; what did not change stays.
    card->setBackgroundColor(Color::rgba(0, 0, 1));
    EXPECT_TRUE(host->presentFrame());
    EXPECT_EQ(shown.at(120, 230), 0x0000FFu);
    EXPECT_EQ(shown.at(101, 201), 0x0000FFu);
    EXPECT_EQ(shown.at(98, 198), 0x008000u);
    EXPECT_EQ(shown.at(10, 10), 0x008000u);
    window->setHidden(true);
    host.reset();
}
