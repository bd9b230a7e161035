// The SDK's support functions: its folder and keychain service, the anonymous
// installation id, URL escaping, version comparison, display name, UUIDs, the
// resource bundle and the lookup of the SDK's texts, and the service endpoint.
//
// Values fixed for the run are computed once (safe from any thread); the
// others have no shared state.
#pragma once

#include <optional>
#include <string>

#include "platform/base/Bundle.h"
#include "platform/base/Value.h"

// The name of the SDK's folders (in the caches folder and in Application Support).
inline constexpr const char* kBITSDKFolderName = "invalid.razere.sdk";

// The platform's distant past (year 1), as far as the property lists keep it:
// the last check of a manager that never checked.
inline constexpr platform::Date kBITDistantPast{-62135596800.0};

// The SDK's folder in the caches folder, made (0755) when missing; every call
// returns the same path, also when it could not be made.
std::string bit_sdkSettingsFolder();
// The whole string is an e-mail address (letters of either case).
bool bit_isValidEmailAddress(const std::string& address);
// "<bundle identifier>.RazereSDK": the service of every SDK keychain item.
std::string bit_keychainServiceName();
std::string bit_mainBundleIdentifier();
// -1 when a is older than b, 0 when the same, 1 when newer. Text from the first
// letter on counts only when the parts before it are equal ("2.0" < "2.0b1").
int bit_compareVersions(const std::string& a, const std::string& b);
// Every byte but letters, digits and "-._~" as %XX of its UTF-8 bytes.
std::string bit_percentEscapedString(const std::string& text);
// The identifier escaped, or the escaped bundle identifier without one.
std::string bit_escapedAppIdentifier(const std::optional<std::string>& identifier);
// The localized "CFBundleDisplayName", else the plain one, else the placeholder.
std::string bit_applicationDisplayName(const std::string& placeholder);
// A new random UUID, 36 upper-case characters with four hyphens.
std::string bit_newUUIDString();
// The installation's anonymous id: kept in the keychain ("appAnonID"), made
// on the first run; fixed for the run after the first call.
std::string bit_anonymousInstallationID();
// The step behind it, not cached: the stored id, or a new one stored now (a
// failed store is ignored and the new id used anyway).
std::string bit_loadOrCreateAnonymousInstallationID();
// Tests of systems the app never runs on: NO.
bool bit_runsBelowIOS7();
bool bit_runsBelowIOS8();
// The bundle "RazereSDKResources.bundle" inside the main bundle; null without one.
const platform::Bundle* bit_resourceBundle();
// The app's own text for the key, else the SDK table "RazereSDK" of the
// resource bundle, else the key; "" for no key.
std::string bit_localizedString(const std::optional<std::string>& key);
// The same lookup in the bundles given.
std::string bit_localizedStringInBundles(const std::optional<std::string>& key, const platform::Bundle& mainBundle,
                                         const platform::Bundle* resourceBundle);

// The variable that points the SDK at a service; without it the default
// endpoint lies under a reserved name that never resolves, so nothing leaves
// the machine unless a server is configured.
inline constexpr const char* kBITServerURLVariable = "VNH_SDK_SERVER_URL";
inline constexpr const char* kBITUnreachableServerURL = "https://sdk.razere.invalid/";
// The service's SDK endpoint, ending in "/".
std::string bit_defaultServerURL();
