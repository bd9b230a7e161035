/*
 * Keeps a list of the live windows and a weak reference to the key one, and routes input to them.
 * The constructor enters a window in the list and the destructor takes it out, so the list owns
 * nothing; windows() turns it into strong references sorted by level. Touches go on to the shared
 * TouchDispatcher, while the wheel is resolved here by walking that sorted list backwards.
 */
#include "platform/ui/Window.h"

#include <algorithm>

#include "platform/base/MainThread.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TouchDispatcher.h"

namespace platform::ui {

namespace {

// Every window in order of creation; a window removes itself when destroyed.
std::vector<Window*>& allWindows() {
    // Never freed, so a window destroyed during static destruction can still take itself out of
    // the list.
    static auto* windows = new std::vector<Window*>();
    return *windows;
}

// Weak, so being key does not keep a window alive; once it is destroyed, keyWindow() returns null.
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

// The window must already be owned by a shared_ptr, so this cannot be called from a constructor.
void Window::makeKeyWindow() { gKeyWindow = std::static_pointer_cast<Window>(shared_from_this()); }

bool Window::isKeyWindow() const { return gKeyWindow.lock().get() == this; }

std::shared_ptr<Window> Window::keyWindow() { return gKeyWindow.lock(); }

std::vector<std::shared_ptr<Window>> Window::windows() {
    std::vector<std::shared_ptr<Window>> result;
    for (Window* w : allWindows()) {
        // The lock gives null for a window no shared_ptr owns, such as one being destroyed; it is
        // skipped.
        auto strong = std::static_pointer_cast<Window>(w->weak_from_this().lock());
        if (strong) result.push_back(strong);
    }
    // Must stay stable: the list is in creation order, which equal levels keep.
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

bool Window::sendScrollWheel(Point screenLocation, Point steps, bool continuous) {
    VNH_ASSERT_MAIN_THREAD();
    const auto windows = Window::windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        Window& w = **it;
        if (w.isHidden()) continue;
        // With a window at (10, 20), screen point (15, 50) becomes (5, 30).
        const Point local{screenLocation.x - w.frame().origin.x, screenLocation.y - w.frame().origin.y};
        const LayerTree tree = w.usesPresentationHitTesting() ? LayerTree::Presentation : LayerTree::Model;
        ViewRef hit = w.hitTest(local, nullptr, tree);
        if (!hit) continue;
        // What covers the point takes the wheel, as it would a touch: a
        // dialog over a list keeps the list still.
        for (ViewRef v = hit; v; v = v->superview())
            if (auto scroll = std::dynamic_pointer_cast<ScrollView>(v))
                if (scroll->scrollWheel(steps, continuous)) return true;
        return false;
    }
    return false;
}

void Window::layoutPendingViews() { layoutIfNeeded(); }

}  // namespace platform::ui
