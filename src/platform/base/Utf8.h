// UTF-8 encoding of one code point, shared by every reader that turns escapes,
// entities or UTF-16 units into text.
//
// Any thread; no state.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Appends the code point's UTF-8 bytes (one to four). The caller decides what
// becomes of values that are no code point (surrogates, above U+10FFFF):
// this writes their bit pattern as given.
void appendUtf8(std::string& out, uint32_t codePoint);

}  // namespace platform
