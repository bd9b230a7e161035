/*
 * Checks parseJson and writeJson separately and then against each other, since written text must
 * read back as an equal Value. Failures come back as a false result with a code in the Error: bad
 * syntax, too deep nesting, or a value that JSON has no form for.
 */
#include "platform/base/Json.h"

#include <gtest/gtest.h>

#include <cmath>

using platform::Array;
using platform::Bytes;
using platform::Date;
using platform::Dictionary;
using platform::Error;
using platform::Value;

TEST(JsonTest, ParsesIntoTypedValues) {
    auto v = platform::parseJson(
        R"({"i": -3, "big": 18446744073709551615, "r": 0.5, "e": 1e3, "b": true, "n": null,)"
        R"( "s": "\u00e9\n", "a": [1, [2, {}]]})");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["i"].type(), Value::Type::Integer);
    EXPECT_EQ((*v)["i"].integerValue(), -3);
    // This is 2^64 - 1, above the largest int64_t, so it becomes a real instead of wrapping round.
    EXPECT_EQ((*v)["big"].type(), Value::Type::Real);
    EXPECT_EQ((*v)["r"].type(), Value::Type::Real);
    EXPECT_EQ((*v)["e"].doubleValue(), 1000.0);
    EXPECT_EQ((*v)["b"].type(), Value::Type::Bool);
    EXPECT_TRUE((*v)["n"].isNull());
    // A null member is kept, so contains() can tell it from a key that is absent.
    EXPECT_TRUE(v->contains("n"));
    EXPECT_EQ((*v)["s"], Value("\xC3\xA9\n"));
    EXPECT_EQ((*v)["a"], Value(Array{Value(1), Value(Array{Value(2), Value(Dictionary{})})}));
}

TEST(JsonTest, MalformedTextIsAnErrorNotAnException) {
    const char* bad[] = {"", "{", "[1,]", "{\"a\" 1}", "[1] x", "nul", "\"unterminated", "{1: 2}", "[01]"};
    for (const char* text : bad) {
        Error error;
        EXPECT_FALSE(platform::parseJson(text, &error)) << text;
        EXPECT_EQ(error.domain, platform::kJsonErrorDomain) << text;
        EXPECT_EQ(error.code, platform::kJsonErrorSyntax) << text;
    }
}

TEST(JsonTest, DeepNestingIsRefused) {
    // The brackets balance, so depth is the only thing wrong. The limit lies somewhere from 100
    // levels, which pass, to below 100,000, which could exhaust the stack of a recursive parser.
    std::string deep(100000, '[');
    Error error;
    EXPECT_FALSE(platform::parseJson(deep + std::string(100000, ']'), &error));
    EXPECT_EQ(error.code, platform::kJsonErrorTooDeep);
    std::string fine(100, '[');
    EXPECT_TRUE(platform::parseJson(fine + std::string(100, ']')));
}

TEST(JsonTest, WritesCompactSortedTextThatReadsBack) {
    Value v(Dictionary{{"z", Value(1)},
                       {"a", Value(Array{Value(true), Value(), Value(0.25), Value("q\"uote")})},
                       {"m", Value(Dictionary{})}});
    auto text = platform::writeJson(v);
    ASSERT_TRUE(text);
    // The keys went in as z, a, m and come out sorted, so equal values give equal text.
    EXPECT_EQ(*text, R"({"a":[true,null,0.25,"q\"uote"],"m":{},"z":1})");
    EXPECT_EQ(platform::parseJson(*text), v);
    auto pretty = platform::writeJson(Value(Array{Value(1)}), true);
    ASSERT_TRUE(pretty);
    EXPECT_EQ(*pretty, "[\n    1\n]");
    auto bytes = Bytes(text->begin(), text->end());
    EXPECT_EQ(platform::parseJson(bytes), v);
}

TEST(JsonTest, ValuesJsonCannotHoldAreRefused) {
    // A date, raw bytes, NaN, infinity and a wrapped object, four of them inside or as containers'
    // members or alone, have no JSON form.
    const Value unwritable[] = {
        Value(Dictionary{{"d", Value(Date{1})}}),
        Value(Array{Value(Bytes{1})}),
        Value(Array{Value(std::nan(""))}),
        Value(Array{Value(INFINITY)}),
        Value::object(std::make_shared<int>(1)),
    };
    for (const Value& v : unwritable) {
        Error error;
        EXPECT_FALSE(platform::writeJson(v, false, &error)) << v.description();
        EXPECT_EQ(error.code, platform::kJsonErrorUnsupportedValue);
    }
}
