/*
 * Keeps the one shared screen profile, in points, with the constructor and the reset going through
 * the same routine, so both give the same state. The setters only store their value and notify
 * nobody, so views that have already read the profile keep their old layout.
 */
#include "platform/ui/Screen.h"

namespace platform::ui {

Screen& Screen::mainScreen() {
    // Never deleted, so it outlives static destruction.
    static auto* screen = new Screen();
    return *screen;
}

Screen::Screen() { resetToDefaultProfile(); }

Size Screen::pixelSize() const { return {bounds_.size.width * scale_, bounds_.size.height * scale_}; }

Rect Screen::statusBarFrame() const {
    // The height is kept while hidden.
    if (statusBarHidden_) return Rect();
    return Rect(0, 0, bounds_.size.width, statusBarHeight_);
}

void Screen::setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
void Screen::setStatusBarStyle(StatusBarStyle style) { statusBarStyle_ = style; }
void Screen::setStatusBarHeight(double height) { statusBarHeight_ = height; }
void Screen::setSize(Size points) { bounds_ = Rect(Point{}, points); }
void Screen::setScale(double scale) { scale_ = scale; }
void Screen::setIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }

void Screen::resetToDefaultProfile() {
    bounds_ = Rect(0, 0, 320, 568);
    scale_ = 2.0;
    idiom_ = UserInterfaceIdiom::Phone;
    statusBarHidden_ = false;
    statusBarStyle_ = StatusBarStyle::Default;
    statusBarHeight_ = 20;
}

}  // namespace platform::ui
