// The debugging aids: the result tally, the strip of debug buttons, and the
// screenshot screen saving into the photo album.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/PhotoAlbum.h"
#include "screens/DWKDebugButtonsView.h"
#include "screens/DWKDebugScreenshotViewController.h"
#include "screens/ScreensTestSupport.h"
#include "screens/VNHDebugGameStatistics.h"
#include "support/TestSupport.h"

namespace {

namespace ControlEvent = platform::ui::ControlEvent;

// Checks three debugging helpers against results worked out in the tests themselves. The
// statistics tests play seeded games between two known players, register them and compare the
// tally and its printed text with their own count. The strip test fills a host view with buttons,
// then measures the layout and presses buttons by sending control events. The screenshot test
// points the desktop configuration at temporary folders and follows one save from the hint to the
// file on disk. Virtual time drives the fades.
class DebugStatisticsTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        services.install(std::shared_ptr<VNHPlayerDirectory>(directory));
    }
    // A finished game of the given seed, the tester in seat 0 and Korvel in seat 1.
    std::shared_ptr<VNHGameState> finished(uint32_t seed) { return screenstest::playedGame(*directory, seed, 200); }
    // Declared before the services, so it is destroyed after them.
    std::shared_ptr<screenstest::Directory> directory = std::make_shared<screenstest::Directory>();
    modeltest::ScopedServices services;
};

TEST_F(DebugStatisticsTest, ResultsAreTalliedPerPlayer) {
    VNHDebugGameStatistics stats;
    int testerWins = 0, korvelWins = 0, ties = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        auto game = finished(seed);
        // The scores below decide the winner, so they must be final before they are compared.
        ASSERT_TRUE(game->roundFinished());
        const int64_t a = game->gamePlayers()[0]->currentScore(), b = game->gamePlayers()[1]->currentScore();
        (a > b ? testerWins : b > a ? korvelWins : ties) += 1;
        stats.registerResultForGameState(*game);
    }
    EXPECT_EQ(stats.totalGameCount(), 12u);
    auto& tester = stats.statsticsPerPlayer()["Tester"];
    auto& korvel = stats.statsticsPerPlayer()["Korvel"];
    EXPECT_EQ(tester.wins["Korvel"], uint64_t(testerWins));
    // Each game is entered from both sides: a win for one player must appear as a loss for the
    // other.
    EXPECT_EQ(tester.losses["Korvel"], uint64_t(korvelWins));
    EXPECT_EQ(korvel.wins["Tester"], uint64_t(korvelWins));
    EXPECT_EQ(korvel.ties["Tester"], uint64_t(ties));
    stats.setShouldLogOpponents(true);
    const std::string text = stats.neatDescription();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("\n===== 12 games played =====\n", 0), 0u) << text;
    EXPECT_NE(text.find(" 12 Tester]"), std::string::npos) << text;
}

TEST_F(DebugStatisticsTest, ATieCountsForBothAndANameWithoutGamesShowsNoPercentage) {
    auto empty = modeltest::dealtGame(5);
    empty->gamePlayers()[0]->setPlayer(directory->me);
    empty->gamePlayers()[1]->setPlayer(directory->korvel);
    VNHDebugGameStatistics stats;
    // A level score counts as a tie even though the game was never played out.
    stats.registerResultForGameState(*empty);  // nothing laid: 0 to 0
    EXPECT_EQ(stats.statsticsPerPlayer()["Tester"].ties["Korvel"], 1u);
    EXPECT_EQ(stats.statsticsPerPlayer()["Korvel"].ties["Tester"], 1u);
    EXPECT_EQ(stats.totalGameCount(), 1u);
    // Indexing alone creates the entry, which gives a player with no games at all.
    stats.statsticsPerPlayer()["Nobody"];
    const std::string text = stats.neatDescription();
    EXPECT_NE(text.find("      0 of    0 ( 0 tied) 0.00% Nobody  "), std::string::npos) << text;
    // A tie adds to the games played but not to the wins: 0 of 1, so 0.00%.
    EXPECT_NE(text.find("      0 of    1 ( 1 tied) 0.00% Tester  "), std::string::npos) << text;
    // Zero wins over zero games would print as nan if it were divided without a check.
    EXPECT_EQ(text.find("nan"), std::string::npos);
}

class DebugViewsTest : public testsupport::VirtualClockTest {};

TEST_F(DebugViewsTest, StripWrapsHidesAndRunsItsBlocks) {
    auto host = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 0, 320, 480));
    int ran = -1;
    // The index is captured by value, so each block keeps its own number, while all of them write
    // to the one `ran`.
    for (int i = 0; i < 8; ++i) DWK_addDebugButtonWithTitleBlock(host, "Button " + std::to_string(i), [&ran, i] { ran = i; });
    DWK_addDebugButtonGap(host);
    auto strip = DWK_debugButtonsView(host);
    ASSERT_EQ(strip->superview(), host);
    EXPECT_EQ(DWK_addDebugButtonsViewOnEdge(host, DWKRectEdge::Top), strip) << "one strip per view";
    // Eight buttons, the gap, and the show/hide toggle that the strip adds itself.
    ASSERT_EQ(strip->elementsArray().size(), 10u);
    // More than one row, each inside the host, rows 34 points apart growing upwards.
    double lowestTop = 1e9, highestTop = -1e9;
    for (const auto& e : strip->elementsArray()) {
        const auto f = e->frame();
        if (f.size.height < 30) continue;  // the gap
        EXPECT_GE(f.minX(), 4);
        EXPECT_LE(f.maxX(), 316);
        lowestTop = std::min(lowestTop, f.minY());
        highestTop = std::max(highestTop, f.minY());
    }
    // At least one full step apart means the buttons did wrap; the remainder check below then
    // holds the rows to whole multiples of 34.
    EXPECT_GE(highestTop - lowestTop, 34);
    EXPECT_DOUBLE_EQ(std::fmod(highestTop - lowestTop, 34), 0);
    EXPECT_DOUBLE_EQ(strip->frame().maxY(), 480) << "anchored at the bottom edge";
    const double rowsHeight = strip->frame().size.height;

    // The toggle takes index 0, so index 3 is "Button 2" and its block sets `ran` to 2.
    auto third = std::static_pointer_cast<platform::ui::Button>(strip->elementsArray()[3]);
    third->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(ran, 2);

    auto toggle = std::static_pointer_cast<platform::ui::Button>(strip->elementsArray()[0]);
    toggle->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(toggle->titleForState(platform::ui::ControlStates::Normal), "Show");
    // Starts at 1 because the toggle must stay visible, or the strip could not be opened again.
    for (size_t i = 1; i < strip->elementsArray().size(); ++i) EXPECT_TRUE(strip->elementsArray()[i]->isHidden()) << i;
    EXPECT_DOUBLE_EQ(strip->alpha(), 0.1);
    EXPECT_DOUBLE_EQ(toggle->alpha(), 0.1);
    EXPECT_DOUBLE_EQ(strip->frame().size.height, 38) << "one row left";
    EXPECT_LT(strip->frame().size.height, rowsHeight);
    toggle->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(toggle->titleForState(platform::ui::ControlStates::Normal), "Hide");
    // Shown again by the second press, which also brings the strip back to full opacity.
    EXPECT_FALSE(strip->elementsArray()[5]->isHidden());
    EXPECT_DOUBLE_EQ(strip->alpha(), 1.0);
}

// The picture goes to the pictures folder the desktop names, else to the
// app's own; the status label fades out when the save has finished.
TEST_F(DebugViewsTest, ScreenshotIsSavedIntoThePicturesFolder) {
    testsupport::TempHome home;
    testsupport::TempDir config, pictures;
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied now, since the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    const std::string previous = oldConfig ? oldConfig : "";
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    auto image = platform::ui::Image::draw({40, 30}, 1.0, true, [](platform::ui::GraphicsContext&) {});
    const struct {
        const char* name;
        bool configured;
    } cases[] = {{"a configured pictures folder", true}, {"no configured folder", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second round overwrites the file with an empty one, so no pictures folder is named
        // and the album falls back to Pictures in the temporary home.
        const std::string dirs = c.configured ? "XDG_PICTURES_DIR=\"" + pictures.path() + "\"\n" : "";
        ASSERT_TRUE(platform::writeFileAtomically(config.path() + "/user-dirs.dirs", std::string_view(dirs)));
        const std::string expected = c.configured ? pictures.path() : home.path() + "/Pictures";
        EXPECT_EQ(platform::ui::savedPhotosAlbumDirectory(), expected);

        // A new screen each round, so the saved path starts out empty and cannot be left over from
        // the round before.
        auto screen = std::make_shared<DWKDebugScreenshotViewController>();
        screen->setScreenshotImage(image);
        screen->loadViewIfNeeded();
        // Called by hand, because nothing presents the screen here; the hint it shows has faded
        // after one second.
        screen->viewDidAppear(false);
        EXPECT_EQ(screen->statusLabel()->text(), "2 finger tap\nto save image");
        advance(1.0);
        EXPECT_DOUBLE_EQ(screen->statusLabel()->alpha(), 0.0);
        screen->saveImageAction();
        EXPECT_EQ(screen->statusLabel()->text(), "Saving image\xE2\x80\xA6");
        EXPECT_DOUBLE_EQ(screen->statusLabel()->alpha(), 1.0);
        EXPECT_FALSE(screen->lastSavedPath()) << "written on a background queue";
        // Wait for the background write first, then move the clock: the saved path is looked at
        // only after both steps.
        platform::dispatch::waitForGlobalIdle();
        advance(0.3);
        ASSERT_TRUE(screen->lastSavedPath());
        // Only the folder is compared; the file name is left to the album.
        EXPECT_EQ(screen->lastSavedPath()->substr(0, expected.size()), expected);
        // Reading the file back shows that a real image was written, not just that a path was
        // reported.
        auto saved = platform::ui::Image::withContentsOfFile(*screen->lastSavedPath());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->pixelWidth(), image->pixelWidth());
        advance(1.0);
        EXPECT_DOUBLE_EQ(screen->statusLabel()->alpha(), 0.0);
    }
    // A variable that was not set is removed again, since setting it to an empty string would not
    // be the same state.
    if (oldConfig)
        setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
