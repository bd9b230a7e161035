// Untrusted bytes into the tutorial's hint tables: the German base and the
// English overrides, separated by a zero byte. Whatever the JSON holds, every
// entry must make an item whose values lie in their documented ranges.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/Json.h"
#include "tutorial/VNHTutorialItem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    auto german = platform::parseJson(input.substr(0, split));
    std::optional<platform::Value> english;
    if (split != std::string_view::npos) english = platform::parseJson(input.substr(split + 1));
    const platform::Value table = VNHTutorialItem::mergedHintsDictionary(german, english);
    if (!table.isDictionary()) std::abort();
    for (const auto& [identifier, entry] : *table.asDictionary()) {
        VNHTutorialItem item(identifier, entry);
        if (item.emoticon() < 0 || item.emoticon() > 9) std::abort();
        if (item.itemHelp() & ~int64_t(126)) std::abort();
        if (item.cancelCondition() & ~int64_t(30)) std::abort();
        for (size_t i = 0; i < item.texts().size(); ++i)
            if (item.textAtIndex(i) != item.texts()[i]) std::abort();
        (void)item.description();
    }
    return 0;
}
