/*
 * Checks a protobuf field encoder against wire bytes written out by hand, and then against
 * protobuf-c's own decoder. The table of cases goes through pack, which encodes each field twice,
 * first with a null file to measure it and then into an in-memory file, and expects both sizes and
 * the stored bytes to agree. That agreement is what lets a caller emit a submessage's length
 * before its body, as writeProcessor does with a real nested message. The remaining cases cover a
 * 5000-byte payload and the abort on an unknown type.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RZCrashLogTestSupport.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashLogWriterEncoder.h"
#include "RZCrashReporter/rzcrash_strict.pb-c.h"

namespace {

using Bytes = std::vector<uint8_t>;

using rzcrashtest::MemoryOutput;

Bytes pack(uint32_t field, ProtobufCType type, const void* value) {
    size_t measured = rzcrash_writer_pack(nullptr, field, type, value);
    MemoryOutput out;
    size_t written = rzcrash_writer_pack(out.file(), field, type, value);
    Bytes bytes = out.bytes();
    // These are EXPECTs because gtest's ASSERT macros return without a value and so cannot be used
    // in a function that returns Bytes.
    EXPECT_EQ(measured, written) << "measuring and writing must agree";
    EXPECT_EQ(written, bytes.size());
    return bytes;
}

TEST(RZCrashLogWriterEncoder, EncodesEveryFieldTypeAsProtobufDoes) {
    // Values are passed by address as const void*, so each variable must have the width its field
    // type reads. A string passes its characters directly, and a message passes only its uint32_t
    // length.
    int32_t minusOne = -1, minusTwo = -2, i32 = 150, enumValue = -3;
    uint32_t u32 = 150, u32Big = 0xFFFFFFFF, fixed32 = 0x01020304, messageLength = 0, longMessage = 300;
    int64_t i64Negative = -1, sint64 = -64;
    uint64_t u64 = 1ull << 63, fixed64 = 0x0102030405060708ull;
    float f = 1.0f;
    double d = -2.0;
    uint8_t yes = 1;
    // The leading zero shows that bytes fields go by their stated length and do not end at a zero
    // as strings do.
    uint8_t raw[3] = {0, 0xFF, 7};
    ProtobufCBinaryData bytes = {sizeof raw, raw};
    ProtobufCBinaryData noBytes = {0, nullptr};

    struct Case {
        const char* name;
        uint32_t field;
        ProtobufCType type;
        const void* value;
        Bytes expected;
    };
    // Each expected row starts with the tag, field << 3 | wire type, so fixed64 in field 4 gives 4
    // * 8 + 1 = 0x21. Varints carry seven bits per byte, lowest first: 150 becomes 0x96 0x01.
    // Zigzag doubles it to 300, hence 0xAC 0x02. An int32 of -1 is widened to 64 bits and takes
    // ten bytes, while the enum -3 stays at 32 bits and takes five. Field 2^29 shifts to 2^32,
    // which would wrap to 0 in a 32-bit tag.
    const Case cases[] = {
        {"uint32 150", 1, PROTOBUF_C_TYPE_UINT32, &u32, {0x08, 0x96, 0x01}},
        {"uint32 max", 1, PROTOBUF_C_TYPE_UINT32, &u32Big, {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {"int32 150", 1, PROTOBUF_C_TYPE_INT32, &i32, {0x08, 0x96, 0x01}},
        {"int32 -1 sign-extended", 3, PROTOBUF_C_TYPE_INT32, &minusOne,
         {0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"sint32 -1 zigzag", 1, PROTOBUF_C_TYPE_SINT32, &minusOne, {0x08, 0x01}},
        {"sint32 -2 zigzag", 1, PROTOBUF_C_TYPE_SINT32, &minusTwo, {0x08, 0x03}},
        {"sint32 150 zigzag", 1, PROTOBUF_C_TYPE_SINT32, &i32, {0x08, 0xAC, 0x02}},
        {"sfixed32", 2, PROTOBUF_C_TYPE_SFIXED32, &fixed32, {0x15, 0x04, 0x03, 0x02, 0x01}},
        {"fixed32", 2, PROTOBUF_C_TYPE_FIXED32, &fixed32, {0x15, 0x04, 0x03, 0x02, 0x01}},
        {"float 1.0", 2, PROTOBUF_C_TYPE_FLOAT, &f, {0x15, 0x00, 0x00, 0x80, 0x3F}},
        {"int64 -1", 1, PROTOBUF_C_TYPE_INT64, &i64Negative,
         {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"sint64 -64 zigzag", 1, PROTOBUF_C_TYPE_SINT64, &sint64, {0x08, 0x7F}},
        {"uint64 2^63", 1, PROTOBUF_C_TYPE_UINT64, &u64,
         {0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
        {"fixed64", 4, PROTOBUF_C_TYPE_FIXED64, &fixed64, {0x21, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"sfixed64", 4, PROTOBUF_C_TYPE_SFIXED64, &fixed64, {0x21, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"double -2.0", 4, PROTOBUF_C_TYPE_DOUBLE, &d, {0x21, 0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {"bool true", 1, PROTOBUF_C_TYPE_BOOL, &yes, {0x08, 0x01}},
        {"enum negative as uint32", 1, PROTOBUF_C_TYPE_ENUM, &enumValue, {0x08, 0xFD, 0xFF, 0xFF, 0xFF, 0x0F}},
        {"string abc", 2, PROTOBUF_C_TYPE_STRING, "abc", {0x12, 0x03, 'a', 'b', 'c'}},
        {"empty string", 2, PROTOBUF_C_TYPE_STRING, "", {0x12, 0x00}},
        {"bytes", 4, PROTOBUF_C_TYPE_BYTES, &bytes, {0x22, 0x03, 0x00, 0xFF, 0x07}},
        {"empty bytes", 4, PROTOBUF_C_TYPE_BYTES, &noBytes, {0x22, 0x00}},
        {"message of length 0", 9, PROTOBUF_C_TYPE_MESSAGE, &messageLength, {0x4A, 0x00}},
        {"message of length 300", 3, PROTOBUF_C_TYPE_MESSAGE, &longMessage, {0x1A, 0xAC, 0x02}},
        {"field 16 takes a two-byte tag", 16, PROTOBUF_C_TYPE_BOOL, &yes, {0x80, 0x01, 0x01}},
        {"largest field number", (1u << 29) - 1, PROTOBUF_C_TYPE_BOOL, &yes, {0xF8, 0xFF, 0xFF, 0xFF, 0x0F, 0x01}},
        {"field number past 2^29 uses a 64-bit tag", 1u << 29, PROTOBUF_C_TYPE_BOOL, &yes,
         {0x80, 0x80, 0x80, 0x80, 0x10, 0x01}},
    };
    for (const Case& c : cases) {
        // All rows fail on the same source line, so the trace is what names the row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pack(c.field, c.type, c.value), c.expected);
    }
}

TEST(RZCrashLogWriterEncoder, MeasuringWritesNothing) {
    MemoryOutput out;
    // One tag byte, one length byte and three characters make 5; the terminator is not counted.
    EXPECT_EQ(rzcrash_writer_pack(nullptr, 2, PROTOBUF_C_TYPE_STRING, "abc"), 5u);
    EXPECT_TRUE(out.bytes().empty());
}

TEST(RZCrashLogWriterEncoder, LongPayloadsPassThroughTheBufferIntact) {
    std::string text(5000, 'x');
    // A repeating alphabet lets a dropped or shifted chunk show up, which a run of one letter
    // would hide.
    for (size_t i = 0; i < text.size(); i++) text[i] = char('a' + i % 26);
    MemoryOutput out;
    uint32_t number = 7;
    rzcrash_writer_pack(out.file(), 1, PROTOBUF_C_TYPE_UINT32, &number);
    size_t size = rzcrash_writer_pack(out.file(), 2, PROTOBUF_C_TYPE_STRING, text.c_str());
    // The length 5000 needs two varint bytes, since one byte reaches only 127.
    EXPECT_EQ(size, 1 + 2 + text.size());
    Bytes bytes = out.bytes();
    ASSERT_EQ(bytes.size(), 2 + size);
    // Skips 2 bytes of the first field plus 3 bytes of the string's tag and length.
    EXPECT_EQ(std::string(bytes.begin() + 5, bytes.end()), text);
}

// A submessage written the way the crash log writer does it (measure, pack
// the length, write) decodes with the generated protobuf-c code.
size_t writeProcessor(rzcrash_output_file* file, uint64_t type, uint64_t subtype) {
    int32_t encoding = 1;
    // For the values used below the sum is 2 + 5 + 2 = 9, because 0x1000007 has 25 bits and needs
    // four varint bytes after its tag.
    size_t size = rzcrash_writer_pack(file, 1, PROTOBUF_C_TYPE_ENUM, &encoding);
    size += rzcrash_writer_pack(file, 2, PROTOBUF_C_TYPE_UINT64, &type);
    size += rzcrash_writer_pack(file, 3, PROTOBUF_C_TYPE_UINT64, &subtype);
    return size;
}

TEST(RZCrashLogWriterEncoder, MeasuredSubmessageDecodesWithProtobufC) {
    MemoryOutput out;
    const char* model = "Model-1";
    rzcrash_writer_pack(out.file(), 1, PROTOBUF_C_TYPE_STRING, model);
    uint32_t length = uint32_t(writeProcessor(nullptr, 0x1000007, 3));
    // Packing a message writes just its tag and length, so the body must follow at once and come
    // from the same arguments that were measured; otherwise the decoder would split the fields at
    // the wrong place.
    rzcrash_writer_pack(out.file(), 2, PROTOBUF_C_TYPE_MESSAGE, &length);
    writeProcessor(out.file(), 0x1000007, 3);
    uint32_t cores = 4, logical = 8;
    rzcrash_writer_pack(out.file(), 3, PROTOBUF_C_TYPE_UINT32, &cores);
    rzcrash_writer_pack(out.file(), 4, PROTOBUF_C_TYPE_UINT32, &logical);
    Bytes bytes = out.bytes();

    auto* info = rzcrashtest::unpackAs<RzcrashStrict__CrashReport__MachineInfo>(
        rzcrash_strict__crash_report__machine_info__descriptor, bytes);
    // The strict schema rejects a message that lacks a required field, so a non-null result also
    // proves that nothing required is missing.
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->model, "Model-1");
    ASSERT_NE(info->processor, nullptr);
    EXPECT_EQ(info->processor->encoding, RZCRASH_STRICT__CRASH_REPORT__PROCESSOR__TYPE_ENCODING__TYPE_ENCODING_MACH);
    EXPECT_EQ(info->processor->type, 0x1000007u);
    EXPECT_EQ(info->processor->subtype, 3u);
    EXPECT_EQ(info->processor_count, 4u);
    EXPECT_EQ(info->logical_processor_count, 8u);
    rzcrashtest::freeUnpacked(info);
}

// protobuf-c numbers its field types 0 to 16, so 17 is the first value past the last one. The
// empty pattern accepts any output from the dying child.
TEST(RZCrashLogWriterEncoderDeathTest, UnknownTypeAborts) {
    uint32_t value = 0;
    EXPECT_DEATH(rzcrash_writer_pack(nullptr, 1, ProtobufCType(17), &value), "");
}

}  // namespace
