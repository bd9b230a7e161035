/*
 * Checks a chunk format, a big-endian 16-bit length, a tag byte and a payload, and the signed
 * integer readers and writers that use the same byte order. Buffers made by the writers are read
 * back through walk(), which turns the callback interface into a vector that can be compared
 * whole. The length counts the tag as well as the payload, and the cases for limits and cuts
 * follow from that. The integer readers take their offset by reference and move it on, so
 * consecutive reads chain.
 */
#include "foundation/DWKNSDataAdditions.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Chunk {
    uint64_t index;
    uint8_t tag;
    Bytes payload;
    bool operator==(const Chunk&) const = default;
};

// Payloads are copied out because the callback gets only a view. The default stop index is far
// beyond what a test buffer can reach, so the walk then runs to its natural end.
std::vector<Chunk> walk(const Bytes& data, uint64_t stopAtIndex = UINT64_MAX) {
    std::vector<Chunk> chunks;
    DWK_enumerateUInt16LengthPrefixedByteTaggedData(data, [&](uint64_t index, ByteView payload, uint8_t tag, bool& stop) {
        chunks.push_back({index, tag, Bytes(payload.begin(), payload.end())});
        // Set after the push, so the chunk at the stop index is still part of the result.
        if (index == stopAtIndex) stop = true;
    });
    return chunks;
}

Bytes chunk(uint8_t tag, const std::string& payload) {
    return DWK_dataByAddingUInt16LengthPrefixAndByteTag(ByteView(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()), tag);
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DWKNSDataAdditions, ChunkWriterLaysOutLengthTagAndPayload) {
    EXPECT_EQ(chunk(7, "ab"), (Bytes{0x00, 0x03, 0x07, 0x61, 0x62}));
    EXPECT_EQ(chunk(1, ""), (Bytes{0x00, 0x01, 0x01}));

    // The largest payload the length field can describe: 65534 bytes plus the tag make 65535, or
    // 0xFFFF, and the two length bytes bring the total to 65537.
    const Bytes largest(65534, 0xAB);
    const Bytes written = DWK_dataByAddingUInt16LengthPrefixAndByteTag(largest, 9);
    ASSERT_EQ(written.size(), 65537u);
    EXPECT_EQ(written[0], 0xFF);
    EXPECT_EQ(written[1], 0xFF);
    EXPECT_EQ(written[2], 9);

    // The byte already in the buffer must survive, as the chunk goes behind it.
    Bytes appended{0xEE};
    DWK_appendUInt16LengthPrefixedChunk(appended, Bytes{0x01}, 4);
    EXPECT_EQ(appended, (Bytes{0xEE, 0x00, 0x02, 0x04, 0x01}));
}

TEST(DWKNSDataAdditions, WalkerDeliversOnlyWholeChunks) {
    const Bytes a = chunk(1, "x");
    const Bytes b = chunk(2, "yz");
    struct Case {
        const char* name;
        Bytes data;
        std::vector<Chunk> expected;
    };
    // A length of 1 means a tag and no payload, which is delivered; a length of 0 leaves no room
    // even for the tag, so the walk ends there although a whole chunk follows. In the truncated
    // row the length 5 asks for a tag and four bytes, but only two bytes remain.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"one byte", {0x00}, {}},
        {"two chunks", a + b, {{0, 1, {'x'}}, {1, 2, {'y', 'z'}}}},
        {"trailing single byte ignored", a + Bytes{0x00}, {{0, 1, {'x'}}}},
        {"truncated chunk not delivered", a + Bytes{0x00, 0x05, 0x03, 0x01}, {{0, 1, {'x'}}}},
        {"length runs far past the end", Bytes{0xFF, 0xFF, 0x01}, {}},
        {"zero length ends the walk", a + Bytes{0x00, 0x00, 0x07} + b, {{0, 1, {'x'}}}},
        {"empty payload", Bytes{0x00, 0x01, 0x05} + b, {{0, 5, {}}, {1, 2, {'y', 'z'}}}},
        {"header without payload at the end", a + Bytes{0x00, 0x01}, {{0, 1, {'x'}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(walk(c.data), c.expected) << c.name;
}

TEST(DWKNSDataAdditions, WalkerStopsWhenAskedAndCountsEveryTag) {
    const Bytes data = chunk(9, "a") + chunk(9, "b") + chunk(3, "c");
    EXPECT_EQ(walk(data, 0).size(), 1u);
    const auto all = walk(data);
    ASSERT_EQ(all.size(), 3u);
    // The index counts chunks whatever their tag, so the lone chunk tagged 3 has index 2, not 0.
    EXPECT_EQ(all[1].index, 1u);
    EXPECT_EQ(all[2].index, 2u);
    EXPECT_EQ(all[2].tag, 3);
}

TEST(DWKNSDataAdditions, NestedChunksWalkInsideAPayload) {
    // Each inner chunk takes 2 + 1 + 2 = 5 bytes, so the outer payload is 10 bytes and its length
    // field reads 11.
    const Bytes inner = chunk(33, "p0") + chunk(33, "p1");
    const Bytes outer = DWK_dataByAddingUInt16LengthPrefixAndByteTag(inner, 2);
    std::vector<std::string> found;
    DWK_enumerateUInt16LengthPrefixedByteTaggedData(outer, [&](uint64_t, ByteView payload, uint8_t tag, bool&) {
        EXPECT_EQ(tag, 2);
        DWK_enumerateUInt16LengthPrefixedByteTaggedData(payload, [&](uint64_t, ByteView p, uint8_t, bool&) {
            found.emplace_back(p.begin(), p.end());
        });
    });
    EXPECT_EQ(found, (std::vector<std::string>{"p0", "p1"}));
}

TEST(DWKNSDataAdditions, RandomChunkSequencesRoundTrip) {
    // The fixed seed gives the same sequences on each run, so a failing round can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<Chunk> written;
        Bytes data;
        const int count = int(rng() % 6);
        for (int i = 0; i < count; ++i) {
            Bytes payload(rng() % 40);
            for (auto& byte : payload) byte = uint8_t(rng());
            const auto tag = uint8_t(rng());
            DWK_appendUInt16LengthPrefixedChunk(data, payload, tag);
            written.push_back({uint64_t(i), tag, payload});
        }
        EXPECT_EQ(walk(data), written);
        // Cutting the buffer anywhere yields exactly the chunks that still fit.
        const size_t cut = data.empty() ? 0 : rng() % data.size();
        // The cut is always short of the full size unless the buffer is empty, so a round with
        // chunks loses at least the end of its last one.
        const Bytes truncated(data.begin(), data.begin() + std::ptrdiff_t(cut));
        const auto partial = walk(truncated);
        ASSERT_LE(partial.size(), written.size());
        size_t used = 0;
        for (size_t i = 0; i < partial.size(); ++i) {
            EXPECT_EQ(partial[i], written[i]);
            used += 3 + written[i].payload.size();
        }
        // Shows that the walker did not give up early: the next chunk must really not fit. With
        // payloads of 4 and 10 bytes and a cut at 15, one chunk is found, used is 7, and the
        // second would need 20. The condition also keeps a round without chunks from indexing past
        // the end.
        if (partial.size() < written.size()) {
            EXPECT_LT(cut, used + 3 + written[partial.size()].payload.size());
        }
    }
}

TEST(DWKNSDataAdditions, IntegersAreBigEndianAndSigned) {
    Bytes data;
    DWK_appendInt16Host(data, -2);
    EXPECT_EQ(data, (Bytes{0xFF, 0xFE}));
    DWK_appendInt32Host(data, 0x01020304);
    DWK_appendInt64Host(data, -1234567890123456789LL);
    // Two, four and eight bytes; the 32-bit value therefore lies at indexes 2 to 5, highest byte
    // first.
    EXPECT_EQ(data.size(), 14u);
    EXPECT_EQ(data[2], 0x01);
    EXPECT_EQ(data[5], 0x04);

    uint64_t offset = 0;
    EXPECT_EQ(DWK_consumeInt16BigAtOffset(data, offset), -2);
    EXPECT_EQ(offset, 2u);
    EXPECT_EQ(DWK_consumeInt32BigAtOffset(data, offset), 0x01020304);
    EXPECT_EQ(offset, 6u);
    EXPECT_EQ(DWK_consumeInt64BigAtOffset(data, offset), -1234567890123456789LL);
    EXPECT_EQ(offset, 14u);

    const Bytes minimum{0x80, 0x00, 0x00, 0x00};
    offset = 0;
    EXPECT_EQ(DWK_consumeInt32BigAtOffset(minimum, offset), INT32_MIN);
}

TEST(DWKNSDataAdditions, ReadingPastTheEndAnswersZeroWithoutTouchingOtherBytes) {
    // The view covers only the first three bytes of a larger buffer: a reader
    // that ignored the bounds would see the 0x7F bytes behind it.
    const Bytes backing{0x12, 0x34, 0x56, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F};
    const ByteView view(backing.data(), 3);
    uint64_t offset = 0;
    EXPECT_EQ(DWK_consumeInt32BigAtOffset(view, offset), 0);
    // The offset moves by the full width even though the read failed.
    EXPECT_EQ(offset, 4u);
    // Only the first of the two bytes lies inside the view; the answer is 0, not a value made from
    // half the number.
    offset = 2;
    EXPECT_EQ(DWK_consumeInt16BigAtOffset(view, offset), 0);
    // Adding the eight bytes to this offset wraps round to 6 in 64 bits, and the read must still
    // answer 0.
    offset = UINT64_MAX - 1;
    EXPECT_EQ(DWK_consumeInt64BigAtOffset(view, offset), 0);
}

}  // namespace
