// BITUpdateViewController: the screen of the app's builds as the update
// manager knows them: a header with the app's icon, name and company and a
// store button that checks for updates or installs the newest build, then one
// row per build with its version, date, size and release notes (HTML), and a
// button that shows the previous versions while older builds are hidden.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "sdk/BITRazereBaseViewController.h"
#include "sdk/update/BITAppStoreHeader.h"
#include "sdk/update/BITStoreButton.h"
#include "sdk/update/BITWebTableViewCell.h"

class BITUpdateManager;
class BITAppVersionMetaInfo;

// Values of the store button's states.
enum class BITAppStoreButtonState : uint64_t { Offline = 0, Check = 1, Searching = 2, Update = 3, Installing = 4 };

class BITUpdateViewController : public BITRazereBaseViewController, public BITStoreButtonDelegate {
public:
    // The screen of the given update manager (null: the SDK manager's).
    BITUpdateViewController(bool modal, std::shared_ptr<BITUpdateManager> updateManager = nullptr);
    ~BITUpdateViewController() override;
    const char* className() const override { return "BITUpdateViewController"; }

    bool mandatoryUpdate() const { return mandatoryUpdate_; }
    void setMandatoryUpdate(bool mandatory) { mandatoryUpdate_ = mandatory; }
    BITAppStoreButtonState appStoreButtonState() const { return appStoreButtonState_; }
    void setAppStoreButtonState(BITAppStoreButtonState state, bool animated = false);
    const std::vector<std::shared_ptr<BITWebTableViewCell>>& cells() const { return cells_; }
    const std::shared_ptr<BITAppStoreHeader>& appStoreHeader() const { return appStoreHeader_; }
    const std::shared_ptr<BITStoreButton>& appStoreButton() const { return appStoreButton_; }
    bool showAllVersions() const { return showAllVersions_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void appDidBecomeActive();
    void restoreStoreButtonStateAnimated(bool animated);
    void updateAppStoreHeader();
    void redrawTableView();
    void showPreviousVersionAction();
    void showHidePreviousVersionsButton();
    void realignPreviousVersionButton();
    void storeButtonFired(BITStoreButton& button) override;

    long tableViewNumberOfRowsInSection(platform::ui::TableView& tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& tableView, const platform::ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& tableView,
                                                           const platform::ui::IndexPath& indexPath) override;

private:
    void configureWebCell(const std::shared_ptr<BITWebTableViewCell>& cell, const BITAppVersionMetaInfo& info);
    void addCell(const BITAppVersionMetaInfo& info);
    void changed(int change);
    double rowHeight(long row);

    std::weak_ptr<BITUpdateManager> updateManager_;
    bool observing_ = false;
    bool showAllVersions_ = false;
    std::shared_ptr<BITAppStoreHeader> appStoreHeader_;
    std::shared_ptr<BITStoreButton> appStoreButton_;
    std::vector<std::shared_ptr<BITWebTableViewCell>> cells_;
    bool isAppStoreEnvironment_ = false;
    bool mandatoryUpdate_ = false;
    BITAppStoreButtonState appStoreButtonState_ = BITAppStoreButtonState::Check;
};
