// Reads arbitrary bytes as a player statistics record. Whatever was read is
// written again, and that record must read back, with the answer YES, to an
// equal snapshot. The sanitizers watch every read.
#include <cstdint>
#include <vector>

#include "model/VNHGameStateSerializationPlayerStats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // A buffer of exactly the input's size, so that any read past it is caught.
    const std::vector<uint8_t> input(bytes, bytes + size);
    VNHGameStateSerializationPlayerStats read;
    read.handleSerializedPlayerStats(input);
    VNHGameStateSerializationPlayerStats copy;
    if (!copy.handleSerializedPlayerStats(read.binaryRepresentation()) || !(copy == read)) __builtin_trap();
    volatile uint64_t keep = read.totalGames() + read.pairingTotalGames() + read.description().size();
    (void)keep;
    return 0;
}
