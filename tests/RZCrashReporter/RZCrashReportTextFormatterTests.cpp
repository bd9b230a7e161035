// The crash reporter's own text report of a fixed log against its golden
// file (VNH_UPDATE_GOLDEN=1 rewrites it), and where it differs from the
// crash manager's report.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "RZCrashReportFixtures.h"
#include "RZCrashReporter/Source/Reading/RZCrashReportTextFormatter.h"

namespace {

using rzcrashtest::FixedLog;

std::string golden(const std::string& name, const std::string& text) {
    const std::string path = std::string(VNH_TEST_SOURCE_DIR) + "/golden/" + name;
    if (std::getenv("VNH_UPDATE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << text;
    std::ifstream in(path, std::ios::binary);
    std::stringstream stored;
    stored << in.rdbuf();
    return stored.str();
}

TEST(BITRZCrashReportTextFormatter, FixedLogMatchesItsGolden) {
    FixedLog log;
    log.cpu.type = 0x100000C;  // arm64 images of subtype 13 are listed as armv8
    log.cpu.subtype = 13;
    auto report = BITRZCrashReport::reportWithData(log.bytes());
    ASSERT_NE(report, nullptr);
    const std::string text = BITRZCrashReportTextFormatter::stringValueForCrashReport(*report, 0);
    EXPECT_EQ(text, golden("rzcrash-report.txt", text));
    EXPECT_EQ(BITRZCrashReportTextFormatter::stringValueForCrashReport(*report, 7), text) << "the format changes nothing";
    // The app's own frame keeps its symbol; the long image name is not cut.
    EXPECT_NE(text.find("main + 564\n"), std::string::npos);
    EXPECT_NE(text.find("0   libAVeryLongLibraryNameThatNeedsCutting.so.1 0x"), std::string::npos);
    EXPECT_NE(text.find(" armv8  <"), std::string::npos);
    EXPECT_NE(text.find("CrashReporter Key:   TODO\n"), std::string::npos);
}

// The name column is 35 UTF-16 code units wide, whatever the name's bytes;
// the date is the platform's plain description, with a four-digit year.
TEST(BITRZCrashReportTextFormatter, NameColumnInUtf16UnitsAndTheDateDescription) {
    FixedLog log;
    log.images[1].name = const_cast<char*>("/lib/libc\xC3\xA9\xF0\x9F\x83\x8F.so");  // é, then two units
    log.system.timestamp = -62009366400;                                           // 0005-01-01
    auto report = BITRZCrashReport::reportWithData(log.bytes());
    ASSERT_NE(report, nullptr);
    const std::string text = BITRZCrashReportTextFormatter::stringValueForCrashReport(*report, 0);
    // 4 + 1 + 2 + 3 = 10 units, 25 spaces to 35, then the column's own space.
    EXPECT_NE(text.find("0   libc\xC3\xA9\xF0\x9F\x83\x8F.so" + std::string(25, ' ') + " 0x00007f0000001010 abort + 16\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Date/Time:       0005-01-01 00:00:00 +0000\n"), std::string::npos);

    log.system.timestamp = INT64_MAX;
    report = BITRZCrashReport::reportWithData(log.bytes());
    ASSERT_NE(report, nullptr);
    EXPECT_NE(BITRZCrashReportTextFormatter::stringValueForCrashReport(*report, 0)
                  .find("Date/Time:       292277026596-12-04 15:30:07 +0000\n"),
              std::string::npos);
}

TEST(BITRZCrashReportTextFormatter, BytesInTheFormattersEncoding) {
    FixedLog log;
    log.application.version = const_cast<char*>("4\xC3\xA9");  // 4é
    auto report = BITRZCrashReport::reportWithData(log.bytes());
    ASSERT_NE(report, nullptr);
    platform::Error error{"untouched", 9};
    auto ascii = BITRZCrashReportTextFormatter(0, RZCrashStringEncodingASCII).formatReport(*report, &error);
    ASSERT_TRUE(ascii);
    const std::string text(ascii->begin(), ascii->end());
    EXPECT_NE(text.find("Version:         4?\n"), std::string::npos);
    EXPECT_EQ(error.domain, "untouched");
    auto utf8 = BITRZCrashReportTextFormatter(0, RZCrashStringEncodingUTF8).formatReport(*report, nullptr);
    ASSERT_TRUE(utf8);
    EXPECT_NE(std::string(utf8->begin(), utf8->end()).find("Version:         4\xC3\xA9\n"), std::string::npos);
}

}  // namespace
