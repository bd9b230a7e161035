// Untrusted bytes into the property-list and JSON readers: settings files and
// SDK state come from disk, JSON from the network and from match records. A
// dictionary is also read as the settings file, as the app reads it at start.
// Whatever parses must also write, and JSON must read back equal. The seeds
// (fuzz/make-seeds.py) hold lists nested at and past the 512 levels read,
// also where comments, quotes or a document type hide closing tags, and
// binary lists whose parts are shared or loop.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/UserDefaults.h"

namespace {

// The bytes as the settings file, read as the app reads it at its start:
// every key through the typed readers, the volumes' checked one among them.
void readAsTheSettings(const platform::Bytes& bytes) {
    static const std::string file = platform::UserDefaults::preferencesFilePath();
    if (!platform::writeFileAtomically(file, bytes)) std::abort();
    auto& settings = platform::UserDefaults::standard();
    settings.resetForTesting();
    settings.registerDefaults({{"volume", 0.75}});
    for (const auto& [key, value] : settings.dictionaryRepresentation()) {
        const double number = settings.numberForKey(key, 0, 1);
        if (!(number >= 0 && number <= 1)) std::abort();
        settings.boolForKey(key);
        settings.stringForKey(key);
        settings.arrayForKey(key);
    }
    settings.numberForKey("volume", 0, 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A home of the run's own, for the settings file.
    static char home[] = "/tmp/fuzz_plist-XXXXXX";
    if (!mkdtemp(home)) std::abort();
    setenv("VNH_HOME", home, 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Bytes bytes(data, data + size);

    if (auto plist = platform::parsePropertyList(bytes)) {
        // Bytes that do not read are only said by the settings; a dictionary
        // is read on, key by key (through a file: a few times slower).
        if (plist->isDictionary()) {
            platform::LogCapture quiet;  // odd values log
            readAsTheSettings(bytes);
        }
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
