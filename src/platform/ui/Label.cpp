/*
 * Draws a styled text and works out its size and place. Setters store a property and mark the
 * layer for redrawing; several return early when nothing changes, which saves a redraw. Measuring
 * and drawing both start from textStyle(), so they agree on font, lines and colour. draw() finds
 * the displayed size first, then the text's rectangle at that size, then hands both to the
 * context.
 */
#include "platform/ui/Label.h"

#include <cmath>

#include "platform/ui/GraphicsContext.h"

namespace platform::ui {

Label::Label(const Rect& frame) : View(frame), font_(Font::systemFont(Font::labelFontSize())) {
    setUserInteractionEnabled(false);
    setDrawsContent(true);
    // Redrawn, not stretched, when the bounds change size.
    setContentMode(ContentMode::Redraw);
}

void Label::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    setNeedsDisplay();
}

void Label::setFont(FontRef font) {
    font_ = font ? std::move(font) : Font::systemFont(Font::labelFontSize());
    setNeedsDisplay();
}

void Label::setTextColor(const Color& color) {
    if (color == textColor_) return;
    textColor_ = color;
    setNeedsDisplay();
}

void Label::setHighlightedTextColor(std::optional<Color> color) {
    highlightedTextColor_ = color;
    setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void Label::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    lineBreakMode_ = mode;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    // Negative counts become 0, which means no limit.
    numberOfLines_ = std::max(0, lines);
    setNeedsDisplay();
}

void Label::setShadowColor(std::optional<Color> color) {
    shadowColor_ = color;
    setNeedsDisplay();
}

void Label::setShadowOffset(Size offset) {
    shadowOffset_ = offset;
    setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    adjustsFontSize_ = adjusts;
    setNeedsDisplay();
}

void Label::setMinimumFontSize(double size) {
    minimumFontSize_ = size;
    setNeedsDisplay();
}

void Label::setMinimumScaleFactor(double factor) {
    minimumScaleFactor_ = factor;
    setNeedsDisplay();
}

void Label::setBaselineAdjustment(BaselineAdjustment adjustment) {
    baselineAdjustment_ = adjustment;
    setNeedsDisplay();
}

void Label::setTextInsets(const EdgeInsets& insets) {
    if (insets == textInsets_) return;
    textInsets_ = insets;
    setNeedsDisplay();
}

// The order of the colour rules matters: disabled comes last and so wins over highlighted. The
// grey keeps the alpha of the normal text colour, not that of the highlighted one.
TextStyle Label::textStyle() const {
    TextStyle style;
    style.font = font_;
    style.color = textColor_;
    if (highlighted_ && highlightedTextColor_) style.color = *highlightedTextColor_;
    if (!enabled_) style.color = Color::white(0.56, textColor_.alpha);
    style.alignment = alignment_;
    style.lineBreakMode = lineBreakMode_;
    style.numberOfLines = numberOfLines_;
    if (shadowColor_) style.shadowColor = *shadowColor_;
    style.shadowOffset = shadowOffset_;
    return style;
}

double Label::displayedFontSize() const {
    const double size = font_->pointSize();
    if (!adjustsFontSize_ || text_.empty()) return size;
    double minimum = minimumFontSize_;
    // An explicit minimum size goes before the scale factor. With a 17-point font and a factor of
    // 0.5 the minimum is 8.5; with neither set it is the full size, and nothing shrinks.
    if (minimum <= 0) minimum = minimumScaleFactor_ > 0 ? size * minimumScaleFactor_ : size;
    if (minimum >= size) return size;
    return fittingFontSize(text_, textStyle(), insetRect(bounds(), textInsets_).size, minimum);
}

bool Label::isTextCutShort() const {
    if (text_.empty()) return false;
    return !textFitsAtSize(text_, textStyle(), insetRect(bounds(), textInsets_).size, displayedFontSize());
}

Rect Label::textRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds, displayedFontSize()); }

// The height is measured at the given size, so the caller must draw at that size too. A
// 20-point-high text in bounds 44 high starts 12 below their top.
Rect Label::textRectForBounds(const Rect& bounds, double size) const {
    TextStyle style = textStyle();
    if (size != font_->pointSize()) style.font = font_->withSize(size);
    const Size text = measureText(text_, style, bounds.size.width);
    // Vertically centred; a text taller than the bounds starts at their top.
    const double y = bounds.origin.y + std::max(0.0, (bounds.size.height - text.height) / 2);
    return Rect(bounds.origin.x, y, bounds.size.width, text.height);
}

Size Label::sizeThatFits(Size size) const {
    if (text_.empty()) return {0, 0};
    const double sides = textInsets_.left + textInsets_.right;
    // A width of 0 stands for no limit: for a single line, and when the offered width leaves
    // nothing beside the insets. Offered 100 with insets of 8 on both sides, the text is measured
    // at 84.
    const double width = numberOfLines_ == 1 ? 0 : (size.width > sides ? size.width - sides : 0);
    const Size text = measureText(text_, textStyle(), width);
    // Rounded up so that the text still fits at whole points: 41.2 becomes 42.
    return {std::ceil(text.width + sides),
            std::ceil(text.height + textInsets_.top + textInsets_.bottom)};
}

void Label::draw(GraphicsContext& context, const Rect&) {
    if (text_.empty()) return;
    TextStyle style = textStyle();
    // Found once and passed on, because finding it may measure the text again.
    const double size = displayedFontSize();
    if (size != font_->pointSize()) style.font = font_->withSize(size);
    context.drawText(text_, textRectForBounds(insetRect(bounds(), textInsets_), size), style);
}

}  // namespace platform::ui
