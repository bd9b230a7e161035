// Control: a view that tracks a touch itself and sends target-actions for control
// events (touch down, drag inside/outside, drag enter/exit, up inside/outside,
// cancel, value changed). It is highlighted while a touch that began in it is
// inside; a disabled control tracks nothing and passes touches on to its next
// responder. "Inside" is the bounds grown by 70 points on every side while the
// touch is held, so a finger may wander a little before the control lets go.
//
// Buttons, sliders and the like build on it (they override the tracking hooks
// and the state setters to redraw).
//
// Main thread only. Actions are std::function (capture weak_ptr); a target
// pointer is an identity for removal.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

using ControlEvents = uint32_t;
namespace ControlEvent {
inline constexpr ControlEvents TouchDown = 1u << 0;
inline constexpr ControlEvents TouchDownRepeat = 1u << 1;
inline constexpr ControlEvents TouchDragInside = 1u << 2;
inline constexpr ControlEvents TouchDragOutside = 1u << 3;
inline constexpr ControlEvents TouchDragEnter = 1u << 4;
inline constexpr ControlEvents TouchDragExit = 1u << 5;
inline constexpr ControlEvents TouchUpInside = 1u << 6;
inline constexpr ControlEvents TouchUpOutside = 1u << 7;
inline constexpr ControlEvents TouchCancel = 1u << 8;
inline constexpr ControlEvents ValueChanged = 1u << 12;
inline constexpr ControlEvents AllTouchEvents = 0x00000FFFu;
inline constexpr ControlEvents AllEvents = 0xFFFFFFFFu;
}  // namespace ControlEvent

// Bits of Control::state(), as the phone platform numbers them.
using ControlState = uint32_t;
namespace ControlStates {
inline constexpr ControlState Normal = 0;
inline constexpr ControlState Highlighted = 1u << 0;
inline constexpr ControlState Disabled = 1u << 1;
inline constexpr ControlState Selected = 1u << 2;
}  // namespace ControlStates

// Where a control places its content across its width.
enum class ControlContentHorizontalAlignment { Center, Left, Right };

class Control : public View {
public:
    // The control that sent, and the event that caused it (null when sent by code).
    using Action = std::function<void(Control& sender, const Event* event)>;

    explicit Control(const Rect& frame = Rect());
    ~Control() override;
    const char* className() const override { return "Control"; }

    void addTarget(const void* target, Action action, ControlEvents events);
    // The target's actions for these events (all events: every action of the
    // target; a null target: every target).
    void removeTarget(const void* target, ControlEvents events = ControlEvent::AllEvents);
    // Events that have at least one action.
    ControlEvents allControlEvents() const;
    // Runs the actions registered for any of the events, in order of registration.
    void sendActionsForControlEvents(ControlEvents events, const Event* event = nullptr);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    ControlState state() const;

    ControlContentHorizontalAlignment contentHorizontalAlignment() const { return contentHorizontalAlignment_; }
    void setContentHorizontalAlignment(ControlContentHorizontalAlignment alignment);

    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    // Tracking hooks: begin answers whether to track the touch; continue whether
    // to keep tracking.
    virtual bool beginTrackingWithTouch(const Touch& touch, const Event* event);
    virtual bool continueTrackingWithTouch(const Touch& touch, const Event* event);
    virtual void endTrackingWithTouch(const Touch* touch, const Event* event);
    virtual void cancelTrackingWithEvent(const Event* event);

    static constexpr double kTrackingMargin = 70;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

protected:
    // The value-changed plumbing of the controls that hold a value (slider,
    // switch, stepper), after the user changed it; `changed` tells whether the
    // value really moved (no move, no event). ValueChanged goes out at once
    // when `sendNow`; otherwise (a tracked touch of a control that is not
    // continuous) it is held back until finishValueTracking.
    void valueChangedByUser(bool changed, const Event* event, bool sendNow = true);
    // The end of a tracked touch: the one held-back ValueChanged, when the
    // value was changed during it and `stillChanged` (a slider dragged back to
    // where it began sends nothing).
    void finishValueTracking(const Event* event, bool stillChanged = true);

private:
    bool isInsideTrackingArea(Point p) const;

    struct Registration {
        const void* target;
        Action action;
        ControlEvents events;
    };
    std::vector<Registration> actions_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    bool valueChangeHeldBack_ = false;
    ControlContentHorizontalAlignment contentHorizontalAlignment_ = ControlContentHorizontalAlignment::Center;
};

}  // namespace platform::ui
