#include "platform/base/Md5.h"

#include <openssl/evp.h>

#include <memory>

namespace platform {

namespace {

Bytes digest(const void* data, size_t size) {
    Bytes out(16);
    unsigned int length = 0;
    // One-shot EVP digest; MD5 is always in OpenSSL's default provider.
    if (EVP_Digest(data, size, out.data(), &length, EVP_md5(), nullptr) != 1 || length != 16) return Bytes();
    return out;
}

std::string hex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

Bytes md5Digest(const Bytes& data) { return digest(data.data(), data.size()); }
Bytes md5Digest(std::string_view text) { return digest(text.data(), text.size()); }
std::string md5HexString(const Bytes& data) { return hex(md5Digest(data)); }
std::string md5HexString(std::string_view text) { return hex(md5Digest(text)); }

}  // namespace platform
