// Fixtures of the screens' tests: a temporary app home, the virtual clock, a
// long-screen profile, the scenes registered, the sounds heard, and headless
// pictures compared with kept ones.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "support/TestSupport.h"

namespace screenstest {

class ScreensTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Dismisses what the windows present and hides them.
    void closeWindows();
    // Screen size in points (scale 2).
    void useScreen(double width, double height);

    std::vector<std::string> sounds;

private:
    testsupport::TempHome home_;
};

// The view drawn headless at scale 2 (model values).
platform::ui::ImageRef pictureOf(platform::ui::View& view);
// Compares with tests/screens/golden/<file>; VNH_SCREENS_GOLDEN_WRITE=1
// writes the picture there instead (look at it before committing).
void expectMatchesGolden(const platform::ui::ImageRef& image, const std::string& file);

}  // namespace screenstest
