// Value: loose readers, copy-on-write containers, deep equality and the
// readable description that diagnostic lines print with %@.
#include "platform/base/Value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace platform {

// Bounds the value before any integer conversion: 2e15 becomes 1e15, and an infinity ends at the
// limit of its sign.
double Date::boundedSeconds() const {
    // Far past any calendar the app shows, and well inside what time_t and
    // the day counts hold.
    constexpr double kLimit = 1e15;
    // NaN needs its own test, because std::clamp hands it back unchanged: every comparison with it
    // is false. Converting NaN to an integer would then be undefined.
    if (std::isnan(secondsSince1970)) return 0;
    return std::clamp(secondsSince1970, -kLimit, kLimit);
}

namespace {

// One null shared by the lookups that find nothing, so they can return a reference. It is never
// freed, so such references stay valid even while static objects are being destroyed.
const Value& nullValue() {
    static auto* null = new const Value();
    return *null;
}

// The shortest %g text that reads back as the same double, as the platform's
// number descriptions print reals ("0.75", "1", "1e+20").
std::string realText(double d) {
    // NaN equals nothing, itself included, so the read-back test below could never accept it.
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
    // Seventeen significant digits identify any double, so the loop ends with an exact text at the
    // latest there. The sum 0.1 + 0.2 needs all of them, 0.30000000000000004, because sixteen
    // digits give 0.3, which is another double.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    return buf;
}

// Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. The range tests must come first, since
// casting a double that does not fit is undefined.
int64_t clampToInteger(double d) {
    if (std::isnan(d)) return 0;
    // The literal rounds up to 2^63 as a double, hence >= and not >. The next double below it is
    // 2^63 - 1024, which fits.
    if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(d);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A string's boolean reading: leading blanks, an optional sign and zeros are
// skipped; then Y, y, T, t or a digit 1-9 mean YES, anything else NO.
bool stringBool(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// A string's integer reading: leading blanks, an optional sign, then decimal
// digits up to the first other character; saturates on overflow.
int64_t stringInteger(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        uint64_t digit = uint64_t(s[i] - '0');
        // Asks before multiplying whether magnitude * 10 + digit would pass 2^63. With
        // 922337203685477580 collected, a digit 8 still fits and gives exactly 2^63, while a 9
        // sets the flag. Once set, the flag stays, and the remaining digits are only stepped over.
        if (magnitude > (uint64_t(std::numeric_limits<int64_t>::max()) + 1 - digit) / 10) overflow = true;
        if (!overflow) magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        if (overflow || magnitude > uint64_t(std::numeric_limits<int64_t>::max()) + 1)
            return std::numeric_limits<int64_t>::min();
        // Negates in unsigned arithmetic, where a magnitude of 2^63 is no overflow: it turns into
        // the bits of the lowest int64_t.
        return int64_t(0 - magnitude);
    }
    if (overflow || magnitude > uint64_t(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    return int64_t(magnitude);
}

double stringDouble(const std::string& s) {
    // strtod honours the C locale only, which is what we want for stored numbers.
    const char* begin = s.c_str();
    char* end = nullptr;
    // Unlike stringInteger, this takes fractions and exponents: "1e3" reads as 1000 here but as 1
    // there. Text after the number is ignored.
    double d = std::strtod(begin, &end);
    return end == begin ? 0.0 : d;
}

// Compares a real with an integer as integers, not as doubles, since a double cannot hold every
// integer above 2^53. So 9007199254740993 differs from 9007199254740992.0, although converting the
// first to double would make them equal.
bool numbersEqual(const Value& a, const Value& b) {
    // As the platform's numbers do, 1, 1.0 and YES are equal.
    if (a.type() == Value::Type::Real || b.type() == Value::Type::Real) {
        if (a.type() != Value::Type::Real || b.type() != Value::Type::Real) {
            const Value& real = a.type() == Value::Type::Real ? a : b;
            const Value& integral = a.type() == Value::Type::Real ? b : a;
            double d = real.doubleValue();
            // The bounds keep the cast defined and turn NaN away. No test for a fraction is
            // needed, as doubles from 2^63 up are whole numbers.
            if (integral.isUnsignedAboveSignedRange())
                return d >= 9223372036854775808.0 && d < 18446744073709551616.0 &&
                       uint64_t(d) == integral.unsignedIntegerValue();
            // A fraction, NaN, an infinity or a number outside the signed range equals no signed
            // integer. This has to be settled before the cast below.
            if (std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
            return int64_t(d) == integral.integerValue();
        }
        return a.doubleValue() == b.doubleValue();
    }
    // 2^64 − 1 is not −1, though the two share their bits.
    if (a.isUnsignedAboveSignedRange() != b.isUnsignedAboveSignedRange()) return false;
    return a.integerValue() == b.integerValue();
}

// Strings inside collections are quoted unless they are plain words, as in the
// platform's old-style property-list descriptions.
std::string quotedIfNeeded(const std::string& s) {
    bool plain = !s.empty();
    for (unsigned char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '$' || c == '.' || c == '/' || c == ':' || c == '-';
        if (!ok) plain = false;
    }
    if (plain) return s;
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    out += '"';
    return out;
}

std::string dateText(const Date& date) {
    // Rounds down, not toward zero, so that times before 1970 fall in the right second: -0.5
    // becomes -1 and prints as 23:59:59 on 31 December 1969.
    std::time_t t = std::time_t(std::floor(date.boundedSeconds()));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

// Writes two hex digits per byte with a space after every fourth byte: the bytes 1 to 5 give
// <01020304 05>.
std::string dataText(const Bytes& bytes) {
    static const char* hex = "0123456789abcdef";
    std::string out = "<";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 4 == 0) out += ' ';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    out += '>';
    return out;
}

// Appends the text of one value to out and calls itself for elements with level + 1. The caller
// has already written whatever precedes the value on its line, so only the lines that a container
// starts itself are indented, by four spaces per level.
void describe(const Value& value, int level, bool topLevel, std::string& out) {
    const std::string indent(size_t(level) * 4, ' ');
    switch (value.type()) {
        case Value::Type::Null: out += "<null>"; break;
        case Value::Type::Bool:
        case Value::Type::Integer:
        case Value::Type::Real: out += value.stringValue(); break;
        case Value::Type::String: out += topLevel ? *value.asString() : quotedIfNeeded(*value.asString()); break;
        case Value::Type::Data: out += dataText(*value.asData()); break;
        case Value::Type::Date: {
            std::string text = dateText(*value.asDate());
            // The spaces in the date text mean that it always ends up quoted inside a collection.
            out += topLevel ? text : quotedIfNeeded(text);
            break;
        }
        case Value::Type::Array: {
            out += "(\n";
            const Array& a = *value.asArray();
            for (size_t i = 0; i < a.size(); ++i) {
                out += indent + "    ";
                describe(a[i], level + 1, false, out);
                // Commas stand between array elements only, whereas each dictionary entry below
                // ends in a semicolon, the last one included.
                if (i + 1 < a.size()) out += ',';
                out += '\n';
            }
            out += indent + ")";
            break;
        }
        case Value::Type::Dictionary: {
            out += "{\n";
            // Entries come out in key order, because Dictionary is a std::map. Equal dictionaries
            // therefore list their keys in the same order, however they were filled.
            for (const auto& [key, element] : *value.asDictionary()) {
                out += indent + "    " + quotedIfNeeded(key) + " = ";
                describe(element, level + 1, false, out);
                out += ";\n";
            }
            out += indent + "}";
            break;
        }
        case Value::Type::Object: {
            char buf[64];
            // Prints the identity that equality uses, an address, so this text differs from run to
            // run.
            std::snprintf(buf, sizeof buf, "<Object %p>", value.asObject()->identity);
            out += buf;
            break;
        }
    }
}

}  // namespace

bool Value::boolValue() const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(v_);
        // type() reports Integer for both integer alternatives of the variant, so the unsigned one
        // must be ruled out before std::get<int64_t>, which would throw for it. Such a number is
        // above 2^63 - 1 and hence never zero.
        case Type::Integer: return isUnsignedAboveSignedRange() || std::get<int64_t>(v_) != 0;
        case Type::Real: return std::get<double>(v_) != 0;
        case Type::String: return stringBool(std::get<std::string>(v_));
        default: return false;
    }
}

int64_t Value::integerValue() const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
        case Type::Integer:
            return isUnsignedAboveSignedRange() ? int64_t(std::get<Unsigned>(v_).value) : std::get<int64_t>(v_);
        case Type::Real: return clampToInteger(std::get<double>(v_));
        case Type::String: return stringInteger(std::get<std::string>(v_));
        default: return 0;
    }
}

// A string goes through the signed reading and so stops at the signed maximum:
// "18446744073709551615" gives 9223372036854775807. Only a stored unsigned integer reaches the
// upper half directly.
uint64_t Value::unsignedIntegerValue() const {
    return isUnsignedAboveSignedRange() ? std::get<Unsigned>(v_).value : uint64_t(integerValue());
}

double Value::doubleValue() const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(v_) ? 1.0 : 0.0;
        case Type::Integer:
            return isUnsignedAboveSignedRange() ? double(std::get<Unsigned>(v_).value) : double(std::get<int64_t>(v_));
        case Type::Real: return std::get<double>(v_);
        case Type::String: return stringDouble(std::get<std::string>(v_));
        default: return 0.0;
    }
}

std::string Value::stringValue() const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(v_) ? "1" : "0";
        case Type::Integer:
            return isUnsignedAboveSignedRange() ? std::to_string(std::get<Unsigned>(v_).value)
                                                : std::to_string(std::get<int64_t>(v_));
        case Type::Real: return realText(std::get<double>(v_));
        case Type::String: return std::get<std::string>(v_);
        // Null, data, dates, containers and objects have no loose text; description() is the call
        // that prints them.
        default: return std::string();
    }
}

const Array* Value::asArray() const {
    auto p = std::get_if<std::shared_ptr<Array>>(&v_);
    return p ? p->get() : nullptr;
}

const Dictionary* Value::asDictionary() const {
    auto p = std::get_if<std::shared_ptr<Dictionary>>(&v_);
    return p ? p->get() : nullptr;
}

// Gives this Value sole hold of its elements before they can be changed. Fetch the reference again
// after copying the Value: one kept from before the copy writes into elements that both then
// share.
Array& Value::array() {
    auto p = std::get_if<std::shared_ptr<Array>>(&v_);
    if (!p) {
        // Whatever the Value held before, a string or a dictionary for instance, is dropped here.
        v_ = std::make_shared<Array>();
        p = std::get_if<std::shared_ptr<Array>>(&v_);
    } else if (p->use_count() > 1) {
        // Another Value shares the elements: detach before handing out a mutable reference.
        *p = std::make_shared<Array>(**p);
    }
    return **p;
}

Dictionary& Value::dictionary() {
    auto p = std::get_if<std::shared_ptr<Dictionary>>(&v_);
    if (!p) {
        v_ = std::make_shared<Dictionary>();
        p = std::get_if<std::shared_ptr<Dictionary>>(&v_);
    } else if (p->use_count() > 1) {
        *p = std::make_shared<Dictionary>(**p);
    }
    return **p;
}

// Never inserts, unlike std::map's operator[]. A miss yields a null Value that can be indexed
// again, so v["a"]["b"] works even when "a" is absent. A found reference points into the
// dictionary and lasts only as long as its entry.
const Value& Value::operator[](const std::string& key) const {
    const Dictionary* d = asDictionary();
    if (!d) return nullValue();
    auto it = d->find(key);
    return it == d->end() ? nullValue() : it->second;
}

// Tells a key stored with a null value from an absent one, which operator[] cannot.
bool Value::contains(const std::string& key) const {
    const Dictionary* d = asDictionary();
    return d && d->count(key) > 0;
}

const Value& Value::at(size_t index) const {
    const Array* a = asArray();
    if (!a || index >= a->size()) return nullValue();
    return (*a)[index];
}

size_t Value::size() const {
    if (const Array* a = asArray()) return a->size();
    if (const Dictionary* d = asDictionary()) return d->size();
    return 0;
}

// Numbers go first because equal ones may differ in type, as YES and 1 do. Other types must match
// before their contents are compared.
bool Value::operator==(const Value& other) const {
    if (isNumber() && other.isNumber()) return numbersEqual(*this, other);
    if (type() != other.type()) return false;
    switch (type()) {
        case Type::Null: return true;
        case Type::String: return *asString() == *other.asString();
        case Type::Data: return *asData() == *other.asData();
        case Type::Date: return *asDate() == *other.asDate();
        case Type::Array: {
            const Array* a = asArray();
            const Array* b = other.asArray();
            // Copies of a Value share one container until one is changed, so equal pointers settle
            // the matter without a walk. Otherwise the elements are compared through this same
            // operator, to any depth.
            return a == b || *a == *b;
        }
        case Type::Dictionary: {
            const Dictionary* a = asDictionary();
            const Dictionary* b = other.asDictionary();
            return a == b || *a == *b;
        }
        case Type::Object: return *asObject() == *other.asObject();
        default: return false;  // numbers are handled above
    }
}

std::string Value::description() const {
    std::string out;
    describe(*this, 0, true, out);
    return out;
}

void PrintTo(const Value& value, std::ostream* out) { *out << value.description(); }

}  // namespace platform
