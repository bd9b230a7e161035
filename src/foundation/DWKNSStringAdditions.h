// Text helpers that many screens and records share: counted texts ("3 games",
// "ein Spiel"), ordinals, JSON text, UUIDs as text and as 16 bytes, MD5 file
// names and the share tag. Visible texts come from the localized string tables;
// the keys used here ("<BASE>_SINGULAR", "<BASE>_PLURAL", "ACCESS_MINUS",
// "ORDINAL_NUMBER_...") are part of the tables' contract.
//
// Any thread: the shared formatters are only read, and the UUID table is locked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/NumberFormatter.h"
#include "platform/base/Value.h"

// --- Counted texts and ordinals ---

// The localized format of base + "_SINGULAR" (when |n| is 1) or base + "_PLURAL",
// filled with the number: in German 1 reads "eine" for "CARDS" and "ein" for
// "GAMES" and "POINTS"; a negative number reads "ACCESS_MINUS", a blank and |n|.
std::string pluralizedStringForInteger(int64_t n, const std::string& localizedStringBase,
                                       const platform::NumberFormatter& numberFormatter);
// The same with the shared count formatter (decimal, no fraction digits, grouping).
std::string pluralizedStringForInteger(int64_t n, const std::string& localizedStringBase);

// Whether the main bundle's first preferred localization is "de".
bool DWK_isGerman();

// "1st", "22nd", "13th" / "1.", "22.": the number with grouping separators and
// the localized ordinal suffix; negative numbers get no suffix.
std::string localizedOrdinalNumberForInteger(int64_t n);

// --- JSON ---

// Compact JSON text of a dictionary or array; nothing for other values or for
// values JSON cannot hold (dates, data, objects).
std::optional<std::string> DWK_JSONStringWithCollection(const platform::Value& collection);
// The dictionary or array that the text holds; nothing for malformed JSON or a
// bare scalar at the top.
std::optional<platform::Value> DWK_JSONObjectValue(const std::string& string);

// --- UUIDs ---

// A new random UUID: 36 characters, lower case.
std::string UUIDString();
// The 16 bytes of a UUID text (either case); nothing when the text is no UUID.
std::optional<platform::Bytes> UUIDData(const std::string& string);
// The lower-case UUID text of the first 16 bytes, interned: equal UUIDs give
// the same string object, which lives as long as the process. nullptr (and a
// log line) when the data is missing or shorter than 16 bytes.
const std::string* stringWithUUIDData(const platform::Bytes* data);
const std::string* stringWithUUIDData(const platform::Bytes& data);

// --- Digests and sharing ---

// The MD5 digest of the text's UTF-8 bytes: 16 bytes, or 32 lower-case hex digits.
platform::Bytes md5Data(const std::string& string);
std::string md5String(const std::string& string);

// The text followed by the share tag " #vhz", unless that would not leave it
// under 140 characters (UTF-16 units, as the share sheets count).
std::string stringByAppendingAppHashTag(const std::string& string);
