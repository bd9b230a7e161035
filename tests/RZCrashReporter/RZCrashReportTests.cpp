// The report model read back from fixed logs: one table of damaged logs with
// the message each must fail with, then what a whole log reads as.
#include <gtest/gtest.h>

#include <functional>

#include "RZCrashReportFixtures.h"
#include "RZCrashReporter/Source/Reading/RZCrashReport.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporterErrors.h"

namespace {

using rzcrashtest::FixedLog;

// Damages the fixed log in one way at a time and checks the reader's answer, then reads intact and
// specially prepared logs value by value. Data takes one path throughout: a FixedLog is edited,
// bytes() packs it, and reportWithData returns either a report or null with an error. The edits
// therefore have to come before bytes(), and records linked in from outside the fixture must live
// until it has run.
struct Damage {
    const char* name;
    std::function<void(FixedLog&)> change;
    const char* message;  // null: the log still reads
};

// Rows with a null message mark what may be absent: the machine, process and report sections, a
// symbol's name, and a thread's frames and registers. The UUID rows sit on both sides of the
// required 16 bytes, so neither a shorter nor a longer value passes.
const Damage kDamages[] = {
    {"whole log", [](FixedLog&) {}, nullptr},
    {"no system section", [](FixedLog& l) { l.report.system_info = nullptr; },
     "Crash report is missing System Information section"},
    {"no OS version", [](FixedLog& l) { l.system.os_version = nullptr; },
     "Crash report is missing System Information OS version field"},
    {"no application section", [](FixedLog& l) { l.report.application_info = nullptr; },
     "Crash report is missing Application Information section"},
    {"no app identifier", [](FixedLog& l) { l.application.identifier = nullptr; },
     "Crash report is missing Application Information app identifier field"},
    {"no app version", [](FixedLog& l) { l.application.version = nullptr; },
     "Crash report is missing Application Information app version field"},
    {"no signal section", [](FixedLog& l) { l.report.signal = nullptr; },
     "Crash report is missing Signal Information section"},
    {"no signal name", [](FixedLog& l) { l.signal.name = nullptr; }, "Crash report is missing signal name field"},
    {"no signal code", [](FixedLog& l) { l.signal.code = nullptr; }, "Crash report is missing signal code field"},
    {"no threads", [](FixedLog& l) { l.report.n_threads = 0; }, "Crash report is missing thread state information"},
    {"no images", [](FixedLog& l) { l.report.n_binary_images = 0; },
     "Crash report is missing binary image information"},
    {"image without name", [](FixedLog& l) { l.images[1].name = nullptr; }, "Missing image name in image record"},
    {"register without name", [](FixedLog& l) { l.registers[3].name = nullptr; },
     "Missing register name in register value"},
    {"symbol without name (read with an empty one)", [](FixedLog& l) { l.abortSymbol.name = nullptr; }, nullptr},
    {"report UUID of 15 bytes", [](FixedLog& l) { l.info.uuid.len = 15; },
     "Report UUID value is not a standard 16 bytes"},
    {"report UUID of 17 bytes", [](FixedLog& l) { l.info.uuid.len = 17; },
     "Report UUID value is not a standard 16 bytes"},
    {"thread without frames or registers",
     [](FixedLog& l) {
         // Clearing the counts is enough, since the packer does not look at the pointers when a
         // count is 0.
         l.threads[1].n_frames = 0;
         l.threads[1].n_registers = 0;
     },
     nullptr},
    {"no machine, process or report info",
     [](FixedLog& l) {
         l.report.machine_info = nullptr;
         l.report.process_info = nullptr;
         l.report.report_info = nullptr;
     },
     nullptr},
};

TEST(BITRZCrashReport, DamagedLogsFailWithTheMissingPiece) {
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.name);
        // A change edits the log in place, so each row starts from a new one; otherwise the damage
        // would add up and the first missing piece would hide the later ones.
        FixedLog log;
        d.change(log);
        platform::Error error;
        auto report = BITRZCrashReport::reportWithData(log.bytes(), &error);
        if (d.message == nullptr) {
            EXPECT_NE(report, nullptr) << error.localizedDescription();
        } else {
            EXPECT_EQ(report, nullptr);
            // Domain and code are the same for the whole table, so the message alone tells which
            // piece was missing.
            EXPECT_EQ(error.domain, RZCrashReporterErrorDomain);
            EXPECT_EQ(error.code, RZCrashReporterErrorCrashReportInvalid);
            EXPECT_EQ(error.localizedDescription(), d.message);
        }
    }
}

TEST(BITRZCrashReport, HeaderAndTruncation) {
    const platform::Bytes whole = FixedLog().bytes();
    struct Case {
        const char* name;
        platform::Bytes bytes;
        const char* message;
    };
    platform::Bytes badMagic = whole;
    badMagic[0] = 'X';
    // Byte 7 is the version, right after the seven magic characters.
    platform::Bytes version2 = whole;
    version2[7] = 2;
    platform::Bytes garbled = whole;
    // Keeps the 8 header bytes and one byte of message, so the length and header checks pass and
    // the message decoder is what fails. In 0xff the high bit says that the number goes on in a
    // next byte, and there is none.
    garbled.resize(9);
    garbled[8] = 0xff;  // a field header with no field
    // A header with nothing after it counts as truncated, although an empty message could be valid
    // protobuf.
    const Case cases[] = {
        {"nothing", {}, "Could not decode truncated crash log"},
        {"exactly the header", platform::Bytes(whole.begin(), whole.begin() + 8), "Could not decode truncated crash log"},
        {"bad magic", badMagic, "Could not decode invalid crash log header"},
        {"version 2", version2, "Could not decode unsupported crash report version: 2"},
        {"garbled message", garbled, "An unknown error occured decoding the crash report"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Error error;
        EXPECT_EQ(BITRZCrashReport::reportWithData(c.bytes, &error), nullptr);
        EXPECT_EQ(error.localizedDescription(), c.message);
    }
    // A log cut anywhere either reads or fails with a message; never a crash.
    for (size_t length = 0; length <= whole.size(); length++) {
        // A new error for each length, so a message left from an earlier cut cannot satisfy the
        // check. The loop includes length 0 and the full size. Success is allowed for shorter logs
        // because a cut between two fields can still leave a message that decodes.
        platform::Error error;
        auto report = BITRZCrashReport::reportWithData(platform::Bytes(whole.begin(), whole.begin() + length), &error);
        if (!report) {
            EXPECT_FALSE(error.localizedDescription().empty()) << length;
        }
    }
}

TEST(BITRZCrashReport, WholeLogReadsEveryValue) {
    FixedLog log;
    // The length stays 0 from init, so the field is packed as present but empty.
    log.images[2].has_uuid = 1;  // a flag without bytes is no UUID
    // Called without an error object, which is optional.
    auto report = BITRZCrashReport::reportWithData(log.bytes());
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->systemInfo()->operatingSystemVersion(), "6.1.0");
    // Whole seconds of this size are exact in a double, so comparing for equality is sound.
    EXPECT_EQ(report->systemInfo()->timestamp()->secondsSince1970, 1433147400.0);
    EXPECT_EQ(report->processInfo()->processStartTime()->secondsSince1970, 1433147300.0);
    EXPECT_EQ(report->machineInfo()->processorInfo()->type(), 0x1000007u);
    EXPECT_EQ(report->threads().size(), 2u);
    EXPECT_TRUE(report->threads()[0]->crashed());
    EXPECT_EQ(report->threads()[0]->registers().size(), 9u);
    EXPECT_EQ(report->threads()[0]->stackFrames()[0]->symbolInfo()->symbolName(), "_abort");
    // The fixture sets no end address, and a missing one reads as 0.
    EXPECT_EQ(report->threads()[0]->stackFrames()[0]->symbolInfo()->endAddress(), 0u);
    // Two lowercase hex digits per byte, without dashes, in the order the bytes are stored.
    EXPECT_EQ(report->images()[0]->imageUUID(), "000102030405060708090a0b0c0d0e0f");
    EXPECT_FALSE(report->images()[2]->hasImageUUID());
    EXPECT_EQ(report->machExceptionInfo(), nullptr);
    EXPECT_FALSE(report->hasExceptionInfo());
    ASSERT_TRUE(report->uuidRef());
    EXPECT_EQ((*report->uuidRef())[0], 0xa0);

    // Image lookup: base inclusive, end exclusive.
    EXPECT_EQ(report->imageForAddress(0x400000), report->images()[0]);
    // The base 0x400000 plus the size 0x10000 gives the end 0x410000, so 0x40ffff is the last
    // address inside and 0x410000 belongs to no image.
    EXPECT_EQ(report->imageForAddress(0x40ffff), report->images()[0]);
    EXPECT_EQ(report->imageForAddress(0x410000), nullptr);
}

// Whatever bytes the crashed process held (a path, a name) read as UTF-8 text:
// what is not UTF-8 becomes U+FFFD. A symbol without a name reads as one with
// an empty name.
TEST(BITRZCrashReport, StringsReadAsUtf8AndASymbolMayLackItsName) {
    // The three bytes that encode U+FFFD in UTF-8.
    const std::string kFFFD = "\xEF\xBF\xBD";
    FixedLog log;
    // 0xF6 cannot start a UTF-8 character. It becomes one replacement, and the "rg" after it must
    // survive rather than be swallowed as continuation bytes.
    log.process.process_path = const_cast<char*>("/home/j\xF6rg/expeditions");
    // 0xC0 is not allowed anywhere in UTF-8, which leaves 0xAF as a stray continuation byte. Each
    // is replaced on its own, so two replacements are expected.
    log.images[1].name = const_cast<char*>("/lib/libc\xC0\xAF.so.6");
    log.registers[0].name = const_cast<char*>("r\x80x");
    // The first two bytes of a three-byte character, cut off by the end of the string. Together
    // they become a single replacement, unlike the pair above.
    log.application.identifier = const_cast<char*>("de.varnholt.\xE2\x82");
    // A null name is left out of the packed log, while the symbol's start address is still written
    // and must be read back.
    log.abortSymbol.name = nullptr;
    auto report = BITRZCrashReport::reportWithData(log.bytes());
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(*report->processInfo()->processPath(), "/home/j" + kFFFD + "rg/expeditions");
    EXPECT_EQ(report->images()[1]->imageName(), "/lib/libc" + kFFFD + kFFFD + ".so.6");
    EXPECT_EQ(report->threads()[0]->registers()[0]->registerName(), "r" + kFFFD + "x");
    EXPECT_EQ(report->applicationInfo()->applicationIdentifier(), "de.varnholt." + kFFFD);
    const auto& symbol = report->threads()[0]->stackFrames()[0]->symbolInfo();
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->symbolName(), "");
    EXPECT_EQ(symbol->startAddress(), 0x7f0000001000u);
}

TEST(BITRZCrashReport, ExceptionAndMachCodes) {
    FixedLog log;
    // This record and the Mach one below live on the test's stack and are linked into the log by
    // pointer, so they must exist for as long as log.bytes() is called.
    Rzcrash__CrashReport__Exception exception;
    rzcrash__crash_report__exception__init(&exception);
    exception.name = const_cast<char*>("std::runtime_error");
    exception.reason = const_cast<char*>("boom");
    log.report.exception = &exception;
    Rzcrash__CrashReport__Signal__MachException mach;
    rzcrash__crash_report__signal__mach_exception__init(&mach);
    // 255 codes is the largest count accepted; the 256th, added below, makes the same log fail.
    std::vector<uint64_t> codes(255, 7);
    mach.n_codes = codes.size();
    mach.codes = codes.data();
    log.signal.mach_exception = &mach;

    auto report = BITRZCrashReport::reportWithData(log.bytes());
    ASSERT_NE(report, nullptr);
    EXPECT_FALSE(report->exceptionInfo()->stackFrames().has_value()) << "no frames: no list";
    EXPECT_EQ(report->machExceptionInfo()->codes().size(), 255u);

    codes.push_back(7);
    mach.n_codes = codes.size();
    // The push may have moved the vector's storage, so the pointer is taken again along with the
    // new count.
    mach.codes = codes.data();
    platform::Error error;
    EXPECT_EQ(BITRZCrashReport::reportWithData(log.bytes(), &error), nullptr);
    EXPECT_EQ(error.localizedDescription(), "Crash report includes too many Mach Exception codes");

    // Brings the code count back under the limit, leaving the missing reason as the one fault. The
    // error object is reused, so the check also shows that the earlier message is replaced.
    mach.n_codes = 1;
    exception.reason = nullptr;
    EXPECT_EQ(BITRZCrashReport::reportWithData(log.bytes(), &error), nullptr);
    EXPECT_EQ(error.localizedDescription(), "Crash report is missing exception reason field");
}

}  // namespace
