// Bytes as lower-case hexadecimal digits, two to a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

inline std::string hexString(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

}  // namespace platform
