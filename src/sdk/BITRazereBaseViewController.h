// BITRazereBaseViewController: the base table screen of the SDK's full
// screens (feedback list, update screen). Shown modally it carries a Done
// button that dismisses it; pushed, Done pops it. It keeps the app's status
// bar style around its appearance when the SDK's navigation bar has the fixed
// gray tint (kBITRazereGrayTint), and refuses upside-down on a phone.
//
// Main thread only.
#pragma once

#include <optional>

#include "platform/ui/Color.h"
#include "platform/ui/TableViewController.h"

// The gray (25/255) an app may give the SDK's navigation bars.
inline const platform::ui::Color kBITRazereGrayTint = platform::ui::Color::rgba(25.0 / 255, 25.0 / 255, 25.0 / 255, 1.0);

class BITRazereBaseViewController : public platform::ui::TableViewController {
public:
    explicit BITRazereBaseViewController(platform::ui::TableViewStyle style);
    BITRazereBaseViewController(platform::ui::TableViewStyle style, bool modal);
    // A plain table, modal or not.
    explicit BITRazereBaseViewController(bool modal);

    const char* className() const override { return "BITRazereBaseViewController"; }

    bool isModal() const { return modal_; }
    bool modalAnimated() const { return modalAnimated_; }
    void setModalAnimated(bool animated) { modalAnimated_ = animated; }

    // The Done button's action.
    virtual void onDismissModal();

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation orientation) const override;
    platform::ui::StatusBarStyle preferredStatusBarStyle() const override;

private:
    bool hasGrayNavigationBar() const;

    bool modal_ = false;
    platform::ui::StatusBarStyle statusBarStyle_ = platform::ui::StatusBarStyle::Default;
    bool modalAnimated_ = true;
    // The style chosen while the screen shows over a gray bar.
    std::optional<platform::ui::StatusBarStyle> shownStyle_;
};
