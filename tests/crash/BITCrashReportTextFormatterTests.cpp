// The text report of fixed logs against golden files (VNH_UPDATE_GOLDEN=1
// rewrites them), and the rules behind its columns as tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "RZCrashReporter/RZCrashReportFixtures.h"
#include "crash/BITCrashReportTextFormatter.h"
#include "platform/base/Log.h"

namespace {

using rzcrashtest::FixedLog;

std::string readGolden(const std::string& name) {
    std::ifstream in(std::string(VNH_TEST_SOURCE_DIR) + "/golden/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void expectGolden(const std::string& name, const std::string& text) {
    if (std::getenv("VNH_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(std::string(VNH_TEST_SOURCE_DIR) + "/golden/" + name, std::ios::binary) << text;
        return;
    }
    EXPECT_EQ(text, readGolden(name)) << "golden file " << name;
}

// The formatter masks the home folder; the goldens hold none.
class HomeGuard {
public:
    explicit HomeGuard(const char* home) {
        if (const char* old = std::getenv("HOME")) previous_ = old;
        setenv("HOME", home, 1);
    }
    ~HomeGuard() { setenv("HOME", previous_.c_str(), 1); }

private:
    std::string previous_;
};

TEST(BITCrashReportTextFormatter, SixtyFourBitReportMatchesItsGolden) {
    HomeGuard home("/home/tester");
    FixedLog log;
    auto report = BITRZCrashReport::reportWithData(log.bytes());
    ASSERT_NE(report, nullptr);
    expectGolden("report-x86_64.txt", BITCrashReportTextFormatter::stringValueForCrashReport(*report, "key-1"));
}

TEST(BITCrashReportTextFormatter, ThirtyTwoBitReportWithExceptionMatchesItsGolden) {
    HomeGuard home("/home/tester");
    FixedLog log;
    // ARM machine, no image code types: the architecture decides; r12 prints as ip.
    log.cpu.type = 12;
    log.cpu.subtype = 9;
    for (auto& image : log.images) image.code_type = nullptr;
    log.system.architecture = RZCRASH__ARCHITECTURE__ARMV7;
    log.system.operating_system = RZCRASH__CRASH_REPORT__SYSTEM_INFO__OPERATING_SYSTEM__IPHONE_OS;
    log.registers[2].name = const_cast<char*>("r12");
    log.report.report_info = nullptr;
    log.process.process_path = const_cast<char*>("/home/tester/Apps/Expeditions.app/expeditions");
    log.images[0].name = log.process.process_path;
    log.images[0].base_address = 0x4000;
    log.images[0].size = 0x1000;
    log.frames[1].pc = 0x4100;
    log.mainSymbol.start_address = 0x4000;
    log.images[1].base_address = 0x30000000;
    log.images[1].size = 0x100000;
    log.frames[0].pc = 0x30001010;
    log.abortSymbol.start_address = 0x30001000;
    log.images[2].base_address = 0x38000000;
    log.frames[3].pc = 0x38000000;
    Rzcrash__CrashReport__Exception exception;
    rzcrash__crash_report__exception__init(&exception);
    exception.name = const_cast<char*>("std::runtime_error");
    exception.reason = const_cast<char*>("the deck ran out");
    exception.n_frames = 2;
    exception.frames = log.framePointers;
    log.report.exception = &exception;
    auto report = BITRZCrashReport::reportWithData(log.bytes());
    ASSERT_NE(report, nullptr);
    expectGolden("report-armv7-exception.txt", BITCrashReportTextFormatter::stringValueForCrashReport(*report, ""));
}

// The column counts UTF-16 code units a composed character at a time: a name
// is cut before the unit ahead of the last unit of the character that reaches
// unit 33 (splitting a character there leaves U+FFFD for its half), and each
// extra unit of the characters walked, the cut one included, adds a space.
TEST(BITCrashReportTextFormatter, NameColumnCountsUtf16UnitsAndTheirCharacters) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const std::string a31(31, 'a'), a32(32, 'a'), a33(33, 'a'), a34(34, 'a');
    const std::string emoji = "\xF0\x9F\x83\x8F";  // U+1F0CF, two UTF-16 units
    const std::string eAcute = "e\xCC\x81";        // e and a combining accent
    const std::string kFFFD = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"short name padded to 36", "libc.so.6", "libc.so.6" + std::string(27, ' ')},
        {"33 characters whole", a33, a33 + "   "},
        {"34 characters cut to 32", a34, a32 + "... "},
        {"a two-unit character at the cut: the extra unit pads", a32 + emoji + "b", a32 + "... " + " "},
        {"a two-unit character split by the cut", a31 + emoji + "bbbb", a31 + kFFFD + "... " + " "},
        {"a letter and its accent split by the cut", a31 + eAcute + "bbbb", a31 + "e... " + " "},
        {"a two-unit character in a short name", emoji + "x", emoji + "x" + std::string(34, ' ')},
        {"empty name", "", std::string(36, ' ')},
        {"bytes that are not UTF-8 count as U+FFFD", "lib\xFF.so", "lib" + kFFFD + ".so" + std::string(29, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BITCrashReportTextFormatter::nameColumn(c.in), c.out);
    }
}

// "yyyy" is the year of the era in at least four digits, and every date a log
// can hold prints as one.
TEST(BITCrashReportTextFormatter, DateLineForAnyTimestamp) {
    struct Case {
        int64_t timestamp;
        const char* line;
    } cases[] = {
        {1433147400, "Date/Time:       2015-06-01T08:30:00Z\n"},
        {-1, "Date/Time:       1969-12-31T23:59:59Z\n"},
        {-62009366400, "Date/Time:       0005-01-01T00:00:00Z\n"},
        {-62167219200, "Date/Time:       0001-01-01T00:00:00Z\n"},  // 1 BC
        {INT64_MAX, "Date/Time:       292277026596-12-04T15:30:07Z\n"},
        {INT64_MIN, "Date/Time:       292277022658-01-27T08:29:52Z\n"},
        {0, "Date/Time:       (null)\n"},  // a log without a time has no date
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timestamp);
        FixedLog log;
        log.system.timestamp = c.timestamp;
        auto report = BITRZCrashReport::reportWithData(log.bytes());
        ASSERT_NE(report, nullptr);
        EXPECT_NE(BITCrashReportTextFormatter::stringValueForCrashReport(*report, "k").find(c.line), std::string::npos);
    }
}

TEST(BITCrashReportTextFormatter, PathsBelowTheHomeFolderAreMasked) {
    HomeGuard home("/home/tester");
    EXPECT_EQ(BITCrashReportTextFormatter::maskedPath("/home/tester/app/x"), "/Users/USER/app/x");
    EXPECT_EQ(BITCrashReportTextFormatter::maskedPath("/home/testerx/app"), "/home/testerx/app");
    EXPECT_EQ(BITCrashReportTextFormatter::maskedPath("/opt/app"), "/opt/app");
    EXPECT_EQ(BITCrashReportTextFormatter::maskedPath("~/x"), "/Users/USER/x");
}

TEST(BITCrashReportTextFormatter, ReportWithoutProcessInfoOrCrashedThread) {
    FixedLog log;
    log.report.process_info = nullptr;
    log.threads[0].crashed = 0;
    log.system.operating_system = RZCRASH__CRASH_REPORT__SYSTEM_INFO__OPERATING_SYSTEM__OS_UNKNOWN;
    auto report = BITRZCrashReport::reportWithData(log.bytes());
    ASSERT_NE(report, nullptr);
    platform::LogCapture capture;
    const std::string text = BITCrashReportTextFormatter::stringValueForCrashReport(*report, std::nullopt);
    EXPECT_NE(text.find("Process:         ??? [???]\n"), std::string::npos);
    EXPECT_NE(text.find("CrashReporter Key:   ???\n"), std::string::npos);
    EXPECT_NE(text.find("OS Version:      Unknown (3) 6.1.0 (Debian 12)\n"), std::string::npos);
    EXPECT_NE(text.find("Exception Codes: SEGV_MAPERR at 0x10\n\nThread 0:\n"), std::string::npos)
        << "no Crashed Thread line, the blank line stays";
    EXPECT_EQ(text.find("Thread State"), std::string::npos);
    // No app image without a process path: the symbol of main prints, the underscore stays.
    EXPECT_NE(text.find("main + 564\n"), std::string::npos);
    EXPECT_NE(text.find("_abort + 16\n"), std::string::npos);
    EXPECT_TRUE(capture.contains("Symbol prefix rules are unknown for this OS!"));
    EXPECT_TRUE(BITCrashReportTextFormatter::arrayOfAppUUIDsForCrashReport(*report).empty());
}

TEST(BITCrashReportTextFormatter, AppUUIDsListTheAppsImages) {
    FixedLog log;
    auto report = BITRZCrashReport::reportWithData(log.bytes());
    ASSERT_NE(report, nullptr);
    auto uuids = BITCrashReportTextFormatter::arrayOfAppUUIDsForCrashReport(*report);
    ASSERT_EQ(uuids.size(), 1u);
    EXPECT_EQ(uuids[0].at("uuid"), "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(uuids[0].at("arch"), "x86_64");
    EXPECT_EQ(uuids[0].at("type"), "app");
}

}  // namespace
