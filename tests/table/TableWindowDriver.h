// Driving the app in a real window with the mouse, for the tests that play
// through it: events go through SDL's own queue as the window system would
// send them, the run loop's virtual clock moves on, and frames are drawn.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/sdl/WindowHost.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"
#include "table/VNHCardView.h"
#include "table/VNHExpeditionProgressView.h"
#include "table/VNHGameViewController.h"

namespace tabletest {

class WindowDriverTest : public testsupport::VirtualClockTest {
protected:
    using WindowHost = platform::ui::sdl::WindowHost;
    using Point = platform::ui::Point;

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
    // Calls turn(), which moves the app's clock on by 0.05 s, until done()
    // answers yes. Some of what the app waits for comes from threads of its
    // own at the machine's pace (the game service's answers): once the app's
    // clock has gone guardSeconds, it goes on no faster than real time, until
    // as many seconds of real time have passed. The guard only ends a test
    // that fails.
    static bool turnUntil(const std::function<bool()>& done, const std::function<void()>& turn, double guardSeconds) {
        const auto start = std::chrono::steady_clock::now();
        for (double t = 0;; t += 0.05) {
            if (done()) return true;
            if (t >= guardSeconds) {
                if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(guardSeconds)) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            turn();
        }
    }
    bool stepUntil(const std::function<bool()>& done, double guardSeconds = 30) {
        return turnUntil(done, [this] { step(0.05); }, guardSeconds);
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
    // Pictures are kept as artifacts of the run in the build tree, never in
    // the folder the test happens to be started from. A whole path is written
    // as it stands: a child running as another user may not reach the build
    // tree. False (and a failure of the test) when nothing was written.
    bool savePicture(const std::string& name) {
        auto picture = host->compositor().snapshot();
        auto png = picture ? picture->pngData() : std::nullopt;
        if (!png) {
            ADD_FAILURE() << "no picture of the window";
            return false;
        }
        const std::filesystem::path folder(VNH_TEST_ARTIFACT_DIR);
        std::error_code ignored;
        if (name.empty() || name.front() != '/') std::filesystem::create_directories(folder, ignored);
        const auto path = !name.empty() && name.front() == '/' ? name : (folder / name).string();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        out.close();
        if (!out.good()) {
            ADD_FAILURE() << "could not write " << path;
            return false;
        }
        pictures.push_back(path);
        return true;
    }
    // A hand card of the screen and a point of it that a click there reaches.
    static std::pair<VNHCardViewRef, Point> reachableCard(VNHGameViewController& screen, bool wantPlayable) {
        const auto root = screen.view();
        for (const auto& v : screen.handcardViews()) {
            if (screen.canPlayCard(v->card()) != wantPlayable) continue;
            const platform::ui::Rect f = v->superview()->convertRect(v->frame(), root.get());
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

    // Where the player sees a laid card once it has slid into its track, in
    // window points: its number there (a bet, which has none, at the track's
    // foot). A click there takes the card back.
    static Point numberOfLaidCard(VNHGameViewController& screen, const VNHCard* card) {
        const auto& track = screen.myExpeditionProgressViews()[card->expeditionType()];
        const platform::ui::Rect laid = track->convertRect(track->unrolledRect(), nullptr);
        const auto marks = track->marksOfCard(card);
        if (marks.empty()) return Point{laid.midX(), laid.minY() + 4};
        const platform::ui::Rect f = marks.front()->superview()->convertRect(marks.front()->frame(), nullptr);
        return Point{f.midX(), f.midY()};
    }

    testsupport::XvfbServer server;
    std::unique_ptr<WindowHost> host;
    std::vector<std::string> pictures;
};

}  // namespace tabletest
