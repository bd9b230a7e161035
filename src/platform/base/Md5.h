// MD5 digests, for file names and checksums (not for security). Any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/Value.h"

namespace platform {

// The 16-byte digest.
Bytes md5Digest(const Bytes& data);
Bytes md5Digest(std::string_view text);
// The digest as 32 lower-case hexadecimal digits.
std::string md5HexString(const Bytes& data);
std::string md5HexString(std::string_view text);

}  // namespace platform
