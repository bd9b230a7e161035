/*
 * Free functions the rest of the SDK builds on: version ordering, URL escaping, text lookup, and
 * the ids and paths the SDK uses for itself. Values that hold for the whole run sit in
 * function-local statics, so the first caller computes them and later callers get the stored
 * result, a null resource bundle included. They build on each other: the bundle identifier forms
 * the keychain service name, and that service holds the anonymous installation id. The server
 * address is not kept but read from the environment on each call.
 */
#include "sdk/BITRazereHelper.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <regex>

#include "platform/base/AppHome.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Uuid.h"
#include "sdk/BITKeychainUtils.h"

namespace {


// Bytes from 0xC0 up start a multi-byte UTF-8 character, so a version text is also cut before a
// non-ASCII letter and not in the middle of one.
bool isVersionLetter(unsigned char c) { return std::isalpha(c) || c >= 0xC0; }

std::string cutBeforeFirstLetter(const std::string& s) {
    auto it = std::find_if(s.begin(), s.end(), [](char c) { return isVersionLetter((unsigned char)c); });
    return std::string(s.begin(), it);
}

// Digit runs compare as numbers, everything else character by character.
int numericCompare(const std::string& a, const std::string& b) {
    // Returns -1, 0 or 1. "1.10" is above "1.9" because 10 and 9 compare as numbers, and a text
    // that merely continues the other is the greater: "1.0" is above "1".
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit((unsigned char)a[i]) && std::isdigit((unsigned char)b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit((unsigned char)a[ie])) ++ie;
            while (je < b.size() && std::isdigit((unsigned char)b[je])) ++je;
            std::string x = a.substr(i, ie - i), y = b.substr(j, je - j);
            // Without leading zeros the longer run is the larger number, so runs of any length
            // compare without overflow. "007" becomes "7"; for "000" the search gives npos, min()
            // limits it to the size and the run becomes empty.
            x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
            y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (int c = x.compare(y)) return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j]) return (unsigned char)a[i] < (unsigned char)b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace

std::string bit_sdkSettingsFolder() {
    static const std::string folder = [] {
        std::string path = platform::appendPathComponent(platform::cachesDirectory(), kBITSDKFolderName);
        // chmod sets the exact mode whatever the process umask is; a folder that already exists
        // keeps the mode it has.
        if (!platform::fileExists(path) && platform::createDirectory(path)) chmod(path.c_str(), 0755);
        return path;
    }();
    return folder;
}

bool bit_isValidEmailAddress(const std::string& address) {
    static const std::regex pattern(
        "(?:[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
        "|\"(?:[\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f\\x21\\x23-\\x5b\\x5d-\\x7f]"
        "|\\\\[\\x01-\\x09\\x0b\\x0c\\x0e-\\x7f])*\")"
        "@"
        "(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?"
        "|\\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}"
        "(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[a-z0-9-]*[a-z0-9]:"
        "(?:[\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f\\x21-\\x5a\\x53-\\x7f]"
        "|\\\\[\\x01-\\x09\\x0b\\x0c\\x0e-\\x7f])+)\\])",
        std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
    // No address is longer (RFC 5321); the cap also keeps the backtracking
    // matcher's recursion small for whatever a user types.
    if (address.size() > 254) return false;
    return std::regex_match(address, pattern);
}

std::string bit_mainBundleIdentifier() {
    return platform::Bundle::main().objectForInfoDictionaryKey("CFBundleIdentifier").stringValue();
}

std::string bit_keychainServiceName() {
    static const std::string service = platform::format("%@.RazereSDK", bit_mainBundleIdentifier());
    return service;
}

int bit_compareVersions(const std::string& a, const std::string& b) {
    // Comparing only the whole texts would put "2.0b1" above "2.0.1", since 'b' sorts after '.'.
    // This pass compares "2.0" with "2.0.1" and answers -1; the whole texts decide only a tie.
    int r = numericCompare(cutBeforeFirstLetter(a), cutBeforeFirstLetter(b));
    if (r == 0) r = numericCompare(a, b);
    return r;
}

std::string bit_percentEscapedString(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Reading the bytes as unsigned keeps c >> 4 within 0 to 15 as an index into hex: a space
    // (0x20) gives "%20", and the two bytes C3 A9 of "é" give "%C3%A9".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string bit_escapedAppIdentifier(const std::optional<std::string>& identifier) {
    return bit_percentEscapedString(identifier ? *identifier : bit_mainBundleIdentifier());
}

std::string bit_applicationDisplayName(const std::string& placeholder) {
    const platform::Bundle& bundle = platform::Bundle::main();
    const std::string key = "CFBundleDisplayName";
    std::string localized = bundle.localizedString(key, "InfoPlist");
    if (localized != key) return localized;
    const platform::Value name = bundle.objectForInfoDictionaryKey(key);
    if (name.isString()) return name.stringValue();
    return placeholder;
}

std::string bit_newUUIDString() {
    std::string uuid = platform::newUuidString();
    std::transform(uuid.begin(), uuid.end(), uuid.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return uuid;
}

std::string bit_loadOrCreateAnonymousInstallationID() {
    std::optional<platform::Error> error;
    auto stored = BITKeychainUtils::getPasswordForUsername("appAnonID", bit_keychainServiceName(), &error);
    // A stored id is returned without writing the keychain again, which keeps the id the same from
    // run to run.
    if (stored) return *stored;
    std::string fresh = bit_newUUIDString();
    BITKeychainUtils::storeUsername("appAnonID", fresh, bit_keychainServiceName(), true,
                                    BITKeychainUtils::Accessibility::WhenUnlockedThisDeviceOnly, &error);
    return fresh;
}

std::string bit_anonymousInstallationID() {
    static const std::string id = bit_loadOrCreateAnonymousInstallationID();
    return id;
}

bool bit_runsBelowIOS7() { return false; }
bool bit_runsBelowIOS8() { return false; }

const platform::Bundle* bit_resourceBundle() {
    // The bundle is never deleted, so callers may keep the pointer for the whole run. A missing
    // folder is remembered as null too.
    static const platform::Bundle* bundle = []() -> const platform::Bundle* {
        std::string path =
            platform::appendPathComponent(platform::Bundle::main().bundlePath(), "RazereSDKResources.bundle");
        if (!platform::directoryExists(path)) return nullptr;
        return new platform::Bundle(path);
    }();
    return bundle;
}

std::string bit_localizedStringInBundles(const std::optional<std::string>& key, const platform::Bundle& mainBundle,
                                         const platform::Bundle* resourceBundle) {
    if (!key) return "";
    // The bundle answers the key itself for a text it lacks.
    std::string appText = mainBundle.localizedString(*key);
    // An empty app text counts as missing, so it cannot blank out an SDK text.
    if (!appText.empty() && appText != *key) return appText;
    if (!resourceBundle) return *key;
    return resourceBundle->localizedString(*key, "RazereSDK");
}

std::string bit_localizedString(const std::optional<std::string>& key) {
    return bit_localizedStringInBundles(key, platform::Bundle::main(), bit_resourceBundle());
}

std::string bit_defaultServerURL() {
    const char* configured = std::getenv(kBITServerURLVariable);
    if (!configured || !*configured) return kBITUnreachableServerURL;
    std::string url = configured;
    // Request paths are relative ("api/3/apps/..."), so the base has to end in a slash.
    if (url.back() != '/') url += '/';
    return url;
}
