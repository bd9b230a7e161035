/*
 * Builds a 260 by 66 row for one goal and switches it between open and reached. The description is
 * stored first, and setAchieved() then takes the wording and the token's image from it, so that
 * order matters. Both setters finish by rebuilding the spoken text from what the labels show. The
 * factory method creates the subviews that the setters use, while the constructor only prepares
 * the bare view.
 */
#include "screens/VNHGoalAchievementView.h"

#include "foundation/DWKNSStringAdditions.h"
#include "foundation_ui/DWKUIFontAdditions.h"
#include "model/VNHAccessibilityHelper.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Image.h"
#include "players/DWKAchievementDescription.h"

using namespace platform::ui;

VNHGoalAchievementView::VNHGoalAchievementView() : View(Rect(0, 0, 260, 66)) {
    setOpaque(false);
    setBackgroundColor(std::nullopt);
}

std::shared_ptr<VNHGoalAchievementView> VNHGoalAchievementView::goalAchievementView() {
    auto row = std::make_shared<VNHGoalAchievementView>();
    const Color ink{0.22, 0.13, 0.07, 1};
    row->o_achievementTitleLabel = std::make_shared<Label>(Rect(62, 4, 170, 20));
    row->o_achievementTitleLabel->setFont(gameFontOfSize(15));
    row->o_achievementDescriptionLabel = std::make_shared<Label>(Rect(62, 24, 170, 40));
    row->o_achievementDescriptionLabel->setFont(gameFontOfSize(11));
    // Three lines: German descriptions need them ("Geschafft: Du hast ein Spiel gewonnen, nachdem …").
    row->o_achievementDescriptionLabel->setNumberOfLines(3);
    for (auto& l : {row->o_achievementTitleLabel, row->o_achievementDescriptionLabel}) {
        l->setTextColor(ink);
        l->setBackgroundColor(std::nullopt);
        l->setAdjustsFontSizeToFitWidth(true);
        l->setMinimumFontSize(8);
        // The labels are hidden from accessibility because the row itself is the element, with one
        // text joining both.
        setIsAccessibilityElement(*l, false);
        row->addSubview(l);
    }
    row->o_achievementStatusImageView = std::make_shared<ImageView>(Rect(236, 22, 22, 22));
    row->o_achievementStatusImageView->setImage(Image::named("GoalReachedMark"));
    // The mark stays hidden until setAchieved(true).
    row->o_achievementStatusImageView->setHidden(true);
    row->addSubview(row->o_achievementStatusImageView);
    row->achievementTokenView = DWKAchievementTokenView::make();
    const Point c = row->achievementTokenView->center();
    row->achievementTokenView->setCenter({c.x, c.y + 9});
    row->addSubview(row->achievementTokenView);
    setIsAccessibilityElement(*row, true);
    return row;
}

// Puts in the wording for an open goal and leaves the mark and the token alone, so a row given
// another goal needs setAchieved() afterwards. A null description empties both texts.
void VNHGoalAchievementView::setAchievementDescription(const std::shared_ptr<DWKAchievementDescription>& description) {
    achievementDescription = description;
    o_achievementTitleLabel->setText(description ? description->title().value_or("") : std::string());
    o_achievementDescriptionLabel->setText(description ? description->unachievedDescription().value_or("") : std::string());
    updateAccessibilityDescription();
}

void VNHGoalAchievementView::setAchieved(bool achieved) {
    o_achievementStatusImageView->setHidden(!achieved);
    if (achieved) {
        o_achievementDescriptionLabel->setText(achievementDescription ? achievementDescription->achievedDescription().value_or("")
                                                                      : std::string());
        // Without an image name the token view is left as it is, and no lookup is made.
        if (achievementDescription && !achievementDescription->image().empty())
            achievementTokenView->setAchievementImage(Image::named(achievementDescription->image()));
    } else {
        // Going back to open undoes the reached state: the token's image is cleared and the open
        // wording returns.
        achievementTokenView->setAchievementImage(nullptr);
        o_achievementDescriptionLabel->setText(achievementDescription ? achievementDescription->unachievedDescription().value_or("")
                                                                      : std::string());
    }
    updateAccessibilityDescription();
}

// Reads the labels rather than the stored description, so it has to run after their texts have
// changed.
void VNHGoalAchievementView::updateAccessibilityDescription() {
    // A reached goal's description says so itself ("Done: …").
    const std::string text = DWK_titledSentence(o_achievementTitleLabel->text(), o_achievementDescriptionLabel->text());
    // The joined text is adapted for speech before it becomes the row's label; the visible labels
    // keep their wording.
    setAccessibilityLabel(*this, VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(text));
}
