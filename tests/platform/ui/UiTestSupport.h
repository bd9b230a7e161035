// Fixture of the UI kit's model tests: the virtual clock, and the kit's
// process-wide state (animations, touches, screen profile) fresh for each test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/AnimationEngine.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TouchDispatcher.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace uitest {

class UiTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        platform::ui::AnimationEngine::shared().reset();
        platform::ui::TouchDispatcher::shared().reset();
        platform::ui::Screen::mainScreen().resetToDefaultProfile();
        settle();
    }
    void TearDown() override {
        platform::ui::AnimationEngine::shared().reset();
        platform::ui::TouchDispatcher::shared().reset();
        VirtualClockTest::TearDown();
    }
    // Commits the implicit transaction and delivers what was posted, without
    // moving the clock.
    void settle() { loop().drain(); }
    double now() { return loop().now(); }

    // A visible window filling the screen.
    std::shared_ptr<platform::ui::Window> makeWindow() {
        auto window = platform::ui::Window::create();
        window->makeKeyAndVisible();
        return window;
    }

    // Touch helpers: the clock moves by dt before each event after the first.
    void down(platform::ui::Point p) { platform::ui::Window::sendTouch(platform::ui::TouchPhase::Began, p); }
    void move(platform::ui::Point p, double dt = 0.02) {
        advance(dt);
        platform::ui::Window::sendTouch(platform::ui::TouchPhase::Moved, p);
    }
    void up(platform::ui::Point p, double dt = 0.02) {
        advance(dt);
        platform::ui::Window::sendTouch(platform::ui::TouchPhase::Ended, p);
    }
    void tap(platform::ui::Point p) {
        down(p);
        up(p, 0.05);
    }
    // Down at the first point, a move to each next one dt apart, up at the last.
    void drag(const std::vector<platform::ui::Point>& points, double dt = 0.02) {
        down(points.front());
        for (size_t i = 1; i < points.size(); ++i) move(points[i], dt);
        up(points.back(), dt);
    }
};

}  // namespace uitest
