/*
 * Pins down how a Value behaves as a variant of null, booleans, numbers, strings, bytes, dates,
 * containers and opaque objects. Containers act as independent copies once one side is changed,
 * and mutable access converts a value of another type, while read access on the wrong type answers
 * null or nothing. Comparison, the loose readers and the printed description each have their own
 * conversion rules, which the tables below fix case by case.
 */
#include "platform/base/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::Array;
using platform::Bytes;
using platform::Date;
using platform::Dictionary;
using platform::Value;

TEST(ValueTest, CopiesOfAnArrayDetachOnMutation) {
    Value original(Array{Value(1), Value(2)});
    Value copy = original;
    // The non-const array() must give copy its own storage before the push; otherwise original
    // would grow to three as well.
    copy.array().push_back(Value(3));
    EXPECT_EQ(original.size(), 2u);
    EXPECT_EQ(copy.size(), 3u);
    // The unshared one is mutated in place.
    original.array()[0] = Value("x");
    EXPECT_EQ(original.at(0), Value("x"));
    EXPECT_EQ(copy.at(0), Value(1));
}

TEST(ValueTest, CopiesOfADictionaryDetachOnMutation) {
    Value inner(Dictionary{{"k", Value(1)}});
    Value outer(Dictionary{{"inner", inner}});
    Value copy = outer;
    // Detaching has to happen at both levels. If only the outer dictionary were separated, the
    // write to k would still reach the inner dictionary shared by outer and inner.
    copy.dictionary()["inner"].dictionary()["k"] = Value(2);
    EXPECT_EQ(outer["inner"]["k"], Value(1));
    EXPECT_EQ(inner["k"], Value(1));
    EXPECT_EQ(copy["inner"]["k"], Value(2));
}

TEST(ValueTest, MutableAccessTurnsOtherValuesIntoEmptyContainers) {
    Value v(42);
    v.dictionary()["a"] = Value(true);
    EXPECT_TRUE(v.isDictionary());
    EXPECT_EQ(v.size(), 1u);
    // The dictionary and its entry are dropped, not wrapped, so the size is 1 from the new element
    // alone.
    v.array().push_back(Value(1));
    EXPECT_TRUE(v.isArray());
    EXPECT_EQ(v.size(), 1u);
}

TEST(ValueTest, LookupsOnTheWrongTypeAnswerNull) {
    Value s("text");
    EXPECT_TRUE(s["key"].isNull());
    EXPECT_TRUE(s.at(0).isNull());
    EXPECT_FALSE(s.contains("key"));
    EXPECT_EQ(s.size(), 0u);
    Value a(Array{Value(1)});
    // Index 1 is one past the end of a one-element array; the answer is null, not an exception.
    EXPECT_TRUE(a.at(1).isNull());
    EXPECT_EQ(s.asArray(), nullptr);
    EXPECT_EQ(a.asDictionary(), nullptr);
}

TEST(ValueTest, EqualityIsDeepAndNumbersCompareByValue) {
    struct Case {
        Value a, b;
        bool equal;
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. Converting it would round to 2^53
    // and call the pair equal, so an integer and a double must be compared exactly. An empty array
    // and an empty dictionary differ although neither holds anything.
    const Case cases[] = {
        {Value(1), Value(1.0), true},
        {Value(true), Value(1), true},
        {Value(false), Value(0.0), true},
        {Value(1), Value(1.5), false},
        {Value(int64_t(9007199254740993LL)), Value(9007199254740992.0), false},
        {Value("1"), Value(1), false},
        {Value(), Value(), true},
        {Value(), Value(0), false},
        {Value(Bytes{1, 2}), Value(Bytes{1, 2}), true},
        {Value(Bytes{1, 2}), Value(Bytes{1, 3}), false},
        {Value(Date{5}), Value(Date{5}), true},
        {Value(Array{Value(1), Value(Dictionary{{"a", Value("b")}})}),
         Value(Array{Value(1.0), Value(Dictionary{{"a", Value("b")}})}), true},
        {Value(Array{Value(Dictionary{{"a", Value("b")}})}), Value(Array{Value(Dictionary{{"a", Value("c")}})}),
         false},
        {Value(Dictionary{{"a", Value(1)}}), Value(Dictionary{{"b", Value(1)}}), false},
        {Value(Array{}), Value(Dictionary{}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.description() << " vs " << c.b.description();
        // Asked both ways round because mixed types, such as integer against double, may take a
        // different path on each side.
        EXPECT_EQ(c.b == c.a, c.equal) << c.b.description() << " vs " << c.a.description();
    }
}

TEST(ValueTest, ObjectsCompareByIdentity) {
    auto p = std::make_shared<int>(1);
    auto q = std::make_shared<int>(1);
    EXPECT_EQ(Value::object(p), Value::object(p));
    EXPECT_NE(Value::object(p), Value::object(q));
    EXPECT_EQ(Value::object(p).objectAs<int>(), p);
    // The object remembers its stored type, so asking for another gives a null pointer instead of
    // a reinterpreted one.
    EXPECT_EQ(Value::object(p).objectAs<double>(), nullptr);
    static const int card = 7;
    EXPECT_EQ(Value::pointer(&card).pointerAs<int>(), &card);
}

TEST(ValueTest, LooseReaders) {
    struct Case {
        Value v;
        bool b;
        int64_t i;
        double d;
        std::string s;
    };
    // Fractions are cut toward zero, so -2.9 reads as -2, and 1e20 stops at INT64_MAX instead of
    // overflowing. Strings are read from their numeric start after blanks, so "  42abc" gives 42.
    // As a boolean, "007" is true through its 7, while "0" and "NO" are false. Bytes and arrays
    // read as zero or empty text.
    const Case cases[] = {
        {Value(), false, 0, 0, ""},
        {Value(true), true, 1, 1, "1"},
        {Value(false), false, 0, 0, "0"},
        {Value(-7), true, -7, -7, "-7"},
        {Value(0.75), true, 0, 0.75, "0.75"},
        {Value(-2.9), true, -2, -2.9, "-2.9"},
        {Value(1e20), true, INT64_MAX, 1e20, "1e+20"},
        {Value("YES"), true, 0, 0, "YES"},
        {Value("true"), true, 0, 0, "true"},
        {Value("NO"), false, 0, 0, "NO"},
        {Value("  42abc"), true, 42, 42, "  42abc"},
        {Value("-3.5"), true, -3, -3.5, "-3.5"},
        {Value("0"), false, 0, 0, "0"},
        {Value("007"), true, 7, 7, "007"},
        {Value("99999999999999999999"), true, INT64_MAX, 1e20, "99999999999999999999"},
        {Value(Bytes{1}), false, 0, 0, ""},
        {Value(Array{Value(1)}), false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.description());
        EXPECT_EQ(c.v.boolValue(), c.b);
        EXPECT_EQ(c.v.integerValue(), c.i);
        EXPECT_DOUBLE_EQ(c.v.doubleValue(), c.d);
        EXPECT_EQ(c.v.stringValue(), c.s);
    }
}

TEST(ValueTest, DescriptionLooksLikeThePlatforms) {
    Value v(Dictionary{
        {"name", Value("Anna Lena")},
        {"plain", Value("word")},
        {"list", Value(Array{Value(1), Value(0.5), Value(true), Value(Array{})})},
        {"data", Value(Bytes{0xde, 0xad, 0xbe, 0xef, 0x01})},
        {"when", Value(Date{0})},
        {"nothing", Value()},
    });
    // Keys come out sorted, not in the order given. Text with a blank is quoted while a single
    // word is bare, bytes are grouped by four, and true prints as 1.
    EXPECT_EQ(v.description(),
              "{\n"
              "    data = <deadbeef 01>;\n"
              "    list = (\n"
              "        1,\n"
              "        0.5,\n"
              "        1,\n"
              "        (\n"
              "        )\n"
              "    );\n"
              "    name = \"Anna Lena\";\n"
              "    nothing = <null>;\n"
              "    plain = word;\n"
              "    when = \"1970-01-01 00:00:00 +0000\";\n"
              "}");
    // A string on its own is returned as it is; quotes and escapes are added only inside a
    // container.
    EXPECT_EQ(Value("top level \"text\"").description(), "top level \"text\"");
    EXPECT_EQ(Value(Array{Value("a\"b")}).description(), "(\n    \"a\\\"b\"\n)");
}

// A date read from a file may be anything a double holds: beyond ±1e15
// seconds it is said as the bound, NaN as 1970 (a conversion to an integer
// was undefined there).
TEST(ValueTest, ADateOfAnySizeIsDescribedAsTheNearestBound) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        double said;
    } cases[] = {{8.35663e85, 1e15}, {inf, 1e15}, {-1e300, -1e15}, {-inf, -1e15}, {std::nan(""), 0}, {1e15, 1e15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Value(Date{c.seconds}).description(), Value(Date{c.said}).description());
        // The bound is also checked as a number, since two descriptions could agree while the
        // seconds behind them differ.
        EXPECT_EQ(Date{c.seconds}.boundedSeconds(), c.said);
    }
    EXPECT_EQ(Value(Date{std::nan("")}).description(), "1970-01-01 00:00:00 +0000");
}
