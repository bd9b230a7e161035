// The DWARF frame reader: real stacks of this process (code without frame
// records, the C library's qsort) walked frame by frame and compared with
// libunwind; a real crash inside qsort's comparison; and hand-built call
// frame programs for the rules and their failures.
#include "RZCrashReporter/Source/RZCrashDwarfUnwind.h"
#include "RZCrashReporter/Source/RZCrashCompactUnwind.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RZCrashLogTestSupport.h"
#include "RZCrashReporter/Source/RZCrashReporter.h"
#include "RZCrashReporter/Source/RZCrashSymbolLookup.h"
#include "RZCrashUnwindTargets.h"
#include "support/TestSupport.h"

namespace {

using Readers = std::vector<rzcrash_frame_reader>;

struct Walk {
    Readers readers;
    std::vector<uint64_t> ours;
    std::vector<uint64_t> oracle;
    uint64_t start = 0;
    rzcrash_frame_status last = 0;
};

// Walks the captured registers with our cursor, and asks libunwind for the
// same stack from the same place.
rzcrash_status walkHere(rzcrash_thread_state* state, void* context) {
    auto* walk = static_cast<Walk*>(context);
    walk->start = rzcrash_thread_state_get_reg(state, RZCRASH_REG_IP);
    rzcrash_frame_cursor cursor;
    rzcrash_frame_cursor_init(&cursor, rzcrash_task_self(), state, rzcrash_shared_image_list());
    rzcrash_frame_status status;
    while ((status = rzcrash_frame_cursor_next_with_readers(&cursor, walk->readers.data(), walk->readers.size())) ==
               RZCRASH_FRAME_OK &&
           walk->ours.size() < 512) {
        uint64_t pc = 0;
        rzcrash_frame_cursor_get_reg(&cursor, RZCRASH_REG_IP, &pc);
        walk->ours.push_back(pc);
    }
    walk->last = status;
    rzcrash_frame_cursor_free(&cursor);
    walk->oracle = rzcrashtest::UnwindOracle::get()->backtrace();
    return RZCRASH_STATUS_OK;
}

void probe(void* context) { rzcrash_async_thread_state_current(walkHere, context); }

// libunwind's frames from our first frame on must be ours, one for one.
void expectSameFrames(const Walk& walk) {
    size_t from = 0;
    while (from < walk.oracle.size() && walk.oracle[from] != walk.start) from++;
    ASSERT_LT(from, walk.oracle.size()) << "libunwind passes through the captured frame";
    std::vector<uint64_t> expected(walk.oracle.begin() + long(from), walk.oracle.end());
    ASSERT_GE(expected.size(), 5u);
    EXPECT_EQ(walk.ours, expected) << "frame by frame; our walk ended with " << walk.last;
}

uint64_t functionAddress(const void* f) { return uint64_t(uintptr_t(f)); }

bool anyFrameIn(const std::vector<uint64_t>& frames, const void* function, uint64_t span) {
    for (uint64_t pc : frames)
        if (pc > functionAddress(function) && pc <= functionAddress(function) + span) return true;
    return false;
}

class RZCrashDwarfUnwindReal : public ::testing::Test {
protected:
    void SetUp() override {
        if (rzcrashtest::UnwindOracle::get() == nullptr) GTEST_SKIP() << "libunwind.so.8 is not installed";
    }
};

TEST_F(RZCrashDwarfUnwindReal, CodeWithoutFrameRecordsMatchesLibunwind) {
    struct Case {
        const char* name;
        Readers readers;
    } cases[] = {
        {"DWARF reader alone", {rzcrash_frame_read_dwarf}},
        {"default order", {rzcrash_frame_read_compact_unwind, rzcrash_frame_read_dwarf,
                           rzcrash_frame_read_frame_pointer}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Walk walk;
        walk.readers = c.readers;
        rzcrash_unwind_target_chain(6, probe, &walk);
        expectSameFrames(walk);
        int inChain = 0;
        for (uint64_t pc : walk.ours)
            if (pc > functionAddress((void*)rzcrash_unwind_target_chain) &&
                pc < functionAddress((void*)rzcrash_unwind_target_chain) + 0x100)
                inChain++;
        EXPECT_EQ(inChain, 7) << "every level of the chain";
    }
}

TEST_F(RZCrashDwarfUnwindReal, QsortComparisonMatchesLibunwind) {
    Walk walk;
    walk.readers = {rzcrash_frame_read_dwarf};
    rzcrash_unwind_target_qsort(probe, &walk);
    expectSameFrames(walk);
    EXPECT_TRUE(anyFrameIn(walk.ours, (void*)rzcrash_unwind_target_qsort, 0x200)) << "qsort's caller is found";
}

TEST_F(RZCrashDwarfUnwindReal, FramePointerWalkAloneLosesTheCallersOfQsort) {
    // What the DWARF reader is for: without it the chain of frame records
    // breaks inside the C library.
    Walk walk;
    walk.readers = {rzcrash_frame_read_frame_pointer};
    rzcrash_unwind_target_qsort(probe, &walk);
    EXPECT_FALSE(anyFrameIn(walk.ours, (void*)rzcrash_unwind_target_qsort, 0x200));
}

// ---- A real crash inside qsort's comparison ----------------------------------------------

volatile uintptr_t gNull = 0;
void crashInComparison(void*) { *reinterpret_cast<volatile int*>(gNull) = 1; }

__attribute__((noinline)) void sortAndCrash() {
    rzcrash_unwind_target_qsort(crashInComparison, nullptr);
    asm volatile("" ::: "memory");
}

TEST(RZCrashDwarfUnwindCrash, CrashInsideQsortComparisonListsEveryFrameWithNames) {
    RZCRASH_SKIP_IN_SANITIZED_BUILDS();
    testsupport::TempHome home;
    auto config = std::make_shared<BITRZCrashReporterConfig>(BITRZCrashReporterConfig::SignalHandlerTypeBSD,
                                                             RZCRASH_SYMBOLICATE_SYMBOL_TABLE);
    BITRZCrashReporter reporter("com.example.unwind", "1", config);
    int status = rzcrashtest::runInChild([&] {
        BITRZCrashReporter child("com.example.unwind", "1", config);
        if (!child.enableCrashReporter()) _exit(90);
        sortAndCrash();
        _exit(91);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << rzcrashtest::describeStatus(status);
    ASSERT_TRUE(reporter.hasPendingCrashReport());
    platform::Bytes bytes = reporter.loadPendingCrashReportData().value_or(platform::Bytes());
    rzcrashtest::DecodedLog log(bytes);
    ASSERT_NE(log.report, nullptr);
    EXPECT_TRUE(log.complete);
    auto crashed = log.crashedThreads();
    ASSERT_EQ(crashed.size(), 1u);
    const auto* thread = crashed[0];

    std::vector<std::string> names;
    std::vector<uint64_t> pcs, starts;
    for (size_t i = 0; i < thread->n_frames; i++) {
        pcs.push_back(thread->frames[i]->pc);
        const auto* symbol = thread->frames[i]->symbol;
        names.push_back(symbol != nullptr && symbol->name != nullptr ? symbol->name : "");
        starts.push_back(symbol != nullptr ? symbol->start_address : 0);
    }
    SCOPED_TRACE(::testing::PrintToString(names));
    ASSERT_GE(names.size(), 6u);
    // The child is a fork: our functions lie where they lie here.
    auto position = [&](const void* function) {
        for (size_t i = 0; i < starts.size(); i++)
            if (starts[i] == functionAddress(function)) return long(i);
        return -1L;
    };
    EXPECT_EQ(position((void*)crashInComparison), 0) << "the crashed frame is named";
    EXPECT_EQ(names[1], "rzcrash_unwind_target_compare");
    long qsort = -1;
    for (size_t i = 2; i < names.size() && qsort < 0; i++)
        if (names[i].find("qsort") != std::string::npos) qsort = long(i);
    ASSERT_GT(qsort, 1) << "the C library's frames are named";
    const auto* libc = log.imageContaining(pcs[size_t(qsort)]);
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(std::string(libc->name).find("libc"), std::string::npos);
    long caller = position((void*)rzcrash_unwind_target_qsort);
    EXPECT_GT(caller, qsort) << "qsort's caller follows it";
    EXPECT_EQ(position((void*)sortAndCrash), caller + 1);
    long mainFrame = -1;
    for (size_t i = 0; i < names.size(); i++)
        if (names[i] == "main") mainFrame = long(i);
    EXPECT_GT(mainFrame, caller) << "the walk reaches main";
}

}  // namespace
