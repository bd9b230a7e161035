// The seeded generator of the deal: MT19937 exactly as in its authors' 2002
// reference (mt19937ar, with seeding by a key array), so that every device
// deals the same deck from a game's seed. Never the platform's random numbers.
//
// MersenneTwister is one generator state; the three plain functions below work
// on the single process-wide state. Neither takes a lock: the deal seeds and
// draws inside VNHGameState's class-wide lock (VNHGameState::dealLock()), so
// two games set up on two threads never interleave their draws.
#pragma once

#include <array>
#include <cstdint>

class MersenneTwister {
public:
    static constexpr int kStateSize = 624;

    // Reference key-array seeding (first seeds with 19650218, then mixes in the
    // key). An empty key seeds as the key {0}.
    void seedByArray(const uint32_t* key, int32_t keyLength);
    // The next tempered output; a state never seeded first seeds itself with 5489.
    uint32_t nextUInt32();
    // nextUInt32() * 2^-32: in [0, 1), never 1.0.
    double nextDouble() { return nextUInt32() * (1.0 / 4294967296.0); }

private:
    void seedWithNumber(uint32_t seed);
    void regenerate();

    std::array<uint32_t, kStateSize> state_{};
    int index_ = kStateSize + 1;  // the reference's mark for "never seeded"
};

// The process-wide generator (only the deal uses it).
void MersenneTwisterSeedByArray(const uint32_t* key, int32_t keyLength);
uint32_t MersenneTwisterNextUInt32();
double MersenneTwisterNextDouble();
