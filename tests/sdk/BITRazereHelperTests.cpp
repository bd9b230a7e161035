/*
 * Checks the SDK's general helpers: version order, escaping, mail addresses, ids, localized texts
 * and the server setting. Most are plain functions tested with tables of input and result. The
 * last tests touch state outside the function, namely the keychain, files in temporary folders and
 * the process environment, so they first bring that state to a known point.
 */
#include "sdk/BITRazereHelper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "platform/base/Files.h"
#include "sdk/BITKeychainUtils.h"
#include "support/TestSupport.h"

namespace {

TEST(BITRazereHelper, CompareVersions) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"1.0", "1.0", 0},     {"1.10", "1.9", 1},    {"2.0", "2.0b1", -1}, {"1.0b3", "1.0b2", 1},
        {"1.0", "1.0.0", -1},  {"10", "9", 1},        {"1.2", "1.10", -1},  {"2.0b1", "1.9", 1},
        {"3.5.7", "3.5.7", 0}, {"1.0a", "1.0b", -1},
    };
    // Numbers compare by value, so 1.10 is above 1.9. When one version merely continues the other,
    // the longer is higher, which puts 2.0b1 above 2.0 and 1.0.0 above 1.0.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(bit_compareVersions(c.a, c.b), c.expected);
        // Swapping the arguments must turn the sign around, so each row checks both directions.
        EXPECT_EQ(bit_compareVersions(c.b, c.a), -c.expected);
    }
}

TEST(BITRazereHelper, PercentEscaping) {
    EXPECT_EQ(bit_percentEscapedString("a/b?c=d&e"), "a%2Fb%3Fc%3Dd%26e");
    EXPECT_EQ(bit_percentEscapedString("a b"), "a%20b");
    EXPECT_EQ(bit_percentEscapedString("!*'();:@&=+$,/?%#[]"),
              "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    // Letters, digits and these four marks pass through unchanged.
    EXPECT_EQ(bit_percentEscapedString("Az09-_.~"), "Az09-_.~");
    // Escaping works on UTF-8 bytes, so this one letter becomes two escapes.
    EXPECT_EQ(bit_percentEscapedString("ü"), "%C3%BC");
    EXPECT_EQ(bit_escapedAppIdentifier(std::string("a b")), "a%20b");
    EXPECT_EQ(bit_escapedAppIdentifier(std::nullopt), bit_percentEscapedString(bit_mainBundleIdentifier()));
}

TEST(BITRazereHelper, EmailAddresses) {
    struct Case {
        const char* address;
        bool valid;
    } cases[] = {
        {"ysolde.de.tolmar@example.com", true},
        {"YSOLDE@EXAMPLE.COM", true},
        {"a+b_c{d}~@mail.example.co", true},
        {"\"quoted@name\"@example.com", true},
        {"\"quoted name\"@example.com", false},
        {"me@[192.168.0.1]", true},
        {"me@example.", false},
        {"me@", false},
        {"me@localhost", false},
        {"two..dots@example.com", false},
        {"@example.com", false},
        {"me@-example.com", false},
        {"me@example.com trailing", false},
    };
    // The shape is otherwise that of an address, so it is the length of the local part that gets
    // it refused.
    EXPECT_FALSE(bit_isValidEmailAddress(std::string(100000, 'a') + "@example.com")) << "longer than any address";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(bit_isValidEmailAddress(c.address), c.valid);
    }
}

TEST(BITRazereHelper, FixedValues) {
    EXPECT_EQ(bit_keychainServiceName(), bit_mainBundleIdentifier() + ".RazereSDK");
    EXPECT_FALSE(bit_runsBelowIOS7());
    EXPECT_FALSE(bit_runsBelowIOS8());
    EXPECT_TRUE(platform::directoryExists(bit_sdkSettingsFolder()));
    EXPECT_EQ(bit_sdkSettingsFolder(), bit_sdkSettingsFolder());
    EXPECT_TRUE(std::regex_match(bit_newUUIDString(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_NE(bit_newUUIDString(), bit_newUUIDString());
}

TEST(BITRazereHelper, TheAnonymousIdSurvivesInTheKeychain) {
    // Needed for the call but not checked, because the first deletion may find no item.
    std::optional<platform::Error> error;
    BITKeychainUtils::deleteItemForUsername("appAnonID", bit_keychainServiceName(), &error);
    std::string first = bit_loadOrCreateAnonymousInstallationID();
    // 32 hexadecimal digits and 4 dashes.
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(bit_loadOrCreateAnonymousInstallationID(), first) << "a second run finds it";
    BITKeychainUtils::deleteItemForUsername("appAnonID", bit_keychainServiceName(), &error);
    EXPECT_NE(bit_loadOrCreateAnonymousInstallationID(), first);
    // Two calls have to agree with each other; whether they match the ids above is not asked.
    EXPECT_EQ(bit_anonymousInstallationID(), bit_anonymousInstallationID());
}

TEST(BITRazereHelper, LocalizedTextsPreferTheAppsOwn) {
    testsupport::TempDir app, sdkBundle;
    platform::createDirectory(app.path() + "/en.lproj");
    platform::createDirectory(sdkBundle.path() + "/en.lproj");
    // The two bundles use different table names, Localizable for the app and RazereSDK for the
    // SDK.
    platform::writeFileAtomically(app.path() + "/en.lproj/Localizable.strings",
                                  std::string_view("\"Shared\" = \"App text\";\n"));
    platform::writeFileAtomically(sdkBundle.path() + "/en.lproj/RazereSDK.strings",
                                  std::string_view("\"Shared\" = \"SDK text\";\n\"SDKOnly\" = \"Only the SDK\";\n"));
    platform::Bundle mainBundle(app.path());
    // Fixes the language, so the result does not depend on the settings of the machine.
    mainBundle.setPreferredLocalizations({"en"});
    platform::Bundle resources(sdkBundle.path());
    resources.setPreferredLocalizations({"en"});

    EXPECT_EQ(bit_localizedStringInBundles(std::string("Shared"), mainBundle, &resources), "App text");
    EXPECT_EQ(bit_localizedStringInBundles(std::string("SDKOnly"), mainBundle, &resources), "Only the SDK");
    // The search goes from the app to the SDK's bundle and then falls back to the key itself. The
    // next line takes the same path with no SDK bundle, and a missing key gives an empty text.
    EXPECT_EQ(bit_localizedStringInBundles(std::string("Unknown"), mainBundle, &resources), "Unknown");
    EXPECT_EQ(bit_localizedStringInBundles(std::string("SDKOnly"), mainBundle, nullptr), "SDKOnly");
    EXPECT_EQ(bit_localizedStringInBundles(std::nullopt, mainBundle, &resources), "");
}

TEST(BITRazereHelper, TheServiceEndpointIsASettingThatDefaultsToANameThatNeverResolves) {
    // The variable may be set in the environment the tests are started from, which would hide the
    // default.
    unsetenv(kBITServerURLVariable);
    EXPECT_EQ(bit_defaultServerURL(), "https://sdk.razere.invalid/");
    setenv(kBITServerURLVariable, "http://127.0.0.1:8080/sdk", 1);
    // The value was set without a closing slash and comes back with one, so paths can be appended
    // directly.
    EXPECT_EQ(bit_defaultServerURL(), "http://127.0.0.1:8080/sdk/");
    unsetenv(kBITServerURLVariable);
}

}  // namespace
