/*
 * Lays out a 280 by 88 card with two sets of text lines, a narrow one beside the chalice and a
 * wide one, of which one is visible at a time. The configure methods choose the set and also store
 * the alpha, the standing time and the achieved flag. The animation reads those values when it
 * starts, so configuring has to come first. The subviews exist only after build(), which the
 * factory method runs.
 */
#include "screens/VNHGoalAchievementOverlayView.h"

#include <cmath>

#include "foundation_ui/DWKUIFontAdditions.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/ui/Image.h"
#include "platform/ui/Transaction.h"
#include "players/DWKAchievementDescription.h"
#include "players/VNHAchievementManager.h"
#include "players/VNHPlayer.h"

using namespace platform::ui;

namespace {

using platform::localized;

std::shared_ptr<Label> overlayLabel(const Rect& frame, double size, int lines) {
    auto label = std::make_shared<Label>(frame);
    label->setFont(gameFontOfSize(size));
    label->setTextColor(Color{0.22, 0.13, 0.07, 1});
    label->setBackgroundColor(std::nullopt);
    label->setNumberOfLines(lines);
    // Long texts shrink to fit the width, but not below 9 points.
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(9);
    return label;
}

}  // namespace

VNHGoalAchievementOverlayView::VNHGoalAchievementOverlayView() : View(Rect(0, 0, 280, 88)) {
    setOpaque(false);
    setBackgroundColor(std::nullopt);
}

std::shared_ptr<VNHGoalAchievementOverlayView> VNHGoalAchievementOverlayView::goalAchievementOverlayView() {
    auto view = std::make_shared<VNHGoalAchievementOverlayView>();
    view->build();
    return view;
}

void VNHGoalAchievementOverlayView::build() {
    // The paper goes in first so that everything added later lies above it.
    auto paper = std::make_shared<ImageView>(Image::named("GoalOverlayBackground"));
    paper->setFrame(bounds());
    addSubview(paper);
    o_leftChaliceLevelView = std::make_shared<ImageView>(Rect(12, 18, 52, 52));
    o_chaliceLevelView = std::make_shared<ImageView>(Rect(216, 18, 52, 52));
    for (auto& chalice : {o_leftChaliceLevelView, o_chaliceLevelView}) {
        chalice->setContentMode(ContentMode::ScaleAspectFit);
        addSubview(chalice);
    }
    // The narrow lines end at x 212, just before the right chalice at 216. The wide ones run to
    // 268, across the chalice's place, so the chalice has to be hidden whenever they show.
    o_firstLineLabel = overlayLabel(Rect(72, 14, 140, 22), 15, 1);
    o_secondLineLabel = overlayLabel(Rect(72, 42, 140, 34), 17, 2);
    o_firstLineGeneralLabel = overlayLabel(Rect(72, 12, 196, 22), 16, 1);
    o_secondLineGeneralLabel = overlayLabel(Rect(72, 38, 196, 40), 12, 2);
    o_line = std::make_shared<View>(Rect(72, 38, 140, 1));
    o_lineGeneral = std::make_shared<View>(Rect(72, 35, 196, 1));
    for (auto& line : {o_line, o_lineGeneral}) line->setBackgroundColor(Color{0.44, 0.21, 0.04, 0.6});
    for (auto& v : {o_firstLineLabel, o_secondLineLabel, o_firstLineGeneralLabel, o_secondLineGeneralLabel}) addSubview(v);
    addSubview(o_line);
    addSubview(o_lineGeneral);
    achievementTokenView = DWKAchievementTokenView::make();
    const Point c = achievementTokenView->center();
    // Moves the token from its own default centre, 20 points right and 19 down.
    achievementTokenView->setCenter({c.x + 20, c.y + 19});
    addSubview(achievementTokenView);
}

// Switches both sets together, so their lines never overlap.
void VNHGoalAchievementOverlayView::showLevelLayout(bool level) {
    o_firstLineLabel->setHidden(!level);
    o_secondLineLabel->setHidden(!level);
    o_line->setHidden(!level);
    o_firstLineGeneralLabel->setHidden(level);
    o_secondLineGeneralLabel->setHidden(level);
    o_lineGeneral->setHidden(level);
}

void VNHGoalAchievementOverlayView::configureForLevel(long level) {
    achievementTokenView->setHidden(true);
    const auto chalice = Image::named(VNHPlayer::chaliceImageForLevel(level));
    o_chaliceLevelView->setImage(chalice);
    o_leftChaliceLevelView->setImage(chalice);
    o_chaliceLevelView->setHidden(false);
    o_leftChaliceLevelView->setHidden(false);
    o_firstLineLabel->setText(localized("LEVEL_CONGRATS"));
    // Level 10 still gets the text with its number and stands 2 seconds; level 11 gets the master
    // texts, replacing the title just set, and stands 3 seconds.
    if (level > 10) {
        o_firstLineLabel->setText(localized("LEVEL_MASTER_TITLE"));
        o_secondLineLabel->setText(localized("LEVEL_MASTER_TEXT"));
    } else {
        o_secondLineLabel->setText(platform::format(localized("LEVEL_REACHED_LEVEL"), level));
    }
    showTimeInterval_ = level <= 10 ? 2.0 : 3.0;
    showAlpha_ = 1.0;
    showLevelLayout(true);
    // This also selects the standing height of 189 instead of 223.
    isAchieved_ = true;
}

void VNHGoalAchievementOverlayView::configureForAchievementDescription(const DWKAchievementDescription& d, long level,
                                                                       bool didAchieve) {
    achievementTokenView->setHidden(false);
    o_leftChaliceLevelView->setHidden(true);
    o_chaliceLevelView->setImage(Image::named(VNHPlayer::chaliceImageForLevel(level)));
    // An open goal clears the token's image, so a card configured again does not keep an earlier
    // one.
    achievementTokenView->setAchievementImage(didAchieve ? Image::named(d.image()) : nullptr);
    o_firstLineLabel->setText(platform::format(localized(didAchieve ? "LEVEL_ACHIEVED_IN_LEVEL" : "LEVEL_GOALS_FOR_LEVEL"), level));
    isAchieved_ = didAchieve;
    showAlpha_ = didAchieve ? 1.0 : 0.85;
    auto manager = VNHAchievementManager::achievementManager();
    // Without a manager the description is treated as a general achievement. The first line set
    // above is then hidden along with the narrow set.
    if (manager && manager->isLevelAchievement(d.identifier())) {
        o_chaliceLevelView->setHidden(false);
        o_secondLineLabel->setText(d.title().value_or(""));
        showLevelLayout(true);
        showTimeInterval_ = didAchieve ? 2.0 : 1.5;
    } else {
        o_chaliceLevelView->setHidden(true);
        o_firstLineGeneralLabel->setText(d.title().value_or(""));
        o_secondLineGeneralLabel->setText(d.achievedDescription().value_or(""));
        showLevelLayout(false);
        // General cards stand longer than level goals: 4 seconds against 2 when reached, 2.5
        // against 1.5 when open.
        showTimeInterval_ = didAchieve ? 4.0 : 2.5;
    }
}

void VNHGoalAchievementOverlayView::addAndAnimateInView(const ViewRef& host, std::function<void()> completion) {
    const double y = standingCenterY();
    // Half the card's width is the distance that puts it just outside the host. With a host 320
    // wide, the centre starts at -140, stands at 160 and leaves to 460.
    const double h = std::round(bounds().width() / 2);
    const Rect hb = host->bounds();
    {
        ScopedTransaction transaction;
        // Implicit layer animations are off here, so the card takes its starting place at once and
        // only the slide below is seen.
        Transaction::setDisableActions(true);
        setCenter({hb.minX() - h, y});
        setAlpha(0.3);
        // Requires the card to be owned by a shared pointer, as the factory method provides.
        host->addSubview(std::static_pointer_cast<View>(shared_from_this()));
    }
    // The animation blocks do not keep the card alive. If it goes away meanwhile, the moves are
    // skipped and the completion is still passed along. The host's bounds are a copy, so a later
    // resize does not change the path.
    std::weak_ptr<View> weak = weak_from_this();
    const double standAlpha = showAlpha_, stand = showTimeInterval_;
    View::animateWithDuration(
        0.2, 0.0, ViewAnimationOption::AllowUserInteraction,
        [weak, hb, y, standAlpha] {
            if (auto self = weak.lock()) {
                self->setCenter({hb.midX(), y});
                self->setAlpha(standAlpha);
            }
        },
        [weak, hb, y, h, stand, completion](bool) {
            // The standing time is the delay of the second animation. With 2 seconds the whole run
            // takes 0.2 + 2 + 0.2 = 2.4 seconds.
            View::animateWithDuration(
                0.2, stand, ViewAnimationOption::AllowUserInteraction,
                [weak, hb, y, h] {
                    if (auto self = weak.lock()) {
                        self->setAlpha(0.3);
                        self->setCenter({hb.maxX() + h, y});
                    }
                },
                [completion](bool) {
                    // The card is still a subview of the host at this point, faded to 0.3 beyond
                    // the right edge; it is not removed here.
                    if (completion) completion();
                });
        });
}
