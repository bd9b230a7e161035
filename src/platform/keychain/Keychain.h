// Keychain: small secrets (tokens, ids, user data) kept as generic-password
// items, each named by a service and an account and carrying an
// accessibility class, with the phone keychain's status codes.
//
// The items live in one property-list file that only the user may read (mode
// 0600). Every change rewrites the file atomically, so a crash mid-write
// leaves the items that were stored before. An unreadable or foreign file is
// reported (kErrSecDecode) and never overwritten.
//
// Any thread: each call reads the file, and changes are serialised by a lock.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"

namespace platform::keychain {

// Status codes as the phone platform numbers them.
inline constexpr long kErrSecSuccess = 0;
inline constexpr long kErrSecParam = -50;
inline constexpr long kErrSecIO = -36;
inline constexpr long kErrSecDuplicateItem = -25299;
inline constexpr long kErrSecItemNotFound = -25300;
inline constexpr long kErrSecDecode = -26275;

// When an item may be read; the stand-in stores and matches the class but has
// no lock state of its own.
enum class Accessibility {
    WhenUnlocked,
    AfterFirstUnlock,
    Always,
    WhenUnlockedThisDeviceOnly,
    AfterFirstUnlockThisDeviceOnly,
    AlwaysThisDeviceOnly
};

struct Item {
    std::string service;
    std::string account;
    std::string label;
    Accessibility accessibility = Accessibility::WhenUnlocked;
    // Absent when the item's data cannot be read.
    std::optional<Bytes> data;
};

// Which items a call is about: every attribute given must match.
struct Query {
    std::optional<std::string> service;
    std::optional<std::string> account;
    std::optional<Accessibility> accessibility;
};

class Keychain {
public:
    // The store kept in the file at path (its folder must exist).
    explicit Keychain(std::string path);
    const std::string& path() const { return path_; }

    // The first item that matches. With withData false the data is left out.
    long copyMatching(const Query& query, bool withData, Item* result) const;
    // kErrSecDuplicateItem when an item of the same service and account exists.
    long add(const Item& item);
    // Sets the data of every matching item; kErrSecItemNotFound when none matches.
    long updateData(const Query& query, const Bytes& data);
    // Deletes every matching item; kErrSecItemNotFound when none matches.
    long remove(const Query& query);

    // Test hook: the data of the matching items can no longer be read (a lookup
    // with data finds the item but returns no data).
    long markDataUnreadableForTesting(const Query& query);

    // The items in a store file's contents; kErrSecDecode for anything else.
    static long decodeItems(const Bytes& bytes, std::vector<Item>* items);
    static Bytes encodeItems(const std::vector<Item>& items);

    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

private:
    long load(std::vector<Item>* items) const;
    long save(const std::vector<Item>& items);
    // Applies the change to every matching item and saves; kErrSecItemNotFound when none matches.
    long changeMatching(const Query& query, const std::function<void(Item&)>& change);

    std::string path_;
    mutable std::mutex mutex_;
};

}  // namespace platform::keychain
