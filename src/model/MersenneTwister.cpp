/*
 * Produces a repeatable stream of 32-bit numbers from a block of 624 state words. Seeding fills
 * the block and sets the index to its end, so the next draw first regenerates all the words; each
 * draw then tempers one word and moves the index on. The plain functions at the end share one
 * generator, created on first use, so the sequence repeats only if it is seeded before drawing and
 * nobody else draws in between.
 */
#include "model/MersenneTwister.h"

namespace {

constexpr int N = MersenneTwister::kStateSize;
constexpr int M = 397;
constexpr uint32_t kMatrixA = 0x9908b0dfU;
constexpr uint32_t kUpperMask = 0x80000000U;
constexpr uint32_t kLowerMask = 0x7fffffffU;

MersenneTwister& processGenerator() {
    static auto* generator = new MersenneTwister();
    return *generator;
}

}  // namespace

void MersenneTwister::seedWithNumber(uint32_t seed) {
    state_[0] = seed;
    for (int i = 1; i < N; ++i) {
        state_[i] = 1812433253U * (state_[i - 1] ^ (state_[i - 1] >> 30)) + uint32_t(i);
    }
    index_ = N;
}

void MersenneTwister::seedByArray(const uint32_t* key, int32_t keyLength) {
    static const uint32_t zeroKey[1] = {0};
    if (key == nullptr || keyLength <= 0) {
        key = zeroKey;
        keyLength = 1;
    }
    seedWithNumber(19650218U);
    int i = 1;
    int j = 0;
    // Runs for the longer of 624 and the key length, so each key word is mixed in at least once; a
    // shorter key starts over from its first word.
    for (int k = (N > keyLength ? N : keyLength); k > 0; --k) {
        state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1664525U)) + key[j] + uint32_t(j);
        ++i;
        ++j;
        if (i >= N) {
            state_[0] = state_[N - 1];
            i = 1;
        }
        if (j >= keyLength) j = 0;
    }
    for (int k = N - 1; k > 0; --k) {
        state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1566083941U)) - uint32_t(i);
        ++i;
        if (i >= N) {
            state_[0] = state_[N - 1];
            i = 1;
        }
    }
    state_[0] = 0x80000000U;  // assures a non-zero initial state
}

void MersenneTwister::regenerate() {
    static const uint32_t mag01[2] = {0, kMatrixA};
    int k = 0;
    for (; k < N - M; ++k) {
        const uint32_t y = (state_[k] & kUpperMask) | (state_[k + 1] & kLowerMask);
        state_[k] = state_[k + M] ^ (y >> 1) ^ mag01[y & 1];
    }
    for (; k < N - 1; ++k) {
        const uint32_t y = (state_[k] & kUpperMask) | (state_[k + 1] & kLowerMask);
        // M - N is -227, so this reads words the first loop has already renewed: k = 227 takes
        // state_[0]. The loops must keep this order.
        state_[k] = state_[k + (M - N)] ^ (y >> 1) ^ mag01[y & 1];
    }
    const uint32_t y = (state_[N - 1] & kUpperMask) | (state_[0] & kLowerMask);
    state_[N - 1] = state_[M - 1] ^ (y >> 1) ^ mag01[y & 1];
    index_ = 0;
}

uint32_t MersenneTwister::nextUInt32() {
    if (index_ >= N) {
        // An index of exactly N means a block just seeded or used up, which needs no new seed.
        if (index_ == N + 1) seedWithNumber(5489U);
        regenerate();
    }
    uint32_t y = state_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680U;
    y ^= (y << 15) & 0xefc60000U;
    y ^= y >> 18;
    return y;
}

void MersenneTwisterSeedByArray(const uint32_t* key, int32_t keyLength) {
    processGenerator().seedByArray(key, keyLength);
}

uint32_t MersenneTwisterNextUInt32() { return processGenerator().nextUInt32(); }

double MersenneTwisterNextDouble() { return processGenerator().nextDouble(); }
