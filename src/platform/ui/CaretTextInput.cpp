/*
 * Turns editing keys into caret moves and byte-range replacements on UTF-8 text. Deletions go to
 * the subclass's replace(), which makes the actual edit through replaceText(); caret moves go
 * through setCaretIndex(), which notifies the subclass. Range edges come from the boundary
 * helpers, so characters are not split.
 */
#include "platform/ui/CaretTextInput.h"

#include <algorithm>

#include "platform/ui/TextEditing.h"

namespace platform::ui {

void CaretTextInput::setCaretIndex(size_t index) {
    index = std::min(index, text_.size());
    while (index > 0 && index < text_.size() && (static_cast<unsigned char>(text_[index]) & 0xC0) == 0x80) --index;
    caret_ = index;
    caretDidChange();
}

// The range must start within the text, or std::string::replace throws. caretDidChange() is not
// called here.
void CaretTextInput::replaceText(TextRange range, const std::string& replacement) {
    text_.replace(range.location, range.length, replacement);
    caret_ = range.location + replacement.size();
}

void CaretTextInput::deleteBackward() {
    if (!isEditingText() || caret_ == 0) return;
    const size_t start = textediting::previousBoundary(text_, caret_);
    replace({start, caret_ - start}, "");
}

void CaretTextInput::handleKey(Key key) {
    if (!isEditingText()) return;
    // The subclass is asked first, so it can override even the keys handled below.
    if (handleOwnKey(key)) return;
    auto moveTo = [this](size_t index) {
        setCaretIndex(index);
        caretMovedByKey();
    };
    switch (key) {
    case Key::Left:
        moveTo(textediting::previousBoundary(text_, caret_));
        break;
    case Key::Right:
        moveTo(textediting::nextBoundary(text_, caret_));
        break;
    case Key::Home:
        moveTo(0);
        break;
    case Key::End:
        moveTo(text_.size());
        break;
    case Key::Delete:
        // The empty replacement leaves the caret where it was; at the end of the text nothing
        // happens.
        if (caret_ < text_.size()) replace({caret_, textediting::nextBoundary(text_, caret_) - caret_}, "");
        break;
    case Key::Escape:
        endEditingFromKeyboard();
        break;
    default:
        TextInput::handleKey(key);
        break;
    }
}

}  // namespace platform::ui
