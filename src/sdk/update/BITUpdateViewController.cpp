/*
 * Shows the builds known to the update manager as web cells below a header with a store button,
 * and follows the manager's state while on screen. A change reported by the manager leads to a new
 * button state or to rebuilt cells, and a tap on the button goes back to the manager as a check or
 * an installation. The cells are made ahead and kept in cells_, from which the table callbacks
 * read, so the table must be reloaded after that list changes. Row heights depend on web content
 * that reports its size later, which triggers another layout. The manager is held weakly and
 * locked for each use.
 */
#include "sdk/update/BITUpdateViewController.h"

#include <cmath>

#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "sdk/BITRazereDebugLog.h"
#include "sdk/BITRazereHelper+Images.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/BITRazereManager.h"
#include "sdk/update/BITUpdateManager.h"

using namespace platform::ui;

namespace {

const Color kBackground = Color::white();
const char* const kResourceBundleName = "RazereSDKResources.bundle";

const char* labelKey(BITAppStoreButtonState state) {
    switch (state) {
    case BITAppStoreButtonState::Offline: return "UpdateButtonOffline";
    case BITAppStoreButtonState::Check: return "UpdateButtonCheck";
    case BITAppStoreButtonState::Searching: return "UpdateButtonSearching";
    case BITAppStoreButtonState::Update: return "UpdateButtonUpdate";
    case BITAppStoreButtonState::Installing: return "UpdateButtonInstalling";
    }
    // Reached for a state without a case above; setAppStoreButtonState then leaves the button's
    // text as it was.
    return nullptr;
}

}  // namespace

// A null manager means the shared SDK manager's one. If that is missing too, the environment flag
// is read from the SDK manager itself.
BITUpdateViewController::BITUpdateViewController(bool modal, std::shared_ptr<BITUpdateManager> updateManager)
    : BITRazereBaseViewController(TableViewStyle::Plain, modal) {
    auto sdk = BITRazereManager::sharedRazereManager();
    if (!updateManager) updateManager = sdk->updateManager();
    updateManager_ = updateManager;
    // The manager's flag is the SDK manager's, taken when it was made.
    isAppStoreEnvironment_ = updateManager ? updateManager->isAppStoreEnvironment() : sdk->isAppStoreEnvironment();
    setTitle(bit_localizedString("UpdateScreenTitle"));
    // Only a starting capacity; more builds than five make the vector grow.
    cells_.reserve(5);
}

// Both registrations capture a raw this, so they must end before the object does. observing_ tells
// whether viewDidLoad got as far as registering with the manager.
BITUpdateViewController::~BITUpdateViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (auto manager = updateManager_.lock(); manager && observing_) manager->removeChangeObserver(this);
}

void BITUpdateViewController::viewDidLoad() {
    BITRazereBaseViewController::viewDidLoad();
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kApplicationDidBecomeActiveNotificationName, nullptr,
        [this](const platform::Notification&) { appDidBecomeActive(); });
    if (auto manager = updateManager_.lock()) {
        // The change travels as an int, and changed() casts it back to the enum.
        manager->addChangeObserver(this, [this](BITUpdateManager::Change change) { changed(int(change)); });
        observing_ = true;
    }
    auto table = tableView();
    const double width = view()->bounds().size.width;
    table->setBackgroundColor(bit_grey(245));
    table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    // Grey above the first row when the table is pulled down.
    auto above = std::make_shared<View>(Rect(0, -501, width, 600));
    // The view reaches from y = -501 to -501 + 600 = 99, level with the bottom of the 99-point
    // header created next.
    above->setAutoresizingMask(Autoresizing::FlexibleWidth);
    above->setBackgroundColor(bit_grey(245));
    table->addSubview(above);

    appStoreHeader_ = std::make_shared<BITAppStoreHeader>(Rect(0, 0, width, 99));
    appStoreHeader_->setStyle(1);
    updateAppStoreHeader();
    const platform::Bundle& bundle = platform::Bundle::main();
    if (auto icon = bit_applicationIconFileName(bundle, bundle)) appStoreHeader_->setIconImage(Image::named(*icon));
    table->setTableHeaderView(appStoreHeader_);

    appStoreButton_ = std::make_shared<BITStoreButton>(Point{5, 58}, 1);
    appStoreButton_->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    // shared_from_this needs an owning shared_ptr, which does not exist yet during construction,
    // so this cannot move to the constructor.
    appStoreButton_->setButtonDelegate(std::dynamic_pointer_cast<BITStoreButtonDelegate>(shared_from_this()));
    appStoreHeader_->addSubview(appStoreButton_);
    appStoreButton_->setButtonData(BITStoreButtonData{"", false});
    // A provisional state: viewWillAppear sets the one that fits the environment and the manager.
    setAppStoreButtonState(BITAppStoreButtonState::Check);
}

// The left bar item is removed only for a mandatory update outside the app store environment; in
// that environment the first branch wins and the item stays.
void BITUpdateViewController::viewWillAppear(bool animated) {
    if (isAppStoreEnvironment_)
        setAppStoreButtonState(BITAppStoreButtonState::Offline);
    else if (mandatoryUpdate_)
        navigationItem()->setLeftBarButtonItem(nullptr);
    // The manager keeps a strong reference to the screen, so viewWillDisappear has to clear it
    // again, or the manager would keep the screen alive after it is gone.
    if (auto manager = updateManager_.lock())
        manager->setCurrentRazereViewController(std::static_pointer_cast<BITRazereBaseViewController>(shared_from_this()));
    BITRazereBaseViewController::viewWillAppear(animated);
    // Catches up on manager changes that changed() ignored while the view was in no window.
    redrawTableView();
}

void BITUpdateViewController::viewWillDisappear(bool animated) {
    if (auto manager = updateManager_.lock()) manager->setCurrentRazereViewController(nullptr);
    BITRazereBaseViewController::viewWillDisappear(animated);
}

// Installing disables the button, so on return to the app it goes back to Update and the
// installation can be started again. During a running check the state is left alone, which keeps
// the Searching label until the check ends.
void BITUpdateViewController::appDidBecomeActive() {
    if (appStoreButtonState_ == BITAppStoreButtonState::Installing) {
        setAppStoreButtonState(BITAppStoreButtonState::Update, true);
    } else if (auto manager = updateManager_.lock(); manager && !manager->isCheckInProgress()) {
        restoreStoreButtonStateAnimated(true);
    }
}

// Derives the resting state from the environment first and the manager second, so an available
// update is not offered in the app store environment. Searching and Installing never come from
// here; they are set where those phases begin.
void BITUpdateViewController::restoreStoreButtonStateAnimated(bool animated) {
    auto manager = updateManager_.lock();
    if (isAppStoreEnvironment_)
        setAppStoreButtonState(BITAppStoreButtonState::Offline, animated);
    else if (manager && manager->isUpdateAvailable())
        setAppStoreButtonState(BITAppStoreButtonState::Update, animated);
    else
        setAppStoreButtonState(BITAppStoreButtonState::Check, animated);
}

void BITUpdateViewController::updateAppStoreHeader() {
    auto manager = updateManager_.lock();
    if (!manager || !appStoreHeader_) return;
    auto newest = manager->newestAppVersion();
    appStoreHeader_->setHeaderText(newest ? newest->name.value_or("") : "");
    appStoreHeader_->setSubHeaderText(manager->companyName().value_or(""));
}

// The state is stored before the early return, so it is kept even while there is no button yet.
// Only Check and Update enable the button, the same two states that storeButtonFired acts on.
void BITUpdateViewController::setAppStoreButtonState(BITAppStoreButtonState state, bool animated) {
    appStoreButtonState_ = state;
    const char* key = labelKey(state);
    if (!key || !appStoreButton_) return;
    const bool enabled = state == BITAppStoreButtonState::Check || state == BITAppStoreButtonState::Update;
    appStoreButton_->setButtonData(BITStoreButtonData{bit_localizedString(key), enabled}, animated);
}

void BITUpdateViewController::storeButtonFired(BITStoreButton&) {
    auto manager = updateManager_.lock();
    if (!manager) return;
    if (appStoreButtonState_ == BITAppStoreButtonState::Update) {
        // When the manager returns false the state stays Update, so the user can tap again.
        if (manager->initiateAppDownload()) setAppStoreButtonState(BITAppStoreButtonState::Installing, true);
    } else if (appStoreButtonState_ == BITAppStoreButtonState::Check) {
        // The state is not changed here: Searching appears once the manager reports
        // CheckInProgress to changed().
        manager->checkForUpdateShowFeedback(true);
    }
}

// Needs a live manager, which is used here without a null check. Both paths through addCell,
// redrawTableView and showPreviousVersionAction, hold a locked pointer during the call.
void BITUpdateViewController::configureWebCell(const std::shared_ptr<BITWebTableViewCell>& cell,
                                               const BITAppVersionMetaInfo& info) {
    auto manager = updateManager_.lock();
    std::string details = info.date ? info.dateString() : "";
    // The dash appears only between two parts: date and size give "date - size", a size alone has
    // no dash in front.
    if (info.size) details += (details.empty() ? "" : " - ") + info.sizeInMB();
    std::string installed;
    if (info.version && *info.version == manager->currentAppVersion())
        installed = platform::format("<span style=\"float:right;\"><b>%@</b></span>", bit_localizedString("UpdateInstalled"));
    std::string content;
    auto newest = manager->newestAppVersion();
    // The newest build without notes gets a centred placeholder in place of the version, details
    // and installed mark. Other builds keep the full layout even when their notes are empty.
    if (newest && info.isEqualToAppVersionMetaInfo(newest.get())) {
        if (info.notes && !info.notes->empty())
            content = platform::format("<p><b>%@</b>%@<br/><small>%@</small></p><p>%@</p>", info.versionString(),
                                       installed, details, *info.notes);
        else
            content = platform::format(
                "<div style=\"min-height:130px;vertical-align:middle;text-align:center;\">%@</div>",
                bit_localizedString("UpdateNoReleaseNotesAvailable"));
    } else {
        content = platform::format("<p><b>%@</b>%@<br/><small>%@</small></p><p>%@</p>", info.versionString(), installed,
                                   details, info.notesOrEmptyString());
    }
    cell->setWebViewContent(content);
    cell->setCellBackgroundColor(kBackground);
    cell->setFrame(Rect(0, 0, view()->bounds().size.width, 44));
    cell->addWebView();
    // The screen owns the cell through cells_ and the cell owns this observer, so a strong capture
    // would make a cycle that keeps both alive.
    std::weak_ptr<BITUpdateViewController> weak =
        std::static_pointer_cast<BITUpdateViewController>(std::static_pointer_cast<BITRazereBaseViewController>(shared_from_this()));
    cell->setWebViewSizeObserver([weak](BITWebTableViewCell&) {
        auto me = weak.lock();
        if (!me || !me->view()->window()) return;
        // A new content size changes the row heights, and with them the space left for the footer,
        // so both are worked out again.
        me->tableView()->reloadData();
        me->realignPreviousVersionButton();
    });
}

void BITUpdateViewController::addCell(const BITAppVersionMetaInfo& info) {
    auto cell = std::make_shared<BITWebTableViewCell>(TableViewCellStyle::Default, "UpdateCell");
    configureWebCell(cell, info);
    cells_.push_back(cell);
}

void BITUpdateViewController::redrawTableView() {
    restoreStoreButtonStateAnimated(false);
    updateAppStoreHeader();
    // Something else, such as the table, may still hold an old cell; without its observer a late
    // size report cannot trigger another reload.
    for (auto& cell : cells_) cell->setWebViewSizeObserver(nullptr);
    cells_.clear();
    auto manager = updateManager_.lock();
    if (!manager) return;
    const auto& versions = manager->appVersions();
    for (size_t i = 0; i < versions.size(); ++i) {
        const auto& info = *versions[i];
        // Collapsed, the list stops at the installed build, which gets a cell only when it comes
        // first. For builds 5, 4, 3 with 4 installed, only 5 is shown; with 5 installed, 5 alone.
        // If no entry matches the installed version, all are added.
        if (!showAllVersions_ && info.version == manager->currentAppVersion()) {
            if (i == 0) addCell(info);
            break;
        }
        addCell(info);
    }
    tableView()->reloadData();
    showHidePreviousVersionsButton();
}

// Appends the missing cells instead of rebuilding, so the existing ones keep their loaded content.
// For builds 5, 4, 3 with 4 installed, the cell for 5 stays and 4 and 3 follow. The flag is set
// first because the footer code and later redraws depend on it.
void BITUpdateViewController::showPreviousVersionAction() {
    showAllVersions_ = true;
    auto manager = updateManager_.lock();
    if (!manager) return;
    bool installedMet = false;
    for (const auto& info : manager->appVersions()) {
        // Only the first match counts as the installed build; a later entry with the same version
        // is added like an older one.
        if (!installedMet && info->version == manager->currentAppVersion()) {
            installedMet = true;
            // As the first and newest entry, the installed build already has its cell from
            // redrawTableView, and adding it would show it twice.
            if (info != manager->newestAppVersion()) addCell(*info);
            continue;
        }
        if (installedMet) addCell(*info);
    }
    tableView()->reloadData();
    showHidePreviousVersionsButton();
}

// The footer is offered only while there are at least two builds and the list is collapsed.
// Otherwise it is removed and the table returns to the cells' background colour.
void BITUpdateViewController::showHidePreviousVersionsButton() {
    auto manager = updateManager_.lock();
    auto table = tableView();
    if (!manager || manager->appVersions().size() < 2 || showAllVersions_) {
        table->setTableFooterView(nullptr);
        table->setBackgroundColor(kBackground);
        return;
    }
    const double width = view()->bounds().size.width;
    auto footer = std::make_shared<View>(Rect(0, 0, width, 50));
    footer->setAutoresizingMask(Autoresizing::FlexibleWidth);
    footer->setBackgroundColor(bit_grey(245));
    const double lines[] = {214, 221, 255};
    for (int i = 0; i < 3; ++i) {
        auto line = std::make_shared<View>(Rect(0, i, width, 1));
        line->setAutoresizingMask(Autoresizing::FlexibleWidth);
        line->setBackgroundColor(bit_grey(lines[i]));
        footer->addSubview(line);
    }
    // The button fills the footer from 6 to 6 + 44 = 50. Its flexible top margin keeps it at the
    // bottom with its height unchanged when realignPreviousVersionButton makes the footer taller.
    auto button = std::make_shared<Button>(Rect(0, 6, width, 44), ButtonType::Custom);
    button->titleLabel()->setFont(Font::boldSystemFont(14.0));
    button->setTitle(bit_localizedString("UpdateShowPreviousVersions"), ControlStates::Normal);
    button->setTitleColor(bit_grey(61), ControlStates::Normal);
    button->setTitleColor(Color::white(), ControlStates::Highlighted);
    button->setBackgroundImage(bit_bundleImage("buttonHighlight.png", kResourceBundleName), ControlStates::Highlighted);
    button->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    button->setBackgroundColor(bit_grey(245));
    button->addTarget(this, [this](Control&, const Event*) { showPreviousVersionAction(); }, ControlEvent::TouchUpInside);
    footer->addSubview(button);
    table->setTableFooterView(footer);
    // Must follow setTableFooterView, as it resizes the footer it finds in the table.
    realignPreviousVersionButton();
}

// Besides returning a height, this sets the table's colour: grey while the footer is offered, but
// the cell background for a row whose size is still unknown.
double BITUpdateViewController::rowHeight(long row) {
    double h = row < long(cells_.size()) ? cells_[size_t(row)]->webViewSize().height : 0;
    auto manager = updateManager_.lock();
    if (manager && manager->appVersions().size() >= 2 && !showAllVersions_) tableView()->setBackgroundColor(bit_grey(245));
    // Zero means the web view has not reported a size or the row has no cell; the first row then
    // gets a larger estimate than the others.
    if (h == 0) {
        h = row == 0 ? 250.0 : 44.0;
        tableView()->setBackgroundColor(kBackground);
    }
    return h;
}

// Stretches the footer over the space left below the rows. With a view of 600, a row of 250, a
// header of 99, a navigation bar of 44 and a status bar of 20, the sum is 413 and the footer
// becomes 187 high. With a row of 350 only 87 remain, less than 101, so it gets 50.
void BITUpdateViewController::realignPreviousVersionButton() {
    auto table = tableView();
    double sum = 0;
    // Rounds down after every step, not once at the end: 10.6 twice gives 10, then 20, where a
    // single rounding would give 21.
    auto addUp = [&](double v) { sum = std::max(0.0, std::floor(sum + v)); };
    for (long row = 0; row < long(cells_.size()); ++row) addUp(rowHeight(row));
    if (table->tableHeaderView()) addUp(table->tableHeaderView()->frame().size.height);
    if (auto navigation = navigationController()) addUp(navigation->navigationBar()->frame().size.height);
    addUp(Application::sharedApplication().statusBarFrame().size.height);
    const double v = std::floor(view()->frame().size.height);
    const double height = (v > sum && v - sum >= 101) ? v - sum : 50.0;
    if (auto footer = table->tableFooterView()) {
        Rect f = footer->frame();
        f.size.height = height;
        footer->setFrame(f);
        // Assigning the footer again hands it to the table with its new height.
        table->setTableFooterView(footer);
    }
}

void BITUpdateViewController::changed(int change) {
    if (!isViewLoaded() || !view()->window()) return;
    auto manager = updateManager_.lock();
    if (!manager) return;
    switch (BITUpdateManager::Change(change)) {
    case BITUpdateManager::Change::CheckInProgress:
        // The end of a check restores the state from isUpdateAvailable, so the button shows Update
        // or Check according to the result.
        if (manager->isCheckInProgress())
            setAppStoreButtonState(BITAppStoreButtonState::Searching, true);
        else
            restoreStoreButtonStateAnimated(true);
        break;
    case BITUpdateManager::Change::UpdateAvailable:
        restoreStoreButtonStateAnimated(true);
        break;
    case BITUpdateManager::Change::AppVersions:
        redrawTableView();
        break;
    }
}

long BITUpdateViewController::tableViewNumberOfRowsInSection(TableView&, long) { return long(cells_.size()); }

std::shared_ptr<TableViewCell> BITUpdateViewController::tableViewCellForRowAtIndexPath(TableView&,
                                                                                      const IndexPath& indexPath) {
    // Guards against a table that still asks for rows of an earlier, longer cells_; it then gets
    // an empty cell instead of an access past the end.
    if (indexPath.row < long(cells_.size())) return cells_[size_t(indexPath.row)];
    BIT_DEBUG_LOG("-[BITUpdateViewController tableView:cellForRowAtIndexPath:]",
                  "Warning: cells_ and indexPath do not match? forgot calling redrawTableView?");
    return std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
}

std::optional<double> BITUpdateViewController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    return rowHeight(indexPath.row);
}
