/*
 * Handles how an SDK screen is closed and what the status bar looks like while it shows. Appearing
 * records the app's current status bar style and, over a gray bar, puts a matching one in place;
 * disappearing or dismissing brings the recorded one back. The modal flag, fixed at construction,
 * and the animated flag, set by whoever shows the screen, together decide how dismissal is done.
 */
#include "sdk/BITRazereBaseViewController.h"

#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

using namespace platform::ui;

BITRazereBaseViewController::BITRazereBaseViewController(TableViewStyle style) : TableViewController(style) {}

BITRazereBaseViewController::BITRazereBaseViewController(TableViewStyle style, bool modal)
    : TableViewController(style), modal_(modal) {
    if (!modal_) return;
    // The button belongs to this controller's own navigation item, which dies
    // with it, so the action may hold the controller plainly.
    navigationItem()->setLeftBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonSystemItem::Done, [this](BarButtonItem&) { onDismissModal(); }));
}

BITRazereBaseViewController::BITRazereBaseViewController(bool modal)
    : BITRazereBaseViewController(TableViewStyle::Plain, modal) {}

void BITRazereBaseViewController::onDismissModal() {
    // Removing the screen may drop its last outside reference; this one keeps the object valid
    // until the status bar line at the end has read its member.
    auto keep = shared_from_this();
    if (modal_) {
        if (presentingViewController() && modalAnimated_) {
            presentingViewController()->dismissViewControllerAnimated(true);
        } else if (auto navigation = navigationController()) {
            // Reached when the screen was laid directly on a window or is marked as not animated:
            // taking the navigation view out is then the whole dismissal.
            navigation->view()->removeFromSuperview();
        }
    } else if (auto navigation = navigationController()) {
        navigation->popViewControllerAnimated(true);
    }
    Application::sharedApplication().setStatusBarStyle(statusBarStyle_);
}

bool BITRazereBaseViewController::hasGrayNavigationBar() const {
    auto navigation = navigationController();
    // No navigation controller, or a bar without tint, counts as not gray, so callers may use
    // navigationController() unchecked after a true answer.
    if (!navigation) return false;
    auto tint = navigation->navigationBar()->tintColor();
    return tint && *tint == kBITRazereGrayTint;
}

void BITRazereBaseViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // Must be read before the style is changed below, or the app's own style would be lost.
    statusBarStyle_ = Application::sharedApplication().statusBarStyle();
    shownStyle_.reset();
    if (!hasGrayNavigationBar()) return;
    bool defaultBar = navigationController()->navigationBar()->barStyle() == BarStyle::Default;
    shownStyle_ = defaultBar ? StatusBarStyle::Default : StatusBarStyle::LightContent;
    Application::sharedApplication().setStatusBarStyle(*shownStyle_);
}

void BITRazereBaseViewController::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    if (!hasGrayNavigationBar()) return;
    // Cleared first so that preferredStatusBarStyle answers with the recorded style from here on.
    shownStyle_.reset();
    Application::sharedApplication().setStatusBarStyle(statusBarStyle_);
}

StatusBarStyle BITRazereBaseViewController::preferredStatusBarStyle() const {
    // What the screen chose (or found) stays when the kit settles the status bar
    // after a transition.
    return shownStyle_.value_or(statusBarStyle_);
}

bool BITRazereBaseViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const {
    if (Screen::mainScreen().idiom() != UserInterfaceIdiom::Phone) return true;
    return orientation == InterfaceOrientation::Portrait || orientation == InterfaceOrientation::LandscapeLeft ||
           orientation == InterfaceOrientation::LandscapeRight;
}
