// The pango side of TextFramesetter: an attributed text becomes a PangoLayout
// with one attribute list; frames read its lines back in the text layout's
// terms (origins from the bottom, ranges with their line breaks).
#include "platform/ui/TextFramesetter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/render/PangoText.h"

namespace platform::ui {

namespace {

// Widths beyond this do not fit pango's units: such a constraint is no constraint.
constexpr double kUnbounded = 1e6;
// The text layout's font where a run names none.
constexpr double kDefaultFontSize = 12;

double points(int units) { return double(units) / PANGO_SCALE; }
// Rounds to the nearest unit rather than cutting off, so that lengths do not shrink on their way
// into Pango.
int units(double points) { return int(std::lround(points * PANGO_SCALE)); }
// Rounds to the nearest step: 0.5 gives 32768, and 1.0 stays at 65535.
guint16 channel(double c) { return guint16(std::clamp(c, 0.0, 1.0) * 65535 + 0.5); }

// Used both for the layout's attributes and for the run metrics in readLines, so that the two
// agree on the fallback font.
FontRef runFont(const Attributes& attributes) {
    FontRef font = attributeFont(attributes);
    return font ? font : Font::systemFont(kDefaultFontSize);
}

// The range counts bytes of the UTF-8 text, as Pango's indices do. The list owns the attribute
// afterwards.
void insert(PangoAttrList* list, PangoAttribute* attribute, CharRange range) {
    attribute->start_index = guint(range.location);
    attribute->end_index = guint(range.end());
    pango_attr_list_insert(list, attribute);
}

// Gives each run of the text its font and colour, and underline or rise where asked, over the
// run's own bytes. The caller owns the returned list and drops its reference once the layout has
// taken one.
PangoAttrList* attributeList(const AttributedString& text) {
    PangoAttrList* list = pango_attr_list_new();
    text.enumerateRuns([&](CharRange range, const Attributes& attributes) {
        const FontRef font = runFont(attributes);
        PangoFontDescription* description = render::newFontDescription(*font, font->pointSize());
        insert(list, pango_attr_font_desc_new(description), range);
        // The attribute holds a copy of the description.
        pango_font_description_free(description);
        const Color color = attributeColor(attributes, kForegroundColorAttributeName).value_or(Color::black());
        insert(list, pango_attr_foreground_new(channel(color.red), channel(color.green), channel(color.blue)), range);
        // Pango reads an alpha of 0 as "not set", which would draw a fully transparent text
        // opaque. The smallest value, 1 of 65535, stands in for it.
        insert(list, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(color.alpha))), range);
        if (attributeNumber(attributes, kUnderlineStyleAttributeName).value_or(0) != 0)
            insert(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), range);
        const double superscript = attributeNumber(attributes, kSuperscriptAttributeName).value_or(0);
        // Each step of superscript raises the text by a third of its size: 1 at 12 points is 4
        // points up, and a negative value lowers it.
        if (superscript != 0) insert(list, pango_attr_rise_new(units(superscript * font->pointSize() / 3)), range);
    });
    return list;
}

// The style at the first character governs the whole text; later paragraphs' own styles are not
// looked at. An empty text has no attributes to ask and takes the defaults.
ParagraphStyle paragraphOf(const AttributedString& text) {
    return text.length() ? attributeParagraphStyle(text.attributesAt(0)).value_or(ParagraphStyle{}) : ParagraphStyle{};
}

// A layout of the text wrapped within width; `xOffset` is where its lines' left
// edge sits (the head indent).
struct Laid {
    // An owned reference without a destructor behind it: whoever calls layOut must release it or
    // hand it on.
    PangoLayout* layout = nullptr;
    double xOffset = 0;
    // Pango is not told of this space; readLines adds it to the vertical place of each line.
    double topSpacing = 0;
};

// Sets text, attributes and paragraph style on a new layout. What Pango is not given, the head
// indent as an offset and the space before the paragraph, goes back in Laid for readLines to add.
Laid layOut(const AttributedString& text, double width) {
    Laid laid;
    laid.layout = pango_layout_new(render::threadPangoContext());
    PangoLayout* layout = laid.layout;
    pango_layout_set_text(layout, text.string().c_str(), int(text.length()));
    PangoAttrList* list = attributeList(text);
    pango_layout_set_attributes(layout, list);
    pango_attr_list_unref(list);

    const ParagraphStyle style = paragraphOf(text);
    laid.xOffset = style.headIndent;
    laid.topSpacing = style.paragraphSpacingBefore;
    // A positive tail indent is measured from the left edge, any other from the right. With a
    // width of 300 and a head indent of 20, a tail indent of 200 leaves min(280, 180) = 180, and
    // one of -30 leaves 250.
    double available = width - style.headIndent;
    if (style.tailIndent > 0) available = std::min(available, style.tailIndent - style.headIndent);
    else available += style.tailIndent;
    // Without a width set, lines end only at the text's own line breaks, and Pango aligns them
    // relative to the longest one.
    const bool wraps = style.lineBreakMode != LineBreakMode::Clip && width < kUnbounded;
    if (wraps) {
        // At least one point, because Pango takes a negative width as no wrapping at all.
        pango_layout_set_width(layout, units(std::max(1.0, available)));
        pango_layout_set_wrap(layout, style.lineBreakMode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_indent(layout, units(style.firstLineHeadIndent - style.headIndent));
    render::setLayoutAlignment(layout, style.alignment);
    // The multiple wins over the fixed spacing: Pango ignores the fixed one while a line spacing
    // factor is set.
    if (style.lineHeightMultiple > 0) pango_layout_set_line_spacing(layout, float(style.lineHeightMultiple));
    else pango_layout_set_spacing(layout, units(style.lineSpacing));
    return laid;
}

// A line's range grows over the line break that ends its paragraph.
size_t lineBreakLength(const std::string& text, size_t at) {
    // A carriage return with a line feed is one break of two bytes.
    if (at < text.size() && text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (at < text.size() && text[at] == '\n') return 1;
    // The separators U+2029 and U+2028 take three bytes in UTF-8. An `at` equal to the text's size
    // is allowed and matches nothing; a greater one would make compare throw.
    if (text.compare(at, 3, "\xE2\x80\xA9") == 0 || text.compare(at, 3, "\xE2\x80\xA8") == 0) return 3;
    return 0;
}

// The lines that fit into `height`, with their geometry.
std::vector<TextLine> readLines(const Laid& laid, const AttributedString& text, size_t base, double height,
                                bool atLeastOne = false) {
    std::vector<TextLine> lines;
    // Pango lays out an empty text as one blank line, which must not be reported as a line of the
    // text.
    if (text.length() == 0) return lines;
    PangoLayoutIter* iter = pango_layout_get_iter(laid.layout);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        PangoRectangle ink, logical;
        pango_layout_iter_get_line_extents(iter, &ink, &logical);
        // Pango's y grows downwards from the layout's top, and so do top, bottom and baseline
        // here.
        const double top = laid.topSpacing + points(logical.y);
        const double bottom = top + points(logical.height);
        if (bottom > height + 1e-6 && !(atLeastOne && lines.empty())) break;
        const double baseline = laid.topSpacing + points(pango_layout_iter_get_baseline(iter));
        TextLine out;
        const size_t start = size_t(line->start_index);
        size_t length = size_t(line->length);
        // Pango leaves the break out of the line. In "ab\ncd" the first line has length 2 and
        // grows to 3, so that it meets the next one, which starts at 3.
        length += lineBreakLength(text.string(), start + length);
        // Offsets in the layout start at 0; base moves them into the text the part was taken from.
        out.range = {base + start, length};
        // The origin counts upwards from the bottom of the height: a baseline 12 below the top of
        // a height of 100 gives y = 88.
        out.origin = {laid.xOffset + points(logical.x), height - baseline};
        out.width = points(logical.width);
        out.ascent = baseline - top;
        out.descent = bottom - baseline;
        out.imageWidth = points(ink.width);
        // One run per range of equal attributes within the line.
        const size_t contentEnd = start + size_t(line->length);
        // The x of a byte within the line. The line break has no place in Pango's line, so an
        // index from contentEnd on gives the line's full width, and a run that covers only the
        // break gets width 0.
        auto xAt = [&](size_t index) {
            if (index >= contentEnd) return out.width;
            int x = 0;
            pango_layout_line_index_to_x(line, int(index), FALSE, &x);
            return points(x);
        };
        text.enumerateRuns([&](CharRange range, const Attributes& attributes) {
            const size_t s = std::max(range.location, start), e = std::min(range.end(), start + length);
            if (s >= e) return;
            const FontRef font = runFont(attributes);
            TextRun run;
            run.range = {base + s, e - s};
            run.attributes = attributes;
            run.offset = xAt(s);
            // In right-to-left text x falls as the index grows; the width is kept from going
            // negative.
            run.width = std::max(0.0, xAt(e) - run.offset);
            run.ascent = font->ascender();
            // The sign is turned so that a descender below the baseline, given as a negative
            // number, becomes a positive descent like the line's.
            run.descent = -font->descender();
            out.runs.push_back(std::move(run));
        });
        lines.push_back(std::move(out));
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return lines;
}

// Draws one line with the left end of its baseline at the given point. With a solid colour the
// glyphs' outlines are filled in it and the runs' colours play no part; without one, Pango draws
// each run in its own colour.
void showLine(cairo_t* cr, PangoLayoutLine* line, Point baseline, const Color* solid) {
    cairo_save(cr);
    cairo_move_to(cr, baseline.x, baseline.y);
    if (solid) {
        cairo_set_source_rgba(cr, solid->red, solid->green, solid->blue, solid->alpha);
        pango_cairo_layout_line_path(cr, line);
        cairo_fill(cr);
    } else {
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        pango_cairo_show_layout_line(cr, line);
    }
    cairo_restore(cr);
}

}  // namespace

struct TextFrame::Impl {
    PangoLayout* layout = nullptr;
    // Where the frame's part begins in the framesetter's text; added to offsets in the layout to
    // get offsets in the whole text.
    size_t base = 0;
    ~Impl() {
        if (layout) g_object_unref(layout);
    }
};

TextFrame::~TextFrame() = default;

TextFramesetter::TextFramesetter(AttributedString text) : text_(std::move(text)) {}

// Lays out the range as a text of its own, reads the lines that fit the constraints and measures
// their extent. The layout is dropped afterwards; createFrame makes its own.
Size TextFramesetter::suggestFrameSize(CharRange range, Size constraints) const {
    const AttributedString part = text_.substring(range);
    if (part.length() == 0) return {0, 0};
    Laid laid = layOut(part, constraints.width);
    const ParagraphStyle style = paragraphOf(part);
    // A text never measures as nothing: its first line counts even when it is higher than the constraint.
    const std::vector<TextLine> lines = readLines(laid, part, 0, std::min(constraints.height, 1e12), true);
    // The lines hold plain values and do not point into the layout, so it can go before they are
    // measured.
    g_object_unref(laid.layout);
    Size size{0, 0};
    // The origin's x is included, so indents and the shift from alignment count towards the width.
    for (const TextLine& line : lines) size.width = std::max(size.width, line.origin.x + line.width);
    if (!lines.empty()) {
        // Must be the same cap as the one passed to readLines, since the subtraction below undoes
        // it. It also keeps an infinite constraint finite, where infinity minus infinity would
        // give no number.
        const double height = std::min(constraints.height, 1e12);
        // Height less origin gives the last baseline from the top. With a height of 100, y = 73, a
        // descent of 3 and a paragraph spacing of 5, the result is 27 + 3 + 5 = 35.
        size.height = height - lines.back().origin.y + lines.back().descent + style.paragraphSpacing;
    }
    return size;
}

// Lays out the range at the rectangle's width and keeps the layout in the frame for later drawing
// and hit testing. Unlike suggestFrameSize it does not force a first line: when that one is higher
// than the rectangle, the frame has no lines.
std::shared_ptr<TextFrame> TextFramesetter::createFrame(CharRange range, const Rect& rect) const {
    const AttributedString part = text_.substring(range);
    std::shared_ptr<TextFrame> frame(new TextFrame());
    frame->impl_ = std::make_unique<TextFrame::Impl>();
    frame->rect_ = rect;
    Laid laid = layOut(part, rect.size.width);
    // The layout's reference passes to Impl, whose destructor releases it.
    frame->impl_->layout = laid.layout;
    frame->impl_->base = std::min(range.location, text_.length());
    frame->lines_ = readLines(laid, part, frame->impl_->base, rect.size.height);
    return frame;
}

int64_t TextFrame::stringIndexForPosition(size_t lineIndex, Point position) const {
    if (lineIndex >= lines_.size()) return kNotFound;
    PangoLayoutLine* line = pango_layout_get_line_readonly(impl_->layout, int(lineIndex));
    int index = 0, trailing = 0;
    // Only x counts, measured from the line's own left edge. Beyond either end Pango answers with
    // the character at that end.
    pango_layout_line_x_to_index(line, units(position.x), &index, &trailing);
    // The caret position nearest to the point: past the character when the
    // point lies in its trailing half.
    const char* text = pango_layout_get_text(impl_->layout);
    const char* at = text + index;
    // `trailing` counts characters, not bytes, so the step follows UTF-8: in "aé", index 1 with
    // trailing 1 gives byte 3. The terminating zero stops it at the end of the text.
    for (; trailing > 0 && *at; --trailing) at = g_utf8_next_char(at);
    return int64_t(impl_->base + size_t(at - text));
}

void TextFrame::drawLine(GraphicsContext& context, size_t lineIndex, Point baseline) const {
    // Checked against the lines that fitted; the layout itself may hold more.
    if (lineIndex >= lines_.size()) return;
    showLine(context.cairo(), pango_layout_get_line_readonly(impl_->layout, int(lineIndex)), baseline, nullptr);
}

// Fills the same line at the given point in one colour, so that a shadow does not take on the
// runs' colours.
void TextFrame::drawLineShadow(GraphicsContext& context, size_t lineIndex, Point baseline, const Color& color) const {
    if (lineIndex >= lines_.size()) return;
    showLine(context.cairo(), pango_layout_get_line_readonly(impl_->layout, int(lineIndex)), baseline, &color);
}

struct TextLineLayout::Impl {
    PangoLayout* layout = nullptr;
    ~Impl() {
        if (layout) g_object_unref(layout);
    }
};

TextLineLayout::TextLineLayout(const AttributedString& text) : text_(text), impl_(std::make_unique<Impl>()) {
    impl_->layout = pango_layout_new(render::threadPangoContext());
    pango_layout_set_text(impl_->layout, text_.string().c_str(), int(text_.length()));
    PangoAttrList* list = attributeList(text_);
    pango_layout_set_attributes(impl_->layout, list);
    pango_attr_list_unref(list);
    pango_layout_set_single_paragraph_mode(impl_->layout, TRUE);
}

TextLineLayout::~TextLineLayout() = default;

namespace {

// Character boundaries of a UTF-8 text, 0 and its length included.
std::vector<size_t> boundaries(const std::string& text) {
    std::vector<size_t> out{0};
    for (const char* p = text.c_str(); *p;) {
        p = g_utf8_next_char(p);
        out.push_back(size_t(p - text.c_str()));
    }
    return out;
}

}  // namespace

// Returns a new layout, leaving this one as it is. A text that fits is laid out again unchanged;
// otherwise a binary search finds how many characters can stay beside the token, laying out a
// candidate at each step.
std::unique_ptr<TextLineLayout> TextLineLayout::truncated(double width, TruncationType type,
                                                          const AttributedString& token) const {
    if (this->width() <= width) return std::make_unique<TextLineLayout>(text_);
    const std::vector<size_t> at = boundaries(text_.string());
    // The list has one entry more than there are characters: "aé" gives 0, 1, 3 and a count of 2.
    const size_t count = at.size() - 1;
    // The text that keeps `keep` characters beside the token.
    auto candidate = [&](size_t keep) {
        AttributedString out;
        // With 5 characters to keep, End keeps 5 in front, Middle 3 in front and 2 behind, and the
        // remaining type all 5 behind. Cutting at character boundaries keeps UTF-8 sequences
        // whole.
        const size_t head = type == TruncationType::End ? keep : type == TruncationType::Middle ? (keep + 1) / 2 : 0;
        const size_t tail = keep - head;
        out.append(text_.substring({0, at[head]}));
        out.append(token);
        out.append(text_.substring({at[count - tail], text_.length() - at[count - tail]}));
        return out;
    };
    // The most characters that still fit; widths grow with every one kept.
    size_t low = 0, high = count;
    while (low < high) {
        // Rounded up so that `low = mid` always moves on; with low 0 and high 1, rounding down
        // would try 0 for ever. If 4 of 10 characters fit, it tries 5, 2, 3 and 4.
        const size_t mid = (low + high + 1) / 2;
        if (TextLineLayout(candidate(mid)).width() <= width) low = mid;
        else high = mid - 1;
    }
    // When not even one character fits, low is 0 and the token stands alone, even if it is wider
    // than the width.
    auto out = std::make_unique<TextLineLayout>(candidate(low));
    out->truncated_ = true;
    return out;
}

double TextLineLayout::width() const {
    PangoRectangle logical;
    pango_layout_line_get_extents(pango_layout_get_line_readonly(impl_->layout, 0), nullptr, &logical);
    return points(logical.width);
}

void TextLineLayout::draw(GraphicsContext& context, Point baseline, const Color* solid) const {
    showLine(context.cairo(), pango_layout_get_line_readonly(impl_->layout, 0), baseline, solid);
}

}  // namespace platform::ui

namespace platform::ui {

// Asks Pango for the metrics of the font at its own size. No language is given, so the context's
// is used; both the metrics and the description belong to this function and are freed before it
// returns.
double underlineThickness(const Font& font) {
    PangoFontDescription* description = render::newFontDescription(font, font.pointSize());
    PangoFontMetrics* metrics = pango_context_get_metrics(render::threadPangoContext(), description, nullptr);
    const double thickness = points(pango_font_metrics_get_underline_thickness(metrics));
    pango_font_metrics_unref(metrics);
    pango_font_description_free(description);
    return thickness;
}

}  // namespace platform::ui
