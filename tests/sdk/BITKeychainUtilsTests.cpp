/*
 * Checks storing, reading, updating, deleting and purging passwords through BITKeychainUtils,
 * whose items live in one file on disk. Since that file outlasts a single test, the fixture purges
 * its own service name before each one. The calls report through a shared error variable, so tests
 * look at both the returned value and the error left behind. The cases separate three outcomes
 * that are easily confused: an item that is missing, one that is there but unreadable, and a call
 * that lacks an argument.
 */
#include "sdk/BITKeychainUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "sdk/BITRazereHelper.h"

using platform::Error;
using Accessibility = BITKeychainUtils::Accessibility;

namespace {

class KeychainUtilsTest : public ::testing::Test {
protected:
    // The purge runs before a test, not after, so items left by a test that stopped at a failed
    // assertion do no harm. It covers this one service name only.
    void SetUp() override { BITKeychainUtils::purgeItemsForServiceName(service, &error); }

    // Changes of the store replace its file (a new inode).
    ino_t fileIdentity() const {
        // Zeroed first, so a store file that does not exist gives inode 0 and not an uninitialised
        // value.
        struct stat info {};
        stat(BITKeychainUtils::keychain().path().c_str(), &info);
        return info.st_ino;
    }

    const std::string service = "test.service.RazereSDK";
    std::optional<Error> error;
};

TEST_F(KeychainUtilsTest, AMissingItemReadsAsNilWithoutError) {
    // Without this planted error the check below would pass even if the read never touched the
    // variable.
    error = Error("old", 1);
    EXPECT_FALSE(BITKeychainUtils::getPasswordForUsername("nobody", service, &error));
    EXPECT_FALSE(error) << "the error is cleared first";
}

TEST_F(KeychainUtilsTest, StoreReadAndReplace) {
    ASSERT_TRUE(BITKeychainUtils::storeUsername("acct", "one", service, true, &error));
    EXPECT_EQ(BITKeychainUtils::getPasswordForUsername("acct", service, &error), "one");

    ino_t before = fileIdentity();
    // The store reports success although it writes nothing, which only the unchanged inode can
    // show.
    ASSERT_TRUE(BITKeychainUtils::storeUsername("acct", "one", service, true, &error));
    EXPECT_EQ(fileIdentity(), before) << "the same value is not written again";

    // True does not mean that the new value was kept: a store that finds an item and may not
    // update it succeeds as well.
    ASSERT_TRUE(BITKeychainUtils::storeUsername("acct", "two", service, false, &error));
    EXPECT_EQ(BITKeychainUtils::getPasswordForUsername("acct", service, &error), "one")
        << "without updateExisting the old value stays";
    ASSERT_TRUE(BITKeychainUtils::storeUsername("acct", "two", service, true, &error));
    EXPECT_EQ(BITKeychainUtils::getPasswordForUsername("acct", service, &error), "two");
}

TEST_F(KeychainUtilsTest, AnUpdateUnderAnotherAccessibilityFailsAsNotFound) {
    ASSERT_TRUE(BITKeychainUtils::storeUsername("acct", "one", service, true, Accessibility::WhenUnlocked, &error));
    // The item exists under WhenUnlocked only, so an update that asks for another accessibility
    // finds nothing to change and the old password survives.
    EXPECT_FALSE(BITKeychainUtils::storeUsername("acct", "two", service, true,
                                                 Accessibility::WhenUnlockedThisDeviceOnly, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kBITKeychainUtilsErrorDomain);
    // This is the Security framework's errSecItemNotFound.
    EXPECT_EQ(error->code, -25300);
    EXPECT_EQ(BITKeychainUtils::getPasswordForUsername("acct", service, &error), "one");
}

TEST_F(KeychainUtilsTest, AnUnreadableItemIsReportedAndReplacedByAStore) {
    ASSERT_TRUE(BITKeychainUtils::storeUsername("acct", "one", service, true, &error));
    ASSERT_EQ(BITKeychainUtils::keychain().markDataUnreadableForTesting({service, "acct", std::nullopt}), 0);
    EXPECT_FALSE(BITKeychainUtils::getPasswordForUsername("acct", service, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, kBITKeychainUnreadableItem);

    // updateExisting is false, which leaves a readable item alone, yet an unreadable one is
    // replaced. Otherwise the account would be stuck with a password that cannot be read.
    ASSERT_TRUE(BITKeychainUtils::storeUsername("acct", "fresh", service, false,
                                                Accessibility::WhenUnlockedThisDeviceOnly, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(BITKeychainUtils::getPasswordForUsername("acct", service, &error), "fresh");
}

TEST_F(KeychainUtilsTest, DeleteAndPurge) {
    // Deleting an item that is not there fails with an error, while reading one gives an empty
    // result and no error.
    EXPECT_FALSE(BITKeychainUtils::deleteItemForUsername("acct", service, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -25300);

    ASSERT_TRUE(BITKeychainUtils::storeUsername("a", "1", service, true, &error));
    ASSERT_TRUE(BITKeychainUtils::storeUsername("b", "2", service, true, &error));
    // The same user and password under a second service show that delete and purge stay within the
    // service they are given.
    ASSERT_TRUE(BITKeychainUtils::storeUsername("a", "1", "other.service", true, &error));
    EXPECT_TRUE(BITKeychainUtils::deleteItemForUsername("a", service, &error));
    EXPECT_FALSE(BITKeychainUtils::getPasswordForUsername("a", service, &error));
    EXPECT_TRUE(BITKeychainUtils::purgeItemsForServiceName(service, &error));
    EXPECT_FALSE(BITKeychainUtils::getPasswordForUsername("b", service, &error));
    EXPECT_EQ(BITKeychainUtils::getPasswordForUsername("a", "other.service", &error), "1");
    // SetUp does not purge this service, so its item has to be removed here.
    BITKeychainUtils::purgeItemsForServiceName("other.service", &error);
}

TEST_F(KeychainUtilsTest, EveryNilArgumentIsError2000) {
    using T = BITKeychainUtils::Text;
    const T none = std::nullopt;
    // Each call lacks exactly one argument, so the error can come from that one alone. The reads
    // return an optional, which bool() turns into the success flag that the other calls give.
    struct Case {
        const char* name;
        std::function<bool()> call;
    } cases[] = {
        {"read without user", [&] { return bool(BITKeychainUtils::getPasswordForUsername(none, service, &error)); }},
        {"read without service", [&] { return bool(BITKeychainUtils::getPasswordForUsername("a", none, &error)); }},
        {"store without user", [&] { return BITKeychainUtils::storeUsername(none, "p", service, true, &error); }},
        {"store without password", [&] { return BITKeychainUtils::storeUsername("a", none, service, true, &error); }},
        {"store without service", [&] { return BITKeychainUtils::storeUsername("a", "p", none, true, &error); }},
        {"delete without user", [&] { return BITKeychainUtils::deleteItemForUsername(none, service, &error); }},
        {"delete without service", [&] { return BITKeychainUtils::deleteItemForUsername("a", none, &error); }},
        {"purge without service", [&] { return BITKeychainUtils::purgeItemsForServiceName(none, &error); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset so that the error of the previous case cannot satisfy the checks of this one.
        error.reset();
        EXPECT_FALSE(c.call());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, kBITKeychainUtilsErrorDomain);
        EXPECT_EQ(error->code, kBITKeychainMissingArgument);
    }
}

TEST_F(KeychainUtilsTest, TheStoreIsAPrivateFileInTheSDKFolder) {
    ASSERT_TRUE(BITKeychainUtils::storeUsername("acct", "one", service, true, &error));
    const std::string& path = BITKeychainUtils::keychain().path();
    // A search backwards from position 0 can match only at the very start, so this asks whether
    // the path begins with the folder.
    EXPECT_EQ(path.rfind(bit_sdkSettingsFolder(), 0), 0u);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
