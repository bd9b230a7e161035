// DWKViewControllerBase: the base of the app's own full-screen controllers
// (the header container, the web page screen, the options panel, the
// bug-report detail screen). Each is made from the scene named after its
// class, asks for the light status bar, hides the status bar except on long
// screens, and stands upright only.
//
// Main thread only.
#pragma once

#include <memory>
#include <type_traits>

#include "platform/ui/ViewController.h"

class DWKViewControllerBase : public platform::ui::ViewController {
public:
    const char* className() const override { return "DWKViewControllerBase"; }

    // A new controller of the class; its view comes from the scene named after
    // the class (ViewController::nibName resolves it when the view loads).
    template <class T>
    static std::shared_ptr<T> viewControllerWithDefaultNib() {
        static_assert(std::is_base_of_v<DWKViewControllerBase, T>);
        return std::make_shared<T>();
    }

    platform::ui::StatusBarStyle preferredStatusBarStyle() const override;
    bool prefersStatusBarHidden() const override;
    platform::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override;

    // The action scenes wire to a closing button: dismisses animated.
    void dismissViewControllerAction();
    void registerConnections(platform::ui::SceneConnections& connections) override;
};
