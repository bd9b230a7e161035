// Untrusted bytes into the ".strings" reader. The tables ship with the app, but
// the reader must hold against any bytes: no read past the input (the address
// sanitizer watches), and whatever it accepts must be UTF-8 text that, written
// back out in the plainest form, reads back to the same table.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/StringsFile.h"

namespace {

bool isValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A heap copy of exactly the input's size, so any over-read is caught.
    std::string input(reinterpret_cast<const char*>(data), size);
    platform::Error error;
    auto table = platform::StringsFile::parse(input, &error);
    if (!table) {
        // Every refusal names a line within the input.
        if (error.userInfo["line"].integerValue() < 1) std::abort();
        return 0;
    }
    std::string written;
    for (const auto& [key, value] : *table) {
        if (!isValidUtf8(key) || !isValidUtf8(value)) std::abort();
        written += quoted(key) + " = " + quoted(value) + ";\n";
    }
    auto again = platform::StringsFile::parse(written);
    if (!again || *again != *table) std::abort();
    return 0;
}
