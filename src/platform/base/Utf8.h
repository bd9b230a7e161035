// UTF-8: encoding one code point, shared by every reader that turns escapes,
// entities or UTF-16 units into text; decoding, checking and repairing text
// that came from outside (ill-formed sequences become U+FFFD, one for each
// maximal subpart, as the Unicode standard recommends); UTF-16 code units,
// the measure of text that the phone platform's strings count in.
//
// Any thread; no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Appends the code point's UTF-8 bytes (one to four). The caller decides what
// becomes of values that are no code point (surrogates, above U+10FFFF):
// this writes their bit pattern as given.
void appendUtf8(std::string& out, uint32_t codePoint);

// The code point that starts at `position`, which moves past it; an
// ill-formed sequence gives U+FFFD and moves past its maximal subpart.
// `position` must be below the text's size.
char32_t decodeUtf8(std::string_view text, size_t& position);

// Whether the text is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF, nothing cut short).
bool isValidUtf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);

// The text as UTF-16 code units (ill-formed sequences as U+FFFD), and back
// (a lone surrogate becomes U+FFFD).
std::u16string utf16FromUtf8(std::string_view text);
std::string utf8FromUtf16(std::u16string_view text);

}  // namespace platform
