/*
 * Tests the update screen without a server: version records are given straight to a manager, the
 * screen is shown in the window inside a navigation controller, and the tests read its rows,
 * footer and store button. The manager is the source of what the screen shows, so the records, and
 * the check for an update where the button matters, come before the screen is made. The last test
 * compares a drawing of the whole window with a stored picture.
 */
#include "sdk/update/BITUpdateViewController.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/render/Renderer.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/update/BITUpdateManager.h"
#include "GoldenImage.h"
#include "UpdateTestSupport.h"

using namespace updatetest;
using namespace platform::ui;
using platform::Dictionary;
using platform::Value;

namespace {

// The records share one id and one date, so the version string is what tells them apart here. The
// size of 1572864 bytes is 1.5 times 1024 times 1024.
BITAppVersionMetaInfoRef record(const std::string& version, const std::string& notes) {
    return BITAppVersionMetaInfo::appVersionMetaInfoFromDict(Value(Dictionary{
        {"title", "Expeditions"}, {"version", version}, {"shortversion", "1." + version},
        {"timestamp", 1400000000}, {"appsize", 1572864}, {"notes", notes}, {"id", 1}}));
}

class UpdateScreenTest : public UpdateTest {
protected:
    // Installs build "10", the version that the lists below are arranged around.
    std::shared_ptr<BITUpdateManager> makeManager() {
        return std::make_shared<BITUpdateManager>(
            kAppIdentifier, false, bundleWith(Dictionary{{"CFBundleVersion", "10"}, {"CFBundleShortVersionString", "1.10"}}));
    }
    // Rows get their sizes during layout, so the screen must first be in the window and have its
    // pending work done. A test may read cells and heights as soon as this returns.
    std::shared_ptr<BITUpdateViewController> show(const std::shared_ptr<BITUpdateManager>& manager) {
        auto screen = std::make_shared<BITUpdateViewController>(true, manager);
        auto navigation = std::make_shared<NavigationController>(screen);
        ViewController::setRootViewController(*window, navigation);
        loop().drain();
        advance(1);
        screen->view()->layoutIfNeeded();
        return screen;
    }
};

TEST_F(UpdateScreenTest, RowsFollowTheInstalledBuildAndThePreviousVersionsButton) {
    auto manager = makeManager();
    manager->setAppVersions({record("12", "<p>Twelve</p>"), record("10", "<p>Ten</p>"), record("9", "<p>Nine</p>")});
    auto screen = show(manager);
    // Build 12 is the one record above the installed 10, so it is the one row at first. The footer
    // holds the button that adds the others.
    EXPECT_EQ(screen->cells().size(), 1u);
    EXPECT_TRUE(screen->tableView()->tableFooterView());
    screen->showPreviousVersionAction();
    EXPECT_EQ(screen->cells().size(), 3u);
    EXPECT_FALSE(screen->tableView()->tableFooterView());
    EXPECT_EQ(manager->currentRazereViewController(), screen);

    // Rows are as tall as their notes.
    const double shortRow = screen->cells()[1]->webViewSize().height;
    // The screen is already showing, so this also proves that its rows follow a new list in the
    // manager. The 600 characters need far more height than the short note measured before.
    manager->setAppVersions({record("12", "<p>" + std::string(600, 'x') + " end</p>"), record("10", "<p>Ten</p>")});
    EXPECT_GT(screen->cells()[0]->webViewSize().height, shortRow + 40);
}

// Which builds get rows before and after the previous-versions button, with
// the build "10" installed.
TEST_F(UpdateScreenTest, RowsAndFooterForEveryPlaceOfTheInstalledBuild) {
    struct Case {
        const char* name;
        std::vector<std::string> versions;
        size_t rowsBefore;
        bool footer;
        size_t rowsAfter;
    };
    // At first the rows above the installed build are shown, or the installed one alone if it is
    // the newest. If it isn't listed, both records appear. The footer depends on there being more
    // than one record, so in that last case it is present although the button adds no row: 2
    // before and 2 after.
    const Case cases[] = {
        {"installed in the middle", {"12", "10", "9"}, 1, true, 3},
        {"installed is the newest", {"10", "9", "8"}, 1, true, 3},
        {"one record", {"10"}, 1, false, 1},
        {"installed not listed", {"12", "11"}, 2, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = makeManager();
        std::vector<BITAppVersionMetaInfoRef> records;
        for (const auto& version : c.versions) records.push_back(record(version, "<p>v" + version + "</p>"));
        manager->setAppVersions(records);
        auto screen = show(manager);
        ASSERT_EQ(screen->cells().size(), c.rowsBefore);
        EXPECT_EQ(bool(screen->tableView()->tableFooterView()), c.footer);
        const std::string first = screen->cells()[0]->webViewContent().value_or("");
        // The mark is recognised by its "float:right" style. It must be in the first row exactly
        // when that row is build 10.
        EXPECT_EQ(first.find("float:right") != std::string::npos, c.versions[0] == "10")
            << "the installed mark on the installed build only: " << first;
        screen->showPreviousVersionAction();
        EXPECT_EQ(screen->cells().size(), c.rowsAfter);
        EXPECT_FALSE(screen->tableView()->tableFooterView());
        // Takes the screen down and lets the remaining work finish before the next row builds its
        // own manager and screen in the same window.
        ViewController::setRootViewController(*window, nullptr);
        loop().drain();
    }
}

TEST_F(UpdateScreenTest, TheNewestBuildWithoutNotesSaysSoInACentredBlock) {
    auto manager = makeManager();
    manager->setAppVersions({record("12", ""), record("10", "<p>Ten</p>")});
    auto screen = show(manager);
    ASSERT_EQ(screen->cells().size(), 1u);
    // The row belongs to build 12, whose notes are empty, and gets the replacement text; the notes
    // of build 10 must not slip into its place.
    const std::string content = screen->cells()[0]->webViewContent().value_or("");
    EXPECT_EQ(content, "<div style=\"min-height:130px;vertical-align:middle;text-align:center;\">" +
                           bit_localizedString("UpdateNoReleaseNotesAvailable") + "</div>");
}

TEST_F(UpdateScreenTest, StoreButtonFollowsTheCheckAndRefusedInstall) {
    auto manager = makeManager();
    manager->setAppVersions({record("12", "<p>Twelve</p>"), record("10", "<p>Ten</p>")});
    // Setting the list doesn't replace this call: it works out whether an update exists, and the
    // button takes its state from that when the screen is shown.
    manager->checkUpdateAvailable();
    auto screen = show(manager);
    EXPECT_EQ(screen->appStoreButtonState(), BITAppStoreButtonState::Update);
    // No handler takes the installer's scheme: the button stays.
    Application::sharedApplication().setURLOpener(nullptr);
    // Calls the button's action directly. The system refuses the address, so the manager must not
    // count the update as started and the button stays usable for another try.
    screen->storeButtonFired(*screen->appStoreButton());
    EXPECT_EQ(screen->appStoreButtonState(), BITAppStoreButtonState::Update);
    EXPECT_FALSE(manager->didStartUpdateProcess());
}

// The screen with release notes, drawn headless and compared with its
// golden picture (regenerate with VNH_UPDATE_GOLDEN=1 and look at it).
TEST_F(UpdateScreenTest, Screenshot) {
    auto manager = makeManager();
    // The notes mix a list, bold, italic and a link so that the picture covers these forms of
    // text.
    manager->setAppVersions(
        {record("12", "<p>New in this build:</p><ul><li>Faster <b>computer players</b></li><li>A <i>fresh</i> table</li>"
                      "</ul><p>See <a href=\"https://example.org/\">the notes</a>.</p>"),
         record("10", "<p>Ten</p>")});
    manager->checkUpdateAvailable();
    auto screen = show(manager);
    // The app ships no icon; this one shows how the header prepares it.
    screen->appStoreHeader()->setIconImage(Image::draw(Size{120, 120}, 1.0, true, [](GraphicsContext& context) {
        context.fillRect(Rect(0, 0, 120, 120), Color::rgba(0.1, 0.45, 0.3));
        context.fillRoundedRect(Rect(35, 20, 50, 80), 6, Color::white());
    }));
    // The icon was set after show() had laid out the screen, so the layout has to run again before
    // drawing.
    screen->view()->layoutIfNeeded();
    auto image = render::imageOfView(*window, 1.0, true);
    ASSERT_TRUE(image);
    sdktest::expectMatchesGolden(*image, "update-screen.png");
}

}  // namespace
