// Tagged chunks and big-endian integers: the building blocks of every byte
// record the game writes (the match record, the game-player record, the player
// statistics record).
//
// A tagged chunk is a 16-bit big-endian length L (counting the tag byte and the
// payload), one tag byte, then L - 1 payload bytes. Chunks are simply
// concatenated; a payload may itself be a sequence of chunks.
//
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/base/Value.h"

using Bytes = platform::Bytes;
using ByteView = std::span<const uint8_t>;

// --- Writers (NSMutableData) ---

// Append the value big-endian; "Host" names the order of the argument.
void DWK_appendInt16Host(Bytes& data, int16_t value);
void DWK_appendInt32Host(Bytes& data, int32_t value);
void DWK_appendInt64Host(Bytes& data, int64_t value);

// One tagged chunk whose payload is the given bytes. The length field is not
// checked: producers keep their payloads within 65,534 bytes.
Bytes DWK_dataByAddingUInt16LengthPrefixAndByteTag(ByteView payload, uint8_t tag);
// Appends the same chunk to data.
void DWK_appendUInt16LengthPrefixedChunk(Bytes& data, ByteView payload, uint8_t tag);

// --- Readers (NSData) ---

// Read a big-endian signed integer at offset and advance offset by the width.
// Callers check that enough bytes remain; a read that would run past the end
// answers 0 (and still advances) rather than touching bytes outside the buffer.
int16_t DWK_consumeInt16BigAtOffset(ByteView data, uint64_t& offset);
int32_t DWK_consumeInt32BigAtOffset(ByteView data, uint64_t& offset);
int64_t DWK_consumeInt64BigAtOffset(ByteView data, uint64_t& offset);

// The block of the chunk walk: the chunk's ordinal (every tag counts), a view of
// its payload inside the walked buffer (valid only during the call: copy what
// you keep), its tag, and a stop flag to end the walk.
using DWKTaggedChunkBlock = std::function<void(uint64_t index, ByteView payload, uint8_t tag, bool& stop)>;

// Walks data chunk by chunk. A chunk whose length runs past the end, a zero
// length (no room for the tag) or a trailing single byte ends the walk quietly:
// the caller judges from what it received whether the record was complete.
// Never reads outside data.
void DWK_enumerateUInt16LengthPrefixedByteTaggedData(ByteView data, const DWKTaggedChunkBlock& block);
