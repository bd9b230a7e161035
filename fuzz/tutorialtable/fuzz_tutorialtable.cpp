// Untrusted bytes into the tutorial's hint tables: the German base and the
// English overrides, separated by a zero byte. Whatever the JSON holds, every
// entry must make an item whose values lie in their documented ranges.
//
// The tables are dictionaries of entries, each a small dictionary of known
// keys; the custom mutator works on those: it gives an entry (a real hint's
// identifier, or another) a key with a value of the right or a wrong type,
// drops a key or an entry, or copies an entry into the other table, and writes
// the JSON again. Bytes that are no JSON get the usual byte mutations.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "tutorial/VNHTutorialItem.h"
#include "support/FuzzDefaults.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;

const char* const kKeys[] = {"emoticon", "itemHelp", "cancelCondition", "texts", "lastImportantHint", "unknownKey"};
const char* const kNames[] = {"None",     "Smile",     "Cry",         "Tongue",       "Angry",          "Surprised",
                              "Wink",     "Sad",       "Pause",       "Heart",        "DrawFromPile",   "UndoMove",
                              "PlayCard", "UndoDiscard", "DrawFromDiscard", "Discard", "NextHint",      "NextAction",
                              "Dragging", "CanceledCard", "", "smile", "Hallo!", "%@ %d %s"};

Value randomValue(std::mt19937& random, int depth = 0) {
    switch (random() % (depth > 1 ? 5 : 8)) {
        case 0: return Value(std::string(kNames[random() % std::size(kNames)]));
        case 1: return Value(int64_t(random() % 3 ? int(random() % 40) - 5 : int32_t(random())));
        case 2: return Value(double(random() % 1000) / 7);
        case 3: return Value(random() % 2 == 0);
        case 4: return Value();
        case 5: {
            Array names;
            for (size_t n = random() % 4; n > 0; --n) names.push_back(Value(std::string(kNames[random() % std::size(kNames)])));
            return Value(std::move(names));
        }
        case 6: {
            Array mixed;
            for (size_t n = random() % 3; n > 0; --n) mixed.push_back(randomValue(random, depth + 1));
            return Value(std::move(mixed));
        }
        default: return Value(Dictionary{{kKeys[random() % std::size(kKeys)], randomValue(random, depth + 1)}});
    }
}

void mutateTable(Value& table, Value& other, std::mt19937& random) {
    Dictionary& entries = table.dictionary();
    const auto& identifiers = VNHTutorialItem::allIdentifiers();
    std::string identifier = identifiers[random() % identifiers.size()];
    if (!entries.empty() && random() % 3) {
        auto it = entries.begin();
        std::advance(it, random() % entries.size());
        identifier = it->first;
    }
    switch (random() % 6) {
        case 0:
        case 1:
        case 2: {
            Value& entry = entries[identifier];
            const std::string key = kKeys[random() % std::size(kKeys)];
            entry.dictionary()[key] = randomValue(random);
            break;
        }
        case 3:
            if (auto* entry = entries.count(identifier) ? &entries[identifier] : nullptr; entry && entry->size())
                entry->dictionary().erase(entry->dictionary().begin());
            break;
        case 4: entries.erase(identifier); break;
        default:
            if (entries.count(identifier)) other.dictionary()[identifier] = entries[identifier];
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The shipped tables run to about 10 KiB.
    return vnhfuzz::addDefaultOptions(argc, argv, {"-max_len=16384"});
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    std::mt19937 random(seed);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    auto german = platform::parseJson(input.substr(0, split));
    if (random() % 8 == 0 || !german || !german->isDictionary()) return LLVMFuzzerMutate(data, size, maxSize);
    std::optional<Value> english;
    if (split != std::string_view::npos) english = platform::parseJson(input.substr(split + 1));
    if (!english || !english->isDictionary()) english = Value(Dictionary{});
    if (random() % 3)
        mutateTable(*german, *english, random);
    else
        mutateTable(*english, *german, random);
    auto base = platform::writeJson(*german);
    auto overrides = platform::writeJson(*english);
    if (!base || !overrides) return LLVMFuzzerMutate(data, size, maxSize);
    // Now and then the English half is left out or is no JSON at all.
    std::string out = *base;
    switch (random() % 8) {
        case 0: break;
        case 1: out += std::string(1, '\0') + "[1,"; break;
        default: out += std::string(1, '\0') + *overrides; break;
    }
    if (out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::LogCapture quiet;  // odd entries are logged; printing them would cost more than reading them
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
