// Window: the root view of a tree that is on screen. The app has one at normal
// level filling the screen; banners and alerts may add windows at higher levels.
// The renderer draws the visible windows from low to high level; a touch goes to
// the highest visible window whose hit test finds a view.
//
// Touch input comes from the SDL window (or a test) through sendTouch: one touch
// at a time, in screen points. The window finds the hit-test view, offers the
// touch to the gesture recognisers of that view and its ancestors (those of the
// deepest view first), and delivers it to the view through the responder chain
// unless a recogniser that cancels touches in view has recognised. The mouse
// wheel comes through sendScrollWheel and goes to the scroll views under it.
//
// Leaving a window ends animations: when a view is removed from a tree that is in
// a window and is not back in a window by the end of the run loop pass, all
// animations of its layers stop, not finished (a view moved to another place in
// the same window keeps them).
//
// A new window is hidden; makeKeyAndVisible shows it.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

namespace platform::ui {

inline constexpr double kWindowLevelNormal = 0;
inline constexpr double kWindowLevelAlert = 1000;
inline constexpr double kWindowLevelStatusBar = 2000;

class Window : public View {
public:
    // A window filling the main screen.
    static std::shared_ptr<Window> create();
    explicit Window(const Rect& frame);
    ~Window() override;
    const char* className() const override { return "Window"; }

    double windowLevel() const { return windowLevel_; }
    void setWindowLevel(double level);

    // The window that receives keyboard input and whose tree the app's screens
    // are built in; makeKeyAndVisible also un-hides it.
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    static std::shared_ptr<Window> keyWindow();
    // Windows that exist, from low to high level (same level: order of creation).
    static std::vector<std::shared_ptr<Window>> windows();

    // Hit testing of touches against what is on screen (presentation geometry)
    // instead of the model: off by default, as on the phone.
    bool usesPresentationHitTesting() const { return presentationHitTesting_; }
    void setUsesPresentationHitTesting(bool p) { presentationHitTesting_ = p; }

    // --- Input ---
    // One touch in screen points. Began starts a touch (a touch already down is
    // cancelled first); Moved and Ended without a touch down are ignored;
    // Cancelled ends it without a tap. The timestamp defaults to the run loop's now().
    static void sendTouch(TouchPhase phase, Point screenLocation, std::optional<double> timestamp = std::nullopt);
    // The same for this window only, in its own coordinates.
    void sendTouchToWindow(TouchPhase phase, Point location, std::optional<double> timestamp = std::nullopt);
    // True while a touch is down.
    static bool isTouchDown();
    // A mouse wheel or touchpad at the screen point, in notches (see
    // ScrollView::scrollWheel): the highest visible window with a view under
    // the point offers it to that view's scroll views, the innermost first,
    // until one moves. True when one did.
    static bool sendScrollWheel(Point screenLocation, Point steps, bool continuous);

    // Lays out every view with a pending layout (top down); the renderer calls it
    // before drawing.
    void layoutPendingViews();

    Responder* nextResponder() const override { return nullptr; }

private:
    friend class View;
    friend class GestureRecognizer;
    double windowLevel_ = kWindowLevelNormal;
    bool presentationHitTesting_ = false;
};

}  // namespace platform::ui
