/*
 * Edits and draws a single line of text. Becoming first responder opens an editing session with
 * the keyboard; insertText then sends typed text through replace, which asks the delegate, changes
 * the text and reports the change. Resigning closes the session. text_ and the byte offset caret_
 * are shared by editing and drawing, and draw works out the alignment and sideways scroll afresh
 * from them on each pass.
 */
#include "platform/ui/TextField.h"

#include <algorithm>
#include <cmath>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextEditing.h"

namespace platform::ui {

namespace {
constexpr double kHorizontalPadding = 7;
const Color kPlaceholderColor = Color::white(0.7);
const char* const kBullet = "\u2022";
}  // namespace

TextField::TextField(const Rect& frame) : Control(frame), font_(Font::systemFont(17)) {
    setDrawsContent(true);
    setContentMode(ContentMode::Redraw);
}

TextField::~TextField() {
    // Destruction does not pass through resignFirstResponder, so the keyboard is told here that
    // the session is over; the delegate, the targets and the notification centre hear nothing.
    if (isFirstResponder()) keyboard::textInputDidEndEditing();
}

void TextField::setText(std::string text) {
    text_ = std::move(text);
    // The old offset could lie past the end of the new text or inside one of its characters, so
    // the caret goes to the end.
    caret_ = text_.size();
    setNeedsDisplay();
}

void TextField::setPlaceholder(std::string placeholder) {
    placeholder_ = std::move(placeholder);
    setNeedsDisplay();
}

void TextField::setFont(FontRef font) {
    font_ = font ? std::move(font) : Font::systemFont(17);
    setNeedsDisplay();
}

void TextField::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle style) {
    borderStyle_ = style;
    setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    setNeedsDisplay();
}

TextStyle TextField::style() const {
    TextStyle s;
    s.font = font_;
    s.color = textColor_;
    // The field's own alignment is left out here; draw applies it by shifting the text's origin.
    s.alignment = TextAlignment::Left;
    s.lineBreakMode = LineBreakMode::Clip;
    s.numberOfLines = 1;
    return s;
}

std::string TextField::displayedText() const {
    if (!secure_) return text_;
    std::string dots;
    for (size_t i = 0, n = textediting::characterCount(text_); i < n; ++i) dots += kBullet;
    return dots;
}

Rect TextField::textRect() const {
    return bounds().insetBy(borderStyle_ == TextBorderStyle::None ? 0 : kHorizontalPadding, 0);
}

bool TextField::becomeFirstResponder() {
    // A repeated call succeeds without sending the begin events again.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto d = delegate())
        if (!d->textFieldShouldBeginEditing(*this)) return false;
    // The delegate and the base class can both refuse, so nothing is cleared or announced until
    // both have agreed.
    if (!Control::becomeFirstResponder()) return false;
    if (clearsOnBeginEditing_) text_.clear();
    caret_ = text_.size();
    setNeedsDisplay();
    keyboard::textInputDidBeginEditing();
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    // The delegate is fetched again because the action handlers just run may have replaced or
    // released it.
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidBeginEditingNotification, this);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    // A refusal leaves the field first responder with its keyboard session open, and no end event
    // is sent.
    if (auto d = delegate())
        if (!d->textFieldShouldEndEditing(*this)) return false;
    Control::resignFirstResponder();
    setNeedsDisplay();
    keyboard::textInputDidEndEditing();
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidEndEditingNotification, this);
    return true;
}

void TextField::replace(TextRange range, const std::string& replacement) {
    // A refusal returns before the text, the display or the listeners are touched. setText does
    // not come through here, so it asks and reports nothing.
    if (auto d = delegate())
        if (!d->textFieldShouldChangeCharactersInRange(*this, range, replacement)) return;
    replaceText(range, replacement);
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
}

void TextField::insertText(const std::string& text) {
    if (!isFirstResponder()) return;
    // Return is recognised by a lone line break. A break inside longer text is content: "ab\n" is
    // inserted as "ab ".
    if (text == "\n" || text == "\r") {
        bool shouldReturn = true;
        if (auto d = delegate()) shouldReturn = d->textFieldShouldReturn(*this);
        if (!shouldReturn) return;
        // Read before the send, so a handler that adds or removes targets does not change whether
        // the field resigns. The delegate can still refuse the resignation.
        const bool hasExitTarget = (allControlEvents() & ControlEvent::EditingDidEndOnExit) != 0;
        sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
        if (hasExitTarget) resignFirstResponder();
        return;
    }
    // One line: line breaks in pasted text become blanks.
    std::string clean = text;
    std::replace(clean.begin(), clean.end(), '\n', ' ');
    std::replace(clean.begin(), clean.end(), '\r', ' ');
    // The zero-length range makes this an insertion at the caret that replaces nothing.
    replace({caret_, 0}, clean);
}

bool TextField::handleOwnKey(Key key) {
    // One line: up and down go to its ends.
    if (key == Key::Up) setCaretIndex(0);
    else if (key == Key::Down) setCaretIndex(text_.size());
    else return false;
    return true;
}

void TextField::endTrackingWithTouch(const Touch* touch, const Event*) {
    // The finger must lift inside the field. A tap on a field already being edited leaves the
    // caret where it is.
    if (touch && isTouchInside() && !isFirstResponder()) becomeFirstResponder();
}

Size TextField::sizeThatFits(Size size) const {
    // Takes the offered width, or 100 when there is none. The height ignores the offer: a line
    // height of 20.3 gives 21 + 14 = 35.
    return {size.width > 0 ? size.width : 100, std::ceil(font_->lineHeight()) + 14};
}

void TextField::draw(GraphicsContext& context, const Rect&) {
    const Rect b = bounds();
    switch (borderStyle_) {
    case TextBorderStyle::RoundedRect:
        context.fillRoundedRect(b, 5, Color::white());
        context.strokeRoundedRect(b, 5, 0.5, Color::white(0.8));
        break;
    case TextBorderStyle::Line:
        context.strokeRect(b, 1, Color::black());
        break;
    case TextBorderStyle::Bezel:
        context.fillRect(b, Color::white());
        context.strokeRect(b, 1, Color::white(0.5));
        break;
    case TextBorderStyle::None:
        break;
    }
    const Rect r = textRect();
    const std::string shown = displayedText();
    TextStyle s = style();
    const double lineHeight = std::ceil(font_->lineHeight());
    // Centres the line on a whole point: a height of 31 and a line of 21 give an offset of 5.
    const double y = r.minY() + std::round((r.height() - lineHeight) / 2);
    // The branch for shown text returns early, so it needs its own restore to balance this save.
    context.save();
    context.clipToRect(r);
    if (shown.empty()) {
        if (!placeholder_.empty()) {
            TextStyle ps = s;
            ps.color = kPlaceholderColor;
            ps.alignment = alignment_;
            context.drawText(placeholder_, Rect(r.minX(), y, r.width(), lineHeight), ps);
        }
    } else {
        s.alignment = alignment_;
        // Where the caret is in the shown text (dots stand for whole characters).
        size_t shownCaret = caret_;
        // caret_ counts bytes of the real text, but each bullet takes 3 bytes. For "é1" with the
        // caret at byte 3, two characters precede it, giving offset 6 in the dots.
        if (secure_) shownCaret = textediting::characterCount(text_.substr(0, caret_)) * std::string(kBullet).size();
        const double textWidth = measureText(shown, s, 0).width;
        const double caretX = textediting::caretRect(shown, s, 0, shownCaret).minX();
        double x = r.minX();
        // Text that fits is aligned by moving x, so glyphs and caret share one origin. In a width
        // of 100, centred text 40 wide starts 30 in.
        if (textWidth < r.width()) {
            if (alignment_ == TextAlignment::Center) x += (r.width() - textWidth) / 2;
            if (alignment_ == TextAlignment::Right) x += r.width() - textWidth;
        } else if (caretX > r.width() - 2) {
            // Scrolls just far enough to show the 2-point caret at the right edge: with width 100
            // and caretX 150, x moves left by 52 and the caret lands at 98.
            x -= caretX - (r.width() - 2);
        }
        TextStyle left = s;
        left.alignment = TextAlignment::Left;
        // The rectangle is at least as wide as the whole text, so the layout is not squeezed into
        // the field; the clip set above cuts off what overhangs.
        context.drawText(shown, Rect(x, y, std::max(textWidth, r.width()) + 4, lineHeight), left);
        if (isFirstResponder()) context.fillRect(Rect(std::round(x + caretX), y, 2, lineHeight), Color::tint());
        context.restore();
        return;
    }
    if (isFirstResponder()) {
        double x = r.minX();
        if (alignment_ == TextAlignment::Center) x = r.midX();
        // Two points in from the edge, since the clip would hide a caret drawn at maxX.
        if (alignment_ == TextAlignment::Right) x = r.maxX() - 2;
        context.fillRect(Rect(x, y, 2, lineHeight), Color::tint());
    }
    context.restore();
}

std::string TextField::fallbackAccessibilityLabel() const {
    return placeholder_;
}

std::string TextField::fallbackAccessibilityValue() const {
    // Uses the shown text, so a secure field exposes its dots and not what was typed.
    return displayedText();
}

}  // namespace platform::ui
