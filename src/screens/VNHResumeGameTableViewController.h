// VNHResumeGameTableViewController: the game list. Three sections from the
// game manager's lists (running online games, running games on the device,
// the 15 most recently moved finished games); a tap opens the game, a swipe
// withdraws from a running game or deletes a finished one, pulling down
// refreshes the online games.
//
// A stored game whose record no longer decodes is listed as broken: it opens
// nothing and can only be deleted. Every change of the lists made here
// (withdrawing, deleting) is applied to the table as the difference between
// the lists before and after, so the rows always agree with the store (a
// withdrawn game lands where its date sorts it, and the finished list keeps
// its cap).
//
// Main thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "platform/store/FetchedResultsController.h"
#include "platform/ui/Scene.h"
#include "platform/ui/TableViewController.h"
#include "screens/DWKScrollActionDelegate.h"

class VNHGameState;
class VNHPersistentGame;

class VNHResumeGameTableViewController : public platform::ui::TableViewController, public DWKScrollActionDelegate {
public:
    static constexpr double kReloadAfterEditingDelay = 0.4;
    // Games whose opponent has not moved for longer may be quit as a win.
    static constexpr double kQuitToWinIdleSeconds = 259200;
    // Refreshes the online games; the completion reports success.
    using MatchRefresher = std::function<void(std::function<void(bool success)> completion)>;

    VNHResumeGameTableViewController();
    ~VNHResumeGameTableViewController() override;
    const char* className() const override { return "VNHResumeGameTableViewController"; }

    // The list of the section (0 online, 1 on the device, 2 finished), else null.
    std::shared_ptr<platform::FetchedResultsController> fetchedResultsControllerForSection(long section) const;
    std::shared_ptr<VNHPersistentGame> persistentGameObjectAtIndexPath(const platform::ui::IndexPath& indexPath) const;
    // A new state built from the stored game; null when it no longer decodes.
    std::shared_ptr<VNHGameState> gameStateObjectAtIndexPath(const platform::ui::IndexPath& indexPath) const;

    bool needsReloadAfterEditing() const { return needsReloadAfterEditing_; }
    void refreshMatches(platform::ui::Control* sender);
    void dataChangeNotificationMethod();
    // The Game Center manager's refresh by default.
    void setMatchRefresher(MatchRefresher refresher) { matchRefresher_ = std::move(refresher); }

    void DWK_scrollViewToTop(VNHHeaderContainerViewController& container) override;
    void DWK_scrollViewToBottom(VNHHeaderContainerViewController& container) override;
    void DWK_accessiblityPostScreenDidChangeWithDefaultAccessiblityElement();

    // --- Lifecycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;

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
    bool tableViewCanEditRowAtIndexPath(platform::ui::TableView& tableView,
                                        const platform::ui::IndexPath& indexPath) override;
    platform::ui::TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(
        platform::ui::TableView& tableView, const platform::ui::IndexPath& indexPath) override;
    std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
        platform::ui::TableView& tableView, const platform::ui::IndexPath& indexPath) override;
    void tableViewCommitEditingStyle(platform::ui::TableView& tableView, platform::ui::TableViewCellEditingStyle style,
                                     const platform::ui::IndexPath& indexPath) override;
    void tableViewDidEndEditingRowAtIndexPath(platform::ui::TableView& tableView,
                                              const std::optional<platform::ui::IndexPath>& indexPath) override;

private:
    using Snapshot = std::array<std::vector<std::shared_ptr<platform::ManagedObject>>, 3>;
    Snapshot snapshot() const;
    // Deletes and inserts the rows by which the lists differ from `before`.
    void applyListChangesSince(const Snapshot& before);
    void deleteFinishedOrBrokenGame(const platform::ui::IndexPath& indexPath);
    void withdrawFromRunningGame(const platform::ui::IndexPath& indexPath);

    std::shared_ptr<platform::ui::Nib> myCellNib_;
    bool needsReloadAfterEditing_ = false;
    MatchRefresher matchRefresher_;
    std::shared_ptr<int> observerToken_ = std::make_shared<int>(0);
};
