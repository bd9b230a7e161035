// A dynamically typed value: what dictionaries of mixed values (user info,
// JSON, property lists, user defaults) hold. Any thread; a Value is a plain
// value type with no shared state.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace platform {

using Bytes = std::vector<uint8_t>;

// A point in time, seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    double secondsSince1970 = 0;
    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;
    // The seconds clamped to ±1e15 (NaN: 0), which every conversion to an
    // integer and to a calendar holds: a date read from a file may lie
    // anywhere.
    double boundedSeconds() const;
};

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

// An object reference carried in a Value (for example a game state or a card
// in a notification's user info). Compared by the identity of what it holds.
struct Object {
    std::any held;
    const void* identity = nullptr;
    bool operator==(const Object& other) const { return identity == other.identity; }
};

class Value {
public:
    enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(int64_t(i)) {}
    Value(long i) : v_(int64_t(i)) {}
    Value(long long i) : v_(int64_t(i)) {}
    Value(unsigned i) : v_(int64_t(i)) {}
    // An unsigned 64-bit number above the signed range stays itself (it is an
    // Integer all the same); see unsignedIntegerValue().
    Value(unsigned long i) : Value((unsigned long long)i) {}
    Value(unsigned long long i) {
        if (i > uint64_t(INT64_MAX))
            v_ = Unsigned{uint64_t(i)};
        else
            v_ = int64_t(i);
    }
    Value(double d) : v_(d) {}
    Value(float f) : v_(double(f)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Bytes b) : v_(std::move(b)) {}
    Value(Date d) : v_(d) {}
    Value(Array a) : v_(std::make_shared<Array>(std::move(a))) {}
    Value(Dictionary d) : v_(std::make_shared<Dictionary>(std::move(d))) {}
    Value(Object o) : v_(std::move(o)) {}

    // Wraps a shared object; the Value keeps it alive and compares by its address.
    template <class T>
    static Value object(std::shared_ptr<T> p) {
        const void* id = p.get();
        return Value(Object{std::any(std::move(p)), id});
    }
    // Wraps a pointer to an object that outlives the Value (such as a card).
    template <class T>
    static Value pointer(const T* p) {
        return Value(Object{std::any(p), p});
    }

    Type type() const { return isUnsignedAboveSignedRange() ? Type::Integer : Type(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Bool || type() == Type::Integer || type() == Type::Real; }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isObject() const { return type() == Type::Object; }

    // Loose readers with the platform's absent-means-NO/0/empty rules: numbers
    // convert among themselves, strings are parsed as numbers ("YES"/"true"
    // count as true), anything else gives NO/0.
    bool boolValue() const;
    // An unsigned number above the signed range reads as its bits, as the
    // platform's numbers answer a signed reading of it.
    int64_t integerValue() const;
    // An integer read as unsigned 64 bits (a negative one as its bits);
    // other types as integerValue() does.
    uint64_t unsignedIntegerValue() const;
    // Whether the value is an unsigned integer that does not fit 63 bits
    // (writers keep it unsigned).
    bool isUnsignedAboveSignedRange() const { return v_.index() == kUnsignedIndex; }
    double doubleValue() const;
    // The string itself; numbers as text; empty for anything else.
    std::string stringValue() const;

    // Strict accessors: nullptr when the type differs.
    const std::string* asString() const { return std::get_if<std::string>(&v_); }
    const Bytes* asData() const { return std::get_if<Bytes>(&v_); }
    const Date* asDate() const { return std::get_if<Date>(&v_); }
    const Array* asArray() const;
    const Dictionary* asDictionary() const;
    const Object* asObject() const { return std::get_if<Object>(&v_); }
    template <class T>
    std::shared_ptr<T> objectAs() const {
        auto o = asObject();
        if (!o) return nullptr;
        if (auto p = std::any_cast<std::shared_ptr<T>>(&o->held)) return *p;
        return nullptr;
    }
    template <class T>
    const T* pointerAs() const {
        auto o = asObject();
        if (!o) return nullptr;
        if (auto p = std::any_cast<const T*>(&o->held)) return *p;
        return nullptr;
    }

    // Mutable access; converts a non-container into an empty container first.
    Array& array();
    Dictionary& dictionary();

    // Dictionary lookup; a null Value when absent or not a dictionary.
    const Value& operator[](const std::string& key) const;
    bool contains(const std::string& key) const;
    // Array element; a null Value when out of range or not an array.
    const Value& at(size_t index) const;
    size_t size() const;  // elements of an array or dictionary, else 0

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // A readable description like the platform's (strings unquoted at the top).
    std::string description() const;

private:
    struct Unsigned {
        uint64_t value;
    };
    static constexpr size_t kUnsignedIndex = 10;
    // Containers are shared copy-on-write so that passing Values around is cheap.
    // The alternatives follow Type's order; the unsigned one comes last.
    std::variant<std::monostate, bool, int64_t, double, std::string, Bytes, Date,
                 std::shared_ptr<Array>, std::shared_ptr<Dictionary>, Object, Unsigned>
        v_;
};

// How test failures print a Value.
void PrintTo(const Value& value, std::ostream* out);

}  // namespace platform
