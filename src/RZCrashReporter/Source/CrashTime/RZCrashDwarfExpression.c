/*
 * The expression stack machine. Values are kept in 64 bits and cut to the
 * family's width after every operation, so the 32-bit family wraps exactly as
 * a 32-bit machine would.
 */
#include "RZCrashReporter/Source/CrashTime/RZCrashDwarfExpression.h"

#include "RZCrashReporter/Source/CrashTime/RZCrashDwarfSection.h"

/* Evaluates a DWARF expression with a fixed array as its stack. rzcrash_dwarf_expression_eval
   pushes the caller's initial values, then takes one opcode at a time from an opstream and works
   on the entries through push and top until the stream ends or a status stops it. Operands come
   from the stream, from the frame's registers (register_value) or from task memory (read_word).
   Entries at index depth and above are stale. Stored values have no bits outside mask, and the
   shifts, sign tests and comparisons rely on that. */
typedef struct machine {
    uint64_t values[RZCRASH_DWARF_EXPRESSION_STACK];
    uint32_t depth;
    uint64_t mask;
} machine;

/* Leaves the stack as it was when it is full, so a caller must test the result unless it has just
   popped an entry. Because the cut to mask happens here, callers may hand in wrapped or
   sign-extended 64-bit values: -1 is stored as 0xFFFFFFFF in the 32-bit family. */
static bool push(machine *m, uint64_t value) {
    if (m->depth >= RZCRASH_DWARF_EXPRESSION_STACK) return false;
    m->values[m->depth++] = value & m->mask;
    return true;
}

/* Counts down from the top: at depth 3, below 0 is values[2] and below 2 is values[0]. Nothing is
   checked here; the caller must know that depth is greater than below, or the unsigned index wraps
   far outside the array. An operation that writes through the pointer bypasses push and has to
   apply the mask itself. */
static uint64_t *top(machine *m, uint32_t below) { return &m->values[m->depth - 1 - below]; }

/* A word of size bytes at address, zero-extended (host order). */
static rzcrash_status read_word(const rzcrash_task *task, uint64_t address, uint32_t size, uint64_t *value) {
    uint8_t bytes[8] = {0};
    rzcrash_status status = rzcrash_task_read(task, address, 0, bytes, size);
    if (status != RZCRASH_STATUS_OK) return status;
    /* Copying into a variable of the exact width keeps the zero extension right on either host
       byte order. The default arm stands for 8, so callers must pass 1, 2, 4 or 8; a larger size
       would also overrun the buffer above. */
    switch (size) {
        case 1: *value = bytes[0]; break;
        case 2: { uint16_t v; rzcrash_memcpy(&v, bytes, 2); *value = v; break; }
        case 4: { uint32_t v; rzcrash_memcpy(&v, bytes, 4); *value = v; break; }
        default: { uint64_t v; rzcrash_memcpy(&v, bytes, 8); *value = v; break; }
    }
    return RZCRASH_STATUS_OK;
}

/* Keeps two failures apart: NOT_SUPPORTED when the DWARF number maps to no register of this thread
   state, NOT_FOUND when the register is known but the frame holds no value for it. */
static rzcrash_status register_value(const rzcrash_thread_state *state, uint64_t dwarf_reg, uint64_t *value) {
    uint32_t regnum;
    if (!rzcrash_thread_state_dwarf_to_reg(state, dwarf_reg, &regnum)) return RZCRASH_STATUS_NOT_SUPPORTED;
    if (!rzcrash_thread_state_has_reg(state, regnum)) return RZCRASH_STATUS_NOT_FOUND;
    *value = rzcrash_thread_state_get_reg(state, regnum);
    return RZCRASH_STATUS_OK;
}

/* Flipping the sign bit and subtracting it again copies it upwards: for 8 bits, 0x80 becomes 0 and
   then -0x80, while 0x7F becomes 0xFF and then 0x7F again. The bits above the given width must be
   zero on entry. */
static uint64_t sign_extend(uint64_t value, unsigned bits) {
    uint64_t sign = 1ull << (bits - 1);
    return (value ^ sign) - sign;
}

rzcrash_status rzcrash_dwarf_expression_eval(const rzcrash_task_memory *mobj, const rzcrash_task *task,
                                             const rzcrash_thread_state *thread_state,
                                             const rzcrash_byte_order *byteorder, bool m64,
                                             uint64_t expression_address, uint64_t offset, uint64_t length,
                                             const uint64_t *initial_values, uint32_t initial_count,
                                             uint64_t *result) {
    rzcrash_dwarf_opstream stream;
    rzcrash_status status = rzcrash_dwarf_opstream_init(&stream, mobj, byteorder, expression_address, offset, length);
    if (status != RZCRASH_STATUS_OK) return status;

    machine m;
    m.depth = 0;
    m.mask = m64 ? UINT64_MAX : UINT32_MAX;
    const uint32_t w = m64 ? 8 : 4;
    /* Shift counts are reduced to the family's width, since shifting by the full width of the type
       or more is undefined in C. A count of 33 shifts by 1 in the 32-bit family. */
    const unsigned shift_mask = m64 ? 0x3F : 0x1F;
    const unsigned sign_bit = m64 ? 63 : 31;
    for (uint32_t i = 0; i < initial_count; i++)
        if (!push(&m, initial_values[i])) return RZCRASH_STATUS_INTERNAL;

    for (uint32_t steps = 0; !rzcrash_dwarf_opstream_at_end(&stream); steps++) {
        /* A backward branch can keep the stream from ever ending, so the bound is on executed
           operations, not on program length. The check comes before the fetch: a program that ends
           after exactly the maximum still succeeds. */
        if (steps >= RZCRASH_DWARF_EXPRESSION_MAX_STEPS) return RZCRASH_STATUS_INVALID_ARGUMENT;
        uint8_t op;
        if (!rzcrash_dwarf_opstream_read_u8(&stream, &op)) return RZCRASH_STATUS_INVALID_ARGUMENT;

        /* The literals carry their value in the opcode: 0x30 pushes 0 and 0x4F pushes 31. */
        if (op >= 0x30 && op <= 0x4F) {
            if (!push(&m, op - 0x30u)) return RZCRASH_STATUS_INTERNAL;
            continue;
        }
        /* Register plus signed offset, with the register number in the opcode: 0x77 is DWARF
           register 7. A negative addend works through unsigned wrap-around, which push then cuts
           to the width. */
        if (op >= 0x70 && op <= 0x8F) {
            int64_t addend;
            if (!rzcrash_dwarf_opstream_read_sleb128(&stream, &addend)) return RZCRASH_STATUS_INVALID_ARGUMENT;
            uint64_t value;
            status = register_value(thread_state, op - 0x70u, &value);
            if (status != RZCRASH_STATUS_OK) return status;
            if (!push(&m, value + (uint64_t)addend)) return RZCRASH_STATUS_INTERNAL;
            continue;
        }

        switch (op) {
            case 0x08: case 0x09: { /* const1u, const1s */
                uint8_t v;
                if (!rzcrash_dwarf_opstream_read_u8(&stream, &v)) return RZCRASH_STATUS_INVALID_ARGUMENT;
                if (!push(&m, op == 0x09 ? sign_extend(v, 8) : v)) return RZCRASH_STATUS_INTERNAL;
                break;
            }
            case 0x0A: case 0x0B: { /* const2u, const2s */
                uint16_t v;
                if (!rzcrash_dwarf_opstream_read_u16(&stream, &v)) return RZCRASH_STATUS_INVALID_ARGUMENT;
                if (!push(&m, op == 0x0B ? sign_extend(v, 16) : v)) return RZCRASH_STATUS_INTERNAL;
                break;
            }
            case 0x0C: case 0x0D: { /* const4u, const4s */
                uint32_t v;
                if (!rzcrash_dwarf_opstream_read_u32(&stream, &v)) return RZCRASH_STATUS_INVALID_ARGUMENT;
                if (!push(&m, op == 0x0D ? sign_extend(v, 32) : v)) return RZCRASH_STATUS_INTERNAL;
                break;
            }
            case 0x0E: case 0x0F: { /* const8u, const8s */
                uint64_t v;
                if (!rzcrash_dwarf_opstream_read_u64(&stream, &v)) return RZCRASH_STATUS_INVALID_ARGUMENT;
                /* Eight bytes already fill the entry, so the signed and unsigned forms need no
                   distinction; the 32-bit family keeps the low half. */
                if (!push(&m, v)) return RZCRASH_STATUS_INTERNAL;
                break;
            }
            case 0x10: { /* constu */
                uint64_t v;
                if (!rzcrash_dwarf_opstream_read_uleb128(&stream, &v)) return RZCRASH_STATUS_INVALID_ARGUMENT;
                if (!push(&m, v)) return RZCRASH_STATUS_INTERNAL;
                break;
            }
            case 0x11: { /* consts */
                int64_t v;
                if (!rzcrash_dwarf_opstream_read_sleb128(&stream, &v)) return RZCRASH_STATUS_INVALID_ARGUMENT;
                if (!push(&m, (uint64_t)v)) return RZCRASH_STATUS_INTERNAL;
                break;
            }
            case 0x12: /* dup */
                if (m.depth < 1 || !push(&m, *top(&m, 0))) return RZCRASH_STATUS_INVALID_ARGUMENT;
                break;
            case 0x13: /* drop */
                if (m.depth < 1) return RZCRASH_STATUS_INVALID_ARGUMENT;
                m.depth--;
                break;
            case 0x14: /* over */
                if (m.depth < 2) return RZCRASH_STATUS_INVALID_ARGUMENT;
                if (!push(&m, *top(&m, 1))) return RZCRASH_STATUS_INTERNAL;
                break;
            case 0x15: { /* pick */
                uint8_t index;
                if (!rzcrash_dwarf_opstream_read_u8(&stream, &index)) return RZCRASH_STATUS_INVALID_ARGUMENT;
                /* Index 0 is the top itself, so the index has to stay below the depth; this also
                   refuses an empty stack. */
                if (index >= m.depth) return RZCRASH_STATUS_INVALID_ARGUMENT;
                if (!push(&m, *top(&m, index))) return RZCRASH_STATUS_INTERNAL;
                break;
            }
            case 0x16: { /* swap */
                if (m.depth < 2) return RZCRASH_STATUS_INVALID_ARGUMENT;
                uint64_t t = *top(&m, 0);
                *top(&m, 0) = *top(&m, 1);
                *top(&m, 1) = t;
                break;
            }
            case 0x17: { /* rot */
                if (m.depth < 3) return RZCRASH_STATUS_INVALID_ARGUMENT;
                /* All three are read before the first write, as each slot is overwritten by
                   another's value. Listed from the top, 1 2 3 becomes 2 3 1. */
                uint64_t first = *top(&m, 0), second = *top(&m, 1), third = *top(&m, 2);
                *top(&m, 0) = second;
                *top(&m, 1) = third;
                *top(&m, 2) = first;
                break;
            }
            case 0x06: case 0x18: case 0x94: case 0x95: { /* deref, xderef, deref_size, xderef_size */
                bool extended = op == 0x18 || op == 0x95;
                uint32_t size = w;
                if (op == 0x94 || op == 0x95) {
                    uint8_t s;
                    if (!rzcrash_dwarf_opstream_read_u8(&stream, &s)) return RZCRASH_STATUS_INVALID_ARGUMENT;
                    /* The size byte comes from the program, so it is limited to the widths
                       read_word knows and to the family's word: 8 is refused in the 32-bit family. */
                    if (s > w || !(s == 1 || s == 2 || s == 4 || s == 8)) return RZCRASH_STATUS_INVALID_ARGUMENT;
                    size = s;
                }
                uint32_t needed = extended ? 2 : 1;
                if (m.depth < needed) return extended ? RZCRASH_STATUS_INVALID_ARGUMENT : RZCRASH_STATUS_INTERNAL;
                uint64_t address = *top(&m, 0);
                /* The extended forms pop a second entry below the address, the address space
                   identifier. It is dropped unused, and the read goes to the task's ordinary
                   memory. */
                m.depth -= needed;
                uint64_t value;
                status = read_word(task, address, size, &value);
                if (status != RZCRASH_STATUS_OK) return status;
                /* The result needs no test: at least one entry was popped just above, so there is
                   room. */
                push(&m, value);
                break;
            }
            case 0x19: case 0x1F: case 0x20: case 0x23: { /* abs, neg, not, plus_uconst */
                uint64_t operand = 0;
                /* The operand is read before the depth is tested and belongs to plus_uconst alone;
                   the other three opcodes are followed directly by the next operation. */
                if (op == 0x23 && !rzcrash_dwarf_opstream_read_uleb128(&stream, &operand))
                    return RZCRASH_STATUS_INVALID_ARGUMENT;
                if (m.depth < 1) return RZCRASH_STATUS_INTERNAL;
                uint64_t *t = top(&m, 0);
                if (op == 0x19) {
                    /* The most negative value has no positive counterpart and stays as it is:
                       0x80000000 negates to 0x80000000 in 32 bits. */
                    if ((*t >> sign_bit) & 1) *t = (0 - *t) & m.mask;
                } else if (op == 0x1F) {
                    *t = (0 - *t) & m.mask;
                } else if (op == 0x20) {
                    *t = ~*t & m.mask;
                } else {
                    *t = (*t + operand) & m.mask;
                }
                break;
            }
            case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x21: case 0x22: case 0x24: case 0x25:
            case 0x26: case 0x27: case 0x29: case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E: {
                if (m.depth < 2) return RZCRASH_STATUS_INTERNAL;
                uint64_t b = *top(&m, 0), a = *top(&m, 1), r = 0;
                unsigned amount = (unsigned)(b & shift_mask);
                switch (op) {
                    case 0x1A: r = a & b; break;
                    case 0x1B:
                        if (b == 0) return RZCRASH_STATUS_INVALID_ARGUMENT;
                        r = a / b;
                        break;
                    case 0x1C: r = a - b; break;
                    case 0x1D:
                        /* Remainder by zero is undefined in C and could fault inside the crash
                           handler, so it ends the evaluation with a status, as the division above
                           does. */
                        if (b == 0) return RZCRASH_STATUS_INVALID_ARGUMENT;
                        r = a % b;
                        break;
                    case 0x1E: r = a * b; break;
                    case 0x21: r = a | b; break;
                    case 0x22: r = a + b; break;
                    case 0x24: r = a << amount; break;
                    case 0x25: r = a >> amount; break;
                    case 0x26:
                        r = a >> amount;
                        /* Fills the vacated high bits with copies of the sign. In 32 bits,
                           0x80000000 shifted by 4 gives 0x08000000, and the mask shifted left by
                           28 adds the top four bits: 0xF8000000 after the final cut. An amount of
                           0 is left out because the 64-bit family would then shift by 64, which is
                           undefined. */
                        if (((a >> sign_bit) & 1) && amount > 0) r |= m.mask << (sign_bit + 1 - amount);
                        break;
                    case 0x27: r = a ^ b; break;
                    case 0x29: r = a == b; break;
                    case 0x2A: r = a >= b; break;
                    case 0x2B: r = a > b; break;
                    case 0x2C: r = a <= b; break;
                    case 0x2D: r = a < b; break;
                    default: r = a != b; break;
                }
                /* Two operands become one result: the pop makes the slot of a the new top, and it
                   is overwritten in place. */
                m.depth--;
                *top(&m, 0) = r & m.mask;
                break;
            }
            case 0x28: case 0x2F: { /* bra, skip */
                uint16_t raw;
                if (!rzcrash_dwarf_opstream_read_u16(&stream, &raw)) return RZCRASH_STATUS_INVALID_ARGUMENT;
                bool jump = true;
                if (op == 0x28) {
                    if (m.depth < 1) return RZCRASH_STATUS_INTERNAL;
                    jump = *top(&m, 0) != 0;
                    m.depth--;
                }
                /* The distance is signed and counts from the byte after the operand, where the
                   cursor now stands. A raw value of 0xFFFD is -3 and leads back to this very
                   opcode. Landing exactly on the end is allowed and finishes the program. */
                if (jump && !rzcrash_dwarf_opstream_skip(&stream, (int16_t)raw)) return RZCRASH_STATUS_INVALID_ARGUMENT;
                break;
            }
            case 0x92: { /* bregx */
                uint64_t reg;
                int64_t addend;
                if (!rzcrash_dwarf_opstream_read_uleb128(&stream, &reg) ||
                    !rzcrash_dwarf_opstream_read_sleb128(&stream, &addend))
                    return RZCRASH_STATUS_INVALID_ARGUMENT;
                uint64_t value;
                status = register_value(thread_state, reg, &value);
                if (status != RZCRASH_STATUS_OK) return status;
                if (!push(&m, value + (uint64_t)addend)) return RZCRASH_STATUS_INTERNAL;
                break;
            }
            case 0x96: break; /* nop */
            /* An unknown opcode cannot be stepped over, because the length of its operands is
               unknown too. */
            default: return RZCRASH_STATUS_NOT_SUPPORTED;
        }
    }
    /* A program may drop all it pushed, and then there is no result. Initial values count as
       entries, so one that is still on top is a valid result. */
    if (m.depth == 0) return RZCRASH_STATUS_INVALID_ARGUMENT;
    *result = *top(&m, 0);
    return RZCRASH_STATUS_OK;
}
