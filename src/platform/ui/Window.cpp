#include "platform/ui/Window.h"

#include <algorithm>

#include "platform/base/MainThread.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TouchDispatcher.h"

namespace platform::ui {

namespace {

// Every window in order of creation; a window removes itself when destroyed.
std::vector<Window*>& allWindows() {
    static auto* windows = new std::vector<Window*>();
    return *windows;
}

std::weak_ptr<Window>& gKeyWindow = *new std::weak_ptr<Window>();

}  // namespace

std::shared_ptr<Window> Window::create() { return std::make_shared<Window>(Screen::mainScreen().bounds()); }

Window::Window(const Rect& frame) : View(frame) {
    layer()->windowRoot_ = true;
    View::setHidden(true);
    allWindows().push_back(this);
}

Window::~Window() {
    auto& windows = allWindows();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

void Window::setWindowLevel(double level) {
    windowLevel_ = level;
    Layer::markTreeChanged();
}

void Window::makeKeyAndVisible() {
    VNH_ASSERT_MAIN_THREAD();
    makeKeyWindow();
    setHidden(false);
}

void Window::makeKeyWindow() { gKeyWindow = std::static_pointer_cast<Window>(shared_from_this()); }

bool Window::isKeyWindow() const { return gKeyWindow.lock().get() == this; }

std::shared_ptr<Window> Window::keyWindow() { return gKeyWindow.lock(); }

std::vector<std::shared_ptr<Window>> Window::windows() {
    std::vector<std::shared_ptr<Window>> result;
    for (Window* w : allWindows()) {
        auto strong = std::static_pointer_cast<Window>(w->weak_from_this().lock());
        if (strong) result.push_back(strong);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](auto& a, auto& b) { return a->windowLevel_ < b->windowLevel_; });
    return result;
}

void Window::sendTouch(TouchPhase phase, Point screenLocation, std::optional<double> timestamp) {
    TouchDispatcher::shared().sendTouch(phase, screenLocation, timestamp.value_or(RunLoop::main().now()));
}

void Window::sendTouchToWindow(TouchPhase phase, Point location, std::optional<double> timestamp) {
    TouchDispatcher::shared().sendTouchToWindow(*this, phase, location, timestamp.value_or(RunLoop::main().now()));
}

bool Window::isTouchDown() { return TouchDispatcher::shared().isTouchDown(); }

void Window::layoutPendingViews() { layoutIfNeeded(); }

}  // namespace platform::ui
