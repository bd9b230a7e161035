// VNHGameEndAndInformationView: the sheet of paper laid over the table. While
// a game runs it tells about the opponent and the game so far; when the draw
// pile is empty it is the result. It shows both players, their scores, three
// tabs (the score graph, the record against this opponent, both skills), the
// badges of what the game changed, and a footer where the game goes on
// (rematch, waiting, opponent left, why the game ended, or surrender). Every
// decision goes to its delegate, the game screen.
//
// The sheet is built in code (VNHGameEndAndInformationView::make); what its
// footer and heading show is decided by VNHGameEndSheetDecide.
//
// Main thread only.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ActivitySheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "screens/VNHGameEndAndInformationView+Decisions.h"
#include "screens/VNHGameProgressStatisticsView.h"
#include "screens/VNHGameStatusAvatarView.h"
#include "screens/VNHSegmentedPaperButton.h"
#include "screens/VNHShieldAndProgressView.h"
#include "screens/VNHSkillTrendIndicatorView.h"
#include "table/VNHGameViewControllerSeams.h"

class VNHGameState;
class VNHGameEndAndInformationView;

class VNHGameEndAndInformationViewDelegate {
public:
    virtual ~VNHGameEndAndInformationViewDelegate() = default;
    virtual void gameEndAndInformationViewDidWantRematch(VNHGameEndAndInformationView& view, bool wantRematch) = 0;
    virtual void gameEndAndInformationViewDidPressBoard(VNHGameEndAndInformationView& /*view*/) {}
    virtual void gameEndAndInformationViewDidPressOK(VNHGameEndAndInformationView& /*view*/) {}
    virtual void gameEndAndInformationViewDidPressQuit(VNHGameEndAndInformationView& /*view*/) {}
    virtual void gameEndAndInformationViewDidPressSurrender(VNHGameEndAndInformationView& /*view*/) {}
    // Presents a screen over the table (the game service's achievements).
    virtual void gameEndAndInformationViewPresentViewController(
        const std::shared_ptr<platform::ui::ViewController>& /*controller*/) {}
};

enum VNHGameEndAnimationState : int {
    VNHGameEndAnimationStateIdle = 0,
    VNHGameEndAnimationStateRunning = 1,
    VNHGameEndAnimationStateAchievements = 2,
    VNHGameEndAnimationStateDone = 3,
};

class VNHGameEndAndInformationView : public platform::ui::View,
                                     public VNHGameViewEndView,
                                     public VNHGameViewEndViewAnchoring {
public:
    static std::shared_ptr<VNHGameEndAndInformationView> gameEndAndInformationViewForGameState(
        const std::shared_ptr<VNHGameState>& gameState);
    VNHGameEndAndInformationView();
    ~VNHGameEndAndInformationView() override;
    const char* className() const override { return "VNHGameEndAndInformationView"; }
    platform::ui::ViewRef opponentPlayerNameLabelView() const override { return o_opponentPlayerNameLabel; }


    // --- Data ---
    const std::shared_ptr<VNHGameState>& gameState() const { return gameState_; }
    void setGameState(const std::shared_ptr<VNHGameState>& gameState);
    std::shared_ptr<VNHGameEndAndInformationViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VNHGameEndAndInformationViewDelegate> delegate) { delegate_ = std::move(delegate); }
    int animationState() const { return animationState_; }
    const VNHGameEndSheetDecision& decision() const { return decision_; }
    VNHGameEndFooterForm footerForm() const { return footerForm_; }

    // --- Presentation ---
    // Style 0 slides in from the left while fading in; style 1 only fades in.
    void presentInView(const platform::ui::ViewRef& host, bool animate, int transitionStyle, std::function<void()> completion);
    void dismissAnimated(bool animated, std::function<void()> completion) override;
    static platform::ui::AffineTransform offScreenTransformForContainerView(const platform::ui::View& view);
    platform::ui::ViewRef transitionContainerView() const { return transitionContainerView_.lock(); }
    platform::ui::ViewRef flipContainerView() const { return flipContainerView_.lock(); }

    // --- Footers ---
    void showFooterView(int kind);
    void opponentLeftGame() override;
    void waitingForOpponentDecision();
    void okayFooterButtonWithStatusMessage(const std::string& message);

    // --- Actions ---
    void confirmRematchAction();
    void declineRematchAction();
    void okButtonAction();
    void quitButtonAction();
    void surrenderAction();
    void showBoardAction() override;
    void tabChangeAction(const VNHSegmentedPaperButton& sender);
    void showSkillStatsAction();
    void showAchievedAchievementsAction();
    void shareOnTwitterAction();
    void showAchievementInformationAction();
    void showGameCenterAchievements();
    void showLevelAchievementInformation();
    // Turns the paper over to the goals of the current level.
    void flip();
    // The share chooser on screen, if any.
    const std::shared_ptr<platform::ui::ActivitySheet>& shareSheet() const { return shareSheet_; }

    // --- Screen reader ---
    // The screen-change notice with the spoken summary (o_vsLabel) next.
    void postScreenDidChangeWithDefaultAccessibilityElement() override;

    // --- The result animation ---
    void viewDidAppear(bool animated);
    void showStatusAnimated(bool animated);
    void progressAnimation(bool flag);
    void ensureAnimationEndStateAndExecuteCompletion(std::function<void()> block);
    void cancelAnimations();

    // --- Sharing ---
    // The sheet without its buttons and footers, on the paper's brown.
    platform::ui::ImageRef sharingImage();
    std::vector<bool> previousHiddenStateOfViewArray(const std::vector<platform::ui::ViewRef>& views,
                                                     const std::vector<bool>* states);
    bool isAchievementButtonTargetGameCenterAchievements() const;
    // The tweet composer's first text: the tweet text, which already carries the app's tag.
    static std::string tweetComposerInitialText(const VNHGameState& gameState);

    // Outlets.
    std::shared_ptr<platform::ui::ImageView> o_paperBackgroundView, o_tabbedBackgroundView, o_crownImageView;
    std::shared_ptr<platform::ui::Label> o_headingLabel, o_myPlayerNameLabel, o_opponentPlayerNameLabel, o_opponentScoreLabel,
        o_myScoreLabel, o_vsLabel;
    std::shared_ptr<platform::ui::View> o_rematchContainerView, o_surrenderContainerView;
    std::shared_ptr<platform::ui::Label> o_rematchLabel, o_surrenderQuestionLabel;
    std::shared_ptr<platform::ui::Button> o_confirmRematchButton, o_declineRematchButton, o_surrenderButton, o_showBoardButton,
        o_shareButton, o_showAchievementInformationButton;
    std::shared_ptr<platform::ui::View> o_gameProgressContainerView, o_gameProgressStatisticsContainerView, o_vsStatsView,
        o_skillStatsView;
    std::shared_ptr<platform::ui::ImageView> o_gameProgressMyAvatarImageView, o_gameProgressOpponentAvatarImageView;
    std::shared_ptr<platform::ui::Label> o_myGamesWonLabel, o_myGamesWonPercentageLabel, o_opponentGamesWonLabel,
        o_opponentGamesWonPercentageLabel, o_gamesPlayedLabel, o_gamesTiedLabel, o_gamesTiedPercentageLabel,
        o_myPointsScoredLabel, o_opponentPointsScoredLabel, o_gamesWonTitleLabel, o_pointsScoredTitleLabel,
        o_gamesPlayedTitleLabel, o_gamesTiedTitleLabel, o_skillTitleLabel, o_trendTitleLabel, o_mySkillLabel,
        o_opponentSkillLabel, o_mySkillChangeLabel, o_opponentSkillChangeLabel;
    std::shared_ptr<VNHShieldAndProgressView> o_myShieldView, o_opponentShieldView;
    std::shared_ptr<VNHSkillTrendIndicatorView> o_myTrendView, o_opponentTrendView;
    std::shared_ptr<platform::ui::Button> o_badgeMySkillShieldDidChangeButton, o_badgeMyLevelDidChangeButton,
        o_badgeMyAchievedAchievementsButton, o_badgeOpponentSkillShieldDidChangeButton;
    std::shared_ptr<VNHGameProgressStatisticsView> gameProgressStatisticsView;
    std::shared_ptr<VNHSegmentedPaperButton> segmentedPaperButton;
    std::shared_ptr<VNHGameStatusAvatarView> myGameStatusAvatarView, opponentGameStatusAvatarView;

private:
    void build();
    std::shared_ptr<VNHGameEndAndInformationView> self();
    void fillResultChanges();
    void fillSpokenTexts();
    void setOKButtonOnly(const std::string& text, bool narrowLabel);
    void presentShareSheet();
    platform::ui::ViewRef shareHostView() const;

    std::map<std::string, std::function<void()>> completionBlocksForEvents_;
    int animationState_ = VNHGameEndAnimationStateIdle;
    std::shared_ptr<VNHGameState> gameState_;
    std::weak_ptr<VNHGameEndAndInformationViewDelegate> delegate_;
    VNHGameEndSheetDecision decision_;
    VNHGameEndFooterForm footerForm_ = VNHGameEndFooterForm::None;
    bool showsEndedGame_ = false;  // filled with a game whose draw pile was empty or that was no longer running
    // The containers hold this paper, so it knows them weakly; they go once the host lets go of them.
    std::weak_ptr<platform::ui::View> transitionContainerView_, flipContainerView_;
    std::vector<std::string> spokenChanges_;
    std::shared_ptr<platform::ui::ActivitySheet> shareSheet_;
};
