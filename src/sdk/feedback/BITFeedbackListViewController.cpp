/*
 * Lists the feedback messages and leads the user to writing, deleting and editing the user data.
 * The table callbacks read the messages anew from the manager, and its loading notifications drive
 * the refresh. numberOfSectionsInTableView works out which optional button sections exist, and
 * other table callbacks rely on the indexes it stores. userDataComposeFlow_ marks the guided path
 * from the user data form to the first message and decides how child screens are closed. Alerts
 * and sheets share panelTags_, which tells their answers apart.
 */
#include "sdk/feedback/BITFeedbackListViewController.h"

#include "platform/base/Format.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/TableView.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/BITRazereManager.h"
#include "sdk/feedback/BITFeedbackListViewCell.h"
#include "sdk/feedback/BITFeedbackManager.h"

using namespace platform::ui;

namespace {

// Takes channels from 0 to 255 and scales them to 0 to 1, so 35 becomes about 0.137.
Color rgb255(double r, double g, double b) { return Color::rgba(r / 255, g / 255, b / 255); }
const Color kButtonColor = rgb255(35, 111, 251);
const Color kDeleteColor = rgb255(251, 35, 35);
const Color kHeaderColor = rgb255(75, 75, 75);
const Color kSeparatorColor = rgb255(215, 215, 215);

constexpr double kButtonRowHeight = 44.0;
constexpr double kHeaderHeight = 30.0;
// Tags stored in panelTags_. takePanelTag returns -1 for an unknown panel, so no tag may have that
// value.
constexpr long kDeleteTag = 0;
constexpr long kLinkTag = 1;
// Names the delayed call in the run loop; the request and the destructor's cancel must use the
// same name and argument.
constexpr const char* kShowDelayedUserData = "showDelayedUserDataViewController";

// A URL must have a scheme and no white space to be opened or copied.
bool isURL(const std::string& text) {
    // The scheme must start with a letter, so "app:x" passes while ":x" and "1a:x" fail. The casts
    // matter because the character functions are undefined for negative char values.
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (size_t i = 0; i < colon; ++i)
        if (!std::isalnum(static_cast<unsigned char>(text[i])) && text[i] != '+' && text[i] != '-' && text[i] != '.')
            return false;
    for (char c : text)
        if (std::isspace(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) < 0x20) return false;
    // Something must follow the colon: "app:" has its colon at 3 and size 4, and 4 < 4 is false.
    return colon + 1 < text.size();
}

}  // namespace

BITFeedbackListViewController::BITFeedbackListViewController(TableViewStyle style, bool modal,
                                                             std::shared_ptr<BITFeedbackManager> manager)
    : BITRazereBaseViewController(style, modal) {
    if (!manager) manager = BITRazereManager::sharedRazereManager()->feedbackManager();
    manager_ = manager;
    lastUpdateDateFormatter_.setDateStyle(platform::DateFormatter::Style::Short);
    lastUpdateDateFormatter_.setTimeStyle(platform::DateFormatter::Style::Short);
}

BITFeedbackListViewController::~BITFeedbackListViewController() {
    // The notification handlers hold a raw this, so they have to go before the object does.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    platform::RunLoop::main().cancelPreviousPerformRequests(this, kShowDelayedUserData, platform::Value());
}

std::shared_ptr<BITFeedbackListViewController> BITFeedbackListViewController::self() {
    // Works only while a shared_ptr owns the controller, so it cannot be used in the constructor
    // or destructor.
    return std::static_pointer_cast<BITFeedbackListViewController>(shared_from_this());
}

void BITFeedbackListViewController::viewDidLoad() {
    BITRazereBaseViewController::viewDidLoad();
    auto& center = platform::NotificationCenter::defaultCenter();
    // These observers last from loading until the destructor, not just while the list is visible,
    // so a load that ends behind another screen still updates the table.
    center.addObserver(this, BITRazereFeedbackMessagesLoadingStarted, nullptr,
                       [this](const platform::Notification&) { startLoadingIndicator(); });
    center.addObserver(this, BITRazereFeedbackMessagesLoadingFinished, nullptr,
                       [this](const platform::Notification&) { updateList(); });
    setTitle(bit_localizedString("RazereFeedbackListTitle"));
    auto table = tableView();
    table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    table->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    auto refresh = std::make_shared<RefreshControl>();
    // The control is held by this controller, so its handler keeps only a weak reference back and
    // forms no cycle.
    std::weak_ptr<BITFeedbackListViewController> weak = self();
    refresh->addTarget(
        this,
        [weak](Control&, const Event*) {
            if (auto s = weak.lock()) s->reloadList();
        },
        ControlEvent::ValueChanged);
    setRefreshControl(refresh);
}

void BITFeedbackListViewController::startLoadingIndicator() {
    if (refreshControl()) refreshControl()->beginRefreshing();
}

void BITFeedbackListViewController::stopLoadingIndicator() {
    if (refreshControl()) refreshControl()->endRefreshing();
}

bool BITFeedbackListViewController::isRefreshingWithNewControl() {
    return refreshControl() && refreshControl()->isRefreshing();
}

// Only starts the load. The indicator is ended by updateList, once the finished notification
// arrives.
void BITFeedbackListViewController::reloadList() {
    startLoadingIndicator();
    if (auto manager = manager_.lock()) manager->updateMessagesList();
}

void BITFeedbackListViewController::updateList() {
    auto table = tableView();
    // Height and offset must be read before reloadData, which can change the content height.
    const double oldHeight = table->contentSize().height;
    const Point offset = table->contentOffset();
    table->reloadData();
    // With an old height of 600, a new one of 750, a table 500 high and an offset of 100, the
    // offset becomes 250. An old height of 0, content that fits the table or a running refresh
    // leaves the offset alone.
    const double newHeight = table->contentSize().height;
    // Rows the user was looking at stay in place when messages come in above them.
    if (oldHeight > 0 && newHeight > table->frame().size.height && newHeight > oldHeight &&
        !isRefreshingWithNewControl())
        table->setContentOffset({offset.x, offset.y + newHeight - oldHeight}, false);
    // Must follow the test above, which asks whether the control is still refreshing.
    stopLoadingIndicator();
    table->flashScrollIndicators();
}

void BITFeedbackListViewController::viewDidAppear(bool animated) {
    // Coming back to the list ends the guided path, however it was left; the test below may start
    // it again.
    if (userDataComposeFlow_) userDataComposeFlow_ = false;
    auto manager = manager_.lock();
    if (manager) {
        manager->setCurrentFeedbackListViewController(shared_from_this());
        manager->updateMessagesListIfRequired();
    }
    // The form opens by itself only when there are no messages, a required item is missing and the
    // user has not been asked. In other cases the table just reloads.
    if (manager && manager->numberOfMessages() == 0 && manager->askManualUserDataAvailable() &&
        manager->requireManualUserDataMissing() && !manager->didAskUserData()) {
        userDataComposeFlow_ = true;
        if (manager->showFirstRequiredPresentationModal()) {
            setUserDataAction();
        } else {
            std::weak_ptr<BITFeedbackListViewController> weak = self();
            platform::RunLoop::main().performAfterDelay(this, kShowDelayedUserData, platform::Value(), 0.0, [weak] {
                if (auto s = weak.lock()) s->showDelayedUserDataViewController();
            });
        }
    } else {
        tableView()->reloadData();
    }
    BITRazereBaseViewController::viewDidAppear(animated);
}

void BITFeedbackListViewController::viewWillDisappear(bool animated) {
    if (auto manager = manager_.lock()) manager->setCurrentFeedbackListViewController(nullptr);
    BITRazereBaseViewController::viewWillDisappear(animated);
}

void BITFeedbackListViewController::willRotateToInterfaceOrientation() {
    // An empty update block makes the table ask for row heights again, which is needed because the
    // text wraps at the new width.
    tableView()->beginUpdates();
    tableView()->endUpdates();
}

// --- Screens of its own ---------------------------------------------------------

void BITFeedbackListViewController::showDelayedUserDataViewController() {
    auto userData = std::make_shared<BITFeedbackUserDataViewController>(TableViewStyle::Grouped, manager_.lock());
    userData->setDelegate(std::static_pointer_cast<BITFeedbackUserDataDelegate>(self()));
    // Pushed rather than presented, so closeChildScreen and userDataUpdateFinished go through the
    // navigation controller when the manager does not want the modal presentation.
    if (auto navigation = navigationController()) navigation->pushViewController(userData, true);
}

// Opens the form as a modal sheet, on the guided path and from the user data row. In the second
// case userDataComposeFlow_ is false, so finishing the form does not lead on to a new message.
void BITFeedbackListViewController::setUserDataAction() {
    auto manager = manager_.lock();
    if (!manager) return;
    auto userData = std::make_shared<BITFeedbackUserDataViewController>(TableViewStyle::Grouped, manager);
    userData->setDelegate(std::static_pointer_cast<BITFeedbackUserDataDelegate>(self()));
    presentViewController(
        manager->customNavigationControllerWithRootViewController(userData, ModalPresentationStyle::FormSheet), true);
}

void BITFeedbackListViewController::newFeedbackAction() {
    auto manager = manager_.lock();
    if (!manager) return;
    auto compose = manager->feedbackComposeViewController();
    presentViewController(
        manager->customNavigationControllerWithRootViewController(compose, ModalPresentationStyle::FormSheet), true);
}

void BITFeedbackListViewController::deleteAllMessages() {
    if (auto manager = manager_.lock()) manager->deleteAllMessages();
    // Reloads everything, as the delete section goes away with the last message.
    tableView()->reloadData();
}

// Asks first; the deletion itself runs in the dismissal callback. On a pad Delete is the alert's
// first other button, elsewhere the sheet's destructive button, and the two callbacks test for
// just those.
void BITFeedbackListViewController::deleteAllMessagesAction() {
    if (Screen::mainScreen().idiom() == UserInterfaceIdiom::Pad) {
        auto alert = std::make_shared<AlertView>(
            bit_localizedString("RazereFeedbackListButonDeleteAllMessages"),
            bit_localizedString("RazereFeedbackListDeleteAllTitle"), std::static_pointer_cast<AlertViewDelegate>(self()),
            bit_localizedString("RazereFeedbackListDeleteAllCancel"),
            std::vector<std::string>{bit_localizedString("RazereFeedbackListDeleteAllDelete")});
        // Recorded before showing, so that the answer finds its tag. The key is only an address
        // and does not keep the panel alive.
        panelTags_[alert.get()] = kDeleteTag;
        alert->show();
    } else {
        auto sheet = std::make_shared<ActionSheet>(
            bit_localizedString("RazereFeedbackListDeleteAllTitle"), std::static_pointer_cast<ActionSheetDelegate>(self()),
            bit_localizedString("RazereFeedbackListDeleteAllCancel"),
            bit_localizedString("RazereFeedbackListDeleteAllDelete"), std::vector<std::string>{});
        panelTags_[sheet.get()] = kDeleteTag;
        sheet->setActionSheetStyle(ActionSheetStyle::BlackTranslucent);
        sheet->showInView(viewForShowingActionSheetOnPhone());
    }
}

ViewRef BITFeedbackListViewController::viewForShowingActionSheetOnPhone() {
    // Climbs to the topmost presented controller, because a sheet shown in a covered view would
    // lie beneath it. If that yields no view, the list's own view serves.
    std::shared_ptr<ViewController> top;
    if (auto window = view()->window()) top = ViewController::rootViewController(*window);
    while (top && top->presentedViewController()) top = top->presentedViewController();
    if (top && top->view()) return top->view();
    return view();
}

// --- Answers of the screens it opened ----------------------------------------------

void BITFeedbackListViewController::closeChildScreen() {
    // Undoes a child screen the way it was opened. On the guided path a modal one is dismissed and
    // the table reloaded, while a pushed one is popped back to the list; off that path the child
    // is modal and is dismissed.
    auto manager = manager_.lock();
    if (userDataComposeFlow_) {
        if (manager && manager->showFirstRequiredPresentationModal()) {
            std::weak_ptr<BITFeedbackListViewController> weak = self();
            dismissViewControllerAnimated(true, [weak] {
                if (auto s = weak.lock()) s->tableView()->reloadData();
            });
        } else if (auto navigation = navigationController()) {
            navigation->popToViewController(shared_from_this(), true);
        }
    } else {
        dismissViewControllerAnimated(true, [] {});
    }
}

void BITFeedbackListViewController::userDataUpdateCancelled() { closeChildScreen(); }

void BITFeedbackListViewController::userDataUpdateFinished() {
    auto manager = manager_.lock();
    if (manager) manager->saveMessages();
    if (!userDataComposeFlow_) {
        dismissViewControllerAnimated(true, [] {});
        return;
    }
    if (manager && manager->showFirstRequiredPresentationModal()) {
        std::weak_ptr<BITFeedbackListViewController> weak = self();
        // The compose screen is presented in the completion, since a new modal screen needs the
        // form to be gone first.
        dismissViewControllerAnimated(true, [weak] {
            if (auto s = weak.lock()) s->newFeedbackAction();
        });
    } else if (auto navigation = navigationController()) {
        // Goes on top of the form in the same stack. When it finishes, closeChildScreen pops both
        // at once, as it goes back to the list itself.
        auto compose = std::make_shared<BITFeedbackComposeViewController>(manager);
        compose->setDelegate(std::static_pointer_cast<BITFeedbackComposeViewControllerDelegate>(self()));
        navigation->pushViewController(compose, true);
    }
}

// Announces the optional callbacks implemented here. Senders that ask first will not call a newly
// added one until its name is in this test.
bool BITFeedbackListViewController::respondsToSelector(std::string_view selector) const {
    return selector == BITFeedbackComposeViewControllerDelegate::kDidFinishWithResult ||
           selector == BITAttributedLabelDelegate::kDidSelectURL;
}

void BITFeedbackListViewController::feedbackComposeViewControllerDidFinishWithResult(
    BITFeedbackComposeViewController& compose, BITFeedbackComposeResult result) {
    closeChildScreen();
    auto manager = manager_.lock();
    // The cast gives null when the manager's delegate does not implement the compose callbacks;
    // nothing is then forwarded.
    auto delegate = manager ? std::dynamic_pointer_cast<BITFeedbackComposeViewControllerDelegate>(manager->delegate())
                            : nullptr;
    using D = BITFeedbackComposeViewControllerDelegate;
    if (delegate && delegate->respondsToSelector(D::kDidFinishWithResult))
        delegate->feedbackComposeViewControllerDidFinishWithResult(compose, result);
    else if (delegate && delegate->respondsToSelector(D::kDidFinish))
        delegate->feedbackComposeViewControllerDidFinish(compose);
}

// --- Links -----------------------------------------------------------------------

void BITFeedbackListViewController::attributedLabelDidSelectLinkWithURL(BITAttributedLabel&, const std::string& url) {
    // The order matters: the answers treat the first other button as Open and the remaining one as
    // Copy.
    const std::vector<std::string> others{bit_localizedString("RazereFeedbackListLinkActionOpen"),
                                          bit_localizedString("RazereFeedbackListLinkActionCopy")};
    if (Screen::mainScreen().idiom() == UserInterfaceIdiom::Pad) {
        // The URL doubles as the panel's title, and the dismissal callback reads it back from
        // there, so changing the title would change what is opened.
        auto alert = std::make_shared<AlertView>(url, "", std::static_pointer_cast<AlertViewDelegate>(self()),
                                                 bit_localizedString("RazereFeedbackListLinkActionCancel"), others);
        panelTags_[alert.get()] = kLinkTag;
        alert->show();
    } else {
        auto sheet = std::make_shared<ActionSheet>(url, std::static_pointer_cast<ActionSheetDelegate>(self()),
                                                   bit_localizedString("RazereFeedbackListLinkActionCancel"),
                                                   std::nullopt, others);
        panelTags_[sheet.get()] = kLinkTag;
        sheet->setActionSheetStyle(ActionSheetStyle::BlackTranslucent);
        sheet->showInView(viewForShowingActionSheetOnPhone());
    }
}

void BITFeedbackListViewController::answerLink(const std::string& url, bool open) {
    // Text that fails the URL test is dropped for Open and Copy alike.
    if (!isURL(url)) return;
    if (open) Application::sharedApplication().openURL(url);
    else Pasteboard::generalPasteboard().setString(url);
}

// Looks a tag up and forgets it, so a later panel at the same address starts afresh. An unknown
// panel gives -1, which matches neither tag.
long BITFeedbackListViewController::takePanelTag(const void* panel) {
    auto it = panelTags_.find(panel);
    if (it == panelTags_.end()) return -1;
    const long tag = it->second;
    panelTags_.erase(it);
    return tag;
}

void BITFeedbackListViewController::alertViewDidDismissWithButtonIndex(AlertView& alertView, long buttonIndex) {
    // Taken before the cancel test, so that a cancelled panel leaves no entry behind.
    const long tag = takePanelTag(&alertView);
    if (buttonIndex == alertView.cancelButtonIndex()) return;
    if (tag == kLinkTag) {
        answerLink(alertView.title(), buttonIndex == alertView.firstOtherButtonIndex());
    } else if (tag == kDeleteTag && buttonIndex == alertView.firstOtherButtonIndex()) {
        deleteAllMessages();
    }
}

void BITFeedbackListViewController::actionSheetDidDismissWithButtonIndex(ActionSheet& actionSheet, long buttonIndex) {
    const long tag = takePanelTag(&actionSheet);
    if (buttonIndex == actionSheet.cancelButtonIndex()) return;
    if (tag == kLinkTag) {
        answerLink(actionSheet.title(), buttonIndex == actionSheet.firstOtherButtonIndex());
    } else if (tag == kDeleteTag && buttonIndex == actionSheet.destructiveButtonIndex()) {
        deleteAllMessages();
    }
}

// --- Table ----------------------------------------------------------------------

long BITFeedbackListViewController::numberOfSectionsInTableView(TableView&) {
    // Reset on each count, because -1 matches no section and a button may have gone since the last
    // one. Sections 0 and 1, the write button and the messages, are fixed. With user data and
    // messages the optional indexes are 2 and 3; with messages alone the delete button takes 2.
    deleteButtonSection_ = -1;
    userButtonSection_ = -1;
    long sections = 2;
    auto manager = manager_.lock();
    if (manager && (manager->isManualUserDataAvailable() || manager->didAskUserData())) {
        userButtonSection_ = sections;
        ++sections;
    }
    if (manager && manager->numberOfMessages() > 0) {
        deleteButtonSection_ = sections;
        ++sections;
    }
    return sections;
}

long BITFeedbackListViewController::tableViewNumberOfRowsInSection(TableView&, long section) {
    if (section != 1) return 1;
    auto manager = manager_.lock();
    return manager ? long(manager->numberOfMessages()) : 0;
}

std::optional<double> BITFeedbackListViewController::tableViewHeightForHeaderInSection(TableView&, long section) {
    if (section == 0) return kHeaderHeight;
    return std::nullopt;
}

ViewRef BITFeedbackListViewController::tableViewViewForHeaderInSection(TableView&, long section) {
    if (section != 0) return nullptr;
    const double w = view()->frame().size.width;
    auto header = std::make_shared<View>(Rect(0, 0, w, kHeaderHeight));
    auto label = std::make_shared<Label>(Rect(16, 5, w - 32, 25));
    label->setFont(Font::systemFont(10));
    label->setTextColor(kHeaderColor);
    auto manager = manager_.lock();
    const std::string when = manager && manager->lastCheck()
                                 ? lastUpdateDateFormatter_.stringFromDate(*manager->lastCheck())
                                 : bit_localizedString("RazereFeedbackListNeverUpdated");
    label->setText(platform::format(bit_localizedString("RazereFeedbackListLastUpdated").c_str(), when));
    header->addSubview(label);
    return header;
}

// Picks the row's title with the name ahead of the email. A required element without a value shows
// "-"; an optional one counts only when it has a value, so an empty optional name beside a known
// optional email shows the email.
std::string BITFeedbackListViewController::userDataTitle(const BITFeedbackManager& manager) const {
    const int64_t name = manager.requireUserName(), email = manager.requireUserEmail();
    if (name == BITFeedbackUserDataElementRequired || (name == BITFeedbackUserDataElementOptional && manager.userName()))
        return platform::format(bit_localizedString("RazereFeedbackListButonUserDataWithName").c_str(),
                                manager.userName().value_or("-"));
    if (email == BITFeedbackUserDataElementRequired || (email == BITFeedbackUserDataElementOptional && manager.userEmail()))
        return platform::format(bit_localizedString("RazereFeedbackListButonUserDataWithEmail").c_str(),
                                manager.userEmail().value_or("-"));
    // Reached when no element is required and no optional one has a value.
    if (name == BITFeedbackUserDataElementOptional) return bit_localizedString("RazereFeedbackListButonUserDataSetName");
    return bit_localizedString("RazereFeedbackListButonUserDataSetEmail");
}

std::shared_ptr<TableViewCell> BITFeedbackListViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                           const IndexPath& indexPath) {
    auto manager = manager_.lock();
    if (indexPath.section == 1) {
        // Null when no cell waits for reuse. What depends on the row is set outside the creation
        // branch, because a reused cell still carries its former row.
        auto cell = std::dynamic_pointer_cast<BITFeedbackListViewCell>(tableView.dequeueReusableCellWithIdentifier("MessageCell"));
        if (!cell) {
            cell = std::make_shared<BITFeedbackListViewCell>(TableViewCellStyle::Default, "MessageCell");
            cell->setAccessoryType(TableViewCellAccessoryType::None);
            cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        }
        cell->setBackgroundStyle(indexPath.row % 2 == 0 ? 1 : 0);
        cell->setStyle(1);
        cell->setMessage(manager ? manager->messageAtIndex(size_t(indexPath.row)) : nullptr);
        cell->labelText()->setDelegate(std::static_pointer_cast<BITAttributedLabelDelegate>(self()));
        cell->labelText()->setUserInteractionEnabled(true);
        // The one-point line along the top edge of every message but the first;
        // one per cell, kept while the cell shows a later row.
        constexpr long kLineTag = 0x5EB;
        // Looked up by tag because a reused cell may already have its line, which must not be
        // doubled, and must be removed when the cell now shows row 0.
        ViewRef line = cell->viewWithTag(kLineTag);
        if (indexPath.row != 0 && !line) {
            line = std::make_shared<View>(Rect(0, 0, cell->frame().size.width, 1));
            line->setTag(kLineTag);
            line->setBackgroundColor(kSeparatorColor);
            line->setAutoresizingMask(Autoresizing::FlexibleWidth);
            cell->addSubview(line);
        } else if (indexPath.row == 0 && line) {
            line->removeFromSuperview();
        }
        return cell;
    }
    // Each kind of button row has its own identifier, so a reused cell comes from the same kind.
    // Without a user data row userButtonSection_ is -1, and the last case is then the delete row
    // at section 2.
    const char* identifier = indexPath.section == 0                     ? "ButtonTopCell"
                             : indexPath.section == userButtonSection_ ? "ButtonBottomCell"
                                                                       : "ButtonDeleteCell";
    auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier);
        cell->textLabel()->setFont(Font::systemFont(14));
        cell->textLabel()->setNumberOfLines(0);
        cell->setAccessoryType(TableViewCellAccessoryType::None);
        cell->setSelectionStyle(TableViewCellSelectionStyle::Gray);
    }
    if (indexPath.section == 0) {
        const bool any = manager && manager->numberOfMessages() > 0;
        cell->textLabel()->setText(
            bit_localizedString(any ? "RazereFeedbackListButonWriteResponse" : "RazereFeedbackListButonWriteFeedback"));
        cell->textLabel()->setTextColor(kButtonColor);
    } else if (indexPath.section == userButtonSection_) {
        cell->textLabel()->setText(manager ? userDataTitle(*manager) : std::string());
        cell->textLabel()->setTextColor(kButtonColor);
    } else {
        cell->textLabel()->setText(bit_localizedString("RazereFeedbackListButonDeleteAllMessages"));
        cell->textLabel()->setTextColor(kDeleteColor);
    }
    return cell;
}

bool BITFeedbackListViewController::tableViewCanEditRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    return indexPath.section == 1;
}

void BITFeedbackListViewController::tableViewCommitEditingStyle(TableView& tableView, TableViewCellEditingStyle style,
                                                                const IndexPath& indexPath) {
    if (style != TableViewCellEditingStyle::Delete) return;
    auto manager = manager_.lock();
    // If the manager is gone or does not delete the message, the table is left as it is, so rows
    // and messages stay in step.
    if (!manager || !manager->deleteMessageAtIndex(size_t(indexPath.row))) return;
    // From 3 messages to 2, one row goes. From 1 to 0 the delete section vanishes as well, and a
    // row deletion alone would not match the new section count.
    if (manager->numberOfMessages() > 0) tableView.deleteRowsAtIndexPaths({indexPath}, TableViewRowAnimation::Automatic);
    else tableView.reloadData();
}

std::optional<double> BITFeedbackListViewController::tableViewHeightForRowAtIndexPath(TableView&,
                                                                                      const IndexPath& indexPath) {
    if (indexPath.section != 1) return kButtonRowHeight;
    auto manager = manager_.lock();
    auto message = manager ? manager->messageAtIndex(size_t(indexPath.row)) : nullptr;
    if (!message) return kButtonRowHeight;
    // Measures at the view's width with the same function the cell uses to lay out its text.
    return BITFeedbackListViewCell::heightForRowWithMessage(message.get(), view()->frame().size.width);
}

void BITFeedbackListViewController::tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    // Compares with the indexes from the last section count; -1 equals no tapped section, and
    // message rows fall through without action.
    if (indexPath.section == 0) newFeedbackAction();
    else if (indexPath.section == userButtonSection_) setUserDataAction();
    else if (indexPath.section == deleteButtonSection_) deleteAllMessagesAction();
}
