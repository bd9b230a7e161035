#include "sdk/feedback/BITAttributedLabel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/Font.h"
#include "platform/ui/UiTestSupport.h"
#include "platform/ui/render/Renderer.h"

using namespace platform::ui;

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";

// A delegate that implements the callbacks it is given and logs the calls.
class RecordingDelegate : public BITAttributedLabelDelegate {
public:
    explicit RecordingDelegate(std::vector<std::string> implements) : implements_(std::move(implements)) {}
    bool respondsToSelector(std::string_view selector) const override {
        return std::find(implements_.begin(), implements_.end(), selector) != implements_.end();
    }
    void attributedLabelDidSelectLinkWithURL(BITAttributedLabel&, const std::string& url) override {
        calls.push_back("url " + url);
    }
    void attributedLabelDidSelectLinkWithAddress(BITAttributedLabel&, const std::map<std::string, std::string>& c) override {
        calls.push_back("address " + c.begin()->second);
    }
    void attributedLabelDidSelectLinkWithPhoneNumber(BITAttributedLabel&, const std::string& number) override {
        calls.push_back("phone " + number);
    }
    void attributedLabelDidSelectLinkWithDate(BITAttributedLabel&, platform::Date date) override {
        calls.push_back("date " + std::to_string(int64_t(date.secondsSince1970)));
    }
    void attributedLabelDidSelectLinkWithDateTimeZone(BITAttributedLabel&, platform::Date, const std::string& zone,
                                                      double duration) override {
        calls.push_back("date in " + zone + " for " + std::to_string(int(duration)));
    }
    void attributedLabelDidSelectLinkWithTextCheckingResult(BITAttributedLabel&, const TextCheckingResult& r) override {
        calls.push_back("result " + std::to_string(uint64_t(r.type)));
    }
    std::vector<std::string> calls;

private:
    std::vector<std::string> implements_;
};

// The label's superview: where touches the label does not take end up.
class TouchSink : public View {
public:
    using View::View;
    void touchesBegan(const TouchSet&, const Event&) override { ++began; }
    void touchesEnded(const TouchSet&, const Event&) override { ++ended; }
    int began = 0, ended = 0;
};

class AttributedLabelTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = makeWindow();
        sink = std::make_shared<TouchSink>(Rect(0, 0, 320, 400));
        sink->setUserInteractionEnabled(true);
        window->addSubview(sink);
        label = std::make_shared<BITAttributedLabel>(Rect(0, 0, 240, 120));
        label->setFont(Font::systemFont(15));
        label->setNumberOfLines(0);
        label->setTextAlignment(TextAlignment::Left);
        label->setDataDetectorTypes(BITAttributedLabel::kDataDetectorAll);
        sink->addSubview(label);
        settle();
    }
    void TearDown() override {
        label.reset();
        sink.reset();
        window.reset();
        UiTest::TearDown();
    }
    // The centre of the glyphs of a range on the first line it starts on, in the label.
    Point pointOf(CharRange range) {
        const Rect textRect = label->textRectForBounds(label->bounds(), label->numberOfLines());
        auto frame = label->framesetter()->createFrame({0, label->attributedText()->length()}, textRect);
        for (const TextLine& line : frame->lines())
            for (const TextRun& run : line.runs)
                if (run.range.location <= range.location && range.location < run.range.end()) {
                    const double end = run.range.end() >= range.end() ? range.end() : run.range.end();
                    (void)end;
                    return {textRect.origin.x + line.origin.x + run.offset + run.width / 2,
                            textRect.origin.y + textRect.size.height - line.origin.y - line.ascent / 3};
                }
        ADD_FAILURE() << "no run at " << range.location;
        return {};
    }
    std::vector<std::string> draw() {
        render::imageOfView(*label, 1.0);
        return label->drawnLines();
    }
    std::optional<Color> colorAt(size_t index) {
        return attributeColor(label->attributedText()->attributesAt(index), kForegroundColorAttributeName);
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<TouchSink> sink;
    std::shared_ptr<BITAttributedLabel> label;
};

TEST_F(AttributedLabelTest, PlainTextTakesTheLabelsAttributesAndItsLinksTheLinkAttributes) {
    label->setTextColor(Color::rgba(0.2, 0.3, 0.4));
    const std::string text = "Read http://example.com/help first";
    label->setText(text);
    EXPECT_EQ(label->text(), text);
    ASSERT_EQ(label->links().size(), 1u);
    EXPECT_EQ(label->links()[0]->url, "http://example.com/help");
    EXPECT_EQ(label->links()[0]->range, (CharRange{5, 23}));
    // The label's font, colour and paragraph style over the whole text...
    CharRange range;
    const Attributes outside = label->attributedText()->attributesAt(0, &range);
    EXPECT_EQ(range, (CharRange{0, 5}));
    EXPECT_EQ(attributeFont(outside)->pointSize(), 15);
    EXPECT_EQ(attributeColor(outside, kForegroundColorAttributeName), Color::rgba(0.2, 0.3, 0.4));
    ASSERT_TRUE(attributeParagraphStyle(outside));
    EXPECT_EQ(attributeParagraphStyle(outside)->alignment, TextAlignment::Left);
    // ...and the link blue and underlined over its range only.
    const Attributes link = label->attributedText()->attributesAt(5, &range);
    EXPECT_EQ(range, (CharRange{5, 23}));
    EXPECT_EQ(attributeColor(link, kForegroundColorAttributeName), Color::rgba(0, 0, 1));
    EXPECT_EQ(attributeNumber(link, kUnderlineStyleAttributeName), 1.0);
    EXPECT_EQ(attributeFont(link)->pointSize(), 15);
}

TEST_F(AttributedLabelTest, AnAttributedTextKeepsItsOwnFontsAndStillGetsItsLinks) {
    AttributedString text("big www.example.com", {{kFontAttributeName, AttributeFont{Font::boldSystemFont(22)}}});
    label->setText(std::optional<AttributedString>(text));
    EXPECT_EQ(attributeFont(label->attributedText()->attributesAt(0))->pointSize(), 22);
    EXPECT_FALSE(attributeParagraphStyle(label->attributedText()->attributesAt(0)));
    ASSERT_EQ(label->links().size(), 1u);
    EXPECT_EQ(label->links()[0]->url, "http://www.example.com");
    // Through the inheriting path the label's own attributes replace the text's.
    label->setTextAfterInheritingLabelAttributes(text);
    EXPECT_EQ(attributeFont(label->attributedText()->attributesAt(0))->pointSize(), 15);
    // Nil clears text and links.
    label->setText(std::optional<AttributedString>());
    EXPECT_FALSE(label->attributedText());
    EXPECT_TRUE(label->links().empty());
    EXPECT_EQ(label->text(), "");
}

TEST_F(AttributedLabelTest, DetectorTypesApplyFromTheNextText) {
    label->setText("call 030 1234567 or see http://example.com");
    EXPECT_EQ(label->links().size(), 2u);
    label->setDataDetectorTypes(0);
    label->setText("call 030 1234567 or see http://example.com");
    EXPECT_TRUE(label->links().empty());
    label->setDataDetectorTypes(BITAttributedLabel::kDataDetectorPhoneNumber);
    EXPECT_TRUE(label->links().empty());
    label->setText("call 030 1234567 or see http://example.com");
    ASSERT_EQ(label->links().size(), 1u);
    EXPECT_EQ(label->links()[0]->type, TextCheckingType::PhoneNumber);
    // A new text drops links added by hand.
    label->addLinkToURL("http://added.example", {0, 4});
    EXPECT_EQ(label->links().size(), 2u);
    label->setText("nothing here");
    EXPECT_TRUE(label->links().empty());
}

TEST_F(AttributedLabelTest, LinkAtCharacterIndex) {
    label->setDataDetectorTypes(0);
    label->setText("0123456789abcdef");
    label->setDataDetectorTypes(0);
    label->addLinkToURL("first", {2, 4});
    label->addLinkToURL("second", {4, 4});
    label->addLinkToURL("empty", {10, 0});
    struct Case {
        int64_t index;
        const char* url;
    };
    for (const Case c : {Case{1, nullptr}, Case{2, "first"}, Case{5, "first"}, Case{6, "second"}, Case{7, "second"},
                         Case{8, nullptr}, Case{10, nullptr}, Case{kNotFound, nullptr}, Case{-1, nullptr}}) {
        SCOPED_TRACE(c.index);
        auto link = label->linkAtCharacterIndex(c.index);
        EXPECT_EQ(link ? link->url : std::string("none"), c.url ? c.url : "none");
    }
}

TEST_F(AttributedLabelTest, HitTestingFindsCharactersOnlyOnTheirGlyphs) {
    label->setVerticalAlignment(BITAttributedLabel::Top);
    label->setText("see http://example.com   \nsecond line");
    const Point onLink = pointOf(label->links()[0]->range);
    const Rect textRect = label->textRectForBounds(label->bounds(), 0);
    auto frame = label->framesetter()->createFrame({0, label->attributedText()->length()}, textRect);
    ASSERT_EQ(frame->lines().size(), 2u);
    const TextLine& first = frame->lines()[0];
    const double firstMiddle = textRect.size.height - first.origin.y - first.ascent / 3;
    const TextLine& second = frame->lines()[1];
    const double belowLast = textRect.size.height - second.origin.y + second.descent + 2;
    struct Case {
        const char* name;
        Point point;
        bool found;
        bool link;
    };
    const Case cases[] = {
        {"on the link", onLink, true, true},
        {"at the start of the first line", {1, firstMiddle}, true, false},
        {"beyond the last line", {5, belowLast}, false, false},
        {"beside the line's typographic width", {first.origin.x + first.width + 2, firstMiddle}, false, false},
        {"outside the bounds", {-3, firstMiddle}, false, false},
        {"below the bounds", {5, 500}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(label->characterIndexAtPoint(c.point) != kNotFound, c.found);
        EXPECT_EQ(bool(label->linkAtPoint(c.point)), c.link);
    }
    EXPECT_EQ(label->linkAtPoint(onLink), label->links()[0]);
}

TEST_F(AttributedLabelTest, ATouchLightsTheLinkWhileTheFingerIsOnIt) {
    auto delegate = std::make_shared<RecordingDelegate>(std::vector<std::string>{BITAttributedLabelDelegate::kDidSelectURL});
    label->setDelegate(delegate);
    label->setVerticalAlignment(BITAttributedLabel::Top);
    label->setText("see http://example.com now");
    const size_t at = label->links()[0]->range.location;
    const Point link = pointOf(label->links()[0]->range);
    const Point plain{2, link.y};
    const Color blue = Color::rgba(0, 0, 1), red = Color::rgba(1, 0, 0);

    down(link);
    EXPECT_EQ(colorAt(at), red);
    EXPECT_EQ(attributeNumber(label->attributedText()->attributesAt(at), kUnderlineStyleAttributeName), 0.0);
    move(plain);
    EXPECT_EQ(colorAt(at), blue);
    move(link);
    EXPECT_EQ(colorAt(at), red);
    up(link);
    EXPECT_EQ(colorAt(at), blue);
    EXPECT_EQ(attributeNumber(label->attributedText()->attributesAt(at), kUnderlineStyleAttributeName), 1.0);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"url http://example.com"}));
    // A touch that began on a link is never passed on, wherever it ends.
    EXPECT_EQ(sink->began + sink->ended, 0);
    drag({link, plain});
    EXPECT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(colorAt(at), blue);
    EXPECT_EQ(sink->began + sink->ended, 0);
    // One that begins on plain text goes to the next responder.
    tap(plain);
    EXPECT_EQ(sink->began, 1);
    EXPECT_EQ(sink->ended, 1);
    // A cancelled touch puts the link back.
    down(link);
    Window::sendTouch(TouchPhase::Cancelled, link);
    EXPECT_EQ(colorAt(at), blue);
    EXPECT_EQ(delegate->calls.size(), 1u);
}

TEST_F(AttributedLabelTest, WithoutActiveAttributesOrDelegateATouchChangesNothingElse) {
    label->setVerticalAlignment(BITAttributedLabel::Top);
    label->setText("see http://example.com now");
    const auto before = *label->attributedText();
    const Point link = pointOf(label->links()[0]->range);
    // No delegate: lifting on the link only restores the text.
    tap(link);
    EXPECT_TRUE(*label->attributedText() == before);
    // No active attributes: nothing visible changes, the delegate still hears.
    auto delegate = std::make_shared<RecordingDelegate>(std::vector<std::string>{BITAttributedLabelDelegate::kDidSelectURL});
    label->setDelegate(delegate);
    label->setActiveLinkAttributes({});
    down(link);
    EXPECT_TRUE(*label->attributedText() == before);
    up(link);
    EXPECT_EQ(delegate->calls.size(), 1u);
}

TEST_F(AttributedLabelTest, TheCallbackFollowsTheKindOfLinkAndWhatTheDelegateImplements) {
    using D = BITAttributedLabelDelegate;
    struct Case {
        const char* name;
        std::function<void(BITAttributedLabel&)> addLink;
        std::vector<std::string> implements;
        const char* call;  // null: none
    };
    const CharRange r{0, 8};
    const Case cases[] = {
        {"url", [&](auto& l) { l.addLinkToURL("http://x.example", r); }, {D::kDidSelectURL, D::kDidSelectResult},
         "url http://x.example"},
        {"url, only the result callback", [&](auto& l) { l.addLinkToURL("http://x.example", r); },
         {D::kDidSelectResult}, "result 32"},
        {"url, no callback at all", [&](auto& l) { l.addLinkToURL("http://x.example", r); }, {D::kDidSelectPhoneNumber},
         nullptr},
        {"phone", [&](auto& l) { l.addLinkToPhoneNumber("555 1234567", r); }, {D::kDidSelectPhoneNumber},
         "phone 555 1234567"},
        {"address", [&](auto& l) { l.addLinkToAddress({{"City", "Berlin"}}, r); }, {D::kDidSelectAddress},
         "address Berlin"},
        {"date with zone, both date callbacks",
         [&](auto& l) { l.addLinkToDate(platform::Date{60}, "Europe/Berlin", 3600, r); },
         {D::kDidSelectDate, D::kDidSelectDateTimeZone}, "date in Europe/Berlin for 3600"},
        {"date with zone, only the plain date callback",
         [&](auto& l) { l.addLinkToDate(platform::Date{60}, "Europe/Berlin", 3600, r); }, {D::kDidSelectDate},
         "date 60"},
        {"date without zone", [&](auto& l) { l.addLinkToDate(platform::Date{60}, r); },
         {D::kDidSelectDate, D::kDidSelectDateTimeZone}, "date 60"},
        {"date, neither date callback", [&](auto& l) { l.addLinkToDate(platform::Date{60}, r); },
         {D::kDidSelectResult}, "result 8"},
    };
    label->setVerticalAlignment(BITAttributedLabel::Top);
    label->setDataDetectorTypes(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        label->setText("linktext and more");
        c.addLink(*label);
        auto delegate = std::make_shared<RecordingDelegate>(c.implements);
        label->setDelegate(delegate);
        tap(pointOf(r));
        EXPECT_EQ(delegate->calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }
}

TEST_F(AttributedLabelTest, TheLastVisibleLineIsTruncatedAsTheModeSays) {
    // One long word fills its lines to the edge, so any token makes a cut.
    const std::string word = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz";
    struct Case {
        int lines;
        LineBreakMode mode;
        const char* where;  // "start", "middle", "end", or "none"
    };
    const Case cases[] = {
        {1, LineBreakMode::TruncateMiddle, "middle"}, {1, LineBreakMode::TruncateHead, "start"},
        {1, LineBreakMode::TruncateTail, "end"},      {2, LineBreakMode::TruncateMiddle, "end"},
        {2, LineBreakMode::TruncateHead, "end"},      {1, LineBreakMode::WordWrap, "none"},
        {1, LineBreakMode::CharWrap, "none"},         {1, LineBreakMode::Clip, "none"},
        {0, LineBreakMode::TruncateTail, "none"},
    };
    label->setFrame(Rect(0, 0, 150, 120));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, mode " + std::to_string(int(c.mode)));
        label->setNumberOfLines(c.lines);
        label->setLineBreakMode(c.mode);
        label->setText(word);
        const auto lines = draw();
        ASSERT_FALSE(lines.empty());
        if (c.lines > 0) {
            EXPECT_EQ(int(lines.size()), c.lines);
        }
        const std::string last = lines.back();
        const size_t at = last.find(kEllipsis);
        for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].find(kEllipsis), std::string::npos);
        if (std::string(c.where) == "none") {
            EXPECT_EQ(at, std::string::npos) << last;
            continue;
        }
        // The line is cut where the mode says; the token appended to the
        // line before cutting stays at its end when the cut is elsewhere.
        ASSERT_NE(at, std::string::npos) << last;
        EXPECT_EQ(last.substr(last.size() - 3), kEllipsis) << last;
        if (std::string(c.where) == "start") {
            EXPECT_EQ(at, 0u) << last;
        }
        if (std::string(c.where) == "end") {
            EXPECT_EQ(at + 3, last.size()) << last;
        }
        if (std::string(c.where) == "middle") {
            EXPECT_EQ(last.substr(0, 3), "abc") << last;
            EXPECT_GT(at, 3u) << last;
            EXPECT_LT(at + 6, last.size()) << last;
        }
    }
}

TEST_F(AttributedLabelTest, TruncationDropsTheLineBreakAndTakesTheAttributesWhereItCuts) {
    label->setNumberOfLines(1);
    label->setLineBreakMode(LineBreakMode::TruncateTail);
    AttributedString text("short\nmore text");
    text.addAttribute(kForegroundColorAttributeName, Color::rgba(0, 0.5, 0), {0, 6});
    label->setText(std::optional<AttributedString>(text));
    EXPECT_EQ(draw(), (std::vector<std::string>{std::string("short") + kEllipsis}));
    // A text that fits shows no token.
    label->setText("short");
    EXPECT_EQ(draw(), (std::vector<std::string>{"short"}));
}

TEST_F(AttributedLabelTest, BackgroundBoxesAndStrikeOutLines) {
    label->setVerticalAlignment(BITAttributedLabel::Top);
    AttributedString text("plain boxed struck", {{kFontAttributeName, AttributeFont{Font::systemFont(15)}}});
    text.addAttributes({{kBITBackgroundFillColorAttributeName, Color::rgba(1, 1, 0)},
                        {kBITBackgroundLineWidthAttributeName, 2.0},
                        {kBITBackgroundCornerRadiusAttributeName, 4.0}},
                       {6, 5});
    text.addAttribute(kBITStrikeOutAttributeName, true, {12, 6});
    label->setText(std::optional<AttributedString>(text));
    draw();
    const Rect textRect = label->textRectForBounds(label->bounds(), 0);
    auto frame = label->framesetter()->createFrame({0, text.length()}, textRect);
    const TextLine& line = frame->lines()[0];
    const TextRun* boxed = nullptr;
    const TextRun* struck = nullptr;
    for (const TextRun& run : line.runs) {
        if (run.range.location == 6) boxed = &run;
        if (run.range.location == 12) struck = &run;
    }
    ASSERT_TRUE(boxed && struck);
    ASSERT_EQ(label->drawnBackgroundBoxes().size(), 1u);
    const Rect box = label->drawnBackgroundBoxes()[0];
    const double baseline = textRect.origin.y + textRect.size.height - line.origin.y;
    // The run's box grown by 1 sideways and 3 vertically, then shrunk by the line width 2.
    EXPECT_NEAR(box.origin.x, line.origin.x + boxed->offset - 1 + 2, 1e-6);
    EXPECT_NEAR(box.size.width, boxed->width + 2 - 4, 1e-6);
    EXPECT_NEAR(box.origin.y, baseline - boxed->ascent - 3 + 2, 1e-6);
    EXPECT_NEAR(box.size.height, boxed->ascent + boxed->descent + 6 - 4, 1e-6);
    // The strike goes through the middle of the run's box.
    ASSERT_EQ(label->drawnStrikeLines().size(), 1u);
    const double middle = baseline - (struck->ascent - struck->descent) / 2;
    EXPECT_NEAR(label->drawnStrikeLines()[0], middle, 0.51);
    (void)middle;

    // Superscript moves it down (text space: y - 0.47 ascent), subscript up (+0.25 ascent).
    for (auto [superscript, shift] : {std::pair{int64_t(1), 0.47}, std::pair{int64_t(-1), -0.25}}) {
        SCOPED_TRACE(superscript);
        AttributedString raised = text;
        raised.addAttribute(kSuperscriptAttributeName, superscript, {12, 6});
        label->setText(std::optional<AttributedString>(raised));
        draw();
        // The raised run makes the line taller: measure it anew.
        const Rect rect = label->textRectForBounds(label->bounds(), 0);
        auto raisedFrame = label->framesetter()->createFrame({0, text.length()}, rect);
        const TextLine& raisedLine = raisedFrame->lines()[0];
        const TextRun& run = raisedLine.runs.back();
        const double raisedMiddle = rect.origin.y + rect.size.height - raisedLine.origin.y - (run.ascent - run.descent) / 2;
        ASSERT_EQ(label->drawnStrikeLines().size(), 1u);
        EXPECT_NEAR(label->drawnStrikeLines()[0], raisedMiddle + shift * run.ascent, 1.01);
    }
}

TEST_F(AttributedLabelTest, BoxesAreNoWiderThanTheInkedLine) {
    label->setVerticalAlignment(BITAttributedLabel::Top);
    // Trailing spaces widen the run but not the line's inked glyphs.
    AttributedString text("ab      ", {{kFontAttributeName, AttributeFont{Font::systemFont(15)}}});
    text.addAttribute(kBITBackgroundFillColorAttributeName, Color::rgba(1, 0, 0), {0, 8});
    label->setText(std::optional<AttributedString>(text));
    draw();
    auto frame = label->framesetter()->createFrame({0, text.length()}, label->textRectForBounds(label->bounds(), 0));
    const TextLine& line = frame->lines()[0];
    ASSERT_LT(line.imageWidth, line.runs[0].width);
    ASSERT_EQ(label->drawnBackgroundBoxes().size(), 1u);
    EXPECT_NEAR(label->drawnBackgroundBoxes()[0].size.width, line.imageWidth + 2, 1e-6);
}

TEST_F(AttributedLabelTest, SizeThatFitsCountsTheVisibleLines) {
    const std::string text = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen";
    label->setText(text);
    const double lineHeight = std::ceil(label->sizeThatFits({1000, 0}).height);
    struct Case {
        int lines;
        double width;
        int expectedLines;
        bool wider;  // wider than the given width
    };
    for (const Case c : {Case{1, 100, 1, true}, Case{3, 100, 3, false}, Case{0, 100, 0, false}}) {
        SCOPED_TRACE(c.lines);
        label->setNumberOfLines(c.lines);
        label->setText(text);
        const Size size = label->sizeThatFits({c.width, 10});
        EXPECT_EQ(size.width > c.width, c.wider);
        if (c.expectedLines > 0) EXPECT_NEAR(size.height, lineHeight * c.expectedLines, c.expectedLines + 1.0);
        else EXPECT_GT(size.height, lineHeight * 4);
        EXPECT_EQ(size.width, std::ceil(size.width));
    }
    // No attributed text: the plain label's answer.
    label->setText(std::optional<AttributedString>());
    EXPECT_EQ(label->sizeThatFits({100, 10}), (Size{0, 0}));
}

TEST_F(AttributedLabelTest, TextRectFollowsTheVerticalAlignment) {
    label->setText("short");
    const double textHeight = label->sizeThatFits({240, 0}).height;
    const double free = 120 - textHeight;
    struct Case {
        int alignment;
        double y, height;
    };
    for (const Case c : {Case{BITAttributedLabel::Center, std::floor(free / 2), textHeight + std::floor(free / 2)},
                         Case{BITAttributedLabel::Top, 0, 120}, Case{BITAttributedLabel::Bottom, free, 120},
                         Case{7, 0, textHeight}}) {
        SCOPED_TRACE(c.alignment);
        label->setVerticalAlignment(c.alignment);
        const Rect r = label->textRectForBounds(Rect(0, 0, 240, 120), 0);
        EXPECT_NEAR(r.origin.y, c.y, 1e-6);
        EXPECT_NEAR(r.size.height, c.height, 1e-6);
    }
    // A text taller than the bounds keeps them.
    EXPECT_EQ(label->textRectForBounds(Rect(0, 0, 240, 5), 0), Rect(0, 0, 240, 5));
}

TEST_F(AttributedLabelTest, ShrinkingToFitDrawsSmallerAndKeepsTheText) {
    const std::string text = "a rather long line that does not fit";
    label->setFrame(Rect(0, 0, 150, 40));
    label->setNumberOfLines(1);
    label->setLineBreakMode(LineBreakMode::TruncateTail);
    label->setAdjustsFontSizeToFitWidth(true);
    struct Case {
        double minimum;
        bool truncated;
    };
    for (const Case c : {Case{6, false}, Case{14, true}}) {
        SCOPED_TRACE(c.minimum);
        label->setMinimumFontSize(c.minimum);
        label->setText(text);
        const auto before = *label->attributedText();
        const auto lines = draw();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].find(kEllipsis) != std::string::npos, c.truncated) << lines[0];
        EXPECT_TRUE(*label->attributedText() == before);
    }
}

TEST_F(AttributedLabelTest, TextColorReachesRunsThatTakeItFromTheContext) {
    AttributedString text("ab", {{kForegroundColorFromContextAttributeName, true}});
    text.addAttribute(kForegroundColorFromContextAttributeName, false, {1, 1});
    label->setText(std::optional<AttributedString>(text));
    label->setTextColor(Color::rgba(0, 1, 0));
    const AttributedString& rendered = label->renderedAttributedText();
    EXPECT_EQ(attributeColor(rendered.attributesAt(0), kForegroundColorAttributeName), Color::rgba(0, 1, 0));
    EXPECT_FALSE(rendered.attributesAt(0).count(kForegroundColorFromContextAttributeName));
    EXPECT_FALSE(attributeColor(rendered.attributesAt(1), kForegroundColorAttributeName));
    // The framesetter is rebuilt once per change.
    auto first = label->framesetter();
    EXPECT_EQ(label->framesetter(), first);
    label->setTextColor(Color::rgba(1, 0, 1));
    EXPECT_NE(label->framesetter(), first);
    EXPECT_EQ(attributeColor(label->renderedAttributedText().attributesAt(0), kForegroundColorAttributeName),
              Color::rgba(1, 0, 1));
}

}  // namespace
