/*
 * Register sets by generic number. The tables below are the only place that
 * knows where a layout stores a register, what it is called and which DWARF
 * column it is; everything else goes through the generic numbers.
 */
#define _GNU_SOURCE
#include "RZCrashReporter/Source/CrashTime/RZCrashThreadState.h"

#include <stddef.h>

/* ---- Layout tables ----------------------------------------------------------------- */

typedef struct reg_slot {
    /* String literal, so the pointer that reg_name hands out stays valid for the life of the
       program. */
    const char *name;
    uint16_t offset; /* byte offset in the register storage */
    /* Decides whether get_reg and set_reg copy 4 or 8 bytes; a wrong width would touch the
       neighbouring register. */
    uint8_t width;   /* 4 or 8 */
} reg_slot;

#define X64(field, name) {name, (uint16_t)offsetof(rzcrash_x86_64_registers, field), 8}
/* Rows are indexed directly by generic number (rip is 0, rbp 1, rsp 2), so their order must match
   the RZCRASH_X86_64_ constants. Moving a row silently gives every lookup the wrong register. */
static const reg_slot x86_64_slots[RZCRASH_X86_64_REG_COUNT] = {
    X64(rip, "rip"), X64(rbp, "rbp"), X64(rsp, "rsp"), X64(rax, "rax"),       X64(rbx, "rbx"),
    X64(rcx, "rcx"), X64(rdx, "rdx"), X64(rdi, "rdi"), X64(rsi, "rsi"),       X64(r8, "r8"),
    X64(r9, "r9"),   X64(r10, "r10"), X64(r11, "r11"), X64(r12, "r12"),       X64(r13, "r13"),
    X64(r14, "r14"), X64(r15, "r15"), X64(rflags, "rflags"), X64(cs, "cs"), X64(fs, "fs"),
    X64(gs, "gs"),
};
#undef X64

/* Builds both name and offset from the index: A64X(19) is "x19" at 8 * 19 = 152 bytes into x. The
   array starts at row 3, so xN has generic number N + 3. */
#define A64X(i) {"x" #i, (uint16_t)(offsetof(rzcrash_arm64_registers, x) + 8 * (i)), 8}
/* Row order is the generic numbering used by the bare numbers in the preserved and DWARF tables
   below: pc 0, fp 1, sp 2, x0 to x28 at 3 to 31, lr 32, cpsr 33. cpsr is the one 4-byte slot. */
static const reg_slot arm64_slots[34] = {
    {"pc", (uint16_t)offsetof(rzcrash_arm64_registers, pc), 8},
    {"fp", (uint16_t)offsetof(rzcrash_arm64_registers, fp), 8},
    {"sp", (uint16_t)offsetof(rzcrash_arm64_registers, sp), 8},
    A64X(0),  A64X(1),  A64X(2),  A64X(3),  A64X(4),  A64X(5),  A64X(6),  A64X(7),  A64X(8),  A64X(9),
    A64X(10), A64X(11), A64X(12), A64X(13), A64X(14), A64X(15), A64X(16), A64X(17), A64X(18), A64X(19),
    A64X(20), A64X(21), A64X(22), A64X(23), A64X(24), A64X(25), A64X(26), A64X(27), A64X(28),
    {"lr", (uint16_t)offsetof(rzcrash_arm64_registers, lr), 8},
    {"cpsr", (uint16_t)offsetof(rzcrash_arm64_registers, cpsr), 4},
};
#undef A64X

#define A32R(i) {"r" #i, (uint16_t)(offsetof(rzcrash_arm32_registers, r) + 4 * (i)), 4}
/* r7 sits in row 1, where the other layouts have their frame pointer, so it is missing from the
   run of r registers. Hence r0 to r6 are 3 to 9, r8 to r12 are 10 to 14, lr is 15 and cpsr 16. */
static const reg_slot arm32_slots[17] = {
    {"pc", (uint16_t)offsetof(rzcrash_arm32_registers, pc), 4},
    A32R(7),
    {"sp", (uint16_t)offsetof(rzcrash_arm32_registers, sp), 4},
    A32R(0), A32R(1), A32R(2), A32R(3), A32R(4), A32R(5), A32R(6),
    A32R(8), A32R(9), A32R(10), A32R(11), A32R(12),
    {"lr", (uint16_t)offsetof(rzcrash_arm32_registers, lr), 4},
    {"cpsr", (uint16_t)offsetof(rzcrash_arm32_registers, cpsr), 4},
};
#undef A32R

/* Registers a callee must give back unchanged, by generic number. */
static const uint32_t x86_64_preserved[] = {RZCRASH_X86_64_RBX, RZCRASH_X86_64_R12, RZCRASH_X86_64_R13,
                                            RZCRASH_X86_64_R14, RZCRASH_X86_64_R15, RZCRASH_X86_64_RBP};
/* These are x19 to x28 (22 to 31) and fp (1). The stack pointer, pc and lr are not listed, so
   clear_volatile drops them too and they count as unknown until set_reg stores them again. */
static const uint32_t arm64_preserved[] = {22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 1};
/* These are r4, r5, r6, r7, r8, r10 and r11. r9 (generic 11) is left out and is therefore treated
   as volatile. */
static const uint32_t arm32_preserved[] = {7, 8, 9, 1, 10, 12, 13};

/* One row of a two-way mapping, searched by either column, so neither number may appear twice
   within a table. */
typedef struct dwarf_pair {
    uint32_t regnum;
    uint64_t dwarf;
} dwarf_pair;

/* DWARF numbers the first registers rax, rdx, rcx, rbx, which is neither the generic order nor the
   storage order, so each pair is spelled out. Column 16 is the return address, mapped to rip. */
static const dwarf_pair x86_64_dwarf[] = {
    {RZCRASH_X86_64_RAX, 0},    {RZCRASH_X86_64_RDX, 1},     {RZCRASH_X86_64_RCX, 2},  {RZCRASH_X86_64_RBX, 3},
    {RZCRASH_X86_64_RSI, 4},    {RZCRASH_X86_64_RDI, 5},     {RZCRASH_X86_64_RBP, 6},  {RZCRASH_X86_64_RSP, 7},
    {RZCRASH_X86_64_R8, 8},     {RZCRASH_X86_64_R9, 9},      {RZCRASH_X86_64_R10, 10}, {RZCRASH_X86_64_R11, 11},
    {RZCRASH_X86_64_R12, 12},   {RZCRASH_X86_64_R13, 13},    {RZCRASH_X86_64_R14, 14}, {RZCRASH_X86_64_R15, 15},
    {RZCRASH_X86_64_RIP, 16},   {RZCRASH_X86_64_RFLAGS, 49}, {RZCRASH_X86_64_CS, 51},  {RZCRASH_X86_64_FS, 54},
    {RZCRASH_X86_64_GS, 55},
};

/* x0 to x28 are DWARF 0 to 28, so their generic number is 3 higher; fp, lr and sp follow as 29, 30
   and 31. pc and cpsr have no pair, and looking them up fails. */
static const dwarf_pair arm64_dwarf[] = {
    {3, 0},   {4, 1},   {5, 2},   {6, 3},   {7, 4},   {8, 5},   {9, 6},   {10, 7},  {11, 8},  {12, 9},  {13, 10},
    {14, 11}, {15, 12}, {16, 13}, {17, 14}, {18, 15}, {19, 16}, {20, 17}, {21, 18}, {22, 19}, {23, 20}, {24, 21},
    {25, 22}, {26, 23}, {27, 24}, {28, 25}, {29, 26}, {30, 27}, {31, 28}, {1, 29},  {32, 30}, {2, 31},
};

/* DWARF numbers here are the plain r numbers, with r7 as 7, sp as 13, lr as 14 and pc as 15. cpsr
   has no pair. */
static const dwarf_pair arm32_dwarf[] = {
    {3, 0}, {4, 1},  {5, 2},   {6, 3},   {7, 4},   {8, 5},  {9, 6},  {1, 7},
    {10, 8}, {11, 9}, {12, 10}, {13, 11}, {14, 12}, {2, 13}, {15, 14}, {0, 15},
};

/* Bundles all tables of one architecture, so the accessors below need no per-architecture code. A
   new architecture needs such a bundle, a case in layout_of and a case in init_for_cpu. */
typedef struct layout {
    const reg_slot *slots;
    size_t count;
    const uint32_t *preserved;
    size_t preserved_count;
    const dwarf_pair *dwarf;
    size_t dwarf_count;
} layout;

/* Works on true arrays only; applied to a pointer it would give a wrong count. */
#define COUNT(a) (sizeof(a) / sizeof((a)[0]))
static const layout x86_64_layout = {x86_64_slots, COUNT(x86_64_slots), x86_64_preserved, COUNT(x86_64_preserved),
                                     x86_64_dwarf, COUNT(x86_64_dwarf)};
static const layout arm64_layout = {arm64_slots, COUNT(arm64_slots), arm64_preserved, COUNT(arm64_preserved),
                                    arm64_dwarf, COUNT(arm64_dwarf)};
static const layout arm32_layout = {arm32_slots, COUNT(arm32_slots), arm32_preserved, COUNT(arm32_preserved),
                                    arm32_dwarf, COUNT(arm32_dwarf)};

/* Never returns null: any flavor other than x86-64 and ARM32 gets the arm64 tables, which includes
   a state whose flavor was never set to one of those two. */
static const layout *layout_of(const rzcrash_thread_state *state) {
    switch (state->flavor) {
        case RZCRASH_THREAD_STATE_X86_64: return &x86_64_layout;
        case RZCRASH_THREAD_STATE_ARM32: return &arm32_layout;
        default: return &arm64_layout;
    }
}

/* ---- Construction -------------------------------------------------------------------- */

rzcrash_status rzcrash_thread_state_init_for_cpu(rzcrash_thread_state *state, int32_t cpu_type) {
    /* Zeroing leaves no register valid, so the caller must supply values with set_reg. For an
       unsupported CPU type the state stays all zero and only the status tells the caller not to
       use it. */
    rzcrash_memset(state, 0, sizeof(*state));
    switch (cpu_type) {
        case RZCRASH_CPU_TYPE_X86_64:
            state->flavor = RZCRASH_THREAD_STATE_X86_64;
            state->count = RZCRASH_THREAD_STATE_X86_64_COUNT;
            state->greg_size = 8;
            break;
        case RZCRASH_CPU_TYPE_ARM64:
            state->flavor = RZCRASH_THREAD_STATE_ARM64;
            state->count = RZCRASH_THREAD_STATE_ARM64_COUNT;
            state->greg_size = 8;
            break;
        case RZCRASH_CPU_TYPE_ARM:
            state->flavor = RZCRASH_THREAD_STATE_ARM32;
            state->count = RZCRASH_THREAD_STATE_ARM32_COUNT;
            state->greg_size = 4;
            break;
        default: return RZCRASH_STATUS_NOT_SUPPORTED;
    }
    state->stack_direction = RZCRASH_STACK_GROWS_DOWN;
    return RZCRASH_STATUS_OK;
}

void rzcrash_thread_state_from_x86_64(rzcrash_thread_state *state, const rzcrash_x86_64_registers *registers) {
    rzcrash_memset(state, 0, sizeof(*state));
    state->flavor = RZCRASH_THREAD_STATE_X86_64;
    state->count = RZCRASH_THREAD_STATE_X86_64_COUNT;
    state->greg_size = 8;
    state->stack_direction = RZCRASH_STACK_GROWS_DOWN;
    /* The block must have the exact layout of the regs.x86_64 member, because the slot offsets are
       taken from that same struct. */
    rzcrash_memcpy(&state->regs.x86_64, registers, sizeof(*registers));
    /* The block holds every register of this layout, so all are marked as known. Bits above the
       last generic number are set as well, but no slot belongs to them. */
    state->valid_regs = ~(uint64_t)0;
}

void rzcrash_thread_state_from_mcontext(rzcrash_thread_state *state, const mcontext_t *mcontext) {
#if defined(__x86_64__)
    /* Not initialized, so each of the 21 fields has to be assigned below; a forgotten one would be
       reported as a valid register holding stack garbage. */
    rzcrash_x86_64_registers r;
    /* The C library's REG_ indices have an order of their own, so the registers are copied by name
       rather than as a block. */
    const greg_t *g = mcontext->gregs;
    r.rax = (uint64_t)g[REG_RAX];
    r.rbx = (uint64_t)g[REG_RBX];
    r.rcx = (uint64_t)g[REG_RCX];
    r.rdx = (uint64_t)g[REG_RDX];
    r.rdi = (uint64_t)g[REG_RDI];
    r.rsi = (uint64_t)g[REG_RSI];
    r.rbp = (uint64_t)g[REG_RBP];
    r.rsp = (uint64_t)g[REG_RSP];
    r.r8 = (uint64_t)g[REG_R8];
    r.r9 = (uint64_t)g[REG_R9];
    r.r10 = (uint64_t)g[REG_R10];
    r.r11 = (uint64_t)g[REG_R11];
    r.r12 = (uint64_t)g[REG_R12];
    r.r13 = (uint64_t)g[REG_R13];
    r.r14 = (uint64_t)g[REG_R14];
    r.r15 = (uint64_t)g[REG_R15];
    r.rip = (uint64_t)g[REG_RIP];
    r.rflags = (uint64_t)g[REG_EFL];
    /* cs, gs and fs share one word: cs in bits 0-15, gs 16-31, fs 32-47. */
    uint64_t segments = (uint64_t)g[REG_CSGSFS];
    /* The masks matter: the word has further bits above fs, and each shift leaves the higher
       fields in place. A word of 0x33 gives cs 0x33 and gs and fs 0. */
    r.cs = segments & 0xFFFF;
    r.gs = (segments >> 16) & 0xFFFF;
    r.fs = (segments >> 32) & 0xFFFF;
    rzcrash_thread_state_from_x86_64(state, &r);
#else
    (void)mcontext;
    /* Without x86-64 the context is not interpreted; no register is marked valid, so has_reg
       answers false for every number. */
    rzcrash_memset(state, 0, sizeof(*state));
    state->stack_direction = RZCRASH_STACK_GROWS_DOWN;
#endif
}

void rzcrash_thread_state_copy(rzcrash_thread_state *destination, const rzcrash_thread_state *source) {
    /* The valid bits are copied along with the values, so clearing registers in the copy leaves
       the source as it was. */
    rzcrash_memcpy(destination, source, sizeof(*destination));
}

/* ---- Registers ----------------------------------------------------------------------- */

bool rzcrash_thread_state_has_reg(const rzcrash_thread_state *state, uint32_t regnum) {
    /* The remainder keeps the shift below 64, beyond which C leaves it undefined. It also makes 64
       read the bit of register 0, so pass only numbers below reg_count. */
    return (state->valid_regs >> (regnum % 64)) & 1;
}

void rzcrash_thread_state_clear_reg(rzcrash_thread_state *state, uint32_t regnum) {
    /* Only the bit goes; the stored value stays and get_reg would still return it. Callers must
       therefore ask has_reg before trusting a value. */
    state->valid_regs &= ~((uint64_t)1 << (regnum % 64));
}

void rzcrash_thread_state_clear_all(rzcrash_thread_state *state) { state->valid_regs = 0; }

void rzcrash_thread_state_clear_volatile(rzcrash_thread_state *state) {
    /* Models what is still known about a caller after stepping out of its callee: only registers
       the callee had to restore keep their valid bit. On x86-64 rbx, rbp and r12 to r15 survive if
       they were valid, while rip and rsp are dropped. */
    const layout *l = layout_of(state);
    for (uint32_t reg = 0; reg < l->count; reg++) {
        /* A register already unknown stays unknown, even if it is on the preserved list; this
           function never sets a bit. */
        if (!rzcrash_thread_state_has_reg(state, reg)) continue;
        bool preserved = false;
        for (size_t i = 0; i < l->preserved_count; i++) preserved = preserved || l->preserved[i] == reg;
        if (!preserved) rzcrash_thread_state_clear_reg(state, reg);
    }
}

uint64_t rzcrash_thread_state_get_reg(const rzcrash_thread_state *state, uint32_t regnum) {
    const layout *l = layout_of(state);
    /* An unknown number yields 0, which looks the same as a register holding 0. The valid bit is
       not consulted here either. */
    if (regnum >= l->count) return 0;
    const uint8_t *base = (const uint8_t *)&state->regs + l->slots[regnum].offset;
    /* A 4-byte register is read at its own width and zero-extended, so its neighbour in storage
       does not leak into the upper half. The copies avoid any aliasing or alignment assumption
       about the storage. */
    if (l->slots[regnum].width == 4) {
        uint32_t v;
        rzcrash_memcpy(&v, base, 4);
        return v;
    }
    uint64_t v;
    rzcrash_memcpy(&v, base, 8);
    return v;
}

void rzcrash_thread_state_set_reg(rzcrash_thread_state *state, uint32_t regnum, uint64_t value) {
    const layout *l = layout_of(state);
    /* An out-of-range number is ignored, with neither storage nor valid bits changed. The check
       also keeps the shift at the end in range, since the largest layout has 34 registers. */
    if (regnum >= l->count) return;
    uint8_t *base = (uint8_t *)&state->regs + l->slots[regnum].offset;
    if (l->slots[regnum].width == 4) {
        /* Values for 4-byte slots lose their upper half: 0x100000010 is stored as 0x10. */
        uint32_t v = (uint32_t)value;
        rzcrash_memcpy(base, &v, 4);
    } else {
        rzcrash_memcpy(base, &value, 8);
    }
    /* The 64-bit cast is needed because generic numbers go up to 33 (cpsr on arm64), past the
       width of an int. */
    state->valid_regs |= (uint64_t)1 << regnum;
}

size_t rzcrash_thread_state_reg_count(const rzcrash_thread_state *state) { return layout_of(state)->count; }

const char *rzcrash_thread_state_reg_name(const rzcrash_thread_state *state, uint32_t regnum) {
    const layout *l = layout_of(state);
    return regnum < l->count ? l->slots[regnum].name : NULL;
}

uint32_t rzcrash_thread_state_stack_direction(const rzcrash_thread_state *state) { return state->stack_direction; }

size_t rzcrash_thread_state_greg_size(const rzcrash_thread_state *state) { return state->greg_size; }

bool rzcrash_thread_state_reg_to_dwarf(const rzcrash_thread_state *state, uint32_t regnum, uint64_t *dwarf_reg) {
    const layout *l = layout_of(state);
    /* A linear search is enough for tables this short. On arm64, generic 1 (fp) gives 29, while 33
       (cpsr) finds nothing; then the output is left unwritten and only the return value tells. */
    for (size_t i = 0; i < l->dwarf_count; i++) {
        if (l->dwarf[i].regnum == regnum) {
            *dwarf_reg = l->dwarf[i].dwarf;
            return true;
        }
    }
    return false;
}

bool rzcrash_thread_state_dwarf_to_reg(const rzcrash_thread_state *state, uint64_t dwarf_reg, uint32_t *regnum) {
    const layout *l = layout_of(state);
    /* The same table searched by its other column, so the two functions are exact inverses. On
       x86-64, DWARF 7 gives rsp, and 17 has no row and returns false. */
    for (size_t i = 0; i < l->dwarf_count; i++) {
        if (l->dwarf[i].dwarf == dwarf_reg) {
            *regnum = l->dwarf[i].regnum;
            return true;
        }
    }
    return false;
}

/* ---- Capture of the calling thread ------------------------------------------------------- */

/* Stage 2 of the capture, called by the routine below with the register block
 * it filled on its own stack. */
rzcrash_status rzcrash_thread_state_current_tail(rzcrash_thread_state_callback callback, void *context,
                                                 const rzcrash_x86_64_registers *registers);

rzcrash_status rzcrash_thread_state_current_tail(rzcrash_thread_state_callback callback, void *context,
                                                 const rzcrash_x86_64_registers *registers) {
    /* The state lives in this frame, so the pointer is good only while the callback runs; a
       callback that wants to keep it must use rzcrash_thread_state_copy. The routine below leaves
       callback and context in rdi and rsi as its own caller passed them, and adds the block's
       address in rdx. */
    rzcrash_thread_state state;
    rzcrash_thread_state_from_x86_64(&state, registers);
    /* The callback's status stays in rax through the routine's leave and ret, and so becomes the
       result of the whole capture. */
    return callback(&state, context);
}

#if defined(__x86_64__)
/* Stage 1 must run before any compiler-generated code can change a register,
 * hence assembly. It keeps an ordinary frame (push rbp) so that walkers can
 * step through it, saves rflags before anything alters them, stores every
 * register as it was at entry into a block in storage order
 * (rzcrash_x86_64_registers, 168 bytes) and describes the caller as if it had
 * just returned from this call: rbp = the caller's (saved) frame pointer, rsp
 * = our frame pointer + 16, rip = our return address. The block plus padding
 * (184 bytes) keeps the stack 16-byte aligned at the call of stage 2. */
__asm__(
    "    .text\n"
    "    .globl rzcrash_async_thread_state_current\n"
    "    .type rzcrash_async_thread_state_current, @function\n"
    "    .p2align 4\n"
    "rzcrash_async_thread_state_current:\n"
    "    .cfi_startproc\n"
    "    pushq %rbp\n"
    "    .cfi_def_cfa_offset 16\n"
    "    .cfi_offset %rbp, -16\n"
    "    movq %rsp, %rbp\n"
    "    .cfi_def_cfa_register %rbp\n"
    "    pushfq\n"
    "    subq $184, %rsp\n"
    "    movq %rax, 0(%rsp)\n"
    "    movq %rbx, 8(%rsp)\n"
    "    movq %rcx, 16(%rsp)\n"
    "    movq %rdx, 24(%rsp)\n"
    "    movq %rdi, 32(%rsp)\n"
    "    movq %rsi, 40(%rsp)\n"
    "    movq 0(%rbp), %rax\n"
    "    movq %rax, 48(%rsp)\n"
    "    leaq 16(%rbp), %rax\n"
    "    movq %rax, 56(%rsp)\n"
    "    movq %r8, 64(%rsp)\n"
    "    movq %r9, 72(%rsp)\n"
    "    movq %r10, 80(%rsp)\n"
    "    movq %r11, 88(%rsp)\n"
    "    movq %r12, 96(%rsp)\n"
    "    movq %r13, 104(%rsp)\n"
    "    movq %r14, 112(%rsp)\n"
    "    movq %r15, 120(%rsp)\n"
    "    movq 8(%rbp), %rax\n"
    "    movq %rax, 128(%rsp)\n"
    "    movq -8(%rbp), %rax\n"
    "    movq %rax, 136(%rsp)\n"
    "    xorl %eax, %eax\n"
    "    movw %cs, %ax\n"
    "    movq %rax, 144(%rsp)\n"
    "    movw %fs, %ax\n"
    "    movq %rax, 152(%rsp)\n"
    "    movw %gs, %ax\n"
    "    movq %rax, 160(%rsp)\n"
    "    movq %rsp, %rdx\n"
    "    call rzcrash_thread_state_current_tail@PLT\n"
    "    leave\n"
    "    .cfi_def_cfa %rsp, 8\n"
    "    ret\n"
    "    .cfi_endproc\n"
    "    .size rzcrash_async_thread_state_current, .-rzcrash_async_thread_state_current\n");

/* The assembly writes to literal offsets that the compiler can't check against the struct. These
   asserts stop the build when the size changes (21 * 8 = 168) or when rip (word 16, offset 128) or
   gs (word 20, offset 160) moves. The other offsets are not asserted, so any reordering of fields
   must be matched by hand in the routine. */
_Static_assert(sizeof(rzcrash_x86_64_registers) == 168, "the capture routine stores 21 words");
_Static_assert(offsetof(rzcrash_x86_64_registers, rip) == 128, "the capture routine's offsets");
_Static_assert(offsetof(rzcrash_x86_64_registers, gs) == 160, "the capture routine's offsets");
#else
rzcrash_status rzcrash_async_thread_state_current(rzcrash_thread_state_callback callback, void *context) {
    (void)callback;
    (void)context;
    /* The callback is not run here, so a caller must check the status instead of counting on work
       done in the callback. */
    return RZCRASH_STATUS_NOT_SUPPORTED;
}
#endif
