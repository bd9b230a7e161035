#include "platform/base/Uuid.h"

#include <sys/random.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <random>

namespace platform {

std::string newUuidString() {
    // The bytes come from the kernel, not from libuuid's generator: that one
    // reseeds the C library's random(), which seeded games depend on.
    uuid_t uuid;
    size_t filled = 0;
    while (filled < sizeof uuid) {
        ssize_t n = getrandom(uuid + filled, sizeof uuid - filled, 0);
        if (n <= 0) break;
        filled += size_t(n);
    }
    if (filled < sizeof uuid) {
        std::random_device device;
        for (size_t i = filled; i < sizeof uuid; ++i) uuid[i] = uint8_t(device());
    }
    uuid[6] = uint8_t((uuid[6] & 0x0F) | 0x40);  // version 4: random
    uuid[8] = uint8_t((uuid[8] & 0x3F) | 0x80);  // the standard variant
    char text[37];
    uuid_unparse_lower(uuid, text);
    return text;
}

std::optional<Bytes> uuidBytesFromString(std::string_view text) {
    // uuid_parse wants a terminated string of exactly 36 characters.
    if (text.size() != 36) return std::nullopt;
    std::string terminated(text);
    uuid_t uuid;
    if (uuid_parse(terminated.c_str(), uuid) != 0) return std::nullopt;
    return Bytes(uuid, uuid + 16);
}

std::optional<std::string> uuidStringFromBytes(const Bytes& bytes) {
    if (bytes.size() < 16) return std::nullopt;
    uuid_t uuid;
    std::copy(bytes.begin(), bytes.begin() + 16, uuid);
    char text[37];
    uuid_unparse_lower(uuid, text);
    return std::string(text);
}

}  // namespace platform
