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

// The grammatical case a counted text stands in. English has one form for all;
// German declines the article of one ("hat einen Punkt", "mit einem Punkt") and
// the dative plural ("mit 21 Punkten").
enum class DWKGrammaticalCase { Nominative, Accusative, Dative };

// The localized format of base + "_SINGULAR" (when |n| is 1) or base + "_PLURAL",
// filled with the number: in German 1 reads as the article of the base's noun
// in the case ("eine Karte", "einen Punkt", "einem Spiel"); a negative number
// reads "ACCESS_MINUS", a blank and |n|. A plural in the dative takes the key
// base + "_PLURAL_DATIVE", which the tables hold for the bases used so.
std::string pluralizedStringForInteger(int64_t n, const std::string& localizedStringBase,
                                       const platform::NumberFormatter& numberFormatter,
                                       DWKGrammaticalCase grammaticalCase = DWKGrammaticalCase::Nominative);
// The same with the shared count formatter (decimal, no fraction digits, grouping).
std::string pluralizedStringForInteger(int64_t n, const std::string& localizedStringBase,
                                       DWKGrammaticalCase grammaticalCase = DWKGrammaticalCase::Nominative);

// Whether the main bundle's first preferred localization is "de".
bool DWK_isGerman();

// "1st", "22nd", "13th" / "1.", "22.": the number with grouping separators and
// the localized ordinal suffix; negative numbers get no suffix.
std::string localizedOrdinalNumberForInteger(int64_t n);

// --- Sentences ---

// The text with its first letter in upper case: a sentence that starts with a
// name such as "von Hallendrup" or an alias typed in lower case.
std::string DWK_capitalizedSentence(const std::string& sentence);
// The text followed by a full stop, unless it already ends in one, or in "!",
// "?" or "…": texts from the tables bring their own.
std::string DWK_sentenceEndedWithFullStop(const std::string& sentence);
// A title read out before its text, each a sentence of its own: "Forty Points.
// Done: you won a game …". An empty title leaves the text alone.
std::string DWK_titledSentence(const std::string& title, const std::string& sentence);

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

// The text followed by the share tag " #Expeditions", unless that would not
// leave it under 140 characters (UTF-16 units, as the share sheets count).
std::string stringByAppendingAppHashTag(const std::string& string);
