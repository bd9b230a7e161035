// Register sets: generic numbering of the three layouts, the preserved-register
// filter, DWARF mapping, states from a signal's machine context, and the
// capture routine of the calling thread.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <set>
#include <string>

#include "RZCrashReporter/Source/CrashTime/RZCrashThreadState.h"

namespace {

// Checks a register set that is addressed by generic numbers and keeps one validity bit per
// register in valid_regs. stateFor builds an empty state for a processor, and the tests then look
// at naming, storage, the filter for preserved registers, DWARF numbers and copying. On x86_64,
// states are also filled from a signal's machine context and from the running thread. For the
// latter, the capture routine hands its state to recordState, which copies it into a CaptureRecord
// for comparison with what the caller knew about itself.
rzcrash_thread_state stateFor(int32_t cpu) {
    rzcrash_thread_state state;
    EXPECT_EQ(rzcrash_thread_state_init_for_cpu(&state, cpu), 0u);
    return state;
}

// The counts agree with register storage measured in 32-bit words: 21 registers of 8 bytes make
// 42, and 17 of 4 bytes make 17. For arm64, 34 slots of 8 bytes make 68, with the 32-bit cpsr
// padded to a full slot.
TEST(RZCrashThreadState, InitForCpu) {
    struct Case {
        int32_t cpu;
        uint32_t flavor, count, gregSize;
        size_t regCount;
    } cases[] = {
        {RZCRASH_CPU_TYPE_X86_64, 4, 42, 8, 21},
        {RZCRASH_CPU_TYPE_ARM64, 6, 68, 8, 34},
        {RZCRASH_CPU_TYPE_ARM, 9, 17, 4, 17},
    };
    for (const auto& c : cases) {
        rzcrash_thread_state state = stateFor(c.cpu);
        EXPECT_EQ(state.flavor, c.flavor);
        EXPECT_EQ(state.count, c.count);
        EXPECT_EQ(rzcrash_thread_state_greg_size(&state), c.gregSize);
        EXPECT_EQ(rzcrash_thread_state_reg_count(&state), c.regCount);
        EXPECT_EQ(rzcrash_thread_state_stack_direction(&state), uint32_t(RZCRASH_STACK_GROWS_DOWN));
        // A new state claims no register until one is set.
        EXPECT_EQ(state.valid_regs, 0u);
    }
    rzcrash_thread_state state;
    // 32-bit x86 has no layout here and is refused with status 4.
    EXPECT_EQ(rzcrash_thread_state_init_for_cpu(&state, RZCRASH_CPU_TYPE_X86), 4u);
}

// Numbers 0, 1 and 2 are the program counter, frame pointer and stack pointer in every layout, so
// code that walks stacks can use them without knowing the processor. The remaining numbers depend
// on the layout.
TEST(RZCrashThreadState, RegisterNamesByLayout) {
    rzcrash_thread_state x64 = stateFor(RZCRASH_CPU_TYPE_X86_64);
    const char* x64Names[] = {"rip", "rbp", "rsp", "rax", "rbx", "rcx", "rdx", "rdi", "rsi", "r8",  "r9",
                              "r10", "r11", "r12", "r13", "r14", "r15", "rflags", "cs", "fs", "gs"};
    for (uint32_t i = 0; i < 21; i++) EXPECT_STREQ(rzcrash_thread_state_reg_name(&x64, i), x64Names[i]);
    // 21 is the register count, so it is the first number out of range.
    EXPECT_EQ(rzcrash_thread_state_reg_name(&x64, 21), nullptr);

    rzcrash_thread_state a64 = stateFor(RZCRASH_CPU_TYPE_ARM64);
    EXPECT_STREQ(rzcrash_thread_state_reg_name(&a64, 0), "pc");
    EXPECT_STREQ(rzcrash_thread_state_reg_name(&a64, 1), "fp");
    EXPECT_STREQ(rzcrash_thread_state_reg_name(&a64, 3), "x0");
    // On arm64, x0 to x28 follow the three common registers, so xN has number N + 3.
    EXPECT_STREQ(rzcrash_thread_state_reg_name(&a64, 31), "x28");
    EXPECT_STREQ(rzcrash_thread_state_reg_name(&a64, 32), "lr");
    EXPECT_STREQ(rzcrash_thread_state_reg_name(&a64, 33), "cpsr");

    rzcrash_thread_state a32 = stateFor(RZCRASH_CPU_TYPE_ARM);
    EXPECT_STREQ(rzcrash_thread_state_reg_name(&a32, 1), "r7");
    // r7 is the frame pointer and already has number 1. It leaves no gap in the sequence: r6 is 9
    // and r8 is 10.
    EXPECT_STREQ(rzcrash_thread_state_reg_name(&a32, 10), "r8");
    EXPECT_STREQ(rzcrash_thread_state_reg_name(&a32, 15), "lr");
    EXPECT_STREQ(rzcrash_thread_state_reg_name(&a32, 16), "cpsr");
}

TEST(RZCrashThreadState, GenericNumbersReachTheRightStorage) {
    rzcrash_thread_state x64 = stateFor(RZCRASH_CPU_TYPE_X86_64);
    rzcrash_thread_state_set_reg(&x64, RZCRASH_X86_64_RIP, 0x1111);
    rzcrash_thread_state_set_reg(&x64, RZCRASH_X86_64_RBP, 0x2222);
    rzcrash_thread_state_set_reg(&x64, RZCRASH_X86_64_R15, 0x3333);
    EXPECT_EQ(x64.regs.x86_64.rip, 0x1111u);
    EXPECT_EQ(x64.regs.x86_64.rbp, 0x2222u);
    EXPECT_EQ(x64.regs.x86_64.r15, 0x3333u);
    // Setting registers 0, 1 and 16 must mark those three bits and no others.
    EXPECT_EQ(x64.valid_regs, (1u << 0) | (1u << 1) | (1u << 16));

    rzcrash_thread_state a32 = stateFor(RZCRASH_CPU_TYPE_ARM);
    // Stored directly, without a validity bit, so the read below also shows that get_reg returns
    // the storage whether or not the register is marked valid.
    a32.regs.arm32.r[7] = 0x77;
    EXPECT_EQ(rzcrash_thread_state_get_reg(&a32, 1), 0x77u) << "register 1 of a 32-bit state is r7";
    rzcrash_thread_state_set_reg(&a32, 2, 0x1234567887654321ull);
    EXPECT_EQ(a32.regs.arm32.sp, 0x87654321u) << "cut to 32 bits";

    rzcrash_thread_state a64 = stateFor(RZCRASH_CPU_TYPE_ARM64);
    // cpsr is a 32-bit field inside a layout of 64-bit registers. A 64-bit write here would spill
    // 0x12345678 into the padding beside it.
    rzcrash_thread_state_set_reg(&a64, 33, 0x1234567887654321ull);
    EXPECT_TRUE(rzcrash_thread_state_has_reg(&a64, 33));
    EXPECT_EQ(rzcrash_thread_state_get_reg(&a64, 33), 0x87654321u) << "cpsr keeps only its low 32 bits";
    EXPECT_EQ(a64.regs.arm64.pad, 0u) << "the neighbouring padding is untouched";
    rzcrash_thread_state_set_reg(&a64, 32, 0xABCDEF);
    EXPECT_EQ(a64.regs.arm64.lr, 0xABCDEFu);
}

// Which of the layout's registers survive clear_volatile.
std::set<uint32_t> survivors(rzcrash_thread_state state) {
    // The state is a copy, so the caller's is unchanged. With every bit set beforehand, a bit that
    // is missing afterwards can only have been removed by the filter.
    state.valid_regs = ~uint64_t(0);
    rzcrash_thread_state_clear_volatile(&state);
    std::set<uint32_t> kept;
    for (uint32_t r = 0; r < rzcrash_thread_state_reg_count(&state); r++)
        if (rzcrash_thread_state_has_reg(&state, r)) kept.insert(r);
    // Bits beyond the layout are not touched.
    for (uint32_t r = uint32_t(rzcrash_thread_state_reg_count(&state)); r < 64; r++)
        EXPECT_TRUE(rzcrash_thread_state_has_reg(&state, r)) << r;
    return kept;
}

// On arm64 the survivors are fp and 22 to 31, which are x19 to x28. On 32-bit arm they are r7, r4
// to r6, r8, r10 and r11; number 11, which is r9, is dropped. The stack pointer and program
// counter do not survive in any of the three layouts.
TEST(RZCrashThreadState, ClearVolatileKeepsPreservedRegisters) {
    EXPECT_EQ(survivors(stateFor(RZCRASH_CPU_TYPE_X86_64)),
              (std::set<uint32_t>{RZCRASH_X86_64_RBP, RZCRASH_X86_64_RBX, RZCRASH_X86_64_R12, RZCRASH_X86_64_R13,
                                  RZCRASH_X86_64_R14, RZCRASH_X86_64_R15}));
    EXPECT_EQ(survivors(stateFor(RZCRASH_CPU_TYPE_ARM64)),
              (std::set<uint32_t>{1, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}));
    EXPECT_EQ(survivors(stateFor(RZCRASH_CPU_TYPE_ARM)), (std::set<uint32_t>{1, 7, 8, 9, 10, 12, 13}));
}

// DWARF numbers follow neither the generic order nor the usual register order: on x86_64, 1 is rdx
// and not rcx. On arm64, 31 is the stack pointer, generic number 2. Each mapping that is found
// must also lead back to the number it came from.
TEST(RZCrashThreadState, DwarfMapping) {
    struct Case {
        int32_t cpu;
        uint64_t dwarf;
        bool found;
        uint32_t regnum;
    } cases[] = {
        {RZCRASH_CPU_TYPE_X86_64, 0, true, RZCRASH_X86_64_RAX},
        {RZCRASH_CPU_TYPE_X86_64, 1, true, RZCRASH_X86_64_RDX},
        {RZCRASH_CPU_TYPE_X86_64, 3, true, RZCRASH_X86_64_RBX},
        {RZCRASH_CPU_TYPE_X86_64, 6, true, RZCRASH_X86_64_RBP},
        {RZCRASH_CPU_TYPE_X86_64, 7, true, RZCRASH_X86_64_RSP},
        {RZCRASH_CPU_TYPE_X86_64, 15, true, RZCRASH_X86_64_R15},
        {RZCRASH_CPU_TYPE_X86_64, 16, true, RZCRASH_X86_64_RIP},
        {RZCRASH_CPU_TYPE_X86_64, 17, false, 0},
        {RZCRASH_CPU_TYPE_ARM64, 31, true, 2},
        {RZCRASH_CPU_TYPE_ARM64, 29, true, 1},
        {RZCRASH_CPU_TYPE_ARM64, 30, true, 32},
        {RZCRASH_CPU_TYPE_ARM64, 32, false, 0},
        {RZCRASH_CPU_TYPE_ARM, 7, true, 1},
        {RZCRASH_CPU_TYPE_ARM, 15, true, 0},
        {RZCRASH_CPU_TYPE_ARM, 16, false, 0},
    };
    for (const auto& c : cases) {
        rzcrash_thread_state state = stateFor(c.cpu);
        // 999 is no valid register, so a lookup that reports success without storing a result is
        // noticed.
        uint32_t regnum = 999;
        EXPECT_EQ(rzcrash_thread_state_dwarf_to_reg(&state, c.dwarf, &regnum), c.found) << c.cpu << "/" << c.dwarf;
        if (!c.found) continue;
        EXPECT_EQ(regnum, c.regnum) << c.cpu << "/" << c.dwarf;
        uint64_t back = 999;
        EXPECT_TRUE(rzcrash_thread_state_reg_to_dwarf(&state, regnum, &back));
        EXPECT_EQ(back, c.dwarf);
    }
    rzcrash_thread_state a64 = stateFor(RZCRASH_CPU_TYPE_ARM64);
    uint64_t dwarf;
    EXPECT_FALSE(rzcrash_thread_state_reg_to_dwarf(&a64, 0, &dwarf)) << "the arm64 pc has no DWARF number";
}

TEST(RZCrashThreadState, CopyAndClear) {
    rzcrash_thread_state a = stateFor(RZCRASH_CPU_TYPE_X86_64);
    rzcrash_thread_state_set_reg(&a, 5, 55);
    rzcrash_thread_state b;
    rzcrash_thread_state_copy(&b, &a);
    // Compares the whole structure, so the copy must carry the flavor, count and validity bits as
    // well as the values.
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
    rzcrash_thread_state_clear_reg(&b, 5);
    EXPECT_FALSE(rzcrash_thread_state_has_reg(&b, 5));
    EXPECT_EQ(rzcrash_thread_state_get_reg(&b, 5), 55u) << "clearing the bit keeps the value";
    rzcrash_thread_state_set_reg(&b, 7, 1);
    rzcrash_thread_state_clear_all(&b);
    EXPECT_EQ(b.valid_regs, 0u);
    // Clearing the copy must leave the original's bits alone.
    EXPECT_TRUE(rzcrash_thread_state_has_reg(&a, 5));
}

#if defined(__x86_64__)
TEST(RZCrashThreadState, FromMachineContext) {
    ucontext_t uc{};
    greg_t* g = uc.uc_mcontext.gregs;
    g[REG_RIP] = 0x401000;
    g[REG_RSP] = 0x7ffe0000;
    g[REG_RBP] = 0x7ffe0040;
    g[REG_RAX] = 1;
    g[REG_RDX] = 4;
    g[REG_R12] = 12;
    g[REG_EFL] = 0x246;
    // Linux packs three segment registers into one slot, 16 bits each: cs lowest, then gs, then
    // fs. Here the slot holds 0x0000123456780033, and the checks below expect 0x33, 0x5678 and
    // 0x1234.
    g[REG_CSGSFS] = greg_t((uint64_t(0x1234) << 32) | (uint64_t(0x5678) << 16) | 0x33);
    rzcrash_thread_state state;
    rzcrash_thread_state_from_mcontext(&state, &uc.uc_mcontext);
    // All 64 bits are set, including those beyond the 21 registers of this layout.
    EXPECT_EQ(state.valid_regs, ~uint64_t(0));
    EXPECT_EQ(rzcrash_thread_state_get_reg(&state, RZCRASH_REG_IP), 0x401000u);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&state, RZCRASH_REG_SP), 0x7ffe0000u);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&state, RZCRASH_REG_FP), 0x7ffe0040u);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&state, RZCRASH_X86_64_RAX), 1u);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&state, RZCRASH_X86_64_RDX), 4u);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&state, RZCRASH_X86_64_R12), 12u);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&state, RZCRASH_X86_64_RFLAGS), 0x246u);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&state, RZCRASH_X86_64_CS), 0x33u);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&state, RZCRASH_X86_64_GS), 0x5678u);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&state, RZCRASH_X86_64_FS), 0x1234u);

    // After clear_volatile, exactly the registers a callee keeps remain.
    rzcrash_thread_state_clear_volatile(&state);
    EXPECT_TRUE(rzcrash_thread_state_has_reg(&state, RZCRASH_X86_64_R12));
    EXPECT_FALSE(rzcrash_thread_state_has_reg(&state, RZCRASH_X86_64_RIP));
    EXPECT_FALSE(rzcrash_thread_state_has_reg(&state, RZCRASH_X86_64_RAX));
}

// What the capture routine saw, and what the calling function knew itself.
struct CaptureRecord {
    rzcrash_thread_state state;
    // Lets the test tell a callback that ran once from one that was skipped or repeated.
    int calls = 0;
};

rzcrash_status recordState(rzcrash_thread_state* state, void* context) {
    auto* record = static_cast<CaptureRecord*>(context);
    // Copied by value, because the test examines the state after the capture has returned.
    record->state = *state;
    record->calls++;
    // An arbitrary result that the capture routine has to pass back to its caller unchanged.
    return 77;
}

struct CallerFacts {
    uint64_t fp = 0;
    uint64_t spAfterCall = 0;
    rzcrash_status result = 0;
};

// F: calls the capture and notes its own frame pointer, its stack pointer
// right after the call, and its own return address.
__attribute__((noinline)) CallerFacts captureFromHere(CaptureRecord* record) {
    CallerFacts facts;
    facts.result = rzcrash_async_thread_state_current(recordState, record);
    uint64_t sp;
    // Read after the call has returned and popped its return address. The captured stack pointer
    // must equal this value, not the one at entry, which is 8 bytes lower.
    __asm__ volatile("movq %%rsp, %0" : "=r"(sp));
    facts.spAfterCall = sp;
    // Asking for frame address 0 makes the compiler set up a frame pointer in this function, so
    // rbp holds this value during the call.
    facts.fp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return facts;
}

// The captured state must look as if the capture had just returned: the caller's frame pointer,
// the stack pointer after the call, and the return address as pc.
TEST(RZCrashThreadState, CaptureDescribesTheCallerAtTheReturnPoint) {
    CaptureRecord record;
    CallerFacts facts = captureFromHere(&record);
    ASSERT_EQ(record.calls, 1);
    EXPECT_EQ(facts.result, 77u) << "the callback's result is returned";
    const rzcrash_thread_state& s = record.state;
    EXPECT_EQ(s.flavor, uint32_t(RZCRASH_THREAD_STATE_X86_64));
    EXPECT_EQ(s.valid_regs, ~uint64_t(0));
    EXPECT_EQ(rzcrash_thread_state_get_reg(&s, RZCRASH_REG_FP), facts.fp);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&s, RZCRASH_REG_SP), facts.spAfterCall);

    // The pc is the instruction after a call (e8 rel32) to the capture routine.
    uint64_t pc = rzcrash_thread_state_get_reg(&s, RZCRASH_REG_IP);
    // A call with opcode E8 takes 5 bytes, one for the opcode and four for the distance, so it
    // starts 5 bytes before the return address.
    auto* call = reinterpret_cast<const uint8_t*>(pc - 5);
    ASSERT_EQ(call[0], 0xE8);
    int32_t rel;
    // The distance is not aligned, so it is copied out instead of being read through an int
    // pointer. It counts from the end of the instruction, which is why adding it to pc gives the
    // target.
    memcpy(&rel, call + 1, 4);
    EXPECT_EQ(pc + int64_t(rel), reinterpret_cast<uintptr_t>(&rzcrash_async_thread_state_current));

    // rdi held the callback at entry, rsi the context.
    EXPECT_EQ(rzcrash_thread_state_get_reg(&s, RZCRASH_X86_64_RDI), reinterpret_cast<uintptr_t>(&recordState));
    EXPECT_EQ(rzcrash_thread_state_get_reg(&s, RZCRASH_X86_64_RSI), reinterpret_cast<uintptr_t>(&record));
}

// Calls the capture with fixed patterns in rbx, r12 and r15 (and restores
// them, as a callee must).
extern "C" rzcrash_status capture_with_patterns(rzcrash_thread_state_callback callback, void* context);
// The callback and context stay in rdi and rsi, so they reach the capture routine as its own
// arguments. Three pushes plus the return address take 32 bytes, which keeps the stack aligned to
// 16 at the call, as the ABI requires. The pops must run in reverse order, and they leave the
// result in eax alone.
__asm__(
    "    .text\n"
    "    .globl capture_with_patterns\n"
    "    .type capture_with_patterns, @function\n"
    "capture_with_patterns:\n"
    "    pushq %rbx\n"
    "    pushq %r12\n"
    "    pushq %r15\n"
    "    movabsq $0xB0B0B0B0B0B0B0B0, %rbx\n"
    "    movabsq $0x1212121212121212, %r12\n"
    "    movabsq $0x1515151515151515, %r15\n"
    "    call rzcrash_async_thread_state_current@PLT\n"
    "    popq %r15\n"
    "    popq %r12\n"
    "    popq %rbx\n"
    "    ret\n"
    "    .size capture_with_patterns, .-capture_with_patterns\n");

// A different pattern in each register exposes values that were swapped as well as values
// overwritten before they were stored.
TEST(RZCrashThreadState, CaptureStoresEveryRegisterAsAtEntry) {
    CaptureRecord record;
    EXPECT_EQ(capture_with_patterns(recordState, &record), 77u);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&record.state, RZCRASH_X86_64_RBX), 0xB0B0B0B0B0B0B0B0ull);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&record.state, RZCRASH_X86_64_R12), 0x1212121212121212ull);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&record.state, RZCRASH_X86_64_R15), 0x1515151515151515ull);
    // No frame of its own: the helper's pc is the instruction after its call.
    uint64_t pc = rzcrash_thread_state_get_reg(&record.state, RZCRASH_REG_IP);
    EXPECT_GT(pc, reinterpret_cast<uintptr_t>(&capture_with_patterns));
    // The pushes take 5 bytes, the three moves 30 and the call 5, so the return address lies 40
    // bytes into the helper, within the limit of 64.
    EXPECT_LT(pc, reinterpret_cast<uintptr_t>(&capture_with_patterns) + 64);
}
#endif

}  // namespace
