// The caret editing that text fields and text views share: the text, a caret
// (a UTF-8 byte offset on a character boundary), deleting around it and the keys
// that move it. Each subclass says how a replacement is made (its delegate's
// consent, its notifications), what moving the caret redraws, and which keys
// mean more to it (a text view's lines, say).
//
// Main thread only.
#pragma once

#include <string>

#include "platform/ui/Keyboard.h"

namespace platform::ui {

// A range of bytes in UTF-8 text.
struct TextRange {
    size_t location = 0;
    size_t length = 0;
    bool operator==(const TextRange&) const = default;
};

class CaretTextInput : public TextInput {
public:
    const std::string& text() const { return text_; }
    // Byte offset of the caret.
    size_t caretIndex() const { return caret_; }
    // Clamps to the text and moves back onto a character boundary.
    void setCaretIndex(size_t index);

    bool hasText() const override { return !text_.empty(); }
    void deleteBackward() override;
    // Left, Right, Home, End, Delete and Escape; the rest goes to handleOwnKey(),
    // then to the keyboard's defaults.
    void handleKey(Key key) override;

protected:
    virtual bool isEditingText() const = 0;
    // Replaces the range (after the subclass's checks) and puts the caret after it.
    virtual void replace(TextRange range, const std::string& replacement) = 0;
    // The caret moved by a key.
    virtual void caretMovedByKey() {}
    // After setCaretIndex() changed the caret.
    virtual void caretDidChange() = 0;
    virtual void endEditingFromKeyboard() = 0;
    // Keys a subclass gives a meaning of its own; true when handled.
    virtual bool handleOwnKey(Key key) {
        (void)key;
        return false;
    }
    // The plain edit every replace() makes once its checks have passed.
    void replaceText(TextRange range, const std::string& replacement);

    std::string text_;
    size_t caret_ = 0;
};

}  // namespace platform::ui
