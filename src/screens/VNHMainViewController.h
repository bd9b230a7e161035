// VNHMainViewController: the main menu, the window's root for the whole
// process. Four large buttons (continue, new game, game list, manual), four
// small ones (achievements, leaderboards, options, info), a vertical version
// label and the next-table view naming the opponent of the next game that
// waits for the player. Every other screen is presented from it.
//
// Opening games (the next waiting game, a your-turn notification, an
// invitation, the new-local-game segue) lives in
// VNHMainViewController+OpeningGames.cpp.
//
// The screens the menu opens come from other parts of the app through
// VNHMainMenuScreens; a screen not installed leaves its button doing nothing
// but its sound.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gamekit/GameCenterViewController.h"
#include "platform/gamekit/TurnBasedMatchmakerViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "screens/VNHOptionsViewController.h"

class VNHGameState;
class VNHHeaderContainerViewController;
class VNHGameViewController;
class VNHHeaderContainerViewController;
class VNHNextTableView;
class VNHPersistentGame;
class VNHPlayer;
struct VNHLeaderboardEntry;

inline constexpr const char* VNHMainStoryboardName = "Main";
inline constexpr const char* VNHSegueTransitionToNewLocalGame = "TransitionToNewLocalGame";

struct VNHMainMenuScreens {
    using Maker = std::function<std::shared_ptr<platform::ui::ViewController>()>;
    // Each makes the controller the menu shows inside a header container.
    Maker newGameScreen;
    Maker gameList;
    Maker manual;
    Maker about;
    // The options panel that slides in over the menu.
    Maker optionsPanel;
    // Asks the shown new-game screen to find a game against the player.
    std::function<void(platform::ui::ViewController& newGameScreen, const std::shared_ptr<VNHPlayer>& player)>
        findGameAgainstOnlineOpponent;
    // The screens of this build: new game, game list, manual, about, options.
    static VNHMainMenuScreens standard();
};

class VNHMainViewController : public platform::ui::ViewController,
                              public platform::gamekit::TurnBasedMatchmakerViewControllerDelegate,
                              public platform::gamekit::GameCenterControllerDelegate,
                              public VNHOptionsViewDelegate {
public:
    VNHMainViewController();
    ~VNHMainViewController() override;
    const char* className() const override { return "VNHMainViewController"; }

    static void setScreens(VNHMainMenuScreens screens);
    static const VNHMainMenuScreens& screens();
    // The scene, the storyboard "Main" (the menu, and the game screen behind
    // the new-local-game segue) and the class; once.
    static void registerScenes();

    // The first menu whose view appeared.
    static std::shared_ptr<VNHMainViewController> mainViewController();

    // --- Actions ---
    void transitionToNewGameScreen();
    void showResumeGamesTable();
    void showNextYourTurnGame();
    void transitionToManualScreen();
    void showAboutScreen();
    void showOptions();
    void dismissOptionsScreenAction();
    void showLeaderBoards();
    void showAchievements();
    void showGameCenterMatchesUI();

    void presentNewGameViewControllerWithCompletion(std::function<void()> completion);

    // The game service's leaderboards and achievements screen: the menu stops
    // its parallax and darkens the status bar while it shows.
    void prepareForGameCenterViewController();
    void cleanUpAfterGameCenterViewController();
    void gameCenterViewControllerDidFinish(platform::gamekit::GameCenterViewController& controller) override;
    // The app's leaderboards, as the service's screen lists them.
    static std::vector<platform::gamekit::GameCenterViewController::LeaderboardInfo> leaderboards();

    // The matchmaker of the hidden button: a found match only closes it (the
    // match reaches the game list through the game service's refresh); a
    // failure is logged and it stays; a match quit there is left and removed.
    void turnBasedMatchmakerViewControllerWasCancelled(
        platform::gamekit::TurnBasedMatchmakerViewController& controller) override;
    void turnBasedMatchmakerViewControllerDidFailWithError(platform::gamekit::TurnBasedMatchmakerViewController& controller,
                                                           const platform::Error& error) override;
    void turnBasedMatchmakerViewControllerDidFindMatch(
        platform::gamekit::TurnBasedMatchmakerViewController& controller,
        const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match) override;
    void turnBasedMatchmakerViewControllerPlayerQuitForMatch(
        platform::gamekit::TurnBasedMatchmakerViewController& controller,
        const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match) override;
    // Called as the game list calls it.
    std::optional<std::string> turnBasedMatchmakerViewControllerQuitTitleForMatch(
        platform::gamekit::TurnBasedMatchmakerViewController& controller,
        const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match) override;
    // Asks as the game list asks before giving a game up.
    void turnBasedMatchmakerViewControllerShouldQuitMatch(platform::gamekit::TurnBasedMatchmakerViewController& controller,
                                                          const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match,
                                                          std::function<void(bool quits)> decided) override;
    // Achievements and leaderboards only while signed in to the game service.
    void validateGameCenterButtons();
    void optionsScreenDismissButtonTapped() override { dismissOptionsScreenAction(); }
    void handleGameCenterUserChange();

    // --- Opening games ---
    void presentGameViewControllerForGameState(const std::shared_ptr<VNHGameState>& gameState, bool animated);
    void displayGameStateIfAppropriate(const std::shared_ptr<VNHGameState>& gameState);
    std::shared_ptr<VNHGameViewController> currentGameViewController() const;
    // fromNotification: the your-turn count changed (may sound); else a direct call.
    void updateNextYourTurnButton(bool fromNotification);
    // The game behind the next-table view and the continue button: the first
    // waiting game under the opponent sort, else the first running online game.
    std::shared_ptr<VNHPersistentGame> nextYourTurnGame() const;
    void handleInviteFromGameCenter(const std::vector<std::string>& playerIDs);
    // The tutorial offer: listen or read (a new tutorial game presented by
    // `presenting`), the manual when asked for, or no thanks.
    static void showTutorialDialogInView(const platform::ui::ViewRef& view,
                                         const std::shared_ptr<platform::ui::ViewController>& presenting,
                                         bool includeManualOption);
    void prepareForSegue(platform::ui::StoryboardSegue& segue, const void* sender) override;

    const std::shared_ptr<VNHGameState>& gameStateToPresent() const { return gameStateToPresent_; }
    void setGameStateToPresent(std::shared_ptr<VNHGameState> state) { gameStateToPresent_ = std::move(state); }

    // --- Views (tests) ---
    std::shared_ptr<platform::ui::Button> gameListButton() const { return o_gameListButton.lock(); }
    std::shared_ptr<platform::ui::Button> newGameButton() const { return o_newGameButton.lock(); }
    std::shared_ptr<platform::ui::Button> resumeGameButton() const { return o_resumeGameButton.lock(); }
    std::shared_ptr<platform::ui::Button> manualButton() const { return o_manualButton.lock(); }
    std::shared_ptr<platform::ui::Button> achievementsButton() const { return o_gameCenterAchievementsButton.lock(); }
    std::shared_ptr<platform::ui::Button> leaderboardsButton() const { return o_gameCenterLeaderboardsButton.lock(); }
    std::shared_ptr<platform::ui::Button> optionsButton() const { return o_optionsButton.lock(); }
    std::shared_ptr<platform::ui::Button> infoButton() const { return o_infoButton.lock(); }
    std::shared_ptr<platform::ui::View> buttonGroupView() const { return o_buttonGroupView.lock(); }
    std::shared_ptr<VNHNextTableView> nextTableView() const { return nextTableView_.lock(); }
    std::shared_ptr<platform::ui::Label> versionLabel() const { return versionLabel_.lock(); }
    const std::shared_ptr<platform::ui::ViewController>& optionsViewController() const { return optionsViewController_; }

    platform::ui::StatusBarStyle preferredStatusBarStyle() const override { return preferredStatusBarStyle_; }
    bool prefersStatusBarHidden() const override;
    platform::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override;

    void registerConnections(platform::ui::SceneConnections& connections) override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    std::shared_ptr<VNHMainViewController> self();
    void showGameCenterViewController(int viewState);
    // `configure` sets up the container before it is presented (without one
    // the bottom bar goes); `completion` gets the contained controller once
    // it is shown.
    using ContainerSetUp = std::function<void(VNHHeaderContainerViewController& container,
                                              const std::shared_ptr<platform::ui::ViewController>& contained)>;
    void presentInHeaderContainer(const VNHMainMenuScreens::Maker& maker, const char* titleKey,
                                  const ContainerSetUp& configure,
                                  std::function<void(const std::shared_ptr<platform::ui::ViewController>&)> completion);
    void postScreenChangedToNextTable();
    void addMotionEffects();
    void removeMotionEffects();

    std::weak_ptr<platform::ui::Button> o_gameListButton, o_newGameButton, o_resumeGameButton, o_manualButton;
    std::weak_ptr<platform::ui::View> o_buttonGroupView;
    std::weak_ptr<platform::ui::Button> o_gameCenterAchievementsButton, o_gameCenterLeaderboardsButton, o_optionsButton,
        o_infoButton, o_bigInvisibleDismissOptionsButton;
    std::weak_ptr<platform::ui::ImageView> o_backgroundImageView;
    std::shared_ptr<platform::ui::ViewController> optionsViewController_;
    std::shared_ptr<VNHGameState> gameStateToPresent_;
    std::weak_ptr<VNHNextTableView> nextTableView_;
    std::weak_ptr<platform::ui::Label> versionLabel_;
    platform::ui::StatusBarStyle preferredStatusBarStyle_ = platform::ui::StatusBarStyle::LightContent;
    bool appearedOnce_ = false;
    bool observingYourTurnCount_ = false;
};
