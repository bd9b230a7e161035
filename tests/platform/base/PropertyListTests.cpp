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
