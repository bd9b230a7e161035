/*
 * Lays out, draws and hit-tests a label's attributed text. Setting a text stores it, finds its
 * links and marks the layout stale; the framesetter is rebuilt only when a size, a drawing or a
 * hit test next asks for it. Measuring, drawing and touch lookup share that cached framesetter and
 * one text rectangle, and positions inside a frame count upwards from its bottom while the context
 * counts downwards. Touches swap in a temporarily restyled text for the pressed link and put the
 * earlier text back before the delegate is told.
 */
#include "sdk/feedback/BITAttributedLabel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/base/MainThread.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Touch.h"

using namespace platform::ui;

namespace {

// Several wrapped lines need more width than one measured line: π/e.
constexpr double kWrappedWidthFactor = 1.1557273497909217;
constexpr const char* kTruncationToken = "\xE2\x80\xA6";

// Reports the byte length of a line break at the end of the text, so the caller can pass the
// length straight to deleteCharacters. Without a break, length is 0 and the result false.
bool isNewline(const std::string& text, size_t& length) {
    // The last character of a line, when it is a line break.
    length = 0;
    // Needed before back(), which has no defined result on an empty string. The size checks below
    // serve the same end: size() - 3 on a shorter text would wrap round and make compare throw.
    if (text.empty()) return false;
    const char last = text.back();
    if (last == '\n' || last == '\r' || last == '\v' || last == '\f') length = 1;
    else if (text.size() >= 3 && (text.compare(text.size() - 3, 3, "\xE2\x80\xA8") == 0 ||
                                  text.compare(text.size() - 3, 3, "\xE2\x80\xA9") == 0))
        length = 3;
    else if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\xC2\x85") == 0)
        length = 2;
    return length > 0;
}

}  // namespace

BITAttributedLabel::BITAttributedLabel(const Rect& frame) : Label(frame) {
    // Detection starts switched off and no detector is built, so a text set now gets only the
    // links that are added by hand.
    setDataDetectorTypes(0);
    links_.clear();
    // These styles are merged into the text at the moment a link is added, so replacing them later
    // affects only links added after that. The active style is merged at touch time instead.
    linkAttributes_ = {{kForegroundColorAttributeName, Color::rgba(0, 0, 1)}, {kUnderlineStyleAttributeName, true}};
    activeLinkAttributes_ = {{kForegroundColorAttributeName, Color::rgba(1, 0, 0)},
                             {kUnderlineStyleAttributeName, false}};
    textInsets_ = {};
    setUserInteractionEnabled(true);
    setMultipleTouchEnabled(false);
}

// --- Text -------------------------------------------------------------------

Attributes BITAttributedLabel::labelTextAttributes() const {
    ParagraphStyle style;
    switch (textAlignment()) {
    case TextAlignment::Left:
        style.alignment = TextAlignment::Left;
        break;
    case TextAlignment::Center:
        style.alignment = TextAlignment::Center;
        break;
    case TextAlignment::Right:
        style.alignment = TextAlignment::Right;
        break;
    default:
        style.alignment = TextAlignment::Natural;
    }
    const int mode = int(lineBreakMode());
    // With several lines, or with no limit, the paragraph itself has to wrap by words;
    // drawFramesetter then applies a truncating mode to the last visible line. For example, three
    // lines with mode 4 give a word-wrapped style here, and only the third line is cut. A single
    // line keeps the label's mode as long as it lies between 0 and 5.
    style.lineBreakMode = numberOfLines() == 1 && mode >= 0 && mode <= 5 ? lineBreakMode() : LineBreakMode::WordWrap;
    style.lineSpacing = leading_;
    // Takes the part of the line height not covered by ascender and descender: a line height of
    // 20, an ascender of 15 and a descender of -4 give 1.
    style.lineSpacingAdjustment = font()->lineHeight() - font()->ascender() + font()->descender();
    style.lineHeightMultiple = lineHeightMultiple_;
    // The first line carries both the inset and the extra indent, the following lines only the
    // inset: an indent of 10 with a left inset of 5 starts the first line at 15 and the rest at 5.
    style.firstLineHeadIndent = firstLineIndent_ + textInsets_.left;
    style.paragraphSpacingBefore = textInsets_.top;
    style.paragraphSpacing = textInsets_.bottom;
    style.headIndent = textInsets_.left;
    style.tailIndent = textInsets_.right;
    return {{kFontAttributeName, AttributeFont{Font::withName(font()->fontName(), font()->pointSize())}},
            {kForegroundColorAttributeName, textColor()},
            {kParagraphStyleAttributeName, style}};
}

void BITAttributedLabel::setText(const std::string& text) {
    setTextAfterInheritingLabelAttributes(AttributedString(text));
}

void BITAttributedLabel::setTextAfterInheritingLabelAttributes(const AttributedString& text, const Configure& block) {
    AttributedString mutableText = text;
    mutableText.addAttributes(labelTextAttributes(), {0, mutableText.length()});
    if (block) mutableText = block(std::move(mutableText));
    // The explicit optional picks the overload that keeps attributes. Passing a plain string here
    // would lead back into this method.
    setText(std::optional<AttributedString>(mutableText));
}

void BITAttributedLabel::setText(const std::optional<AttributedString>& text) {
    // An attributed text keeps its own attributes: shrinking to fit sets a
    // text of smaller fonts this way and must not have them replaced.
    setAttributedText(text);
    // The old ranges index into the previous text, so they have to go before the new text can be
    // hit-tested. This drops links added by hand as well, so those must be added after the text is
    // set.
    links_.clear();
    if (dataDetectorTypes_ != 0 && attributedText_ && text) {
        // Detection finishes before the first link is added. That order matters, because adding a
        // link replaces attributedText_, whose string the detector reads.
        for (auto& result : detectedLinksInString(attributedText_->string(), {0, text->length()}))
            addLinkWithTextCheckingResult(std::make_shared<const TextCheckingResult>(std::move(result)));
    }
    // The base label is given the bare characters of the same text. The qualified name is
    // required: an unqualified call would pick this class's string overload and start over.
    Label::setText(attributedText_ ? attributedText_->string() : std::string());
}

// Stores the text and drops the layout, but leaves links_ and the base label's string alone. Link
// styling and the pressed state use it for that reason, since they change attributes and not
// characters.
void BITAttributedLabel::setAttributedText(const std::optional<AttributedString>& text) {
    // An equal text keeps its cached layout, which makes repeated calls cheap while a finger moves
    // within one link. Clearing the text is not caught here, because both sides must hold a value.
    if (text && attributedText_ && *text == *attributedText_) return;
    attributedText_ = text;
    setNeedsFramesetter();
}

// Marks the layout stale without rebuilding it, so adding ten links in a row costs a single
// rebuild at the next framesetter() call. The rendered text is dropped at once because the new
// framesetter will be made from it. Any change to attributedText_ or to a colour baked into the
// rendered text has to come through here.
void BITAttributedLabel::setNeedsFramesetter() {
    renderedAttributedText_.reset();
    needsFramesetter_ = true;
}

void BITAttributedLabel::setTextColor(const Color& color) {
    const Color previous = textColor();
    Label::setTextColor(color);
    // The text colour is baked into the rendered text for runs that follow the context, so a real
    // change has to discard the layout. Setting the same colour again costs nothing.
    if (!(color == previous)) {
        setNeedsFramesetter();
        setNeedsDisplay();
    }
}

void BITAttributedLabel::setHighlighted(bool highlighted) {
    Label::setHighlighted(highlighted);
    // A redraw is enough here: drawTextInRect chooses between the normal and the highlighted
    // framesetter each time it runs.
    setNeedsDisplay();
}

void BITAttributedLabel::setVerticalAlignment(int alignment) {
    verticalAlignment_ = alignment;
    setNeedsDisplay();
}

void BITAttributedLabel::setShadowRadius(double radius) {
    shadowRadius_ = radius;
    setNeedsDisplay();
}

// Resolves runs marked as taking their colour from the context into runs with the label's current
// text colour, and caches the result. The returned reference points into that cache, so it must
// not be kept across a call that changes the text or its colour. With no text set, the result is
// an empty string.
const AttributedString& BITAttributedLabel::renderedAttributedText() {
    if (!renderedAttributedText_) {
        AttributedString rendered = attributedText_.value_or(AttributedString());
        const Color color = textColor();
        // The ranges are collected first and changed afterwards, so the text isn't modified while
        // it is being enumerated.
        std::vector<CharRange> fromContext;
        rendered.enumerateAttribute(kForegroundColorFromContextAttributeName, [&](CharRange range, const AttributeValue* v) {
            if (v && std::holds_alternative<bool>(*v) && std::get<bool>(*v)) fromContext.push_back(range);
        });
        for (CharRange range : fromContext) {
            rendered.addAttribute(kForegroundColorAttributeName, color, range);
            rendered.removeAttribute(kForegroundColorFromContextAttributeName, range);
        }
        renderedAttributedText_ = std::move(rendered);
    }
    return *renderedAttributedText_;
}

// Returns the cached layout, rebuilding it first if it was marked stale. The caller gets shared
// ownership, so a framesetter in use survives a later rebuild. A framesetter exists only once a
// text has been set, which is why callers check attributedText_ first.
std::shared_ptr<TextFramesetter> BITAttributedLabel::framesetter() {
    if (needsFramesetter_) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        framesetter_.reset();
        // The highlighted layout comes from the same text and becomes stale with it. It is only
        // dropped here; drawTextInRect makes a new one when a highlighted label is next drawn.
        highlightFramesetter_.reset();
        framesetter_ = std::make_shared<TextFramesetter>(renderedAttributedText());
        needsFramesetter_ = false;
    }
    return framesetter_;
}

// --- Links ------------------------------------------------------------------

void BITAttributedLabel::setDataDetectorTypes(uint64_t types) {
    dataDetectorTypes_ = types;
    // An earlier detector may stay in place, but setText checks the stored types first and so
    // doesn't run it when they are 0.
    if (types == 0) return;
    // Translates the view's bits into the detector's own types, leaving out bits with no
    // counterpart below. For example, 3 is phone number (1) plus link (2) and asks for those two
    // types.
    uint64_t checking = 0;
    if (types & kDataDetectorPhoneNumber) checking |= uint64_t(TextCheckingType::PhoneNumber);
    if (types & kDataDetectorLink) checking |= uint64_t(TextCheckingType::Link);
    if (types & kDataDetectorAddress) checking |= uint64_t(TextCheckingType::Address);
    if (types & kDataDetectorCalendarEvent) checking |= uint64_t(TextCheckingType::Date);
    dataDetector_.emplace(checking);
}

std::vector<TextCheckingResult> BITAttributedLabel::detectedLinksInString(const std::string& text,
                                                                          CharRange range) const {
    if (!dataDetector_) return {};
    return dataDetector_->matches(text, range);
}

// Registers a link and, if attributes are given, merges them into its range. Without attributes,
// or before a text is set, the link is still recorded but nothing is restyled. The result must not
// be null, since later lookups dereference each entry.
void BITAttributedLabel::addLinkWithTextCheckingResult(const BITTextCheckingResultRef& result,
                                                       const std::optional<Attributes>& attributes) {
    links_.push_back(result);
    if (attributes && attributedText_) {
        // Works on a copy and hands it back through setAttributedText, so that the change is
        // noticed and the layout is marked stale.
        AttributedString text = *attributedText_;
        text.addAttributes(*attributes, result->range);
        setAttributedText(text);
    }
}

void BITAttributedLabel::addLinkWithTextCheckingResult(const BITTextCheckingResultRef& result) {
    addLinkWithTextCheckingResult(result, linkAttributes_);
}

void BITAttributedLabel::addLinkToURL(const std::string& url, CharRange range) {
    TextCheckingResult r{.type = TextCheckingType::Link, .range = range, .url = url};
    addLinkWithTextCheckingResult(std::make_shared<const TextCheckingResult>(r));
}

void BITAttributedLabel::addLinkToAddress(const std::map<std::string, std::string>& components, CharRange range) {
    TextCheckingResult r{.type = TextCheckingType::Address, .range = range};
    r.components = components;
    addLinkWithTextCheckingResult(std::make_shared<const TextCheckingResult>(r));
}

void BITAttributedLabel::addLinkToPhoneNumber(const std::string& number, CharRange range) {
    TextCheckingResult r{.type = TextCheckingType::PhoneNumber, .range = range, .phoneNumber = number};
    addLinkWithTextCheckingResult(std::make_shared<const TextCheckingResult>(r));
}

void BITAttributedLabel::addLinkToDate(platform::Date date, CharRange range) {
    TextCheckingResult r{.type = TextCheckingType::Date, .range = range};
    r.date = date;
    addLinkWithTextCheckingResult(std::make_shared<const TextCheckingResult>(r));
}

void BITAttributedLabel::addLinkToDate(platform::Date date, const std::string& timeZone, double duration,
                                       CharRange range) {
    TextCheckingResult r{.type = TextCheckingType::Date, .range = range};
    r.date = date;
    r.timeZone = timeZone;
    r.duration = duration;
    addLinkWithTextCheckingResult(std::make_shared<const TextCheckingResult>(r));
}

// Returns the first link whose range holds the index, so where ranges overlap the one added
// earlier wins.
BITTextCheckingResultRef BITAttributedLabel::linkAtCharacterIndex(int64_t index) const {
    for (const auto& link : links_) {
        // Signed arithmetic keeps an empty range harmless: location 0 with length 0 ends at -1 and
        // matches no index, where unsigned values would wrap to a huge end. A link at 5 with
        // length 3 covers 5 to 7.
        const int64_t location = int64_t(link->range.location), length = int64_t(link->range.length);
        if (location <= index && index <= location + length - 1) return link;
    }
    return nullptr;
}

// Maps a point in the label to a text index by laying out the text in the same rectangle that
// drawing uses for the label's bounds. Points outside the text, between lines or beside a line
// give kNotFound.
int64_t BITAttributedLabel::characterIndexAtPoint(Point point) {
    if (!bounds().contains(point) || !attributedText_) return kNotFound;
    const Rect textRect = textRectForBounds(bounds(), numberOfLines());
    if (!textRect.contains(point)) return kNotFound;
    const auto frame = framesetter()->createFrame({0, attributedText_->length()}, textRect);
    if (!frame) return kNotFound;
    const double x = point.x - textRect.origin.x;
    // Flips the point into the frame's upward direction. With a text rectangle at y 10 and 40
    // high, a touch at y 15 becomes 35; a line at 30 with ascent 8 and descent 3 spans 27 to 38
    // and so contains it.
    const double y = textRect.size.height - (point.y - textRect.origin.y);
    const auto& lines = frame->lines();
    // Lines beyond the label's limit are laid out but not drawn, so they must not react to touches
    // either.
    const size_t n = numberOfLines() > 0 ? std::min(size_t(numberOfLines()), lines.size()) : lines.size();
    for (size_t i = 0; i < n; ++i) {
        const TextLine& line = lines[i];
        // Lines run from top to bottom. A point above this line's top was not matched by an
        // earlier line and cannot lie on a lower one, so the search can stop.
        if (y > std::ceil(line.origin.y + line.ascent)) return kNotFound;
        if (y >= std::floor(line.origin.y - line.descent) && line.origin.x <= x && x <= line.origin.x + line.width)
            return frame->stringIndexForPosition(i, {x - line.origin.x, y - line.origin.y});
    }
    return kNotFound;
}

BITTextCheckingResultRef BITAttributedLabel::linkAtPoint(Point point) {
    return linkAtCharacterIndex(characterIndexAtPoint(point));
}

// Switches the pressed look of a link on or off by replacing the whole text. With no active
// attributes there is nothing to show, and the text is left untouched.
void BITAttributedLabel::setLinkActive(bool active, const BITTextCheckingResultRef& result) {
    if (!result || activeLinkAttributes_.empty()) return;
    if (active) {
        // The normal text is saved only on the first activation. Saving again on a later move
        // would store the pressed look as the normal one, and the link would stay highlighted
        // after release.
        if (!inactiveAttributedText_) inactiveAttributedText_ = attributedText_;
        AttributedString text = inactiveAttributedText_.value_or(AttributedString());
        text.addAttributes(activeLinkAttributes_, result->range);
        setAttributedText(text);
        setNeedsDisplay();
    } else if (inactiveAttributedText_) {
        setAttributedText(inactiveAttributedText_);
        inactiveAttributedText_.reset();
        setNeedsDisplay();
    }
}

// --- Touches ----------------------------------------------------------------

Point BITAttributedLabel::touchLocation(const TouchSet& touches) const {
    // Only the first touch counts, in keeping with multiple touch being turned off in the
    // constructor.
    return touches.empty() ? Point() : touches.front()->locationInView(this);
}

void BITAttributedLabel::touchesBegan(const TouchSet& touches, const Event& event) {
    activeLink_ = linkAtPoint(touchLocation(touches));
    // A touch that starts on a link is kept by the label; other touches go on to the base class.
    // The later touch methods make the same choice by testing activeLink_.
    if (activeLink_) setLinkActive(true, activeLink_);
    else Label::touchesBegan(touches, event);
}

void BITAttributedLabel::touchesMoved(const TouchSet& touches, const Event& event) {
    if (!activeLink_) return Label::touchesMoved(touches, event);
    // Sliding off the link restores the normal look but keeps activeLink_, so sliding back
    // highlights it again. The comparison is by pointer: a different link with the same URL does
    // not count as the same one.
    setLinkActive(linkAtPoint(touchLocation(touches)) == activeLink_, activeLink_);
}

void BITAttributedLabel::touchesEnded(const TouchSet& touches, const Event& event) {
    if (!activeLink_) return Label::touchesEnded(touches, event);
    if (linkAtPoint(touchLocation(touches)) != activeLink_) return;
    // The normal text is restored before the delegate is called, so the delegate doesn't see the
    // pressed styling.
    setLinkActive(false, activeLink_);
    auto delegate = delegate_.lock();
    if (!delegate) return;
    // Keep the result alive through the callback, whatever the delegate does to the label.
    const BITTextCheckingResultRef link = activeLink_;
    using D = BITAttributedLabelDelegate;
    // Each kind tries its own callback first, and a callback the delegate doesn't answer leads to
    // the general one after the switch. A date with a time zone has an extra step: zone and
    // duration first, then the plain date, then the whole result.
    switch (link->type) {
    case TextCheckingType::Date:
        if (link->timeZone && delegate->respondsToSelector(D::kDidSelectDateTimeZone))
            return delegate->attributedLabelDidSelectLinkWithDateTimeZone(*this, link->date.value_or(platform::Date{}),
                                                                          *link->timeZone, link->duration);
        if (delegate->respondsToSelector(D::kDidSelectDate))
            return delegate->attributedLabelDidSelectLinkWithDate(*this, link->date.value_or(platform::Date{}));
        break;
    case TextCheckingType::Address:
        if (delegate->respondsToSelector(D::kDidSelectAddress))
            return delegate->attributedLabelDidSelectLinkWithAddress(*this, link->components);
        break;
    case TextCheckingType::Link:
        if (delegate->respondsToSelector(D::kDidSelectURL))
            return delegate->attributedLabelDidSelectLinkWithURL(*this, link->url);
        break;
    case TextCheckingType::PhoneNumber:
        if (delegate->respondsToSelector(D::kDidSelectPhoneNumber))
            return delegate->attributedLabelDidSelectLinkWithPhoneNumber(*this, link->phoneNumber);
        break;
    }
    if (delegate->respondsToSelector(D::kDidSelectResult))
        delegate->attributedLabelDidSelectLinkWithTextCheckingResult(*this, *link);
}

void BITAttributedLabel::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (!activeLink_) return Label::touchesCancelled(touches, event);
    setLinkActive(false, activeLink_);
}

// --- Layout -----------------------------------------------------------------

Size BITAttributedLabel::suggestedSize(CharRange range, Size constraints) const {
    return const_cast<BITAttributedLabel*>(this)->framesetter()->suggestFrameSize(range, constraints);
}

// Finds where the text goes inside the bounds according to the vertical alignment. A text as tall
// as the bounds or taller gets the full bounds.
Rect BITAttributedLabel::textRectForBounds(const Rect& bounds, int lines) {
    if (!attributedText_) {
        (void)lines;
        return Label::textRectForBounds(bounds);
    }
    Rect textRect = bounds;
    const double textHeight =
        std::ceil(float(suggestedSize({0, attributedText_->length()}, bounds.size).height));
    if (textHeight < bounds.size.height) {
        const double heightChange = bounds.size.height - textHeight;
        double yOffset = 0, used = heightChange;
        switch (verticalAlignment_) {
        case Center:
            yOffset = std::floor(float(heightChange / 2));
            break;
        case Top:
            used = 0;
            break;
        case Bottom:
            yOffset = heightChange;
            break;
        default:
            break;
        }
        textRect.origin.y = bounds.origin.y + yOffset;
        // With bounds 100 high and text 40 high, 60 is left over. Center moves the top down by 30
        // and leaves a height of 100 - 60 + 30 = 70, which reaches the bottom edge of the bounds.
        // Top keeps the origin and the full 100.
        textRect.size.height = bounds.size.height - used + yOffset;
    }
    return textRect;
}

Size BITAttributedLabel::sizeThatFits(Size size) const {
    if (!attributedText_) return Label::sizeThatFits(size);
    CharRange rangeToSize{0, attributedText_->length()};
    Size constraints{size.width, DBL_MAX};
    // A single line is measured at its natural width and ignores the width passed in.
    // drawTextInRect relies on this to see whether the line is too wide.
    if (numberOfLines() == 1) constraints = {DBL_MAX, DBL_MAX};
    if (numberOfLines() > 1) {
        auto frame = const_cast<BITAttributedLabel*>(this)->framesetter()->createFrame(rangeToSize,
                                                                                      Rect(0, 0, size.width, DBL_MAX));
        if (!frame->lines().empty()) {
            // Finds the last line that will be shown, so that text cut off by the limit adds no
            // height. A limit of 2 on a text of five lines gives index 1, and the range then ends
            // where the second line ends.
            const size_t last = std::min(size_t(numberOfLines()), frame->lines().size()) - 1;
            rangeToSize = {0, frame->lines()[last].range.end()};
        }
    }
    const Size suggested = suggestedSize(rangeToSize, constraints);
    return {std::ceil(float(suggested.width)), std::ceil(float(suggested.height))};
}

// --- Drawing ----------------------------------------------------------------

void BITAttributedLabel::draw(GraphicsContext& context, const Rect& rect) {
    // Cleared before the check for a text, so that a plain drawing doesn't leave the previous
    // drawing's records behind. drawTextInRect clears them too because it can be called directly.
    drawnLines_.clear();
    drawnBoxes_.clear();
    drawnStrikes_.clear();
    if (!attributedText_) return Label::draw(context, rect);
    drawTextInRect(context, bounds());
}

// Draws in up to three stages: shrink the fonts if the text is too wide, draw the normal or
// highlighted version, then put the full-size text back.
void BITAttributedLabel::drawTextInRect(GraphicsContext& context, const Rect& rect) {
    if (!attributedText_) return Label::draw(context, rect);
    drawnLines_.clear();
    drawnBoxes_.clear();
    drawnStrikes_.clear();
    std::optional<AttributedString> savedText;
    if (adjustsFontSizeToFitWidth() && numberOfLines() > 0) {
        double textWidth = sizeThatFits({0, 0}).width;
        const double availableWidth = frame().size.width * numberOfLines();
        // With two lines of 160 there is room for 320. A measured width of 300 would seem to fit,
        // but the factor raises it to about 347, so the text is scaled by about 0.92.
        if (numberOfLines() >= 2 && lineBreakMode() == LineBreakMode::WordWrap) textWidth *= kWrappedWidthFactor;
        if (textWidth > availableWidth && textWidth > 0) {
            savedText = attributedText_;
            const float scale = float(availableWidth / textWidth);
            AttributedString smaller = *attributedText_;
            std::vector<std::pair<CharRange, FontRef>> fonts;
            smaller.enumerateAttribute(kFontAttributeName, [&](CharRange range, const AttributeValue* v) {
                if (v && std::holds_alternative<AttributeFont>(*v) && std::get<AttributeFont>(*v).font)
                    fonts.emplace_back(range, std::get<AttributeFont>(*v).font);
            });
            for (auto& [range, font] : fonts) {
                const double size = std::max(double(std::floor(float(font->pointSize()) * scale)), minimumFontSize());
                smaller.addAttribute(kFontAttributeName, AttributeFont{font->withSize(size)}, range);
            }
            setText(std::optional<AttributedString>(smaller));
        }
    }

    const CharRange textRange{0, attributedText_->length()};
    const Rect textRect = textRectForBounds(rect, numberOfLines());
    std::optional<Color> shadow;
    // A highlighted label is drawn without its shadow.
    if (shadowColor() && !isHighlighted()) shadow = shadowColor();
    if (highlightedTextColor() && isHighlighted()) {
        AttributedString highlighted = renderedAttributedText();
        // The highlight colour covers the whole text, link colours included. It goes into a copy,
        // so the cached normal text keeps its colours.
        highlighted.addAttribute(kForegroundColorAttributeName, *highlightedTextColor(), textRange);
        framesetter();  // rebuilds both when the text changed
        if (!highlightFramesetter_) highlightFramesetter_ = std::make_shared<TextFramesetter>(highlighted);
        drawFramesetter(*highlightFramesetter_, highlighted, textRange, textRect, context, shadow);
    } else {
        auto setter = framesetter();
        drawFramesetter(*setter, renderedAttributedText(), textRange, textRect, context, shadow);
    }
    // Puts the original sizes back, so the next drawing scales from them. Otherwise each drawing
    // would start from fonts that were already shrunk.
    if (savedText) setText(savedText);
}

void BITAttributedLabel::drawFramesetter(const TextFramesetter& framesetter, const AttributedString& text,
                                         CharRange range, const Rect& rect, GraphicsContext& context,
                                         const std::optional<Color>& shadow) {
    // The order gives the layers: boxes behind the glyphs, then the lines, and the strike-out
    // lines on top at the end.
    const auto frame = framesetter.createFrame(range, rect);
    drawBackground(*frame, rect, context);
    const auto& lines = frame->lines();
    const size_t n = numberOfLines() > 0 ? std::min(size_t(numberOfLines()), lines.size()) : lines.size();
    const int mode = int(lineBreakMode());
    const bool truncating = mode == 3 || mode == 4 || mode == 5;
    // Lines are placed from the frame's bottom (y up); the context's y grows downwards.
    auto baselineOf = [&](const TextLine& line) {
        // For a rectangle at y 10 and 40 high, a line whose origin is 30 above the frame's bottom
        // gets its baseline at 10 + 40 - 30 = 20.
        return Point{rect.origin.x + line.origin.x, rect.origin.y + rect.size.height - line.origin.y};
    };
    auto drawShadowed = [&](auto&& drawAt, Point baseline) {
        // Shadow copies come first so that the real glyphs cover them. A colour pointer asks for
        // glyphs in that single colour, while null keeps the colours of the runs.
        if (shadow) {
            const Size offset = shadowOffset();
            if (shadowRadius_ > 0) {
                // A soft shadow: the glyphs spread in a few faint copies.
                const Color faint = shadow->withAlpha(shadow->alpha * 0.35);
                // Each pair is a direction, scaled by half the radius. A radius of 4 puts copies 2
                // to the left, right, above and below the shadow's offset and one in the centre.
                const double spread[][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {0, 0}};
                for (const auto& s : spread)
                    drawAt(Point{baseline.x + offset.width + s[0] * shadowRadius_ / 2,
                                 baseline.y + offset.height + s[1] * shadowRadius_ / 2},
                           &faint);
            } else {
                drawAt(Point{baseline.x + offset.width, baseline.y + offset.height}, &*shadow);
            }
        }
        drawAt(baseline, nullptr);
    };
    for (size_t i = 0; i < n; ++i) {
        const TextLine& line = lines[i];
        const Point baseline = baselineOf(line);
        // Truncates only when text remains after the last visible line. The empty range at 0 is
        // excluded because the position computed below would wrap under zero.
        if (i == n - 1 && truncating && !(line.range.location == 0 && line.range.length == 0) &&
            line.range.end() < range.end()) {
            int truncationMode = mode;
            if (n != 1) truncationMode = 4;  // several lines: only the end of the last one is cut
            // The token takes its font and colour from the text near the cut. For a line at 10
            // with length 6, that is index 15 at the end, 10 at the start and 13 in the middle.
            size_t position = line.range.location + line.range.length - 1;
            TruncationType type = TruncationType::End;
            if (truncationMode == 3) {
                position = line.range.location;
                type = TruncationType::Start;
            } else if (truncationMode == 5) {
                position = line.range.location + line.range.length / 2;
                type = TruncationType::Middle;
            }
            const AttributedString token(kTruncationToken, text.attributesAt(position));
            AttributedString lastLineText = text.substring(line.range);
            size_t newline = 0;
            // A trailing break has to go first, or it would stand between the text and the token.
            // Appending the token then marks the line as cut even when its own text is short
            // enough to fit.
            if (isNewline(lastLineText.string(), newline))
                lastLineText.deleteCharacters({lastLineText.length() - newline, newline});
            lastLineText.append(token);
            const auto truncated = TextLineLayout(lastLineText).truncated(rect.size.width, type, token);
            drawShadowed([&](Point at, const Color* solid) { truncated->draw(context, at, solid); }, baseline);
            drawnLines_.push_back(truncated->text().string());
        } else {
            drawShadowed(
                [&](Point at, const Color* solid) {
                    if (solid) frame->drawLineShadow(context, i, at, *solid);
                    else frame->drawLine(context, i, at);
                },
                baseline);
            drawnLines_.push_back(text.substring(line.range).string());
        }
    }
    drawStrike(*frame, rect, context);
}

namespace {

// A run's box in the frame's space (y up): from its baseline's descent to its
// ascent, no wider than the line's inked glyphs.
Rect runBox(const Rect& rect, const TextLine& line, const TextRun& run) {
    // The x value already includes the rectangle's origin, while y is still measured from the
    // frame's bottom. That is why flipped() converts only y.
    return Rect(rect.origin.x + line.origin.x + run.offset, line.origin.y - run.descent,
                std::min(run.width, line.imageWidth), run.ascent + run.descent);
}

// The same box in the context's space (y down).
Rect flipped(const Rect& rect, const Rect& box) {
    // The box's top edge becomes its origin. In a rectangle at y 10 and 40 high, a box at 27 with
    // height 11 has its top 38 above the bottom and lands at 10 + 40 - 27 - 11 = 12.
    return Rect(box.origin.x, rect.origin.y + rect.size.height - box.origin.y - box.size.height, box.size.width,
                box.size.height);
}

}  // namespace

void BITAttributedLabel::drawBackground(const TextFrame& frame, const Rect& rect, GraphicsContext& context) {
    // Boxes sit where their glyphs are drawn (both from the text rectangle's edge).
    for (const TextLine& line : frame.lines()) {
        for (const TextRun& run : line.runs) {
            const auto stroke = attributeColor(run.attributes, kBITBackgroundStrokeColorAttributeName);
            const auto fill = attributeColor(run.attributes, kBITBackgroundFillColorAttributeName);
            if (!stroke && !fill) continue;
            const double radius = attributeNumber(run.attributes, kBITBackgroundCornerRadiusAttributeName).value_or(0);
            const double lineWidth = attributeNumber(run.attributes, kBITBackgroundLineWidthAttributeName).value_or(0);
            Rect box = runBox(rect, line, run);
            // Pads the run by 1 at each side and by 3 above and below, less the line width on
            // every edge. A 20 by 10 run becomes 22 by 16 with no line width and 20 by 14 with a
            // line width of 1.
            box = Rect(box.origin.x - 1 + lineWidth, box.origin.y - 3 + lineWidth, box.size.width + 2 - 2 * lineWidth,
                       box.size.height + 6 - 2 * lineWidth);
            const Rect shown = flipped(rect, box);
            drawnBoxes_.push_back(shown);
            if (fill) context.fillRoundedRect(shown, radius, *fill);
            if (stroke) context.strokeRoundedRect(shown, radius, 1.0, *stroke);
        }
    }
}

void BITAttributedLabel::drawStrike(const TextFrame& frame, const Rect& rect, GraphicsContext& context) {
    for (const TextLine& line : frame.lines()) {
        for (const TextRun& run : line.runs) {
            // A missing attribute and an explicit 0 both mean no strike-out.
            if (attributeNumber(run.attributes, kBITStrikeOutAttributeName).value_or(0) == 0) continue;
            const double superscript = attributeNumber(run.attributes, kSuperscriptAttributeName).value_or(0);
            Rect box = runBox(rect, line, run);
            if (superscript == -1) box.origin.y += 0.25 * run.ascent;
            else if (superscript == 1) box.origin.y += double(-0.47f) * run.ascent;
            // The colour comes from the laid-out run, so the line matches its glyphs, also in the
            // highlighted version.
            const Color color = attributeColor(run.attributes, kForegroundColorAttributeName).value_or(Color::black());
            // The thickness follows the label's own font, so runs of different sizes get equally
            // thick lines.
            const double width = underlineThickness(*Font::withName(font()->fontName(), font()->pointSize()));
            // The middle of the box is rounded to a whole unit before it is flipped. A box at 27
            // with height 11 has its middle at 32.5, which rounds to 33; in a rectangle at y 10
            // and 40 high the line is drawn at 17.
            const double yLine = std::round(float(box.origin.y + box.size.height * 0.5));
            const double y = rect.origin.y + rect.size.height - yLine;
            drawnStrikes_.push_back(y);
            context.strokeLine({box.origin.x, y}, {box.origin.x + box.size.width, y}, width, color);
        }
    }
}
