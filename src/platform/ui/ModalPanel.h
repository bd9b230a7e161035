// The common part of alerts and action sheets: a panel shown in a window of
// its own at alert level, over a dimmed backdrop that takes every touch, so
// nothing behind it can be used while it shows. Panels stack: the newest is
// visible, the ones below wait hidden until it goes. The panel is modal for
// the screen reader, which is told of the screen change when a panel has
// appeared and when it is gone.
//
// Main thread only. A shown panel keeps itself alive until it is dismissed.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Forward.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

class ModalPanel : public std::enable_shared_from_this<ModalPanel> {
public:
    static constexpr double kAnimationDuration = 0.2;
    static constexpr double kBackdropAlpha = 0.4;

    virtual ~ModalPanel();
    ModalPanel(const ModalPanel&) = delete;
    ModalPanel& operator=(const ModalPanel&) = delete;

    bool isVisible() const { return visible_; }
    // The panel's own view (null before it was first shown).
    const ViewRef& panelView() const { return panel_; }
    // Every shown panel, oldest first.
    static std::vector<std::shared_ptr<ModalPanel>> shownPanels();
    // Dismisses every panel at once without telling anyone (tests, the app's quit).
    static void removeAllAtOnce();

protected:
    ModalPanel() = default;

    // Builds (or rebuilds) the panel view for the window's bounds.
    virtual ViewRef makePanel(const Rect& bounds) = 0;
    // The start state of the panel's appearance; its end state is the model.
    virtual void prepareAppearance(View& panel, const Rect& bounds) = 0;
    // The state it leaves to.
    virtual void animateDisappearance(View& panel, const Rect& bounds) = 0;
    // A touch on the backdrop (outside the panel).
    virtual void backdropTapped() {}

    void presentPanel(bool animated, std::function<void()> didPresent);
    void dismissPanel(bool animated, std::function<void()> didDismiss);
    // Rebuilds the view of a shown panel (its buttons changed).
    void rebuildPanel();

private:
    std::shared_ptr<Window> window_;
    ViewRef backdrop_;
    ViewRef panel_;
    bool visible_ = false;
};

}  // namespace platform::ui
