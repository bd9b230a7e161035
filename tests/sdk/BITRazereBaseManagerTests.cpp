/*
 * Checks the SDK's base manager in two stages: first facts that need no screen, such as the build
 * id, defaults and dates, then keychain access and the showing of screens. The second stage runs
 * in a fixture that makes a new manager for each test and resets the shared animation engine and
 * main screen around it. A screen given to showView ends up in the controller that navController()
 * returns, so the tests look there to see who presented it. Transitions stay unfinished until a
 * test calls advance().
 */
#include "sdk/BITRazereBaseManager.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <regex>

#include "platform/base/Log.h"
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "sdk/BITRazereBaseViewController.h"
#include "sdk/SdkTestSupport.h"

using namespace platform::ui;
using namespace sdktest;

namespace {

// Note records as an image carries them: a head, the name and the
// description, each padded to four bytes.
std::vector<uint8_t> note(uint32_t type, const std::string& name, const std::vector<uint8_t>& description) {
    // The name size counts the closing zero byte, so "GNU" gives 4, while neither size includes
    // the padding.
    const uint32_t head[3] = {uint32_t(name.size() + 1), uint32_t(description.size()), type};
    std::string out(reinterpret_cast<const char*>(head), sizeof head);
    out += name;
    out += '\0';
    while (out.size() % 4) out += '\0';
    // The description has to start on a four-byte boundary. 12 bytes of head and 4 of name need no
    // padding, so a 20-byte id makes a record of 36 bytes.
    out.append(description.begin(), description.end());
    while (out.size() % 4) out += '\0';
    return std::vector<uint8_t>(out.begin(), out.end());
}

TEST(BITRazereBaseManagerFacts, ExecutableUUIDFromTheBuildIdNote) {
    std::vector<uint8_t> id;
    for (uint8_t i = 1; i <= 20; ++i) id.push_back(i);
    auto other = note(1, "GNU", {1, 2, 3, 4});
    auto build = note(NT_GNU_BUILD_ID, "GNU", id);
    std::vector<uint8_t> notes = other;
    notes.insert(notes.end(), build.begin(), build.end());
    // The walk must step over the first record, 20 bytes long, to reach the build id. Of the id's
    // 20 bytes the first 16 are used, 01 to 10 in hexadecimal, which gives 32 digits.
    EXPECT_EQ(BITRazereBaseManager::uuidStringFromNotes(notes.data(), notes.size()),
              "0102030405060708090a0b0c0d0e0f10");
    EXPECT_EQ(BITRazereBaseManager::uuidStringFromNotes(other.data(), other.size()), "");
    // A record that claims more than there is ends the walk.
    auto cut = build;
    // Of the 36 bytes 28 are left: the head still claims a description of 20 bytes but 12 follow,
    // so reading by the claimed size would run past the buffer.
    cut.resize(cut.size() - 8);
    EXPECT_EQ(BITRazereBaseManager::uuidStringFromNotes(cut.data(), cut.size()), "");

    BITRazereBaseManager manager;
    // Reads the note of the running test program, which therefore has to be linked with a build id
    // of at least 16 bytes.
    EXPECT_TRUE(std::regex_match(manager.executableUUID(), std::regex("[0-9a-f]{32}"))) << "this test's own build id";
    EXPECT_FALSE(manager.getDevicePlatform().empty());
}

TEST(BITRazereBaseManagerFacts, DefaultsAndIdentifier) {
    BITRazereBaseManager manager(std::string("a b"), true);
    EXPECT_EQ(manager.serverURL(), bit_defaultServerURL());
    EXPECT_EQ(manager.barStyle(), BarStyle::Default);
    EXPECT_FALSE(manager.navigationBarTintColor());
    EXPECT_EQ(manager.modalPresentationStyle(), ModalPresentationStyle::FormSheet);
    EXPECT_TRUE(manager.isAppStoreEnvironment());
    EXPECT_EQ(manager.encodedAppIdentifier(), "a%20b");
    EXPECT_FALSE(manager.isPreiOS7Environment());
}

TEST(BITRazereBaseManagerFacts, RFC3339Dates) {
    BITRazereBaseManager manager;
    auto date = manager.parseRFC3339Date("2014-05-06T07:08:09Z");
    ASSERT_TRUE(date);
    // The 16196 days from 1970 to this day make 1399334400 seconds, and 07:08:09 adds 25689.
    EXPECT_EQ(date->secondsSince1970, 1399360089.0);
    // In turn: an offset in place of Z, a blank in place of T with no Z, an empty string, and a
    // day that February lacks, which is refused and not rolled over into March.
    for (const char* refused : {"2014-05-06T07:08:09+01:00", "2014-05-06 07:08:09", "", "2014-02-30T00:00:00Z"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(manager.parseRFC3339Date(refused));
    }
}

class BaseManagerTest : public SdkTest {
protected:
    void SetUp() override {
        SdkTest::SetUp();
        // The engine and the main screen are shared by the whole process, so an animation or a pad
        // setting left by one test could otherwise reach the next.
        AnimationEngine::shared().reset();
        Screen::mainScreen().resetToDefaultProfile();
        manager = std::make_shared<BITRazereBaseManager>(kBetaIdentifier, false);
    }
    void TearDown() override {
        AnimationEngine::shared().reset();
        SdkTest::TearDown();
    }
    // The fixture keeps the root controller but not the window, so the caller has to hold on to
    // the result.
    std::shared_ptr<Window> makeWindowWithRoot() {
        auto window = Window::create();
        window->makeKeyAndVisible();
        root = std::make_shared<ViewController>();
        ViewController::setRootViewController(*window, root);
        loop().drain();
        return window;
    }

    std::shared_ptr<BITRazereBaseManager> manager;
    std::shared_ptr<ViewController> root;
};

TEST_F(BaseManagerTest, KeychainWrappers) {
    EXPECT_FALSE(manager->addStringValueToKeychain(std::nullopt, "k"));
    EXPECT_FALSE(manager->addStringValueToKeychain("v", std::nullopt));
    EXPECT_FALSE(manager->stringValueFromKeychainForKey(std::nullopt));
    EXPECT_FALSE(manager->removeKeyFromKeychain("k")) << "nothing to delete";

    EXPECT_TRUE(manager->addStringValueToKeychain("v", "k"));
    EXPECT_TRUE(manager->addStringValueToKeychain("w", "k")) << "updates an item of the same accessibility";
    EXPECT_EQ(manager->stringValueFromKeychainForKey("k"), "w");
    // An item keeps the accessibility it was stored with, so the same key with another one fails
    // until the item is removed, as the next two steps show.
    EXPECT_FALSE(manager->addStringValueToKeychainForThisDeviceOnly("x", "k")) << "another accessibility";
    EXPECT_TRUE(manager->removeKeyFromKeychain("k"));
    EXPECT_TRUE(manager->addStringValueToKeychainForThisDeviceOnly("x", "k"));
    EXPECT_EQ(manager->stringValueFromKeychainForKey("k"), "x");
}

TEST_F(BaseManagerTest, StyledNavigationController) {
    auto screen = std::make_shared<ViewController>();
    // The manager still has its default FormSheet here, so passing FullScreen shows which of the
    // two is used. With no tint set the bar gets a default blue.
    auto plain = manager->customNavigationControllerWithRootViewController(screen, ModalPresentationStyle::FullScreen);
    EXPECT_EQ(plain->navigationBar()->tintColor(), Color::rgba(0.0, 122.0 / 255, 1.0, 1.0));
    EXPECT_EQ(plain->modalPresentationStyle(), ModalPresentationStyle::FormSheet) << "the manager's style, not the argument";
    EXPECT_EQ(plain->topViewController(), screen);

    manager->setBarStyle(BarStyle::Black);
    manager->setNavigationBarTintColor(kBITRazereGrayTint);
    manager->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    auto styled = manager->customNavigationControllerWithRootViewController(std::make_shared<ViewController>(),
                                                                            ModalPresentationStyle::FormSheet);
    EXPECT_EQ(styled->navigationBar()->barStyle(), BarStyle::Black);
    EXPECT_EQ(styled->navigationBar()->tintColor(), kBITRazereGrayTint);
    EXPECT_EQ(styled->modalPresentationStyle(), ModalPresentationStyle::FullScreen);
}

TEST_F(BaseManagerTest, ShowViewPresentsOverTheTopmostController) {
    auto window = makeWindowWithRoot();
    auto covering = std::make_shared<ViewController>();
    // Presented without animation and then given a second, so this controller is fully in place;
    // one still arriving would make showView wait.
    root->presentViewController(covering, false);
    advance(1);
    auto screen = std::make_shared<BITRazereBaseViewController>(true);
    // Starts as false so that the true checked below must come from showView.
    screen->setModalAnimated(false);
    manager->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    manager->showView(screen);
    advance(1);
    ASSERT_TRUE(manager->navController());
    EXPECT_EQ(covering->presentedViewController(), manager->navController());
    EXPECT_TRUE(screen->modalAnimated());
    EXPECT_EQ(manager->navController()->modalPresentationStyle(), ModalPresentationStyle::FullScreen)
        << "a phone takes the manager's style";
}

TEST_F(BaseManagerTest, OnAPadTheScreenIsAFormSheet) {
    Screen::mainScreen().setIdiom(UserInterfaceIdiom::Pad);
    auto window = makeWindowWithRoot();
    // FullScreen differs from the manager's default, so the FormSheet found below must come from
    // the pad rule.
    manager->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    manager->showView(std::make_shared<BITRazereBaseViewController>(true));
    EXPECT_EQ(manager->navController()->modalPresentationStyle(), ModalPresentationStyle::FormSheet);
}

TEST_F(BaseManagerTest, ShowViewWaitsWhileTheTopControllerIsBeingPresented) {
    auto window = makeWindowWithRoot();
    auto arriving = std::make_shared<ViewController>();
    // Animated, and the clock is not moved, so the controller is still being presented when
    // showView is called.
    root->presentViewController(arriving, true);
    ASSERT_TRUE(arriving->isBeingPresented());
    manager->showView(std::make_shared<BITRazereBaseViewController>(true));
    EXPECT_FALSE(manager->navController()) << "nothing presented now";
    advance(0.5);
    ASSERT_TRUE(manager->navController()) << "tried again 0.5 s later";
    advance(1);
    EXPECT_EQ(arriving->presentedViewController(), manager->navController());
}

TEST_F(BaseManagerTest, WithoutARootControllerTheScreenGoesIntoTheWindowAndDoneTakesItOut) {
    // With no root controller there is nobody to present from, so the navigation controller's view
    // becomes a subview of the window.
    auto window = Window::create();
    window->makeKeyAndVisible();
    auto screen = std::make_shared<BITRazereBaseViewController>(true);
    manager->showView(screen);
    ASSERT_TRUE(manager->navController());
    EXPECT_FALSE(screen->modalAnimated());
    EXPECT_EQ(manager->navController()->view()->superview().get(), window.get());

    ASSERT_TRUE(screen->navigationItem()->leftBarButtonItem());
    // Done has no presentation to dismiss here and has to take the view out of the window instead.
    screen->navigationItem()->leftBarButtonItem()->performAction();
    EXPECT_EQ(manager->navController()->view()->superview(), nullptr);
}

TEST_F(BaseManagerTest, ADelegateMayNameTheParent) {
    struct Parent : BITRazereManagerDelegate {
        std::shared_ptr<ViewController> parent;
        bool respondsToSelector(std::string_view s) const override { return s == kViewControllerSelector; }
        std::shared_ptr<ViewController> viewControllerForRazereManager(BITRazereManager&,
                                                                       BITRazereBaseManager&) override {
            return parent;
        }
    };
    auto window = makeWindowWithRoot();
    auto side = std::make_shared<ViewController>();
    root->presentViewController(side, false);
    advance(1);
    auto delegate = std::make_shared<Parent>();
    delegate->parent = side;
    // The delegate is set on the object from sdk(), not on the manager under test, so showView has
    // to find it there.
    sdk()->setDelegate(delegate);
    manager->showView(std::make_shared<BITRazereBaseViewController>(true));
    advance(1);
    EXPECT_EQ(side->presentedViewController(), manager->navController());
}

}  // namespace
