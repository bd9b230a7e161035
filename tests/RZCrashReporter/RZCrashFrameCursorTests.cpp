// The frame cursor and the frame-pointer reader: synthetic stacks in a byte
// task for the edge cases, and real walks of the calling thread and of a
// suspended thread.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "RZCrashReporter/Source/CrashTime/RZCrashFrameCursor.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreads.h"
#include "RZCrashReporter/Source/TestSupport/RZCrashFrameTestSupport.h"
#include "RZCrashSuspendTestSupport.h"

namespace {

// A fake stack: 64 words; frame records are written where the test says.
struct FakeStack {
    // The words start as zeros, so a record that a test does not write reads as a saved frame
    // pointer of 0.
    uint64_t words[64] = {};
    rzcrash_task task{};
    FakeStack() { rzcrash_task_init_bytes(&task, words, sizeof words); }
    // Fake frame pointers are the real addresses of the words, 8 bytes apart: at(10) is 48 bytes
    // above at(4). The byte task is read by these same addresses.
    uint64_t at(size_t index) const { return reinterpret_cast<uintptr_t>(&words[index]); }
    // A frame record is two adjacent words, the caller's frame pointer and then the return
    // address. Record 4 fills words 4 and 5, so the index must not exceed 62; nothing checks it.
    void record(size_t index, uint64_t callerFp, uint64_t returnAddress) {
        words[index] = callerFp;
        words[index + 1] = returnAddress;
    }
};

// Sets just the three registers a walk starts from. With an fp of 0 the sp wraps round to 2^64 -
// 16, which is harmless where the reader stops at the zero frame pointer.
rzcrash_thread_state x64State(uint64_t pc, uint64_t fp) {
    rzcrash_thread_state state;
    rzcrash_thread_state_init_for_cpu(&state, RZCRASH_CPU_TYPE_X86_64);
    rzcrash_thread_state_set_reg(&state, RZCRASH_REG_IP, pc);
    rzcrash_thread_state_set_reg(&state, RZCRASH_REG_FP, fp);
    rzcrash_thread_state_set_reg(&state, RZCRASH_REG_SP, fp - 16);
    return state;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the read fails,
// the caller gets 0 and the test carries on as failed.
uint64_t pcOf(const rzcrash_frame_cursor& cursor) {
    uint64_t pc = 0;
    EXPECT_EQ(rzcrash_frame_cursor_get_reg(&cursor, RZCRASH_REG_IP, &pc), 0u);
    return pc;
}

TEST(RZCrashFrameCursor, StatusMessages) {
    // The position in this table is the status number, which the tests below compare as bare
    // literals: 2 is no frames, 3 a corrupted frame, 4 not supported and 5 an invalid argument.
    // Index 8 lies past the last known status and checks the fallback text.
    const char* texts[] = {"No error",        "Unknown error",  "No frames are available", "Corrupted frame",
                           "Operation not supported", "Invalid argument", "Internal error", "Invalid register",
                           "Unhandled error code"};
    for (uint32_t i = 0; i < 9; i++) EXPECT_STREQ(rzcrash_frame_status_message(i), texts[i]);
}

// A global, because a reader is a plain function with no context argument. A test that checks the
// count must reset it first.
int readerCalls = 0;
rzcrash_frame_status countingReader(const rzcrash_task*, rzcrash_image_list*, const rzcrash_thread_state*,
                                    const rzcrash_thread_state*, rzcrash_thread_state*) {
    // Fails without writing the next state, so the cursor has to try the following reader or
    // report this status.
    readerCalls++;
    return RZCRASH_FRAME_NOT_SUPPORTED;
}

TEST(RZCrashFrameCursor, FirstStepEntersTheInitialRegisters) {
    FakeStack stack;
    rzcrash_thread_state state = x64State(0x401000, stack.at(4));
    rzcrash_frame_cursor cursor;
    ASSERT_EQ(rzcrash_frame_cursor_init(&cursor, &stack.task, &state, nullptr), 0u);
    readerCalls = 0;
    const rzcrash_frame_reader readers[] = {countingReader};
    // The first step takes the state given to init as frame 1, so the reader is passed in but must
    // not run. From the second step on, a reader is needed.
    EXPECT_EQ(rzcrash_frame_cursor_next_with_readers(&cursor, readers, 1), 0u);
    EXPECT_EQ(readerCalls, 0);
    EXPECT_EQ(cursor.depth, 1u);
    EXPECT_EQ(pcOf(cursor), 0x401000u);
    uint64_t sp = 0;
    EXPECT_EQ(rzcrash_frame_cursor_get_reg(&cursor, RZCRASH_REG_SP, &sp), 0u);

    EXPECT_EQ(rzcrash_frame_cursor_next_with_readers(&cursor, readers, 0), 5u) << "no readers";
    EXPECT_EQ(rzcrash_frame_cursor_next_with_readers(&cursor, readers, 1), 4u) << "the last reader's status";
    EXPECT_EQ(readerCalls, 1);
    EXPECT_EQ(cursor.depth, 1u) << "a failed step changes nothing";
    EXPECT_EQ(pcOf(cursor), 0x401000u);
    EXPECT_EQ(rzcrash_frame_cursor_get_regcount(&cursor), 21u);
    EXPECT_STREQ(rzcrash_frame_cursor_get_regname(&cursor, 0), "rip");
    rzcrash_frame_cursor_free(&cursor);
}

TEST(RZCrashFrameCursor, FollowsFrameRecordsToTheEnd) {
    FakeStack stack;
    // Two linked records: the initial frame pointer leads to record 4, which leads to record 10,
    // whose saved frame pointer of 0 closes the chain. With the initial registers that makes three
    // frames.
    stack.record(4, stack.at(10), 0x401111);
    stack.record(10, 0, 0x402222);
    rzcrash_thread_state state = x64State(0x400500, stack.at(4));
    rzcrash_frame_cursor cursor;
    rzcrash_frame_cursor_init(&cursor, &stack.task, &state, nullptr);
    ASSERT_EQ(rzcrash_frame_cursor_next(&cursor), 0u);
    EXPECT_EQ(pcOf(cursor), 0x400500u);
    ASSERT_EQ(rzcrash_frame_cursor_next(&cursor), 0u);
    EXPECT_EQ(pcOf(cursor), 0x401111u);
    uint64_t value;
    // A frame record holds just a frame pointer and a return address, so other registers are
    // unknown in a caller's frame. Asking for one gives status 4 instead of a stale value from the
    // inner frame.
    EXPECT_EQ(rzcrash_frame_cursor_get_reg(&cursor, RZCRASH_REG_SP, &value), 4u) << "the sp is not restored";
    EXPECT_EQ(rzcrash_frame_cursor_get_reg(&cursor, RZCRASH_X86_64_RBX, &value), 4u);
    ASSERT_EQ(rzcrash_frame_cursor_next(&cursor), 0u);
    EXPECT_EQ(pcOf(cursor), 0x402222u);
    EXPECT_EQ(rzcrash_frame_cursor_next(&cursor), 2u) << "a saved frame pointer of 0 ends the stack";
    // Depth counts the steps that succeeded: the initial frame and two records. The failed fourth
    // step leaves it at 3.
    EXPECT_EQ(cursor.depth, 3u);
}

TEST(RZCrashFrameCursor, FrameRecordsMustClimbTheStack) {
    FakeStack stack;
    stack.record(20, stack.at(10), 0x401111);  // the caller's record lies below
    stack.record(10, stack.at(30), 0x402222);
    rzcrash_thread_state state = x64State(0x400500, stack.at(20));
    rzcrash_frame_cursor cursor;
    rzcrash_frame_cursor_init(&cursor, &stack.task, &state, nullptr);
    ASSERT_EQ(rzcrash_frame_cursor_next(&cursor), 0u);
    ASSERT_EQ(rzcrash_frame_cursor_next(&cursor), 0u);
    // The step that read record 20 succeeded and handed on at(10) as the frame pointer. The order
    // is checked when the next step starts from that value: at(10) is below at(20), so it is
    // refused although record 10 itself is readable.
    EXPECT_EQ(rzcrash_frame_cursor_next(&cursor), 3u);

    // A stack that grows up wants the opposite.
    rzcrash_thread_state up = x64State(0x400500, stack.at(20));
    // The same records now get one step further. Going from 20 down to 10 is accepted and yields
    // 0x402222, and the jump from 10 up to 30 is what fails.
    up.stack_direction = RZCRASH_STACK_GROWS_UP;
    rzcrash_frame_cursor_init(&cursor, &stack.task, &up, nullptr);
    ASSERT_EQ(rzcrash_frame_cursor_next(&cursor), 0u);
    ASSERT_EQ(rzcrash_frame_cursor_next(&cursor), 0u);
    ASSERT_EQ(rzcrash_frame_cursor_next(&cursor), 0u) << "record 10 lies below 20: fine for an upward stack";
    EXPECT_EQ(rzcrash_frame_cursor_next(&cursor), 3u) << "record 30 lies above 10: against an upward stack";
}

TEST(RZCrashFrameCursor, FramePointerReaderFailures) {
    FakeStack stack;
    rzcrash_thread_state next;
    rzcrash_thread_state noFp;
    // No frame pointer is set here, which differs from one set to 0: a missing register is a
    // corrupted frame (3), while a zero value is the normal end of a stack (2).
    rzcrash_thread_state_init_for_cpu(&noFp, RZCRASH_CPU_TYPE_X86_64);
    EXPECT_EQ(rzcrash_frame_read_frame_pointer(&stack.task, nullptr, &noFp, nullptr, &next), 3u);
    rzcrash_thread_state zero = x64State(0x400000, 0);
    EXPECT_EQ(rzcrash_frame_read_frame_pointer(&stack.task, nullptr, &zero, nullptr, &next), 2u);
    // The record would need 16 bytes from byte 504, but the buffer ends at 512, so its return
    // address lies outside.
    rzcrash_thread_state outside = x64State(0x400000, stack.at(63));
    EXPECT_EQ(rzcrash_frame_read_frame_pointer(&stack.task, nullptr, &outside, nullptr, &next), 3u)
        << "a record that cannot be read";
}

TEST(RZCrashFrameCursor, FourByteRegistersSplitTheRecord) {
    // A 32-bit layout needs its stack below 4 GiB.
    void* low = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (low == MAP_FAILED) GTEST_SKIP() << "no memory below 4 GiB";
    auto* words = static_cast<uint32_t*>(low);
    words[8] = 0x7000;   // low half: the caller's frame pointer
    words[9] = 0x12345;  // high half: the return address
    rzcrash_thread_state state;
    rzcrash_thread_state_init_for_cpu(&state, RZCRASH_CPU_TYPE_ARM);
    // The register holds 32 bits, so a higher address would be cut short and the reader would look
    // in the wrong place.
    rzcrash_thread_state_set_reg(&state, RZCRASH_REG_FP, reinterpret_cast<uintptr_t>(&words[8]));
    rzcrash_thread_state next;
    ASSERT_EQ(rzcrash_frame_read_frame_pointer(rzcrash_task_self(), nullptr, &state, nullptr, &next), 0u);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&next, RZCRASH_REG_FP), 0x7000u);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&next, RZCRASH_REG_IP), 0x12345u);
    EXPECT_EQ(next.regs.arm32.r[7], 0x7000u) << "register 1 of the 32-bit layout is r7";
    // The mask is 3: the next state claims exactly the two registers that the record supplies, and
    // no others carry over from the current state.
    EXPECT_EQ(next.valid_regs, (uint64_t(1) << 0) | (uint64_t(1) << 1));
    munmap(low, 4096);
}

// Passes the wanted pc to the reader below, which has no context argument. It must be set before
// the step that calls the reader.
uint64_t fixedPc = 0;
rzcrash_frame_status fixedPcReader(const rzcrash_task*, rzcrash_image_list*, const rzcrash_thread_state* current,
                                   const rzcrash_thread_state*, rzcrash_thread_state* next) {
    // The copy comes first because it would overwrite the new pc. The other registers stay as they
    // were, so the pc is what varies between the cases.
    rzcrash_thread_state_copy(next, current);
    rzcrash_thread_state_set_reg(next, RZCRASH_REG_IP, fixedPc);
    return RZCRASH_FRAME_OK;
}

TEST(RZCrashFrameCursor, PcsInTheFirstPagesEndTheWalk) {
    struct Case {
        uint64_t pc;
        // The limit is inclusive: 0x4000 still ends the walk with status 2, and 0x4001 is the
        // first value accepted.
        rzcrash_frame_status status;
    } cases[] = {{0, 2}, {0x4000, 2}, {0x4001, 0}, {0x400000, 0}};
    for (const auto& c : cases) {
        FakeStack stack;
        rzcrash_thread_state state = x64State(0x400500, stack.at(4));
        rzcrash_frame_cursor cursor;
        rzcrash_frame_cursor_init(&cursor, &stack.task, &state, nullptr);
        fixedPc = c.pc;
        // The first reader always fails, so each case also shows that the cursor falls through to
        // the second one.
        const rzcrash_frame_reader readers[] = {countingReader, fixedPcReader};
        ASSERT_EQ(rzcrash_frame_cursor_next_with_readers(&cursor, readers, 2), 0u);
        EXPECT_EQ(rzcrash_frame_cursor_next_with_readers(&cursor, readers, 2), c.status) << c.pc;
    }
}

// ---- Real stacks --------------------------------------------------------------------------------

struct Walk {
    std::vector<uint64_t> pcs;
};

// The walk runs inside the callback, while the frames that the captured state describes are still
// live on this stack.
rzcrash_status walkCallback(rzcrash_thread_state* state, void* context) {
    auto* walk = static_cast<Walk*>(context);
    rzcrash_frame_cursor cursor;
    rzcrash_frame_cursor_init(&cursor, rzcrash_task_self(), state, nullptr);
    // The size is tested before the step, so a chain that fails to end stops at 64 frames.
    while (walk->pcs.size() < 64 && rzcrash_frame_cursor_next(&cursor) == RZCRASH_FRAME_OK) {
        uint64_t pc;
        if (rzcrash_frame_cursor_get_reg(&cursor, RZCRASH_REG_IP, &pc) != RZCRASH_FRAME_OK) break;
        walk->pcs.push_back(pc);
    }
    rzcrash_frame_cursor_free(&cursor);
    return 0;
}

// The expected pcs, recorded by the functions themselves before the walk starts, since the
// compiler decides where the calls lie.
uint64_t returnIntoOuter = 0, returnIntoMiddle = 0;

// Must keep a frame of its own for the walk to find. The attribute prevents inlining, and the
// empty asm after the call keeps it from becoming a tail call, which would drop this frame.
__attribute__((noinline)) void innermost(Walk* walk) {
    returnIntoMiddle = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    rzcrash_async_thread_state_current(walkCallback, walk);
    __asm__ volatile("" ::: "memory");
}

__attribute__((noinline)) void middle(Walk* walk) {
    returnIntoOuter = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    innermost(walk);
    __asm__ volatile("" ::: "memory");
}

TEST(RZCrashFrameCursor, WalksTheCallingThread) {
    Walk walk;
    middle(&walk);
    // The checks below index up to 2: pcs[0] is in innermost, pcs[1] in middle and pcs[2] in the
    // test body.
    ASSERT_GE(walk.pcs.size(), 3u);
    EXPECT_EQ(walk.pcs[1], returnIntoMiddle);
    EXPECT_EQ(walk.pcs[2], returnIntoOuter);
}

std::atomic<bool> spinning{false};
// Read with the builtin, not std::atomic's member: an unoptimised build calls
// the member, and the thread would then be stopped inside that call.
bool stopSpinning = false;
std::atomic<uint64_t> spinnerReturn{0};

__attribute__((noinline)) void spinHere() {
    // Stored before the spinning flag is raised, so a thread that sees the flag can rely on this
    // value and on the thread id stored earlier.
    spinnerReturn = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    spinning = true;
    while (!__atomic_load_n(&stopSpinning, __ATOMIC_RELAXED)) __asm__ volatile("" ::: "memory");
}

// Gives spinHere a known caller. The asm keeps the call from being a tail call, so the return
// address belongs to this function.
__attribute__((noinline)) void spinOuter() {
    spinHere();
    __asm__ volatile("" ::: "memory");
}

TEST(RZCrashFrameCursor, WalksASuspendedThread) {
    // Both flags are globals and keep their values from an earlier run, so a repeated test would
    // otherwise not wait or not spin.
    __atomic_store_n(&stopSpinning, false, __ATOMIC_RELAXED);
    spinning = false;
    std::atomic<rzcrash_thread_t> tid{0};
    std::thread spinner([&] {
        tid = rzcrash_current_thread();
        spinOuter();
    });
    while (!spinning) std::this_thread::yield();
    rzcrash_thread_t threads[] = {tid.load()};
    ASSERT_TRUE(rzcrashtest::suspendUntilStopped(threads, 1, rzcrash_current_thread(), {tid.load()}));
    rzcrash_frame_cursor cursor;
    ASSERT_EQ(rzcrash_frame_cursor_init_with_thread(&cursor, rzcrash_task_self(), tid.load(), nullptr), 0u);
    // The vector may allocate while the other thread is stopped. That cannot deadlock here,
    // because the thread is stopped in its loop and holds no heap lock.
    std::vector<uint64_t> pcs;
    while (pcs.size() < 32 && rzcrash_frame_cursor_next(&cursor) == RZCRASH_FRAME_OK) pcs.push_back(pcOf(cursor));
    // The thread must run again before the join, since a suspended thread would not see the stop
    // flag and the join would wait forever.
    rzcrash_threads_resume();
    __atomic_store_n(&stopSpinning, true, __ATOMIC_RELAXED);
    spinner.join();
    ASSERT_GE(pcs.size(), 2u);
    // A lower bound, because the thread may be stopped at any instruction of the loop. The return
    // address in the next frame can be matched exactly.
    EXPECT_GE(pcs[0], reinterpret_cast<uintptr_t>(&spinHere)) << "stopped inside the spinning function";
    EXPECT_EQ(pcs[1], spinnerReturn.load());
}

TEST(RZCrashFrameCursor, ParkedThreadExistsUntilStopped) {
    rzcrash_parked_thread parked;
    ASSERT_EQ(rzcrash_parked_thread_spawn(&parked), 0u);
    EXPECT_NE(parked.tid, 0);
    EXPECT_NE(parked.tid, rzcrash_current_thread());
    rzcrash_thread_t threads[1024];
    size_t count = 0;
    rzcrash_task_threads(rzcrash_task_self(), threads, 1024, &count);
    // Getting the end pointer back would mean that the id is not in the list. The search must come
    // before the stop, while the thread still exists.
    EXPECT_NE(std::find(threads, threads + count, parked.tid), threads + count);
    rzcrash_parked_thread_stop(&parked);
}

// Keeps the arguments that the probe passed on, so the test can compare them after the call.
struct ProbeSeen {
    void* function = nullptr;
    uint64_t* outSp = nullptr;
    uint64_t sp = 0;
} probeSeen;

// Compiled code restores the callee-saved registers it uses, so this is the case where the probe
// must report no change.
void politeFunction(void* function, uint64_t* outSp, uint64_t sp) {
    probeSeen = {function, outSp, sp};
}

// Changes r13 and r15 without restoring them, as a broken callee would.
extern "C" void clobber_r13_r15(void*, uint64_t*, uint64_t);
// Written in assembly because a compiler would save and restore both registers. Zeroing counts as
// a change provided that the registers held something else on entry.
__asm__(
    "    .text\n"
    "    .globl clobber_r13_r15\n"
    "    .type clobber_r13_r15, @function\n"
    "clobber_r13_r15:\n"
    "    xorq %r13, %r13\n"
    "    xorq %r15, %r15\n"
    "    ret\n"
    "    .size clobber_r13_r15, .-clobber_r13_r15\n");

TEST(RZCrashFrameCursor, CalleeSavedProbe) {
    uint64_t sp = 0;
    EXPECT_EQ(rzcrash_callee_saved_probe(politeFunction, &sp), 0);
    EXPECT_EQ(probeSeen.function, reinterpret_cast<void*>(&politeFunction));
    EXPECT_EQ(probeSeen.outSp, &sp);
    EXPECT_EQ(probeSeen.sp, sp);
    EXPECT_NE(sp, 0u);
    EXPECT_EQ(sp % 16, 0u) << "the call is made on an aligned stack";
    // Both r13 and r15 are changed, but the probe returns a single register, so the order of its
    // checks decides the answer.
    EXPECT_EQ(rzcrash_callee_saved_probe(clobber_r13_r15, &sp), RZCRASH_X86_64_R13)
        << "the first changed register, in order";
}

}  // namespace

// ---- Where a walk must end ---------------------------------------------------------------

namespace {

// The statuses of the first `steps` steps of a walk from `state`.
std::vector<uint32_t> stepStatuses(const rzcrash_task* task, const rzcrash_thread_state& state, int steps) {
    rzcrash_frame_cursor cursor;
    rzcrash_frame_cursor_init(&cursor, task, &state, nullptr);
    std::vector<uint32_t> statuses;
    // Goes on after a failure on purpose, so the result also shows whether a finished walk stays
    // finished.
    for (int i = 0; i < steps; i++) statuses.push_back(rzcrash_frame_cursor_next(&cursor));
    rzcrash_frame_cursor_free(&cursor);
    return statuses;
}

TEST(RZCrashFrameCursorEnd, ARecordThatPointsToItselfEndsTheWalk) {
    // What abort leaves in the frame pointer: a block whose first word is its
    // own address. The record's return address makes one frame; the next
    // step finds a frame pointer that did not grow.
    FakeStack stack;
    stack.record(4, stack.at(4), 0x401111);
    // Step 1 gives the initial registers and step 2 the return address 0x401111. Step 3 finds
    // at(4) again, which is not beyond at(4), and fails; step 4 fails alike because the failed
    // step changed nothing.
    const std::vector<uint32_t> expected = {0, 0, 3, 3};
    EXPECT_EQ(stepStatuses(&stack.task, x64State(0x400500, stack.at(4)), 4), expected);

    // Equal frame pointers must be refused in both directions. If either comparison allowed
    // equality, this record would repeat until the caller's own limit.
    rzcrash_thread_state up = x64State(0x400500, stack.at(4));
    up.stack_direction = RZCRASH_STACK_GROWS_UP;
    EXPECT_EQ(stepStatuses(&stack.task, up, 4), expected) << "nor on an upward stack";
}

// Its address is certain to be code in a loaded image, the test program itself.
__attribute__((noinline)) void codeInThisImage() { asm volatile("" ::: "memory"); }

TEST(RZCrashFrameCursorEnd, AReturnAddressOutsideEveryImageEndsTheWalk) {
    rzcrash_image_list* images = rzcrash_shared_image_list();
    uint64_t code = uint64_t(uintptr_t(&codeInThisImage));
    std::vector<uint64_t> heap(4);
    uint64_t data = uint64_t(uintptr_t(heap.data()));
    // These two facts are what the walk below depends on, so the test stops here if either is
    // false.
    ASSERT_TRUE(rzcrash_frame_pc_is_code(images, code));
    ASSERT_FALSE(rzcrash_frame_pc_is_code(images, data));
    EXPECT_TRUE(rzcrash_frame_pc_is_code(nullptr, data)) << "without a list nothing is judged";

    FakeStack stack;
    stack.record(4, stack.at(10), code);
    stack.record(10, stack.at(20), data);
    // Record 20 is well formed and has a good return address, so the walk can stop early only
    // because of the heap address in record 10.
    stack.record(20, 0, code);
    rzcrash_thread_state state = x64State(code, stack.at(4));
    rzcrash_frame_cursor cursor;
    rzcrash_frame_cursor_init(&cursor, &stack.task, &state, images);
    ASSERT_EQ(rzcrash_frame_cursor_next(&cursor), 0u);
    ASSERT_EQ(rzcrash_frame_cursor_next(&cursor), 0u) << "a return address in code";
    EXPECT_EQ(rzcrash_frame_cursor_next(&cursor), 2u) << "a return address in the heap";
    // The rejected address does not become a frame: the cursor stays on the second one, with its
    // pc still in code.
    EXPECT_EQ(cursor.depth, 2u);
    EXPECT_EQ(pcOf(cursor), code);
}

}  // namespace
