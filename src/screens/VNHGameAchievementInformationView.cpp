/*
 * Builds a paper listing the goals of the local player's current level and fills it from the
 * achievement manager. The factory creates the subviews first and then fills them; the game state
 * is stored, but the contents come from the player's record. The paper works alone or as the back
 * of an end sheet, and the link to that sheet decides whether it can be turned over, whose
 * delegate hears of the board button and which container is dismissed.
 */
#include "screens/VNHGameAchievementInformationView.h"

#include "foundation_ui/DWKUIFontAdditions.h"
#include "foundation_ui/DWKUIViewAdditions.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Image.h"
#include "players/VNHAchievementManager.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHGameServiceAchievements.h"
#include "screens/VNHPaperFlip.h"
#include "screens/VNHPaperSheet.h"
#include "sound/VNHSoundManager.h"

using namespace platform::ui;

namespace {

using platform::localized;

bool gameCenterAuthenticated() {
    auto local = platform::gamekit::LocalPlayer::localPlayer();
    return local && local->isAuthenticated();
}

// Null without a player manager or without a local player. The paper then has no rows and shows
// the heading and chalice of level 1.
std::shared_ptr<VNHPlayer> localPlayerRecord() {
    auto manager = VNHPlayerManager::playerManager();
    return manager ? manager->myPlayer() : nullptr;
}

}  // namespace

VNHGameAchievementInformationView::VNHGameAchievementInformationView() : View(Rect(0, 0, 300, 440)) {
    setOpaque(false);
    setBackgroundColor(std::nullopt);
}

std::shared_ptr<VNHGameAchievementInformationView> VNHGameAchievementInformationView::gameAchievementInformationViewForGameState(
    const std::shared_ptr<VNHGameState>& gameState) {
    auto view = std::make_shared<VNHGameAchievementInformationView>();
    // Has to run before setGameState(), which writes into the labels, the image view and the rows
    // created here.
    view->build();
    view->setGameState(gameState);
    DWK_addDisplacementMotionEffectWithDistance(*view, 26);
    return view;
}

void VNHGameAchievementInformationView::build() {
    o_paperBackgroundImageView = std::make_shared<ImageView>(Image::named("EndPaperBackground"));
    o_paperBackgroundImageView->setFrame(bounds());
    // The back of the paper.
    o_paperBackgroundImageView->setTransform(AffineTransform::makeScale(-1, 1));
    addSubview(o_paperBackgroundImageView);
    o_headingLabel = std::make_shared<Label>(Rect(20, 14, 260, 26));
    o_headingLabel->setFont(gameFontOfSize(21));
    o_headingLabel->setTextAlignment(TextAlignment::Center);
    o_headingLabel->setTextColor(Color{0.44, 0.14, 0.04, 1});
    o_headingLabel->setBackgroundColor(std::nullopt);
    addSubview(o_headingLabel);
    o_chaliceImageView = std::make_shared<ImageView>(Rect(118, 44, 64, 64));
    o_chaliceImageView->setContentMode(ContentMode::ScaleAspectFit);
    addSubview(o_chaliceImageView);
    o_achievementDisplayContainerView = std::make_shared<View>(Rect(20, 124, 260, 260));
    addSubview(o_achievementDisplayContainerView);
    // Three buttons 86 wide with gaps of 9 fill the 300 wide paper between margins of 12: 12 + 86
    // + 9 = 107, 107 + 86 + 9 = 202, and 202 + 86 = 288.
    o_showBoardButton = VNHPaperButton(*this, Rect(12, 396, 86, 34));
    o_showScoreButton = VNHPaperButton(*this, Rect(107, 396, 86, 34));
    o_showAchievementsButton = VNHPaperButton(*this, Rect(202, 396, 86, 34));
    o_showBoardButton->setTitle(localized("GAME_END_BACK_BUTTON_TITLE"), ControlStates::Normal);
    o_showScoreButton->setTitle(localized("ACHIEVEMENT_INFO_INFO_BUTTON_TITLE"), ControlStates::Normal);
    o_showAchievementsButton->setTitle(localized("ACHIEVEMENT_INFO_SHOW_GAMECENTER_ACHIEVEMENT_BUTTON_TITLE"),
                                       ControlStates::Normal);
    // Alone, the paper has no score side to turn to, so this button stays hidden until
    // setGameEndAndInformationView() links a sheet. The achievements button follows the sign-in
    // state at the moment of building.
    o_showScoreButton->setHidden(true);
    o_showAchievementsButton->setHidden(!gameCenterAuthenticated());
    o_showBoardButton->addTarget(this, [this](Control&, const Event*) { showBoardAction(); }, ControlEvent::TouchUpInside);
    o_showScoreButton->addTarget(this, [this](Control&, const Event*) { showInformationAction(); }, ControlEvent::TouchUpInside);
    o_showAchievementsButton->addTarget(this, [this](Control&, const Event*) { showAchievementsAction(); },
                                        ControlEvent::TouchUpInside);

    const auto player = localPlayerRecord();
    auto manager = VNHAchievementManager::achievementManager();
    const auto identifiers = player && manager ? manager->achievementIdentifiersForLevelIndex(player->currentLevelIndex())
                                               : std::nullopt;
    // Top of the next row inside the container. Rows 80 high, for example, would start at 0, 90
    // and 180 and end at 260, the container's height.
    double y = 0;
    // A level's fourth identifier is its combined level achievement: no row.
    for (size_t i = 0; identifiers && i < identifiers->size() && i < 3; ++i) {
        auto row = VNHGoalAchievementView::goalAchievementView();
        row->setFrame(Rect(Point{0, y}, row->frame().size));
        o_achievementDisplayContainerView->addSubview(row);
        rows_.push_back(row);
        y += row->frame().size.height + 10;
    }
}

void VNHGameAchievementInformationView::setGameState(const std::shared_ptr<VNHGameState>& gameState) {
    gameState_ = gameState;
    const auto player = localPlayerRecord();
    auto manager = VNHAchievementManager::achievementManager();
    const auto identifiers = player && manager ? manager->achievementIdentifiersForLevelIndex(player->currentLevelIndex())
                                               : std::nullopt;
    // The number of rows was fixed in build(), so the loop stops at the shorter list: four
    // identifiers fill three rows. A progress of 99.5 leaves a goal open, 100.0 marks it achieved.
    for (size_t i = 0; identifiers && i < identifiers->size() && i < rows_.size(); ++i) {
        const std::string& id = (*identifiers)[i];
        rows_[i]->setAchievementDescription(manager->achievementDescriptionForAchievementIdentifier(id));
        rows_[i]->setAchieved(manager->progressOfAchievementIdentifier(id) >= 100.0);
    }
    const long level = player ? long(player->currentLevel()) : 1;
    o_chaliceImageView->setImage(Image::named(VNHPlayer::chaliceImageForLevel(level)));
    o_headingLabel->setText(platform::format(localized("ACHIEVEMENT_INFO_GOALS_FOR_LEVEL_TITLE"), level));
}

// The sheet is held strongly, so it stays alive while only its back is showing and can be flipped
// to again.
void VNHGameAchievementInformationView::setGameEndAndInformationView(const std::shared_ptr<VNHGameEndAndInformationView>& sheet) {
    gameEndAndInformationView_ = sheet;
    o_showScoreButton->setHidden(false);
}

void VNHGameAchievementInformationView::presentInView(const ViewRef& host, bool animated, std::function<void()> completion) {
    // The completion may run after the paper is gone, so it holds the view weakly: the caller's
    // completion runs regardless, the screen change is announced only for a living view.
    std::weak_ptr<VNHGameAchievementInformationView> weak = self();
    viewToDismiss_ = VNHPresentPaper(self(), host, animated, AffineTransform::identity(), false, [weak, completion] {
                         if (completion) completion();
                         if (auto view = weak.lock())
                             postAccessibilityNotification(AccessibilityNotification::ScreenChanged, view->o_headingLabel);
                     }).container;
}

void VNHGameAchievementInformationView::dismissAnimated(bool animated, std::function<void()> completion) {
    // The paper's own container serves when it stands alone or when the linked sheet has no
    // container.
    ViewRef container = viewToDismiss_.lock();
    // As the back of an end sheet, the whole of the sheet's containers goes.
    if (auto sheetContainer = gameEndAndInformationView_ ? gameEndAndInformationView_->transitionContainerView() : nullptr)
        container = sheetContainer;
    VNHDismissPaper(self(), container, animated, AffineTransform::identity(), std::move(completion));
}

void VNHGameAchievementInformationView::showBoardAction() {
    VNHSoundManager::playEffectForEventOnSharedManager("Back Button");
    // It is the linked sheet's delegate that is told, with the sheet as argument, and before the
    // dismissal starts. TableSheetDelegate drops its own reference to the sheet in that call; the
    // one held here keeps the sheet valid for the dismissal. Without a linked sheet the paper just
    // goes.
    if (gameEndAndInformationView_)
        if (auto d = gameEndAndInformationView_->delegate()) d->gameEndAndInformationViewDidPressBoard(*gameEndAndInformationView_);
    dismissAnimated(true, [] {});
}

void VNHGameAchievementInformationView::showInformationAction() {
    VNHSoundManager::playEffectForEventOnSharedManager("Flip Paper");
    if (!gameEndAndInformationView_) return;
    VNHFlipPaper(self(), gameEndAndInformationView_, 0.6, false, [] {});
}

// The delegate may have expired, in which case null is passed on. For goals laid over a table by
// showLevelGoals() it is the delegate that presents controllers on that table.
void VNHGameAchievementInformationView::showAchievementsAction() {
    VNHSoundManager::playEffectForEventOnSharedManager("Generic Button");
    VNHShowGameServiceAchievements(delegate_.lock());
}
