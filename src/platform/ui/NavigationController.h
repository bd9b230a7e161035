// NavigationController: a stack of controllers under a navigation bar. The top
// controller's view fills the area below the bar; pushing slides the new one in
// from the right and the old one a third of the way out to the left in
// kTransitionDuration (popping the reverse), with the appearance calls of both
// around it. The bar shows the stack's navigation items, with a back button
// that pops. The stack's controllers are children of the navigation
// controller; it answers status bar and orientation questions with its top
// controller's.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewController(NavigationController& navigationController,
                                                            ViewController& viewController, bool animated) {
        (void)navigationController, (void)viewController, (void)animated;
    }
    virtual void navigationControllerDidShowViewController(NavigationController& navigationController,
                                                           ViewController& viewController, bool animated) {
        (void)navigationController, (void)viewController, (void)animated;
    }
};

class NavigationController : public ViewController {
public:
    static constexpr double kTransitionDuration = 0.35;

    NavigationController();
    explicit NavigationController(std::shared_ptr<ViewController> rootViewController);
    const char* className() const override { return "NavigationController"; }

    const std::shared_ptr<NavigationBar>& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    std::shared_ptr<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // The top controller, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // Null when only the root is left.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& controller,
                                                                     bool animated);

    std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NavigationControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void loadView() override;
    void viewDidLayoutSubviews() override;
    std::shared_ptr<ViewController> childViewControllerForStatusBarStyle() const override { return topViewController(); }
    std::shared_ptr<ViewController> childViewControllerForStatusBarHidden() const override { return topViewController(); }
    InterfaceOrientationMask supportedInterfaceOrientations() const override;

private:
    // Shows `to` in place of `from` (either may be null), sliding when animated.
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    bool forward, bool animated);
    Rect contentFrame() const;
    void layoutContent();
    void syncBarItems();
    void adoptStack();

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    ViewRef barBackground_;
    bool barHidden_ = false;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
    int transitions_ = 0;
};

}  // namespace platform::ui
