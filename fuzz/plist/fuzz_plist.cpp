// Untrusted bytes into the property-list and JSON readers: settings files and
// SDK state come from disk, JSON from the network and from match records.
// Whatever parses must also write, and JSON must read back equal. The seeds
// (fuzz/make-seeds.py) hold lists nested at and past the 512 levels read,
// also where comments, quotes or a document type hide closing tags, and
// binary lists whose parts are shared or loop.
#include <cstdlib>

#include "platform/base/Json.h"
#include "platform/base/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Bytes bytes(data, data + size);

    if (auto plist = platform::parsePropertyList(bytes)) {
        platform::Bytes binary = platform::writePropertyListBinary(*plist);
        platform::Bytes xml = platform::writePropertyListXML(*plist);
        // A value read from a property list is one; both writers must take it.
        if (binary.empty() || xml.empty()) std::abort();
        (void)platform::parsePropertyList(binary);
        (void)platform::parsePropertyList(xml);
    }

    if (auto json = platform::parseJson(bytes)) {
        auto text = platform::writeJson(*json);
        if (!text) std::abort();
        auto again = platform::parseJson(*text);
        if (!again || !(*again == *json)) std::abort();
    }
    return 0;
}
