// BITFeedbackListViewController: the feedback thread as the user sees it: a
// row to write a message (or a response), the messages, a row for the user's
// name or address when the manager uses them, and a row that deletes all
// messages. Pulling the table down fetches new messages; a header line says
// when the thread was last fetched. A URL tapped in a message offers to open
// or copy it. While visible it is the manager's current list screen.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>

#include "platform/base/DateFormatter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "sdk/BITRazereBaseViewController.h"
#include "sdk/feedback/BITAttributedLabel.h"
#include "sdk/feedback/BITFeedbackComposeViewController.h"
#include "sdk/feedback/BITFeedbackUserDataViewController.h"

class BITFeedbackManager;

class BITFeedbackListViewController : public BITRazereBaseViewController,
                                      public BITFeedbackUserDataDelegate,
                                      public BITFeedbackComposeViewControllerDelegate,
                                      public BITAttributedLabelDelegate,
                                      public platform::ui::ActionSheetDelegate,
                                      public platform::ui::AlertViewDelegate {
public:
    // The screen of a manager (null: the SDK manager's feedback manager).
    BITFeedbackListViewController(platform::ui::TableViewStyle style, bool modal,
                                  std::shared_ptr<BITFeedbackManager> manager = nullptr);
    ~BITFeedbackListViewController() override;
    const char* className() const override { return "BITFeedbackListViewController"; }

    bool userDataComposeFlow() const { return userDataComposeFlow_; }
    void setUserDataComposeFlow(bool flow) { userDataComposeFlow_ = flow; }
    std::shared_ptr<BITFeedbackManager> manager() const { return manager_.lock(); }
    const platform::DateFormatter& lastUpdateDateFormatter() const { return lastUpdateDateFormatter_; }
    long userButtonSection() const { return userButtonSection_; }
    long deleteButtonSection() const { return deleteButtonSection_; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willRotateToInterfaceOrientation();

    void startLoadingIndicator();
    void stopLoadingIndicator();
    bool isRefreshingWithNewControl();
    void reloadList();
    void updateList();
    void showDelayedUserDataViewController();
    void setUserDataAction();
    void newFeedbackAction();
    void deleteAllMessages();
    void deleteAllMessagesAction();
    platform::ui::ViewRef viewForShowingActionSheetOnPhone();

    void userDataUpdateCancelled() override;
    void userDataUpdateFinished() override;
    bool respondsToSelector(std::string_view selector) const override;
    void feedbackComposeViewControllerDidFinishWithResult(BITFeedbackComposeViewController& compose,
                                                          BITFeedbackComposeResult result) override;
    void attributedLabelDidSelectLinkWithURL(BITAttributedLabel& label, const std::string& url) override;
    void alertViewDidDismissWithButtonIndex(platform::ui::AlertView& alertView, long buttonIndex) override;
    void actionSheetDidDismissWithButtonIndex(platform::ui::ActionSheet& actionSheet, long buttonIndex) override;

    long numberOfSectionsInTableView(platform::ui::TableView& tableView) override;
    long tableViewNumberOfRowsInSection(platform::ui::TableView& tableView, long section) override;
    std::optional<double> tableViewHeightForHeaderInSection(platform::ui::TableView& tableView, long section) override;
    platform::ui::ViewRef tableViewViewForHeaderInSection(platform::ui::TableView& tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& tableView, const platform::ui::IndexPath& indexPath) override;
    bool tableViewCanEditRowAtIndexPath(platform::ui::TableView& tableView,
                                        const platform::ui::IndexPath& indexPath) override;
    void tableViewCommitEditingStyle(platform::ui::TableView& tableView,
                                     platform::ui::TableViewCellEditingStyle editingStyle,
                                     const platform::ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& tableView,
                                                           const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& tableView,
                                          const platform::ui::IndexPath& indexPath) override;

private:
    // Closes what this screen presented or pushed, as the flow says.
    void closeChildScreen();
    std::shared_ptr<BITFeedbackListViewController> self();
    std::string userDataTitle(const BITFeedbackManager& manager) const;
    // What an alert or sheet of this screen was for (link 1, delete all 0), until it answers.
    long takePanelTag(const void* panel);
    // The link chooser's answer: open the URL, or copy it.
    void answerLink(const std::string& url, bool open);
    std::map<const void*, long> panelTags_;

    long deleteButtonSection_ = -1;
    long userButtonSection_ = -1;
    bool userDataComposeFlow_ = false;
    std::weak_ptr<BITFeedbackManager> manager_;
    platform::DateFormatter lastUpdateDateFormatter_;
};
