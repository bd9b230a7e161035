// TextField: one line of editable text with a simple caret. A tap makes it the
// first responder (when its delegate agrees); typed text and editing keys then
// arrive through the keyboard (Keyboard.h). The caret is placed at the end on
// a tap and moves with Left, Right, Home and End; there is no selection.
// Longer text scrolls sideways to keep the caret in view.
//
// Events: EditingDidBegin, EditingChanged (after every change by typing),
// EditingDidEnd, and EditingDidEndOnExit when Return is pressed and the
// delegate's textFieldShouldReturn agrees; a field with a target for that
// event then resigns first responder. Changes by setText send nothing. Ranges
// handed to the delegate are UTF-8 byte ranges.
//
// Notifications on the default centre (object: the field):
// "UITextFieldTextDidBeginEditingNotification",
// "UITextFieldTextDidChangeNotification", "UITextFieldTextDidEndEditingNotification".
//
// Main thread only. The delegate is held weakly.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Accessibility.h"
#include "platform/ui/CaretTextInput.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Text.h"

namespace platform::ui {

namespace ControlEvent {
inline constexpr ControlEvents EditingDidBegin = 1u << 16;
inline constexpr ControlEvents EditingChanged = 1u << 17;
inline constexpr ControlEvents EditingDidEnd = 1u << 18;
inline constexpr ControlEvents EditingDidEndOnExit = 1u << 19;
inline constexpr ControlEvents AllEditingEvents = 0x000F0000u;
}  // namespace ControlEvent

inline constexpr const char* kTextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

// Values as the phone platform numbers them; the keyboard kinds are kept for
// the screens that set them and change nothing on the desktop.
enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class ReturnKeyType { Default = 0, Go = 1, Google = 2, Join = 3, Next = 4, Route = 5, Search = 6, Send = 7, Yahoo = 8, Done = 9 };
enum class KeyboardType { Default = 0, ASCIICapable = 1, NumbersAndPunctuation = 2, URL = 3, NumberPad = 4, PhonePad = 5, NamePhonePad = 6, EmailAddress = 7, DecimalPad = 8 };
enum class TextAutocapitalizationType { None = 0, Words = 1, Sentences = 2, AllCharacters = 3 };

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField& textField) {
        (void)textField;
        return true;
    }
    virtual void textFieldDidBeginEditing(TextField& textField) { (void)textField; }
    virtual bool textFieldShouldEndEditing(TextField& textField) {
        (void)textField;
        return true;
    }
    virtual void textFieldDidEndEditing(TextField& textField) { (void)textField; }
    virtual bool textFieldShouldChangeCharactersInRange(TextField& textField, TextRange range,
                                                       const std::string& replacement) {
        (void)textField, (void)range, (void)replacement;
        return true;
    }
    virtual bool textFieldShouldReturn(TextField& textField) {
        (void)textField;
        return true;
    }
};

class TextField : public Control, public Accessible, public CaretTextInput {
public:
    explicit TextField(const Rect& frame = Rect());
    ~TextField() override;
    const char* className() const override { return "TextField"; }

    using CaretTextInput::text;
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    const FontRef& font() const { return font_; }
    void setFont(FontRef font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool clears) { clearsOnBeginEditing_ = clears; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    TextAutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
    void setAutocapitalizationType(TextAutocapitalizationType type) { autocapitalization_ = type; }

    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

    bool isEditing() const { return isFirstResponder(); }

    // --- Responder ---
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // --- TextInput ---
    void insertText(const std::string& text) override;

    void endTrackingWithTouch(const Touch* touch, const Event* event) override;
    Size sizeThatFits(Size size) const override;
    void draw(GraphicsContext& context, const Rect& rect) override;

protected:
    // Accessibility: the label falls back to the placeholder, the value is the
    // text (dots for secure entry).
    std::string fallbackAccessibilityLabel() const override;
    std::string fallbackAccessibilityValue() const override;

private:
    TextStyle style() const;
    std::string displayedText() const;
    Rect textRect() const;
    bool isEditingText() const override { return isFirstResponder(); }
    void replace(TextRange range, const std::string& replacement) override;
    void caretDidChange() override { setNeedsDisplay(); }
    void endEditingFromKeyboard() override { resignFirstResponder(); }
    bool handleOwnKey(Key key) override;

    std::string placeholder_;
    FontRef font_;
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    bool secure_ = false;
    bool clearsOnBeginEditing_ = false;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    KeyboardType keyboardType_ = KeyboardType::Default;
    TextAutocapitalizationType autocapitalization_ = TextAutocapitalizationType::Sentences;
    std::weak_ptr<TextFieldDelegate> delegate_;
};

}  // namespace platform::ui
