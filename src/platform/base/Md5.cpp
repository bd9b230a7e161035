/*
 * Computes MD5 digests with OpenSSL; the four public functions funnel into one digest helper, and
 * the hexadecimal forms encode its result.
 */
#include "platform/base/Md5.h"

#include <openssl/evp.h>

#include <memory>

#include "platform/base/Hex.h"

namespace platform {

namespace {

// A failed or wrongly sized digest comes back as empty Bytes, so a result holds either 16 bytes or
// none.
Bytes digest(const void* data, size_t size) {
    Bytes out(16);
    unsigned int length = 0;
    // One-shot EVP digest; MD5 is always in OpenSSL's default provider.
    if (EVP_Digest(data, size, out.data(), &length, EVP_md5(), nullptr) != 1 || length != 16) return Bytes();
    return out;
}

std::string hex(const Bytes& bytes) { return hexString(bytes.data(), bytes.size()); }

}  // namespace

Bytes md5Digest(const Bytes& data) { return digest(data.data(), data.size()); }
Bytes md5Digest(std::string_view text) { return digest(text.data(), text.size()); }
std::string md5HexString(const Bytes& data) { return hex(md5Digest(data)); }
std::string md5HexString(std::string_view text) { return hex(md5Digest(text)); }

}  // namespace platform
