// Keyed archives: the flat form the app's documents use (a bug report), a
// property list in the platform's keyed-archiver layout:
//   { "$archiver": "NSKeyedArchiver", "$version": 100000,
//     "$top": { key: {"CF$UID": n} or an integer },
//     "$objects": [ "$null", object 1, object 2, ... ] }
// Objects are strings and data (a null object refers to "$null"); integers
// stand in "$top" itself. The reader is for outside input: anything that does
// not fit (a reference past the object list, a wrong type) reads as a missing
// value, never more. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Value.h"

namespace platform {

class KeyedArchiver {
public:
    KeyedArchiver();
    // A string, data or a null Value (archived as the null object).
    void encodeObject(const Value& object, const std::string& key);
    void encodeInt32(int32_t value, const std::string& key);
    // The archive as an XML property list.
    Bytes finishEncoding() const;

private:
    Dictionary top_;
    Array objects_;
};

class KeyedUnarchiver {
public:
    // nullopt when the bytes are no property list of the keyed-archiver layout.
    static std::optional<KeyedUnarchiver> withData(const Bytes& data);

    bool containsValueForKey(const std::string& key) const;
    // A string or data; a null Value for the null object, a missing key or
    // anything unreadable.
    Value decodeObject(const std::string& key) const;
    // 0 for a missing key or a value that is no integer; integers outside the
    // 32-bit range are clamped to it.
    int32_t decodeInt32(const std::string& key) const;

private:
    Dictionary top_;
    Array objects_;
};

}  // namespace platform
