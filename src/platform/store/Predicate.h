// Predicates over an object's attributes, written in the platform's predicate
// language: "uniqueIdentifier = %@ AND rematchID = %d",
// "rematchState != %d AND ( myTurn = true OR opponentPlayerID BEGINSWITH %@)".
// Supported: = == != <> < <= > >= BEGINSWITH ENDSWITH CONTAINS, AND && OR || NOT !,
// parentheses, TRUEPREDICATE/FALSEPREDICATE, literals (numbers, quoted strings,
// true/false/YES/NO, nil/NULL) and the arguments %@ %d %i %u %ld %lu %lld %llu %f %K.
// A nil argument or literal compares equal only to a missing value. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

namespace platform {

class Predicate {
public:
    enum class Op { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, BeginsWith, EndsWith, Contains };

    // Parses a predicate; std::nullopt (and the error) on a syntax error or an
    // argument count that does not fit.
    static std::optional<Predicate> parse(const std::string& format, const std::vector<Value>& arguments = {},
                                          Error* error = nullptr);
    // Like parse(), but a malformed predicate is a programming error: it aborts.
    static Predicate format(const std::string& format, const std::vector<Value>& arguments = {});

    static Predicate truePredicate();
    static Predicate comparison(const std::string& key, Op op, const Value& value);
    static Predicate andPredicate(std::vector<Predicate> operands);
    static Predicate orPredicate(std::vector<Predicate> operands);
    static Predicate notPredicate(Predicate operand);

    // Evaluates against an object whose attribute values the getter returns
    // (a null Value for a missing one).
    bool evaluate(const std::function<Value(const std::string&)>& valueForKey) const;
    // A readable form, as the platform prints predicates.
    std::string description() const;

    // The tree, for those who translate it (the store turns it into SQL).
    enum class Kind { True, False, Comparison, And, Or, Not };
    Kind kind() const;
    const std::string& key() const;
    Op op() const;
    const Value& value() const;
    const std::vector<Predicate>& operands() const;

private:
    struct Node;
    explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    std::shared_ptr<const Node> node_;
};

// Compares two attribute values as the store sorts and compares them: missing
// values first, numbers by value, strings by bytes, dates by time, data by bytes.
int compareValues(const Value& a, const Value& b);

}  // namespace platform
