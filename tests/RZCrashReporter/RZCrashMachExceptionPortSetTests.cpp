/*
 * Exercises the translation of Mach exceptions to signals, the mask bit of an exception type, and
 * the forwarding of an exception to ports registered earlier. The forwarding tests turn port
 * objects into a plain record with recordOf, pass it with a fake kernel's function table to
 * rzcrash_forward_mach_exception, and then inspect the calls the fake stored. The fake travels
 * through the table as the context pointer, so it has to outlive the table. Results set on the
 * fake beforehand steer how the forwarder sees its deliveries end. The last test converts a port
 * set to a record and back.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <vector>

#include "RZCrashReporter/Source/Mach/RZCrashMachExceptionPortSet.h"

namespace {

// One row of the mapping table. The signo and code values are compared just for rows with mapped
// set; refused rows leave them at 0.
struct SignalCase {
    int32_t type;
    std::vector<uint64_t> codes;
    bool mapped;
    int signo;
    int code;
};

TEST(RZCrashMachExceptionToSignal, MapsEachExceptionToThisPlatformsSignal) {
    // The first code picks the signal and the second is the address. For a bad access, code 1
    // gives SIGSEGV and code 2 gives SIGBUS; the software code 0x12345, unlike its four
    // neighbours, falls back to SIGABRT. The breakpoint row with one code and the bad access row
    // with none are refused although their types map when two codes are present.
    const SignalCase cases[] = {
        {RZCRASH_EXC_BAD_ACCESS, {1, 0x10}, true, SIGSEGV, SEGV_MAPERR},
        {RZCRASH_EXC_BAD_ACCESS, {2, 0x10}, true, SIGBUS, BUS_ADRERR},
        {RZCRASH_EXC_BAD_INSTRUCTION, {1, 0x20}, true, SIGILL, 0},
        {RZCRASH_EXC_ARITHMETIC, {1, 0x30}, true, SIGFPE, 0},
        {RZCRASH_EXC_SOFTWARE, {0x10000, 0x40}, true, SIGSYS, 0},
        {RZCRASH_EXC_SOFTWARE, {0x10001, 0x40}, true, SIGPIPE, 0},
        {RZCRASH_EXC_SOFTWARE, {0x10002, 0x40}, true, SIGABRT, 0},
        {RZCRASH_EXC_SOFTWARE, {0x10003, 0x40}, true, SIGKILL, 0},
        {RZCRASH_EXC_SOFTWARE, {0x12345, 0x40}, true, SIGABRT, 0},
        {RZCRASH_EXC_BREAKPOINT, {1, 0x50}, true, SIGTRAP, TRAP_BRKPT},
        {RZCRASH_EXC_BREAKPOINT, {1}, false, 0, 0},
        {RZCRASH_EXC_BAD_ACCESS, {}, false, 0, 0},
        {RZCRASH_EXC_CRASH, {1, 2}, false, 0, 0},
        {RZCRASH_EXC_RESOURCE, {1, 2}, false, 0, 0},
        {RZCRASH_EXC_GUARD, {1, 2}, false, 0, 0},
#ifndef SIGEMT
        {RZCRASH_EXC_EMULATION, {1, 2}, false, 0, 0},
#endif
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " codes " << c.codes.size());
        siginfo_t info;
        // The filler makes an untouched record recognisable: four bytes of 0x5A read back as
        // si_signo 0x5A5A5A5A, which a zeroed record could not tell from a mapping that wrote 0.
        std::memset(&info, 0x5A, sizeof info);
        bool mapped = rzcrash_mach_exception_to_signal(c.type, c.codes.data(), uint32_t(c.codes.size()), 0, &info);
        ASSERT_EQ(mapped, c.mapped);
        if (!mapped) {
            EXPECT_EQ(info.si_signo, 0x5A5A5A5A) << "a refused mapping leaves the record alone";
            continue;
        }
        EXPECT_EQ(info.si_signo, c.signo);
        EXPECT_EQ(info.si_code, c.code);
        // Indexing the second code is valid here because the rows that reach this line carry two
        // codes.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(info.si_addr), c.codes[1]);
    }
}

TEST(RZCrashMachExceptionPortSet, MaskBitIsOneShiftedByTheType) {
    // 0x1000 is 1 shifted by 12 and 0x2 is 1 shifted by 1. The types -1 and 40 have no bit in a
    // 32-bit mask, and shifting by them would be undefined, so they must give 0.
    EXPECT_EQ(rzcrash_mach_exception_mask_bit(RZCRASH_EXC_GUARD), 0x1000u);
    EXPECT_EQ(rzcrash_mach_exception_mask_bit(RZCRASH_EXC_BAD_ACCESS), 0x2u);
    EXPECT_EQ(rzcrash_mach_exception_mask_bit(-1), 0u);
    EXPECT_EQ(rzcrash_mach_exception_mask_bit(40), 0u);
}

// Records every delivery it is asked for.
struct FakeKernel {
    // Fields that an entry point does not receive are stored as 0: "raise" has no flavor or state
    // count, and "state" has no thread or task. The codes are copied, so they can be compared
    // after the forwarder has returned.
    struct Call {
        const char* what;
        uint32_t port;
        uint32_t thread;
        uint32_t task;
        int32_t type;
        std::vector<int32_t> codes;
        int32_t flavor;
        uint32_t stateCount;
    };
    std::vector<Call> calls;
    // Shared by the three raise functions. The call is recorded before this is returned, so a
    // failing delivery still shows up in calls.
    rzcrash_kern_return_t raiseResult = RZCRASH_KERN_SUCCESS;
    rzcrash_kern_return_t getStateResult = RZCRASH_KERN_SUCCESS;

    static FakeKernel& of(void* ctx) { return *static_cast<FakeKernel*>(ctx); }
    static rzcrash_kern_return_t raise(void* ctx, uint32_t port, uint32_t thread, uint32_t task, int32_t type,
                                       const int32_t* codes, uint32_t count) {
        of(ctx).calls.push_back({"raise", port, thread, task, type, {codes, codes + count}, 0, 0});
        return of(ctx).raiseResult;
    }
    // Leaves no entry in calls, so an empty list means that nothing was raised, not that no state
    // was read. A configured failure returns before the buffer or the count is touched.
    static rzcrash_kern_return_t getState(void* ctx, uint32_t, int32_t, uint32_t* state, uint32_t* count) {
        if (of(ctx).getStateResult != RZCRASH_KERN_SUCCESS) return of(ctx).getStateResult;
        // The count goes both ways: the caller passes in the capacity of its buffer and gets back
        // the number of words filled, here 3, which the state tests expect to see in stateCount.
        EXPECT_EQ(*count, uint32_t(RZCRASH_MACH_THREAD_STATE_MAX));
        state[0] = 7;
        *count = 3;
        return RZCRASH_KERN_SUCCESS;
    }
    static rzcrash_kern_return_t raiseState(void* ctx, uint32_t port, int32_t type, const int32_t* codes,
                                            uint32_t count, int32_t flavor, const uint32_t*, uint32_t stateCount) {
        of(ctx).calls.push_back({"state", port, 0, 0, type, {codes, codes + count}, flavor, stateCount});
        return of(ctx).raiseResult;
    }
    static rzcrash_kern_return_t raiseStateIdentity(void* ctx, uint32_t port, uint32_t thread, uint32_t task,
                                                    int32_t type, const int32_t* codes, uint32_t count, int32_t flavor,
                                                    const uint32_t*, uint32_t stateCount) {
        of(ctx).calls.push_back({"identity", port, thread, task, type, {codes, codes + count}, flavor, stateCount});
        return of(ctx).raiseResult;
    }
    // The table is filled by position, so the order must follow the fields of
    // rzcrash_mach_exception_delivery. It holds this fake's address and is invalid once the fake
    // is moved or destroyed.
    rzcrash_mach_exception_delivery delivery() {
        return {&FakeKernel::raise, &FakeKernel::getState, &FakeKernel::raiseState, &FakeKernel::raiseStateIdentity,
                this};
    }
};

// The set is a temporary that is gone when this returns, so callers work with the record alone.
rzcrash_mach_exception_port_set recordOf(std::vector<BITRZCrashMachExceptionPort> ports) {
    return BITRZCrashMachExceptionPortSet(std::move(ports)).asyncSafeRepresentation();
}

// Both values have bits set above the low 32, so truncation is visible: they become 0x55667788 and
// 0x10.
const uint64_t kCodes[2] = {0x1122334455667788ull, 0xFFFFFFFF00000010ull};

TEST(RZCrashForwardMachException, DefaultBehaviourGetsTheCodesTruncatedTo32Bits) {
    FakeKernel kernel;
    auto delivery = kernel.delivery();
    // The braces hold port, mask, behaviour and flavor. Mask 0x2 is the bit of a bad access.
    auto record = recordOf({{40, 0x2, RZCRASH_EXCEPTION_DEFAULT, 1}});
    EXPECT_EQ(rzcrash_forward_mach_exception(3, 9, RZCRASH_EXC_BAD_ACCESS, kCodes, 2, &record, &delivery),
              RZCRASH_KERN_SUCCESS);
    ASSERT_EQ(kernel.calls.size(), 1u);
    EXPECT_STREQ(kernel.calls[0].what, "raise");
    EXPECT_EQ(kernel.calls[0].port, 40u);
    EXPECT_EQ(kernel.calls[0].thread, 9u);
    EXPECT_EQ(kernel.calls[0].task, 3u);
    EXPECT_EQ(kernel.calls[0].codes, (std::vector<int32_t>{0x55667788, 0x10}));
}

TEST(RZCrashForwardMachException, ChoosesTheFirstValidPortWhoseMaskHasTheType) {
    FakeKernel kernel;
    auto delivery = kernel.delivery();
    // Mask 0x6 is 0x4 plus 0x2, so port 42 at index 3 is the first usable match. Port 43 would
    // match too but comes later.
    auto record = recordOf({
        {41, 0x4, RZCRASH_EXCEPTION_DEFAULT, 1},                 // other type
        {RZCRASH_MACH_PORT_NULL, 0x2, RZCRASH_EXCEPTION_DEFAULT, 1},  // no port
        {RZCRASH_MACH_PORT_DEAD, 0x2, RZCRASH_EXCEPTION_DEFAULT, 1},  // dead name
        {42, 0x6, RZCRASH_EXCEPTION_STATE, 5},
        {43, 0x2, RZCRASH_EXCEPTION_DEFAULT, 1},
    });
    EXPECT_EQ(rzcrash_mach_exception_port_set_find(&record, RZCRASH_EXC_BAD_ACCESS), 3);
    rzcrash_forward_mach_exception(3, 9, RZCRASH_EXC_BAD_ACCESS, kCodes, 2, &record, &delivery);
    ASSERT_EQ(kernel.calls.size(), 1u);
    EXPECT_STREQ(kernel.calls[0].what, "state");
    EXPECT_EQ(kernel.calls[0].port, 42u);
    EXPECT_EQ(kernel.calls[0].flavor, 5);
    // This is the count that getState wrote, so the state passed on is the one just read.
    EXPECT_EQ(kernel.calls[0].stateCount, 3u);
}

TEST(RZCrashForwardMachException, RefusesWhatCannotBeForwarded) {
    struct Case {
        const char* name;
        std::vector<BITRZCrashMachExceptionPort> ports;
        bool withDelivery;
    };
    // Each row must end in a failure result without a raise. Behaviour 7 is a value the forwarder
    // does not know, and the last row passes a null table with an otherwise deliverable port.
    const Case cases[] = {
        {"empty record", {}, true},
        {"64-bit codes wanted", {{40, 0x2, int32_t(RZCRASH_EXCEPTION_DEFAULT | RZCRASH_MACH_EXCEPTION_CODES), 1}}, true},
        {"unknown behaviour", {{40, 0x2, 7, 1}}, true},
        {"no kernel to deliver with", {{40, 0x2, RZCRASH_EXCEPTION_DEFAULT, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKernel kernel;
        auto delivery = kernel.delivery();
        auto record = recordOf(c.ports);
        EXPECT_EQ(rzcrash_forward_mach_exception(3, 9, RZCRASH_EXC_BAD_ACCESS, kCodes, 2, &record,
                                                 c.withDelivery ? &delivery : nullptr),
                  RZCRASH_KERN_FAILURE);
        EXPECT_TRUE(kernel.calls.empty());
    }
}

TEST(RZCrashForwardMachException, StateIdentityPassesThreadAndTaskAndAFailedStateReadStops) {
    FakeKernel kernel;
    auto delivery = kernel.delivery();
    auto record = recordOf({{40, 0x2, RZCRASH_EXCEPTION_STATE_IDENTITY, 6}});
    // A distinctive nonzero result shows that the forwarder hands back the kernel's answer
    // unchanged.
    kernel.raiseResult = 17;
    EXPECT_EQ(rzcrash_forward_mach_exception(3, 9, RZCRASH_EXC_BAD_ACCESS, kCodes, 2, &record, &delivery), 17);
    ASSERT_EQ(kernel.calls.size(), 1u);
    EXPECT_STREQ(kernel.calls[0].what, "identity");
    EXPECT_EQ(kernel.calls[0].thread, 9u);
    EXPECT_EQ(kernel.calls[0].task, 3u);

    // raiseResult is still 17, so getting 4 back proves that the result came from the state read
    // and that no raise followed it.
    kernel.calls.clear();
    kernel.getStateResult = 4;
    EXPECT_EQ(rzcrash_forward_mach_exception(3, 9, RZCRASH_EXC_BAD_ACCESS, kCodes, 2, &record, &delivery), 4);
    EXPECT_TRUE(kernel.calls.empty());
}

TEST(BITRZCrashMachExceptionPortSet, RecordAndObjectsCarryTheSameEntriesBothWays) {
    std::vector<BITRZCrashMachExceptionPort> ports = {{40, 0x2, 1, 6}, {41, 0x1000, 3, 9}};
    BITRZCrashMachExceptionPortSet set(ports);
    rzcrash_mach_exception_port_set record = set.asyncSafeRepresentation();
    ASSERT_EQ(record.count, 2u);
    EXPECT_EQ(record.ports[1], 41u);
    EXPECT_EQ(record.masks[1], 0x1000u);
    EXPECT_EQ(record.behaviors[1], 3);
    EXPECT_EQ(record.flavors[1], 9);

    BITRZCrashMachExceptionPortSet back(record);
    // Comparing whole vectors also requires the order to survive, which matters because forwarding
    // takes the first match.
    EXPECT_EQ(back.set(), ports);
}

}  // namespace
