// Label: a view that draws a text in one font and colour, with an optional hard
// shadow; one line by default, truncated at the tail; vertically centred in its
// bounds (less its text insets, none by default). It can shrink its font to fit
// its width (adjustsFontSizeToFitWidth, down to minimumFontSize or, when that
// is 0, to minimumScaleFactor × the size).
//
// Its content is drawn by draw() into the layer's cached content and redrawn
// only when a property changes or the bounds change size. Labels take no touches
// by default.
//
// Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Text.h"
#include "platform/ui/View.h"

namespace platform::ui {

class Label : public View {
public:
    explicit Label(const Rect& frame = Rect());
    const char* className() const override { return "Label"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    // Never null: the system font at 17 points by default; null restores that.
    const FontRef& font() const { return font_; }
    void setFont(FontRef font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<Color> color);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    // A disabled label draws its text greyed.
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);
    // 0: as many lines as the text needs.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    // None: no shadow.
    std::optional<Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> color);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset);

    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double size);
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double factor);
    BaselineAdjustment baselineAdjustment() const { return baselineAdjustment_; }
    void setBaselineAdjustment(BaselineAdjustment adjustment);
    // Room kept free inside the bounds: the text is fitted and drawn within
    // the bounds less these (a subclass draws something around it there).
    const EdgeInsets& textInsets() const { return textInsets_; }
    void setTextInsets(const EdgeInsets& insets);

    // The style the text is drawn with now (colour after highlight and enabled).
    TextStyle textStyle() const;
    // The point size the text is drawn at in the current bounds (smaller than
    // the font's when it shrinks to fit).
    double displayedFontSize() const;
    // Whether the text does not fit into the bounds even at the displayed
    // size: lines are left out or truncated, or the text runs past the bounds.
    bool isTextCutShort() const;
    // Where the text is drawn within the bounds.
    Rect textRectForBounds(const Rect& bounds) const;

    Size sizeThatFits(Size size) const override;
    void draw(GraphicsContext& context, const Rect& rect) override;

private:
    // The same at a displayed size already found (finding it measures the text).
    Rect textRectForBounds(const Rect& bounds, double displayedSize) const;
    std::string text_;
    FontRef font_;
    Color textColor_ = Color::black();
    std::optional<Color> highlightedTextColor_;
    bool highlighted_ = false;
    bool enabled_ = true;
    TextAlignment alignment_ = TextAlignment::Natural;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
    int numberOfLines_ = 1;
    std::optional<Color> shadowColor_;
    Size shadowOffset_{0, -1};
    bool adjustsFontSize_ = false;
    double minimumFontSize_ = 0;
    double minimumScaleFactor_ = 0;
    BaselineAdjustment baselineAdjustment_ = BaselineAdjustment::AlignBaselines;
    EdgeInsets textInsets_;
};

}  // namespace platform::ui
