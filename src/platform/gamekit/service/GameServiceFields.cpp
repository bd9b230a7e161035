/*
 * Turns untrusted JSON into checked C++ values and converts match data to and from base64. The
 * typed reads look their value up through find(), which stops them once an error stands, and
 * report through fail(), which keeps the first problem. Nothing is thrown for a bad field: the
 * caller reads all it needs, then checks `error` before using any result. The JSON is only
 * referenced, so it must outlive the reader and the pointers taken from it.
 */
#include "platform/gamekit/service/GameServiceFields.h"

#include <cmath>

namespace platform::gamekit::api {

Fields::Fields(const json& j) : j_(j) {
    if (!j_.is_object()) fail("the body must be a JSON object");
}

std::string Fields::string(const char* key, size_t maxBytes, bool required) {
    const json* v = find(key, required);
    if (!v) return {};
    // fail() returns nothing, so the comma operator hands back the fallback in the same statement;
    // the other reads use this form too.
    if (!v->is_string()) return fail(std::string(key) + " must be a string"), std::string();
    const auto& s = v->get_ref<const std::string&>();
    if (s.size() > maxBytes) return fail(std::string(key) + " is too long"), std::string();
    if (s.find('\0') != std::string::npos) return fail(std::string(key) + " holds a NUL character"), std::string();
    return s;
}

// A value outside the range is refused, not clamped, and `fallback` itself is never held against
// min and max.
int64_t Fields::integer(const char* key, int64_t min, int64_t max, int64_t fallback, bool required) {
    const json* v = find(key, required);
    if (!v) return fallback;
    if (!v->is_number_integer()) return fail(std::string(key) + " must be an integer"), fallback;
    // Converted to int64_t, 9223372036854775808 would wrap to the lowest negative number and could
    // pass a wide range, so large unsigned values are refused before the conversion.
    if (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(INT64_MAX))
        return fail(std::string(key) + " out of range"), fallback;
    int64_t n = v->get<int64_t>();
    if (n < min || n > max) return fail(std::string(key) + " out of range"), fallback;
    return n;
}

double Fields::real(const char* key, double min, double max, double fallback, bool required) {
    const json* v = find(key, required);
    if (!v) return fallback;
    if (!v->is_number()) return fail(std::string(key) + " must be a number"), fallback;
    double d = v->get<double>();
    // NaN compares false with both bounds, so the range test alone would let it through.
    if (!std::isfinite(d) || d < min || d > max) return fail(std::string(key) + " out of range"), fallback;
    return d;
}

bool Fields::boolean(const char* key, bool fallback, bool required) {
    const json* v = find(key, required);
    if (!v) return fallback;
    if (!v->is_boolean()) return fail(std::string(key) + " must be true or false"), fallback;
    return v->get<bool>();
}

Bytes Fields::data(const char* key, bool required) {
    // Base64 takes four characters per started group of three bytes; the limit is that length for
    // the largest match data, plus 8 to spare.
    std::string text = string(key, (kMaxMatchDataSize + 2) / 3 * 4 + 8, required);
    // Without this, a failed read would go on as empty text, which decodes successfully to no
    // bytes.
    if (error) return {};
    auto bytes = base64Decode(text);
    if (!bytes) return fail(std::string(key) + " is not base64"), Bytes();
    return *bytes;
}

// On a bad item the numbers read before it are still returned, so only `error` tells a full list
// from a cut one.
std::vector<int> Fields::integers(const char* key, size_t maxCount, int min, int max, bool required) {
    std::vector<int> out;
    const json* v = find(key, required);
    if (!v) return out;
    if (!v->is_array() || v->size() > maxCount) return fail(std::string(key) + " must be a short array"), out;
    for (const auto& item : *v) {
        if (!item.is_number_integer()) return fail(std::string(key) + " must hold integers"), out;
        int64_t n = item.get<int64_t>();
        if (n < min || n > max) return fail(std::string(key) + " out of range"), out;
        out.push_back(int(n));
    }
    return out;
}

std::vector<std::string> Fields::strings(const char* key, size_t maxCount, size_t maxBytes, bool required) {
    std::vector<std::string> out;
    const json* v = find(key, required);
    if (!v) return out;
    if (!v->is_array() || v->size() > maxCount) return fail(std::string(key) + " must be a short array"), out;
    for (const auto& item : *v) {
        if (!item.is_string() || item.get_ref<const std::string&>().size() > maxBytes ||
            item.get_ref<const std::string&>().find('\0') != std::string::npos)
            return fail(std::string(key) + " must hold short strings"), out;
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Only the array and its length are checked; the items are left to the caller.
const json* Fields::array(const char* key, size_t maxCount) {
    const json* v = find(key, true);
    if (!v) return nullptr;
    if (!v->is_array() || v->size() > maxCount) return fail(std::string(key) + " must be a short array"), nullptr;
    return v;
}

const json* Fields::find(const char* key, bool required) {
    if (error) return nullptr;
    const json& v = member(j_, key);
    if (v.is_null()) {
        if (required) fail(std::string("missing ") + key);
        return nullptr;
    }
    return &v;
}

void Fields::fail(const std::string& what) {
    if (!error) error = GameServiceError{GameServiceErrorInvalidParameter, what, 0};
}

const json& member(const json& j, const char* key) {
    // Shared and constant, so the returned reference stays valid after the call.
    static const json none;
    if (!j.is_object()) return none;
    auto it = j.find(key);
    return it == j.end() ? none : *it;
}

namespace {
// A character's position is its six-bit value; base64Decode() spells out the inverse, so the two
// must agree.
const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

std::string base64Encode(const Bytes& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // A lone byte 0x4D gives n = 0x4D0000, hence the indexes 19 and 16 and the text "TQ==".
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= bytes[i + 2];
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

std::optional<Bytes> base64Decode(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pad = 0;
        uint32_t n = 0;
        for (size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            // Padding counts only as the third or fourth character of the last group; elsewhere
            // '=' has no value and is refused.
            if (c == '=' && last && k >= 2) {
                ++pad;
                n <<= 6;
                continue;
            }
            int v = value(c);
            // Once padding has begun, a further character such as the A in "TQ=A" is refused.
            if (v < 0 || pad) return std::nullopt;
            n = n << 6 | uint32_t(v);
        }
        // "TQ==" gives n = 0x4D0000 with two pads, so only 0x4D is written.
        out.push_back(uint8_t(n >> 16));
        if (pad < 2) out.push_back(uint8_t(n >> 8));
        if (pad < 1) out.push_back(uint8_t(n));
    }
    return out;
}

}  // namespace platform::gamekit::api
