#include "platform/base/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>

using platform::Array;
using platform::Bytes;
using platform::Date;
using platform::Dictionary;
using platform::Value;

namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

Value sample(double dateSeconds) {
    return Value(Dictionary{
        {"bool", Value(true)},
        {"no", Value(false)},
        {"int", Value(int64_t(-5))},
        {"large", Value(int64_t(1) << 40)},
        {"real", Value(0.1)},
        {"string", Value("Gr\xC3\xBC\xC3\x9F" "e <&> \"x\"")},
        {"empty", Value("")},
        {"data", Value(Bytes{0, 1, 2, 0xff})},
        {"date", Value(Date{dateSeconds})},
        {"array", Value(Array{Value(1), Value(Array{}), Value(Dictionary{{"k", Value("v")}})})},
        {"dict", Value(Dictionary{})},
    });
}

}  // namespace

TEST(PropertyListTest, BinaryRoundTripKeepsTypesAndSubsecondDates) {
    Value v = sample(1700000000.25);
    Bytes binary = platform::writePropertyListBinary(v);
    ASSERT_GE(binary.size(), 8u);
    EXPECT_EQ(std::string(binary.begin(), binary.begin() + 8), "bplist00");
    auto back = platform::parsePropertyList(binary);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
    EXPECT_EQ((*back)["bool"].type(), Value::Type::Bool);
    EXPECT_EQ((*back)["int"].type(), Value::Type::Integer);
    EXPECT_EQ((*back)["real"].type(), Value::Type::Real);
    EXPECT_EQ((*back)["date"].asDate()->secondsSince1970, 1700000000.25);
}

TEST(PropertyListTest, XmlRoundTripKeepsTypes) {
    Value v = sample(1700000000);
    Bytes xml = platform::writePropertyListXML(v);
    std::string text(xml.begin(), xml.end());
    EXPECT_NE(text.find("<plist"), std::string::npos);
    EXPECT_NE(text.find("<date>2023-11-14T22:13:20Z</date>"), std::string::npos);
    auto back = platform::parsePropertyList(xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
    EXPECT_EQ((*back)["no"].type(), Value::Type::Bool);
    EXPECT_EQ((*back)["data"], Value(Bytes{0, 1, 2, 0xff}));
}

// Each real is written in the shortest text that reads back as the same
// double (the library alone writes 17 digits: 0.3 as 0.29999999999999999).
TEST(PropertyListTest, XmlRealsAreWrittenShortestAndReadBackExactly) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.3, "0.3"},
        {0.75, "0.75"},
        {0.1 + 0.2, "0.30000000000000004"},
        {double(0.3f), "0.30000001192092896"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {0.0, "0"},
        {1e300, "1e+300"},
        {2.5e-7, "2.5e-07"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Value v(Dictionary{{"r", Value(c.value)}, {"s", Value("<real>0.29999999999999999</real>")}});
        const Bytes xml = platform::writePropertyListXML(v);
        const std::string text(xml.begin(), xml.end());
        EXPECT_NE(text.find(std::string("<real>") + c.text + "</real>"), std::string::npos) << text;
        auto back = platform::parsePropertyList(xml);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, v);  // the string that looks like a real is left alone
        EXPECT_EQ((*back)["r"].doubleValue(), c.value);
    }
}

TEST(PropertyListTest, DatesBefore2001RoundTrip) {
    for (double t : {0.0, -86400.5, 978307199.75, 978307200.25, 978307199.0}) {
        Value v(Array{Value(Date{t})});
        auto back = platform::parsePropertyList(platform::writePropertyListBinary(v));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, v) << t;
    }
}

TEST(PropertyListTest, ReadsHandWrittenXml) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>Play Card</key>
    <array><string>card1.caf</string><string>card2.caf</string></array>
    <key>volume</key><real>0.5</real>
    <key>count</key><integer>-2</integer>
    <key>on</key><true/>
</dict>
</plist>
)";
    auto v = platform::parsePropertyList(bytesOf(xml));
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, Value(Dictionary{{"Play Card", Value(Array{Value("card1.caf"), Value("card2.caf")})},
                                   {"volume", Value(0.5)},
                                   {"count", Value(-2)},
                                   {"on", Value(true)}}));
}

TEST(PropertyListTest, GarbageIsRefused) {
    const std::string garbage[] = {"", "not a plist", "bplist00", "bplist00\xff\xff\xff\xff",
                                   "<plist><dict><key>a</key></plist>", "<?xml version=\"1.0\"?><plist><array>"};
    for (const auto& g : garbage) EXPECT_FALSE(platform::parsePropertyList(bytesOf(g))) << g;
}

TEST(PropertyListTest, ValuesThatAreNoPropertyListsAreNotWritten) {
    const Value bad[] = {Value(), Value(Array{Value()}), Value(Dictionary{{"o", Value::object(std::make_shared<int>(1))}}),
                         Value(Date{std::nan("")})};
    for (const Value& v : bad) {
        EXPECT_FALSE(platform::isPropertyListValue(v));
        EXPECT_TRUE(platform::writePropertyListXML(v).empty());
        EXPECT_TRUE(platform::writePropertyListBinary(v).empty());
    }
    EXPECT_TRUE(platform::isPropertyListValue(sample(0)));
}

TEST(PropertyListTest, NulCharactersInTextAreRefusedNotFatal) {
    // The property-list library aborts on a key with a NUL in it.
    Bytes binary = platform::writePropertyListBinary(Value(Dictionary{{"kq", Value("vq")}}));
    ASSERT_TRUE(platform::parsePropertyList(binary));
    for (auto& b : binary)
        if (b == 'q') b = 0;
    EXPECT_FALSE(platform::parsePropertyList(binary));
    const std::string xmlKey = "<plist version=\"1.0\"><dict><key>a&#0;b</key><true/></dict></plist>";
    const std::string xmlHexString = "<plist version=\"1.0\"><array><string>a&#x00;b</string></array></plist>";
    EXPECT_FALSE(platform::parsePropertyList(bytesOf(xmlKey)));
    EXPECT_FALSE(platform::parsePropertyList(bytesOf(xmlHexString)));
    // Ordinary character references still read.
    auto ok = platform::parsePropertyList(bytesOf("<plist version=\"1.0\"><string>a&#65;&#x42;&amp;</string></plist>"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, Value("aAB&"));
}

namespace {

// A binary property list of arrays only: object i holds references to the
// objects `parts[i]` names; object 0 is the top.
Bytes binaryOfArrays(const std::vector<std::vector<uint32_t>>& parts) {
    Bytes out = bytesOf("bplist00");
    auto put = [&out](uint64_t value, int size) {
        for (int i = size - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
    };
    std::vector<uint64_t> offsets;
    for (const auto& refs : parts) {
        offsets.push_back(out.size());
        if (refs.size() < 15) {
            out.push_back(uint8_t(0xA0 | refs.size()));
        } else {
            out.push_back(0xAF);
            out.push_back(0x12);
            put(refs.size(), 4);
        }
        for (uint32_t r : refs) put(r, 4);
    }
    const uint64_t table = out.size();
    for (uint64_t o : offsets) put(o, 4);
    out.insert(out.end(), 6, 0);
    out.push_back(4);  // offset size
    out.push_back(4);  // reference size
    put(parts.size(), 8);
    put(0, 8);
    put(table, 8);
    return out;
}

// `levels` arrays, each the only part of the one before.
Bytes binaryChain(size_t levels) {
    std::vector<std::vector<uint32_t>> parts(levels);
    for (size_t i = 0; i + 1 < levels; ++i) parts[i] = {uint32_t(i + 1)};
    return binaryOfArrays(parts);
}

std::string repeated(const std::string& text, size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// XML: `levels` times `open`, then `levels` times `close`, in a plist.
Bytes xmlNest(const std::string& open, const std::string& close, size_t levels) {
    return bytesOf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + repeated(open, levels) +
                   repeated(close, levels) + "</plist>");
}

}  // namespace

// Lists nested far deeper than anyone writes them (a settings file, a bug
// report from someone else): the property-list library builds and frees its
// trees by recursion, and 200,000 levels overflow the stack. Each is refused
// and said as too deep, also when the way it is written hides its levels
// from a simple count (closing tags in comments, processing instructions or
// a document type; an empty-looking tag whose "/>" is quoted), and when it
// ends in the middle (the library frees what it built so far).
TEST(PropertyListTest, ListsNestedTooDeeplyAreRefusedBeforeTheLibraryRecursesIntoThem) {
    constexpr size_t kDeep = 200000;
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"arrays", xmlNest("<array>", "</array>", kDeep)},
        {"dictionaries", xmlNest("<dict><key>k</key>", "</dict>", kDeep)},
        {"cut off", bytesOf("<plist>" + repeated("<array>", kDeep))},
        {"closing tags in comments", xmlNest("<array><!-- </array> -->", "</array>", kDeep)},
        {"closing tags in processing instructions", xmlNest("<array><?x \"?></array>\"?>", "</array>", kDeep)},
        {"closing tags in a document type", xmlNest("<array><!DOCTYPE x [ </array> ]>", "</array>", kDeep)},
        {"closing tags in a document type's quotes", xmlNest("<array><!DOCTYPE x \"></array>\">", "</array>", kDeep)},
        {"a quoted empty-tag mark", xmlNest("<array a=\"/>\">", "</array>", kDeep)},
        {"closing tags in strings' sections", xmlNest("<array><string><![CDATA[</array>]]></string>", "</array>", kDeep)},
        {"binary", binaryChain(kDeep)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Error error;
        EXPECT_FALSE(platform::parsePropertyList(c.bytes, &error));
        EXPECT_EQ(error.code, platform::kPropertyListErrorTooDeep) << error.description();
    }
}

// The bound itself: 512 levels of containers read, 513 do not, in either
// form; many containers side by side are no depth at all.
TEST(PropertyListTest, NestingIsBoundedAt512Levels) {
    auto nested = [](size_t levels) {
        Value v{Array{}};
        for (size_t i = 1; i < levels; ++i) v = Value(Array{v});
        return v;
    };
    for (size_t levels : {platform::kPropertyListMaxDepth, platform::kPropertyListMaxDepth + 1}) {
        SCOPED_TRACE(levels);
        const bool fits = levels <= platform::kPropertyListMaxDepth;
        EXPECT_EQ(bool(platform::parsePropertyList(xmlNest("<array>", "</array>", levels))), fits);
        EXPECT_EQ(bool(platform::parsePropertyList(binaryChain(levels))), fits);
        EXPECT_EQ(bool(platform::parsePropertyList(xmlNest("<array><array/><dict/><string>]]&gt;</string>",
                                                           "<array  /></array>", levels))),
                  fits);
        if (fits) {
            auto back = platform::parsePropertyList(xmlNest("<array>", "</array>", levels));
            ASSERT_TRUE(back);
            EXPECT_EQ(*back, nested(levels));
        }
    }
    Array wide(20000, Value(Array{Value(Dictionary{{"k", Value(Array{})}})}));
    for (const Bytes& bytes : {platform::writePropertyListXML(Value(wide)), platform::writePropertyListBinary(Value(wide))}) {
        auto back = platform::parsePropertyList(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->size(), wide.size());
    }
}

// A binary list refers to its parts by number, so a part may be referred to
// from many places; the library makes a copy for each. Strings and numbers
// shared that way are how writers save room and read as usual; containers
// that each refer twice to the next describe billions of nodes in a few
// hundred bytes and are refused at once, as are references that loop or
// point past the list.
TEST(PropertyListTest, BinaryListsThatDescribeFarMoreThanTheyHoldAreRefused) {
    std::vector<std::vector<uint32_t>> doubling(64);
    for (uint32_t i = 0; i + 1 < doubling.size(); ++i) doubling[i] = {i + 1, i + 1};
    std::vector<std::vector<uint32_t>> loop = {{1}, {2}, {0}};
    std::vector<std::vector<uint32_t>> past = {{1}, {7}};
    const struct {
        const char* name;
        Bytes bytes;
        long code;
    } cases[] = {
        {"each array twice in the one before", binaryOfArrays(doubling), platform::kPropertyListErrorTooDeep},
        {"a loop", binaryOfArrays(loop), platform::kPropertyListErrorMalformed},
        {"a reference past the list", binaryOfArrays(past), platform::kPropertyListErrorMalformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Error error;
        EXPECT_FALSE(platform::parsePropertyList(c.bytes, &error));
        EXPECT_EQ(error.code, c.code) << error.description();
    }
    // The writer keeps one copy of each repeated string: that reads back whole.
    const Value same(Array(5000, Value("the same text")));
    const Bytes shared = platform::writePropertyListBinary(same);
    ASSERT_LT(shared.size(), 5000u * 13);
    auto back = platform::parsePropertyList(shared);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, same);
    // Two arrays sharing a small one is no harm either.
    auto small = platform::parsePropertyList(binaryOfArrays({{1, 1}, {2}, {}}));
    ASSERT_TRUE(small);
    EXPECT_EQ(*small, Value(Array{Value(Array{Value(Array{})}), Value(Array{Value(Array{})})}));
}
