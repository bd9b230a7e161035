// JSON through nlohmann-json. Parsing goes straight into Values through the
// library's event (SAX) interface, which lets us refuse deep nesting before it
// costs stack, and never throws.
#include "platform/base/Json.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace platform {

namespace {

using json = nlohmann::json;

// Receives the library's parse events and assembles one Value. Open containers sit on stack_,
// outermost first; a finished one is moved into its parent, or into result when nothing is open.
// Each callback returns true to go on; false ends the parse at once.
class ValueBuilder {
public:
    std::optional<Value> result;
    Error error;

    bool null() { return add(Value()); }
    bool boolean(bool b) { return add(Value(b)); }
    bool number_integer(json::number_integer_t i) { return add(Value(int64_t(i))); }
    bool number_unsigned(json::number_unsigned_t u) {
        // The library reports non-negative integers as unsigned. 9223372036854775807 still fits
        // Integer; 9223372036854775808 would turn negative in the cast, so it becomes a Real and
        // may lose low digits.
        if (u > uint64_t(std::numeric_limits<int64_t>::max())) return add(Value(double(u)));
        return add(Value(int64_t(u)));
    }
    bool number_float(json::number_float_t d, const json::string_t&) { return add(Value(double(d))); }
    bool string(json::string_t& s) { return add(Value(std::move(s))); }
    bool binary(json::binary_t&) { return fail(kJsonErrorUnsupportedValue, "binary values are not JSON"); }
    bool start_object(std::size_t) { return open(Value(Dictionary())); }
    bool key(json::string_t& k) {
        // The key waits in the innermost object's slot until its value is complete. In
        // {"a":{"b":1}} the inner object has its own slot, so "a" is still there when that object
        // closes.
        keys_.back() = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value(Array())); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        return fail(kJsonErrorSyntax, e.what());
    }

private:
    bool add(Value v) {
        // With no container open this is the top-level value: a lone scalar, or a finished array
        // or object.
        if (stack_.empty()) {
            result = std::move(v);
            return true;
        }
        Value& top = stack_.back();
        if (top.isArray()) top.array().push_back(std::move(v));
        else top.dictionary()[keys_.back()] = std::move(v);  // a repeated key: the last one wins
        return true;
    }
    bool open(Value container) {
        // 512 containers may be open at once; the 513th is refused before it is stored.
        if (stack_.size() >= kJsonMaxDepth) return fail(kJsonErrorTooDeep, "JSON text nested too deeply");
        stack_.push_back(std::move(container));
        // Arrays get a slot too, unused, so that keys_ and stack_ keep the same length and pop
        // together.
        keys_.emplace_back();
        return true;
    }
    bool close() {
        // The container must leave both stacks before add() runs, since add() looks at the top for
        // the parent to store into.
        Value done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return add(std::move(done));
    }
    bool fail(long code, const std::string& message) {
        error = Error::withDescription(kJsonErrorDomain, code, message);
        return false;
    }

    std::vector<Value> stack_;
    std::vector<std::string> keys_;
};

// Value -> nlohmann tree; false for what JSON cannot hold.
bool toJson(const Value& value, json& out, size_t depth, Error& error) {
    // The top-level value has depth 0, so a scalar inside 512 nested arrays, at depth 512, passes.
    // Whatever parseJson accepts is thus shallow enough to write back.
    if (depth > kJsonMaxDepth) {
        error = Error::withDescription(kJsonErrorDomain, kJsonErrorTooDeep, "value nested too deeply for JSON");
        return false;
    }
    switch (value.type()) {
        case Value::Type::Null: out = nullptr; return true;
        case Value::Type::Bool: out = value.boolValue(); return true;
        case Value::Type::Integer:
            if (value.isUnsignedAboveSignedRange())
                out = value.unsignedIntegerValue();
            else
                out = value.integerValue();
            return true;
        case Value::Type::Real:
            // NaN and infinities leave the switch for the error below; the library would otherwise
            // write them as null.
            if (!std::isfinite(value.doubleValue())) break;
            out = value.doubleValue();
            return true;
        case Value::Type::String: out = *value.asString(); return true;
        case Value::Type::Array: {
            // Set even when there are no elements: a default json is null, and an empty array must
            // come out as [].
            out = json::array();
            for (const Value& element : *value.asArray()) {
                json j;
                if (!toJson(element, j, depth + 1, error)) return false;
                out.push_back(std::move(j));
            }
            return true;
        }
        case Value::Type::Dictionary: {
            out = json::object();
            for (const auto& [key, element] : *value.asDictionary()) {
                json j;
                if (!toJson(element, j, depth + 1, error)) return false;
                out[key] = std::move(j);
            }
            return true;
        }
        default: break;
    }
    error = Error::withDescription(kJsonErrorDomain, kJsonErrorUnsupportedValue,
                                   "invalid type in JSON write: " + value.description());
    return false;
}

}  // namespace

std::optional<Value> parseJson(std::string_view text, Error* error) {
    ValueBuilder builder;
    bool ok = false;
    try {
        ok = json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& e) {
        builder.error = Error::withDescription(kJsonErrorDomain, kJsonErrorSyntax, e.what());
    }
    // Trailing garbage fails here although result is set, because the value was complete before
    // the parser met the rest.
    if (!ok || !builder.result) {
        if (error) *error = builder.error;
        return std::nullopt;
    }
    return std::move(builder.result);
}

std::optional<Value> parseJson(const Bytes& utf8, Error* error) {
    return parseJson(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()), error);
}

std::optional<std::string> writeJson(const Value& value, bool pretty, Error* error) {
    Error failure;
    json j;
    if (!toJson(value, j, 0, failure)) {
        if (error) *error = failure;
        return std::nullopt;
    }
    // An indent of -1 selects the compact form. The false leaves non-ASCII characters as UTF-8
    // instead of escaping them.
    try {
        // Text that is not UTF-8 is written with replacement characters rather than failing.
        return j.dump(pretty ? 4 : -1, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception& e) {
        if (error) *error = Error::withDescription(kJsonErrorDomain, kJsonErrorUnsupportedValue, e.what());
        return std::nullopt;
    }
}

}  // namespace platform
