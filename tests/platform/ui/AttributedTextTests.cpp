/*
 * Checks attributed text from editing through to layout, along with the detector that finds links,
 * phone numbers and dates in plain strings. The edit tests turn a string's runs into a readable
 * form and compare that, so run boundaries are tested as well as values. The layout tests feed
 * attributed strings to the framesetter and to single lines, then check ranges, sizes and
 * truncation. Ranges throughout are a location and a length, not a start and an end. The tests
 * share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/ui/AttributedString.h"
#include "platform/ui/DataDetector.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextFramesetter.h"

using namespace platform::ui;

namespace {

// Writes each run in brackets, its text followed by its keys, as in "[ab][cde k=1]". Only int64_t
// values are printed; an attribute of another type shows its key alone. Two neighbouring runs with
// equal attributes would appear as two brackets, which is how a missed merge is caught.
std::string describeRuns(const AttributedString& s) {
    std::string out;
    s.enumerateRuns([&](CharRange r, const Attributes& a) {
        out += "[" + s.string().substr(r.location, r.length);
        for (const auto& [key, value] : a) {
            out += " " + key;
            if (auto* i = std::get_if<int64_t>(&value)) out += "=" + std::to_string(*i);
        }
        out += "]";
    });
    return out;
}

TEST(AttributedStringTest, EditsSplitAndMergeRuns) {
    struct Case {
        const char* name;
        std::function<void(AttributedString&)> edit;
        const char* runs;
    };
    // Every edit starts from a fresh "abcdefgh", eight characters. {2, 3} therefore covers c, d
    // and e, and {6, 100} is cut down to g and h.
    const Case cases[] = {
        {"add inside splits in three", [](AttributedString& s) { s.addAttribute("k", int64_t(1), {2, 3}); },
         "[ab][cde k=1][fgh]"},
        {"add over everything is one run", [](AttributedString& s) { s.addAttribute("k", int64_t(1), {0, 8}); },
         "[abcdefgh k=1]"},
        {"add then remove merges back",
         [](AttributedString& s) {
             s.addAttribute("k", int64_t(1), {2, 3});
             // The removal spans characters that never had the key, which is harmless. Afterwards
             // all three runs are equal and must become one again.
             s.removeAttribute("k", {0, 8});
         },
         "[abcdefgh]"},
        {"overlapping adds replace the same key",
         [](AttributedString& s) {
             s.addAttribute("k", int64_t(1), {0, 4});
             // The second range covers c to f, so c and d are in both. The later value wins there,
             // and the first run shrinks to "ab".
             s.addAttribute("k", int64_t(2), {2, 4});
         },
         "[ab k=1][cdef k=2][gh]"},
        {"a range past the end is clipped", [](AttributedString& s) { s.addAttribute("k", int64_t(3), {6, 100}); },
         "[abcdef][gh k=3]"},
        {"an empty range changes nothing", [](AttributedString& s) { s.addAttribute("k", int64_t(3), {4, 0}); },
         "[abcdefgh]"},
        {"deleting joins equal neighbours",
         [](AttributedString& s) {
             s.addAttribute("k", int64_t(1), {3, 2});
             // Removing d and e, the only marked characters, brings "abc" and "fgh" together. Both
             // are without attributes, so they form one run.
             s.deleteCharacters({3, 2});
         },
         "[abcfgh]"},
        {"append keeps the other's runs",
         [](AttributedString& s) { s.append(AttributedString("XY", {{"k", int64_t(5)}})); }, "[abcdefgh][XY k=5]"},
        {"substring keeps runs it crosses",
         [](AttributedString& s) {
             s.addAttribute("k", int64_t(1), {1, 2});
             // The mark is on b and c, while the substring takes c, d and e. Only the part of the
             // run inside the cut survives, at the new start.
             s = s.substring({2, 3});
         },
         "[c k=1][de]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttributedString s("abcdefgh");
        c.edit(s);
        EXPECT_EQ(describeRuns(s), c.runs);
    }
}

TEST(AttributedStringTest, EqualityAndEffectiveRanges) {
    AttributedString a("hello world");
    a.addAttribute("k", true, {0, 5});
    AttributedString b("hello world");
    b.addAttribute("k", true, {0, 3});
    EXPECT_FALSE(a == b);
    // Adds the remaining two characters in a second step. Equality must not depend on how the runs
    // were built: 0-3 plus 3-5 equals a single 0-5.
    b.addAttribute("k", true, {3, 2});
    EXPECT_TRUE(a == b);
    // Fonts compare by what they are.
    a.addAttribute(kFontAttributeName, AttributeFont{Font::systemFont(15)}, {6, 5});
    b.addAttribute(kFontAttributeName, AttributeFont{Font::systemFont(15)}, {6, 5});
    EXPECT_TRUE(a == b);

    CharRange range;
    EXPECT_EQ(a.attributesAt(4, &range).count("k"), 1u);
    EXPECT_EQ(range, (CharRange{0, 5}));
    // Index 5 is the space between the marked "hello" and the "world" that has a font, so its run
    // is one character long. Having no attributes still gives a valid effective range.
    EXPECT_TRUE(a.attributesAt(5, &range).empty());
    EXPECT_EQ(range, (CharRange{5, 1}));
    // An index past the end yields an empty set, and the range argument may be left out.
    EXPECT_TRUE(a.attributesAt(99).empty());
    // Typed reads refuse other types.
    const Attributes attrs{{"n", int64_t(2)}, {"c", Color::black()}};
    // An integer attribute can be read as a floating-point number, but a colour can't be read as a
    // number, nor a number as a colour or font.
    EXPECT_EQ(attributeNumber(attrs, "n"), 2.0);
    EXPECT_FALSE(attributeNumber(attrs, "c"));
    EXPECT_FALSE(attributeColor(attrs, "n"));
    EXPECT_FALSE(attributeFont(attrs, "n"));
}

TEST(DataDetectorTest, FindsLinksNumbersAndDates) {
    struct Found {
        TextCheckingType type;
        std::string text;
        std::string value;  // url, number or the date's seconds
    };
    struct Case {
        const char* text;
        std::vector<Found> found;
    };
    using T = TextCheckingType;
    // Sentence punctuation and an enclosing bracket stay outside a link, while a balanced pair
    // within it is kept. A bare www address gains a scheme and a mail address gains mailto:,
    // though the matched text stays as written. The expected date value is 14:30 in UTC. Days and
    // months that don't exist give no match, and digits inside a link aren't reported again as a
    // phone number.
    const Case cases[] = {
        {"see http://example.com/a?b=1.", {{T::Link, "http://example.com/a?b=1", "http://example.com/a?b=1"}}},
        {"(https://example.org/x_(y))", {{T::Link, "https://example.org/x_(y)", "https://example.org/x_(y)"}}},
        {"go to www.example.com, now", {{T::Link, "www.example.com", "http://www.example.com"}}},
        {"mail anna.b@example.co.uk!", {{T::Link, "anna.b@example.co.uk", "mailto:anna.b@example.co.uk"}}},
        {"call +49 30 1234567 or (030) 123-4567",
         {{T::PhoneNumber, "+49 30 1234567", "+49 30 1234567"}, {T::PhoneNumber, "(030) 123-4567", "(030) 123-4567"}}},
        {"on 2026-12-12 14:30 sharp", {{T::Date, "2026-12-12 14:30", "1797085800"}}},
        {"on 2026-04-31 and 2026-13-01", {}},
        {"no links: www.x, http://, 12345, a@b, v1234567", {}},
        {"http://example.com/1234567890", {{T::Link, "http://example.com/1234567890", "http://example.com/1234567890"}}},
    };
    // Types are bit flags, joined with OR to ask for several at once.
    const DataDetector detector(uint64_t(T::Link) | uint64_t(T::PhoneNumber) | uint64_t(T::Date));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        const auto results = detector.matches(text, {0, text.size()});
        // Fatal on purpose: the loop indexes both lists with the same i, so unequal sizes would
        // read past the end of one.
        ASSERT_EQ(results.size(), c.found.size());
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].type, c.found[i].type);
            EXPECT_EQ(text.substr(results[i].range.location, results[i].range.length), c.found[i].text);
            const std::string value = results[i].type == T::Link          ? results[i].url
                                      : results[i].type == T::PhoneNumber ? results[i].phoneNumber
                                                                           : std::to_string(int64_t(results[i].date->secondsSince1970));
            EXPECT_EQ(value, c.found[i].value);
        }
    }
    // Only the asked types, only within the range.
    EXPECT_TRUE(DataDetector(uint64_t(T::Date)).matches("http://example.com", {0, 18}).empty());
    // The range holds only "x htt", so the link begins inside it but isn't complete there.
    EXPECT_TRUE(detector.matches("x http://example.com", {0, 5}).empty());
}

TEST(TextFramesetterTest, LinesFitTheRectangleAndCarryTheirBreaks) {
    AttributedString text("first line\nsecond line\nthird line", {{kFontAttributeName, AttributeFont{Font::systemFont(15)}}});
    TextFramesetter setter(text);
    auto all = setter.createFrame({0, text.length()}, Rect(0, 0, 300, 1000));
    ASSERT_EQ(all->lines().size(), 3u);
    EXPECT_EQ(all->lines()[0].range, (CharRange{0, 11}));  // with its line break
    // The first two lines take 11 and 12 characters with their breaks, so the third starts at 23.
    // Its 10 characters have no break to include.
    EXPECT_EQ(all->lines()[2].range, (CharRange{23, 10}));
    // Origins count from the bottom, the first line highest.
    EXPECT_GT(all->lines()[0].origin.y, all->lines()[1].origin.y);
    const double lineHeight = all->lines()[0].ascent + all->lines()[0].descent;
    // Only whole lines that fit the height.
    auto two = setter.createFrame({0, text.length()}, Rect(0, 0, 300, lineHeight * 2.5));
    // There is room for two and a half lines, and the half is left out rather than shown cut off.
    EXPECT_EQ(two->lines().size(), 2u);
    // The suggested size is the widest line and the lines' height.
    const Size size = setter.suggestFrameSize({0, text.length()}, {300, 1e308});
    EXPECT_NEAR(size.height, lineHeight * 3, 1.0);
    EXPECT_LT(size.width, 120);
    // An empty range takes up no room at all, not the height of one blank line.
    EXPECT_EQ(setter.suggestFrameSize({0, 0}, {300, 300}), (Size{0, 0}));
}

TEST(TextFramesetterTest, TruncationKeepsWhatFitsAroundTheToken) {
    const Attributes plain{{kFontAttributeName, AttributeFont{Font::systemFont(15)}}};
    const AttributedString token("\xE2\x80\xA6", {{kFontAttributeName, AttributeFont{Font::systemFont(15)}},
                                                  {kForegroundColorAttributeName, Color::rgba(1, 0, 0)}});
    TextLineLayout line(AttributedString("abcdefghijklmnopqrstuvwxyz0123456789", plain));
    // Half the natural width of 36 characters, so each kind of truncation has to cut something.
    const double width = line.width() / 2;
    struct Case {
        TruncationType type;
        bool tokenFirst, tokenLast;
    };
    for (const Case c : {Case{TruncationType::Start, true, false}, Case{TruncationType::End, false, true},
                         Case{TruncationType::Middle, false, false}}) {
        SCOPED_TRACE(int(c.type));
        auto cut = line.truncated(width, c.type, token);
        const std::string shown = cut->text().string();
        EXPECT_TRUE(cut->isTruncated());
        // The limit includes the token, so its width comes out of the room left for the text.
        EXPECT_LE(cut->width(), width);
        const size_t at = shown.find("\xE2\x80\xA6");
        ASSERT_NE(at, std::string::npos) << shown;
        EXPECT_EQ(at == 0, c.tokenFirst) << shown;
        // The token is one character but three bytes in UTF-8, and find() counts bytes. It is last
        // exactly when nothing follows those three.
        EXPECT_EQ(at + 3 == shown.size(), c.tokenLast) << shown;
        // Most of what fits is kept, and the token has its own attributes.
        EXPECT_GT(shown.size(), 12u);
        EXPECT_EQ(attributeColor(cut->text().attributesAt(at), kForegroundColorAttributeName), Color::rgba(1, 0, 0));
        if (c.type == TruncationType::Start) {
            EXPECT_EQ(shown.substr(shown.size() - 3), "789");
        }
        if (c.type == TruncationType::End) {
            EXPECT_EQ(shown.substr(0, 3), "abc");
        }
        // Cutting in the middle must keep both ends, so the token is neither first nor last.
        if (c.type == TruncationType::Middle) {
            EXPECT_EQ(shown.substr(0, 3), "abc");
            EXPECT_EQ(shown.substr(shown.size() - 3), "789");
        }
    }
    // A line that fits stays as it is.
    auto same = line.truncated(line.width() + 1, TruncationType::End, token);
    EXPECT_FALSE(same->isTruncated());
    EXPECT_EQ(same->text().string(), line.text().string());
}

}  // namespace
