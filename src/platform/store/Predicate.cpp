/*
 * Turns predicate text into a tree of shared, constant nodes and evaluates that tree against
 * attribute values supplied by a getter. The text goes through a recursive descent parser whose
 * levels run from OR down to a single comparison and build nodes with the same factory methods
 * that callers can use. Arguments are taken from left to right as their placeholders are met, and
 * a count that does not match fails the parse. Evaluation and sorting share one ranking of value
 * types but treat missing values differently: sorting puts them first, while the ordering
 * operators reject them.
 */
#include "platform/store/Predicate.h"

#include <cctype>
#include <cstdlib>

#include "platform/base/Log.h"

namespace platform {

// Members a kind does not use keep their defaults, so a freshly made node already is the true
// predicate. The factories fill a node before a Predicate takes it as const, which lets copies
// share one tree.
struct Predicate::Node {
    Kind kind = Kind::True;
    std::string key;
    Op op = Op::Equal;
    Value value;
    std::vector<Predicate> operands;
};

namespace {

const char* opText(Predicate::Op op) {
    switch (op) {
        case Predicate::Op::Equal: return "==";
        case Predicate::Op::NotEqual: return "!=";
        case Predicate::Op::Less: return "<";
        case Predicate::Op::LessOrEqual: return "<=";
        case Predicate::Op::Greater: return ">";
        case Predicate::Op::GreaterOrEqual: return ">=";
        case Predicate::Op::BeginsWith: return "BEGINSWITH";
        case Predicate::Op::EndsWith: return "ENDSWITH";
        case Predicate::Op::Contains: return "CONTAINS";
    }
    return "?";
}

// Values are compared by content only within one rank. An integer 1 and a real 1.0 share rank 1
// and meet as numbers; an integer 1 and a string "1" have ranks 1 and 2 and do not come out equal.
int typeRank(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: return 0;
        case Value::Type::Bool:
        case Value::Type::Integer:
        case Value::Type::Real: return 1;
        case Value::Type::String: return 2;
        case Value::Type::Date: return 3;
        case Value::Type::Data: return 4;
        default: return 5;
    }
}

// Null is settled first: it equals another null and nothing else. Different ranks are unequal
// rather than an error.
bool equalValues(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    if (typeRank(a) != typeRank(b)) return false;
    return compareValues(a, b) == 0;
}

// --- Parsing ---

struct Token {
    enum class Type { End, Word, Number, String, Argument, Op, LParen, RParen } type = Type::End;
    std::string text;
};

// Holds references to the text and the arguments, so both must outlive the parser. tok_ is the
// single token of lookahead: on success a parse method leaves it on the first token it did not
// consume.
class Parser {
public:
    Parser(const std::string& text, const std::vector<Value>& args) : text_(text), args_(args) { next(); }

    std::optional<Predicate> parseAll(std::string& error) {
        auto p = parseOr(error);
        if (!p) return std::nullopt;
        // parseOr stops at the first token it cannot use, so in "a = 1 )" the ')' is left over and
        // reported here.
        if (tok_.type != Token::Type::End) {
            error = "unexpected '" + tok_.text + "'";
            return std::nullopt;
        }
        // A placeholder without an argument is caught in parseOperand; this is the opposite case.
        // "a = %d" with two arguments leaves argIndex_ at 1 against a size of 2.
        if (argIndex_ != args_.size()) {
            error = "too many arguments";
            return std::nullopt;
        }
        return p;
    }

private:
    // w must be in capitals, because just the token is upper-cased. The length test keeps the loop
    // inside w and stops a key such as "ORDER" from matching "OR".
    static bool isWord(const Token& t, const char* w) {
        if (t.type != Token::Type::Word || t.text.size() != std::char_traits<char>::length(w)) return false;
        for (size_t i = 0; i < t.text.size(); ++i)
            if (std::toupper((unsigned char)t.text[i]) != w[i]) return false;
        return true;
    }

    // Replaces tok_ with the next token, or with End once the text runs out. It reports no errors
    // itself: an unclosed string sets unterminated_, and an unknown character becomes an Op token
    // that parseOp does not recognise.
    void next() {
        while (pos_ < text_.size() && std::isspace((unsigned char)text_[pos_])) ++pos_;
        tok_ = Token{};
        if (pos_ >= text_.size()) return;
        char c = text_[pos_];
        if (c == '(') {
            tok_ = {Token::Type::LParen, "("};
            ++pos_;
        } else if (c == ')') {
            tok_ = {Token::Type::RParen, ")"};
            ++pos_;
        } else if (c == '%') {
            // For "%lld" the modifier loop passes both 'l's and the final step takes 'd'; for "%@"
            // the first loop stops at once and the final step takes '@'. parseOperand relies on
            // the conversion being the last character.
            size_t start = pos_++;
            while (pos_ < text_.size() && std::isalpha((unsigned char)text_[pos_]) == 0 && text_[pos_] != '@') ++pos_;
            // Length modifiers and the conversion letter.
            while (pos_ < text_.size() && (text_[pos_] == 'l' || text_[pos_] == 'q' || text_[pos_] == 'h')) ++pos_;
            if (pos_ < text_.size()) ++pos_;
            tok_ = {Token::Type::Argument, text_.substr(start, pos_ - start)};
        } else if (c == '"' || c == '\'') {
            char quote = c;
            std::string s;
            ++pos_;
            while (pos_ < text_.size() && text_[pos_] != quote) {
                // The backslash is dropped and the next character kept as it is, so an escaped
                // quote does not close the string.
                if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) ++pos_;
                s += text_[pos_++];
            }
            if (pos_ < text_.size()) ++pos_;
            else unterminated_ = true;
            tok_ = {Token::Type::String, s};
        } else if (std::isdigit((unsigned char)c) || ((c == '-' || c == '+') && pos_ + 1 < text_.size() &&
                                                      std::isdigit((unsigned char)text_[pos_ + 1]))) {
            // A sign belongs to the number only when a digit follows it directly.
            size_t start = pos_++;
            while (pos_ < text_.size() && (std::isdigit((unsigned char)text_[pos_]) || text_[pos_] == '.' ||
                                           text_[pos_] == 'e' || text_[pos_] == 'E'))
                ++pos_;
            tok_ = {Token::Type::Number, text_.substr(start, pos_ - start)};
        } else if (std::isalpha((unsigned char)c) || c == '_' || c == '$') {
            // Dots belong to the word, so a path such as "owner.name" stays one key.
            size_t start = pos_++;
            while (pos_ < text_.size() &&
                   (std::isalnum((unsigned char)text_[pos_]) || text_[pos_] == '_' || text_[pos_] == '.'))
                ++pos_;
            tok_ = {Token::Type::Word, text_.substr(start, pos_ - start)};
        } else {
            // The two-character operators must come before the single ones, since the first match
            // wins: with "<" tried first, "<=" would split into "<" and "=".
            static const char* ops[] = {"==", "!=", "<>", "<=", ">=", "=<", "=>", "&&", "||", "=", "<", ">", "!"};
            for (const char* op : ops) {
                size_t n = std::char_traits<char>::length(op);
                if (text_.compare(pos_, n, op) == 0) {
                    tok_ = {Token::Type::Op, op};
                    pos_ += n;
                    return;
                }
            }
            tok_ = {Token::Type::Op, std::string(1, c)};
            ++pos_;
        }
    }

    // OR binds loosest, as its operands are whole AND chains: "a = 1 OR b = 2 AND c = 3" becomes
    // OR(a, AND(b, c)). A chain makes one flat node, and a lone operand is returned without a
    // wrapper.
    std::optional<Predicate> parseOr(std::string& error) {
        std::vector<Predicate> items;
        auto first = parseAnd(error);
        if (!first) return std::nullopt;
        items.push_back(*first);
        while (isWord(tok_, "OR") || (tok_.type == Token::Type::Op && tok_.text == "||")) {
            next();
            auto more = parseAnd(error);
            if (!more) return std::nullopt;
            items.push_back(*more);
        }
        return items.size() == 1 ? items[0] : Predicate::orPredicate(items);
    }

    std::optional<Predicate> parseAnd(std::string& error) {
        std::vector<Predicate> items;
        auto first = parseNot(error);
        if (!first) return std::nullopt;
        items.push_back(*first);
        while (isWord(tok_, "AND") || (tok_.type == Token::Type::Op && tok_.text == "&&")) {
            next();
            auto more = parseNot(error);
            if (!more) return std::nullopt;
            items.push_back(*more);
        }
        return items.size() == 1 ? items[0] : Predicate::andPredicate(items);
    }

    // NOT takes in one primary, so "NOT a = 1 AND b = 2" negates just the first comparison. The
    // recursion accepts a repeated NOT.
    std::optional<Predicate> parseNot(std::string& error) {
        if (isWord(tok_, "NOT") || (tok_.type == Token::Type::Op && tok_.text == "!")) {
            next();
            auto inner = parseNot(error);
            if (!inner) return std::nullopt;
            return Predicate::notPredicate(*inner);
        }
        return parsePrimary(error);
    }

    std::optional<Predicate> parsePrimary(std::string& error) {
        if (tok_.type == Token::Type::LParen) {
            next();
            // Starting again from parseOr lets parentheses hold a full expression and override the
            // precedence.
            auto inner = parseOr(error);
            if (!inner) return std::nullopt;
            if (tok_.type != Token::Type::RParen) {
                error = "missing ')'";
                return std::nullopt;
            }
            next();
            return inner;
        }
        if (isWord(tok_, "TRUEPREDICATE")) {
            next();
            return Predicate::truePredicate();
        }
        if (isWord(tok_, "FALSEPREDICATE")) {
            next();
            // Parsed trees do not contain Kind::False, so code that walks them meets a Not node
            // around a True one here.
            return Predicate::notPredicate(Predicate::truePredicate());
        }
        return parseComparison(error);
    }

    // One side of a comparison: a key, or a constant value.
    struct Operand {
        bool isKey = false;
        std::string key;
        Value value;
    };

    std::optional<Operand> parseOperand(std::string& error) {
        Operand o;
        switch (tok_.type) {
            case Token::Type::Word:
                // Literal words are tested before keys, so an attribute named "no" or "null"
                // cannot be written bare and has to come through %K.
                if (isWord(tok_, "TRUE") || isWord(tok_, "YES")) o.value = Value(true);
                else if (isWord(tok_, "FALSE") || isWord(tok_, "NO")) o.value = Value(false);
                else if (isWord(tok_, "NIL") || isWord(tok_, "NULL")) o.value = Value();
                else {
                    o.isKey = true;
                    o.key = tok_.text;
                }
                break;
            case Token::Type::Number:
                // Without a dot or an exponent the number stays a 64-bit integer, which keeps
                // large ids exact. strtoll clamps text beyond that range to the nearest limit.
                if (tok_.text.find_first_of(".eE") != std::string::npos) o.value = Value(std::strtod(tok_.text.c_str(), nullptr));
                else o.value = Value((long long)std::strtoll(tok_.text.c_str(), nullptr, 10));
                break;
            case Token::Type::String:
                if (unterminated_) {
                    error = "unterminated string";
                    return std::nullopt;
                }
                o.value = Value(tok_.text);
                break;
            case Token::Type::Argument: {
                if (argIndex_ >= args_.size()) {
                    error = "missing argument for " + tok_.text;
                    return std::nullopt;
                }
                // %K uses up an argument like the other placeholders: in "%K = %d" the first
                // argument names the attribute and the second is the value.
                const Value& arg = args_[argIndex_++];
                if (tok_.text == "%K") {
                    o.isKey = true;
                    o.key = arg.stringValue();
                } else {
                    char conversion = tok_.text.back();
                    // %@ keeps the argument's own type, null included. The other conversions force
                    // a real or an integer, so the placeholder decides which type is compared.
                    if (conversion == '@') o.value = arg;
                    else if (conversion == 'f' || conversion == 'g' || conversion == 'e') o.value = Value(arg.doubleValue());
                    else o.value = Value((long long)arg.integerValue());
                }
                break;
            }
            default:
                error = tok_.type == Token::Type::End ? "unexpected end" : "unexpected '" + tok_.text + "'";
                return std::nullopt;
        }
        next();
        return o;
    }

    // Moves on only after a match. Otherwise tok_ stays in place, so that parseComparison can
    // quote it in the error.
    std::optional<Predicate::Op> parseOp() {
        using Op = Predicate::Op;
        std::optional<Op> op;
        if (tok_.type == Token::Type::Op) {
            const std::string& t = tok_.text;
            if (t == "=" || t == "==") op = Op::Equal;
            else if (t == "!=" || t == "<>") op = Op::NotEqual;
            else if (t == "<") op = Op::Less;
            else if (t == "<=" || t == "=<") op = Op::LessOrEqual;
            else if (t == ">") op = Op::Greater;
            else if (t == ">=" || t == "=>") op = Op::GreaterOrEqual;
        } else if (isWord(tok_, "BEGINSWITH")) op = Op::BeginsWith;
        else if (isWord(tok_, "ENDSWITH")) op = Op::EndsWith;
        else if (isWord(tok_, "CONTAINS")) op = Op::Contains;
        if (op) next();
        return op;
    }

    // Serves comparisons with the value on the left: "5 < age" is stored as age > 5. Equality
    // reads the same both ways.
    static Predicate::Op mirrored(Predicate::Op op) {
        using Op = Predicate::Op;
        switch (op) {
            case Op::Less: return Op::Greater;
            case Op::LessOrEqual: return Op::GreaterOrEqual;
            case Op::Greater: return Op::Less;
            case Op::GreaterOrEqual: return Op::LessOrEqual;
            default: return op;
        }
    }

    // Comparison nodes have the key on the left, so a value-first comparison is turned round. The
    // string operators have no mirrored form and are refused in that order.
    std::optional<Predicate> parseComparison(std::string& error) {
        auto left = parseOperand(error);
        if (!left) return std::nullopt;
        auto op = parseOp();
        if (!op) {
            error = tok_.type == Token::Type::End ? "missing operator" : "unknown operator '" + tok_.text + "'";
            return std::nullopt;
        }
        auto right = parseOperand(error);
        if (!right) return std::nullopt;
        if (left->isKey && !right->isKey) return Predicate::comparison(left->key, *op, right->value);
        if (!left->isKey && right->isKey) {
            if (*op == Predicate::Op::BeginsWith || *op == Predicate::Op::EndsWith || *op == Predicate::Op::Contains) {
                error = "a string operator needs the key on its left";
                return std::nullopt;
            }
            return Predicate::comparison(right->key, mirrored(*op), left->value);
        }
        error = "a comparison needs one key and one value";
        return std::nullopt;
    }

    const std::string& text_;
    const std::vector<Value>& args_;
    size_t pos_ = 0;
    size_t argIndex_ = 0;
    bool unterminated_ = false;
    Token tok_;
};

std::string valueText(const Value& v) {
    if (v.isNull()) return "nil";
    if (v.isString()) return "\"" + *v.asString() + "\"";
    return v.description();
}

}  // namespace

// The rank decides between different types, so null sorts before numbers and numbers before
// strings. The accessors used in the cases rely on the rank having fixed the type.
int compareValues(const Value& a, const Value& b) {
    int ra = typeRank(a), rb = typeRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
        case 1:
            // Two integers are not compared as doubles, which are exact for whole numbers only up
            // to 2^53: 9007199254740992 and 9007199254740993 would come out equal. One real is
            // enough to move both sides to double.
            if (a.type() != Value::Type::Real && b.type() != Value::Type::Real) {
                int64_t x = a.integerValue(), y = b.integerValue();
                return x < y ? -1 : (x > y ? 1 : 0);
            } else {
                double x = a.doubleValue(), y = b.doubleValue();
                return x < y ? -1 : (x > y ? 1 : 0);
            }
        case 2: {
            // Byte order differs from alphabetical order: "Z" (0x5A) comes before "a" (0x61).
            int c = a.asString()->compare(*b.asString());
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case 3: {
            double x = a.asDate()->secondsSince1970, y = b.asDate()->secondsSince1970;
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case 4: {
            const Bytes &x = *a.asData(), &y = *b.asData();
            if (x == y) return 0;
            return x < y ? -1 : 1;
        }
        default: return 0;
    }
}

// error may be null and is written only on failure.
std::optional<Predicate> Predicate::parse(const std::string& text, const std::vector<Value>& arguments, Error* error) {
    Parser parser(text, arguments);
    std::string message;
    auto result = parser.parseAll(message);
    if (!result && error)
        *error = Error::withDescription("PredicateParsing", 1, "Unable to parse \"" + text + "\": " + message);
    return result;
}

Predicate Predicate::format(const std::string& text, const std::vector<Value>& arguments) {
    Error error;
    auto result = parse(text, arguments, &error);
    if (!result) {
        platform::log(error.localizedDescription());
        std::abort();
    }
    return *result;
}

Predicate Predicate::truePredicate() { return Predicate(std::make_shared<Node>()); }

Predicate Predicate::comparison(const std::string& key, Op op, const Value& value) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::Comparison;
    n->key = key;
    n->op = op;
    n->value = value;
    return Predicate(n);
}

// An empty list is accepted: evaluate then gives true for And and false for Or.
Predicate Predicate::andPredicate(std::vector<Predicate> operands) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::And;
    n->operands = std::move(operands);
    return Predicate(n);
}

Predicate Predicate::orPredicate(std::vector<Predicate> operands) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::Or;
    n->operands = std::move(operands);
    return Predicate(n);
}

// Stores exactly one operand, which evaluate and description read as operands[0].
Predicate Predicate::notPredicate(Predicate operand) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::Not;
    n->operands.push_back(std::move(operand));
    return Predicate(n);
}

// For kinds other than Comparison, key, op and value return the node's defaults. The references
// returned here last as long as some Predicate still shares the node.
Predicate::Kind Predicate::kind() const { return node_->kind; }
const std::string& Predicate::key() const { return node_->key; }
Predicate::Op Predicate::op() const { return node_->op; }
const Value& Predicate::value() const { return node_->value; }
const std::vector<Predicate>& Predicate::operands() const { return node_->operands; }

// And stops at the first false operand and Or at the first true one, so valueForKey is called just
// for the comparisons that are reached.
bool Predicate::evaluate(const std::function<Value(const std::string&)>& valueForKey) const {
    const Node& n = *node_;
    switch (n.kind) {
        case Kind::True: return true;
        case Kind::False: return false;
        case Kind::And:
            for (auto& p : n.operands)
                if (!p.evaluate(valueForKey)) return false;
            return true;
        case Kind::Or:
            for (auto& p : n.operands)
                if (p.evaluate(valueForKey)) return true;
            return false;
        case Kind::Not: return !n.operands[0].evaluate(valueForKey);
        case Kind::Comparison: break;
    }
    Value actual = valueForKey(n.key);
    switch (n.op) {
        case Op::Equal: return equalValues(actual, n.value);
        case Op::NotEqual: return !equalValues(actual, n.value);
        case Op::Less:
        case Op::LessOrEqual:
        case Op::Greater:
        case Op::GreaterOrEqual: {
            // Missing values and differing types fail all four orderings. With no age set, "age <
            // 5" and "age >= 5" are both false, yet "NOT age < 5" is true.
            if (actual.isNull() || n.value.isNull() || typeRank(actual) != typeRank(n.value)) return false;
            int c = compareValues(actual, n.value);
            if (n.op == Op::Less) return c < 0;
            if (n.op == Op::LessOrEqual) return c <= 0;
            if (n.op == Op::Greater) return c > 0;
            return c >= 0;
        }
        case Op::BeginsWith:
        case Op::EndsWith:
        case Op::Contains: {
            // Both sides must be strings, otherwise the test fails. Matching is by bytes, so case
            // counts.
            const std::string* s = actual.asString();
            const std::string* part = n.value.asString();
            if (!s || !part) return false;
            if (n.op == Op::BeginsWith) return s->compare(0, part->size(), *part) == 0;
            // The size test has to come first, as the unsigned subtraction would wrap for a longer
            // part. For "abc" and "bc" the comparison starts at 3 - 2 = 1.
            if (n.op == Op::EndsWith)
                return s->size() >= part->size() && s->compare(s->size() - part->size(), part->size(), *part) == 0;
            return s->find(*part) != std::string::npos;
        }
    }
    return false;
}

// Prints the tree, not the text it was parsed from: "5 < age" comes out as "age > 5". And and Or
// put their operands in parentheses, so the grouping shows even where the text had none.
std::string Predicate::description() const {
    const Node& n = *node_;
    switch (n.kind) {
        case Kind::True: return "TRUEPREDICATE";
        case Kind::False: return "FALSEPREDICATE";
        case Kind::Not: return "NOT " + n.operands[0].description();
        case Kind::And:
        case Kind::Or: {
            std::string out = "(";
            for (size_t i = 0; i < n.operands.size(); ++i) {
                if (i) out += n.kind == Kind::And ? " AND " : " OR ";
                out += n.operands[i].description();
            }
            return out + ")";
        }
        case Kind::Comparison: return n.key + " " + opText(n.op) + " " + valueText(n.value);
    }
    return "";
}

}  // namespace platform
