/*
 * Runs format strings through the predicate parser and checks what the result answers for small
 * objects held in memory. Each row of the first table is parsed with its arguments and then
 * evaluated through a key lookup, so the tests need no store. A second table holds texts that must
 * fail to parse and leave a message in the error. The last test pins the order that compareValues
 * gives to missing, numeric, string and date values.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/store/Predicate.h"

using platform::Predicate;
using platform::Value;

namespace {

using Object = std::map<std::string, Value>;

// An absent key is answered with a default Value, which the predicate treats as nil. The rows
// about missing values depend on this.
bool matches(const Predicate& p, const Object& o) {
    return p.evaluate([&](const std::string& key) {
        auto it = o.find(key);
        return it == o.end() ? Value() : it->second;
    });
}

struct Case {
    const char* format;
    std::vector<Value> args;
    Object object;
    bool expected;
};

TEST(Predicate, EvaluatesTheFormsTheStoreUses) {
    Object aiGame{{"rematchState", 0}, {"myTurn", false}, {"opponentPlayerID", "AI:M2"}, {"myPlayerID", "ME:1"}};
    Object closedGame{{"rematchState", 3}, {"myTurn", true}, {"opponentPlayerID", "G:77"}, {"myPlayerID", "ME:1"}};
    Object onlineWaiting{{"rematchState", 1}, {"myTurn", true}, {"opponentPlayerID", "G:77"}};
    Object anonymous{{"rematchState", 0}};  // no myPlayerID at all
    // For aiGame, 0 != 3 holds and myTurn is false, but "AI:M2" starts with "AI:", so the row is
    // true. The anonymous object passes the first test too, yet fails both halves of the OR
    // because it has neither key.
    const char* yourTurn = "rematchState != %d AND ( myTurn = true OR opponentPlayerID BEGINSWITH %@)";
    const char* owner = "(myPlayerID = %@ OR myPlayerID = %@)";
    Case cases[] = {
        {yourTurn, {3, "AI:"}, aiGame, true},  // computer games always wait for us
        {yourTurn, {3, "AI:"}, closedGame, false},
        {yourTurn, {3, "AI:"}, onlineWaiting, true},
        {yourTurn, {3, "AI:"}, anonymous, false},
        {owner, {Value(), "ME:1"}, aiGame, true},
        {owner, {Value(), "ME:1"}, anonymous, true},  // "= nil" matches a missing value
        {owner, {"G:1", "LG:1"}, aiGame, false},
        {"uniqueIdentifier = %@ AND rematchID = %d", {"abc", 2}, {{"uniqueIdentifier", "abc"}, {"rematchID", 2}}, true},
        {"uniqueIdentifier = %@ AND rematchID = %d", {"abc", 2}, {{"uniqueIdentifier", "abc"}, {"rematchID", 1}}, false},
        {"gameType != %d AND rematchState != %d", {0, 3}, {{"gameType", 2}, {"rematchState", 0}}, true},
        {"gameType != %d", {0}, {}, true},  // missing is not 0
        {"score > 10", {}, {{"score", 11}}, true},
        {"score >= 10.5", {}, {{"score", 10}}, false},
        {"score < 0", {}, {}, false},  // ordering never matches a missing value
        {"10 < score", {}, {{"score", 11}}, true},  // constant on the left
        {"name == 'Ann' || name == \"Bo\"", {}, {{"name", "Bo"}}, true},
        {"NOT name = 'Ann'", {}, {{"name", "Ann"}}, false},
        {"%K = %@", {"playerID", "AI:1"}, {{"playerID", "AI:1"}}, true},
        {"flag = YES", {}, {{"flag", 1}}, true},
        {"name ENDSWITH 'xyz'", {}, {{"name", "abcxyz"}}, true},
        {"name CONTAINS 'cx'", {}, {{"name", "abcxyz"}}, true},
        {"name BEGINSWITH 'AI:'", {}, {{"name", 5}}, false},
        {"TRUEPREDICATE", {}, {}, true},
        {"FALSEPREDICATE", {}, {}, false},
    };
    for (const Case& c : cases) {
        platform::Error error;
        auto p = Predicate::parse(c.format, c.args, &error);
        // ASSERT leaves the test at the first row that does not parse, so *p below is never read
        // from an empty result.
        ASSERT_TRUE(p) << c.format << ": " << error.localizedDescription();
        EXPECT_EQ(matches(*p, c.object), c.expected) << c.format;
    }
}

TEST(Predicate, RejectsMalformedText) {
    // The rows cover an operand left out, too few or too many arguments, unbalanced brackets, an
    // unknown operator, an open quote, and comparisons without exactly one key and one constant.
    struct Bad {
        const char* format;
        std::vector<Value> args;
    } bad[] = {
        {"", {}}, {"a =", {}}, {"a = %@", {}}, {"a = %@", {1, 2}}, {"(a = 1", {}}, {"a = 1)", {}},
        {"a ~ 1", {}}, {"a = 'open", {}}, {"1 = 2", {}}, {"a = b", {}}, {"AND", {}}, {"'x' BEGINSWITH a", {}},
    };
    for (auto& b : bad) {
        platform::Error error;
        EXPECT_FALSE(Predicate::parse(b.format, b.args, &error)) << b.format;
        EXPECT_FALSE(error.localizedDescription().empty());
    }
}

// Only the sign of the result counts. A bool compares as a number, so -1 sorts before true, and
// '1' sorts before 'M' in the strings.
TEST(Predicate, CompareValuesOrdersMissingFirstAndNumbersByValue) {
    EXPECT_LT(platform::compareValues(Value(), Value(0)), 0);
    EXPECT_EQ(platform::compareValues(Value(2), Value(2.0)), 0);
    EXPECT_LT(platform::compareValues(Value(-1), Value(true)), 0);
    EXPECT_LT(platform::compareValues(Value("AI:1"), Value("AI:M1")), 0);
    EXPECT_GT(platform::compareValues(Value(platform::Date{5}), Value(platform::Date{4})), 0);
}

}  // namespace
