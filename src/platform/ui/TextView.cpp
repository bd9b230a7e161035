/*
 * Scrolls a single child view that paints the wrapped text and the caret and is made as tall as
 * the text. Edits, new text, a new font, new insets and a new width lead to textDidChange(), which
 * measures again, resizes the child and the content size, and repaints. Measuring, drawing, caret
 * placement and hit testing share style() and wrapWidth(), so a caret index and a painted glyph
 * agree on where lines break. Typing, keys and taps work on the caret, a byte index into the text.
 */
#include "platform/ui/TextView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextEditing.h"

namespace platform::ui {

// Draws the wrapped text and the caret; sized to the text by the text view.
class TextView::TextContentView : public View {
public:
    // With interaction off, taps on the text reach the text view itself, whose touchesEnded()
    // places the caret.
    explicit TextContentView(TextView& owner) : owner_(owner) {
        setDrawsContent(true);
        setUserInteractionEnabled(false);
        setContentMode(ContentMode::Redraw);
    }
    const char* className() const override { return "TextContainerView"; }
    void draw(GraphicsContext& context, const Rect&) override {
        const EdgeInsets in = owner_.textInset_;
        const double width = owner_.wrapWidth();
        TextStyle s = owner_.style();
        // The height of 1e6 stands for no limit; the child's frame already has the measured
        // height.
        if (!owner_.text_.empty()) context.drawText(owner_.text_, Rect(in.left, in.top, width, 1e6), s);
        if (owner_.isFirstResponder()) {
            // caretRect() includes the insets and the child sits at the origin of the content, so
            // the rectangle needs no conversion here.
            Rect caret = owner_.caretRect();
            context.fillRect(Rect(std::round(caret.minX()), caret.minY(), 2, caret.height()), Color::tint());
        }
    }

private:
    TextView& owner_;
};

TextView::TextView(const Rect& frame) : ScrollView(frame), font_(Font::systemFont(12)) {
    setBackgroundColor(Color::white());
    setAlwaysBounceVertical(true);
}

// Settles the keyboard's begin call from becomeFirstResponder(); the delegate is not asked or
// told, and no notification is posted.
TextView::~TextView() {
    if (isFirstResponder()) keyboard::textInputDidEndEditing();
}

// Does nothing until a shared_ptr owns the view, which cannot be so in the constructor; hence the
// repeated calls from textDidChange(), layoutSubviews() and becomeFirstResponder(). content_ must
// be set before textDidChange() runs, since that calls back into install().
void TextView::install() {
    if (content_ || weak_from_this().expired()) return;
    content_ = std::make_shared<TextContentView>(*this);
    insertSubview(content_, 0);
    textDidChange();
}

void TextView::setTextViewDelegate(std::weak_ptr<TextViewDelegate> delegate) {
    textDelegate_ = delegate;
    setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
}

TextStyle TextView::style() const {
    TextStyle s;
    s.font = font_;
    s.color = textColor_;
    s.alignment = alignment_;
    s.lineBreakMode = LineBreakMode::WordWrap;
    s.numberOfLines = 0;
    return s;
}

double TextView::wrapWidth() const {
    // Kept at 1 or more so layout gets a positive width: a view 8 wide with side insets of 5 and 5
    // would give -2.
    return std::max(1.0, bounds().width() - textInset_.left - textInset_.right);
}

void TextView::textDidChange() {
    install();
    if (!content_) return;
    // A text height of 30.2 with insets of 8 above and below gives 31 + 16 = 47.
    const double height =
        std::ceil(textediting::textHeight(text_, style(), wrapWidth())) + textInset_.top + textInset_.bottom;
    View::performWithoutAnimation([&] { content_->setFrame(Rect(0, 0, bounds().width(), height)); });
    setContentSize({bounds().width(), height});
    content_->setNeedsDisplay();
}

// Puts the caret after the last byte. Unlike replace(), this neither asks the delegate nor reports
// a change to it or to the notification centre.
void TextView::setText(std::string text) {
    text_ = std::move(text);
    caret_ = text_.size();
    textDidChange();
}

// A null font selects the 12-point system font, so font_ is not left empty.
void TextView::setFont(FontRef font) {
    font_ = font ? std::move(font) : Font::systemFont(12);
    textDidChange();
}

void TextView::setTextColor(const Color& color) {
    textColor_ = color;
    if (content_) content_->setNeedsDisplay();
}

// Alignment shifts lines sideways without moving the line breaks, so a repaint is enough and
// nothing is measured again.
void TextView::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    if (content_) content_->setNeedsDisplay();
}

void TextView::setEditable(bool editable) {
    editable_ = editable;
    if (!editable && isFirstResponder()) resignFirstResponder();
}

void TextView::setTextContainerInset(const EdgeInsets& insets) {
    textInset_ = insets;
    textDidChange();
}

// The caret is painted together with the text, so moving it means repainting the child.
void TextView::caretDidChange() {
    if (content_) content_->setNeedsDisplay();
    if (auto d = textViewDelegate()) d->textViewDidChangeSelection(*this);
}

Rect TextView::caretRect() const {
    Rect r = textediting::caretRect(text_, style(), wrapWidth(), caret_);
    return r.offsetBy(textInset_.left, textInset_.top);
}

void TextView::scrollCaretToVisible(bool animated) {
    const Rect caret = caretRect();
    scrollRectToVisible(Rect(caret.minX(), caret.minY(), 1, caret.height()), animated);
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    install();
    // Only a new width changes the wrapping. Comparing with the child's width keeps layout passes
    // caused by scrolling or a new height from measuring the text again.
    if (content_ && !nearlyEqual(content_->frame().width(), bounds().width())) textDidChange();
}

// The delegate can refuse before any state changes; the keyboard, the delegate and the observers
// hear of it only once the base class has accepted. A view that is already editing returns true
// without repeating those calls.
bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto d = textViewDelegate())
        if (!d->textViewShouldBeginEditing(*this)) return false;
    if (!ScrollView::becomeFirstResponder()) return false;
    install();
    if (content_) content_->setNeedsDisplay();
    keyboard::textInputDidBeginEditing();
    if (auto d = textViewDelegate()) d->textViewDidBeginEditing(*this);
    NotificationCenter::defaultCenter().post(kTextViewTextDidBeginEditingNotification, this);
    return true;
}

// Mirrors becomeFirstResponder(): a refusal by the delegate leaves editing as it was, and the
// keyboard's end call matches its begin call.
bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (auto d = textViewDelegate())
        if (!d->textViewShouldEndEditing(*this)) return false;
    ScrollView::resignFirstResponder();
    if (content_) content_->setNeedsDisplay();
    keyboard::textInputDidEndEditing();
    if (auto d = textViewDelegate()) d->textViewDidEndEditing(*this);
    NotificationCenter::defaultCenter().post(kTextViewTextDidEndEditingNotification, this);
    return true;
}

// The delegate is asked while the old text still stands. The text is measured before scrolling
// because the content size must already cover the caret's new line.
void TextView::replace(TextRange range, const std::string& replacement) {
    if (auto d = textViewDelegate())
        if (!d->textViewShouldChangeTextInRange(*this, range, replacement)) return;
    replaceText(range, replacement);
    textDidChange();
    scrollCaretToVisible(false);
    if (auto d = textViewDelegate()) d->textViewDidChange(*this);
    NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, this);
}

void TextView::insertText(const std::string& text) {
    if (!isFirstResponder()) return;
    // The empty range makes this a pure insertion. Only a lone "\r" becomes a line break; one
    // inside a longer string is kept.
    replace({caret_, 0}, text == "\r" ? "\n" : text);
}

bool TextView::handleOwnKey(Key key) {
    const Rect caret = caretRect();
    auto moveTo = [this](size_t index) {
        setCaretIndex(index);
        scrollCaretToVisible(false);
    };
    // Finds the index one line away by aiming at the caret's middle plus or minus its height, in
    // text coordinates. For a caret 14 high on the first line the middle is 7: up gives -7, hence
    // index 0, and down gives 21, inside the second line.
    auto lineIndex = [&](double dy) {
        const Point p{caret.minX() - textInset_.left, caret.midY() - textInset_.top + dy};
        if (p.y < 0) return size_t(0);
        return textediting::indexForPoint(text_, style(), wrapWidth(), p);
    };
    switch (key) {
    case Key::Up:
        moveTo(lineIndex(-caret.height()));
        return true;
    case Key::Down: {
        const double bottom = textediting::textHeight(text_, style(), wrapWidth());
        // On the last line Down goes to the end of the text. The tolerance of 1 absorbs rounding:
        // with a text height of 28, a caret bottom of 27 or more counts as the last line.
        moveTo(caret.maxY() - textInset_.top >= bottom - 1 ? text_.size() : lineIndex(caret.height()));
        return true;
    }
    case Key::Tab:
        insertText("	");
        return true;
    default:
        return false;
    }
}

void TextView::touchesBegan(const TouchSet& touches, const Event& event) {
    // A touch that only stopped a moving scroll must not start editing or move the caret.
    tapStarted_ = !takeTouchThatStoppedScrolling();
    ScrollView::touchesBegan(touches, event);
}

void TextView::touchesEnded(const TouchSet& touches, const Event& event) {
    if (tapStarted_ && editable_ && !touches.empty()) {
        const Point p = touches.front()->locationInView(this);
        // Also true when already editing, so a second tap just moves the caret; if the delegate
        // refuses, the caret stays put.
        if (becomeFirstResponder()) {
            const Point inText{p.x - textInset_.left, p.y - textInset_.top};
            setCaretIndex(textediting::indexForPoint(text_, style(), wrapWidth(), inText));
        }
    }
    tapStarted_ = false;
    ScrollView::touchesEnded(touches, event);
}

void TextView::touchesCancelled(const TouchSet& touches, const Event& event) {
    tapStarted_ = false;
    ScrollView::touchesCancelled(touches, event);
}

std::string TextView::fallbackAccessibilityValue() const {
    return text_;
}

AccessibilityTraits TextView::fallbackAccessibilityTraits() const {
    return editable_ ? AccessibilityTrait::None : AccessibilityTrait::StaticText;
}

}  // namespace platform::ui
