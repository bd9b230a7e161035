// UUIDs as text ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx") and as their 16 raw
// bytes in the text's order. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Value.h"

namespace platform {

// A new random (version 4) UUID, lower case.
std::string newUuidString();
// The 16 bytes written in a UUID text of either case; nullopt when the text is
// not exactly a UUID.
std::optional<Bytes> uuidBytesFromString(std::string_view text);
// The lower-case text of the UUID in the first 16 bytes; nullopt when shorter.
std::optional<std::string> uuidStringFromBytes(const Bytes& bytes);

}  // namespace platform
