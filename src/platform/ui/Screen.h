// The screen and device profile the app lays itself out for: by default a phone
// with a 320 x 568 point screen at scale 2.0 (640 x 1136 pixels), the "long
// screen" that several layouts test for. The window shows this screen scaled to
// fit; tests and the headless mode may set any profile before building views.
//
// Main thread only.
#pragma once

#include "platform/ui/Geometry.h"

namespace platform::ui {

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

// Values as the phone platform numbers them: 0 dark text, 1 light text.
enum class StatusBarStyle { Default = 0, LightContent = 1 };

class Screen {
public:
    static Screen& mainScreen();

    // Bounds in points, origin (0, 0).
    Rect bounds() const { return bounds_; }
    double scale() const { return scale_; }
    // bounds * scale.
    Size pixelSize() const;
    UserInterfaceIdiom idiom() const { return idiom_; }

    // Status bar: 20 points high across the top unless hidden.
    Rect statusBarFrame() const;
    bool isStatusBarHidden() const { return statusBarHidden_; }
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarHidden(bool hidden);
    void setStatusBarStyle(StatusBarStyle style);
    // A status bar taller than usual (a call in progress): 40 instead of 20.
    void setStatusBarHeight(double height);

    // --- Profile (set-up and tests) ---
    void setSize(Size points);
    void setScale(double scale);
    void setIdiom(UserInterfaceIdiom idiom);
    // Back to the 320 x 568 phone at 2.0 with a visible 20-point status bar.
    void resetToDefaultProfile();

    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

private:
    Screen();
    Rect bounds_;
    double scale_ = 2.0;
    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Phone;
    bool statusBarHidden_ = false;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    double statusBarHeight_ = 20;
};

}  // namespace platform::ui
