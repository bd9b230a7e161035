/*
 * Passes unhandled touches up the responder chain until a responder has no next one, and tracks
 * keyboard focus in a single pointer. That pointer does not own its responder, so the destructor
 * clears it.
 */
#include "platform/ui/Responder.h"

namespace platform::ui {

namespace {
Responder* gFirstResponder = nullptr;
}

Responder::~Responder() {
    if (gFirstResponder == this) gFirstResponder = nullptr;
}

void Responder::touchesBegan(const TouchSet& touches, const Event& event) {
    if (Responder* next = nextResponder()) next->touchesBegan(touches, event);
}
void Responder::touchesMoved(const TouchSet& touches, const Event& event) {
    if (Responder* next = nextResponder()) next->touchesMoved(touches, event);
}
void Responder::touchesEnded(const TouchSet& touches, const Event& event) {
    if (Responder* next = nextResponder()) next->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (Responder* next = nextResponder()) next->touchesCancelled(touches, event);
}

bool Responder::becomeFirstResponder() {
    if (gFirstResponder == this) return true;
    // Asked before the current holder resigns, so a responder that cannot take focus does not cost
    // the other its own.
    if (!canBecomeFirstResponder()) return false;
    // An override may refuse to resign by returning false; focus then stays where it is.
    if (gFirstResponder && !gFirstResponder->resignFirstResponder()) return false;
    gFirstResponder = this;
    return true;
}

bool Responder::resignFirstResponder() {
    if (gFirstResponder == this) gFirstResponder = nullptr;
    return true;
}

bool Responder::isFirstResponder() const { return gFirstResponder == this; }

Responder* Responder::currentFirstResponder() { return gFirstResponder; }

}  // namespace platform::ui
