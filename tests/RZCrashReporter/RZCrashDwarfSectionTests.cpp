// Call frame sections: records laid out by hand in a buffer that is the whole
// task, searched and parsed; LEB128 numbers and pointer encodings.
#include "RZCrashReporter/Source/CrashTime/RZCrashDwarfSection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A section buffer at a fixed place, records appended in order; pc-relative
// values are computed against the buffer's real addresses.
class Section {
public:
    // The buffer gets its full 4096 bytes here and is never resized, so base() stays put while
    // records are appended and the pc-relative fields computed from it stay right.
    Section() : bytes_(4096, 0) {}
    uint64_t base() const { return uint64_t(uintptr_t(bytes_.data())); }
    size_t size() const { return end_; }

    // A CIE; returns its offset.
    size_t cie(const std::string& augmentation, uint8_t version, const Bytes& augmentationData,
               const Bytes& instructions = {0x0C, 0x07, 0x08, 0x90, 0x01}, bool wide = false) {
        Bytes body;
        // An id of 0 marks a CIE in this kind of section; it is 8 bytes wide when the record uses
        // the 64-bit length form, else 4.
        if (wide) append64(body, 0);
        else append32(body, 0);
        body.push_back(version);
        body.insert(body.end(), augmentation.begin(), augmentation.end());
        body.push_back(0);
        if (version == 4) {
            body.push_back(8);
            body.push_back(0);
        }
        body.push_back(1);     // code alignment 1
        body.push_back(0x78);  // data alignment -8
        body.push_back(16);    // return address column
        // The length byte belongs to the 'z' augmentation, so data passed with another string is
        // dropped. One byte holds the ULEB128 length as long as it is below 128.
        if (!augmentation.empty() && augmentation[0] == 'z') {
            body.push_back(uint8_t(augmentationData.size()));
            body.insert(body.end(), augmentationData.begin(), augmentationData.end());
        }
        // The five default bytes set the CFA to register 7 plus 8 (0x0C 7 8) and save register 16
        // at 1 * -8 from it (0x90 1).
        body.insert(body.end(), instructions.begin(), instructions.end());
        return record(body, wide);
    }

    // An FDE with pc-relative signed 32-bit start and a 32-bit range.
    size_t fde(size_t cieOffset, uint64_t start, uint32_t range, const Bytes& augmentation, bool hasAugmentation,
               const Bytes& instructions = {0x41, 0x0E, 0x10}) {
        // Has to equal the offset record() will pick, because the fields below are computed from
        // their own final place.
        size_t at = end_;
        Bytes body;
        // The CIE pointer counts back from its own field, which follows the 4-byte length: with
        // the CIE at 30 and the FDE at 52 it is 56 - 30 = 26.
        append32(body, uint32_t(at + 4 - cieOffset));
        // The start field comes after the length and the CIE pointer, 4 bytes each. The distance
        // is cut to 32 bits, so start must lie within 2 GB of the buffer.
        uint64_t field = base() + at + 8;
        append32(body, uint32_t(int32_t(int64_t(start - field))));
        append32(body, range);
        // Must agree with the CIE: under 'z' even an empty augmentation has its length byte,
        // without 'z' there is none.
        if (hasAugmentation) {
            body.push_back(uint8_t(augmentation.size()));
            body.insert(body.end(), augmentation.begin(), augmentation.end());
        }
        body.insert(body.end(), instructions.begin(), instructions.end());
        return record(body, false);
    }

    void terminator() {
        end_ += 4;  // zero length
    }

    // The end only moves forward: a write at 3000 stretches the section over the zeros before it,
    // a write below the end leaves the size alone. Callers keep offset plus size within the 4096
    // bytes.
    void put(size_t offset, const Bytes& b) {
        std::memcpy(bytes_.data() + offset, b.data(), b.size());
        if (offset + b.size() > end_) end_ = offset + b.size();
    }
    uint8_t* data() { return bytes_.data(); }

private:
    static void append32(Bytes& b, uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
    }
    static void append64(Bytes& b, uint64_t v) {
        for (int i = 0; i < 8; i++) b.push_back(uint8_t(v >> (8 * i)));
    }
    // The length counts what follows the length field, not the field itself. In the wide form
    // 0xFFFFFFFF announces an 8-byte length, so the header takes 12 bytes instead of 4.
    size_t record(const Bytes& body, bool wide) {
        size_t at = end_;
        Bytes out;
        if (wide) {
            append32(out, 0xFFFFFFFF);
            append64(out, body.size());
        } else {
            append32(out, uint32_t(body.size()));
        }
        out.insert(out.end(), body.begin(), body.end());
        put(at, out);
        return at;
    }
    Bytes bytes_;
    size_t end_ = 0;
};

// The task spans the whole buffer, the memory object just the written part or the given length.
// Both refer to the section's bytes by address, so the section has to outlive the view.
struct View {
    rzcrash_task task{};
    rzcrash_task_memory mobj{};
    View(Section& s, size_t length = 0) {
        rzcrash_task_init_bytes(&task, s.data(), 4096);
        rzcrash_task_memory_init(&mobj, &task, s.base(), length ? length : s.size(), true);
    }
};

// 0x10, relative to the field's own address, joined with 0x0B, a signed 4-byte value.
constexpr uint8_t kPcRel4 = 0x1B;

TEST(RZCrashDwarfSection, FindsTheFdeThatCoversThePc) {
    Section s;
    s.cie("", 1, {}, {}, true);  // a 64-bit-form record on the way is skipped
    size_t cie = s.cie("zR", 1, {kPcRel4});
    // The wide CIE takes 12 + 18 = 30 bytes and the second one 22, so this FDE lands at 52 and is
    // found only if both header sizes are stepped over correctly.
    s.fde(cie, s.base() + 0x1000, 0x40, {}, true);
    s.terminator();
    View v(s);
    rzcrash_dwarf_frame_reader reader;
    rzcrash_dwarf_frame_reader_init(&reader, &v.mobj, &rzcrash_byte_order_host, true, false);
    rzcrash_dwarf_fde_info fde;
    // The range is half-open: start 0x1000 and length 0x40 make 0x103F the last address covered,
    // and 0x1040 below is already outside.
    ASSERT_EQ(rzcrash_dwarf_frame_reader_find_fde(&reader, 0, s.base() + 0x103F, &fde), 0u);
    EXPECT_EQ(fde.pc_start, s.base() + 0x1000);
    EXPECT_EQ(fde.pc_end, s.base() + 0x1040);
    EXPECT_EQ(fde.cie_offset, cie);
    EXPECT_EQ(fde.instructions_length, 3u);
    EXPECT_EQ(rzcrash_dwarf_frame_reader_find_fde(&reader, 0, s.base() + 0x1040, &fde), RZCRASH_STATUS_NOT_FOUND);

    rzcrash_dwarf_pointer_context context;
    rzcrash_dwarf_pointer_context_init(&context, &rzcrash_byte_order_host, true);
    rzcrash_dwarf_cie_info info;
    ASSERT_EQ(rzcrash_dwarf_cie_info_init(&info, &v.mobj, &rzcrash_byte_order_host, &context, s.base() + cie), 0u);
    EXPECT_TRUE(info.has_pointer_encoding);
    EXPECT_EQ(info.pointer_encoding, kPcRel4);
    EXPECT_EQ(info.data_alignment_factor, -8);
    EXPECT_EQ(info.return_address_register, 16u);
    EXPECT_EQ(info.initial_instructions_length, 5u);

    ASSERT_EQ(rzcrash_dwarf_cie_info_init(&info, &v.mobj, &rzcrash_byte_order_host, &context, s.base()), 0u)
        << "the 64-bit form: 12-byte header, 8-byte id";
    EXPECT_EQ(info.body_offset, 12u);
}

TEST(RZCrashDwarfSection, CieVariants) {
    struct Case {
        const char* name;
        std::string augmentation;
        uint8_t version;
        rzcrash_status status;
    } cases[] = {
        {"augmentation eh", "eh", 1, RZCRASH_STATUS_NOT_SUPPORTED},
        {"version 2", "", 2, RZCRASH_STATUS_INVALID_ARGUMENT},
        {"version 5", "", 5, RZCRASH_STATUS_INVALID_ARGUMENT},
        {"version 3", "", 3, 0},
        {"version 4", "", 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Section s;
        size_t cie = s.cie(c.augmentation, c.version, {});
        View v(s);
        rzcrash_dwarf_pointer_context context;
        rzcrash_dwarf_pointer_context_init(&context, &rzcrash_byte_order_host, true);
        rzcrash_dwarf_cie_info info;
        EXPECT_EQ(rzcrash_dwarf_cie_info_init(&info, &v.mobj, &rzcrash_byte_order_host, &context, s.base() + cie),
                  c.status);
        if (c.version == 4 && c.status == 0) {
            EXPECT_EQ(info.address_size, 8u);
            EXPECT_EQ(info.segment_size, 0u);
        }
    }
}

TEST(RZCrashDwarfSection, PersonalityThroughTheTaskAndAugmentationData) {
    Section s;
    // The personality's address lives in a word of the buffer; the CIE points
    // at that word pc-relatively and indirectly (0x9B).
    const uint64_t personality = 0x12345678ABCDull;
    // The field's address is needed before the CIE exists, so its offset is taken to be 0; the
    // assertion after the record is written confirms it.
    size_t cieAt = 0;
    // "zPLR": P (encoding, pointer), L (encoding), R (encoding). The P pointer
    // field sits at cie + 4 + 4 + 1 + 5 + 1 + 1 + 1 + 1 + 1 = cie + 19.
    uint64_t field = s.base() + cieAt + 19;
    int32_t rel = int32_t(int64_t(s.base() + 3000 - field));
    Bytes data = {0x9B};
    for (int i = 0; i < 4; i++) data.push_back(uint8_t(uint32_t(rel) >> (8 * i)));
    data.push_back(0x1B);  // L
    data.push_back(kPcRel4);
    data.push_back(0x00);  // one byte more than the walk consumes: skipped by length
    size_t cie = s.cie("zPLR", 1, data);
    ASSERT_EQ(cie, cieAt);
    size_t fdeAt = s.fde(cie, s.base() + 0x800, 0x10, {0xAA, 0xBB, 0xCC, 0xDD}, true);
    s.terminator();
    // Written last because it moves the end to 3008: a record appended afterwards would land
    // behind it. The view made next then covers the word too.
    s.put(3000, Bytes(reinterpret_cast<const uint8_t*>(&personality), reinterpret_cast<const uint8_t*>(&personality) + 8));
    View v(s);
    rzcrash_dwarf_pointer_context context;
    rzcrash_dwarf_pointer_context_init(&context, &rzcrash_byte_order_host, true);
    rzcrash_dwarf_cie_info info;
    ASSERT_EQ(rzcrash_dwarf_cie_info_init(&info, &v.mobj, &rzcrash_byte_order_host, &context, s.base() + cie), 0u);
    EXPECT_TRUE(info.has_personality);
    EXPECT_EQ(info.personality_address, personality);
    EXPECT_TRUE(info.has_lsda_encoding);
    EXPECT_EQ(info.initial_instructions_length, 5u) << "instructions start after the whole augmentation data";

    rzcrash_dwarf_fde_info fde;
    ASSERT_EQ(rzcrash_dwarf_fde_info_init(&fde, &v.mobj, &rzcrash_byte_order_host, s.base() + fdeAt, false, true), 0u);
    // Length, CIE pointer, start and range take 4 bytes each, then come the augmentation's length
    // byte and its 4 bytes, 21 in all; with the FDE at 31 the instructions start at 52.
    EXPECT_EQ(fde.instructions_offset, fdeAt + 4 + 4 + 4 + 4 + 1 + 4);
    EXPECT_EQ(fde.instructions_length, 3u);

    Section empty;
    size_t plainCie = empty.cie("zR", 1, {kPcRel4});
    size_t plainFde = empty.fde(plainCie, empty.base() + 0x800, 0x10, {}, true);
    View w(empty);
    ASSERT_EQ(rzcrash_dwarf_fde_info_init(&fde, &w.mobj, &rzcrash_byte_order_host, empty.base() + plainFde, false, true),
              0u);
    EXPECT_EQ(fde.instructions_offset, plainFde + 4 + 4 + 4 + 4 + 1) << "a length of 0 is one byte to skip";
}

TEST(RZCrashDwarfSection, MalformedRecordsEndInAStatus) {
    // The third record puts its CIE 0x40 bytes before offset 4, which is 60 bytes in front of the
    // section. A terminator is a regular end, so the search reports that nothing was found.
    struct Case {
        const char* name;
        Bytes bytes;
        rzcrash_status status;
    } cases[] = {
        {"length beyond the view", {0x40, 0, 0, 0, 1, 0, 0, 0}, RZCRASH_STATUS_INVALID_ARGUMENT},
        {"truncated length", {0x10, 0}, RZCRASH_STATUS_INVALID_ARGUMENT},
        {"FDE pointing before the section", {0x0C, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         RZCRASH_STATUS_INVALID_ARGUMENT},
        {"terminator", {0, 0, 0, 0}, RZCRASH_STATUS_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Section s;
        s.put(0, c.bytes);
        // The view ends with the case's last byte. The zeros behind it in the buffer would
        // otherwise complete the truncated length to 0x10.
        View v(s);
        rzcrash_dwarf_frame_reader reader;
        rzcrash_dwarf_frame_reader_init(&reader, &v.mobj, &rzcrash_byte_order_host, true, false);
        rzcrash_dwarf_fde_info fde;
        EXPECT_EQ(rzcrash_dwarf_frame_reader_find_fde(&reader, 0, 0x1000, &fde), c.status);
    }
}

TEST(RZCrashDwarfSection, Leb128AndPointers) {
    Section s;
    // An unsigned number at 0, a signed one at 3, 0xFFFF at 4, ten continuation bytes from 6 and a
    // closing 1 at 16.
    s.put(0, {0xE5, 0x8E, 0x26, 0x7F, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
    View v(s);
    uint64_t u = 0, size = 0;
    int64_t sv = 0;
    ASSERT_EQ(rzcrash_dwarf_read_uleb128(&v.mobj, s.base(), 0, &u, &size), 0u);
    // 0x65 + (0x0E << 7) + (0x26 << 14) = 101 + 1792 + 622592.
    EXPECT_EQ(u, 624485u);
    EXPECT_EQ(size, 3u);
    ASSERT_EQ(rzcrash_dwarf_read_sleb128(&v.mobj, s.base(), 3, &sv, &size), 0u);
    EXPECT_EQ(sv, -1);
    EXPECT_EQ(rzcrash_dwarf_read_uleb128(&v.mobj, s.base(), 6, &u, &size), RZCRASH_STATUS_NOT_SUPPORTED)
        << "more than ten bytes";
    // The section's last byte has no continuation bit, so reading it must succeed without touching
    // anything beyond the view.
    EXPECT_EQ(rzcrash_dwarf_read_uleb128(&v.mobj, s.base(), 16, &u, &size), 0u);

    for (bool m64 : {false, true}) {
        SCOPED_TRACE(m64 ? "64-bit family" : "32-bit family");
        rzcrash_dwarf_pointer_context context;
        rzcrash_dwarf_pointer_context_init(&context, &rzcrash_byte_order_host, m64);
        uint64_t value = 0;
        // 0x0A means signed 2 bytes: 0xFFFF is -1, extended to the pointer size of the context, so
        // the 32-bit family keeps the low 32 bits.
        ASSERT_EQ(rzcrash_dwarf_read_pointer(&context, &v.mobj, s.base(), 4, 0x0A, &value, &size), 0u);
        EXPECT_EQ(value, m64 ? UINT64_MAX : UINT32_MAX);
        EXPECT_EQ(size, 2u);
        EXPECT_EQ(rzcrash_dwarf_read_pointer(&context, &v.mobj, s.base(), 0, 0x20, &value, &size),
                  RZCRASH_STATUS_NOT_SUPPORTED)
            << "text-relative without a text base";
        // 0xFF says that no pointer is present, hence "not found"; 0x07 below is no defined value
        // format, hence "not supported".
        EXPECT_EQ(rzcrash_dwarf_read_pointer(&context, &v.mobj, s.base(), 0, 0xFF, &value, &size),
                  RZCRASH_STATUS_NOT_FOUND);
        EXPECT_EQ(rzcrash_dwarf_read_pointer(&context, &v.mobj, s.base(), 0, 0x07, &value, &size),
                  RZCRASH_STATUS_NOT_SUPPORTED);
        // Needed before the next read: 0x31 is data-relative (0x30) with a ULEB128 value (0x01),
        // giving 4096 + 624485 = 628581. Each round has a new context, so the base does not carry
        // over.
        rzcrash_dwarf_pointer_context_set_data_base(&context, 0x1000);
        ASSERT_EQ(rzcrash_dwarf_read_pointer(&context, &v.mobj, s.base(), 0, 0x31, &value, &size), 0u);
        EXPECT_EQ(value, 0x1000u + 624485u);
    }
}

}  // namespace
