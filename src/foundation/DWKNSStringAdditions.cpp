/*
 * Builds the strings the app shows and stores: counted nouns, ordinals, punctuated sentences,
 * JSON, UUID and MD5 text, and share texts with a hash tag. Counts pick a localized text by number
 * and grammatical case and fill in a digit, a German article or a minus phrase. Most functions
 * keep nothing between calls; the shared state is a constant number formatter and a locked table
 * of UUID strings.
 */
#include "foundation/DWKNSStringAdditions.h"

#include <cstdlib>
#include <limits>
#include <mutex>
#include <unordered_set>

#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Md5.h"
#include "platform/base/Uuid.h"

namespace {

constexpr const char* kAppHashTag = " #Expeditions";
constexpr size_t kShareTextLimit = 140;

using platform::localized;

const platform::NumberFormatter& countFormatter() {
    // Configured inside the initializer, so the formatter is complete and constant before any
    // thread can see it.
    static const platform::NumberFormatter formatter = [] {
        platform::NumberFormatter f(platform::NumberFormatter::Style::Decimal);
        f.setMaximumFractionDigits(0);
        f.setUsesGroupingSeparator(true);
        return f;
    }();
    return formatter;
}

// The magnitude's text; INT64_MIN has no positive twin in int64_t.
std::string magnitudeText(int64_t n, const platform::NumberFormatter& formatter) {
    // Negating this value as int64_t would overflow; a double holds 2^63 exactly.
    if (n == std::numeric_limits<int64_t>::min()) return formatter.stringFromNumber(-double(n));
    return formatter.stringFromInteger(n < 0 ? -n : n);
}

// Length in UTF-16 units: characters beyond the Basic Multilingual Plane count
// twice. A byte that starts no character counts once.
size_t utf16Length(const std::string& text) {
    size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        // A lead byte of F0 or more begins a four-byte sequence, which is a surrogate pair in
        // UTF-16. "a€😀" has 8 bytes and counts 1 + 1 + 2 = 4 units.
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

// German counts one thing with the indefinite article, which follows the
// noun's gender and the case: Karte, Sekunde, Minute, Stunde (feminine),
// Spiel (neuter), Punkt (masculine). Other bases keep the digit.
const char* germanArticleForOne(const std::string& base, DWKGrammaticalCase grammaticalCase) {
    struct Articles {
        const char* base;
        const char* nominative;
        const char* accusative;
        const char* dative;
    };
    static const Articles table[] = {
        {"CARDS", "eine", "eine", "einer"},
        {"GAMES", "ein", "ein", "einem"},
        {"POINTS", "ein", "einen", "einem"},
        {"TIME_DURATION_SECOND", "eine", "eine", "einer"},
        {"TIME_DURATION_MINUTE", "eine", "eine", "einer"},
        {"TIME_DURATION_HOUR", "eine", "eine", "einer"},
    };
    for (const Articles& row : table) {
        if (base != row.base) continue;
        switch (grammaticalCase) {
            case DWKGrammaticalCase::Nominative: return row.nominative;
            case DWKGrammaticalCase::Accusative: return row.accusative;
            case DWKGrammaticalCase::Dative: return row.dative;
        }
    }
    // Null tells the caller to keep the formatted digit.
    return nullptr;
}

}  // namespace

std::string pluralizedStringForInteger(int64_t n, const std::string& localizedStringBase,
                                       const platform::NumberFormatter& numberFormatter,
                                       DWKGrammaticalCase grammaticalCase) {
    std::string number = numberFormatter.stringFromInteger(n);
    // The article replaces the number only for exactly 1. A count of -1 still takes the singular
    // noun, but with the minus text and a digit.
    const char* article = n == 1 && DWK_isGerman() ? germanArticleForOne(localizedStringBase, grammaticalCase) : nullptr;
    if (article) {
        number = article;
    } else if (n < 0) {
        number = platform::format("%@ %@", localized("ACCESS_MINUS"), magnitudeText(n, numberFormatter));
    }
    bool singular = n == 1 || n == -1;
    std::string key = localizedStringBase + (singular ? "_SINGULAR" : "_PLURAL");
    // The key follows number and case in every language: 1 gives "CARDS_SINGULAR", 0 or 5
    // "CARDS_PLURAL", and 5 in the dative "CARDS_PLURAL_DATIVE". Each base used with the dative
    // therefore needs that last text too.
    if (!singular && grammaticalCase == DWKGrammaticalCase::Dative) key += "_DATIVE";
    return platform::format(localized(key), number);
}

std::string pluralizedStringForInteger(int64_t n, const std::string& localizedStringBase,
                                       DWKGrammaticalCase grammaticalCase) {
    return pluralizedStringForInteger(n, localizedStringBase, countFormatter(), grammaticalCase);
}

std::string DWK_capitalizedSentence(const std::string& sentence) {
    std::string text = sentence;
    // Only ASCII letters are raised. A sentence that begins with a multi-byte character such as
    // "ü" stays as it is, since changing a single byte would damage it.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    return text;
}

std::string DWK_sentenceEndedWithFullStop(const std::string& sentence) {
    static const char* const endings[] = {".", "!", "?", "\u2026"};
    for (const char* ending : endings) {
        const std::string end = ending;
        // Endings are compared as whole strings because the ellipsis takes several bytes in UTF-8.
        // An empty sentence matches none of them and becomes ".".
        if (sentence.size() >= end.size() && sentence.compare(sentence.size() - end.size(), end.size(), end) == 0)
            return sentence;
    }
    return sentence + ".";
}

std::string DWK_titledSentence(const std::string& title, const std::string& sentence) {
    const std::string text = DWK_sentenceEndedWithFullStop(sentence);
    // Each half gets its own ending: "Done!" and "Play again" give "Done! Play again.", while an
    // empty title adds neither a stop nor a space.
    return title.empty() ? text : DWK_sentenceEndedWithFullStop(title) + " " + text;
}

bool DWK_isGerman() {
    // Asked every time rather than kept: the bundle answers quickly, and tests
    // switch languages.
    return platform::Bundle::main().firstPreferredLocalization() == "de";
}

std::string localizedOrdinalNumberForInteger(int64_t n) {
    std::string suffix = localized("ORDINAL_NUMBER_BASE_SUFFIX");
    // The last two digits decide first, so 11 and 112 keep the base suffix while 21 and 102 take
    // those for 1 and 2. Negative numbers leave negative remainders, match no case and keep the
    // base suffix.
    int64_t lastTwo = n % 100;
    if (lastTwo != 11 && lastTwo != 12 && lastTwo != 13) {
        switch (n % 10) {
            case 1: suffix = localized("ORDINAL_NUMBER_SUFFIX_1"); break;
            case 2: suffix = localized("ORDINAL_NUMBER_SUFFIX_2"); break;
            case 3: suffix = localized("ORDINAL_NUMBER_SUFFIX_3"); break;
            default: break;
        }
    }
    // A formatter per call: the suffix changes with every number, and a shared
    // one would have to be locked for that.
    platform::NumberFormatter formatter(platform::NumberFormatter::Style::Decimal);
    formatter.setPositiveSuffix(suffix);
    return formatter.stringFromInteger(n);
}

std::optional<std::string> DWK_JSONStringWithCollection(const platform::Value& collection) {
    if (!collection.isDictionary() && !collection.isArray()) return std::nullopt;
    return platform::writeJson(collection);
}

std::optional<platform::Value> DWK_JSONObjectValue(const std::string& string) {
    auto value = platform::parseJson(string);
    // Text that parses to a bare number or string is turned away too, matching the containers-only
    // rule of DWK_JSONStringWithCollection.
    if (!value || (!value->isDictionary() && !value->isArray())) return std::nullopt;
    return value;
}

std::string UUIDString() { return platform::newUuidString(); }

std::optional<platform::Bytes> UUIDData(const std::string& string) { return platform::uuidBytesFromString(string); }

// Returns a shared string that the caller must not delete, or null, after logging, when data is
// missing or cannot be turned into a UUID text.
const std::string* stringWithUUIDData(const platform::Bytes* data) {
    std::optional<std::string> text;
    if (data) text = platform::uuidStringFromBytes(*data);
    if (!text) {
        const char* name = "+[NSString(DWKNSStringAdditions) stringWithUUIDData:]";
        if (data) platform::logf("%s %@ was nil", name, platform::Value(*data));
        else platform::logf("%s %@ was nil", name, nullptr);
        return nullptr;
    }
    // Match records are read on background threads too, so the table is locked.
    // Its strings live as long as the process: an unordered_set never moves its
    // elements, so the addresses handed out stay valid.
    static std::mutex mutex;
    // Allocated and never deleted, so the strings also outlast the destruction of static objects
    // at exit.
    static auto* interned = new std::unordered_set<std::string>();
    std::lock_guard<std::mutex> lock(mutex);
    // Inserting a text already present yields the existing element, so equal UUIDs share one
    // address.
    return &*interned->insert(std::move(*text)).first;
}

const std::string* stringWithUUIDData(const platform::Bytes& data) { return stringWithUUIDData(&data); }

platform::Bytes md5Data(const std::string& string) { return platform::md5Digest(std::string_view(string)); }

std::string md5String(const std::string& string) { return platform::md5HexString(std::string_view(string)); }

std::string stringByAppendingAppHashTag(const std::string& string) {
    // The tag is 13 units long, so the text must be shorter than 127: one of 126 units gets the
    // tag and reaches 139, while longer ones are returned unchanged.
    if (utf16Length(string) < kShareTextLimit - utf16Length(kAppHashTag)) return string + kAppHashTag;
    return string;
}
