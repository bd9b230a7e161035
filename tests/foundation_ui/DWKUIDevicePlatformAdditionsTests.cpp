/*
 * Tests the checks for screen shape, machine names and platform features. The screen checks read
 * the main screen once and keep their answers process-wide, so a changed profile takes effect only
 * after a reset. The fixture therefore resets the answers before and after each test and puts the
 * default screen profile back at the end.
 */
#include "foundation_ui/DWKUIDevicePlatformAdditions.h"

#include <gtest/gtest.h>

#include "platform/base/Log.h"
#include "platform/ui/Screen.h"

using namespace platform::ui;

namespace {

class DeviceChecksTests : public ::testing::Test {
protected:
    void SetUp() override { DWK_resetDeviceChecksForTesting(); }
    void TearDown() override {
        Screen::mainScreen().resetToDefaultProfile();
        DWK_resetDeviceChecksForTesting();
    }
};

TEST_F(DeviceChecksTests, ScreenChecksFollowTheProfile) {
    struct Case {
        UserInterfaceIdiom idiom;
        double scale;
        double height;
        bool longScreen;
        bool xOrHigher;
    };
    // In these rows a long screen is a phone at scale 2 with a height of exactly 568; both 480 and
    // 667 fail. The X check follows the scale of 3 and not the height, since a phone of 568 at
    // scale 3 passes too.
    const Case cases[] = {
        {UserInterfaceIdiom::Phone, 2.0, 568, true, false},   // the default profile
        {UserInterfaceIdiom::Phone, 2.0, 667, false, false},  // a taller 2× phone
        {UserInterfaceIdiom::Phone, 2.0, 480, false, false},
        {UserInterfaceIdiom::Phone, 3.0, 568, false, true},
        {UserInterfaceIdiom::Phone, 3.0, 812, false, true},
        {UserInterfaceIdiom::Pad, 2.0, 568, false, false},    // tablets: never
        {UserInterfaceIdiom::Pad, 3.0, 1024, false, false},
    };
    for (const Case& c : cases) {
        // Without this reset, later rows would get the answers kept from the first one.
        DWK_resetDeviceChecksForTesting();
        Screen& screen = Screen::mainScreen();
        screen.resetToDefaultProfile();
        screen.setIdiom(c.idiom);
        screen.setScale(c.scale);
        screen.setSize(Size{320, c.height});
        platform::LogCapture capture;
        EXPECT_EQ(DWK_isLongScreen(), c.longScreen) << c.scale << "x " << c.height;
        EXPECT_EQ(DWK_isiPhoneXOrHigher(), c.xOrHigher) << c.scale << "x " << c.height;
    }
}

TEST_F(DeviceChecksTests, AnswersAreKeptOnceComputed) {
    EXPECT_TRUE(DWK_isLongScreen());
    // A fresh check at this height says false, as the one after the reset shows; until then the
    // kept answer stands.
    Screen::mainScreen().setSize(Size{320, 667});
    EXPECT_TRUE(DWK_isLongScreen());  // computed once, never again
    DWK_resetDeviceChecksForTesting();
    EXPECT_FALSE(DWK_isLongScreen());
}

TEST_F(DeviceChecksTests, FirstXCheckLogsScaleAndHeight) {
    platform::LogCapture capture;
    DWK_isiPhoneXOrHigher();
    DWK_isiPhoneXOrHigher();
    const auto lines = capture.lines();
    // Two calls, but two lines in all: the first call logs the scale and then the height, and the
    // second finds its answer kept and logs nothing.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("2.000000"), std::string::npos);
    EXPECT_NE(lines[1].find("568.000000"), std::string::npos);
}

TEST_F(DeviceChecksTests, MachineNames) {
    EXPECT_FALSE(DWK_platform().empty());
    struct Case {
        const char* machine;
        const char* name;  // null: none
    };
    // A machine outside the known names gives no name at all, rather than its own identifier as a
    // fallback.
    const Case cases[] = {
        {"iPhone1,1", "iPhone 1G"},     {"iPhone1,2", "iPhone 3G"},     {"iPhone2,1", "iPhone 3GS"},
        {"iPod1,1", "iPod touch 1G"},   {"iPod2,1", "iPod touch 2G"},   {"iPhone3,1", nullptr},
        {"x86_64", nullptr},            {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto name = DWK_platformStringForMachine(c.machine);
        if (c.name) {
            EXPECT_EQ(name, std::optional<std::string>(c.name)) << c.machine;
        } else {
            EXPECT_FALSE(name) << c.machine;
        }
    }
    // Holds on whatever machine runs the test: both sides may be without a name, but they must
    // agree.
    EXPECT_EQ(DWK_platformString(), DWK_platformStringForMachine(DWK_platform()));
}

TEST_F(DeviceChecksTests, PlatformFeatures) {
    EXPECT_TRUE(DWK_isIOS7OrHigher());
    EXPECT_FALSE(DWK_hasUIActivitySharing());
}

}  // namespace
