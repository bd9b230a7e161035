// Fixture of the update and store update managers' tests: a fresh app home
// and user defaults, a fresh active application with a visible window (alerts
// show over it), a bundle of the test's own, and the loopback service.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/PropertyList.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalPanel.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "sdk/BITRazereManager.h"
#include "support/ServiceServer.h"
#include "support/TestSupport.h"

namespace updatetest {

inline const std::string kAppIdentifier = "0123456789abcdef0123456789abcdef";

class UpdateTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        home = std::make_unique<testsupport::TempHome>();
        platform::UserDefaults::standard().resetForTesting();
        resetUi();
        platform::ui::Screen::mainScreen().resetToDefaultProfile();
        window = platform::ui::Window::create();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        resetUi();
        window.reset();
        BITRazereManager::resetSharedRazereManagerForTesting();
        platform::UserDefaults::standard().resetForTesting();
        home.reset();
        VirtualClockTest::TearDown();
    }
    // Empty user defaults, on disk too.
    static void freshDefaults() {
        platform::UserDefaults::standard().resetForTesting();
        platform::removeItem(platform::UserDefaults::preferencesFilePath());
        platform::UserDefaults::standard().resetForTesting();
    }
    static void resetUi() {
        platform::ui::AnimationEngine::shared().reset();
        platform::ui::ModalPanel::removeAllAtOnce();
        auto& application = platform::ui::Application::sharedApplication();
        application.resetForTesting();
        application.setURLOpener([](const std::string& url) { return url.rfind("http", 0) == 0; });
    }
    // A bundle with the given Info.plist values.
    std::shared_ptr<const platform::Bundle> bundleWith(platform::Dictionary info) {
        bundles.push_back(std::make_unique<testsupport::TempDir>());
        if (!info.count("CFBundleIdentifier")) info["CFBundleIdentifier"] = "de.varnholt.expeditions";
        platform::writeFileAtomically(platform::appendPathComponent(bundles.back()->path(), "Info.plist"),
                                      platform::writePropertyListXML(platform::Value(info)));
        return std::make_shared<platform::Bundle>(bundles.back()->path());
    }
    // Runs the main loop until the condition holds (answers come from the
    // network thread as posted blocks; the virtual clock stands still).
    void waitFor(const std::function<bool()>& done) { ASSERT_TRUE(loop().runUntil(done, 20.0)); }
    static std::shared_ptr<platform::ui::AlertView> topAlert() { return platform::ui::AlertView::topAlertView(); }

    std::unique_ptr<testsupport::TempHome> home;
    std::shared_ptr<platform::ui::Window> window;
    std::vector<std::unique_ptr<testsupport::TempDir>> bundles;
};

inline std::string json(const platform::Value& value) { return platform::writeJson(value).value_or(""); }

}  // namespace updatetest
