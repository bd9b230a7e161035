// Walks arbitrary bytes as tagged chunks, nested chunks inside each payload,
// and reads integers at every offset, so that the sanitizers see any read
// outside the input. The input is copied into a buffer of exactly its size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/DWKNSDataAdditions.h"

namespace {

void walk(ByteView data, int depth, uint64_t& sink) {
    DWK_enumerateUInt16LengthPrefixedByteTaggedData(data, [&](uint64_t index, ByteView payload, uint8_t tag, bool& stop) {
        // A chunk lies inside what was walked.
        if (payload.data() < data.data() || payload.data() + payload.size() > data.data() + data.size()) __builtin_trap();
        sink += index + tag + payload.size();
        for (uint8_t b : payload) sink += b;
        if (depth < 4) walk(payload, depth + 1, sink);
        if (tag == 0xFF && index == 3) stop = true;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::vector<uint8_t> input(bytes, bytes + size);
    const ByteView data(input.data(), input.size());
    uint64_t sink = 0;
    walk(data, 0, sink);
    for (uint64_t offset = 0; offset <= size + 8; ++offset) {
        uint64_t o = offset;
        sink += uint64_t(DWK_consumeInt16BigAtOffset(data, o));
        o = offset;
        sink += uint64_t(DWK_consumeInt32BigAtOffset(data, o));
        o = offset;
        sink += uint64_t(DWK_consumeInt64BigAtOffset(data, o));
    }
    // Writing the input as a chunk and walking it gives the input back.
    if (size <= 65534) {
        const Bytes chunk = DWK_dataByAddingUInt16LengthPrefixAndByteTag(data, 7);
        bool seen = false;
        DWK_enumerateUInt16LengthPrefixedByteTaggedData(chunk, [&](uint64_t, ByteView payload, uint8_t tag, bool&) {
            if (seen || tag != 7 || payload.size() != size || (size && std::memcmp(payload.data(), bytes, size) != 0)) {
                __builtin_trap();
            }
            seen = true;
        });
        if (!seen) __builtin_trap();
    }
    volatile uint64_t keep = sink;
    (void)keep;
    return 0;
}
