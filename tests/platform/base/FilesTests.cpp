/*
 * Runs the file helpers on real files and checks both their results and the Error they fill in.
 * Tests that touch the disk each make their own TempDir, so stray files show up as extra directory
 * entries. A failure comes back as a false result with the errno in the Error's code, and a
 * separate table checks how such codes are sorted into causes.
 */
#include "platform/base/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/TestSupport.h"

using platform::Bytes;
using platform::Error;

TEST(FilesTest, WriteAtomicallyThenRead) {
    testsupport::TempDir dir;
    std::string path = platform::appendPathComponent(dir.path(), "file.bin");
    Bytes data{0, 1, 2, 3, 0xff};
    ASSERT_TRUE(platform::writeFileAtomically(path, data));
    EXPECT_EQ(platform::readFile(path), data);
    // Replacing leaves no temporary file behind.
    ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view("text")));
    EXPECT_EQ(platform::readTextFile(path), "text");
    // The directory held nothing but the target, so a temporary file left beside it would make
    // this count 2.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask keeps only the permission bits: the owner may write, everyone may read.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // Empty files are files too.
    ASSERT_TRUE(platform::writeFileAtomically(path, Bytes{}));
    // An empty file reads as empty Bytes, which is not the false result that a missing file gives.
    EXPECT_EQ(platform::readFile(path), Bytes{});
}

TEST(FilesTest, FailuresCarryErrnoAndPath) {
    testsupport::TempDir dir;
    std::string missing = platform::appendPathComponent(dir.path(), "missing");
    Error error;
    EXPECT_FALSE(platform::readFile(missing, &error));
    EXPECT_EQ(error.domain, platform::kPosixErrorDomain);
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(error.userInfo[platform::kFilePathErrorKey], platform::Value(missing));

    // The missing parent directories are not created on the way; the write fails instead.
    EXPECT_FALSE(platform::writeFileAtomically(missing + "/deeper/file", Bytes{1}, &error));
    EXPECT_EQ(error.code, ENOENT);
    // POSIX lets a directory be opened for reading, and it is the read that gives EISDIR, so
    // errors after a successful open must be reported too.
    EXPECT_FALSE(platform::readFile(dir.path(), &error));
    EXPECT_EQ(error.code, EISDIR);
    EXPECT_FALSE(platform::removeItem(missing, &error));
    EXPECT_EQ(error.code, ENOENT);
}

// A failure as the player is told of it: a full disk, a place the app may
// not write, or anything else; only the system's errors of files have a cause.
TEST(FilesTest, FailuresAreToldByTheirCause) {
    using platform::FileFailure;
    const struct {
        int code;
        FileFailure failure;
    } cases[] = {{ENOSPC, FileFailure::DiskFull}, {EDQUOT, FileFailure::DiskFull},   {EFBIG, FileFailure::DiskFull},
                 {EROFS, FileFailure::NotAllowed}, {EACCES, FileFailure::NotAllowed}, {EPERM, FileFailure::NotAllowed},
                 {EIO, FileFailure::Other},        {ENOTDIR, FileFailure::Other},     {0, FileFailure::Other}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(platform::fileFailureOfErrno(c.code), c.failure);
        EXPECT_EQ(platform::fileFailureOf(Error(platform::kPosixErrorDomain, c.code)), c.failure);
        // The number is an errno only in the POSIX domain. ENOSPC under another domain is
        // therefore Other, not DiskFull.
        EXPECT_EQ(platform::fileFailureOf(Error("SomeOtherDomain", c.code)), FileFailure::Other);
    }
}

TEST(FilesTest, DirectoriesAreCreatedAndRemovedWithTheirContents) {
    testsupport::TempDir dir;
    std::string nested = dir.path() + "/a/b/c";
    EXPECT_TRUE(platform::createDirectory(nested));
    EXPECT_TRUE(platform::createDirectory(nested));  // already there
    EXPECT_TRUE(platform::directoryExists(nested));
    ASSERT_TRUE(platform::writeFileAtomically(nested + "/f", std::string_view("x")));
    EXPECT_TRUE(platform::fileExists(nested + "/f"));
    EXPECT_FALSE(platform::directoryExists(nested + "/f"));
    Error error;
    // An existing directory counts as success, but a plain file at that name does not.
    EXPECT_FALSE(platform::createDirectory(nested + "/f", &error));
    EXPECT_TRUE(platform::removeItem(dir.path() + "/a"));
    EXPECT_FALSE(platform::fileExists(dir.path() + "/a"));
}

TEST(FilesTest, AppendPathComponent) {
    EXPECT_EQ(platform::appendPathComponent("/a", "b"), "/a/b");
    // A slash already there is not doubled, and an empty base adds none, so "b" stays a relative
    // path.
    EXPECT_EQ(platform::appendPathComponent("/a/", "b"), "/a/b");
    EXPECT_EQ(platform::appendPathComponent("", "b"), "b");
}

// A new file never replaces anything at its name, a link included, and a
// write that fails leaves nothing behind.
TEST(FilesTest, WriteNewFileNeverReplaces) {
    testsupport::TempDir dir;
    namespace fs = std::filesystem;
    const std::string path = platform::appendPathComponent(dir.path(), "report");
    ASSERT_TRUE(platform::writeNewFile(path, Bytes{1, 2, 3}, nullptr, 0600));
    EXPECT_EQ(platform::readFile(path), (Bytes{1, 2, 3}));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The first name is taken by a regular file, the second by a link to nowhere. A check that
    // follows links would think the second one free; creating with O_CREAT and O_EXCL gives EEXIST
    // for both.
    for (const std::string& taken : {path, platform::appendPathComponent(dir.path(), "dangling")}) {
        if (taken != path) fs::create_symlink("/nonexistent/target", taken);
        Error error;
        EXPECT_FALSE(platform::writeNewFile(taken, Bytes{9}, &error)) << taken;
        EXPECT_EQ(error.code, EEXIST);
    }
    EXPECT_EQ(platform::readFile(path), (Bytes{1, 2, 3}));
    EXPECT_TRUE(fs::is_symlink(platform::appendPathComponent(dir.path(), "dangling")));
    Error error;
    EXPECT_FALSE(platform::writeNewFile(dir.path() + "/missing/report", Bytes{9}, &error));
    // The two entries are the report and the link, so none of the three refused writes left a
    // file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}
