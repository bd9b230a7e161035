// Compact unwind: encodings decoded by table, the permutation code, a
// hand-made section for the search's edges, and real libraries built by
// clang-14 and ld64.lld-14 at test time, stepped through with their own
// tables. The Mach-O symbol table reader names the functions of the same
// libraries.
#include "RZCrashReporter/Source/Mach/RZCrashCompactUnwind.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "RZCrashReporter/Source/Mach/RZCrashMachOSymtab.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashSymbolLookup.h"
#include "RZCrashToolSupport.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
// These differ from the bare 7 and 12 used in the last rows of the next table only by the bit
// 0x01000000. A decoder that dropped that bit would take one processor for another.
constexpr uint32_t kArm64 = 0x0100000C, kX86_64 = 0x01000007;
// Used in two ways: as the return register when the return address lies on the stack, and inside a
// register list for a slot that holds nothing.
constexpr uint32_t N = RZCRASH_UNWIND_NO_REGISTER;

// The mode sits in bits 24 to 27. In x86-64 frame mode the low bits are three-bit register codes,
// lowest first: 0x161 splits into 1, 4, 5 and gives registers 4, 15, 16. In frameless mode bits 10
// to 12 hold the register count, so 0x1400 means five and 0x1C00 means seven, one more than the
// six that can be saved.
TEST(RZCrashCompactUnwind, DecodesEncodings) {
    struct Case {
        const char* name;
        uint32_t cpu, encoding;
        rzcrash_status status;
        uint32_t type;
        // The meaning depends on the type. For a frame it is the offset from the frame pointer to
        // the lowest saved register, so four registers of 8 bytes give -32. For a frameless
        // function it is the stack size: 3 units of 16 on arm64 give 48, 2 units of 8 on x86-64
        // give 16. For DWARF it is a section offset, and for the indirect type the place in the
        // function's code where the size is stored.
        int64_t stackValue;
        // Register 32, the link register, for an arm64 frameless function; the other rows have
        // none.
        uint32_t returnRegister;
        // Listed from the lowest stack address upwards. On arm64 the number is the x number plus
        // 3, so 31, 30, 23, 22 are x28, x27, x20, x19.
        std::vector<uint32_t> registers;
    } cases[] = {
        {"arm64 frame with two pairs", kArm64, 0x04000011, 0, RZCRASH_UNWIND_FRAME, -32, N, {31, 30, 23, 22}},
        {"arm64 frameless", kArm64, 0x02003000, 0, RZCRASH_UNWIND_FRAMELESS_IMMEDIATE, 48, 32, {}},
        {"arm64 DWARF", kArm64, 0x03000120, 0, RZCRASH_UNWIND_DWARF, 0x120, N, {}},
        {"arm64 none", kArm64, 0, 0, RZCRASH_UNWIND_NONE, 0, N, {}},
        {"arm64 mode 1", kArm64, 0x01000000, RZCRASH_STATUS_NOT_SUPPORTED, 0, 0, N, {}},
        {"x86-64 frameless, five registers", kX86_64, 0x02021400, 0, RZCRASH_UNWIND_FRAMELESS_IMMEDIATE, 16, N,
         {4, 13, 14, 15, 16}},
        {"x86-64 frame", kX86_64, 0x01030161, 0, RZCRASH_UNWIND_FRAME, -24, N, {4, 15, 16}},
        {"x86-64 frame with a gap", kX86_64, 0x01020008, 0, RZCRASH_UNWIND_FRAME, -16, N, {N, 4}},
        {"x86-64 frame with register code 7", kX86_64, 0x01010007, RZCRASH_STATUS_INVALID_ARGUMENT, 0, 0, N, {}},
        {"x86-64 indirect", kX86_64, 0x03012400, 0, RZCRASH_UNWIND_FRAMELESS_INDIRECT, 1, N, {4}},
        {"x86-64 count 7", kX86_64, 0x02001C00, RZCRASH_STATUS_INVALID_ARGUMENT, 0, 0, N, {}},
        {"x86 frameless", 7, 0x02020400, 0, RZCRASH_UNWIND_FRAMELESS_IMMEDIATE, 8, N, {6}},
        {"other processor", 12, 0x04000000, RZCRASH_STATUS_NOT_SUPPORTED, 0, 0, N, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rzcrash_compact_unwind_entry entry;
        ASSERT_EQ(rzcrash_compact_unwind_entry_decode(&entry, c.cpu, c.encoding), c.status);
        if (c.status != 0) continue;
        EXPECT_EQ(rzcrash_compact_unwind_entry_type(&entry), c.type);
        // Frame offsets are negative, hence the signed comparison.
        EXPECT_EQ(int64_t(rzcrash_compact_unwind_entry_stack_value(&entry)), c.stackValue);
        EXPECT_EQ(rzcrash_compact_unwind_entry_return_register(&entry), c.returnRegister);
        std::vector<uint32_t> registers(rzcrash_compact_unwind_entry_register_count(&entry));
        rzcrash_compact_unwind_entry_registers(&entry, registers.data());
        EXPECT_EQ(registers, c.registers);
    }
}

// Six registers have 720 orders, coded 0 to 719 with one weight per position: 5*120 + 4*24 + 3*6 +
// 2*2 + 1 = 719 is the full reversal, and 0 leaves them in ascending order. Encoding what was just
// decoded must give the same code back.
TEST(RZCrashCompactUnwind, Permutations) {
    uint32_t slots[6];
    ASSERT_EQ(rzcrash_compact_unwind_permutation_decode(0, 6, slots), 0u);
    EXPECT_EQ(std::vector<uint32_t>(slots, slots + 6), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(rzcrash_compact_unwind_permutation_encode(slots, 6), 0u);
    ASSERT_EQ(rzcrash_compact_unwind_permutation_decode(719, 6, slots), 0u);
    EXPECT_EQ(std::vector<uint32_t>(slots, slots + 6), (std::vector<uint32_t>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(rzcrash_compact_unwind_permutation_encode(slots, 6), 719u);
    // A single saved register is one of six, so code 7 names none. The next line asks for seven
    // registers, more than the slots can hold.
    EXPECT_EQ(rzcrash_compact_unwind_permutation_decode(7, 1, slots), RZCRASH_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(rzcrash_compact_unwind_permutation_decode(0, 7, slots), RZCRASH_STATUS_INVALID_ARGUMENT);
}

// A section: header, two index entries (one real, one closing), one
// compressed page with two entries.
Bytes handMadeSection(uint8_t secondEncodingIndex) {
    // Everything not written below stays zero, and that matters for the closing index entry, whose
    // page offset of 0 says there is no page behind it.
    Bytes b(0x60, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); };
    put32(0, 1);
    put32(4, 0x1C);  // common encodings at 0x1C, one
    put32(8, 1);
    put32(12, 0x20);
    put32(16, 0);
    put32(20, 0x20);  // index at 0x20, two entries
    put32(24, 2);
    put32(0x1C, 0x02000000);
    put32(0x20, 0x1000);  // first function at 0x1000, page at 0x40
    put32(0x24, 0x40);
    // An index entry takes 12 bytes, so the one at 0x20 is followed by the one at 0x2C.
    put32(0x2C, 0x2000);  // the closing entry
    put32(0x40, 3);       // compressed page
    put16(0x44, 12);      // entries at page + 12
    put16(0x46, 2);
    put16(0x48, 20);  // page encodings at page + 20, one
    put16(0x4A, 1);
    // The top 8 bits choose the encoding and the low 24 are the distance from the page's first
    // function: 0x80 gives 0x1000 + 0x80 = 0x1080. Encoding indexes run through the common table
    // first and then the page's own. With one entry in each, 0 is common, 1 is the page's, and 2
    // is past both.
    put32(0x4C, 0x00000000);                                 // 0x1000, common encoding 0
    put32(0x50, (uint32_t(secondEncodingIndex) << 24) | 0x80);  // 0x1080
    put32(0x54, 0x04000000);                                 // page encoding 0 (index 1)
    return b;
}

// A pc belongs to the last function that starts at or below it, so 0x1090 finds 0x1080. The same
// rule makes 0x5000, beyond the closing entry at 0x2000, resolve to the last function instead of
// failing, whereas 0xFFF has nothing below it.
TEST(RZCrashCompactUnwind, SearchEdges) {
    struct Case {
        const char* name;
        uint8_t index;
        uint32_t pcOffset;
        rzcrash_status status;
        uint32_t functionOffset, encoding;
    } cases[] = {
        {"below the first function", 1, 0xFFF, RZCRASH_STATUS_NOT_FOUND, 0, 0},
        {"first function, common encoding", 1, 0x1000, 0, 0x1000, 0x02000000},
        {"second function, page encoding", 1, 0x1090, 0, 0x1080, 0x04000000},
        {"beyond the last index entry", 1, 0x5000, 0, 0x1080, 0x04000000},
        {"encoding index past the page's", 2, 0x1090, RZCRASH_STATUS_INVALID_ARGUMENT, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes section = handMadeSection(c.index);
        rzcrash_task task;
        rzcrash_task_init_bytes(&task, section.data(), section.size());
        rzcrash_task_memory mobj;
        ASSERT_EQ(rzcrash_task_memory_init(&mobj, &task, uint64_t(uintptr_t(section.data())), section.size(), true), 0u);
        rzcrash_compact_unwind_reader reader;
        ASSERT_EQ(rzcrash_compact_unwind_reader_init(&reader, &mobj, kArm64), 0u);
        uint32_t function = 0, encoding = 0;
        EXPECT_EQ(rzcrash_compact_unwind_find_entry(&reader, c.pcOffset, &function, &encoding), c.status);
        if (c.status == 0) {
            EXPECT_EQ(function, c.functionOffset);
            EXPECT_EQ(encoding, c.encoding);
        }
        // Every cut of the section is refused or searched, never read past.
        for (size_t cut = 0; cut < section.size(); cut += 4) {
            rzcrash_task_memory shortView;
            if (rzcrash_task_memory_init(&shortView, &task, uint64_t(uintptr_t(section.data())), cut, true) != 0)
                continue;
            // The cut searches overwrite the reader, the function and the encoding, so this loop
            // has to come after the checks on the whole section. Their results are dropped because
            // a cut may validly end either way.
            if (rzcrash_compact_unwind_reader_init(&reader, &shortView, kArm64) == 0)
                rzcrash_compact_unwind_find_entry(&reader, c.pcOffset, &function, &encoding);
        }
    }
}

// In the frameless rows the return address is the top word of the 32 bytes, stack[3], and the
// saved registers sit right below it: two start at stack[1], one is at stack[2]. In the frame row
// the record at stack[4] holds the old frame pointer and the return address, rbx is one word below
// it, and the caller's stack starts 16 bytes above it, at sp + 48.
TEST(RZCrashCompactUnwind, AppliesX86_64Encodings) {
    // A stack of words and a "function" whose code holds a 32-bit stack size at offset 3.
    uint64_t stack[8] = {0xAAAA, 0xB0B0, 0x1212, 0xCA11, 0xF7, 0xCA12, 0, 0};
    // The indirect row reads this 24 and adds 8, so its stack is also 32 bytes. Only that row
    // needs the function's address.
    uint8_t function[8] = {0x90, 0x90, 0x90, 24, 0, 0, 0, 0x90};
    const uint64_t sp = uint64_t(uintptr_t(stack));
    struct Case {
        const char* name;
        uint32_t encoding;
        uint64_t newSp, pc;
        std::vector<std::pair<uint32_t, uint64_t>> registers;
    } cases[] = {
        {"frameless, 32 bytes, rbx and r12", 0x02040800, sp + 32, 0xCA11, {{4, 0xB0B0}, {13, 0x1212}}},
        {"frameless, size from the code plus 8, rbx", 0x03032400, sp + 32, 0xCA11, {{4, 0x1212}}},
        {"frame, rbx below the record", 0x01010001, sp + 48, 0xCA12, {{1, 0xF7}, {4, 0xCA11}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rzcrash_compact_unwind_entry entry;
        ASSERT_EQ(rzcrash_compact_unwind_entry_decode(&entry, kX86_64, c.encoding), 0u);
        rzcrash_thread_state current, caller;
        rzcrash_thread_state_init_for_cpu(&current, RZCRASH_CPU_TYPE_X86_64);
        rzcrash_thread_state_set_reg(&current, RZCRASH_REG_SP, sp);
        rzcrash_thread_state_set_reg(&current, RZCRASH_REG_FP, sp + 32);  // the frame record at stack[4]
        // No expected pc has this value, so a step that merely copies the current state is caught.
        rzcrash_thread_state_set_reg(&current, RZCRASH_REG_IP, 0x4242);
        ASSERT_EQ(rzcrash_compact_unwind_apply(rzcrash_task_self(), uint64_t(uintptr_t(function)), &current, &entry,
                                               &caller),
                  0u);
        EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, RZCRASH_REG_SP), c.newSp);
        EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, RZCRASH_REG_IP), c.pc);
        for (const auto& [reg, value] : c.registers) EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, reg), value) << reg;
    }
    // An entry of type none describes no way out of the function, so applying it is refused before
    // any register matters.
    rzcrash_compact_unwind_entry none;
    rzcrash_compact_unwind_entry_decode(&none, kX86_64, 0);
    rzcrash_thread_state current, caller;
    rzcrash_thread_state_init_for_cpu(&current, RZCRASH_CPU_TYPE_X86_64);
    EXPECT_EQ(rzcrash_compact_unwind_apply(rzcrash_task_self(), 0, &current, &none, &caller),
              RZCRASH_STATUS_NOT_SUPPORTED);
    rzcrash_compact_unwind_entry frame;
    rzcrash_compact_unwind_entry_decode(&frame, kX86_64, 0x01000000);
    EXPECT_EQ(rzcrash_compact_unwind_apply(rzcrash_task_self(), 0, &current, &frame, &caller), RZCRASH_STATUS_NOT_FOUND)
        << "a frame without a frame pointer";
}

// ---- Real libraries ---------------------------------------------------------------------

std::string run(const std::string& command, int* status) { return rzcrashtest::runCommand(command, status); }

// A library whose functions keep frames, save registers or keep large
// frameless stacks, and one local (static) function.
std::optional<Bytes> linkLibrary(const std::string& arch, std::string* why) {
    testsupport::TempDir dir;
    const std::string folder = rzcrashtest::awkwardFolderIn(dir.path());
    std::string source = folder + "/unwind.c";
    // The stream is a temporary that is destroyed at the end of this statement, so the source is
    // flushed and closed before the compiler opens it.
    std::ofstream(source)
        << "__attribute__((noinline)) int fixture_sink(int x) { return x ^ 0x55; }\n"
           "__attribute__((noinline)) int fixture_leaf(int x) { return x * 7 + 1; }\n"
           "__attribute__((noinline)) static int fixture_local(int x) { return fixture_sink(x) + fixture_sink(x + 1); }\n"
           "__attribute__((noinline)) int fixture_framed(int x) { int a = fixture_sink(x); int b = fixture_sink(a);\n"
           "  return fixture_local(a + b) + a * b + x; }\n"
           "__attribute__((noinline)) int fixture_big(int x) { volatile int buf[100];\n"
           "  for (int i = 0; i < 100; i++) buf[i] = i * x; return buf[x & 63]; }\n"
           "int fixture_counter = 3;\n";
    std::string object = folder + "/unwind.o", library = folder + "/libunwind-fixture.dylib";
    int status = 0;
    // The link step below names no other library, so the object may not need any outside symbol.
    // The stack protector would bring one in, its failure routine, for the array in fixture_big.
    std::string output = run("clang-14 -target " + arch + "-apple-macos11 -O1 -fno-stack-protector -c " +
                                 testsupport::shellQuoted(source) + " -o " + testsupport::shellQuoted(object),
                             &status);
    if (status == 0)
        output = run("ld64.lld-14 -dylib -arch " + arch + " -platform_version macos 11.0 11.0 -o " +
                         testsupport::shellQuoted(library) + " " + testsupport::shellQuoted(object),
                     &status);
    // Reached after a failed compile or a failed link; output then holds the text of whichever
    // command failed. The callers skip their test and show it.
    if (status != 0) {
        *why = output;
        return std::nullopt;
    }
    std::ifstream in(library, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's bytes stand in for a loaded library: the task covers exactly this buffer and the
// image is opened at its start. The buffer must not move or be resized while the object is in use.
struct Library {
    Bytes bytes;
    rzcrash_task task{};
    rzcrash_macho_image image{};
    explicit Library(Bytes b) : bytes(std::move(b)) {
        rzcrash_task_init_bytes(&task, bytes.data(), bytes.size());
        EXPECT_EQ(rzcrash_macho_image_init(&image, &task, "libunwind-fixture.dylib", base()), 0u);
    }
    ~Library() { rzcrash_macho_image_free(&image); }
    uint64_t base() const { return uint64_t(uintptr_t(bytes.data())); }
    // Names carry the leading underscore that Mach-O puts before C names. A missing symbol is
    // recorded as a failure but still returns 0, so the calling test runs on.
    uint64_t symbol(const char* name) {
        uint64_t address = 0;
        EXPECT_EQ(rzcrash_macho_find_symbol_by_name(&image, name, &address), 0u) << name;
        return address;
    }
};

struct Named {
    uint64_t address = 0;
    std::string name;
    int calls = 0;
};

void remember(uint64_t address, const char* name, void* context) {
    auto* named = static_cast<Named*>(context);
    named->address = address;
    named->name = name;
    // Counted so that a test can show a failed lookup never called back.
    named->calls++;
}

TEST(RZCrashCompactUnwindLibrary, EntriesOfRealFunctions) {
    // On x86-64 even the small fixture_sink keeps a frame, with no saved registers, while on arm64
    // it is frameless. fixture_big on arm64 stays frameless and still saves x28 and x27.
    struct Expect {
        const char* symbol;
        uint32_t type;
        std::vector<uint32_t> registers;
    };
    struct Case {
        const char* arch;
        uint32_t cpu;
        std::vector<Expect> functions;
    } cases[] = {
        {"arm64", kArm64,
         {{"_fixture_sink", RZCRASH_UNWIND_FRAMELESS_IMMEDIATE, {}},
          {"_fixture_framed", RZCRASH_UNWIND_FRAME, {25, 24, 23, 22}},
          {"_fixture_big", RZCRASH_UNWIND_FRAMELESS_IMMEDIATE, {31, 30}}}},
        {"x86_64", kX86_64,
         {{"_fixture_sink", RZCRASH_UNWIND_FRAME, {}}, {"_fixture_framed", RZCRASH_UNWIND_FRAME, {4, 15, 16}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arch);
        std::string why;
        auto bytes = linkLibrary(c.arch, &why);
        if (!bytes) GTEST_SKIP() << "cannot build Mach-O fixtures with clang-14 and ld64.lld-14: " << why;
        Library lib(*bytes);
        rzcrash_task_memory section;
        ASSERT_EQ(rzcrash_macho_image_map_section(&lib.image, "__TEXT", "__unwind_info", &section), 0u);
        rzcrash_compact_unwind_reader reader;
        ASSERT_EQ(rzcrash_compact_unwind_reader_init(&reader, &section, c.cpu), 0u);
        for (const auto& f : c.functions) {
            SCOPED_TRACE(f.symbol);
            uint64_t start = lib.symbol(f.symbol);
            uint32_t function = 0, encoding = 0;
            // The pc is 4 bytes into the function, so the search has to return the start and
            // cannot simply echo its input. Table offsets are 32-bit and count from the image
            // base.
            ASSERT_EQ(rzcrash_compact_unwind_find_entry(&reader, uint32_t(start + 4 - lib.base()), &function, &encoding),
                      0u);
            EXPECT_EQ(function, start - lib.base());
            rzcrash_compact_unwind_entry entry;
            ASSERT_EQ(rzcrash_compact_unwind_entry_decode(&entry, c.cpu, encoding), 0u);
            EXPECT_EQ(entry.type, f.type);
            std::vector<uint32_t> registers(entry.saved_registers, entry.saved_registers + entry.saved_register_count);
            EXPECT_EQ(registers, f.registers);
        }
        // The reader was set up over this section, so it is released only after the last search.
        rzcrash_task_memory_free(&section);

        // The symbol table names what lies inside, the local function included.
        Named named;
        uint64_t local = lib.symbol("_fixture_local");
        ASSERT_EQ(rzcrash_macho_find_symbol_by_pc(&lib.image, local + 6, remember, &named), 0u);
        EXPECT_EQ(named.name, "_fixture_local");
        EXPECT_EQ(named.address, local);
        // Mach-O symbols carry an address but no size, so the nearest symbol below wins however
        // far away it is.
        ASSERT_EQ(rzcrash_macho_find_symbol_by_pc(&lib.image, lib.symbol("_fixture_big") + 0x200, remember, &named), 0u);
        EXPECT_EQ(named.name, "_fixture_big") << "past the end of the last function, still the last function";
        // The earlier lookups have already raised the count.
        named.calls = 0;
        // This address is inside the Mach-O header, below the first function.
        EXPECT_EQ(rzcrash_macho_find_symbol_by_pc(&lib.image, lib.base() + 0x10, remember, &named),
                  RZCRASH_STATUS_NOT_FOUND);
        EXPECT_EQ(named.calls, 0);
        rzcrash_symbol_cache cache;
        rzcrash_symbol_cache_init(&cache);
        EXPECT_EQ(rzcrash_symbol_lookup_macho(&lib.image, RZCRASH_SYMBOLICATE_SYMBOL_TABLE, &cache, local + 2, remember,
                                              &named),
                  0u);
        EXPECT_EQ(named.name, "_fixture_local");
        // The fixture is plain C, so a lookup restricted to Objective-C finds nothing at the same
        // address the symbol table just named.
        EXPECT_EQ(rzcrash_symbol_lookup_macho(&lib.image, RZCRASH_SYMBOLICATE_OBJC, &cache, local + 2, remember, &named),
                  RZCRASH_STATUS_NOT_FOUND);
        rzcrash_symbol_cache_free(&cache);
    }
}

TEST(RZCrashCompactUnwindLibrary, StepsOutOfAnArm64FunctionWithSavedRegisters) {
    std::string why;
    auto bytes = linkLibrary("arm64", &why);
    if (!bytes) GTEST_SKIP() << "cannot build Mach-O fixtures with clang-14 and ld64.lld-14: " << why;
    Library lib(*bytes);
    // fixture_framed saves x22, x21, x20, x19 below its frame record: fp - 32 .. fp - 8.
    uint64_t stack[8] = {0x2222, 0x2121, 0x2020, 0x1919, 0xF00D0000, 0xCA11E4, 0, 0};
    // The frame record is stack[4] and stack[5], the saved frame pointer and then the return
    // address. The four saved registers fill stack[0] to stack[3] below it.
    uint64_t fp = uint64_t(uintptr_t(&stack[4]));
    rzcrash_thread_state current;
    rzcrash_thread_state_init_for_cpu(&current, RZCRASH_CPU_TYPE_ARM64);
    rzcrash_thread_state_set_reg(&current, RZCRASH_REG_IP, lib.symbol("_fixture_framed") + 0x14);
    rzcrash_thread_state_set_reg(&current, RZCRASH_REG_FP, fp);
    rzcrash_thread_state_set_reg(&current, RZCRASH_REG_SP, fp - 32);
    rzcrash_thread_state caller;
    ASSERT_EQ(rzcrash_compact_unwind_step(rzcrash_task_self(), &lib.image,
                                          rzcrash_thread_state_get_reg(&current, RZCRASH_REG_IP), &current, &caller),
              0u);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, RZCRASH_REG_IP), 0xCA11E4u);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, RZCRASH_REG_FP), 0xF00D0000u);
    // Leaving the function removes the two-word record, so the caller's stack pointer is 16 bytes
    // above the frame pointer.
    EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, RZCRASH_REG_SP), fp + 16);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, 25), 0x2222u) << "x22";
    EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, 22), 0x1919u) << "x19";

    // A frameless leaf returns through lr.
    rzcrash_thread_state_set_reg(&current, RZCRASH_REG_IP, lib.symbol("_fixture_sink") + 4);
    // Register 32 is lr. The state still holds the frame pointer from the first step, so this
    // result shows that the leaf's entry is followed and the frame record is not.
    rzcrash_thread_state_set_reg(&current, 32, 0xABCDE0);
    ASSERT_EQ(rzcrash_compact_unwind_step(rzcrash_task_self(), &lib.image, lib.symbol("_fixture_sink") + 4, &current,
                                          &caller),
              0u);
    EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, RZCRASH_REG_IP), 0xABCDE0u);
    // fixture_sink uses no stack, so the stack pointer comes out unchanged.
    EXPECT_EQ(rzcrash_thread_state_get_reg(&caller, RZCRASH_REG_SP), fp - 32);

    // The loaded images of this process are ELF images: the cursor's reader
    // has nothing for them.
    EXPECT_EQ(rzcrash_frame_read_compact_unwind(rzcrash_task_self(), rzcrash_shared_image_list(), &current, nullptr,
                                                &caller),
              uint32_t(RZCRASH_FRAME_NOT_SUPPORTED));
}

}  // namespace
