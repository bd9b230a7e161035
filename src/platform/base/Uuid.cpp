#include "platform/base/Uuid.h"

#include <uuid/uuid.h>

#include <algorithm>

namespace platform {

std::string newUuidString() {
    uuid_t uuid;
    uuid_generate_random(uuid);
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
