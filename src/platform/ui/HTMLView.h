// HTMLView: a small renderer of HTML fragments (release notes, manual and
// about pages) on pango. It knows paragraphs and divisions, headings (h1-h6),
// lists (ul, ol, li), line breaks, bold (b, strong), italic (i, em), small,
// links (a href), images (img src, width, height: a bundle picture on a line
// of its own, centred, scaled down to the width when wider), and of inline styles only "text-align:center" and
// "min-height:<n>px" on a block; other tags show their text, script and style
// contents are dropped, entities (&amp; &lt; &gt; &quot; &#39; &nbsp; &#n;
// &#xh;) are decoded, white space collapses as in HTML.
//
// The view lays the document out at its own width; its height follows its
// content (sizeThatFits / contentHeight). A tap on a link hands its URL to the
// link handler, by default the application's open-URL (the desktop's handler).
//
// Main thread only (views); HTMLDocument::parse on any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace platform::ui {

struct HTMLSpan {
    size_t start = 0, end = 0;  // byte range in the block's text
    bool bold = false;
    bool italic = false;
    bool small = false;
    int link = -1;  // index into the block's links, -1 none
};

struct HTMLBlock {
    enum class Kind { Paragraph, Heading, ListItem, Image };
    Kind kind = Kind::Paragraph;
    int headingLevel = 0;
    int listDepth = 0;
    std::string marker;  // "•" or "3." for list items
    bool centered = false;
    double minHeight = 0;
    std::string text;
    std::vector<HTMLSpan> spans;
    std::vector<std::string> links;
    // Images: the bundle name and the size the page asks for (0: the picture's own).
    std::string imageSource;
    double imageWidth = 0, imageHeight = 0;
};

struct HTMLDocument {
    std::vector<HTMLBlock> blocks;
    static HTMLDocument parse(const std::string& html);
};

class HTMLView : public View {
public:
    explicit HTMLView(const Rect& frame = Rect());
    ~HTMLView() override;
    const char* className() const override { return "HTMLView"; }

    const std::string& html() const { return html_; }
    void setHTML(std::string html);
    const HTMLDocument& document() const { return document_; }

    void setFontSize(double points);
    void setTextColor(const Color& color);
    void setLinkColor(const Color& color);
    // Space around the content on every side.
    void setPadding(double padding);
    // Null: the application's openURL.
    void setLinkHandler(std::function<void(const std::string& url)> handler) { linkHandler_ = std::move(handler); }

    // The height of the laid-out content (padding included) at a width.
    double contentHeight(double width) const;
    Size sizeThatFits(Size size) const override;
    // The URL of the link under a point of the view's bounds.
    std::optional<std::string> linkAtPoint(Point point) const;
    // What a tap at the point does.
    bool activateLinkAtPoint(Point point);

    void draw(GraphicsContext& context, const Rect& rect) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;

private:
    struct Layout;
    const Layout& layoutAt(double width) const;

    std::string html_;
    HTMLDocument document_;
    double fontSize_ = 13;
    Color textColor_ = Color::white(98.0 / 255);
    Color linkColor_ = Color::tint();
    double padding_ = 8;
    std::function<void(const std::string&)> linkHandler_;
    mutable std::unique_ptr<Layout> layout_;
};

}  // namespace platform::ui
