// Property lists through libplist. Its dates count whole seconds and
// microseconds since 2001 in 32-bit fields; its integers are one 64-bit field
// with a hidden mark of whether the number is unsigned above the signed range,
// which only its text form shows and only its parser sets.
#include "platform/base/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the property-list epoch.
constexpr double kEpoch2001 = 978307200.0;
constexpr size_t kMaxDepth = kPropertyListMaxDepth;

struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Seconds since 2001 of a date node. The library keeps the exact double but
// answers it only as 32-bit whole seconds truncated toward zero plus the
// microseconds' magnitude, which loses the sign of a date less than a second
// before 2001 and overflows far from it. Its binary writer stores the double
// itself, so we read it from there.
double dateSeconds(plist_t node) {
    char* bin = nullptr;
    uint32_t length = 0;
    PlistPtr copy(plist_copy(node));
    plist_to_bin(copy.get(), &bin, &length);
    std::optional<double> value;
    // "bplist00", then the only object: marker 0x33 and a big-endian double.
    if (bin && length >= 17 && uint8_t(bin[8]) == 0x33) {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | uint8_t(bin[9 + i]);
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        value = d;
    }
    if (bin) plist_to_bin_free(bin);
    if (value) return *value;
    int32_t sec = 0, usec = 0;
    plist_get_date_val(node, &sec, &usec);
    double fraction = std::fabs(double(usec)) / 1e6;
    return sec < 0 ? double(sec) - fraction : double(sec) + fraction;
}

// Whether an integer node with the top bit set stands for a negative number
// (the library answers both kinds as the same 64 bits).
bool writesAsNegative(plist_t node) {
    PlistPtr copy(plist_copy(node));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(copy.get(), &xml, &length);
    const bool negative = xml && std::strstr(xml, "<integer>-") != nullptr;
    if (xml) plist_to_xml_free(xml);
    return negative;
}

// An integer node of a number above the signed range, kept unsigned: only the
// library's parser makes one.
plist_t newUnsignedAboveSignedRange(uint64_t value) {
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><integer>" +
                            std::to_string(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.data(), uint32_t(xml.size()), &node);
    return node;
}

uint64_t readBigEndian(const uint8_t* p, size_t size) {
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}

// The property-list library asserts (and so aborts the process) when a
// dictionary key holds a NUL character, which a binary list can encode. Such a
// list is refused before the library sees it; so is a string with a NUL, which
// the library could not write back either. A structure too broken to walk here
// is left to the library, which rejects it.
bool binaryHasNulInString(const Bytes& b) {
    if (b.size() < 8 + 32) return false;
    const uint8_t* trailer = b.data() + b.size() - 32;
    size_t offsetSize = trailer[6];
    uint64_t objects = readBigEndian(trailer + 8, 8);
    uint64_t table = readBigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || table >= b.size() ||
        objects > (b.size() - table) / offsetSize)
        return false;
    for (uint64_t i = 0; i < objects; ++i) {
        uint64_t offset = readBigEndian(b.data() + table + i * offsetSize, offsetSize);
        if (offset >= b.size()) continue;
        uint8_t marker = b[offset];
        uint8_t kind = marker >> 4;
        if (kind != 0x5 && kind != 0x6) continue;  // ASCII and UTF-16 strings
        uint64_t length = marker & 0x0F;
        uint64_t start = offset + 1;
        if (length == 0x0F) {
            if (start >= b.size() || (b[start] >> 4) != 0x1) continue;
            size_t intSize = size_t(1) << (b[start] & 0x0F);
            if (intSize > 8 || start + 1 + intSize > b.size()) continue;
            length = readBigEndian(b.data() + start + 1, intSize);
            start += 1 + intSize;
        }
        uint64_t unit = kind == 0x6 ? 2 : 1;
        if (start > b.size() || length > (b.size() - start) / unit) continue;
        for (uint64_t k = 0; k < length; ++k) {
            const uint8_t* c = b.data() + start + k * unit;
            if (c[0] == 0 && (unit == 1 || c[1] == 0)) return true;
        }
    }
    return false;
}

// The same danger in XML: a raw NUL byte or a character reference to 0.
bool xmlHasNul(const Bytes& b) {
    for (size_t i = 0; i < b.size(); ++i) {
        if (b[i] == 0) return true;
        if (b[i] != '&' || i + 2 >= b.size() || b[i + 1] != '#') continue;
        size_t k = i + 2;
        bool hex = k < b.size() && (b[k] == 'x' || b[k] == 'X');
        if (hex) ++k;
        size_t digits = k;
        while (k < b.size() && b[k] == '0') ++k;
        if (k > digits && k < b.size() && b[k] == ';') return true;
    }
    return false;
}

// The library builds and frees its trees by recursion, one stack frame a
// level, and takes a binary list's shared parts apart into copies: a file
// nested some hundred thousand deep overflows the stack (in the free after a
// failed parse too), and a few hundred bytes whose arrays each refer twice to
// the next describe a tree of billions of nodes. So the shape is measured
// first, without recursion, and such a list never reaches the library.
enum class Shape { Fits, TooDeep, TooLarge, Malformed };

// XML, measured as the library reads it: every <array> and <dict> that is not
// empty ("<array/>") opens a level that its closing tag ends; comments,
// CDATA sections, processing instructions and document types hide what they
// hold, and the library passes over double-quoted text inside a tag, a
// processing instruction and a document type, so this does too. Where the
// library stops at an error it builds nothing more, so what follows counts
// for nothing; counting it anyway errs on the safe side.
class XmlShape {
public:
    explicit XmlShape(const Bytes& b) : p_(reinterpret_cast<const char*>(b.data())), end_(p_ + b.size()) {}

    Shape measure() {
        size_t depth = 0;
        while ((p_ = std::find(p_, end_, '<')) < end_) {
            ++p_;
            // Each end is looked for after the opening, but for a processing
            // instruction's, which "<?>" already is.
            if (skipOver("!--")) {
                if (!skipPast("-->", false)) break;
            } else if (skipOver("![CDATA[")) {
                if (!skipPast("]]>", false)) break;
            } else if (startsWith("?")) {
                if (!skipPast("?>", true)) break;
            } else if (skipOver("!DOCTYPE")) {
                if (!skipDocumentType()) break;
            } else {
                // A tag: its name runs to a space or an angle bracket, the tag
                // to the next '>' outside double quotes ('<' there ends it in error).
                const char* name = p_;
                while (p_ < end_ && std::string_view(" \r\n\t<>").find(*p_) == std::string_view::npos) ++p_;
                std::string_view tag(name, size_t(p_ - name));
                if (!skipTo('>', true)) break;
                const bool empty = p_[-1] == '/';
                if (empty && !tag.empty() && tag.back() == '/') tag.remove_suffix(1);
                ++p_;
                if (tag == "/array" || tag == "/dict") {
                    if (depth > 0) --depth;
                } else if (!empty && (tag == "array" || tag == "dict") && ++depth > kMaxDepth) {
                    return Shape::TooDeep;
                }
            }
        }
        return Shape::Fits;
    }

private:
    bool startsWith(std::string_view text) const {
        return size_t(end_ - p_) >= text.size() && std::memcmp(p_, text.data(), text.size()) == 0;
    }
    bool skipOver(std::string_view text) {
        if (!startsWith(text)) return false;
        p_ += text.size();
        return true;
    }
    // Moves past a double-quoted text that starts here; false when it never ends.
    bool skipQuoted() {
        const char* close = std::find(p_ + 1, end_, '"');
        if (close == end_) return false;
        p_ = close + 1;
        return true;
    }
    // To the character (a '<' on the way is an error), passing over quoted text if asked.
    bool skipTo(char wanted, bool quotes) {
        while (p_ < end_ && *p_ != wanted) {
            if (*p_ == '<' && wanted == '>') return false;
            if (quotes && *p_ == '"') {
                if (!skipQuoted()) return false;
            } else {
                ++p_;
            }
        }
        return p_ < end_;
    }
    bool skipPast(std::string_view text, bool quotes) {
        while (p_ < end_) {
            if (startsWith(text)) {
                p_ += text.size();
                return true;
            }
            if (quotes && *p_ == '"') {
                if (!skipQuoted()) return false;
            } else {
                ++p_;
            }
        }
        return false;
    }
    // "<!DOCTYPE ...>", or "<!DOCTYPE ... [ ... ]>" with a subset of its own.
    bool skipDocumentType() {
        while (p_ < end_ && *p_ != '[' && *p_ != '>') {
            if (*p_ == '"') {
                if (!skipQuoted()) return false;
            } else {
                ++p_;
            }
        }
        if (p_ == end_) return false;
        if (*p_ == '>') return ++p_, true;
        return skipPast("]>", true);
    }

    const char* p_;
    const char* end_;
};

// A binary list, walked from its top object as the library walks it: each
// array, set or dictionary refers to its parts by index. Refused when the
// containers nest too deeply, when the tree the library would make (a part
// referred to twice is copied) holds many more nodes than the file holds
// references, and when a reference loops back or leads nowhere (the library
// refuses those too).
Shape binaryShape(const Bytes& b) {
    constexpr size_t kTrailer = 32;
    if (b.size() < 8 + kTrailer) return Shape::Malformed;
    const uint8_t* trailer = b.data() + b.size() - kTrailer;
    const size_t offsetSize = trailer[6], refSize = trailer[7];
    const uint64_t count = readBigEndian(trailer + 8, 8), top = readBigEndian(trailer + 16, 8),
                   table = readBigEndian(trailer + 24, 8);
    const size_t body = b.size() - kTrailer;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 || top >= count ||
        table < 8 || table > body || count > (body - table) / offsetSize)
        return Shape::Malformed;

    // An object as far as the walk needs it: whether it is a container, and
    // where its references start and how many there are.
    struct Object {
        bool container = false;
        uint64_t start = 0, parts = 0;
    };
    auto objectAt = [&](uint64_t index, Object& object) {
        const uint64_t offset = readBigEndian(b.data() + table + index * offsetSize, offsetSize);
        if (offset < 8 || offset >= table) return false;
        const uint8_t kind = b[offset] >> 4;
        object = {};
        if (kind < 0xA || kind > 0xD) return true;  // arrays, sets and dictionaries hold references
        uint64_t n = b[offset] & 0x0F, start = offset + 1;
        if (n == 0x0F) {
            if (start >= table || (b[start] >> 4) != 0x1) return false;
            const size_t size = size_t(1) << (b[start] & 0x0F);
            if (size > 8 || start + 1 + size > table) return false;
            n = readBigEndian(b.data() + start + 1, size);
            start += 1 + size;
        }
        if (kind == 0xD) {
            if (n > UINT64_MAX / 2) return false;
            n *= 2;  // the keys, then the values
        }
        if (n > (table - start) / refSize) return false;
        object = {true, start, n};
        return true;
    };
    auto partOf = [&](const Object& object, uint64_t i) {
        return readBigEndian(b.data() + object.start + i * refSize, refSize);
    };

    enum : uint8_t { kUnseen, kOnPath, kDone };
    std::vector<uint8_t> state(size_t(count), kUnseen);
    std::vector<uint16_t> depth(size_t(count), 0);  // containers on the deepest way down, this one included
    std::vector<uint64_t> nodes(size_t(count), 0);  // nodes of the library's tree below and with it
    uint64_t references = 0;
    struct Frame {
        uint64_t index;
        Object object;
        uint64_t next = 0;
    };
    std::vector<Frame> path;
    auto enter = [&](uint64_t index) {
        Frame frame{index, {}};
        if (!objectAt(index, frame.object)) return false;
        references += frame.object.parts;
        state[index] = kOnPath;
        path.push_back(frame);
        return true;
    };
    if (!enter(top)) return Shape::Malformed;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next < frame.object.parts) {
            const uint64_t part = partOf(frame.object, frame.next++);
            if (part >= count || state[part] == kOnPath) return Shape::Malformed;
            if (state[part] == kUnseen && !enter(part)) return Shape::Malformed;
            // Only the last on the way down may be no container.
            if (path.size() > kMaxDepth + 1) return Shape::TooDeep;
            continue;
        }
        const Frame done = frame;
        path.pop_back();
        uint64_t total = 1;
        uint16_t deepest = 0;
        for (uint64_t i = 0; i < done.object.parts; ++i) {
            const uint64_t part = partOf(done.object, i);
            total = std::min(total + nodes[part], uint64_t(1) << 62);
            deepest = std::max(deepest, depth[part]);
        }
        nodes[done.index] = total;
        depth[done.index] = done.object.container ? uint16_t(deepest + 1) : 0;
        state[done.index] = kDone;
    }
    if (depth[top] > kMaxDepth) return Shape::TooDeep;
    // Copies of parts referred to more than once may add some, never more than the file again.
    if (nodes[top] > 2 * references + 1024) return Shape::TooLarge;
    return Shape::Fits;
}

bool fromPlist(plist_t node, Value& out, size_t depth) {
    if (!node || depth > kMaxDepth) return false;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            out = Value(b != 0);
            return true;
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            out = u > uint64_t(std::numeric_limits<int64_t>::max()) && !writesAsNegative(node) ? Value(u)
                                                                                              : Value(int64_t(u));
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            out = Value(d);
            return true;
        }
        case PLIST_KEY: {
            char* key = nullptr;
            plist_get_key_val(node, &key);
            out = Value(key ? std::string(key) : std::string());
            std::free(key);
            return true;
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* p = plist_get_string_ptr(node, &length);
            out = Value(p ? std::string(p, size_t(length)) : std::string());
            return true;
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* p = plist_get_data_ptr(node, &length);
            const auto* bytes = reinterpret_cast<const uint8_t*>(p);
            out = Value(p ? Bytes(bytes, bytes + length) : Bytes());
            return true;
        }
        case PLIST_DATE: {
            double seconds = dateSeconds(node);
            if (!std::isfinite(seconds)) return false;  // no point in time; the list is broken
            out = Value(Date{kEpoch2001 + seconds});
            return true;
        }
        case PLIST_UID: {
            uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            out = Value(Dictionary{{"CF$UID", Value(int64_t(uid))}});
            return true;
        }
        case PLIST_ARRAY: {
            Array array;
            uint32_t n = plist_array_get_size(node);
            array.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                Value element;
                if (!fromPlist(plist_array_get_item(node, i), element, depth + 1)) return false;
                array.push_back(std::move(element));
            }
            out = Value(std::move(array));
            return true;
        }
        case PLIST_DICT: {
            Dictionary dictionary;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            if (!it) return false;
            bool ok = true;
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                if (!item) {
                    std::free(key);
                    break;
                }
                Value element;
                ok = key && fromPlist(item, element, depth + 1);
                if (ok) dictionary[key] = std::move(element);
                std::free(key);
                if (!ok) break;
            }
            std::free(it);
            if (!ok) return false;
            out = Value(std::move(dictionary));
            return true;
        }
        default: return false;
    }
}

plist_t toPlist(const Value& value) {
    switch (value.type()) {
        case Value::Type::Bool: return plist_new_bool(value.boolValue() ? 1 : 0);
        case Value::Type::Integer:
            if (value.isUnsignedAboveSignedRange()) return newUnsignedAboveSignedRange(value.unsignedIntegerValue());
            return plist_new_uint(uint64_t(value.integerValue()));
        case Value::Type::Real: return plist_new_real(value.doubleValue());
        case Value::Type::String: return plist_new_string(value.asString()->c_str());
        case Value::Type::Data: {
            const Bytes& b = *value.asData();
            return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
        }
        case Value::Type::Date: {
            double t = value.asDate()->secondsSince1970 - kEpoch2001;
            if (!std::isfinite(t)) return nullptr;
            double whole = std::floor(t);
            double usec = std::round((t - whole) * 1e6);
            if (usec >= 1e6) {
                whole += 1;
                usec = 0;
            }
            // Outside the 32-bit seconds the library keeps, the nearest end is the best we can store.
            whole = std::clamp(whole, double(std::numeric_limits<int32_t>::min()),
                               double(std::numeric_limits<int32_t>::max()));
            return plist_new_date(int32_t(whole), int32_t(usec));
        }
        case Value::Type::Array: {
            PlistPtr array(plist_new_array());
            for (const Value& element : *value.asArray()) {
                plist_t item = toPlist(element);
                if (!item) return nullptr;
                plist_array_append_item(array.get(), item);
            }
            return array.release();
        }
        case Value::Type::Dictionary: {
            PlistPtr dict(plist_new_dict());
            for (const auto& [key, element] : *value.asDictionary()) {
                plist_t item = toPlist(element);
                if (!item) return nullptr;
                plist_dict_set_item(dict.get(), key.c_str(), item);
            }
            return dict.release();
        }
        default: return nullptr;
    }
}

// The library writes every real with 17 significant digits, so a hand-edited
// 0.3 comes back as 0.29999999999999999. Each <real> is written again in the
// shortest text that reads back as the same double; what is no plain number
// ("nan", "+infinity") stays as the library wrote it.
Bytes withShortestReals(const char* xml, size_t length) {
    constexpr std::string_view open = "<real>", close = "</real>";
    const std::string_view text(xml, length);
    Bytes out;
    out.reserve(length);
    size_t from = 0;
    for (size_t at; (at = text.find(open, from)) != std::string_view::npos;) {
        const size_t start = at + open.size();
        const size_t end = text.find(close, start);
        if (end == std::string_view::npos) break;
        out.insert(out.end(), text.begin() + from, text.begin() + start);
        const std::string_view number = text.substr(start, end - start);
        double value = 0;
        const auto [parsed, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        char shortest[64];
        std::to_chars_result written{};
        if (error == std::errc() && parsed == number.data() + number.size() && std::isfinite(value))
            written = std::to_chars(shortest, shortest + sizeof shortest, value);
        if (written.ec == std::errc() && written.ptr)
            out.insert(out.end(), shortest, written.ptr);
        else
            out.insert(out.end(), number.begin(), number.end());
        from = end;
    }
    out.insert(out.end(), text.begin() + from, text.end());
    return out;
}

}  // namespace

bool isPropertyListValue(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null:
        case Value::Type::Object: return false;
        case Value::Type::Date: return std::isfinite(value.asDate()->secondsSince1970);
        case Value::Type::Array:
            for (const Value& element : *value.asArray())
                if (!isPropertyListValue(element)) return false;
            return true;
        case Value::Type::Dictionary:
            for (const auto& entry : *value.asDictionary())
                if (!isPropertyListValue(entry.second)) return false;
            return true;
        default: return true;
    }
}

std::optional<Value> parsePropertyList(const Bytes& bytes, Error* error) {
    auto refuse = [error](long code, const std::string& why) -> std::optional<Value> {
        if (error) *error = Error::withDescription(kPropertyListErrorDomain, code, why);
        return std::nullopt;
    };
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return refuse(kPropertyListErrorMalformed, "no property list");
    bool binary = bytes.size() >= 8 && std::memcmp(bytes.data(), "bplist00", 8) == 0;
    switch (binary ? binaryShape(bytes) : XmlShape(bytes).measure()) {
        case Shape::Fits: break;
        case Shape::TooDeep:
            return refuse(kPropertyListErrorTooDeep,
                          "property list nested more than " + std::to_string(kMaxDepth) + " levels deep");
        case Shape::TooLarge:
            return refuse(kPropertyListErrorTooDeep, "property list refers to its parts far more often than it holds them");
        case Shape::Malformed: return refuse(kPropertyListErrorMalformed, "no property list");
    }
    if (binary ? binaryHasNulInString(bytes) : xmlHasNul(bytes))
        return refuse(kPropertyListErrorMalformed, "property list text holds a NUL character");
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size()), &root);
    PlistPtr owner(root);
    Value value;
    if (!root || !fromPlist(root, value, 0)) return refuse(kPropertyListErrorMalformed, "no property list");
    return value;
}

Bytes writePropertyListXML(const Value& value) {
    if (!isPropertyListValue(value)) return {};
    PlistPtr root(toPlist(value));
    if (!root) return {};
    char* text = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &text, &length);
    if (!text) return {};
    Bytes out = withShortestReals(text, length);
    plist_to_xml_free(text);
    return out;
}

Bytes writePropertyListBinary(const Value& value) {
    if (!isPropertyListValue(value)) return {};
    PlistPtr root(toPlist(value));
    if (!root) return {};
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &data, &length);
    if (!data) return {};
    Bytes out(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + length);
    plist_to_bin_free(data);
    return out;
}

}  // namespace platform
