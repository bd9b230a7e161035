/*
 * Writes and reads big-endian integers and tagged chunks. The functions for each integer width
 * share two templates that work by shifts, so the machine's own byte order plays no part. The
 * chunk walk takes apart what the chunk writer lays down, without copying.
 */
#include "foundation/DWKNSDataAdditions.h"

namespace {

template <class T>
void appendBig(Bytes& data, T value) {
    // Shifting the unsigned twin keeps the two's complement bytes: -2 as int16_t appends FF FE.
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (int shift = int(sizeof(T) * 8) - 8; shift >= 0; shift -= 8) {
        data.push_back(uint8_t(bits >> shift));
    }
}

template <class T>
T consumeBig(ByteView data, uint64_t& offset) {
    const uint64_t start = offset;
    offset += sizeof(T);
    // Testing start first keeps the subtraction from wrapping around.
    if (start > data.size() || data.size() - start < sizeof(T)) return 0;
    std::make_unsigned_t<T> bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits = (bits << 8) | data[start + i];
    return static_cast<T>(bits);
}

}  // namespace

void DWK_appendInt16Host(Bytes& data, int16_t value) { appendBig(data, value); }
void DWK_appendInt32Host(Bytes& data, int32_t value) { appendBig(data, value); }
void DWK_appendInt64Host(Bytes& data, int64_t value) { appendBig(data, value); }

int16_t DWK_consumeInt16BigAtOffset(ByteView data, uint64_t& offset) { return consumeBig<int16_t>(data, offset); }
int32_t DWK_consumeInt32BigAtOffset(ByteView data, uint64_t& offset) { return consumeBig<int32_t>(data, offset); }
int64_t DWK_consumeInt64BigAtOffset(ByteView data, uint64_t& offset) { return consumeBig<int64_t>(data, offset); }

void DWK_appendUInt16LengthPrefixedChunk(Bytes& data, ByteView payload, uint8_t tag) {
    const auto length = uint16_t(payload.size() + 1);
    // The payload must not be a view into data, because reserve may move the buffer.
    data.reserve(data.size() + 3 + payload.size());
    data.push_back(uint8_t(length >> 8));
    data.push_back(uint8_t(length));
    data.push_back(tag);
    data.insert(data.end(), payload.begin(), payload.end());
}

Bytes DWK_dataByAddingUInt16LengthPrefixAndByteTag(ByteView payload, uint8_t tag) {
    Bytes chunk;
    DWK_appendUInt16LengthPrefixedChunk(chunk, payload, tag);
    return chunk;
}

void DWK_enumerateUInt16LengthPrefixedByteTaggedData(ByteView data, const DWKTaggedChunkBlock& block) {
    const size_t size = data.size();
    size_t p = 0;
    uint64_t index = 0;
    // Every comparison is phrased as "what remains" so that no sum can overflow.
    while (size - p >= 2) {
        const size_t length = size_t(data[p]) << 8 | data[p + 1];
        if (length == 0) return;  // no room for the tag
        if (length > size - p - 2) return;  // truncated chunk
        bool stop = false;
        // For 00 03 07 AA BB the length is 3, the tag 07 and the payload AA BB; the next chunk
        // starts at 5.
        block(index, data.subspan(p + 3, length - 1), data[p + 2], stop);
        if (stop) return;
        ++index;
        p += 2 + length;
    }
}
