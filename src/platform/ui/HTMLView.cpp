/*
 * Parses a small subset of HTML into a flat list of blocks, lays them out from top to bottom,
 * draws them and opens the links that are tapped. setHTML() runs the parser at once, but layout
 * waits until a height, a drawing or a hit test asks for it. Those three share one cached layout,
 * kept for a single width. Its entries point into document_.blocks, so the cache must be dropped
 * whenever the document changes, and also when the font size, link colour or padding does.
 */
#include "platform/ui/HTMLView.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/base/Utf8.h"
#include "platform/ui/Application.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Touch.h"
#include "platform/ui/render/RichTextLayout.h"

namespace platform::ui {

namespace {

// Works byte by byte, so the result has the same length as the input; attribute() and tag() depend
// on that when they search the lowered copy and cut from the original.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Entities that name no character become U+FFFD.
void appendUTF8(std::string& out, uint32_t code) {
    // Zero, surrogate halves and values past the last code point cannot stand for a character in
    // UTF-8 text.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    platform::appendUtf8(out, code);
}

// The entity at text[i] ('&'); appends its text and returns the length read,
// or 0 when it is none (the '&' then stands for itself).
size_t decodeEntity(const std::string& text, size_t i, std::string& out) {
    size_t semicolon = text.find(';', i);
    // Limits the name to nine characters, so a plain '&' in a sentence does not pair up with a
    // semicolon much further on.
    if (semicolon == std::string::npos || semicolon - i > 10) return 0;
    std::string name = text.substr(i + 1, semicolon - i - 1);
    static const std::pair<const char*, const char*> named[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
    for (auto [n, t] : named)
        if (name == n) {
            out += t;
            return semicolon - i + 1;
        }
    if (name.size() >= 2 && name[0] == '#') {
        bool hex = name[1] == 'x' || name[1] == 'X';
        std::string digits = name.substr(hex ? 2 : 1);
        // Seven digits at most keep code within 32 bits, even in hexadecimal, where the largest
        // value is 0xFFFFFFF.
        if (digits.empty() || digits.size() > 7) return 0;
        uint32_t code = 0;
        for (char c : digits) {
            if (hex ? !std::isxdigit((unsigned char)c) : !std::isdigit((unsigned char)c)) return 0;
            // Both bases share this step: "&#233;" and "&#xE9;" each give 233, the second as 14 *
            // 16 + 9. Both return 6, the length including '&' and ';'.
            code = code * (hex ? 16 : 10) + uint32_t(std::isdigit((unsigned char)c) ? c - '0' : std::tolower(c) - 'a' + 10);
        }
        appendUTF8(out, code);
        return semicolon - i + 1;
    }
    return 0;
}

std::string decodeEntities(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&')
            if (size_t n = decodeEntity(text, i, out)) {
                // One less than the length read, because the loop's own ++i adds the last step.
                i += n - 1;
                continue;
            }
        out += text[i];
    }
    return out;
}

// The value of an attribute in a tag's attribute text (quoted or not).
std::optional<std::string> attribute(const std::string& attributes, const std::string& name) {
    // The search runs on the lowered copy, so name must be passed in lower case; the value is cut
    // from the original and keeps its case.
    const std::string low = lower(attributes);
    size_t at = 0;
    while ((at = low.find(name, at)) != std::string::npos) {
        // A match counts only at the start of a word and when '=' follows, so looking for "src"
        // passes over "data-src".
        bool startsWord = at == 0 || std::isspace((unsigned char)low[at - 1]);
        size_t p = at + name.size();
        while (p < low.size() && std::isspace((unsigned char)low[p])) ++p;
        if (!startsWord || p >= low.size() || low[p] != '=') {
            at = p;
            continue;
        }
        ++p;
        while (p < low.size() && std::isspace((unsigned char)low[p])) ++p;
        if (p < low.size() && (low[p] == '"' || low[p] == '\'')) {
            size_t end = low.find(low[p], p + 1);
            // A quote that is never closed takes the rest of the attribute text as the value.
            if (end == std::string::npos) end = low.size();
            return decodeEntities(attributes.substr(p + 1, end - p - 1));
        }
        size_t end = p;
        while (end < low.size() && !std::isspace((unsigned char)low[end])) ++end;
        return decodeEntities(attributes.substr(p, end - p));
    }
    return std::nullopt;
}

// The part of a block tag's inline style that layout uses. The parser also stacks these, so that
// inner blocks can inherit centring; minHeight is not inherited.
struct BlockStyle {
    bool centered = false;
    double minHeight = 0;
};

BlockStyle blockStyle(const std::string& attributes) {
    BlockStyle style;
    auto css = attribute(attributes, "style");
    if (!css) return style;
    std::string text = lower(*css);
    // Removing white space lets one plain search find "text-align: center" as well as
    // "text-align:center".
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }), text.end());
    style.centered = text.find("text-align:center") != std::string::npos;
    if (size_t at = text.find("min-height:"); at != std::string::npos) {
        // 11 is the length of "min-height:". atof stops at the first character that is not part of
        // the number, so "40px" gives 40, and text without a number gives 0, which leaves the
        // minimum unset.
        double value = std::atof(text.c_str() + at + 11);
        if (std::isfinite(value) && value > 0) style.minHeight = std::min(value, 10000.0);
    }
    return style;
}

// Reads the markup once from left to right and keeps the open styles, links, lists and blocks as
// counters and stacks. An instance serves one run(), which moves the finished document out.
class Parser {
public:
    HTMLDocument run(const std::string& html) {
        size_t i = 0;
        while (i < html.size()) {
            if (html[i] == '<') {
                // tag() returns a position beyond i on every path, which is what makes this loop
                // end.
                i = tag(html, i);
                continue;
            }
            size_t next = html.find('<', i);
            if (next == std::string::npos) next = html.size();
            // Entities are decoded only after the text has been cut at '<', so "&lt;b&gt;" shows
            // as the characters <b> and opens no tag.
            text(decodeEntities(html.substr(i, next - i)));
            i = next;
        }
        // Nested containers leave empty blocks: in "<div><p>Hi</p></div>" the div starts a block
        // that never gets text. They are dropped only now because current_ is an index into this
        // list while parsing.
        std::erase_if(doc_.blocks, [](const HTMLBlock& b) {
            return b.text.empty() && b.minHeight <= 0 && b.kind != HTMLBlock::Kind::Image;
        });
        return std::move(doc_);
    }

private:
    struct List {
        bool ordered;
        int counter = 0;
    };

    // Handles the '<' at i and returns where reading goes on. Names that neither openTag() nor
    // closeTag() knows have no effect, so the text inside such elements is still shown.
    size_t tag(const std::string& html, size_t i) {
        if (html.compare(i, 4, "<!--") == 0) {
            size_t end = html.find("-->", i + 4);
            return end == std::string::npos ? html.size() : end + 3;
        }
        size_t end = html.find('>', i);
        if (end == std::string::npos) {
            // A '<' that opens no tag stands for itself.
            text("<");
            return i + 1;
        }
        std::string inside = html.substr(i + 1, end - i - 1);
        bool closing = !inside.empty() && inside[0] == '/';
        if (closing) inside.erase(0, 1);
        // Drops the slash of a self-closing tag, so "<br/>" is read as "<br>".
        if (!inside.empty() && inside.back() == '/') inside.pop_back();
        size_t nameEnd = 0;
        while (nameEnd < inside.size() && (std::isalnum((unsigned char)inside[nameEnd]) || inside[nameEnd] == '!')) ++nameEnd;
        const std::string name = lower(inside.substr(0, nameEnd));
        const std::string attributes = inside.substr(nameEnd);
        // The content of these elements is not text for the reader, so reading jumps past the
        // closing tag, or to the end of the input when there is none.
        if (!closing && (name == "script" || name == "style" || name == "head" || name == "title")) {
            size_t close = lower(html).find("</" + name, end);
            if (close == std::string::npos) return html.size();
            size_t closeEnd = html.find('>', close);
            return closeEnd == std::string::npos ? html.size() : closeEnd + 1;
        }
        closing ? closeTag(name) : openTag(name, attributes);
        return end + 1;
    }

    void openTag(const std::string& name, const std::string& attributes) {
        if (name == "p" || name == "div" || name == "blockquote" || name == "center") {
            BlockStyle style = blockStyle(attributes);
            // Centring comes from the tag itself, its own style or any block still open around it.
            // The test must run before the push, while the stack holds only the outer blocks.
            style.centered = style.centered || name == "center" || inheritedCentered();
            blockStack_.push_back(style);
            startBlock(HTMLBlock::Kind::Paragraph, style);
        } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
            BlockStyle style = blockStyle(attributes);
            style.centered = style.centered || inheritedCentered();
            blockStack_.push_back(style);
            startBlock(HTMLBlock::Kind::Heading, style).headingLevel = name[1] - '0';
        } else if (name == "ul" || name == "ol") {
            lists_.push_back(List{name == "ol"});
            // Ends the current block, so that text after the tag starts a new one instead of
            // continuing the paragraph before the list.
            current_ = -1;
        } else if (name == "li") {
            BlockStyle style;
            style.centered = inheritedCentered();
            HTMLBlock& block = startBlock(HTMLBlock::Kind::ListItem, style);
            // An item outside any list still gets one level of indent, and a bullet. In an ordered
            // list the counter starts at 0 and is raised before use, so the first marker is "1.".
            block.listDepth = std::max<int>(1, int(lists_.size()));
            if (!lists_.empty() && lists_.back().ordered)
                block.marker = std::to_string(++lists_.back().counter) + ".";
            else
                block.marker = "\xE2\x80\xA2";
        } else if (name == "br") {
            HTMLBlock& block = currentBlock();
            // The break is added without a span, so the text after it begins a new span even in
            // the same style. Clearing the pending space drops white space before the break;
            // text() drops the white space after it.
            block.text += '\n';
            pendingSpace_ = false;
        } else if (name == "b" || name == "strong") {
            ++bold_;
        } else if (name == "i" || name == "em") {
            ++italic_;
        } else if (name == "small") {
            ++small_;
        } else if (name == "a") {
            // An anchor without href still pushes an empty string, so that its closing tag pops
            // its own entry and not that of an outer link.
            links_.push_back(attribute(attributes, "href").value_or(""));
        } else if (name == "img") {
            BlockStyle style;
            HTMLBlock& block = startBlock(HTMLBlock::Kind::Image, style);
            block.imageSource = attribute(attributes, "src").value_or("");
            block.imageWidth = dimension(attribute(attributes, "width"));
            block.imageHeight = dimension(attribute(attributes, "height"));
            block.centered = true;
            // An image takes no text; whatever follows it opens a block of its own.
            current_ = -1;
        }
    }

    // A width or height attribute in points; 0 when absent or no number.
    static double dimension(const std::optional<std::string>& value) {
        if (!value) return 0;
        char* end = nullptr;
        const double v = std::strtod(value->c_str(), &end);
        // strtod leaves end at the start when it finds no number. Units after the number are
        // ignored, and the cap keeps a huge value from distorting the layout.
        return end != value->c_str() && std::isfinite(v) && v > 0 ? std::min(v, 10000.0) : 0;
    }

    void closeTag(const std::string& name) {
        if (name == "p" || name == "div" || name == "blockquote" || name == "center" ||
            (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')) {
            if (!blockStack_.empty()) blockStack_.pop_back();
            current_ = -1;
        } else if (name == "ul" || name == "ol") {
            if (!lists_.empty()) lists_.pop_back();
            current_ = -1;
        } else if (name == "li") {
            current_ = -1;
        } else if ((name == "b" || name == "strong") && bold_ > 0) {
            --bold_;
        } else if ((name == "i" || name == "em") && italic_ > 0) {
            --italic_;
        } else if (name == "small" && small_ > 0) {
            --small_;
        } else if (name == "a" && !links_.empty()) {
            links_.pop_back();
        }
    }

    // Checks the whole stack, so an uncentred block inside a centred one is centred as well.
    bool inheritedCentered() const {
        return std::any_of(blockStack_.begin(), blockStack_.end(), [](const BlockStyle& s) { return s.centered; });
    }

    // The returned reference points into doc_.blocks and holds only until the next block is added,
    // since the vector may then move its elements.
    HTMLBlock& startBlock(HTMLBlock::Kind kind, const BlockStyle& style) {
        HTMLBlock block;
        block.kind = kind;
        block.centered = style.centered;
        block.minHeight = style.minHeight;
        block.listDepth = int(lists_.size());
        doc_.blocks.push_back(std::move(block));
        current_ = int(doc_.blocks.size()) - 1;
        pendingSpace_ = false;
        return doc_.blocks.back();
    }

    // Gives the block that receives text, opening one when none is current. Inside a list that is
    // an item without a marker, which lines up with its neighbours, as after a nested list closes.
    HTMLBlock& currentBlock() {
        if (current_ < 0) {
            BlockStyle style;
            style.centered = inheritedCentered();
            startBlock(lists_.empty() ? HTMLBlock::Kind::Paragraph : HTMLBlock::Kind::ListItem, style);
            if (!lists_.empty()) doc_.blocks.back().listDepth = int(lists_.size());
        }
        return doc_.blocks[size_t(current_)];
    }

    void text(const std::string& piece) {
        for (char c : piece) {
            if (std::isspace((unsigned char)c)) {
                // White space is only noted here and written as one space when the next visible
                // character arrives. The flag outlives the call, so "a <b> b</b>" yields a single
                // space between the letters, and trailing white space yields none.
                pendingSpace_ = true;
                continue;
            }
            // Text between blocks that is only white space makes no block.
            HTMLBlock& block = currentBlock();
            // The space between words belongs to neither link.
            if (pendingSpace_ && !block.text.empty() && block.text.back() != '\n') append(block, " ", false);
            pendingSpace_ = false;
            // Bytes are added one at a time; those of a multi-byte character share one style and
            // so end up in the same span.
            append(block, std::string(1, c));
        }
    }

    void append(HTMLBlock& block, const std::string& s, bool inLink = true) {
        HTMLSpan style;
        style.bold = bold_ > 0;
        style.italic = italic_ > 0;
        style.small = small_ > 0;
        if (!links_.empty() && inLink) {
            // Characters of one anchor share an entry in block.links. A new entry starts for
            // another address, another block or a changed nesting depth, so the same address
            // linked again after plain text gets its own entry.
            if (block.links.empty() || block.links.back() != links_.back() || linkBlock_ != current_ ||
                linkDepth_ != links_.size())
                block.links.push_back(links_.back());
            style.link = int(block.links.size()) - 1;
        }
        linkBlock_ = current_;
        linkDepth_ = links_.size();
        const size_t start = block.text.size();
        block.text += s;
        if (!block.spans.empty()) {
            HTMLSpan& last = block.spans.back();
            // Extends the last span when it touches this text and has the same style; otherwise
            // every character would become a run of its own. Offsets count bytes, with end just
            // past the last one.
            if (last.end == start && last.bold == style.bold && last.italic == style.italic &&
                last.small == style.small && last.link == style.link) {
                last.end = block.text.size();
                return;
            }
        }
        style.start = start;
        style.end = block.text.size();
        block.spans.push_back(style);
    }

    HTMLDocument doc_;
    int current_ = -1;
    bool pendingSpace_ = false;
    int bold_ = 0, italic_ = 0, small_ = 0;
    std::vector<std::string> links_;
    int linkBlock_ = -1;
    size_t linkDepth_ = 0;
    std::vector<List> lists_;
    std::vector<BlockStyle> blockStack_;
};

// Points per nesting level: an item at depth 2 is indented by 36.
constexpr double kListIndent = 18;

double headingScale(int level) {
    // Indexed by heading level, with entry 0 only filling the gap before h1. At a font size of 16,
    // an h1 is 32 points and an h3 is 18.72.
    static const double scales[] = {1.0, 2.0, 1.5, 1.17, 1.0, 0.83, 0.67};
    return scales[std::clamp(level, 0, 6)];
}

}  // namespace

HTMLDocument HTMLDocument::parse(const std::string& html) { return Parser().run(html); }

// --- Layout ---

struct HTMLView::Layout {
    // One laid-out block. Images fill image and imageRect and leave text unset; for every other
    // kind layoutAt() sets text, even when it is empty, and draw() relies on that.
    struct Placed {
        std::optional<render::RichTextLayout> text;
        std::optional<render::RichTextLayout> marker;
        ImageRef image;
        Rect imageRect;
        double x = 0, y = 0, markerX = 0;
        const HTMLBlock* block = nullptr;
    };
    double width = -1;
    double height = 0;
    std::vector<Placed> placed;
};

HTMLView::HTMLView(const Rect& frame) : View(frame) { setDrawsContent(true); }
HTMLView::~HTMLView() = default;

void HTMLView::setHTML(std::string html) {
    html_ = std::move(html);
    document_ = HTMLDocument::parse(html_);
    layout_.reset();
    setNeedsDisplay();
}

void HTMLView::setFontSize(double points) {
    fontSize_ = points;
    layout_.reset();
    setNeedsDisplay();
}

// The layout can stay because this colour is passed in when drawing. The link colour is stored in
// the text runs, so setLinkColor() has to discard the layout.
void HTMLView::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}

void HTMLView::setLinkColor(const Color& color) {
    linkColor_ = color;
    layout_.reset();
    setNeedsDisplay();
}

void HTMLView::setPadding(double padding) {
    padding_ = padding;
    layout_.reset();
    setNeedsDisplay();
}

// Returns the cached layout when the width is exactly the same and otherwise builds a new one in
// its place. Asking for another width therefore ends the life of a reference obtained earlier.
const HTMLView::Layout& HTMLView::layoutAt(double width) const {
    if (layout_ && layout_->width == width) return *layout_;
    auto layout = std::make_unique<Layout>();
    layout->width = width;
    double y = padding_;
    const FontRef font = Font::withName("HelveticaNeue", fontSize_);
    for (const HTMLBlock& block : document_.blocks) {
        const bool heading = block.kind == HTMLBlock::Kind::Heading;
        const double size = fontSize_ * (heading ? headingScale(block.headingLevel) : 1.0);
        const double indent = block.kind == HTMLBlock::Kind::ListItem ? kListIndent * std::max(1, block.listDepth) : 0;
        // With a width of 320, padding 10 and a first-level item, 320 - 20 - 18 leaves 282. The
        // floor of 1 keeps the width positive in a very narrow view.
        const double available = std::max(1.0, width - 2 * padding_ - indent);
        if (heading) y += size * 0.4;
        if (block.kind == HTMLBlock::Kind::Image) {
            Layout::Placed placed;
            placed.block = &block;
            placed.image = block.imageSource.empty() ? nullptr : Image::named(block.imageSource);
            Size own = placed.image ? placed.image->size() : Size{0, 0};
            double w = block.imageWidth > 0 ? block.imageWidth : own.width;
            double h = block.imageHeight > 0 ? block.imageHeight : own.height;
            // When only one dimension is given, the other follows the image's own proportions:
            // width 100 for an image of 200 by 50 gives height 25. Without a loaded image the
            // given sizes are used as they are, so its space is still reserved.
            if (block.imageWidth > 0 && block.imageHeight <= 0 && own.width > 0) h = own.height * w / own.width;
            if (block.imageHeight > 0 && block.imageWidth <= 0 && own.height > 0) w = own.width * h / own.height;
            if (w > available) {
                // The height must shrink first, while w still holds the old width: 400 by 200 in
                // 300 available points becomes 300 by 150.
                h *= available / w;
                w = available;
            }
            // Centred in the available width with 4 points of space above; the 8 added to y
            // includes the same below.
            placed.imageRect = Rect(padding_ + indent + (available - w) / 2, y + 4, w, h);
            y += h + 8;
            layout->placed.push_back(std::move(placed));
            continue;
        }

        Layout::Placed placed;
        placed.block = &block;
        placed.x = padding_ + indent;
        placed.y = y;
        std::vector<render::RichTextRun> runs;
        for (const HTMLSpan& span : block.spans) {
            render::RichTextRun run;
            run.start = span.start;
            run.end = span.end;
            run.bold = span.bold || heading;
            run.italic = span.italic;
            run.small = span.small;
            if (span.link >= 0) {
                run.underline = true;
                run.color = linkColor_;
            }
            runs.push_back(run);
        }
        placed.text.emplace(block.text, render::RichTextStyle{font, size, available, block.centered}, runs);
        if (!block.marker.empty()) {
            placed.marker.emplace(block.marker, render::RichTextStyle{font, size, 0, false});
            // The marker's right edge sits 5 points left of the text. With padding 10, depth 1 and
            // a marker 6 wide, the text starts at 28 and the marker at 17.
            placed.markerX = placed.x - 5 - placed.marker->pixelSize().width;
        }

        const double height = placed.text->size().height;
        // A minimum height adds room below the text, which stays at the top of its block.
        y += std::max(height, block.minHeight);
        if (heading) y += size * 0.3;
        if (block.kind == HTMLBlock::Kind::ListItem) y += 2;
        layout->placed.push_back(std::move(placed));
    }
    layout->height = std::ceil(y + padding_);
    layout_ = std::move(layout);
    return *layout_;
}

double HTMLView::contentHeight(double width) const { return layoutAt(width).height; }

Size HTMLView::sizeThatFits(Size size) const {
    // A width of zero or less means no constraint was given, so the view's current width is used.
    const double width = size.width > 0 ? size.width : bounds().size.width;
    return Size{width, contentHeight(width)};
}

std::optional<std::string> HTMLView::linkAtPoint(Point point) const {
    const Layout& layout = layoutAt(bounds().size.width);
    for (const auto& placed : layout.placed) {
        if (placed.block->links.empty() || !placed.text) continue;
        // The layout answers in its own coordinates, so the block's origin is subtracted first.
        // The byte index it returns uses the same offsets as the spans.
        const auto index = placed.text->byteIndexAt(Point{point.x - placed.x, point.y - placed.y});
        if (!index) continue;
        for (const HTMLSpan& span : placed.block->spans)
            if (span.link >= 0 && *index >= span.start && *index < span.end)
                return placed.block->links[size_t(span.link)];
    }
    return std::nullopt;
}

bool HTMLView::activateLinkAtPoint(Point point) {
    auto url = linkAtPoint(point);
    // An anchor without href yields an empty string and is treated like no link, so the touch goes
    // on to the base class.
    if (!url || url->empty()) return false;
    if (linkHandler_)
        linkHandler_(*url);
    else
        Application::sharedApplication().openURL(*url);
    return true;
}

void HTMLView::touchesEnded(const TouchSet& touches, const Event& event) {
    if (touches.empty() || !activateLinkAtPoint(touches.front()->locationInView(this)))
        View::touchesEnded(touches, event);
}

void HTMLView::draw(GraphicsContext& context, const Rect& rect) {
    View::draw(context, rect);
    // Uses the full bounds width and not the rectangle passed in, so that drawing and
    // linkAtPoint() agree on where each line lies.
    const Layout& layout = layoutAt(bounds().size.width);
    for (const auto& placed : layout.placed) {
        if (placed.block->kind == HTMLBlock::Kind::Image) {
            // An image that could not be found leaves its reserved space blank.
            if (placed.image) context.drawImage(*placed.image, placed.imageRect);
            continue;
        }
        if (placed.marker) placed.marker->draw(context, Point{placed.markerX, placed.y}, textColor_);
        placed.text->draw(context, Point{placed.x, placed.y}, textColor_);
    }
}

}  // namespace platform::ui
