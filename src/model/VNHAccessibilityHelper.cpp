/*
 * Turns small type numbers into localized spoken texts and rewrites phrases that speech reads
 * badly. The colour and emoticon lookups use the type as an index into a table of keys and ask the
 * main bundle for the string; a number outside the table gives no text instead of reading past its
 * end. The rewriting pass is separate: it picks a replacement list by the bundle's language and
 * applies it to a copy of the text.
 */
#include "model/VNHAccessibilityHelper.h"

#include <cctype>
#include <iterator>
#include <span>
#include <utility>

#include "platform/base/Bundle.h"

std::optional<std::string> VNHAccessibilityHelper::accessibilityColorForExpeditionType(uint8_t expeditionType) {
    // The order must follow VNHExpeditionType, yellow 0 to red 4, because the type is the index.
    static const char* const keys[] = {"ACCESS_YELLOW", "ACCESS_BLUE", "ACCESS_WHITE", "ACCESS_GREEN", "ACCESS_RED"};
    if (expeditionType >= sizeof(keys) / sizeof(keys[0])) return std::nullopt;
    return platform::Bundle::main().localizedString(keys[expeditionType]);
}

namespace {

// By emoticon type: what the sender does, said of the opponent and to the
// device's own user, and the emoticon's name.
constexpr const char* kEmoticonKeys[] = {
    "ACCESS_EMOTICONNONE",  "ACCESS_EMOTICONSMILE",     "ACCESS_EMOTICONCRY",  "ACCESS_EMOTICONTONGUE",
    "ACCESS_EMOTICONANGRY", "ACCESS_EMOTICONSURPRISED", "ACCESS_EMOTICONWINK", "ACCESS_EMOTICONSAD",
    "ACCESS_EMOTICONPAUSE", "ACCESS_EMOTICONHEART",
};
// Entry 0 is null on purpose: it keeps the other keys at their emoticon's index, and emoticonText
// answers it with an empty string.
constexpr const char* kEmoticonKeysSpokenToYou[] = {
    nullptr,
    "ACCESS_EMOTICONSMILE_YOU",
    "ACCESS_EMOTICONCRY_YOU",
    "ACCESS_EMOTICONTONGUE_YOU",
    "ACCESS_EMOTICONANGRY_YOU",
    "ACCESS_EMOTICONSURPRISED_YOU",
    "ACCESS_EMOTICONWINK_YOU",
    "ACCESS_EMOTICONSAD_YOU",
    "ACCESS_EMOTICONPAUSE_YOU",
    "ACCESS_EMOTICONHEART_YOU",
};
constexpr const char* kEmoticonNameKeys[] = {
    "ACCESS_EMOTICON_NAME_NONE",  "ACCESS_EMOTICON_NAME_SMILE",     "ACCESS_EMOTICON_NAME_CRY",
    "ACCESS_EMOTICON_NAME_TONGUE", "ACCESS_EMOTICON_NAME_ANGRY",    "ACCESS_EMOTICON_NAME_SURPRISED",
    "ACCESS_EMOTICON_NAME_WINK",  "ACCESS_EMOTICON_NAME_SAD",       "ACCESS_EMOTICON_NAME_PAUSE",
    "ACCESS_EMOTICON_NAME_HEART",
};

// Taking the array by reference fixes its length at ten, so a table with an entry too few or too
// many does not compile.
std::string emoticonText(const char* const (&keys)[10], uint8_t emoticonType) {
    if (emoticonType >= std::size(keys) || !keys[emoticonType]) return {};
    return platform::Bundle::main().localizedString(keys[emoticonType]);
}

}  // namespace

std::string VNHAccessibilityHelper::accessibilityForEmoticonType(uint8_t emoticonType) {
    return emoticonText(kEmoticonKeys, emoticonType);
}

std::string VNHAccessibilityHelper::accessibilityForEmoticonTypeSpokenToYou(uint8_t emoticonType) {
    return emoticonText(kEmoticonKeysSpokenToYou, emoticonType);
}

std::string VNHAccessibilityHelper::accessibilityNameForEmoticonType(uint8_t emoticonType) {
    return emoticonText(kEmoticonNameKeys, emoticonType);
}

std::string VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(const std::string& string) {
    using Replacement = std::pair<const char*, const char*>;
    // English speech reads "Ms." as it should; "Dr." it may read as "drive".
    static const Replacement english[] = {
        {"Dr. Halvik", "Doctor Halvik"},
    };
    static const Replacement german[] = {
        {"Dr. Halvik", "Doktor Halvik"},
        {"1 Erfolg", "einen Erfolg"},
        {" Punkte Vorsprung", " Punkten Vorsprung"},
    };
    // Only the exact code "de" selects the German list; every other language gets the English one.
    const bool isGerman = platform::Bundle::main().firstPreferredLocalization() == "de";
    const std::span<const Replacement> replacements = isGerman ? std::span<const Replacement>(german)
                                                               : std::span<const Replacement>(english);
    std::string text = string;
    // Each replacement works on the result of the ones before it, so the order of the table can
    // matter.
    for (const auto& [from, to] : replacements) {
        const std::string needle = from;
        const std::string replacement = to;
        // A needle that starts with a digit only matches a whole number: "11 Erfolg" stays.
        const bool wholeNumber = std::isdigit(static_cast<unsigned char>(needle[0])) != 0;
        size_t at = text.find(needle);
        while (at != std::string::npos) {
            if (wholeNumber && at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1]))) {
                // Going on one byte further is what ends the loop; a search from the same place
                // would find the refused match again.
                at = text.find(needle, at + 1);
                continue;
            }
            text.replace(at, needle.size(), replacement);
            // The search resumes behind the inserted text, so a replacement is never matched again
            // by its own needle. In "1 Erfolg, 11 Erfolg" the first becomes "einen Erfolg"; the
            // second match starts at the last 1 of 11, has a digit before it and stays.
            at = text.find(needle, at + replacement.size());
        }
    }
    return text;
}
