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
#include "screens/VNHAvatarDialogView.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHMainViewController.h"
#include "screens/VNHNewGameTableViewController.h"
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
    // The header container's contained screen, once it is up.
    std::shared_ptr<platform::ui::ViewController> shownContained() {
        auto container =
            std::dynamic_pointer_cast<VNHHeaderContainerViewController>(app.mainViewController->presentedViewController());
        if (!container || container->presentedViewController()) return nullptr;
        return container->containedViewController();
    }
    // The menu's New Game, for a player new to the game: the new-game screen
    // and the tutorial's offer over it, once a click on its buttons reaches
    // them (while it fades in, clicks fall through to the list).
    void openNewGameWithTheOffer(std::shared_ptr<VNHNewGameTableViewController>& newGame,
                                 std::shared_ptr<VNHAvatarDialogView>& offer) {
        auto menu = app.mainViewController;
        click(middleOf(menu->newGameButton()));
        ASSERT_TRUE(stepUntil([&] {
            return (newGame = std::dynamic_pointer_cast<VNHNewGameTableViewController>(shownContained())) != nullptr;
        }));
        ASSERT_TRUE(stepUntil([&] {
            auto presented = menu->presentedViewController();
            if (!presented) return false;
            for (const auto& v : presented->view()->subviews())
                if (auto dialog = std::dynamic_pointer_cast<VNHAvatarDialogView>(v)) offer = dialog;
            if (!offer || !offer->window() || offer->alpha() < 1.0) return false;
            auto hit = offer->window()->hitTest(middleOf(offer->o_button2View.lock()), nullptr);
            return hit && hit->isDescendantOfView(offer.get());
        })) << "no tutorial offer";
    }
    // Back from the header container to the menu, by its back button.
    void leaveContainer() {
        auto menu = app.mainViewController;
        auto container = std::dynamic_pointer_cast<VNHHeaderContainerViewController>(menu->presentedViewController());
        ASSERT_TRUE(container);
        click(middleOf(container->O_backButton.lock()));
        ASSERT_TRUE(stepUntil([&] { return menu->presentedViewController() == nullptr; }));
        settle();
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
