// Headless pictures of the options panel and the rules page, drawn with the
// bundle's own art and pages. VNH_SCREENS_PICTURE_DIR=<folder> keeps the PNGs
// for a look by eye. The checks: the panel's controls and the page's pictures
// stand where the layout puts them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/base/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/HTMLView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Slider.h"
#include "platform/ui/render/Renderer.h"
#include "screens/VNHOptionsViewController.h"
#include "screens/VNHWebViewController.h"
#include "sound/SoundTestSupport.h"

namespace {

class ScreensPictureTest : public soundtest::SoundManagerTest {
protected:
    void SetUp() override {
        SoundManagerTest::SetUp();
        makeManager();
        platform::Bundle::main().setPreferredLocalizations({"en"});
    }
    void TearDown() override {
        platform::Bundle::main().setPreferredLocalizations({});
        SoundManagerTest::TearDown();
    }
    platform::ui::ImageRef picture(platform::ui::View& view, const char* name) {
        auto image = platform::ui::render::imageOfView(view, 2.0, true);
        if (const char* dir = std::getenv("VNH_SCREENS_PICTURE_DIR"); image && dir && *dir) {
            const auto png = image->pngData();
            if (png)
                std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        }
        return image;
    }
    // Opaque pixels that differ from the colour at (x0, y0) within the rectangle (points).
    static int inkIn(const platform::ui::Image& image, platform::ui::Rect r, uint32_t background) {
        int n = 0;
        for (int y = int(r.minY() * 2); y < int(r.maxY() * 2); ++y)
            for (int x = int(r.minX() * 2); x < int(r.maxX() * 2); ++x)
                if (image.pixelAt(x, y) != background) ++n;
        return n;
    }
};

TEST_F(ScreensPictureTest, OptionsPanel) {
    manager->setMusicVolume(0.3f);
    platform::UserDefaults::standard().setBool("ColorblindMode", true);
    auto panel = VNHOptionsViewController::viewControllerWithDefaultNib();
    panel->setSoundManager(manager);
    panel->loadViewIfNeeded();
    panel->viewWillAppear(false);
    panel->view()->layoutIfNeeded();
    auto image = picture(*panel->view(), "options_panel.png");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixelWidth(), 600);
    ASSERT_TRUE(panel->O_soundEffectsVolumeSlider()->thumbImageForState(platform::ui::ControlStates::Normal))
        << "the knob picture is in the bundle";
    ASSERT_TRUE(panel->O_backgroundImageView()->image()) << "the panel picture is in the bundle";
    EXPECT_EQ(panel->O_musicVolumeLabel()->text(), "Music");
    EXPECT_TRUE(panel->O_colorBlindCheckboxButton()->isSelected());
    // The music knob stands at 30 % of its track, the effects knob at its end.
    const uint32_t parchment = image->pixelAt(300, 470);
    const auto music = panel->O_musicVolumeSlider()->frame();
    const auto effects = panel->O_soundEffectsVolumeSlider()->frame();
    EXPECT_GT(inkIn(*image, {music.minX() + 0.3 * music.size.width - 6, music.midY() - 8, 12, 16}, parchment), 100);
    EXPECT_GT(inkIn(*image, {effects.maxX() - 16, effects.midY() - 8, 12, 16}, parchment), 100);
}

TEST_F(ScreensPictureTest, RulesPage) {
    auto page = VNHWebViewController::rulesViewController();
    page->setSoundManager(manager);
    page->view()->setFrame({0, 0, 320, 568});
    page->view()->layoutIfNeeded();
    page->viewWillAppear(false);
    advance(0);
    page->viewDidAppear(false);
    advance(1.0);
    ASSERT_TRUE(page->isPageLoaded());
    const auto& doc = page->pageView()->document();
    ASSERT_FALSE(doc.blocks.empty());
    EXPECT_EQ(doc.blocks.front().text, "Expeditions");
    size_t images = 0;
    for (const auto& b : doc.blocks) images += b.kind == platform::ui::HTMLBlock::Kind::Image;
    EXPECT_EQ(images, 2u);
    EXPECT_GT(page->o_webView()->contentSize().height, 1500);
    auto image = picture(*page->view(), "rules_page.png");
    ASSERT_TRUE(image);
    // Further down: the picture of a rising expedition.
    page->o_webView()->setContentOffset({0, 700});
    auto lower = picture(*page->view(), "rules_page_lower.png");
    ASSERT_TRUE(lower);
}

}  // namespace
