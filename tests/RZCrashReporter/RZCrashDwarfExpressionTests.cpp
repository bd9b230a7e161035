// The DWARF expression evaluator: one table of programs with their results
// or failures, in both widths.
#include "RZCrashReporter/Source/CrashTime/RZCrashDwarfExpression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes repeat(uint8_t op, size_t n) { return Bytes(n, op); }

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

volatile uint64_t gWord = 0x1122334455667788ull;

// Writes the operand lowest byte first, as a little-endian host reads it: an address of 0x1234
// becomes 34 12 and six zero bytes. The final 0x06 replaces the address on the stack with the word
// stored there.
Bytes derefOfWord() {
    Bytes program = {0x0E};  // const8u <address of gWord>
    uint64_t address = uint64_t(uintptr_t(&gWord));
    for (int i = 0; i < 8; i++) program.push_back(uint8_t(address >> (8 * i)));
    program.push_back(0x06);
    return program;
}

struct Case {
    const char* name;
    Bytes program;
    bool m64;
    // Values already on the stack when the program starts, such as the CFA.
    std::vector<uint64_t> initial;
    rzcrash_status status;
    // Compared only when status is 0. Rows that fail carry 0 here.
    uint64_t result;
};

TEST(RZCrashDwarfExpression, Programs) {
    const uint64_t sp = 0x7FFF0000;
    // Branch offsets count from the byte after the operand: in "skip backwards for ever", 0xFFFD
    // is -3, and 4 - 3 = 1 is the skip itself, so the evaluator has to stop an endless loop. In
    // "shl masks the count", 33 & 31 = 1 and 1 << 1 = 2. In "rot", 1 2 3 becomes 3 1 2, and 1 - 2
    // is -1. The full-stack rows rest on a limit of 100 values, and their status differs by
    // operation: dup reports an invalid argument, while over and pick report an internal error.
    const Case cases[] = {
        {"lit5 lit3 minus", {0x35, 0x33, 0x1C}, true, {}, 0, 2},
        {"lit3 lit5 minus wraps in 64 bits", {0x33, 0x35, 0x1C}, true, {}, 0, UINT64_MAX - 1},
        {"lit3 lit5 minus wraps in 32 bits", {0x33, 0x35, 0x1C}, false, {}, 0, UINT32_MAX - 1},
        {"bra over one byte", {0x31, 0x28, 0x01, 0x00, 0xFF, 0x35}, true, {}, 0, 5},
        {"bra past the end", {0x31, 0x28, 0x05, 0x00}, true, {}, RZCRASH_STATUS_INVALID_ARGUMENT, 0},
        {"skip backwards for ever", {0x30, 0x2F, 0xFD, 0xFF}, true, {}, RZCRASH_STATUS_INVALID_ARGUMENT, 0},
        {"unsigned gt", {0x09, 0xFF, 0x31, 0x2B}, true, {}, 0, 1},
        {"division by zero", {0x31, 0x30, 0x1B}, true, {}, RZCRASH_STATUS_INVALID_ARGUMENT, 0},
        {"modulo by zero", {0x31, 0x30, 0x1D}, true, {}, RZCRASH_STATUS_INVALID_ARGUMENT, 0},
        {"breg31 + 16 is sp + 16", {0x8F, 0x10}, true, {}, 0, sp + 16},
        {"bregx of a register without a generic number", {0x92, 0x40, 0x00}, true, {}, RZCRASH_STATUS_NOT_SUPPORTED, 0},
        {"breg of a register without a value", {0x70, 0x00}, true, {}, RZCRASH_STATUS_NOT_FOUND, 0},
        {"empty program", {}, true, {}, RZCRASH_STATUS_INVALID_ARGUMENT, 0},
        {"empty program with the CFA", {}, true, {0xCFA0}, 0, 0xCFA0},
        {"plus_uconst on the CFA", {0x23, 0x08}, true, {0xCFA0}, 0, 0xCFA8},
        {"101 values", repeat(0x30, 101), true, {}, RZCRASH_STATUS_INTERNAL, 0},
        {"over on a full stack", cat(repeat(0x30, 100), {0x14}), true, {}, RZCRASH_STATUS_INTERNAL, 0},
        {"pick on a full stack", cat(repeat(0x30, 100), {0x15, 0x00}), true, {}, RZCRASH_STATUS_INTERNAL, 0},
        {"dup on a full stack", cat(repeat(0x30, 100), {0x12}), true, {}, RZCRASH_STATUS_INVALID_ARGUMENT, 0},
        {"pick below the stack", {0x31, 0x15, 0x01}, true, {}, RZCRASH_STATUS_INVALID_ARGUMENT, 0},
        {"pick 1", {0x37, 0x31, 0x15, 0x01}, true, {}, 0, 7},
        {"rot", {0x31, 0x32, 0x33, 0x17, 0x1C}, true, {}, 0, uint64_t(-1)},
        {"dup on an empty stack", {0x12}, true, {}, RZCRASH_STATUS_INVALID_ARGUMENT, 0},
        {"deref on an empty stack", {0x06}, true, {}, RZCRASH_STATUS_INTERNAL, 0},
        {"plus with one value", {0x31, 0x22}, true, {}, RZCRASH_STATUS_INTERNAL, 0},
        {"deref_size 8 in 32 bits", {0x38, 0x94, 0x08}, false, {}, RZCRASH_STATUS_INVALID_ARGUMENT, 0},
        {"deref_size 3", {0x38, 0x94, 0x03}, true, {}, RZCRASH_STATUS_INVALID_ARGUMENT, 0},
        {"deref of a word", derefOfWord(), true, {}, 0, 0x1122334455667788ull},
        {"deref of an unmapped page", {0x38, 0x06}, true, {}, RZCRASH_STATUS_NOT_FOUND, 0},
        {"const2s sign-extends", {0x0B, 0xFE, 0xFF}, true, {}, 0, uint64_t(-2)},
        {"const4u", {0x0C, 0x78, 0x56, 0x34, 0x12}, true, {}, 0, 0x12345678},
        {"consts -2 in 32 bits", {0x11, 0x7E}, false, {}, 0, 0xFFFFFFFE},
        {"shra keeps the sign", {0x11, 0x70, 0x32, 0x26}, true, {}, 0, uint64_t(-4)},
        {"shl masks the count in 32 bits", {0x31, 0x08, 0x21, 0x24}, false, {}, 0, 2},
        {"abs", {0x11, 0x7B, 0x19}, true, {}, 0, 5},
        {"operand past the end", {0x0C, 0x01}, true, {}, RZCRASH_STATUS_INVALID_ARGUMENT, 0},
        {"addr is not supported", {0x03, 0, 0, 0, 0, 0, 0, 0, 0}, true, {}, RZCRASH_STATUS_NOT_SUPPORTED, 0},
        {"register form is not supported", {0x50}, true, {}, RZCRASH_STATUS_NOT_SUPPORTED, 0},
    };

    rzcrash_thread_state state;
    // On ARM64, DWARF register 31 is the stack pointer, which is what the breg31 row reads:
    // 0x7FFF0000 + 16 = 0x7FFF0010. No other register is set, and the row for a register without a
    // value depends on that.
    rzcrash_thread_state_init_for_cpu(&state, RZCRASH_CPU_TYPE_ARM64);
    rzcrash_thread_state_set_reg(&state, RZCRASH_REG_SP, sp);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The program sits inside a larger buffer, so that an empty one still
        // has a view around it.
        Bytes buffer(c.program.size() + 16, 0xEE);
        // Leaves 8 bytes of 0xEE on each side. A program of 3 bytes sits at offsets 8 to 10 of a
        // 19-byte buffer, so the evaluator must stop at the given length and not at the end of the
        // view.
        std::memcpy(buffer.data() + 8, c.program.data(), c.program.size());
        rzcrash_task bytes;
        // This task serves only the program's bytes. Memory that a program dereferences is read
        // through rzcrash_task_self, which is why the address of gWord works as an operand.
        rzcrash_task_init_bytes(&bytes, buffer.data(), buffer.size());
        rzcrash_task_memory mobj;
        uint64_t base = uint64_t(uintptr_t(buffer.data()));
        ASSERT_EQ(rzcrash_task_memory_init(&mobj, &bytes, base, buffer.size(), true), 0u);
        uint64_t result = 0;
        // The program is named by base, offset 8 and its own length, while the view covers the
        // whole buffer. The initial values go in as pointer and count, and the count is 0 for most
        // rows.
        rzcrash_status status = rzcrash_dwarf_expression_eval(
            &mobj, rzcrash_task_self(), &state, &rzcrash_byte_order_host, c.m64, base, 8, c.program.size(),
            c.initial.data(), uint32_t(c.initial.size()), &result);
        EXPECT_EQ(status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(result, c.result);
        }
        // Released in each round, before the buffer beneath it goes out of scope.
        rzcrash_task_memory_free(&mobj);
    }
}

}  // namespace
