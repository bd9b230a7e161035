/*
 * Keeps a list of secret items in one property-list file and offers lookup, add, update and delete
 * on it. Nothing is cached between calls: each lookup or change takes mutex_, decodes the whole
 * file into a local vector and, when it altered something, encodes that vector and replaces the
 * file. load() and save() take no lock themselves, so they belong inside a call that holds it. A
 * failed load ends the call before anything is written, which leaves a damaged file as it was.
 */
#include "platform/keychain/Keychain.h"

#include <algorithm>

#include "platform/base/Files.h"
#include "platform/base/PropertyList.h"

namespace platform::keychain {

namespace {

constexpr const char* kFileFormat = "VNHKeychain";
constexpr long kFileVersion = 1;

// The platform's short names of the accessibility classes, as the file keeps them.
struct AccessibilityName {
    Accessibility value;
    const char* name;
};
// Serves both directions, so values and names must each stay unique; a name missing here makes
// decodeItems reject the whole file that holds it.
constexpr AccessibilityName kAccessibilityNames[] = {
    {Accessibility::WhenUnlocked, "ak"},
    {Accessibility::AfterFirstUnlock, "ck"},
    {Accessibility::Always, "dk"},
    {Accessibility::WhenUnlockedThisDeviceOnly, "aku"},
    {Accessibility::AfterFirstUnlockThisDeviceOnly, "cku"},
    {Accessibility::AlwaysThisDeviceOnly, "dku"},
};

const char* nameOf(Accessibility a) {
    for (const auto& n : kAccessibilityNames)
        if (n.value == a) return n.name;
    return "ak";
}

std::optional<Accessibility> accessibilityNamed(const std::string& name) {
    for (const auto& n : kAccessibilityNames)
        if (name == n.name) return n.value;
    return std::nullopt;
}

// An attribute left unset matches anything, so an empty query selects every item, and remove()
// with it empties the store.
bool matches(const Query& q, const Item& item) {
    if (q.service && *q.service != item.service) return false;
    if (q.account && *q.account != item.account) return false;
    if (q.accessibility && *q.accessibility != item.accessibility) return false;
    return true;
}

bool isUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = text[i];
        // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 0x6, so two bytes; a
        // stray continuation byte such as 0xA9 fits no case and gives 0.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

bool sameName(const Item& a, const Item& b) { return a.service == b.service && a.account == b.account; }

}  // namespace

Keychain::Keychain(std::string path) : path_(std::move(path)) {}

long Keychain::decodeItems(const Bytes& bytes, std::vector<Item>* items) {
    items->clear();
    auto root = parsePropertyList(bytes);
    if (!root || (*root)["format"].stringValue() != kFileFormat || (*root)["version"].integerValue() != kFileVersion)
        return kErrSecDecode;
    const Array* list = (*root)["items"].asArray();
    if (!list) return kErrSecDecode;
    for (const Value& entry : *list) {
        Item item;
        const std::string* service = entry["svce"].asString();
        const std::string* account = entry["acct"].asString();
        auto accessibility = accessibilityNamed(entry["pdmn"].stringValue());
        // Text that is no UTF-8 could not be written back, and every later
        // change would fail: such a file counts as damaged.
        if (!service || !account || !accessibility || !isUtf8(*service) || !isUtf8(*account) ||
            !isUtf8(entry["labl"].stringValue())) {
            // Entries decoded so far are dropped, so a caller gets the whole list or none of it.
            items->clear();
            return kErrSecDecode;
        }
        item.service = *service;
        item.account = *account;
        item.label = entry["labl"].stringValue();
        item.accessibility = *accessibility;
        if (const Bytes* data = entry["v_Data"].asData()) item.data = *data;
        items->push_back(std::move(item));
    }
    return kErrSecSuccess;
}

long Keychain::load(std::vector<Item>* items) const {
    items->clear();
    // No file yet means an empty store, so the first add() can create it.
    if (!fileExists(path_)) return kErrSecSuccess;
    auto bytes = readFile(path_);
    if (!bytes) return kErrSecIO;
    return decodeItems(*bytes, items);
}

Bytes Keychain::encodeItems(const std::vector<Item>& items) {
    Array list;
    for (const Item& item : items) {
        Dictionary entry{{"svce", item.service},
                         {"acct", item.account},
                         {"labl", item.label},
                         {"pdmn", nameOf(item.accessibility)}};
        if (item.data) entry["v_Data"] = *item.data;
        list.emplace_back(std::move(entry));
    }
    return writePropertyListBinary(Value(Dictionary{{"format", kFileFormat}, {"version", kFileVersion}, {"items", std::move(list)}}));
}

long Keychain::save(const std::vector<Item>& items) {
    Bytes bytes = encodeItems(items);
    // An empty encoding counts as a failed one and stops here, before the stored file could be
    // replaced by nothing.
    if (bytes.empty() || !writeFileAtomically(path_, bytes, nullptr, 0600)) return kErrSecIO;
    return kErrSecSuccess;
}

long Keychain::copyMatching(const Query& query, bool withData, Item* result) const {
    std::lock_guard lock(mutex_);
    std::vector<Item> items;
    if (long status = load(&items)) return status;
    for (const Item& item : items) {
        if (!matches(query, item)) continue;
        // A null result turns the call into a mere test for existence.
        if (result) {
            *result = item;
            if (!withData) result->data.reset();
        }
        return kErrSecSuccess;
    }
    return kErrSecItemNotFound;
}

long Keychain::add(const Item& item) {
    std::lock_guard lock(mutex_);
    std::vector<Item> items;
    if (long status = load(&items)) return status;
    // Label and accessibility play no part in identity: the same service and account under another
    // class is still a duplicate.
    if (std::any_of(items.begin(), items.end(), [&](const Item& other) { return sameName(item, other); }))
        return kErrSecDuplicateItem;
    items.push_back(item);
    // Absent data is the mark of an unreadable item, so one added without data gets an empty value
    // instead.
    if (!items.back().data) items.back().data = Bytes();
    return save(items);
}

long Keychain::changeMatching(const Query& query, const std::function<void(Item&)>& change) {
    std::lock_guard lock(mutex_);
    std::vector<Item> items;
    if (long status = load(&items)) return status;
    bool found = false;
    for (Item& item : items) {
        if (!matches(query, item)) continue;
        // Runs with mutex_ held; a change that called back into this keychain would lock it twice.
        change(item);
        found = true;
    }
    if (!found) return kErrSecItemNotFound;
    return save(items);
}

long Keychain::updateData(const Query& query, const Bytes& data) {
    return changeMatching(query, [&](Item& item) { item.data = data; });
}

long Keychain::remove(const Query& query) {
    std::lock_guard lock(mutex_);
    std::vector<Item> items;
    if (long status = load(&items)) return status;
    auto end = std::remove_if(items.begin(), items.end(), [&](const Item& item) { return matches(query, item); });
    // remove_if moves the kept items to the front and returns their end; if that is still the
    // vector's end, nothing matched and the file need not be rewritten.
    if (end == items.end()) return kErrSecItemNotFound;
    items.erase(end, items.end());
    return save(items);
}

long Keychain::markDataUnreadableForTesting(const Query& query) {
    // Without data the entry is saved with no v_Data key, so the state survives later loads.
    return changeMatching(query, [](Item& item) { item.data.reset(); });
}

}  // namespace platform::keychain
