// TextView: scrolling multi-line text, editable by default, with a simple
// caret. The text wraps at the view's width less the text container insets;
// the content size follows the text's height. A tap on an editable text view
// makes it the first responder with the caret where the tap was; typed text
// and keys arrive through the keyboard (Keyboard.h); the view scrolls to keep
// the caret in view. Ranges handed to the delegate are UTF-8 byte ranges.
//
// Notifications on the default centre (object: the view):
// "UITextViewTextDidBeginEditingNotification", "UITextViewTextDidChangeNotification",
// "UITextViewTextDidEndEditingNotification".
//
// Main thread only. The delegate is held weakly.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextField.h"

namespace platform::ui {

inline constexpr const char* kTextViewTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* kTextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr const char* kTextViewTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

class TextView;

class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView& textView) {
        (void)textView;
        return true;
    }
    virtual void textViewDidBeginEditing(TextView& textView) { (void)textView; }
    virtual bool textViewShouldEndEditing(TextView& textView) {
        (void)textView;
        return true;
    }
    virtual void textViewDidEndEditing(TextView& textView) { (void)textView; }
    virtual bool textViewShouldChangeTextInRange(TextView& textView, TextRange range, const std::string& replacement) {
        (void)textView, (void)range, (void)replacement;
        return true;
    }
    virtual void textViewDidChange(TextView& textView) { (void)textView; }
    virtual void textViewDidChangeSelection(TextView& textView) { (void)textView; }
};

class TextView : public ScrollView, public CaretTextInput {
public:
    explicit TextView(const Rect& frame = Rect());
    ~TextView() override;
    const char* className() const override { return "TextView"; }

    using CaretTextInput::text;
    void setText(std::string text);
    const FontRef& font() const { return font_; }
    void setFont(FontRef font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    EdgeInsets textContainerInset() const { return textInset_; }
    void setTextContainerInset(const EdgeInsets& insets);
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }

    std::shared_ptr<TextViewDelegate> textViewDelegate() const { return textDelegate_.lock(); }
    // Also the scroll view's delegate.
    void setTextViewDelegate(std::weak_ptr<TextViewDelegate> delegate);

    // The caret's rectangle in content coordinates.
    Rect caretRect() const;
    void scrollCaretToVisible(bool animated);

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isEditing() const { return isFirstResponder(); }

    void insertText(const std::string& text) override;

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

protected:
    // Accessibility: one element whose value is the text.
    bool fallbackIsAccessibilityElement() const override { return true; }
    std::string fallbackAccessibilityValue() const override;
    AccessibilityTraits fallbackAccessibilityTraits() const override;

private:
    class TextContentView;
    void install();
    TextStyle style() const;
    double wrapWidth() const;
    void textDidChange();
    bool isEditingText() const override { return isFirstResponder(); }
    void replace(TextRange range, const std::string& replacement) override;
    void caretDidChange() override;
    void caretMovedByKey() override { scrollCaretToVisible(false); }
    void endEditingFromKeyboard() override { resignFirstResponder(); }
    bool handleOwnKey(Key key) override;

    FontRef font_;
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    bool editable_ = true;
    EdgeInsets textInset_{8, 5, 8, 5};
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    KeyboardType keyboardType_ = KeyboardType::Default;
    std::weak_ptr<TextViewDelegate> textDelegate_;
    std::shared_ptr<TextContentView> content_;
    bool tapStarted_ = false;
};

}  // namespace platform::ui
