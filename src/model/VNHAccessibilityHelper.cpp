#include "model/VNHAccessibilityHelper.h"

#include <cctype>
#include <utility>

#include "platform/base/Bundle.h"

std::optional<std::string> VNHAccessibilityHelper::accessibilityColorForExpeditionType(uint8_t expeditionType) {
    static const char* const keys[] = {"ACCESS_YELLOW", "ACCESS_BLUE", "ACCESS_WHITE", "ACCESS_GREEN", "ACCESS_RED"};
    if (expeditionType >= sizeof(keys) / sizeof(keys[0])) return std::nullopt;
    return platform::Bundle::main().localizedString(keys[expeditionType]);
}

std::string VNHAccessibilityHelper::accessibilityForEmoticonType(uint8_t emoticonType) {
    static const char* const keys[] = {
        "ACCESS_EMOTICONNONE",  "ACCESS_EMOTICONSMILE",     "ACCESS_EMOTICONCRY", "ACCESS_EMOTICONTONGUE",
        "ACCESS_EMOTICONANGRY", "ACCESS_EMOTICONSURPRISED", "ACCESS_EMOTICONWINK", "ACCESS_EMOTICONSAD",
        "ACCESS_EMOTICONPAUSE", "ACCESS_EMOTICONHEART",
    };
    if (emoticonType >= sizeof(keys) / sizeof(keys[0])) return {};
    return platform::Bundle::main().localizedString(keys[emoticonType]);
}

std::string VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(const std::string& string) {
    static const std::pair<const char*, const char*> replacements[] = {
        {"Ms. Quennel", "Miss Quennel"},
        {"Dr. Halvik", "Doctor Halvik"},
        {"1 Erfolg", "einen Erfolg"},
        {" Punkte Vorsprung", " Punkten Vorsprung"},
    };
    std::string text = string;
    for (const auto& [from, to] : replacements) {
        const std::string needle = from;
        const std::string replacement = to;
        // A needle that starts with a digit only matches a whole number: "11 Erfolg" stays.
        const bool wholeNumber = std::isdigit(static_cast<unsigned char>(needle[0])) != 0;
        size_t at = text.find(needle);
        while (at != std::string::npos) {
            if (wholeNumber && at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1]))) {
                at = text.find(needle, at + 1);
                continue;
            }
            text.replace(at, needle.size(), replacement);
            at = text.find(needle, at + replacement.size());
        }
    }
    return text;
}
