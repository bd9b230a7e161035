/*
 * Checks a keychain kept in one file: what it stores, which status each call gives, and what it
 * does with a file it cannot read. Each test gets its own directory and a keychain on a path
 * inside it. Opening a second object on the same path shows what reached the disk, as opposed to
 * what the first object may hold in memory.
 */
#include "platform/keychain/Keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/base/Files.h"
#include "support/TestSupport.h"

using namespace platform;
using namespace platform::keychain;

namespace {

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The service name also serves as the label, which is why a stored item is later expected to carry
// the label "svc".
Item item(const std::string& service, const std::string& account, const std::string& value,
          Accessibility accessibility = Accessibility::WhenUnlocked) {
    return Item{service, account, service, accessibility, bytes(value)};
}

class KeychainTest : public ::testing::Test {
protected:
    // The order of these members matters: they are initialized from top to bottom, the path from
    // the directory and the keychain from the path.
    testsupport::TempDir dir;
    std::string path = appendPathComponent(dir.path(), "Keychain.plist");
    Keychain keychain{path};
};

TEST_F(KeychainTest, ItemsOutliveTheObjectAndOnlyTheUserMayReadThem) {
    ASSERT_EQ(keychain.add(item("svc", "a", "one")), kErrSecSuccess);
    ASSERT_EQ(keychain.add(item("svc", "b", "two", Accessibility::AfterFirstUnlockThisDeviceOnly)), kErrSecSuccess);

    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask keeps the nine permission bits; 0600 is reading and writing for the owner and
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Keychain reopened(path);
    Item found;
    ASSERT_EQ(reopened.copyMatching({"svc", "b", std::nullopt}, true, &found), kErrSecSuccess);
    EXPECT_EQ(found.data, bytes("two"));
    EXPECT_EQ(found.label, "svc");
    EXPECT_EQ(found.accessibility, Accessibility::AfterFirstUnlockThisDeviceOnly);
    // The item is reused and still holds "two" from the lookup before, so the check below also
    // shows that a lookup without data clears the old value.
    ASSERT_EQ(reopened.copyMatching({"svc", "a", std::nullopt}, false, &found), kErrSecSuccess);
    EXPECT_FALSE(found.data) << "asked without data";
}

TEST_F(KeychainTest, StatusCodesOfTheCalls) {
    ASSERT_EQ(keychain.add(item("svc", "a", "one")), kErrSecSuccess);
    EXPECT_EQ(keychain.add(item("svc", "a", "again")), kErrSecDuplicateItem);
    EXPECT_EQ(keychain.add(item("other", "a", "same account, other service")), kErrSecSuccess);
    // A null result pointer is allowed when only the status is wanted.
    EXPECT_EQ(keychain.copyMatching({"svc", "zz", std::nullopt}, true, nullptr), kErrSecItemNotFound);
    EXPECT_EQ(keychain.updateData({"svc", "zz", std::nullopt}, bytes("x")), kErrSecItemNotFound);
    EXPECT_EQ(keychain.remove({"svc", "zz", std::nullopt}), kErrSecItemNotFound);

    // The accessibility is part of what a query matches.
    EXPECT_EQ(keychain.updateData({"svc", "a", Accessibility::WhenUnlockedThisDeviceOnly}, bytes("x")),
              kErrSecItemNotFound);
    EXPECT_EQ(keychain.updateData({"svc", "a", Accessibility::WhenUnlocked}, bytes("two")), kErrSecSuccess);
    Item found;
    ASSERT_EQ(keychain.copyMatching({"svc", "a", std::nullopt}, true, &found), kErrSecSuccess);
    EXPECT_EQ(found.data, bytes("two"));

    // A purge of a service leaves the others.
    EXPECT_EQ(keychain.remove({"svc", std::nullopt, std::nullopt}), kErrSecSuccess);
    // The purge named no account, so it took the whole service, while the same account under
    // "other" is still found.
    EXPECT_EQ(keychain.copyMatching({"svc", "a", std::nullopt}, true, nullptr), kErrSecItemNotFound);
    EXPECT_EQ(keychain.copyMatching({"other", "a", std::nullopt}, true, nullptr), kErrSecSuccess);
}

TEST_F(KeychainTest, UnreadableDataIsFoundWithoutData) {
    ASSERT_EQ(keychain.add(item("svc", "a", "one")), kErrSecSuccess);
    ASSERT_EQ(keychain.markDataUnreadableForTesting({"svc", "a", std::nullopt}), kErrSecSuccess);
    Item found;
    // The lookup still succeeds, so a caller has to check the data and not only the status. A new
    // object reads the mark from the file.
    ASSERT_EQ(Keychain(path).copyMatching({"svc", "a", std::nullopt}, true, &found), kErrSecSuccess);
    EXPECT_FALSE(found.data);
}

TEST_F(KeychainTest, AForeignOrDamagedFileIsReportedAndNeverOverwritten) {
    ASSERT_TRUE(writeFileAtomically(path, std::string_view("not a keychain")));
    EXPECT_EQ(keychain.copyMatching({"svc", "a", std::nullopt}, true, nullptr), kErrSecDecode);
    // Adding has to fail on the content already there; starting afresh would destroy a file that
    // may belong to something else.
    EXPECT_EQ(keychain.add(item("svc", "a", "one")), kErrSecDecode);
    EXPECT_EQ(readTextFile(path), "not a keychain");
}

}  // namespace
