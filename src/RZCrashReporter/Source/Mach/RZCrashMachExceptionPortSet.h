/*
 * Mach exception ports as the crash reporter knows them: the registrations
 * that were in place before its own (kept as a fixed-size record that crash
 * time can read), the forwarding of an exception to them, and the mapping of
 * a Mach exception to the signal that describes it in the crash log.
 *
 * This platform has no Mach exception ports; the records, the choice of the
 * port to forward to and the mapping are kept as plain code so that the crash
 * log keeps the same meaning wherever the reporter runs. Delivery to a port is
 * done through a table of kernel calls that a Mach platform provides; without
 * one nothing is forwarded.
 *
 * The C functions are crash-time safe: stack and caller memory only.
 */
#ifndef RZCRASH_MACH_EXCEPTION_PORT_SET_H
#define RZCRASH_MACH_EXCEPTION_PORT_SET_H

#include <signal.h>
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kernel return codes that the exception path deals in. */
typedef int32_t rzcrash_kern_return_t;
enum {
    RZCRASH_KERN_SUCCESS = 0,
    RZCRASH_KERN_INVALID_ADDRESS = 1,
    RZCRASH_KERN_FAILURE = 5,
};

/* Mach exception types (the kernel's numbering). */
enum {
    RZCRASH_EXC_BAD_ACCESS = 1,
    RZCRASH_EXC_BAD_INSTRUCTION = 2,
    RZCRASH_EXC_ARITHMETIC = 3,
    RZCRASH_EXC_EMULATION = 4,
    RZCRASH_EXC_SOFTWARE = 5,
    RZCRASH_EXC_BREAKPOINT = 6,
    RZCRASH_EXC_SYSCALL = 7,
    RZCRASH_EXC_MACH_SYSCALL = 8,
    RZCRASH_EXC_RPC_ALERT = 9,
    RZCRASH_EXC_CRASH = 10,
    RZCRASH_EXC_RESOURCE = 11,
    RZCRASH_EXC_GUARD = 12,
};

/* The kernel's count of exception types: the most registrations a task has. */
#define RZCRASH_EXC_TYPES_COUNT 13

/* EXC_SOFTWARE codes that stand for a Unix signal. */
enum {
    RZCRASH_EXC_SOFT_SIGSYS = 0x10000,
    RZCRASH_EXC_SOFT_SIGPIPE = 0x10001,
    RZCRASH_EXC_SOFT_SIGABRT = 0x10002,
    RZCRASH_EXC_SOFT_SIGKILL = 0x10003,
};

/* Exception behaviours; the codes flag asks for 64-bit codes. */
enum {
    RZCRASH_EXCEPTION_DEFAULT = 1,
    RZCRASH_EXCEPTION_STATE = 2,
    RZCRASH_EXCEPTION_STATE_IDENTITY = 3,
};
#define RZCRASH_MACH_EXCEPTION_CODES 0x80000000u

#define RZCRASH_MACH_PORT_NULL 0u
#define RZCRASH_MACH_PORT_DEAD 0xFFFFFFFFu

/* The mask bit of an exception type: 1 << type (0 for a type out of range). */
uint32_t rzcrash_mach_exception_mask_bit(int32_t exception_type);

/* The registrations in place before the reporter's, readable at crash time. */
typedef struct rzcrash_mach_exception_port_set {
    uint32_t count;
    uint32_t masks[RZCRASH_EXC_TYPES_COUNT];
    uint32_t ports[RZCRASH_EXC_TYPES_COUNT];
    int32_t behaviors[RZCRASH_EXC_TYPES_COUNT];
    int32_t flavors[RZCRASH_EXC_TYPES_COUNT];
} rzcrash_mach_exception_port_set;

/*
 * The kernel calls that deliver an exception to a port. A platform with Mach
 * exception ports fills it; on others it stays null and nothing is forwarded.
 * Codes are the truncated 32-bit ones the old-style behaviours carry.
 */
typedef struct rzcrash_mach_exception_delivery {
    rzcrash_kern_return_t (*raise)(void *ctx, uint32_t port, uint32_t thread, uint32_t task, int32_t type,
                                   const int32_t *codes, uint32_t code_count);
    /* Reads the thread's state in `flavor` (at most RZCRASH_MACH_THREAD_STATE_MAX words). */
    rzcrash_kern_return_t (*get_state)(void *ctx, uint32_t thread, int32_t flavor, uint32_t *state, uint32_t *count);
    rzcrash_kern_return_t (*raise_state)(void *ctx, uint32_t port, int32_t type, const int32_t *codes,
                                         uint32_t code_count, int32_t flavor, const uint32_t *state, uint32_t count);
    rzcrash_kern_return_t (*raise_state_identity)(void *ctx, uint32_t port, uint32_t thread, uint32_t task,
                                                  int32_t type, const int32_t *codes, uint32_t code_count,
                                                  int32_t flavor, const uint32_t *state, uint32_t count);
    void *ctx;
} rzcrash_mach_exception_delivery;

#define RZCRASH_MACH_THREAD_STATE_MAX 144
#define RZCRASH_MACH_FORWARD_CODES_MAX 16

/*
 * Index of the first registration that takes this exception (a valid port
 * whose mask has the type's bit), or -1.
 */
int rzcrash_mach_exception_port_set_find(const rzcrash_mach_exception_port_set *set, int32_t exception_type);

/*
 * Hands the exception to the previous registration for it, the way the kernel
 * would have: KERN_FAILURE when there is none, when its behaviour wants 64-bit
 * codes or is unknown, or when `delivery` is null; otherwise the raise call's
 * result. The codes go out truncated to 32 bits, at most
 * RZCRASH_MACH_FORWARD_CODES_MAX of them (the kernel sends two).
 */
rzcrash_kern_return_t rzcrash_forward_mach_exception(uint32_t task, uint32_t thread, int32_t exception_type,
                                                     const uint64_t *codes, uint32_t code_count,
                                                     const rzcrash_mach_exception_port_set *set,
                                                     const rzcrash_mach_exception_delivery *delivery);

/*
 * The signal that stands for a Mach exception, in this platform's signal and
 * code numbers: sets si_signo, si_code and si_addr (code 1). False, with the
 * record untouched, for fewer than two codes or a type without a signal.
 * The cpu type is not looked at.
 */
bool rzcrash_mach_exception_to_signal(int32_t exception_type, const uint64_t *codes, uint32_t code_count,
                                      int32_t cpu_type, siginfo_t *info);

#ifdef __cplusplus
}

#include <optional>
#include <vector>

#include "platform/base/Error.h"

/* One exception port registration: port, mask, behaviour and thread-state flavour. */
class BITRZCrashMachExceptionPort {
public:
    BITRZCrashMachExceptionPort(uint32_t serverPort, uint32_t mask, int32_t behavior, int32_t flavor)
        : port_(serverPort), mask_(mask), behavior_(behavior), flavor_(flavor) {}

    uint32_t server_port() const { return port_; }
    uint32_t mask() const { return mask_; }
    int32_t behavior() const { return behavior_; }
    int32_t flavor() const { return flavor_; }
    bool operator==(const BITRZCrashMachExceptionPort&) const = default;

private:
    uint32_t port_;
    uint32_t mask_;
    int32_t behavior_;
    int32_t flavor_;
};

/*
 * The registrations that were in place before the reporter's, as objects and
 * as the fixed-size record crash time reads. Set-up only.
 */
class BITRZCrashMachExceptionPortSet {
public:
    // At most RZCRASH_EXC_TYPES_COUNT ports; more is a programming error (asserts).
    explicit BITRZCrashMachExceptionPortSet(std::vector<BITRZCrashMachExceptionPort> ports);
    // Count at most RZCRASH_EXC_TYPES_COUNT (asserts).
    explicit BITRZCrashMachExceptionPortSet(const rzcrash_mach_exception_port_set& record);

    const std::vector<BITRZCrashMachExceptionPort>& set() const { return ports_; }
    rzcrash_mach_exception_port_set asyncSafeRepresentation() const { return record_; }
    std::vector<BITRZCrashMachExceptionPort>::const_iterator begin() const { return ports_.begin(); }
    std::vector<BITRZCrashMachExceptionPort>::const_iterator end() const { return ports_.end(); }

private:
    std::vector<BITRZCrashMachExceptionPort> ports_;
    rzcrash_mach_exception_port_set record_{};
};
#endif

#endif
