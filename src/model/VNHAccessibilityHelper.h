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
    // What a player does by sending the emoticon, said of the opponent: the
    // localized "ACCESS_EMOTICONNONE" ... "ACCESS_EMOTICONHEART" ("smiles");
    // empty for any other value.
    static std::string accessibilityForEmoticonType(uint8_t emoticonType);
    // The same said to the device's own user: the keys with "_YOU" ("smile",
    // "lächelst"); empty for None and any other value.
    static std::string accessibilityForEmoticonTypeSpokenToYou(uint8_t emoticonType);
    // The emoticon's name on the buttons that choose it ("Smiling face"):
    // "ACCESS_EMOTICON_NAME_NONE" ... "ACCESS_EMOTICON_NAME_HEART".
    static std::string accessibilityNameForEmoticonType(uint8_t emoticonType);
    // Names the speech engine reads badly, in the language of the tables:
    // "Dr. Halvik" → "Doctor Halvik" (English) or "Doktor Halvik" (German);
    // and in German "1 Erfolg" → "einen Erfolg", " Punkte Vorsprung" →
    // " Punkten Vorsprung"; in this order, every occurrence.
    static std::string stringByReplacingPhoneticAccessibilityProblemsInString(const std::string& string);
};
