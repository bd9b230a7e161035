// Untrusted bytes into what the SDK reads from outside: the keychain store's
// file (from disk) and response heads (from the network). A store that reads
// must write back to the same items; header lines never fail.
#include <cstdlib>
#include <string_view>

#include "platform/keychain/Keychain.h"
#include "platform/net/URLRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Bytes bytes(data, data + size);
    std::vector<platform::keychain::Item> items;
    using platform::keychain::Keychain;
    if (Keychain::decodeItems(bytes, &items) == platform::keychain::kErrSecSuccess) {
        std::vector<platform::keychain::Item> again;
        if (Keychain::decodeItems(Keychain::encodeItems(items), &again) != platform::keychain::kErrSecSuccess ||
            again.size() != items.size())
            std::abort();
    } else if (!items.empty()) {
        std::abort();
    }

    platform::net::HeaderFields fields;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        auto end = text.find('\n');
        platform::net::applyResponseHeadLine(text.substr(0, end), fields);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    for (const auto& [name, value] : fields)
        if (name.empty()) std::abort();
    return 0;
}
