/*
 * Stores, reads and deletes strings in one process-wide keychain, addressed by service and user
 * name. Each public call first passes its arguments through missing(), which also clears the
 * caller's error, and then turns a keychain status into a return value plus an optional error.
 * Storing builds on the others: it reads first, then deletes, updates or adds depending on what
 * the read found.
 */
#include "sdk/BITKeychainUtils.h"

#include "platform/base/Files.h"
#include "sdk/BITRazereHelper.h"

using platform::Error;
using namespace platform::keychain;

namespace {

// Callers may pass a null error pointer; the failure then shows in the return value alone.
void fail(BITKeychainUtils::ErrorOut error, long code) {
    if (error) *error = Error(kBITKeychainUtilsErrorDomain, code);
}

// Stops at the first argument without a value. An empty string has a value and passes.
bool missing(BITKeychainUtils::ErrorOut error, std::initializer_list<const BITKeychainUtils::Text*> arguments) {
    for (const auto* argument : arguments) {
        if (argument->has_value()) continue;
        fail(error, kBITKeychainMissingArgument);
        return true;
    }
    if (error) error->reset();
    return false;
}

platform::Bytes utf8(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

}  // namespace

// Created on first use and never deleted, so it stays usable while other static objects are being
// destroyed at exit.
Keychain& BITKeychainUtils::keychain() {
    static Keychain* store = new Keychain(platform::appendPathComponent(bit_sdkSettingsFolder(), "Keychain.plist"));
    return *store;
}

// Looks the item up in two steps, first without its data and then with it, so that an absent item
// can be told from one that exists but cannot be read. Since both give nullopt, the caller has to
// look at the error to know which it was.
BITKeychainUtils::Text BITKeychainUtils::getPasswordForUsername(const Text& username, const Text& serviceName,
                                                                ErrorOut error) {
    if (missing(error, {&username, &serviceName})) return std::nullopt;
    Query query{serviceName, username, std::nullopt};
    long status = keychain().copyMatching(query, false, nullptr);
    // The error is still clear from missing(), which marks this as "nothing stored".
    if (status == kErrSecItemNotFound) return std::nullopt;
    if (status != kErrSecSuccess) {
        fail(error, status);
        return std::nullopt;
    }
    Item item;
    status = keychain().copyMatching(query, true, &item);
    if (status == kErrSecSuccess && item.data) return std::string(item.data->begin(), item.data->end());
    // Found a moment ago but without readable data now.
    if (status == kErrSecSuccess || status == kErrSecItemNotFound) fail(error, kBITKeychainUnreadableItem);
    else fail(error, status);
    return std::nullopt;
}

bool BITKeychainUtils::storeUsername(const Text& username, const Text& password, const Text& serviceName,
                                     bool updateExisting, ErrorOut error) {
    return storeUsername(username, password, serviceName, updateExisting, Accessibility::WhenUnlocked, error);
}

bool BITKeychainUtils::storeUsername(const Text& username, const Text& password, const Text& serviceName,
                                     bool updateExisting, Accessibility accessibility, ErrorOut error) {
    if (missing(error, {&username, &password, &serviceName})) return false;
    // A separate error, so that an unreadable item, which is dealt with below, does not reach the
    // caller as a failure.
    std::optional<Error> readError;
    Text existing = getPasswordForUsername(username, serviceName, &readError);
    if (readError) {
        // After the delete, existing is still empty, so the code below takes the add branch. Any
        // other read error ends the call with the item untouched.
        if (readError->code != kBITKeychainUnreadableItem) {
            if (error) *error = readError;
            return false;
        }
        // An item that cannot be read is replaced.
        std::optional<Error> deleteError;
        if (!deleteItemForUsername(username, serviceName, &deleteError)) {
            if (error) *error = deleteError;
            return false;
        }
    }
    if (error) error->reset();

    long status = kErrSecSuccess;
    if (existing) {
        // True does not mean the new password was written: with "abc" stored, "xyz" passed and
        // updateExisting false, "abc" stays. An equal password is not rewritten either, so a
        // different accessibility passed with it has no effect.
        if (*existing == *password || !updateExisting) return true;
        // The query carries the accessibility: an item stored with another one
        // is not found, and the update fails with kErrSecItemNotFound.
        status = keychain().updateData(Query{serviceName, username, accessibility}, utf8(*password));
    } else {
        status = keychain().add(Item{*serviceName, *username, *serviceName, accessibility, utf8(*password)});
    }
    if (status != kErrSecSuccess) {
        fail(error, status);
        return false;
    }
    return true;
}

bool BITKeychainUtils::deleteItemForUsername(const Text& username, const Text& serviceName, ErrorOut error) {
    if (missing(error, {&username, &serviceName})) return false;
    // No accessibility in the query, so the item is matched whichever one it was stored with.
    // Unlike the read, this has no exception for kErrSecItemNotFound: any status but success is a
    // failure.
    long status = keychain().remove(Query{serviceName, username, std::nullopt});
    if (status != kErrSecSuccess) {
        fail(error, status);
        return false;
    }
    return true;
}

bool BITKeychainUtils::purgeItemsForServiceName(const Text& serviceName, ErrorOut error) {
    if (missing(error, {&serviceName})) return false;
    // Leaving out the user name widens the query from one account to the whole service.
    long status = keychain().remove(Query{serviceName, std::nullopt, std::nullopt});
    if (status != kErrSecSuccess) {
        fail(error, status);
        return false;
    }
    return true;
}
