/*
 * Writes and reads a flat keyed archive as a property list. Encoding appends each string or data
 * to an object list and files its index under the key, while integers go straight under the key;
 * finishEncoding wraps both tables for the XML writer. Reading first checks the outer layout in
 * withData, then checks the reference and type when a key is decoded, so a bad entry affects its
 * own key alone.
 */
#include "platform/base/KeyedArchive.h"

#include <algorithm>
#include <limits>

#include "platform/base/PropertyList.h"

namespace platform {

namespace {

constexpr const char* kUIDKey = "CF$UID";
constexpr const char* kNull = "$null";

Value uid(int64_t n) { return Value(Dictionary{{kUIDKey, Value(n)}}); }

// The index of a UID reference; nullopt for anything else.
std::optional<int64_t> uidIndex(const Value& value) {
    const Dictionary* d = value.asDictionary();
    // Exactly one entry is required, so a larger dictionary that happens to hold the key is no
    // reference.
    if (!d || d->size() != 1) return std::nullopt;
    auto it = d->find(kUIDKey);
    if (it == d->end() || it->second.type() != Value::Type::Integer) return std::nullopt;
    return it->second.integerValue();
}

}  // namespace

// Index 0 is taken by the null marker from the start, so the first encoded object gets index 1.
KeyedArchiver::KeyedArchiver() { objects_.push_back(Value(kNull)); }

void KeyedArchiver::encodeObject(const Value& object, const std::string& key) {
    // Other types are archived as null, without an error.
    if (!object.isString() && !object.isData()) {
        top_[key] = uid(0);
        return;
    }
    objects_.push_back(object);
    top_[key] = uid(int64_t(objects_.size() - 1));
}

void KeyedArchiver::encodeInt32(int32_t value, const std::string& key) { top_[key] = Value(int64_t(value)); }

Bytes KeyedArchiver::finishEncoding() const {
    Dictionary root{{"$archiver", Value("NSKeyedArchiver")},
                    {"$version", Value(100000)},
                    {"$top", Value(top_)},
                    {"$objects", Value(objects_)}};
    return writePropertyListXML(Value(std::move(root)));
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::withData(const Bytes& data) {
    auto plist = parsePropertyList(data);
    if (!plist) return std::nullopt;
    const Dictionary* root = plist->asDictionary();
    if (!root) return std::nullopt;
    auto top = root->find("$top");
    auto objects = root->find("$objects");
    if (top == root->end() || objects == root->end() || !top->second.asDictionary() || !objects->second.asArray())
        return std::nullopt;
    KeyedUnarchiver reader;
    reader.top_ = *top->second.asDictionary();
    reader.objects_ = *objects->second.asArray();
    return reader;
}

bool KeyedUnarchiver::containsValueForKey(const std::string& key) const { return top_.count(key) != 0; }

Value KeyedUnarchiver::decodeObject(const std::string& key) const {
    auto it = top_.find(key);
    if (it == top_.end()) return Value();
    const auto index = uidIndex(it->second);
    // Index 0 is refused as well, or a null object would decode as the text "$null". With three
    // entries in the list, 1 and 2 are valid.
    if (!index || *index <= 0 || *index >= int64_t(objects_.size())) return Value();
    const Value& object = objects_[size_t(*index)];
    if (object.isString() || object.isData()) return object;
    return Value();
}

int32_t KeyedUnarchiver::decodeInt32(const std::string& key) const {
    auto it = top_.find(key);
    if (it == top_.end() || it->second.type() != Value::Type::Integer) return 0;
    const int64_t v = it->second.integerValue();
    // Clamping precedes the cast: 3000000000 reads as 2147483647 instead of wrapping negative.
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace platform
