/*
 * Converts text between UTF-8 and UTF-16, and checks or repairs UTF-8, one code point at a time.
 * Reading UTF-8 goes through decodeUtf8, whose callers loop on the position it advances; writing
 * it goes through appendUtf8. Ill-formed input doesn't stop a conversion: it turns into the
 * replacement character and the loop goes on.
 */
#include "platform/base/Utf8.h"

namespace platform {

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

char32_t decodeUtf8(std::string_view text, size_t& position) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // Moving on before any check means each call consumes at least one byte, so the callers' loops
    // end.
    const unsigned char lead = byte(position++);
    if (lead < 0x80) return lead;
    int length;
    char32_t value;
    // The range the second byte must lie in rules out overlong forms,
    // surrogates and values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return kReplacementCharacter;
    }
    for (int k = 1; k < length; k++) {
        if (position >= text.size()) return kReplacementCharacter;
        const unsigned char next = byte(position);
        // The rejected byte is not consumed, so the next call reads it as a lead: E2 41 gives
        // U+FFFD, then "A".
        if (next < low || next > high) return kReplacementCharacter;
        // Only the second byte has a narrowed range.
        low = 0x80, high = 0xBF;
        // E2 82 AC: 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (next & 0x3F);
        position++;
    }
    return value;
}

bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        // U+FFFD may also be spelled out in the text, so the bytes consumed tell a real one from
        // an error.
        if (decodeUtf8(text, i) == kReplacementCharacter && text.substr(start, i - start) != "\xEF\xBF\xBD")
            return false;
    }
    return true;
}

std::string validUtf8(std::string_view text) {
    if (isValidUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) appendUtf8(out, uint32_t(decodeUtf8(text, i)));
    return out;
}

std::u16string utf16FromUtf8(std::string_view text) {
    std::u16string out;
    // Enough for any input: no sequence yields more units than it has bytes.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c = decodeUtf8(text, i);
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::string utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // The increment skips the low surrogate, already used here.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacementCharacter;
        }
        appendUtf8(out, uint32_t(c));
    }
    return out;
}

}  // namespace platform
