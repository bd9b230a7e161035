// The DWARF frame reader: real stacks of this process (code without frame
// records, the C library's qsort) walked frame by frame and compared with
// libunwind; a real crash inside qsort's comparison; and hand-built call
// frame programs for the rules and their failures.
#include "RZCrashReporter/Source/CrashTime/RZCrashDwarfUnwind.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashFrameCursor.h"
#include "RZCrashReporter/Source/Mach/RZCrashCompactUnwind.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RZCrashLogTestSupport.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashSymbolLookup.h"
#include "RZCrashUnwindTargets.h"
#include "support/TestSupport.h"

namespace {

using Readers = std::vector<rzcrash_frame_reader>;

// Travels as the context pointer through the unwind targets into walkHere, which fills in
// everything but the readers. The captured pc in start is what lines up the two lists.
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
    // The step is taken before the size is checked, so a walk cut off at 512 frames leaves with
    // RZCRASH_FRAME_OK; another value in last is the reason the cursor itself ended.
    while ((status = rzcrash_frame_cursor_next_with_readers(&cursor, walk->readers.data(), walk->readers.size())) ==
               RZCRASH_FRAME_OK &&
           walk->ours.size() < 512) {
        uint64_t pc = 0;
        rzcrash_frame_cursor_get_reg(&cursor, RZCRASH_REG_IP, &pc);
        walk->ours.push_back(pc);
    }
    walk->last = status;
    rzcrash_frame_cursor_free(&cursor);
    // Has to be taken inside this callback, while the frames just walked are still on the stack.
    walk->oracle = rzcrashtest::UnwindOracle::get()->backtrace();
    return RZCRASH_STATUS_OK;
}

void probe(void* context) { rzcrash_async_thread_state_current(walkHere, context); }

// libunwind's frames from our first frame on must be ours, one for one.
void expectSameFrames(const Walk& walk) {
    // libunwind starts deeper, below the captured frame, so its frames are dropped until the
    // captured pc turns up. A fatal assertion leaves just this helper; the calling test goes on
    // after it.
    size_t from = 0;
    while (from < walk.oracle.size() && walk.oracle[from] != walk.start) from++;
    ASSERT_LT(from, walk.oracle.size()) << "libunwind passes through the captured frame";
    std::vector<uint64_t> expected(walk.oracle.begin() + long(from), walk.oracle.end());
    // Keeps two nearly empty lists from passing as a match.
    ASSERT_GE(expected.size(), 5u);
    EXPECT_EQ(walk.ours, expected) << "frame by frame; our walk ended with " << walk.last;
}

uint64_t functionAddress(const void* f) { return uint64_t(uintptr_t(f)); }

// The pcs of callers are return addresses, which lie behind a call: the function's first byte is
// therefore excluded and the end of the span included. The span is the caller's estimate of the
// code size.
bool anyFrameIn(const std::vector<uint64_t>& frames, const void* function, uint64_t span) {
    for (uint64_t pc : frames)
        if (pc > functionAddress(function) && pc <= functionAddress(function) + span) return true;
    return false;
}

class RZCrashDwarfUnwindReal : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so walkHere can use the oracle without
    // checking it for null.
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
        // The levels of the chain share one function, so they are counted by address. The depth of
        // 6 passed above must give 7 frames, one more than the argument.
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
    // With a single reader in the list, no other one can cover for a frame it fails to step
    // through.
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
// The address comes from a volatile variable so that the compiler cannot see a store to null and
// drop or replace it; the store has to be executed and fault.
void crashInComparison(void*) { *reinterpret_cast<volatile int*>(gNull) = 1; }

__attribute__((noinline)) void sortAndCrash() {
    rzcrash_unwind_target_qsort(crashInComparison, nullptr);
    // Work after the call keeps it from becoming a tail call, which would remove this function's
    // frame. Together with noinline this lets the test expect sortAndCrash directly after qsort's
    // caller.
    asm volatile("" ::: "memory");
}

TEST(RZCrashDwarfUnwindCrash, CrashInsideQsortComparisonListsEveryFrameWithNames) {
    RZCRASH_SKIP_IN_SANITIZED_BUILDS();
    testsupport::TempHome home;
    auto config = std::make_shared<BITRZCrashReporterConfig>(BITRZCrashReporterConfig::SignalHandlerTypeBSD,
                                                             RZCRASH_SYMBOLICATE_SYMBOL_TABLE);
    // This reporter is never enabled. It has the same identifiers as the child's and serves to
    // read the report the child leaves behind.
    BITRZCrashReporter reporter("com.example.unwind", "1", config);
    int status = rzcrashtest::runInChild([&] {
        BITRZCrashReporter child("com.example.unwind", "1", config);
        // 90 stands for a reporter that did not start, 91 for a crash that did not happen; both
        // fail the signal check below. _exit skips the exit handlers inherited from the parent
        // process.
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
    // All three lists are indexed by frame number, so a frame without a symbol still gets an
    // entry: an empty name and a start of 0.
    std::vector<uint64_t> pcs, starts;
    for (size_t i = 0; i < thread->n_frames; i++) {
        pcs.push_back(thread->frames[i]->pc);
        const auto* symbol = thread->frames[i]->symbol;
        names.push_back(symbol != nullptr && symbol->name != nullptr ? symbol->name : "");
        starts.push_back(symbol != nullptr ? symbol->start_address : 0);
    }
    SCOPED_TRACE(::testing::PrintToString(names));
    // Has to come before names[1] is read. Six is the least that holds the crash, the comparison,
    // one C library frame, qsort's caller, sortAndCrash and main.
    ASSERT_GE(names.size(), 6u);
    // The child is a fork: our functions lie where they lie here.
    auto position = [&](const void* function) {
        // Compares the start address of the symbol, which avoids spelling out mangled names; -1
        // means the function is not in the trace.
        for (size_t i = 0; i < starts.size(); i++)
            if (starts[i] == functionAddress(function)) return long(i);
        return -1L;
    };
    EXPECT_EQ(position((void*)crashInComparison), 0) << "the crashed frame is named";
    EXPECT_EQ(names[1], "rzcrash_unwind_target_compare");
    long qsort = -1;
    // Begins behind the crash and the comparison. Our own rzcrash_unwind_target_qsort contains
    // "qsort" too, so a match alone proves little; the image check below and the caller lying
    // further out show that it is the C library's frame.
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


// ---- Call frame programs and their rules (64-bit ARM numbering) ----------------------------

struct Program {
    std::vector<uint8_t> bytes;
    rzcrash_task task{};
    rzcrash_task_memory mobj{};
    rzcrash_dwarf_cie_info cie{};
    // The task, the memory object and base() all refer to the vector's buffer, so it gets its
    // final size before they are set up and must not be resized afterwards.
    explicit Program(std::vector<uint8_t> b) : bytes(std::move(b)) {
        bytes.resize(bytes.size() + 8, 0);  // room so that an empty program has a view
        rzcrash_task_init_bytes(&task, bytes.data(), bytes.size());
        rzcrash_task_memory_init(&mobj, &task, base(), bytes.size(), true);
        // With these factors an advance of 1 moves the location by 4 bytes and an offset operand
        // of 1 means -8. In this numbering 30 is lr, 29 fp and 31 sp.
        cie.code_alignment_factor = 4;
        cie.data_alignment_factor = -8;
        cie.return_address_register = 30;
    }
    uint64_t base() const { return uint64_t(uintptr_t(bytes.data())); }
    rzcrash_status run(rzcrash_dwarf_cfa_state* state, uint64_t pc, size_t length) {
        // The program's location starts at 0x1000, so pcs passed by the tests are meant relative
        // to that.
        return rzcrash_dwarf_cfa_program_eval(state, &mobj, pc, 0x1000, &cie, nullptr, &rzcrash_byte_order_host,
                                              true, base(), 0, length);
    }
    rzcrash_status run(rzcrash_dwarf_cfa_state* state, uint64_t pc = 0) {
        // Leaves out the 8 bytes of padding. Otherwise their zeros would serve as missing
        // operands, and a cut-off program such as 0x0C 0x1F would look complete.
        return run(state, pc, bytes.size() - 8);
    }
};

// Each rule names a new register, so n is the number of table entries needed. The register takes
// two ULEB128 bytes even when one would do: 100 becomes 0xE4 0x00.
std::vector<uint8_t> manyRules(int n) {
    std::vector<uint8_t> out;
    for (int r = 0; r < n; r++) {
        out.push_back(0x08);  // same_value r
        out.push_back(uint8_t(0x80 | (r & 0x7F)));
        out.push_back(uint8_t(r >> 7));
    }
    return out;
}

TEST(RZCrashDwarfCfaProgram, Statuses) {
    // Five saved states and 100 rules fit, one more of either is refused. The oversized register
    // operand is 0x10 << 28 = 2^32, the first value beyond 32 bits. The last block claims five
    // bytes and has one.
    struct Case {
        const char* name;
        std::vector<uint8_t> program;
        rzcrash_status status;
    } cases[] = {
        {"def_cfa_register before def_cfa", {0x0D, 0x1F}, RZCRASH_STATUS_INVALID_ARGUMENT},
        {"def_cfa_offset before def_cfa", {0x0E, 0x10}, RZCRASH_STATUS_INVALID_ARGUMENT},
        {"vendor extension 0x2E", {0x2E, 0x10}, RZCRASH_STATUS_NOT_SUPPORTED},
        {"six remember_state", {0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A}, RZCRASH_STATUS_NO_MEMORY},
        {"five remember_state", {0x0A, 0x0A, 0x0A, 0x0A, 0x0A}, 0},
        {"restore_state at level 0", {0x0B}, RZCRASH_STATUS_INVALID_ARGUMENT},
        {"100 distinct rules", manyRules(100), 0},
        {"101 distinct rules", manyRules(101), RZCRASH_STATUS_NO_MEMORY},
        {"register operand beyond 32 bits", {0x08, 0x80, 0x80, 0x80, 0x80, 0x10}, RZCRASH_STATUS_NOT_SUPPORTED},
        {"operand past the end", {0x0C, 0x1F}, RZCRASH_STATUS_INVALID_ARGUMENT},
        {"block past the end", {0x0F, 0x05, 0x30}, RZCRASH_STATUS_INVALID_ARGUMENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program p(c.program);
        rzcrash_dwarf_cfa_state state;
        // A new state for each case, since rules and remembered states left from one program would
        // count towards the limits of the next.
        rzcrash_dwarf_cfa_state_init(&state);
        EXPECT_EQ(p.run(&state), c.status);
    }
}

TEST(RZCrashDwarfCfaProgram, RememberRestoreAndAdvance) {
    // def_cfa sp+16; remember; def_cfa_offset 32; restore; advance 1 (4 bytes); def_cfa_offset 48
    Program p({0x0C, 0x1F, 0x10, 0x0A, 0x0E, 0x20, 0x0B, 0x41, 0x0E, 0x30});
    rzcrash_dwarf_cfa_state state;
    rzcrash_dwarf_cfa_state_init(&state);
    // The advance moves the location from 0x1000 to 0x1004, which is beyond 0x1003, so the final
    // def_cfa_offset is not reached and the restored 16 stands.
    ASSERT_EQ(p.run(&state, 0x1003), 0u);
    EXPECT_EQ(rzcrash_dwarf_cfa_state_get_cfa(&state).offset, 16u) << "restore_state gives the offset back; "
                                                                       "the advance past the pc stops the program";
    // A program changes the state it is given, so the second run needs a fresh one.
    rzcrash_dwarf_cfa_state_init(&state);
    ASSERT_EQ(p.run(&state, 0x1004), 0u);
    EXPECT_EQ(rzcrash_dwarf_cfa_state_get_cfa(&state).offset, 48u) << "at the new location the rules apply";
}

TEST(RZCrashDwarfCfaProgram, RestoreGoesBackToTheCieRules) {
    Program cie({0x0C, 0x1F, 0x00, 0x9E, 0x01});  // def_cfa sp+0; offset lr at cfa-8
    Program fde({0x9E, 0x04, 0xDE, 0x07, 0x1D});  // offset lr at cfa-32; restore lr; undefined x29
    rzcrash_dwarf_cfa_state state;
    rzcrash_dwarf_cfa_state_init(&state);
    // Both programs run on the same state, the CIE's first: its rules are the ones a restore in
    // the FDE's program returns to.
    ASSERT_EQ(cie.run(&state), 0u);
    // Gives x29 a rule that the FDE's undefined instruction can take away.
    rzcrash_dwarf_cfa_state_set_rule(&state, 29, RZCRASH_DWARF_RULE_SAME_VALUE, 0);
    ASSERT_EQ(fde.run(&state), 0u);
    uint32_t type;
    uint64_t value;
    ASSERT_TRUE(rzcrash_dwarf_cfa_state_get_rule(&state, 30, &type, &value));
    EXPECT_EQ(type, uint32_t(RZCRASH_DWARF_RULE_OFFSET));
    // 1 * -8 from the CIE, not the 4 * -8 = -32 that the FDE set before its restore. The signed
    // offset is kept in an unsigned value, hence the cast.
    EXPECT_EQ(int64_t(value), -8);
    // An undefined register is kept as the absence of a rule: the lookup fails, and the count
    // below falls to the one rule for lr.
    EXPECT_FALSE(rzcrash_dwarf_cfa_state_get_rule(&state, 29, &type, &value));
    EXPECT_EQ(rzcrash_dwarf_cfa_state_rule_count(&state), 1u);
}

// A callee's frame whose sp points at its own stack array, with a distinct value in each word to
// show which one was loaded. The state holds the array's address, so the object must stay where it
// was built.
struct Arm64Frame {
    uint64_t stack[8] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888};
    rzcrash_thread_state state{};
    Arm64Frame() {
        rzcrash_thread_state_init_for_cpu(&state, RZCRASH_CPU_TYPE_ARM64);
        rzcrash_thread_state_set_reg(&state, RZCRASH_REG_IP, 0x1010);
        rzcrash_thread_state_set_reg(&state, RZCRASH_REG_SP, sp());
        rzcrash_thread_state_set_reg(&state, RZCRASH_REG_FP, 0xF0F0);
        // The thread state numbers registers differently from the DWARF columns in the programs:
        // lr is 32 here and 30 there, x19 is 22 here and 19 there.
        rzcrash_thread_state_set_reg(&state, 32, 0x1A1A);  // lr
        rzcrash_thread_state_set_reg(&state, 22, 0x1919);  // x19
        rzcrash_thread_state_set_reg(&state, 3, 0x0000);   // x0
    }
    uint64_t sp() const { return uint64_t(uintptr_t(&stack[0])); }
};

TEST(RZCrashDwarfCfaProgram, ApplyRestoresTheCallersRegisters) {
    // def_cfa sp+16; offset x30 (lr) at cfa-8; offset x29 (fp) at cfa-16
    Program p({0x0C, 0x1F, 0x10, 0x9E, 0x01, 0x9D, 0x02});
    rzcrash_dwarf_cfa_state state;
    rzcrash_dwarf_cfa_state_init(&state);
    ASSERT_EQ(p.run(&state), 0u);
    Arm64Frame f;
    rzcrash_thread_state caller;
    // The CFA is sp + 16 and becomes the caller's sp; cfa - 8 is stack[1] and cfa - 16 is
    // stack[0]. The array is memory of this process, so it is read through the process's own task.
    ASSERT_EQ(rzcrash_dwarf_cfa_state_apply(&state, rzcrash_task_self(), &p.cie, &f.state, &rzcrash_byte_order_host,
                                            &caller),
              0u);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, RZCRASH_REG_SP), f.sp() + 16);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, 32), 0x2222u) << "lr from cfa-8";
    EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, RZCRASH_REG_IP), 0x2222u) << "and the pc with it";
    EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, RZCRASH_REG_FP), 0x1111u) << "fp from cfa-16";
    EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, 22), 0x1919u) << "preserved registers stay";
    // The callee had x0 set, to 0, so the check asks whether the register is present; its value
    // could not tell "dropped" from "zero".
    EXPECT_FALSE(rzcrash_thread_state_has_reg(&caller, 3)) << "volatile registers are gone";
}

TEST(RZCrashDwarfCfaProgram, ApplyCases) {
    // Column 64 (0x40), saved at cfa - 8, has no register in the thread state, so it is refused
    // unless it is the return column, where stack[1] supplies the pc. Register 1 is never set by
    // Arm64Frame. 0x8F 0x08 makes the CFA sp + 8, so cfa - 8 is stack[0]. 0x38 0x1C subtracts 8
    // from the CFA, which the expression finds on its stack, and the rule loads from the result; a
    // val_expression takes the result itself.
    struct Case {
        const char* name;
        std::vector<uint8_t> program;
        uint64_t returnRegister;
        rzcrash_status status;
        uint64_t pc;
    } cases[] = {
        {"no pc rule: the pc comes from lr", {0x0C, 0x1F, 0x10}, 30, 0, 0x1A1A},
        {"a column without generic register", {0x0C, 0x1F, 0x10, 0x05, 0x40, 0x01}, 30,
         RZCRASH_STATUS_INVALID_ARGUMENT, 0},
        {"that column as the return address column", {0x0C, 0x1F, 0x10, 0x05, 0x40, 0x01}, 64, 0, 0x2222},
        {"undefined CFA", {0x9E, 0x01}, 30, RZCRASH_STATUS_INVALID_ARGUMENT, 0},
        {"CFA from a register without a value", {0x0C, 0x01, 0x10}, 30, RZCRASH_STATUS_NOT_FOUND, 0},
        {"CFA by expression (breg31 + 8)", {0x0F, 0x02, 0x8F, 0x08, 0x9E, 0x01}, 30, 0, 0x1111},
        {"val_offset", {0x0C, 0x1F, 0x10, 0x14, 0x1E, 0x01}, 30, 0, 0},
        {"register rule", {0x0C, 0x1F, 0x10, 0x09, 0x1E, 0x13}, 30, 0, 0x1919},
        {"expression rule (cfa - 8)", {0x0C, 0x1F, 0x10, 0x10, 0x1E, 0x02, 0x38, 0x1C}, 30, 0, 0x2222},
        {"val_expression rule", {0x0C, 0x1F, 0x10, 0x16, 0x1E, 0x01, 0x30}, 30, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program p(c.program);
        p.cie.return_address_register = c.returnRegister;
        rzcrash_dwarf_cfa_state state;
        rzcrash_dwarf_cfa_state_init(&state);
        // Each program in the table evaluates without error; the failures expected are those of
        // the apply step.
        ASSERT_EQ(p.run(&state), 0u);
        Arm64Frame f;
        rzcrash_thread_state caller;
        rzcrash_status status = rzcrash_dwarf_cfa_state_apply(&state, rzcrash_task_self(), &p.cie, &f.state,
                                                              &rzcrash_byte_order_host, &caller);
        EXPECT_EQ(status, c.status);
        // After a failure there are no caller registers to compare.
        if (status != 0 || c.status != 0) continue;
        uint64_t expected = c.pc;
        // val_offset yields the address cfa - 8 itself, not the word stored there. It depends on
        // where the frame lies, so the table cannot hold it.
        if (std::string(c.name) == "val_offset") expected = f.sp() + 16 - 8;
        if (std::string(c.name) == "val_expression rule") expected = 0;
        EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, RZCRASH_REG_IP), expected);
    }
}

}  // namespace

namespace {

// ---- .eh_frame_hdr of a loaded image, hand-built --------------------------------------------

// One page: the header at 0, .eh_frame at 0x100 (a zR CIE and one FDE for
// [page + 0x800, page + 0x840)), described by a fake image record.
struct HeaderPage {
    // The image record and the pc-relative fields describe this very array, so the object must not
    // be copied or moved once built.
    alignas(4096) uint8_t bytes[4096] = {};
    rzcrash_image image{};
    uint64_t base() const { return uint64_t(uintptr_t(bytes)); }
    void put32(size_t at, uint32_t v) { std::memcpy(bytes + at, &v, 4); }
    HeaderPage(uint8_t version, uint32_t count, int32_t fdeOffset) {
        bytes[0] = version;
        bytes[1] = 0x1B;  // .eh_frame pointer: pc-relative signed 4 bytes
        bytes[2] = 0x03;  // count: unsigned 4 bytes
        bytes[3] = 0x3B;  // table: data-relative signed 4 bytes
        // Counted from the field itself, at offset 4: 4 + 0xFC = 0x100.
        put32(4, uint32_t(0x100 - 4));
        put32(8, count);
        // Table values count from the start of the header, so 0x800 means page + 0x800. An entry
        // is two 4-byte values, the start of the code and its FDE.
        put32(12, 0x800);  // first entry: location, FDE
        put32(16, uint32_t(fdeOffset));
        // CIE at 0x100: length 16, id 0, version 1, "zR", caf 1, daf -8, ra 16, 1, 0x1B, def_cfa rsp+8, nop
        const uint8_t cie[] = {16, 0, 0, 0, 0, 0, 0, 0, 1, 'z', 'R', 0, 1, 0x78, 16, 1, 0x1B, 0x0C, 7, 8};
        // 4 bytes of length and 16 of body, which is why the FDE follows at 0x114.
        std::memcpy(bytes + 0x100, cie, sizeof cie);
        // FDE at 0x114: length 16, CIE pointer, pc start (pc-relative), range 0x40, aug 0, offset rip
        put32(0x114, 16);
        // The distance back from this field to the CIE, 0x18.
        put32(0x118, 0x118 - 0x100);
        // Relative to this field's own address: 0x11C + 0x6E4 = 0x800.
        put32(0x11C, uint32_t(0x800 - 0x11C));
        put32(0x120, 0x40);
        bytes[0x124] = 0;
        // Saves column 16 at cfa - 8; the zero after it is a nop that fills the record up to its
        // length of 16.
        bytes[0x125] = 0x90;
        bytes[0x126] = 0x01;
        bytes[0x127] = 0;
        image.header_address = base();
        image.size = sizeof bytes;
        image.cpu_type = RZCRASH_CPU_TYPE_X86_64;
        image.eh_frame_hdr_address = base();
        // The header ends where .eh_frame begins. After its first 12 bytes there is room for 30
        // entries of 8 bytes, whatever the count field claims.
        image.eh_frame_hdr_size = 0x100;
        image.segment_count = 1;
        image.segments[0] = {base(), sizeof bytes, 5};
    }
};

TEST(RZCrashDwarfElfHeader, FindsFdesThroughTheTableAndRefusesBadOnes) {
    // 0x840 and 0x7FF fail at different stages: for 0x840 the table still leads to the entry at
    // 0x800 and the FDE's own range rejects it, while for 0x7FF no entry starts at or below the
    // pc.
    struct Case {
        const char* name;
        uint8_t version;
        uint32_t count;
        int32_t fdeOffset;
        uint64_t pc;
        rzcrash_status status;
    } cases[] = {
        {"the covered pc", 1, 1, 0x114, 0x83F, 0},
        {"past the FDE's range", 1, 1, 0x114, 0x840, RZCRASH_STATUS_NOT_FOUND},
        {"before the first entry", 1, 1, 0x114, 0x7FF, RZCRASH_STATUS_NOT_FOUND},
        // Only the entries inside the header are searched; here they are zeros.
        {"a count larger than the header", 1, 0x10000000, 0x114, 0x810, RZCRASH_STATUS_INVALID_ARGUMENT},
        {"an FDE outside the section", 1, 1, -0x1000, 0x810, RZCRASH_STATUS_INVALID_ARGUMENT},
        {"an unknown version", 2, 1, 0x114, 0x810, RZCRASH_STATUS_INVALID_ARGUMENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = std::make_unique<HeaderPage>(c.version, c.count, c.fdeOffset);
        rzcrash_task_memory section;
        rzcrash_dwarf_fde_info fde;
        rzcrash_status status =
            rzcrash_dwarf_find_elf_fde(rzcrash_task_self(), &page->image, page->base() + c.pc, &section, &fde);
        EXPECT_EQ(status, c.status);
        if (status != 0) continue;
        EXPECT_EQ(fde.pc_start, page->base() + 0x800);
        rzcrash_thread_state frame, caller;
        rzcrash_thread_state_init_for_cpu(&frame, RZCRASH_CPU_TYPE_X86_64);
        // The CIE's rule puts the CFA at rsp + 8, so the return address at cfa - 8 is stack[0],
        // and the caller's rsp ends up one word higher.
        uint64_t stack[2] = {0x123456, 0};
        rzcrash_thread_state_set_reg(&frame, RZCRASH_REG_IP, page->base() + c.pc);
        rzcrash_thread_state_set_reg(&frame, RZCRASH_REG_SP, uint64_t(uintptr_t(stack)));
        EXPECT_EQ(rzcrash_dwarf_unwind_fde(rzcrash_task_self(), &section, &rzcrash_byte_order_host, true, &fde,
                                           page->base() + c.pc, &frame, &caller),
                  uint32_t(RZCRASH_FRAME_OK));
        EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, RZCRASH_REG_IP), 0x123456u);
        EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, RZCRASH_REG_SP), uint64_t(uintptr_t(stack)) + 8);
        rzcrash_task_memory_free(&section);
    }
}

}  // namespace
