// The Mach-O reader on real libraries (built from a small C source with
// clang-14 and ld64.lld-14 at test time) and on hand-built images for the
// layouts and malformations a linker will not produce.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "RZCrashReporter/Source/Mach/RZCrashMachOImage.h"
#include "RZCrashToolSupport.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes Mach-O structures in either width and byte order.
class MachOBuilder {
public:
    // One section record. Its segment name is not stored here, because appendSegment writes the
    // name of the enclosing segment.
    struct Section {
        std::string sectname;
        uint64_t addr = 0, size = 0;
    };
    // One segment command with its sections. The two optional fields replace just the declared
    // numbers; the bytes written still follow the sections list, which is how an image comes to
    // contradict itself.
    struct Segment {
        std::string name;
        uint64_t vmaddr = 0, vmsize = 0, fileoff = 0, filesize = 0;
        std::vector<Section> sections;
        // A declared section count other than the list's (for broken images).
        std::optional<uint32_t> nsects;
        // Declared command size. When unset, the real size is computed from the sections.
        std::optional<uint32_t> cmdsize;
    };

    bool m64 = true;
    bool reversed = false;
    uint32_t magic = 0;  // 0: the right one for m64 and reversed
    // The default CPU type suits a 64-bit image, so a caller that clears m64 has to set its own,
    // as simpleImage does.
    uint32_t cputype = 0x0100000C, cpusubtype = 0;
    std::vector<Segment> segments;
    std::optional<std::array<uint8_t, 16>> uuid;
    // Sets both the declared size and the bytes written. With 16, the 8-byte command head is
    // followed by just the first 8 uuid bytes.
    uint32_t uuidCmdsize = 24;
    std::vector<Bytes> rawCommands;  // appended after the others, as given
    // Declared total size of the load commands. When unset, it is the number of command bytes
    // actually built.
    std::optional<uint32_t> sizeofcmds;

    // Lays out the header, the segments, the uuid and the raw commands in that order. fileSize is
    // a minimum: a shorter image is padded with zeros, a longer one is not cut. Segment contents
    // are not written, so a test that needs them patches the returned bytes at their file offsets.
    Bytes build(size_t fileSize) const {
        Bytes commands;
        for (const auto& seg : segments) appendSegment(commands, seg);
        if (uuid) {
            Bytes cmd;
            put32(cmd, 0x1B);
            put32(cmd, uuidCmdsize);
            cmd.insert(cmd.end(), uuid->begin(), uuid->end());
            // The command keeps at least its 8-byte head, so the type and the declared size are
            // there even for a tiny uuidCmdsize.
            cmd.resize(uuidCmdsize < 8 ? 8 : uuidCmdsize);
            commands.insert(commands.end(), cmd.begin(), cmd.end());
        }
        for (const auto& raw : rawCommands) commands.insert(commands.end(), raw.begin(), raw.end());
        // A raw command counts as one whatever its bytes claim, so the count in the header stays
        // right while the command itself may be broken.
        uint32_t count = uint32_t(segments.size() + (uuid ? 1 : 0) + rawCommands.size());

        Bytes out;
        uint32_t m = magic ? magic : (m64 ? 0xFEEDFACF : 0xFEEDFACE);
        put32(out, m);
        put32(out, cputype);
        put32(out, cpusubtype);
        put32(out, 6);
        put32(out, count);
        put32(out, sizeofcmds ? *sizeofcmds : uint32_t(commands.size()));
        put32(out, 0);
        // The 64-bit header has one more reserved word, making it 32 bytes instead of 28.
        if (m64) put32(out, 0);
        out.insert(out.end(), commands.begin(), commands.end());
        if (out.size() < fileSize) out.resize(fileSize);
        return out;
    }

    // Little-endian words unless reversed (then big-endian: the other order on
    // this host). The magic is written the same way, which is what makes a
    // reversed image read as CIGAM.
    void put32(Bytes& b, uint32_t v) const {
        // 0x01020304 comes out as 04 03 02 01 normally and as 01 02 03 04 when reversed.
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (reversed ? 24 - 8 * i : 8 * i)));
    }
    void put64(Bytes& b, uint64_t v) const {
        // Reversing needs two steps: the high half goes first here, and put32 then turns the bytes
        // within each half.
        if (reversed) {
            put32(b, uint32_t(v >> 32));
            put32(b, uint32_t(v));
        } else {
            put32(b, uint32_t(v));
            put32(b, uint32_t(v >> 32));
        }
    }
    // Mach-O names fill 16 bytes, padded with zeros. A name of 16 characters has no terminator,
    // and a longer one is cut.
    static void putName(Bytes& b, const std::string& name) {
        for (size_t i = 0; i < 16; i++) b.push_back(i < name.size() ? uint8_t(name[i]) : 0);
    }
    // Appends a segment command directly followed by its section records. The command is built in
    // a buffer of its own, with the fields in the exact order of the file format, because readers
    // find them by offset.
    void appendSegment(Bytes& out, const Segment& seg) const {
        Bytes cmd;
        uint32_t sectionSize = m64 ? 80 : 68;
        // A 64-bit segment with two sections takes 72 + 2 * 80 = 232 bytes; the 32-bit form takes
        // 56 + 2 * 68 = 192.
        uint32_t size = (m64 ? 72 : 56) + sectionSize * uint32_t(seg.sections.size());
        put32(cmd, m64 ? 0x19 : 0x1);
        put32(cmd, seg.cmdsize ? *seg.cmdsize : size);
        putName(cmd, seg.name);
        if (m64) {
            put64(cmd, seg.vmaddr);
            put64(cmd, seg.vmsize);
            put64(cmd, seg.fileoff);
            put64(cmd, seg.filesize);
        } else {
            // The 32-bit layout has 4-byte fields, so the upper halves of larger values are
            // dropped.
            put32(cmd, uint32_t(seg.vmaddr));
            put32(cmd, uint32_t(seg.vmsize));
            put32(cmd, uint32_t(seg.fileoff));
            put32(cmd, uint32_t(seg.filesize));
        }
        put32(cmd, 7);
        put32(cmd, 5);
        // An override changes this number alone. With 0 the records that follow are hidden; with a
        // large number a reader is led past them.
        put32(cmd, seg.nsects ? *seg.nsects : uint32_t(seg.sections.size()));
        put32(cmd, 0);
        for (const auto& s : seg.sections) {
            putName(cmd, s.sectname);
            // The format repeats the segment name in the section record, after the section's own
            // name.
            putName(cmd, seg.name);
            if (m64) {
                put64(cmd, s.addr);
                put64(cmd, s.size);
            } else {
                put32(cmd, uint32_t(s.addr));
                put32(cmd, uint32_t(s.size));
            }
            // The fields written so far take 48 bytes (two names of 16 and two 8-byte values) or
            // 40 in the 32-bit form. The remaining 32 or 28 bytes stay zero but must be there, or
            // the next record would start at the wrong place.
            size_t rest = sectionSize - (m64 ? 48 : 40);
            cmd.insert(cmd.end(), rest, 0);
        }
        out.insert(out.end(), cmd.begin(), cmd.end());
    }
};

// A simple image: __TEXT (with __text at 0x200 holding "CODE") and __DATA.
MachOBuilder simpleImage(bool m64, bool reversed) {
    // In both segments the file offset equals the virtual address, and __TEXT starts at 0. An
    // address in a loaded buffer is thus simply the buffer's start plus the virtual address, which
    // the tests rely on.
    MachOBuilder b;
    b.m64 = m64;
    b.reversed = reversed;
    b.cputype = m64 ? 0x0100000C : 12;
    b.cpusubtype = 9;
    // The two empty braces at the end leave the section count and command size without an
    // override.
    MachOBuilder::Segment text{"__TEXT", 0, 0x400, 0, 0x400, {{"__text", 0x200, 4}, {"__cstring", 0x300, 6}}, {}, {}};
    MachOBuilder::Segment data{"__DATA", 0x400, 0x100, 0x400, 0x100, {{"__data", 0x400, 8}}, {}, {}};
    b.segments = {text, data};
    b.uuid = std::array<uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    return b;
}

// An image in a buffer of its own, read through a byte task over exactly it.
struct Fixture {
    // The image address is that of the bytes buffer, so the buffer must stay unchanged in size
    // while the fixture lives. A fixture must not be copied, since both destructors would then
    // free the same image.
    Bytes bytes;
    rzcrash_task task{};
    rzcrash_macho_image image{};
    rzcrash_status status = 0;
    // The initialisation result is kept instead of asserted, so that tests of broken images can
    // look at it.
    explicit Fixture(Bytes b, const char* name = "fixture") : bytes(std::move(b)) {
        rzcrash_task_init_bytes(&task, bytes.data(), bytes.size());
        status = rzcrash_macho_image_init(&image, &task, name, reinterpret_cast<uintptr_t>(bytes.data()));
    }
    // A failed initialisation leaves nothing to free, so the image is released just after a
    // successful one.
    ~Fixture() {
        if (status == 0) rzcrash_macho_image_free(&image);
    }
    uint64_t base() const { return reinterpret_cast<uintptr_t>(bytes.data()); }
};

// Places recognisable contents at the offsets of __text, __cstring and __data from simpleImage.
// The buffer must reach at least 0x408. Copying 6 bytes of "hello" includes its terminator.
Bytes withCodeBytes(Bytes bytes) {
    memcpy(bytes.data() + 0x200, "CODE", 4);
    memcpy(bytes.data() + 0x300, "hello", 6);
    memcpy(bytes.data() + 0x400, "DATADATA", 8);
    return bytes;
}

TEST(RZCrashMachOImage, ReadsEveryWidthAndByteOrder) {
    struct Case {
        bool m64, reversed;
        uint32_t headerSize;
        const rzcrash_byte_order* order;
    } cases[] = {
        {true, false, 32, &rzcrash_byte_order_host},
        {false, false, 28, &rzcrash_byte_order_host},
        {true, true, 32, &rzcrash_byte_order_reversed},
        {false, true, 28, &rzcrash_byte_order_reversed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "m64=" << c.m64 << " reversed=" << c.reversed);
        // 0x500 is where __DATA ends: file offset 0x400 plus size 0x100.
        Fixture f(withCodeBytes(simpleImage(c.m64, c.reversed).build(0x500)));
        ASSERT_EQ(f.status, 0u);
        EXPECT_EQ(f.image.m64, c.m64);
        EXPECT_EQ(rzcrash_macho_image_byte_order(&f.image), c.order);
        EXPECT_EQ(rzcrash_macho_image_header_size(&f.image), c.headerSize);
        EXPECT_EQ(rzcrash_macho_image_cpu_type(&f.image), c.m64 ? 0x0100000Cu : 12u);
        EXPECT_EQ(rzcrash_macho_image_cpu_subtype(&f.image), 9u);
        // Two segments and the uuid command.
        EXPECT_EQ(f.image.ncmds, 3u);
        EXPECT_EQ(f.image.text_vmaddr, 0u);
        EXPECT_EQ(f.image.text_size, 0x400u);
        // The slide is the load address minus the virtual address of __TEXT; as that is 0, the
        // slide equals the buffer's start.
        EXPECT_EQ(f.image.vmaddr_slide, f.base());
        EXPECT_STREQ(f.image.name, "fixture");

        rzcrash_task_memory text;
        ASSERT_EQ(rzcrash_macho_image_map_section(&f.image, "__TEXT", "__text", &text), 0u);
        EXPECT_EQ(rzcrash_task_memory_length(&text), 4u);
        // The remap call takes an address in the task, an offset and a length, and gives a local
        // pointer to those bytes. The pointer must not be used after the mapping is freed.
        EXPECT_EQ(memcmp(rzcrash_task_memory_remap(&text, f.base() + 0x200, 0, 4), "CODE", 4), 0);
        rzcrash_task_memory_free(&text);

        rzcrash_macho_segment_map data;
        ASSERT_EQ(rzcrash_macho_image_map_segment(&f.image, "__DATA", &data), 0u);
        EXPECT_EQ(data.fileoff, 0x400u);
        EXPECT_EQ(data.filesize, 0x100u);
        EXPECT_EQ(memcmp(rzcrash_task_memory_remap(&data.mobj, f.base() + 0x400, 0, 8), "DATADATA", 8), 0);
        rzcrash_macho_image_map_free(&data);

        uint8_t uuid[16];
        ASSERT_EQ(rzcrash_macho_image_uuid(&f.image, uuid), 0u);
        EXPECT_EQ(uuid[0], 1);
        EXPECT_EQ(uuid[15], 16);

        EXPECT_TRUE(rzcrash_macho_image_contains_address(&f.image, f.base()));
        EXPECT_TRUE(rzcrash_macho_image_contains_address(&f.image, f.base() + 0x3FF));
        // The range covers __TEXT and excludes its end. 0x400 past the start is the first byte of
        // __DATA, which does not count although it is part of the same buffer.
        EXPECT_FALSE(rzcrash_macho_image_contains_address(&f.image, f.base() + 0x400));
        EXPECT_FALSE(rzcrash_macho_image_contains_address(&f.image, f.base() - 1));
    }
}

TEST(RZCrashMachOImage, MalformedImagesAreRefused) {
    struct Case {
        const char* what;
        MachOBuilder builder;
        size_t fileSize;
        rzcrash_status status;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh valid 64-bit image and applies its own change, so a refusal
    // can be traced to that change. In this table status 3 stands for a declared command size that
    // is zero or exceeds the bytes, and 5 for the other malformed images.
    auto add = [&](const char* what, auto change, size_t size, rzcrash_status status) {
        MachOBuilder b = simpleImage(true, false);
        change(b);
        cases.push_back({what, b, size, status});
    };
    add("fat header", [](MachOBuilder& b) { b.magic = 0xCAFEBABE; }, 0x500, 5);
    add("unknown magic", [](MachOBuilder& b) { b.magic = 0x12345678; }, 0x500, 5);
    add("load commands beyond the bytes", [](MachOBuilder& b) { b.sizeofcmds = 0x10000; }, 0x500, 3);
    add("no load commands", [](MachOBuilder& b) { b.sizeofcmds = 0; }, 0x500, 3);
    add("no __TEXT", [](MachOBuilder& b) { b.segments[0].name = "__NOTTEXT"; }, 0x500, 5);
    add("__TEXT command too short", [](MachOBuilder& b) {
        b.segments.erase(b.segments.begin());
        // The declared 40 bytes are fewer than the 72 of a 64-bit segment command. The full
        // command is still written, so the refusal must come from the declared size.
        MachOBuilder::Segment shortText{"__TEXT", 0, 0x400, 0, 0x400, {}, {}, 40u};
        b.segments.insert(b.segments.begin(), shortText);
    }, 0x500, 5);
    // The type 0x19 marks a 64-bit segment, and the next four bytes, the command size, are 0. With
    // the uuid removed this is the sole command, so the walk has nothing to step to and finds no
    // __TEXT.
    add("first command of size 0", [](MachOBuilder& b) {
        b.segments.clear();
        Bytes zero(16, 0);
        zero[0] = 0x19;
        b.rawCommands.push_back(zero);
        b.uuid.reset();
    }, 0x500, 5);
    for (const auto& c : cases) {
        Fixture f(c.builder.build(c.fileSize));
        EXPECT_EQ(f.status, c.status) << c.what;
        if (f.status != 0) {
            EXPECT_EQ(f.image.name, nullptr) << c.what << ": a failed init leaves nothing to free";
        }
    }

    // 20 bytes hold a magic number but not a whole header of 28 or 32 bytes. 0xCFCFCFCF is not a
    // known magic either, so status 6 instead of 5 shows that the failed read is reported first.
    Bytes tiny(20, 0xCF);
    Fixture truncated(tiny);
    EXPECT_EQ(truncated.status, 6u) << "a header that cannot be read";
}

TEST(RZCrashMachOImage, ZeroSizedCommandEndsTheWalk) {
    MachOBuilder b = simpleImage(true, false);
    // The builder's own uuid is removed so that the copy placed behind the zero-sized command is
    // the sole one.
    b.uuid.reset();
    Bytes zero(8, 0);
    zero[0] = 0x2;  // LC_SYMTAB with cmdsize 0
    b.rawCommands.push_back(zero);
    // A well-formed 24-byte uuid command. It would be found if the walk went past the command
    // before it, so finding nothing proves that the walk stopped.
    Bytes uuidAfter = {0x1B, 0, 0, 0, 24, 0, 0, 0};
    uuidAfter.resize(24, 0xEE);
    b.rawCommands.push_back(uuidAfter);
    Fixture f(b.build(0x500));
    ASSERT_EQ(f.status, 0u);
    int count = 0;
    // The bound of 100 turns a walk that does not advance into a failed count instead of an
    // endless loop.
    for (auto* cmd = rzcrash_macho_image_next_command(&f.image, nullptr); cmd && count < 100;
         cmd = rzcrash_macho_image_next_command(&f.image, cmd))
        count++;
    EXPECT_EQ(count, 2) << "the two segments; the walk stops at the command of size 0";
    EXPECT_EQ(rzcrash_macho_image_find_command(&f.image, RZCRASH_LC_UUID), nullptr);
    uint8_t uuid[16];
    // Status 8 is the answer for something not found, the same as for a missing segment or
    // section.
    EXPECT_EQ(rzcrash_macho_image_uuid(&f.image, uuid), 8u);
}

TEST(RZCrashMachOImage, CommandsRunningPastTheirSpaceAreNotReturned) {
    MachOBuilder b = simpleImage(true, false);
    b.uuid.reset();
    // The size bytes 0, 1, 0, 0 read as 0x100 in little-endian order. Initialisation still
    // succeeds because __TEXT comes earlier in the commands.
    Bytes big = {0x1B, 0, 0, 0, 0, 1, 0, 0};  // claims 256 bytes, only 8 exist
    b.rawCommands.push_back(big);
    Fixture f(b.build(0x500));
    ASSERT_EQ(f.status, 0u);
    EXPECT_EQ(rzcrash_macho_image_find_command(&f.image, RZCRASH_LC_UUID), nullptr);
    const rzcrash_load_command* data = rzcrash_macho_image_find_segment(&f.image, "__DATA");
    ASSERT_NE(data, nullptr);
    // __DATA is the last command that fits, so the next step has to return null and not the
    // oversized one.
    EXPECT_EQ(rzcrash_macho_image_next_command(&f.image, data), nullptr);
    // Starting from null includes the first command, while starting from a command looks strictly
    // after it. That is why the search from __DATA below does not return __DATA itself.
    EXPECT_EQ(rzcrash_macho_image_next_command_of_type(&f.image, nullptr, RZCRASH_LC_SEGMENT_64),
              rzcrash_macho_image_find_segment(&f.image, "__TEXT"));
    EXPECT_EQ(rzcrash_macho_image_next_command_of_type(&f.image, data, RZCRASH_LC_SEGMENT_64), nullptr);
}

TEST(RZCrashMachOImage, SectionLookupFailures) {
    // A segment and section to look up in an image after one change. With 1000 declared sections
    // of 80 bytes, the records would need 80000 bytes; that row asks for a name that does not
    // exist, so that the search cannot end at the real first record. The last row grows __cstring
    // to 0x100000 bytes in an image of 0x500.
    struct Case {
        const char* what;
        const char* segment;
        const char* section;
        rzcrash_status status;
        // A plain function pointer suffices because the lambdas in the table capture nothing.
        void (*change)(MachOBuilder&);
    } cases[] = {
        {"no such segment", "__LINKEDIT", "__text", 8, [](MachOBuilder&) {}},
        {"no such section", "__TEXT", "__const", 8, [](MachOBuilder&) {}},
        {"section of another segment is not looked for", "__DATA", "__text", 8, [](MachOBuilder&) {}},
        {"no sections", "__DATA", "__data", 8, [](MachOBuilder& b) { b.segments[1].nsects = 0u; }},
        {"section records beyond the load commands", "__DATA", "__absent", 5,
         [](MachOBuilder& b) { b.segments[1].nsects = 1000u; }},
        {"section bytes beyond the image", "__TEXT", "__cstring", 3,
         [](MachOBuilder& b) { b.segments[0].sections[1].size = 0x100000; }},
    };
    for (const auto& c : cases) {
        MachOBuilder b = simpleImage(true, false);
        c.change(b);
        Fixture f(withCodeBytes(b.build(0x500)));
        // These changes must not disturb initialisation: the damage shows up when the section is
        // looked up.
        ASSERT_EQ(f.status, 0u) << c.what;
        rzcrash_task_memory mobj;
        EXPECT_EQ(rzcrash_macho_image_map_section(&f.image, c.segment, c.section, &mobj), c.status) << c.what;
    }
    Fixture f(simpleImage(true, false).build(0x500));
    rzcrash_macho_segment_map seg;
    // Mapping a whole segment reports a missing name with the same status as mapping a section.
    EXPECT_EQ(rzcrash_macho_image_map_segment(&f.image, "__LINKEDIT", &seg), 8u);
}

TEST(RZCrashMachOImage, ShortUuidCommand) {
    MachOBuilder b = simpleImage(true, false);
    // The command is found, but after its 8-byte head just 8 of the 16 uuid bytes remain. Hence
    // status 5 for malformed, not 8 for absent.
    b.uuidCmdsize = 16;
    Fixture f(b.build(0x500));
    ASSERT_EQ(f.status, 0u);
    uint8_t uuid[16];
    EXPECT_EQ(rzcrash_macho_image_uuid(&f.image, uuid), 5u);
}

TEST(RZCrashMachOImage, StringsInByteTasks) {
    Fixture f(withCodeBytes(simpleImage(true, false).build(0x500)));
    ASSERT_EQ(f.status, 0u);
    rzcrash_macho_string s;
    // The reader takes an address in the task, so the buffer's start is added to the offset of
    // __cstring.
    rzcrash_macho_string_init(&s, &f.image, f.base() + 0x300);
    uint64_t length = 0;
    ASSERT_EQ(rzcrash_macho_string_length(&s, &length), 0u);
    // The length leaves out the terminator.
    EXPECT_EQ(length, 5u);
    const char* text = nullptr;
    ASSERT_EQ(rzcrash_macho_string_pointer(&s, &text), 0u);
    EXPECT_STREQ(text, "hello");
    rzcrash_macho_string_free(&s);

    // Runs to the end of the bytes without a terminator.
    Bytes bytes = simpleImage(true, false).build(0x500);
    // The filler runs from 0x480 for 0x80 bytes up to 0x500, the end of the buffer, so no zero
    // byte follows the start of the string.
    memset(bytes.data() + 0x480, 'x', 0x80);
    Fixture g(bytes);
    ASSERT_EQ(g.status, 0u);
    rzcrash_macho_string_init(&s, &g.image, g.base() + 0x480);
    EXPECT_EQ(rzcrash_macho_string_length(&s, &length), 5u);
    // The string object is released even when its length could not be determined, and after that
    // it may be initialised again.
    rzcrash_macho_string_free(&s);
}

TEST(RZCrashMachOImage, StringsAcrossPagesOfOwnMemory) {
    // Four pages are filled with 'a'. A zero at the start of the second page ends the first
    // string, and the fourth page is unmapped, so a string that starts in the second page has no
    // terminator before the hole.
    const size_t page = RZCRASH_PAGE_SIZE;
    auto* base = static_cast<char*>(mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    memset(base, 'a', 4 * page);
    base[page] = 0;                // a string of exactly one page
    munmap(base + 3 * page, page);  // the next string runs into a hole
    // The task is the one field set by hand; the string reader works with the rest of the image
    // left at zero.
    rzcrash_macho_image image{};
    image.task = rzcrash_task_self();

    rzcrash_macho_string s;
    rzcrash_macho_string_init(&s, &image, reinterpret_cast<uintptr_t>(base));
    uint64_t length = 0;
    ASSERT_EQ(rzcrash_macho_string_length(&s, &length), 0u);
    // The characters fill the first page completely and the terminator is the first byte of the
    // second.
    EXPECT_EQ(length, page);
    EXPECT_EQ(s.mobj.mapped_length, 2 * page) << "a second page was needed for the terminator";
    rzcrash_macho_string_free(&s);

    // Starts just behind the terminator and reads through the end of the third page, where the
    // memory stops.
    rzcrash_macho_string_init(&s, &image, reinterpret_cast<uintptr_t>(base + page + 1));
    EXPECT_EQ(rzcrash_macho_string_length(&s, &length), 5u);
    rzcrash_macho_string_free(&s);
    // The fourth page was unmapped above, so three remain.
    munmap(base, 3 * page);
}

// ---- Real libraries ---------------------------------------------------------------------

std::string run(const std::string& command, int* status) { return rzcrashtest::runCommand(command, status); }

// The linked file's contents and the uuid that an independent tool reports for it, which the test
// compares with the reader's answer.
struct LinkedLibrary {
    Bytes bytes;
    std::string uuid;  // as llvm-objdump prints it, upper-case hex with dashes
};

// Compiles and links a small dynamic library for the architecture; nullopt
// with the reason when the tools are missing.
std::optional<LinkedLibrary> linkLibrary(const std::string& arch, std::string* why) {
    // The sources and outputs live in a temporary folder. The library is returned as bytes, so
    // callers do not depend on the folder after this function ends.
    testsupport::TempDir dir;
    // The paths below go through shellQuoted before they are put into a command line, so the
    // folder's name cannot split or alter it.
    const std::string folder = rzcrashtest::awkwardFolderIn(dir.path());
    std::string source = folder + "/fixture.c";
    // The stream is a temporary and closes at the end of this statement, so the source is
    // completely written before the compiler starts. The greeting and the counter are the values
    // LinkedLibraries looks for.
    std::ofstream(source) << "int fixture_answer(int x) { return x * 7 + 1; }\n"
                             "const char fixture_greeting[] = \"rzcrash fixture greeting\";\n"
                             "int fixture_counter = 0x5A5A1234;\n";
    std::string object = folder + "/fixture.o", library = folder + "/libfixture.dylib";
    int status = 0;
    std::string output = run("clang-14 -target " + arch + "-apple-macos11 -O1 -c " + testsupport::shellQuoted(source) +
                                 " -o " + testsupport::shellQuoted(object),
                             &status);
    // Linking is tried after a successful compile. The status and output then belong to the last
    // step that ran, so one check below covers both and reports the right message.
    if (status == 0)
        output = run("ld64.lld-14 -dylib -arch " + arch + " -platform_version macos 11.0 11.0 -o " +
                         testsupport::shellQuoted(library) + " " + testsupport::shellQuoted(object),
                     &status);
    if (status != 0) {
        *why = output;
        return std::nullopt;
    }
    LinkedLibrary lib;
    std::ifstream in(library, std::ios::binary);
    lib.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string headers = run("llvm-objdump-14 --macho --private-headers " + testsupport::shellQuoted(library), &status);
    size_t at = headers.find("uuid ");
    // "uuid " has 5 characters, and the text after it has 36: 32 hex digits and 4 dashes. If it is
    // missing or cut short, the uuid stays empty and the test fails on that instead of comparing
    // half a value.
    if (at != std::string::npos && headers.size() >= at + 5 + 36) lib.uuid = headers.substr(at + 5, 36);
    return lib;
}

// Upper-case digits in groups of 8, 4, 4, 4 and 12 match the form llvm-objdump prints. The text
// takes 36 characters and a terminator, which fits the 40-byte buffer.
std::string uuidText(const uint8_t uuid[16]) {
    char text[40];
    snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", uuid[0],
             uuid[1], uuid[2], uuid[3], uuid[4], uuid[5], uuid[6], uuid[7], uuid[8], uuid[9], uuid[10], uuid[11],
             uuid[12], uuid[13], uuid[14], uuid[15]);
    return text;
}

TEST(RZCrashMachOImage, LinkedLibraries) {
    struct Case {
        const char* arch;
        uint32_t cputype;
    } cases[] = {{"arm64", 0x0100000C}, {"x86_64", 0x01000007}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arch);
        std::string why;
        auto lib = linkLibrary(c.arch, &why);
        // Skipping returns from the test function, so a failed build for the first architecture
        // also leaves out the second.
        if (!lib) GTEST_SKIP() << "cannot build Mach-O fixtures with clang-14 and ld64.lld-14: " << why;
        Fixture f(lib->bytes, "libfixture.dylib");
        ASSERT_EQ(f.status, 0u);
        EXPECT_TRUE(f.image.m64);
        EXPECT_EQ(rzcrash_macho_image_cpu_type(&f.image), c.cputype);
        EXPECT_GT(f.image.text_size, 0u);

        // The constant string lies in __TEXT,__const.
        rzcrash_task_memory konst;
        // Once mapped, the section must be freed by hand. The string below reads the same address
        // through the image, so two ways of access are compared on the same text.
        ASSERT_EQ(rzcrash_macho_image_map_section(&f.image, "__TEXT", "__const", &konst), 0u);
        // 25 bytes are the 24 characters of the greeting and its terminator, so the string
        // comparison stays within the mapped range.
        const char* p = static_cast<const char*>(
            rzcrash_task_memory_remap(&konst, rzcrash_task_memory_task_address(&konst), 0, 25));
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p, "rzcrash fixture greeting");
        rzcrash_macho_string s;
        rzcrash_macho_string_init(&s, &f.image, rzcrash_task_memory_task_address(&konst));
        uint64_t length = 0;
        ASSERT_EQ(rzcrash_macho_string_length(&s, &length), 0u);
        EXPECT_EQ(length, 24u);
        rzcrash_macho_string_free(&s);
        rzcrash_task_memory_free(&konst);

        rzcrash_task_memory data;
        ASSERT_EQ(rzcrash_macho_image_map_section(&f.image, "__DATA", "__data", &data), 0u);
        uint32_t counter = 0;
        // Both target architectures store words in little-endian order, which is also the host's,
        // so no swap is needed to get the initial value of fixture_counter.
        ASSERT_EQ(rzcrash_task_memory_read_u32(&data, &rzcrash_byte_order_host,
                                               rzcrash_task_memory_task_address(&data), 0, &counter),
                  0u);
        EXPECT_EQ(counter, 0x5A5A1234u);
        rzcrash_task_memory_free(&data);

        rzcrash_task_memory code;
        ASSERT_EQ(rzcrash_macho_image_map_section(&f.image, "__TEXT", "__text", &code), 0u);
        EXPECT_GT(rzcrash_task_memory_length(&code), 0u);
        rzcrash_task_memory_free(&code);

        uint8_t uuid[16];
        // The uuid is created by the linker, so there is no constant to compare with; the text
        // from llvm-objdump takes that place.
        ASSERT_EQ(rzcrash_macho_image_uuid(&f.image, uuid), 0u);
        ASSERT_FALSE(lib->uuid.empty()) << "llvm-objdump names the library's uuid";
        EXPECT_EQ(uuidText(uuid), lib->uuid);
    }
}

}  // namespace
