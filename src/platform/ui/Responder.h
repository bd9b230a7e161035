// The responder chain: touches a view does not handle travel to its superview,
// then to the window. A view controller (or anything else) can put itself between
// a view and its superview with View::setNextResponderOverride.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/Touch.h"

namespace platform::ui {

class Responder {
public:
    virtual ~Responder();

    virtual Responder* nextResponder() const { return nullptr; }

    // The default forwards to the next responder.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    // Keyboard focus (text input): at most one responder in the app has it.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static Responder* currentFirstResponder();
};

}  // namespace platform::ui
