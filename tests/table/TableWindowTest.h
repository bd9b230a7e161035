// A fixture for games at the table in a real window on an X server of the
// test's own: the window's events in and frames out, mouse presses, slow
// drags and clicks through the window's event path, pictures of the window,
// and a hand card that a click can reach.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/VNHGamePlayer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/sdl/WindowHost.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"
#include "table/VNHTablePlay.h"

namespace tabletest {

class TableWindowTest : public testsupport::VirtualClockTest {
protected:
    using WindowHost = platform::ui::sdl::WindowHost;
    using Point = platform::ui::Point;
    using Rect = platform::ui::Rect;

    // Starts the X server and opens a 320 x 568 window; false (the test is
    // skipped, or has failed) when there is none. The caller returns then.
    bool openWindow(const char* title) {
        std::string why;
        if (!server.start(&why)) {
            skipped = "no X server for the window test: " + why;
            return false;
        }
        setenv("SDL_VIDEODRIVER", "x11", 1);
        platform::ui::Screen::mainScreen().resetToDefaultProfile();
        std::string error;
        host = WindowHost::create(platform::ui::sdl::WindowHostOptions{false, title, 320, 568, 1.0 / 60, false}, &error);
        EXPECT_TRUE(host) << error;
        return bool(host);
    }
    std::string skipped;

    // Lets the window's events in, frames out and the clock move on.
    void step(double seconds) {
        host->pumpEvents();
        advance(seconds);
        host->presentFrame();
    }
    void mouse(WindowHost::MouseAction action, Point p) {
        ASSERT_TRUE(host->pushMouseEvent(action, int(p.x), int(p.y)));
        step(1.0 / 30);
    }
    // Slowly, so no speed rule of the drop decides: the height does.
    void drag(Point from, Point to) {
        using Action = WindowHost::MouseAction;
        mouse(Action::Press, from);
        const int steps = 24;
        for (int i = 1; i <= steps; ++i) {
            const double f = double(i) / steps;
            mouse(Action::Drag, Point{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        step(0.2);  // at rest before letting go
        mouse(Action::Release, to);
    }
    void click(Point p) {
        mouse(WindowHost::MouseAction::Press, p);
        mouse(WindowHost::MouseAction::Release, p);
    }
    void savePicture(const std::string& name) {
        auto picture = host->compositor().snapshot();
        ASSERT_TRUE(picture);
        auto png = picture->pngData();
        ASSERT_TRUE(png);
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        pictures.push_back(name);
    }
    // The turn loop waits for the local player's move and the hand is at rest.
    bool waitingForMyMove() const {
        const auto& game = play.game;
        return game->currentPlayer() == game->myGamePlayer() && !play.screen->isInOpponentMoveAnimation() &&
               !play.screen->currentProposedMove() && play.screen->handcardViews().size() == 8;
    }
    // A hand card and a point of it that a click there reaches.
    std::pair<VNHCardViewRef, Point> reachableCard(bool wantPlayable) {
        const auto root = play.screen->view();
        for (const auto& v : play.screen->handcardViews()) {
            if (play.screen->canPlayCard(v->card()) != wantPlayable) continue;
            const Rect f = v->superview()->convertRect(v->frame(), root.get());
            for (double fx : {0.5, 0.2, 0.8, 0.1, 0.9})
                for (double fy : {0.5, 0.3, 0.7, 0.15}) {
                    const Point p{f.minX() + f.width() * fx, f.minY() + f.height() * fy};
                    if (p.x < 2 || p.y < 2 || p.x > 318 || p.y > 566) continue;
                    auto hit = root->hitTest(p, nullptr);
                    for (auto h = hit; h; h = h->superview())
                        if (h == v) return {v, p};
                }
        }
        return {nullptr, {}};
    }

    testsupport::XvfbServer server;
    std::unique_ptr<WindowHost> host;
    VNHTablePlay play;
    std::vector<std::string> pictures;
};

}  // namespace tabletest
