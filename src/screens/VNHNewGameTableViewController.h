// VNHNewGameTableViewController: choosing an opponent. Section 0 lists the
// computer personas; section 1, for a player signed in to the game service,
// auto-match, an invitation and the friends. Choosing an opponent against
// whom a game is running opens that game instead of a new one. The first
// animated appearance offers the tutorial (once per installation).
//
// The game service answers on threads of its own: every completion is brought
// to the main thread before it touches the screen, the store or the network
// indicator, and every request that raised the indicator lowers it when it
// ends, whatever its outcome (also when the screen has gone meanwhile).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/base/Error.h"
#include "platform/gamekit/TurnBasedMatchmakerViewController.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewController.h"
#include "screens/DWKScrollActionDelegate.h"

class VNHGameMatch;
class VNHGameState;
class VNHPlayer;

inline constexpr const char* VNHUserDefaultsDidAskAboutTutorial = "VNHDidAskAboutTutorial";

class VNHNewGameTableViewController : public platform::ui::TableViewController,
                                      public DWKScrollActionDelegate,
                                      public platform::gamekit::TurnBasedMatchmakerViewControllerDelegate {
public:
    static constexpr double kComputerHeaderHeight = 110;
    static constexpr double kOnlineHeaderHeight = 112;
    // The main menu's tutorial offer: host view, presenting controller, with the manual option.
    using TutorialOffer = std::function<void(const platform::ui::ViewRef& view,
                                             platform::ui::ViewController& presenting, bool includeManualOption)>;

    VNHNewGameTableViewController();
    ~VNHNewGameTableViewController() override;
    const char* className() const override { return "VNHNewGameTableViewController"; }

    static void setTutorialOffer(TutorialOffer offer);

    // Section 0: the persona of the row; otherwise null.
    std::shared_ptr<VNHPlayer> playerForIndexPath(const platform::ui::IndexPath& indexPath) const;
    // The friend of a row of section 1 (from row 2 on).
    std::shared_ptr<VNHPlayer> internetFriendForRow(long row) const;
    // Continues a running game against the player, else asks the service for a
    // match against him. Also the answer to an invitation.
    void findGameAgainstOnlineOpponentPlayer(const std::shared_ptr<VNHPlayer>& player);

    void showActivity();
    void hideActivity();
    const platform::ui::ViewRef& activityOverlay() const { return activityOverlay_; }
    void refreshPlayers(platform::ui::Control* sender);
    void handleNewGameCenterFriends();
    // The online header's click while nobody is signed in: there is no
    // service app on this desktop to send the player to, so the app signs in
    // at once; the header says so until the service answers.
    void signInNow();

    void DWK_scrollViewToTop(VNHHeaderContainerViewController& container) override;
    void DWK_scrollViewToBottom(VNHHeaderContainerViewController& container) override;
    void DWK_accessiblityPostScreenDidChangeWithDefaultAccessiblityElement();

    // --- The matchmaker of an invitation ---
    // A found match is opened once its data is loaded; a cancelled matchmaker
    // goes; a failure is only logged (the matchmaker stays); a match the
    // player quit there is left in turn and removed.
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

    // --- Lifecycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // --- Data source and delegate ---
    long numberOfSectionsInTableView(platform::ui::TableView& tableView) override;
    long tableViewNumberOfRowsInSection(platform::ui::TableView& tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& tableView, const platform::ui::IndexPath& indexPath) override;
    platform::ui::ViewRef tableViewViewForHeaderInSection(platform::ui::TableView& tableView, long section) override;
    std::optional<double> tableViewHeightForHeaderInSection(platform::ui::TableView& tableView, long section) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& tableView,
                                                           const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& tableView,
                                          const platform::ui::IndexPath& indexPath) override;

private:
    bool hasGameCenterPlayer() const;
    void startAutoMatch(const platform::ui::IndexPath& indexPath);
    // Brings a found match (or its failure) to a game screen; on the main thread.
    void handleFoundMatch(const std::shared_ptr<VNHGameMatch>& match, const std::optional<platform::Error>& error,
                          const std::string& failureFormat, const std::string& playerID,
                          std::function<void()> afterSessionLimitAlert);
    void presentGameState(const std::shared_ptr<VNHGameState>& state);
    void presentMatchmaker();

    std::shared_ptr<platform::ui::Nib> myCellNib_;
    platform::ui::ViewRef activityOverlay_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> indicator_;
    std::shared_ptr<int> observerToken_ = std::make_shared<int>(0);
};
