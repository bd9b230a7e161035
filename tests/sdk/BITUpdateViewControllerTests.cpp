#include "sdk/update/BITUpdateViewController.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/render/Renderer.h"
#include "sdk/update/BITUpdateManager.h"
#include "UpdateTestSupport.h"

using namespace updatetest;
using namespace platform::ui;
using platform::Dictionary;
using platform::Value;

namespace {

BITAppVersionMetaInfoRef record(const std::string& version, const std::string& notes) {
    return BITAppVersionMetaInfo::appVersionMetaInfoFromDict(Value(Dictionary{
        {"title", "Expeditions"}, {"version", version}, {"shortversion", "1." + version},
        {"timestamp", 1400000000}, {"appsize", 1572864}, {"notes", notes}, {"id", 1}}));
}

int channel(uint32_t rgba, int shift) { return int((rgba >> shift) & 0xFF); }

class UpdateScreenTest : public UpdateTest {
protected:
    std::shared_ptr<BITUpdateManager> makeManager() {
        return std::make_shared<BITUpdateManager>(
            kAppIdentifier, false, bundleWith(Dictionary{{"CFBundleVersion", "10"}, {"CFBundleShortVersionString", "1.10"}}));
    }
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
    EXPECT_EQ(screen->cells().size(), 1u);
    EXPECT_TRUE(screen->tableView()->tableFooterView());
    screen->showPreviousVersionAction();
    EXPECT_EQ(screen->cells().size(), 3u);
    EXPECT_FALSE(screen->tableView()->tableFooterView());
    EXPECT_EQ(manager->currentRazereViewController(), screen);

    // Rows are as tall as their notes.
    const double shortRow = screen->cells()[1]->webViewSize().height;
    manager->setAppVersions({record("12", "<p>" + std::string(600, 'x') + " end</p>"), record("10", "<p>Ten</p>")});
    EXPECT_GT(screen->cells()[0]->webViewSize().height, shortRow + 40);
}

TEST_F(UpdateScreenTest, StoreButtonFollowsTheCheckAndRefusedInstall) {
    auto manager = makeManager();
    manager->setAppVersions({record("12", "<p>Twelve</p>"), record("10", "<p>Ten</p>")});
    manager->checkUpdateAvailable();
    auto screen = show(manager);
    EXPECT_EQ(screen->appStoreButtonState(), BITAppStoreButtonState::Update);
    // No handler takes the installer's scheme: the button stays.
    Application::sharedApplication().setURLOpener(nullptr);
    screen->storeButtonFired(*screen->appStoreButton());
    EXPECT_EQ(screen->appStoreButtonState(), BITAppStoreButtonState::Update);
    EXPECT_FALSE(manager->didStartUpdateProcess());
}

// The screen with release notes, drawn headless and compared with its
// golden picture (regenerate with VNH_UPDATE_GOLDEN=1 and look at it).
TEST_F(UpdateScreenTest, Screenshot) {
    auto manager = makeManager();
    manager->setAppVersions(
        {record("12", "<p>New in this build:</p><ul><li>Faster <b>computer players</b></li><li>A <i>fresh</i> table</li>"
                      "</ul><p>See <a href=\"https://example.org/\">the notes</a>.</p>"),
         record("10", "<p>Ten</p>")});
    manager->checkUpdateAvailable();
    auto screen = show(manager);
    auto image = render::imageOfView(*window, 1.0, true);
    ASSERT_TRUE(image);
    const std::string path = std::string(VNH_TEST_SOURCE_DIR) + "/golden/update-screen.png";
    if (const char* update = std::getenv("VNH_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        ASSERT_TRUE(platform::writeFileAtomically(path, *image->pngData()));
        return;
    }
    auto golden = Image::withContentsOfFile(path);
    ASSERT_TRUE(golden) << path;
    ASSERT_EQ(golden->pixelWidth(), image->pixelWidth());
    ASSERT_EQ(golden->pixelHeight(), image->pixelHeight());
    int differing = 0;
    for (int y = 0; y < image->pixelHeight(); ++y)
        for (int x = 0; x < image->pixelWidth(); ++x)
            for (int shift : {24, 16, 8, 0})
                if (std::abs(channel(image->pixelAt(x, y), shift) - channel(golden->pixelAt(x, y), shift)) > 24) {
                    ++differing;
                    break;
                }
    EXPECT_LE(differing, image->pixelWidth() * image->pixelHeight() / 100);
}

}  // namespace
