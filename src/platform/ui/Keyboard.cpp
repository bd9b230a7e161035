/*
 * Routes typed text and editing keys to the first responder and posts the keyboard's show and hide
 * notifications. Key events that find no TextInput are refused with false, so the caller knows
 * that nothing took them. Visibility and a generation counter are the only state; each show, hide
 * or reset raises the counter, and delayed posts compare it to find out whether they are still
 * current.
 */
#include "platform/ui/Keyboard.h"

#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"

namespace platform::ui {

// Only Return and Backspace do something here; an input that wants the other keys overrides this.
void TextInput::handleKey(Key key) {
    if (key == Key::Return) insertText("\n");
    if (key == Key::Backspace) deleteBackward();
}

Value valueForRect(const Rect& rect) {
    Dictionary d;
    d["x"] = rect.origin.x;
    d["y"] = rect.origin.y;
    d["width"] = rect.size.width;
    d["height"] = rect.size.height;
    return Value(std::move(d));
}

Rect rectForValue(const Value& value) {
    return Rect(value["x"].doubleValue(), value["y"].doubleValue(), value["width"].doubleValue(), value["height"].doubleValue());
}

namespace keyboard {

namespace {

bool gVisible = false;
uint64_t gGeneration = 0;

// A cast across to TextInput: null both without a first responder and when it takes no text.
TextInput* firstTextInput() { return dynamic_cast<TextInput*>(Responder::currentFirstResponder()); }

Value userInfo() {
    const Rect screen = Screen::mainScreen().bounds();
    const Rect frame(screen.minX(), screen.maxY(), screen.width(), 0);
    Dictionary d;
    d[kKeyboardFrameBeginUserInfoKey] = valueForRect(frame);
    d[kKeyboardFrameEndUserInfoKey] = valueForRect(frame);
    d[kKeyboardAnimationDurationUserInfoKey] = kAnimationDuration;
    d[kKeyboardAnimationCurveUserInfoKey] = 7;
    return Value(std::move(d));
}

void postLater(const char* name) {
    // With the counter at 1 after a show, a hide within 0.25 s makes it 2, and the pending
    // did-show is dropped.
    const uint64_t generation = gGeneration;
    RunLoop::main().postAfter(kAnimationDuration, [name, generation] {
        if (generation == gGeneration) NotificationCenter::defaultCenter().post(name, nullptr, userInfo());
    });
}

}  // namespace

bool sendText(const std::string& text) {
    TextInput* input = firstTextInput();
    if (!input || text.empty()) return false;
    input->insertText(text);
    return true;
}

bool sendKey(Key key) {
    TextInput* input = firstTextInput();
    if (!input) return false;
    input->handleKey(key);
    return true;
}

bool isVisible() { return gVisible; }

void textInputDidBeginEditing() {
    if (gVisible) return;
    gVisible = true;
    ++gGeneration;
    NotificationCenter::defaultCenter().post(kKeyboardWillShowNotification, nullptr, userInfo());
    postLater(kKeyboardDidShowNotification);
}

void textInputDidEndEditing() {
    // Focus moving from one text input to the next keeps the keyboard.
    const uint64_t generation = gGeneration;
    // Decided on a later run-loop turn, when the next input has had time to become first
    // responder.
    RunLoop::main().post([generation] {
        if (generation != gGeneration || !gVisible || firstTextInput()) return;
        gVisible = false;
        ++gGeneration;
        NotificationCenter::defaultCenter().post(kKeyboardWillHideNotification, nullptr, userInfo());
        postLater(kKeyboardDidHideNotification);
    });
}

void reset() {
    gVisible = false;
    // Makes posts that are still pending stale.
    ++gGeneration;
}

}  // namespace keyboard

}  // namespace platform::ui
