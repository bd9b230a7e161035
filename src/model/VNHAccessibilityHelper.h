// What VoiceOver needs across the game, as far as it is text: the spoken
// names of the five expedition colours and of the ten emoticons, and a last
// pass over every spoken text that rewrites phrases the speech engine reads
// badly. (Posting the screen-reader notifications belongs to the UI kit.)
//
// Any thread: it only reads the string tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class VNHAccessibilityHelper {
public:
    // The localized "ACCESS_YELLOW" ... "ACCESS_RED"; nothing for another type.
    static std::optional<std::string> accessibilityColorForExpeditionType(uint8_t expeditionType);
    // The localized "ACCESS_EMOTICONNONE" ... "ACCESS_EMOTICONHEART"; empty for
    // any other value.
    static std::string accessibilityForEmoticonType(uint8_t emoticonType);
    // "Ms. Quennel" → "Miss Quennel", "Dr. Halvik" → "Doctor Halvik",
    // "1 Erfolg" → "einen Erfolg", " Punkte Vorsprung" → " Punkten Vorsprung",
    // in this order, every occurrence.
    static std::string stringByReplacingPhoneticAccessibilityProblemsInString(const std::string& string);
};
