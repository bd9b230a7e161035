// The Mach-O symbol table reader on hand-built images: the rules a linker
// rarely shows (ties between globals and locals, Thumb definitions, debugging
// entries, names running off the end of __LINKEDIT, bad dynamic ranges).
// Real libraries are read in RZCrashCompactUnwindTests.cpp.
#include "RZCrashReporter/Source/Mach/RZCrashMachOSymtab.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds small Mach-O images in memory, hands them to the reader as if they were loaded, and
// checks which symbol, address and status come back. Symbol rows go through buildImage, which lays
// out the header, load commands, symbol entries and strings. A test then opens a task over those
// bytes, initialises an image at the buffer's own address, searches it and frees it. Searches by
// address answer through the callback found, which fills a Found. The byte buffer has to outlive
// the image, and expected addresses are the buffer's address plus an offset.
struct Symbol {
    std::string name;
    uint8_t type;  // 0x0F: external section symbol, 0x0E: local, 0x01: undefined, 0x24: debugging
    uint16_t desc;
    uint64_t value;
};

// A 64-bit image: __TEXT at 0 (0x1000 bytes), __LINKEDIT at 0x1000 holding
// the symbols and then the strings; LC_DYSYMTAB when locals/globals are given.
Bytes buildImage(const std::vector<Symbol>& symbols, std::optional<std::pair<uint32_t, uint32_t>> locals,
                 std::optional<std::pair<uint32_t, uint32_t>> globals, bool cutLastName = false) {
    // The leading NUL makes string index 0 the empty name, so real names start at 1. In the tie
    // table "_local_twin" gets index 1 and, after its 11 characters and NUL, "_global_twin" gets
    // 13.
    Bytes strings = {0};
    std::vector<uint32_t> strx;
    for (const auto& s : symbols) {
        strx.push_back(uint32_t(strings.size()));
        strings.insert(strings.end(), s.name.begin(), s.name.end());
        strings.push_back(0);
    }
    // The strings are the last thing in __LINKEDIT and in the buffer, so dropping this byte ends
    // both right after the name's last character. The sizes written below are taken afterwards and
    // agree with the shorter table.
    if (cutLastName) strings.pop_back();  // the last name's NUL falls off the end
    Bytes linkedit;
    for (size_t i = 0; i < symbols.size(); i++) {
        // One 16-byte symbol entry: string index at 0, type at 4, section at 5, desc at 6, value
        // at 8.
        uint8_t entry[16] = {0};
        std::memcpy(entry, &strx[i], 4);
        entry[4] = symbols[i].type;
        entry[5] = 1;
        std::memcpy(entry + 6, &symbols[i].desc, 2);
        std::memcpy(entry + 8, &symbols[i].value, 8);
        linkedit.insert(linkedit.end(), entry, entry + 16);
    }
    // The strings follow the entries directly: three symbols take 48 bytes, which puts the strings
    // at 0x1030.
    uint32_t stroff = 0x1000 + uint32_t(linkedit.size());
    linkedit.insert(linkedit.end(), strings.begin(), strings.end());

    Bytes commands;
    auto put32 = [](Bytes& b, uint32_t v) { b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
    auto put64 = [](Bytes& b, uint64_t v) { b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 8); };
    // The file offset repeats the address, so the buffer has the same layout as a loaded image and
    // can be read in place. The size of 72 covers a segment command without section records,
    // matching the section count of 0.
    auto segment = [&](const char* name, uint64_t vmaddr, uint64_t size) {
        put32(commands, 0x19);
        put32(commands, 72);
        char segname[16] = {0};
        std::memcpy(segname, name, std::strlen(name));
        commands.insert(commands.end(), segname, segname + 16);
        put64(commands, vmaddr);
        put64(commands, size);
        put64(commands, vmaddr);  // fileoff
        put64(commands, size);
        put32(commands, 7);
        put32(commands, 7);
        put32(commands, 0);
        put32(commands, 0);
    };
    segment("__TEXT", 0, 0x1000);
    segment("__LINKEDIT", 0x1000, linkedit.size());
    put32(commands, 0x2);
    put32(commands, 24);
    put32(commands, 0x1000);
    put32(commands, uint32_t(symbols.size()));
    put32(commands, stroff);
    put32(commands, uint32_t(strings.size()));
    uint32_t ncmds = 3;
    // One range is enough to emit the command; the other is then written as start 0, count 0.
    if (locals || globals) {
        put32(commands, 0xB);
        put32(commands, 80);
        put32(commands, locals ? locals->first : 0);
        put32(commands, locals ? locals->second : 0);
        put32(commands, globals ? globals->first : 0);
        put32(commands, globals ? globals->second : 0);
        // Six words (24 bytes) of the 80-byte command are written by now; the remaining 56 bytes
        // become zero.
        commands.resize(commands.size() + 80 - 24, 0);
        ncmds++;
    }
    Bytes image;
    // The header comes after the commands because it records their count and total size.
    for (uint32_t v : {0xFEEDFACFu, 0x0100000Cu, 0u, 6u, ncmds, uint32_t(commands.size()), 0u, 0u}) put32(image, v);
    image.insert(image.end(), commands.begin(), commands.end());
    // Pads up to the offset promised for __LINKEDIT. The header and the largest command set take
    // 32 + 248 bytes, so this resize does not cut anything off.
    image.resize(0x1000, 0);
    image.insert(image.end(), linkedit.begin(), linkedit.end());
    return image;
}

// The call count lets a test tell a single report from none or a repeated one.
struct Found {
    int calls = 0;
    uint64_t address = 0;
    std::string name;
};

// The name is copied into a std::string, so the later comparison does not depend on how long the
// passed pointer stays valid.
void found(uint64_t address, const char* name, void* context) {
    auto* f = static_cast<Found*>(context);
    f->calls++;
    f->address = address;
    f->name = name;
}

TEST(RZCrashMachOSymtab, NearestSymbolRules) {
    // The local sits at index 0 and the globals at 1 and 2, the order the two dynamic ranges (0,
    // 1) and (1, 2) describe. The last entry has the lowest value, so the table is not sorted by
    // address.
    const std::vector<Symbol> tie = {{"_local_twin", 0x0E, 0, 0x400}, {"_global_twin", 0x0F, 0, 0x400},
                                     {"_early", 0x0F, 0, 0x200}};
    // pc and start are offsets from the image base, and status 0 means found. Two rows need a
    // closer look: the Thumb row searches at 0x300 yet expects 0x301, so the extra byte belongs to
    // the reported address and must not keep the pc from matching; the last row's locals claim
    // indexes 2 to 6 of a table with three entries.
    struct Case {
        const char* name;
        std::vector<Symbol> symbols;
        std::optional<std::pair<uint32_t, uint32_t>> locals, globals;
        uint64_t pc;
        rzcrash_status status;
        std::string symbol;
        uint64_t start;
        bool cut = false;
    } cases[] = {
        {"equal values: the global wins", tie, std::make_pair(0u, 1u), std::make_pair(1u, 2u), 0x410, 0,
         "_global_twin", 0x400},
        {"without LC_DYSYMTAB the lower index wins", tie, std::nullopt, std::nullopt, 0x410, 0, "_local_twin", 0x400},
        {"below every symbol", tie, std::nullopt, std::nullopt, 0x100, RZCRASH_STATUS_NOT_FOUND, "", 0},
        {"far above the last symbol", tie, std::nullopt, std::nullopt, 0xFF0, 0, "_local_twin", 0x400},
        {"a Thumb definition starts one byte later", {{"_thumb", 0x0F, 0x0008, 0x300}}, std::nullopt, std::nullopt,
         0x300, 0, "_thumb", 0x301},
        {"debugging and undefined entries are never reported",
         {{"_debug", 0x24, 0, 0x500}, {"_undefined", 0x01, 0, 0x500}, {"_real", 0x0F, 0, 0x100}}, std::nullopt,
         std::nullopt, 0x600, 0, "_real", 0x100},
        {"a name running off __LINKEDIT", {{"_cut", 0x0F, 0, 0x100}}, std::nullopt, std::nullopt, 0x200,
         RZCRASH_STATUS_INVALID_ARGUMENT, "", 0, true},
        {"dynamic ranges beyond the symbol count", tie, std::make_pair(2u, 5u), std::make_pair(0u, 1u), 0x410,
         RZCRASH_STATUS_INVALID_ARGUMENT, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = buildImage(c.symbols, c.locals, c.globals, c.cut);
        rzcrash_task task;
        rzcrash_task_init_bytes(&task, bytes.data(), bytes.size());
        rzcrash_macho_image image;
        // The segments are based at 0, so the buffer address is also the distance added to each
        // symbol value.
        uint64_t base = uint64_t(uintptr_t(bytes.data()));
        ASSERT_EQ(rzcrash_macho_image_init(&image, &task, "symbols", base), 0u);
        Found f;
        EXPECT_EQ(rzcrash_macho_find_symbol_by_pc(&image, base + c.pc, found, &f), c.status);
        // A failed search must leave the callback uncalled; a successful one calls it exactly
        // once.
        EXPECT_EQ(f.calls, c.status == 0 ? 1 : 0);
        if (c.status == 0) {
            EXPECT_EQ(f.name, c.symbol);
            EXPECT_EQ(f.address, base + c.start);
        }
        rzcrash_macho_image_free(&image);
    }
}

TEST(RZCrashMachOSymtab, ByName) {
    // "_b" is a local, which shows that a search by name is not limited to globals. "_u" is in the
    // table but undefined, so its name alone must not count as a match.
    Bytes bytes = buildImage({{"_a", 0x0F, 0, 0x100}, {"_b", 0x0E, 0, 0x180}, {"_u", 0x01, 0, 0}}, std::nullopt,
                             std::nullopt);
    rzcrash_task task;
    rzcrash_task_init_bytes(&task, bytes.data(), bytes.size());
    rzcrash_macho_image image;
    uint64_t base = uint64_t(uintptr_t(bytes.data()));
    ASSERT_EQ(rzcrash_macho_image_init(&image, &task, "symbols", base), 0u);
    uint64_t address = 0;
    ASSERT_EQ(rzcrash_macho_find_symbol_by_name(&image, "_b", &address), 0u);
    EXPECT_EQ(address, base + 0x180);
    EXPECT_EQ(rzcrash_macho_find_symbol_by_name(&image, "_u", &address), RZCRASH_STATUS_NOT_FOUND);
    rzcrash_macho_image_free(&image);
}

}  // namespace
