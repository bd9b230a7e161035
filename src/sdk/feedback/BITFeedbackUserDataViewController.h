// BITFeedbackUserDataViewController: the small form for the name and e-mail
// address that go with feedback messages: one field per item the feedback
// manager asks for, Save enabled only when the required items are filled in
// and a given address passes the e-mail check. Save writes the values into the
// manager; both buttons report to the delegate, which closes the form.
// Merely showing it marks the user as asked.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"

class BITFeedbackManager;

class BITFeedbackUserDataDelegate {
public:
    virtual ~BITFeedbackUserDataDelegate() = default;
    virtual void userDataUpdateCancelled() = 0;
    virtual void userDataUpdateFinished() = 0;
};

class BITFeedbackUserDataViewController : public platform::ui::TableViewController,
                                          public platform::ui::TextFieldDelegate {
public:
    // The form for a manager (null: the SDK manager's feedback manager).
    explicit BITFeedbackUserDataViewController(platform::ui::TableViewStyle style,
                                               std::shared_ptr<BITFeedbackManager> manager = nullptr);
    const char* className() const override { return "BITFeedbackUserDataViewController"; }

    std::shared_ptr<BITFeedbackUserDataDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<BITFeedbackUserDataDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<BITFeedbackManager> manager() const { return manager_.lock(); }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& email() const { return email_; }
    void setEmail(std::string email) { email_ = std::move(email); }

    bool allRequiredFieldsEntered() const;
    void userNameEntered(platform::ui::TextField& field);
    void userEmailEntered(platform::ui::TextField& field);
    void dismissAction();
    void saveAction();
    // The Save button (after the screen appeared).
    std::shared_ptr<platform::ui::BarButtonItem> saveButton();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation) const override { return true; }

    long tableViewNumberOfRowsInSection(platform::ui::TableView& tableView, long section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::ui::TableView& tableView,
                                                                long section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& tableView, const platform::ui::IndexPath& indexPath) override;
    bool textFieldShouldReturn(platform::ui::TextField& textField) override;

private:
    void updateSaveButton();

    platform::ui::StatusBarStyle statusBarStyle_ = platform::ui::StatusBarStyle::Default;
    std::weak_ptr<BITFeedbackUserDataDelegate> delegate_;
    std::weak_ptr<BITFeedbackManager> manager_;
    std::string name_;
    std::string email_;
};
