// Previous exception port registrations, forwarding to them, and the signal
// that describes a Mach exception in the crash log.
#include "RZCrashReporter/Source/Mach/RZCrashMachExceptionPortSet.h"

#include <cassert>
#include <cstdio>

// Matches a Mach exception with a registered port, passes it on in the form that port's handler
// asked for, and separately translates an exception into siginfo_t fields. Forwarding looks up the
// port through the mask bit and then sends through the callbacks in the delivery structure. A type
// outside 0 to 31 has no bit and so matches no port. The class constructors fill a vector of ports
// and a plain C record with the same entries in the same order, and neither may exceed
// RZCRASH_EXC_TYPES_COUNT.
uint32_t rzcrash_mach_exception_mask_bit(int32_t exception_type) {
    if (exception_type < 0 || exception_type >= 32) return 0;
    return 1u << exception_type;
}

// Returns the index of the first usable entry whose mask contains the type, or -1. The count is
// clamped so that a wrong value in the record cannot lead past the arrays.
int rzcrash_mach_exception_port_set_find(const rzcrash_mach_exception_port_set* set, int32_t exception_type) {
    uint32_t bit = rzcrash_mach_exception_mask_bit(exception_type);
    uint32_t count = set->count < RZCRASH_EXC_TYPES_COUNT ? set->count : RZCRASH_EXC_TYPES_COUNT;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t port = set->ports[i];
        // Skipped before the mask is tested, so a later entry with a live port can still take the
        // exception.
        if (port == RZCRASH_MACH_PORT_NULL || port == RZCRASH_MACH_PORT_DEAD) continue;
        if ((set->masks[i] & bit) != 0) return static_cast<int>(i);
    }
    return -1;
}

// The result is the callback's own return code once something is sent. Without a matching port, a
// delivery or the needed callback it is RZCRASH_KERN_FAILURE.
rzcrash_kern_return_t rzcrash_forward_mach_exception(uint32_t task, uint32_t thread, int32_t exception_type,
                                                     const uint64_t* codes, uint32_t code_count,
                                                     const rzcrash_mach_exception_port_set* set,
                                                     const rzcrash_mach_exception_delivery* delivery) {
    int index = rzcrash_mach_exception_port_set_find(set, exception_type);
    if (index < 0 || delivery == nullptr) return RZCRASH_KERN_FAILURE;

    int32_t codes32[RZCRASH_MACH_FORWARD_CODES_MAX];
    uint32_t count = code_count < RZCRASH_MACH_FORWARD_CODES_MAX ? code_count : RZCRASH_MACH_FORWARD_CODES_MAX;
    // Only the low 32 bits of each code are kept, and codes beyond the buffer are dropped:
    // 0x100000010 is sent as 0x10.
    for (uint32_t i = 0; i < count; i++) codes32[i] = static_cast<int32_t>(codes[i]);

    uint32_t behavior = static_cast<uint32_t>(set->behaviors[index]);
    // A handler that asked for 64-bit codes expects a message this path does not build.
    if ((behavior & RZCRASH_MACH_EXCEPTION_CODES) != 0) return RZCRASH_KERN_FAILURE;

    uint32_t port = set->ports[index];
    int32_t flavor = set->flavors[index];
    uint32_t state[RZCRASH_MACH_THREAD_STATE_MAX];
    // Starts as the buffer's capacity and is passed by address, so that get_state can report how
    // many words it filled.
    uint32_t state_count = RZCRASH_MACH_THREAD_STATE_MAX;
    switch (behavior) {
    // This form carries the thread and task but no register state, so nothing has to be fetched
    // first.
    case RZCRASH_EXCEPTION_DEFAULT:
        if (delivery->raise == nullptr) return RZCRASH_KERN_FAILURE;
        return delivery->raise(delivery->ctx, port, thread, task, exception_type, codes32, count);
    case RZCRASH_EXCEPTION_STATE: {
        if (delivery->get_state == nullptr || delivery->raise_state == nullptr) return RZCRASH_KERN_FAILURE;
        // The state is read in the flavor registered with the port. If that fails, the error is
        // returned and nothing is sent.
        rzcrash_kern_return_t kr = delivery->get_state(delivery->ctx, thread, flavor, state, &state_count);
        if (kr != RZCRASH_KERN_SUCCESS) return kr;
        // The state a handler sends back is not applied: the thread is about to die anyway.
        return delivery->raise_state(delivery->ctx, port, exception_type, codes32, count, flavor, state, state_count);
    }
    // Combines the other two forms: thread and task as well as the register state.
    case RZCRASH_EXCEPTION_STATE_IDENTITY: {
        if (delivery->get_state == nullptr || delivery->raise_state_identity == nullptr) return RZCRASH_KERN_FAILURE;
        rzcrash_kern_return_t kr = delivery->get_state(delivery->ctx, thread, flavor, state, &state_count);
        if (kr != RZCRASH_KERN_SUCCESS) return kr;
        return delivery->raise_state_identity(delivery->ctx, port, thread, task, exception_type, codes32, count,
                                              flavor, state, state_count);
    }
    default:
        return RZCRASH_KERN_FAILURE;
    }
}

// On success it sets three fields of info and leaves the others as they were, so the caller should
// clear the structure first. On false, info is untouched.
bool rzcrash_mach_exception_to_signal(int32_t exception_type, const uint64_t* codes, uint32_t code_count,
                                      int32_t /*cpu_type*/, siginfo_t* info) {
    // The first code selects the signal and the second supplies the address, so both must be
    // present.
    if (code_count < 2) return false;
    int signo = 0;
    int code = 0;
    switch (exception_type) {
    case RZCRASH_EXC_BAD_ACCESS:
        // An unmapped address becomes SIGSEGV; every other kind of bad access, such as a
        // protection failure, becomes SIGBUS.
        if (codes[0] == RZCRASH_KERN_INVALID_ADDRESS) {
            signo = SIGSEGV;
            code = SEGV_MAPERR;
        } else {
            signo = SIGBUS;
            code = BUS_ADRERR;
        }
        break;
    case RZCRASH_EXC_BAD_INSTRUCTION:
        signo = SIGILL;
        break;
    case RZCRASH_EXC_ARITHMETIC:
        signo = SIGFPE;
        break;
    case RZCRASH_EXC_EMULATION:
#ifdef SIGEMT
        signo = SIGEMT;
        break;
#else
        // No emulator-trap signal here: nothing honest to describe it with.
        return false;
#endif
    case RZCRASH_EXC_SOFTWARE:
        // The first code tells which software condition was raised. Codes without a case are
        // described as SIGABRT.
        switch (codes[0]) {
        case RZCRASH_EXC_SOFT_SIGSYS: signo = SIGSYS; break;
        case RZCRASH_EXC_SOFT_SIGPIPE: signo = SIGPIPE; break;
        case RZCRASH_EXC_SOFT_SIGKILL: signo = SIGKILL; break;
        default: signo = SIGABRT; break;
        }
        break;
    case RZCRASH_EXC_BREAKPOINT:
        signo = SIGTRAP;
        code = TRAP_BRKPT;
        break;
    default:
        return false;
    }
    info->si_signo = signo;
    info->si_code = code;
    // Taken from the second code for every exception type, not just for bad accesses.
    info->si_addr = reinterpret_cast<void*>(static_cast<uintptr_t>(codes[1]));
    return true;
}

BITRZCrashMachExceptionPortSet::BITRZCrashMachExceptionPortSet(std::vector<BITRZCrashMachExceptionPort> ports)
    : ports_(std::move(ports)) {
    // The assertion stops debug builds. With NDEBUG defined the surplus ports are dropped instead,
    // as the record's arrays could not hold them.
    if (ports_.size() > RZCRASH_EXC_TYPES_COUNT) {
        std::fprintf(stderr, "Set size of %lu exceeds EXC_TYPES_COUNT (%lu)\n", static_cast<unsigned long>(ports_.size()),
                     static_cast<unsigned long>(RZCRASH_EXC_TYPES_COUNT));
        assert(false);
        ports_.erase(ports_.begin() + RZCRASH_EXC_TYPES_COUNT, ports_.end());
    }
    // Taken after the cut, so the count and the loop below stay within the arrays.
    record_.count = static_cast<uint32_t>(ports_.size());
    for (size_t i = 0; i < ports_.size(); i++) {
        record_.masks[i] = ports_[i].mask();
        record_.ports[i] = ports_[i].server_port();
        record_.behaviors[i] = ports_[i].behavior();
        record_.flavors[i] = ports_[i].flavor();
    }
}

// The opposite direction: the ports are rebuilt from a C record, and an oversized count is
// reported and clamped as above.
BITRZCrashMachExceptionPortSet::BITRZCrashMachExceptionPortSet(const rzcrash_mach_exception_port_set& record) {
    uint32_t count = record.count;
    if (count > RZCRASH_EXC_TYPES_COUNT) {
        std::fprintf(stderr, "Count of %lu exceeds EXC_TYPES_COUNT (%lu)\n", static_cast<unsigned long>(count),
                     static_cast<unsigned long>(RZCRASH_EXC_TYPES_COUNT));
        assert(false);
        count = RZCRASH_EXC_TYPES_COUNT;
    }
    // The clamped count is stored, not the one in the source record, so ports_ and record_ agree
    // in length.
    record_.count = count;
    for (uint32_t i = 0; i < count; i++) {
        // The port object takes the port before the mask, unlike the order in which the record is
        // filled below.
        ports_.emplace_back(record.ports[i], record.masks[i], record.behaviors[i], record.flavors[i]);
        record_.masks[i] = record.masks[i];
        record_.ports[i] = record.ports[i];
        record_.behaviors[i] = record.behaviors[i];
        record_.flavors[i] = record.flavors[i];
    }
}
