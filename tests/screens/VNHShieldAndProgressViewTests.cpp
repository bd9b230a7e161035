// The skill shield: grades, progress within a band, the bar's width and
// gradient, the unknown look; and the trend arrow's turn and spoken text.
#include <cmath>

#include "platform/base/Bundle.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Layer.h"
#include "screens/ScreensTestSupport.h"
#include "screens/VNHShieldAndProgressView.h"
#include "screens/VNHSkillTrendIndicatorView.h"
#include "table/VNHTableArt.h"

using namespace platform::ui;
using screenstest::ScreensTest;

namespace {

// Checks how a skill number turns into a shield: first the grade and the progress within the
// grade's band, then the picture, gradient, bar scale and spoken text that follow from them. The
// static functions are called alone, while the fixture's one shield is driven through its setters
// and read back through the weak references to its subviews. Expected pictures and texts are
// looked up by name and key, so the tests do not hold the wording itself. The last test treats the
// trend arrow the same way, with arrows it makes itself.
std::string localized(const char* key) { return platform::Bundle::main().localizedString(key); }

class ShieldTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        // Built in code, the shield gets no call from a nib loader, so awakeFromNib is called by
        // hand. The tests lock its subviews without a null check and rely on them being there
        // after this.
        shield = std::make_shared<VNHShieldAndProgressView>(Rect(0, 0, 34, 40));
        shield->awakeFromNib();
    }
    std::shared_ptr<VNHShieldAndProgressView> shield;
};

TEST_F(ShieldTest, GradesAndProgressWithinTheBands) {
    struct Case {
        double skill;
        const char* grade;
        double progress;
    };
    // Four bands of 0.2 lead up to 0.8, then come two of 0.1. A lower bound belongs to its own
    // band, so 0.2 is already grade 2 with progress 0. For 0.875 the progress is (0.875 - 0.8) /
    // 0.1 = 0.75. Outside 0 to 1 the grade stays at 1 or 6 but the progress is not clamped: 1.2
    // gives (1.2 - 0.9) / 0.1 = 3.
    const Case cases[] = {
        {0.0, "1", 0},      {0.19, "1", 0.95}, {0.2, "2", 0},   {0.5, "3", 0.5},    {0.79, "4", 0.95},
        {0.8, "5", 0},      {0.85, "5", 0.5},  {0.875, "5", 0.75}, {0.9, "6", 0},  {1.0, "6", 1},
        {1.2, "6", 3},      {-0.1, "1", -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        // No case expects -99, so a call that leaves the progress unwritten fails.
        double progress = -99;
        EXPECT_EQ(VNHShieldAndProgressView::shieldIdentifierSkill(c.skill, &progress), c.grade);
        EXPECT_NEAR(progress, c.progress, 1e-9);
        // The progress pointer is optional, and leaving it out must not change the grade.
        EXPECT_EQ(VNHShieldAndProgressView::shieldIdentifierSkill(c.skill, nullptr), c.grade);
    }
}

TEST_F(ShieldTest, SpokenTextsOfTheGrades) {
    const std::pair<const char*, const char*> cases[] = {
        {"1", "ACCESS_SHIELD_WOOD"},   {"2", "ACCESS_SHIELD_LEATHER"}, {"3", "ACCESS_SHIELD_IRON"},
        {"4", "ACCESS_SHIELD_BRONZE"}, {"5", "ACCESS_SHIELD_SILVER"},  {"6", "ACCESS_SHIELD_GOLD"},
        {"0", "ACCESS_SHIELD_UNKNOWN"}, {"7", "ACCESS_SHIELD_UNKNOWN"}, {"", "ACCESS_SHIELD_UNKNOWN"},
    };
    for (const auto& [grade, key] : cases) {
        SCOPED_TRACE(grade);
        EXPECT_EQ(VNHShieldAndProgressView::accessiblityDescriptionForShieldIdentifier(grade), localized(key));
    }
}

TEST_F(ShieldTest, BarWidthAndGradientFollowTheSkill) {
    struct Case {
        double skill;
        bool online;
        const char* shieldImage;
        bool half;
        const char* gradient;
        double scale;
    };
    // The gradient follows the progress in the band, not the skill itself: 0.44 gives (0.44 - 0.4)
    // / 0.2 = 0.2 and looks bad, while the lower skill 0.19 gives 0.95 and looks good. The narrow
    // bands from 0.8 up use the half-width bar without a tick. One shield serves all rows, so each
    // row must replace what the row before left.
    const Case cases[] = {
        {0.19, false, "SkillShieldComputer_md_1", false, "SkillProgressGradientGood", 0.95},
        {0.2, false, "SkillShieldComputer_md_2", false, "SkillProgressGradientBad", 0},
        {0.44, true, "SkillShieldGameCenter_md_3", false, "SkillProgressGradientBad", 0.2},
        {0.5, false, "SkillShieldComputer_md_3", false, "SkillProgressGradientNeutral", 0.5},
        {0.76, true, "SkillShieldGameCenter_md_4", false, "SkillProgressGradientGood", 0.8},
        {0.8, false, "SkillShieldComputer_md_5", true, "SkillProgressGradientBad", 0},
        {0.85, false, "SkillShieldComputer_md_5", true, "SkillProgressGradientNeutral", 0.5},
        {0.875, true, "SkillShieldGameCenter_md_5", true, "SkillProgressGradientGood", 0.75},
        {1.0, false, "SkillShieldComputer_md_6", true, "SkillProgressGradientGood", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        shield->setIsOnline(c.online);
        shield->setSkillValue(c.skill);
        auto bar = shield->progressBarBarView.lock();
        auto border = shield->progressBarBorderView.lock();
        EXPECT_EQ(shield->shieldImageView.lock()->image(), VNHTableImage(c.shieldImage));
        EXPECT_EQ(bar->layer()->contents(), VNHTableImage(c.gradient));
        EXPECT_EQ(shield->progressBarTickView.lock()->isHidden(), c.half);
        const Rect rect = c.half ? shield->halfProgressBarRect : shield->fullProgressBarRect;
        EXPECT_EQ(border->frame(), rect);
        EXPECT_NEAR(bar->transform().a, c.scale, 1e-6);
        // Scaling keeps the bar's left edge.
        EXPECT_NEAR(bar->frame().minX(), rect.minX() + 1, 1e-9);
        // At progress 0 the bar is scaled to nothing but not hidden; hiding belongs to the unknown
        // look.
        EXPECT_FALSE(bar->isHidden());
    }
}

TEST_F(ShieldTest, BarRectanglesLieAcrossTheShieldsLowerPart) {
    const Rect s = shield->shieldImageView.lock()->frame();
    const Rect full = shield->fullProgressBarRect;
    EXPECT_EQ(full, Rect(s.minX() + 4, s.maxY() - 13, s.size.width - 8, 5));
    // The inset is rounded to whole points, so the half bar is only about half as wide: a full
    // width of 26 gives q = 7 and a half bar of 12.
    const double q = std::round(full.size.width * 0.25);
    EXPECT_EQ(shield->halfProgressBarRect, Rect(full.minX() + q, full.minY(), full.size.width - 2 * q, 5));
    auto tick = shield->progressBarTickView.lock();
    EXPECT_EQ(tick->frame().size.width, 1);
    EXPECT_EQ(tick->frame().maxY(), full.maxY());
}

TEST_F(ShieldTest, UnknownLookAndBack) {
    EXPECT_EQ(accessibilityLabel(*shield), localized("ACCESS_SHIELD_UNKNOWN"));
    shield->setIsOnline(true);
    // 0.65 lies between 0.6 and 0.8, which is grade 4, spoken as bronze.
    shield->setSkillValue(0.65);
    EXPECT_EQ(accessibilityLabel(*shield), localized("ACCESS_SHIELD_BRONZE"));
    shield->setIsUnknown();
    auto image = shield->shieldImageView.lock();
    // The unknown look uses picture 0 but keeps the online style set earlier.
    EXPECT_EQ(image->image(), VNHTableImage("SkillShieldGameCenter_md_0"));
    EXPECT_EQ(image->alpha(), 0.8);
    EXPECT_TRUE(shield->progressBarBarView.lock()->isHidden());
    EXPECT_TRUE(shield->progressBarBorderView.lock()->isHidden());
    EXPECT_TRUE(shield->progressBarTickView.lock()->isHidden());
    // The unknown shield is spoken as unknown, not as the grade shown before.
    EXPECT_EQ(accessibilityLabel(*shield), localized("ACCESS_SHIELD_UNKNOWN"));
    // 0.3 is grade 2, a band with the full-width bar, so the tick has to come back along with the
    // bar and the full alpha.
    shield->setSkillValue(0.3);
    EXPECT_EQ(image->alpha(), 1);
    EXPECT_FALSE(shield->progressBarBarView.lock()->isHidden());
    EXPECT_FALSE(shield->progressBarTickView.lock()->isHidden());
    EXPECT_EQ(image->image(), VNHTableImage("SkillShieldGameCenter_md_2"));
}

TEST_F(ShieldTest, TrendArrowTurnsAndSpeaks) {
    struct Case {
        double trend;
        double degrees;  // clockwise
        const char* key;
    };
    // The angle is 9 - 144 * trend degrees, so 0.49 gives 9 - 70.56 = -61.56. Stable is expected
    // at 0.5 itself; 0.01 to either side already counts as a trend.
    const Case cases[] = {{0, 9, "ACCESS_TREND_DESCENDING"},
                          {0.49, -61.56, "ACCESS_TREND_DESCENDING"},
                          {0.5, -63, "ACCESS_TREND_STABLE"},
                          {0.51, -64.44, "ACCESS_TREND_ASCENDING"},
                          {1, -135, "ACCESS_TREND_ASCENDING"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trend);
        auto arrow = std::make_shared<VNHSkillTrendIndicatorView>(VNHTableImage("SkillTrendArrow"));
        arrow->setSkillTrend(c.trend);
        // The angle is read back from the matrix's cosine and sine. The expected angles stay
        // within half a turn, so atan2 returns them without wrapping.
        EXPECT_NEAR(std::atan2(arrow->transform().b, arrow->transform().a) * 180 / M_PI, c.degrees, 1e-6);
        EXPECT_EQ(accessibilityLabel(*arrow), localized(c.key));
    }
    // An arrow whose trend was never set speaks like one with trend 0.
    auto fresh = std::make_shared<VNHSkillTrendIndicatorView>(VNHTableImage("SkillTrendArrow"));
    EXPECT_EQ(accessibilityLabel(*fresh), localized("ACCESS_TREND_DESCENDING"));
}

}  // namespace
