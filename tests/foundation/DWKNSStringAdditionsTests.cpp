/*
 * Exercises the text helpers: counted nouns, ordinals, sentence endings, JSON, UUIDs, MD5 digests
 * and the hash tag. Much of it is tables of input and expected output, walked by a loop that names
 * the failing row. The language-dependent tests share the main bundle's preferred localizations,
 * so the language must be set before the helper is called, and the fixture clears it afterwards to
 * keep it from reaching the next test. The UUID tests also compare pointers, because equal UUIDs
 * must yield one shared string object.
 */
#include "foundation/DWKNSStringAdditions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <limits>
#include <regex>
#include <set>
#include <thread>

#include "platform/base/Bundle.h"
#include "platform/base/Log.h"

using platform::Bytes;
using platform::Value;

namespace {

// Runs with the app's string tables in the given language.
class StringAdditionsTest : public ::testing::Test {
protected:
    void TearDown() override { platform::Bundle::main().setPreferredLocalizations({}); }
    void setLanguage(const std::string& language) { platform::Bundle::main().setPreferredLocalizations({language}); }
};

TEST_F(StringAdditionsTest, CountedTexts) {
    struct Case {
        const char* language;
        int64_t n;
        const char* base;
        std::string expected;
    };
    // The singular goes by magnitude, so -1 gives "minus 1 point", while 0 takes the plural. The
    // sign becomes the word minus, and the digits are grouped by language: 1,234 in English, 1.234
    // in German. The smallest int64_t is a row of its own because its magnitude does not fit into
    // int64_t, so plain negation would overflow. A base without a text comes back as the key that
    // was looked up, here with _PLURAL for the count 2.
    const Case cases[] = {
        {"en", 1, "GAMES", "1 game"},
        {"en", 2, "GAMES", "2 games"},
        {"en", 0, "GAMES", "0 games"},
        {"en", 1, "CARDS", "1 card"},
        {"en", 1234, "POINTS", "1,234 points"},
        {"en", -1, "POINTS", "minus 1 point"},
        {"en", -2, "POINTS", "minus 2 points"},
        {"en", -1234, "CARDS", "minus 1,234 cards"},
        {"en", std::numeric_limits<int64_t>::min(), "POINTS", "minus 9,223,372,036,854,775,808 points"},
        {"en", 1, "TIME_DURATION_HOUR", "1 hour"},
        {"de", 1, "GAMES", "ein Spiel"},
        {"de", 1, "CARDS", "eine Karte"},
        {"de", 1, "POINTS", "ein Punkt"},
        {"de", 1, "TIME_DURATION_MINUTE", "eine Minute"},
        {"de", 1, "ACHIEVEMENTS", "1 Erfolg"},          // other bases keep the digit
        {"de", 2, "CARDS", "2 Karten"},
        {"de", -1, "GAMES", "minus 1 Spiel"},           // only +1 takes the article
        {"de", 1234, "POINTS", "1.234 Punkte"},
        {"en", 2, "NO_SUCH_BASE", "NO_SUCH_BASE_PLURAL"},
    };
    for (const auto& c : cases) {
        setLanguage(c.language);
        EXPECT_EQ(pluralizedStringForInteger(c.n, c.base), c.expected) << c.language << " " << c.n << " " << c.base;
    }
}

// German declines the article of one and the dative plural; English has one form.
TEST_F(StringAdditionsTest, CountedTextsInTheirGrammaticalCase) {
    using Case_ = DWKGrammaticalCase;
    struct Case {
        const char* language;
        int64_t n;
        const char* base;
        Case_ grammaticalCase;
        std::string expected;
    };
    // The article is declined for +1 alone: einen Punkt, einem Punkt, einer Karte. The dative also
    // changes the plural noun, so 2 Punkte in the accusative stands against 21 Punkten and 0
    // Punkten in the dative. With -1 the digit and the singular stay. Spiel is neuter, so its
    // accusative looks like the nominative. The English rows give the same text whatever the case.
    const Case cases[] = {
        {"de", 1, "POINTS", Case_::Accusative, "einen Punkt"},
        {"de", 1, "POINTS", Case_::Dative, "einem Punkt"},
        {"de", 21, "POINTS", Case_::Dative, "21 Punkten"},
        {"de", 2, "POINTS", Case_::Accusative, "2 Punkte"},
        {"de", 0, "POINTS", Case_::Dative, "0 Punkten"},
        {"de", -1, "POINTS", Case_::Dative, "minus 1 Punkt"},
        {"de", 1, "CARDS", Case_::Dative, "einer Karte"},
        {"de", 1, "GAMES", Case_::Accusative, "ein Spiel"},
        {"de", 1, "TIME_DURATION_HOUR", Case_::Dative, "einer Stunde"},
        {"de", 2, "TIME_DURATION_HOUR", Case_::Dative, "2 Stunden"},
        {"en", 1, "POINTS", Case_::Dative, "1 point"},
        {"en", 21, "POINTS", Case_::Dative, "21 points"},
        {"en", 1, "POINTS", Case_::Accusative, "1 point"},
    };
    for (const auto& c : cases) {
        setLanguage(c.language);
        EXPECT_EQ(pluralizedStringForInteger(c.n, c.base, c.grammaticalCase), c.expected)
            << c.language << " " << c.n << " " << c.base << " " << int(c.grammaticalCase);
    }
}

TEST(SentenceTest, ANameStartsItWithACapitalAndItEndsInOneFullStop) {
    // Just the first character is raised, and the rest of the text is kept. A text that starts
    // with @ stays as it is: the j after the sign is not touched.
    EXPECT_EQ(DWK_capitalizedSentence("von Hallendrup leads."), "Von Hallendrup leads.");
    EXPECT_EQ(DWK_capitalizedSentence("Dr. Halvik"), "Dr. Halvik");
    EXPECT_EQ(DWK_capitalizedSentence("@jonas beat me."), "@jonas beat me.");
    EXPECT_EQ(DWK_capitalizedSentence(""), "");
    // A full stop is added when the text has no ending yet. An exclamation mark, a question mark
    // and the single ellipsis character count as endings too. An empty text becomes a lone full
    // stop.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"Done: you won a game.", "Done: you won a game."},
        {"Win a game", "Win a game."},
        {"Wow!", "Wow!"},
        {"Really?", "Really?"},
        {"Waiting\u2026", "Waiting\u2026"},
        {"", "."},
    };
    for (const auto& c : cases) EXPECT_EQ(DWK_sentenceEndedWithFullStop(c.in), c.out) << c.in;
    // A title before its text: two sentences, one full stop each.
    struct Titled {
        const char *title, *text, *out;
    } titled[] = {
        {"Forty Points", "Done: you won a game.", "Forty Points. Done: you won a game."},
        {"Forty Points", "Win a game", "Forty Points. Win a game."},
        {"Rainbow!", "Done: you won.", "Rainbow! Done: you won."},
        {"", "Done: you won.", "Done: you won."},
    };
    // The title gets its own ending before the text is joined on with a space. An empty title adds
    // neither stop nor space, so the lone "." that the row above expects for empty text must not
    // show up here.
    for (const auto& c : titled) EXPECT_EQ(DWK_titledSentence(c.title, c.text), c.out) << c.title;
}

TEST_F(StringAdditionsTest, CountedTextWithItsOwnFormatter) {
    setLanguage("en");
    platform::NumberFormatter plain;  // no style: no grouping
    // The given formatter writes just the digits, so the comma is gone, while the word minus and
    // the choice of the plural stay with the helper.
    EXPECT_EQ(pluralizedStringForInteger(12345, "POINTS", plain), "12345 points");
    EXPECT_EQ(pluralizedStringForInteger(-12345, "POINTS", plain), "minus 12345 points");
}

TEST_F(StringAdditionsTest, GermanFlagFollowsTheFirstPreferredLocalization) {
    setLanguage("de");
    EXPECT_TRUE(DWK_isGerman());
    // German is still in the list, but second, so it no longer decides.
    platform::Bundle::main().setPreferredLocalizations({"en", "de"});
    EXPECT_FALSE(DWK_isGerman());
}

TEST_F(StringAdditionsTest, Ordinals) {
    struct Case {
        const char* language;
        int64_t n;
        std::string expected;
    };
    // The English ending follows the last digit, except when the last two digits are 11, 12 or 13:
    // 21 and 101 take st, but 111 takes th. Negative numbers in the English rows get no ending at
    // all. German puts a full stop after the grouped digits, so 1234 has one stop inside and one
    // at the end.
    const Case cases[] = {
        {"en", 1, "1st"},     {"en", 2, "2nd"},     {"en", 3, "3rd"},     {"en", 4, "4th"},
        {"en", 11, "11th"},   {"en", 12, "12th"},   {"en", 13, "13th"},   {"en", 20, "20th"},
        {"en", 21, "21st"},   {"en", 22, "22nd"},   {"en", 23, "23rd"},   {"en", 101, "101st"},
        {"en", 111, "111th"}, {"en", 112, "112th"}, {"en", 0, "0th"},     {"en", 1001, "1,001st"},
        {"en", -1, "-1"},     {"en", -13, "-13"},   {"de", 1, "1."},      {"de", 11, "11."},
        {"de", 23, "23."},    {"de", 1234, "1.234."},
    };
    for (const auto& c : cases) {
        setLanguage(c.language);
        EXPECT_EQ(localizedOrdinalNumberForInteger(c.n), c.expected) << c.language << " " << c.n;
    }
}

TEST(JSONStringTest, WritesCollectionsOnly) {
    platform::Dictionary dictionary{{"b", Value(1)}, {"a", Value(platform::Array{Value("x"), Value(true)})}};
    // The whole text is compared, so the test relies on the keys coming out in order, a before b,
    // and on no spaces between the tokens.
    EXPECT_EQ(DWK_JSONStringWithCollection(Value(dictionary)), std::optional<std::string>("{\"a\":[\"x\",true],\"b\":1}"));
    EXPECT_EQ(DWK_JSONStringWithCollection(Value(platform::Array{})), std::optional<std::string>("[]"));
    // A string and a null are no collections and give no text. The date shows that an array fails
    // as a whole when one element has no JSON form.
    EXPECT_EQ(DWK_JSONStringWithCollection(Value("text")), std::nullopt);
    EXPECT_EQ(DWK_JSONStringWithCollection(Value()), std::nullopt);
    EXPECT_EQ(DWK_JSONStringWithCollection(Value(platform::Array{Value(platform::Date{0})})), std::nullopt);
}

TEST(JSONStringTest, ReadsCollectionsOnly) {
    auto value = DWK_JSONObjectValue("{\"name\": \"Anna\", \"list\": [1, 2.5]}");
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["name"].stringValue(), "Anna");
    EXPECT_EQ((*value)["list"].at(1).doubleValue(), 2.5);
    // Tests the optional itself: an empty array is a valid result and must not be confused with
    // nullopt.
    EXPECT_TRUE(DWK_JSONObjectValue("[]"));
    // Two kinds of input are refused: broken JSON, including a trailing comma and two objects in a
    // row, and well-formed JSON whose top level is a bare number, string or null.
    for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "3", "\"text\"", "null", "{} {}"})
        EXPECT_EQ(DWK_JSONObjectValue(bad), std::nullopt) << bad;
}

TEST(UUIDTest, NewUUIDsAreLowerCaseAndDistinct) {
    // regex_match must cover the whole string, so this form also fixes the length at 36 characters
    // and rules out capitals.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string uuid = UUIDString();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    // The set drops duplicates, so a repeated UUID would leave fewer than 100 entries.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(UUIDTest, TextAndBytesRoundTripAndEqualUUIDsShareOneString) {
    const std::string text = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    const Bytes bytes{0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                      0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
    EXPECT_EQ(UUIDData(text), bytes);
    // Capitals are accepted on reading, although the text made from bytes uses small letters.
    EXPECT_EQ(UUIDData("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), bytes);
    // Apart from the empty text, each row has one fault: a digit too few, a character too many, an
    // underscore in place of a hyphen, and a g, which is no hex digit.
    for (const char* bad : {"", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0x",
                            "0f1e2d3c_4b5a-6978-8796-a5b4c3d2e1f0", "0g1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"})
        EXPECT_EQ(UUIDData(bad), std::nullopt) << bad;

    const std::string* first = stringWithUUIDData(bytes);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, text);
    Bytes longer = bytes;
    longer.push_back(0xff);  // only the first 16 bytes count
    // Compares addresses, not characters: the same 16 bytes must lead to the very same string
    // object.
    EXPECT_EQ(stringWithUUIDData(longer), first);
    EXPECT_EQ(stringWithUUIDData(*UUIDData(text)), first);
}

TEST(UUIDTest, InterningIsSafeFromManyThreads) {
    // Match records are read on background threads; each thread interns the
    // same set of UUIDs and must get the same string objects as the others.
    std::vector<Bytes> uuids;
    for (int i = 0; i < 64; ++i) uuids.push_back(*UUIDData(UUIDString()));
    constexpr int kThreads = 8;
    // Sized before the threads start and not resized while they run. Each thread appends to its
    // own inner vector, so the writes need no lock.
    std::vector<std::vector<const std::string*>> results(kThreads);
    std::latch start(kThreads);  // all intern at once
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < 20; ++round)
                for (const Bytes& uuid : uuids) results[t].push_back(stringWithUUIDData(uuid));
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        // Each thread must have stored 64 × 20 = 1280 pointers. Checking the size first keeps the
        // indexing below in range.
        ASSERT_EQ(results[t].size(), uuids.size() * 20);
        for (size_t i = 0; i < results[t].size(); ++i) {
            ASSERT_NE(results[t][i], nullptr);
            // The results lie round after round, so the remainder finds the same UUID in the first
            // round of thread 0: entry 130 is compared with entry 2. This also checks thread 0
            // against its own later rounds.
            EXPECT_EQ(results[t][i], results[0][i % uuids.size()]);
        }
    }
}

TEST(UUIDTest, NoTextFromMissingOrShortDataIsLogged) {
    platform::LogCapture capture;
    // Five bytes are fewer than the 16 a UUID needs. The log line shows them in hex, in groups of
    // four bytes, and the missing data below as (null).
    EXPECT_EQ(stringWithUUIDData(Bytes{1, 2, 3, 4, 5}), nullptr);
    EXPECT_EQ(stringWithUUIDData(nullptr), nullptr);
    EXPECT_THAT(capture.lines(),
                ::testing::ElementsAre("+[NSString(DWKNSStringAdditions) stringWithUUIDData:] <01020304 05> was nil",
                                       "+[NSString(DWKNSStringAdditions) stringWithUUIDData:] (null) was nil"));
}

TEST(MD5Test, DigestsOfUTF8Text) {
    struct Case {
        std::string text, hex;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {"\xC3\xA4", "8419b71c87a225a2c70b50486fbee545"},  // "ä" as UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(md5String(c.text), c.hex) << c.text;
        Bytes digest = md5Data(c.text);
        ASSERT_EQ(digest.size(), 16u);
        // Room for two hex digits and the terminating null. The first byte must agree with the
        // start of the hex text, which ties the raw digest to the written one: 158 prints as 9e
        // for the sentence about the fox.
        char first[3];
        std::snprintf(first, sizeof first, "%02x", digest[0]);
        EXPECT_EQ(c.hex.substr(0, 2), first);
    }
}

TEST(HashTagTest, AppendedOnlyWhileTheTextStaysUnder140) {
    struct Case {
        const char* name;
        std::string text;
        bool appended;
    };
    std::string emoji = "\xF0\x9F\x83\x8F";  // two UTF-16 units
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Length is counted in UTF-16 units, not in bytes or characters. 126 + 13 = 139 stays under
    // 140, while 127 + 13 = 140 does not. So 126 umlauts pass in spite of their 252 bytes, and 64
    // emoji fail because they make 128 units.
    const Case cases[] = {
        {"short", "I won!", true},
        {"empty", "", true},
        // The tag " #Expeditions" is 13 units: the text must stay below 127.
        {"126 characters", std::string(126, 'x'), true},
        {"127 characters", std::string(127, 'x'), false},
        {"200 characters", std::string(200, 'x'), false},
        {"126 umlauts (252 bytes)", repeat("\xC3\xA4", 126), true},
        {"63 emoji (126 units)", repeat(emoji, 63), true},
        {"64 emoji (128 units)", repeat(emoji, 64), false},
    };
    for (const auto& c : cases) {
        // A text without room for the tag comes back unchanged; it is not shortened to make room.
        EXPECT_EQ(stringByAppendingAppHashTag(c.text), c.appended ? c.text + " #Expeditions" : c.text) << c.name;
    }
}

}  // namespace
