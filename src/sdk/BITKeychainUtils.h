// BITKeychainUtils: the SDK's small strings (tokens, user data, the anonymous
// installation id) as generic-password items of a service and an account, in
// the SDK's own keychain file (in the SDK folder).
//
// Every call takes an error out-parameter, cleared first once the arguments
// are complete. Failures: errors of kBITKeychainUtilsErrorDomain with
// kBITKeychainMissingArgument (-2000), kBITKeychainUnreadableItem (-1999) or
// the keychain's own status. A missing item is no error to a read.
//
// Any thread (no state of its own); the SDK calls it on the main thread.
#pragma once

#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/keychain/Keychain.h"

inline constexpr const char* kBITKeychainUtilsErrorDomain = "BITKeychainUtilsErrorDomain";
inline constexpr long kBITKeychainMissingArgument = -2000;
inline constexpr long kBITKeychainUnreadableItem = -1999;

class BITKeychainUtils {
public:
    using Accessibility = platform::keychain::Accessibility;
    using Text = std::optional<std::string>;
    using ErrorOut = std::optional<platform::Error>*;

    static Text getPasswordForUsername(const Text& username, const Text& serviceName, ErrorOut error);
    // Accessible when unlocked.
    static bool storeUsername(const Text& username, const Text& password, const Text& serviceName,
                              bool updateExisting, ErrorOut error);
    static bool storeUsername(const Text& username, const Text& password, const Text& serviceName,
                              bool updateExisting, Accessibility accessibility, ErrorOut error);
    static bool deleteItemForUsername(const Text& username, const Text& serviceName, ErrorOut error);
    static bool purgeItemsForServiceName(const Text& serviceName, ErrorOut error);

    // The SDK's keychain: "Keychain.plist" in the SDK folder.
    static platform::keychain::Keychain& keychain();
};
