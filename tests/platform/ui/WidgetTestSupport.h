// Fixture of the tests of controls, tables, controllers, scenes, alerts and
// accessibility: the kit's test fixture plus a fresh state of everything those
// keep process-wide (reader, modal panels, keyboard, application), and a
// visible window with a root view to put things in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Log.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ModalPanel.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/UiTestSupport.h"

namespace widgettest {

class WidgetTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        resetGlobals();
        window = makeWindow();
    }
    void TearDown() override {
        // Animations go first, while every view they hold is still alive.
        platform::ui::AnimationEngine::shared().reset();
        if (window) platform::ui::ViewController::setRootViewController(*window, nullptr);
        window.reset();
        resetGlobals();
        UiTest::TearDown();
    }
    static void resetGlobals() {
        platform::ui::ScreenReader::reset();
        platform::ui::ModalPanel::removeAllAtOnce();
        platform::ui::keyboard::reset();
        platform::ui::Application::sharedApplication().resetForTesting();
        if (auto* r = platform::ui::Responder::currentFirstResponder()) r->resignFirstResponder();
    }
    // Runs the run loop past every animation of the kit (transitions are at
    // most 0.4 s).
    void finishAnimations() { advance(1.0); }

    std::shared_ptr<platform::ui::Window> window;
};

// A log of calls, compared as a whole.
struct CallLog {
    std::vector<std::string> calls;
    void add(std::string call) { calls.push_back(std::move(call)); }
    void clear() { calls.clear(); }
};

}  // namespace widgettest
