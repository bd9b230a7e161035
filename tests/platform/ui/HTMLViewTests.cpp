/*
 * Checks how HTML turns into blocks of styled text, and how a view measures those blocks, draws
 * them and answers taps. The parser test reads the parsed document alone: block texts, markers,
 * spans, links and style values. The view tests pass markup through setHTML and then read back a
 * height, the link under a point, or rendered pixels. Their points and pixel boxes rest on 8
 * points of padding around the content and on the height of a text line, so a change to either
 * moves the expected numbers.
 */
#include "platform/ui/HTMLView.h"

#include <gtest/gtest.h>

#include "WidgetTestSupport.h"
#include "platform/ui/Image.h"
#include "platform/ui/render/Renderer.h"

using namespace platform::ui;

namespace {

// The texts of all blocks are compared in order, so a stray empty block fails just like a wrong
// text. Runs of white space collapse to one space, a line break becomes a newline inside its
// block, and an unknown entity or a bare ampersand stays as written.
TEST(HTMLDocument, BlocksSpansAndEntities) {
    struct Case {
        const char* name;
        const char* html;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"paragraphs", "<p>One</p><p>Two  words</p>", {"One", "Two words"}},
        {"line break", "<p>a<br/>b</p>", {"a\nb"}},
        {"loose text and white space", "  hello \n <b>bold</b>  world ", {"hello bold world"}},
        {"entities", "<p>&lt;x&gt; &amp; &quot;q&quot; &#65;&#x42; &bogus; a&b</p>", {"<x> & \"q\" AB &bogus; a&b"}},
        {"list", "<ul><li>one</li><li>two</li></ul><ol><li>first</li></ol>", {"one", "two", "first"}},
        {"heading and script", "<h2>Title</h2><script>alert(1)</script><style>p{}</style>", {"Title"}},
        {"unclosed tag", "<p>a < b", {"a < b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTMLDocument doc = HTMLDocument::parse(c.html);
        std::vector<std::string> texts;
        for (const auto& b : doc.blocks) texts.push_back(b.text);
        EXPECT_EQ(texts, c.texts);
    }
    // Lists leave one flat run of blocks: x, y, z, H at 0 to 3. Numbering follows the item's place
    // in its own list, so y gets "2.", while the unordered item gets a bullet in UTF-8.
    HTMLDocument doc = HTMLDocument::parse("<ol><li>x</li><li>y</li></ol><ul><li>z</li></ul><h1>H</h1>");
    EXPECT_EQ(doc.blocks[1].marker, "2.");
    EXPECT_EQ(doc.blocks[2].marker, "\xE2\x80\xA2");
    EXPECT_EQ(doc.blocks[3].kind, HTMLBlock::Kind::Heading);
    EXPECT_EQ(doc.blocks[3].headingLevel, 1);

    // Nested tags still give one block, with the text "a b c link". The offsets used below follow
    // from that: b is at 2, c at 4, and the link starts at 6.
    doc = HTMLDocument::parse("<p>a <b>b <i>c</i></b> <a href=\"https://x.example/?a=1&amp;b=2\">link</a></p>");
    ASSERT_EQ(doc.blocks.size(), 1u);
    const auto& spans = doc.blocks[0].spans;
    // Finds the first span covering an offset, with the end exclusive. An offset outside the spans
    // gives a default span, so plain text needs no span of its own.
    auto styleAt = [&](size_t at) {
        for (const auto& s : spans)
            if (at >= s.start && at < s.end) return s;
        return HTMLSpan{};
    };
    EXPECT_FALSE(styleAt(0).bold);
    EXPECT_TRUE(styleAt(2).bold);
    EXPECT_TRUE(styleAt(4).bold && styleAt(4).italic);
    // A span stores its link as an index into the links of its block. The address there has its
    // entity decoded, so "&amp;" has become a plain ampersand.
    EXPECT_EQ(styleAt(6).link, 0);
    EXPECT_EQ(doc.blocks[0].links, std::vector<std::string>{"https://x.example/?a=1&b=2"});

    doc = HTMLDocument::parse("<div style=\"min-height:130px;text-align:center;\">none</div>");
    EXPECT_TRUE(doc.blocks[0].centered);
    EXPECT_EQ(doc.blocks[0].minHeight, 130);
}

class HTMLViewTest : public widgettest::WidgetTest {};

TEST_F(HTMLViewTest, HeightFollowsTheContentAndWidth) {
    HTMLView view(Rect(0, 0, 300, 10));
    view.setHTML("<p>Short</p>");
    const double one = view.contentHeight(300);
    // The padding alone makes 16, so a larger height proves that the line itself was counted.
    EXPECT_GT(one, 16);
    view.setHTML("<p>Short</p><p>Another line</p>");
    const double two = view.contentHeight(300);
    EXPECT_GT(two, one + 10);
    // Forty words need more lines at a width of 150 than at 600, so the narrower layout must be
    // the taller one.
    std::string longText = "<p>";
    for (int i = 0; i < 40; ++i) longText += "word ";
    view.setHTML(longText + "</p>");
    EXPECT_GT(view.contentHeight(150), view.contentHeight(600));
    view.setHTML("<div style=\"min-height:130px\">x</div>");
    // The minimum height outweighs the single line of text, and the padding is added on top: 130 +
    // 16 = 146. sizeThatFits must agree, and the height of 0 in the offered size does not limit
    // it.
    EXPECT_EQ(view.contentHeight(300), 130 + 16);
    EXPECT_EQ(view.sizeThatFits(Size{300, 0}).height, 146);
}

TEST_F(HTMLViewTest, ATapOnALinkOpensIt) {
    auto view = std::make_shared<HTMLView>(Rect(0, 0, 300, 100));
    view->setHTML("<p><a href=\"https://x.example/\">Link text here</a></p><p>plain</p>");
    std::vector<std::string> opened;
    view->setLinkHandler([&](const std::string& url) { opened.push_back(url); });
    // With the padding at 8, y 14 falls in the first line, on the link, and y 30 falls below that
    // line, where there is no link.
    EXPECT_EQ(view->linkAtPoint(Point{20, 14}), "https://x.example/");
    EXPECT_FALSE(view->linkAtPoint(Point{20, 30}));
    EXPECT_TRUE(view->activateLinkAtPoint(Point{20, 14}));
    EXPECT_FALSE(view->activateLinkAtPoint(Point{20, 30}));
    // One entry shows that linkAtPoint only looks, and that activating a point without a link
    // leaves the handler uncalled.
    EXPECT_EQ(opened, std::vector<std::string>{"https://x.example/"});

    // Without a handler the application opens it.
    view->setLinkHandler(nullptr);
    Application::sharedApplication().setURLOpener([](const std::string&) { return true; });
    // This tap goes through the window, so the view must be in it and settled first. The view's
    // frame starts at 0, 0, so the same point hits the link.
    window->addSubview(view);
    settle();
    tap(Point{20, 14});
    // The count is exact, so the activation that went to the handler earlier must not have reached
    // the application as well.
    ASSERT_EQ(Application::sharedApplication().openedURLs().size(), 1u);
    EXPECT_EQ(Application::sharedApplication().openedURLs()[0], "https://x.example/");
}

// Links are drawn in the link colour, the rest in the text colour, and a list
// item's marker to the left of its text.
TEST_F(HTMLViewTest, DrawsTextLinksAndListMarkersInTheirColours) {
    auto view = std::make_shared<HTMLView>(Rect(0, 0, 300, 80));
    view->setBackgroundColor(Color::white());
    view->setTextColor(Color::rgba(0, 0, 0));
    view->setLinkColor(Color::rgba(1, 0, 0));
    view->setHTML("<p><a href=\"https://x.example/\">Linked words</a></p><ul><li>Item</li></ul>");
    // At scale 1.0 a pixel is a point, so the boxes below can use the view's coordinates.
    const ImageRef image = render::imageOfView(*view, 1.0, true);
    ASSERT_TRUE(image);
    auto channel = [](uint32_t rgba, int shift) { return int((rgba >> shift) & 0xFF); };
    // Counts the pixels of a box that are reddish (link ink) and dark (text ink).
    auto ink = [&](int x0, int y0, int x1, int y1) {
        std::pair<int, int> found{0, 0};
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = image->pixelAt(x, y);
                const int r = channel(p, 24), g = channel(p, 16), b = channel(p, 8);
                if (r > 180 && g < 100 && b < 100) ++found.first;
                if (r < 90 && g < 90 && b < 90) ++found.second;
            }
        }
        return found;
    };
    // The paragraph's line starts at the padding (8); the item's line follows it.
    const int itemTop = 26, itemBottom = int(view->contentHeight(300)) - 8;
    // Stopping 2 pixels above the item keeps its black ink out of the check that the link has
    // none.
    const auto link = ink(8, 8, 200, itemTop - 2);
    EXPECT_GT(link.first, 20) << "the link is red";
    EXPECT_EQ(link.second, 0) << "and nothing of it black";
    const auto marker = ink(0, itemTop, 24, itemBottom);
    const auto item = ink(26, itemTop, 120, itemBottom);
    EXPECT_GT(marker.second, 3) << "the marker stands left of the indented text";
    EXPECT_GT(item.second, 10);
    EXPECT_EQ(item.first, 0);
}

// Pictures stand on a line of their own: the size the page asks for, the
// picture's own size, or scaled down to the width; a missing or odd picture
// takes only the room the page gives it.
TEST_F(HTMLViewTest, ImagesTakeTheirRoom) {
    // The height without a picture. The cases put theirs between the same two paragraphs, so the
    // difference is the room the picture takes.
    const double text = [] {
        HTMLView v(Rect(0, 0, 300, 10));
        v.setHTML("<p>a</p><p>b</p>");
        return v.contentHeight(300);
    }();
    struct Case {
        const char* name;
        const char* img;
        double extra;  // height the picture adds (8 points of space around it)
    };
    // Inside the padding 300 - 16 = 284 points are left. A width of 568 is twice that, so the
    // height halves from 100 to 50. A width of 284 fits as it is, so the huge height is not scaled
    // but capped at 10000. Negative and non-numeric sizes count as not given.
    const Case cases[] = {
        {"given size", "<img src=\"NoSuchPicture.png\" width=\"100\" height=\"50\">", 58},
        {"wider than the page: scaled down", "<img src=\"NoSuchPicture.png\" width=\"568\" height=\"100\">", 50 + 8},
        {"no size and no picture", "<img src=\"NoSuchPicture.png\">", 8},
        {"no source", "<img>", 8},
        {"hostile sizes", "<img width=\"-5\" height=\"nan\">", 8},
        {"huge size", "<img width=\"284\" height=\"1e300\">", 10000 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTMLView view(Rect(0, 0, 300, 10));
        view.setHTML(std::string("<p>a</p>") + c.img + "<p>b</p>");
        // Even a picture without a source makes a block of its own. The check must stop the test
        // on failure, because the next line indexes the blocks.
        ASSERT_EQ(view.document().blocks.size(), 3u);
        EXPECT_EQ(view.document().blocks[1].kind, HTMLBlock::Kind::Image);
        EXPECT_NEAR(view.contentHeight(300), text + c.extra, 1.0);
    }
}

}  // namespace
