// Lets the next game this process deals (from its random()) begin with a
// chosen seat: the generator is seeded so that the value it gives next deals
// such a game. With the first seat the match's first participant, who opened
// it or invited the other, makes the first move.
#pragma once

#include <cstdint>

#include "model/VNHGameState.h"
#include "platform/base/Random.h"

namespace onlinetest {

// Seat 1: the other participant, or the stranger an auto-match waits for,
// makes the first move.
inline void seedSoThatTheSeatBegins(unsigned seat) {
    for (unsigned seed = 1;; ++seed) {
        platform::srandom(seed);
        VNHGameState probe;
        probe.basicSetupWithSeed(uint32_t(platform::random()));
        if (probe.startingPlayerIndex() != seat) continue;
        platform::srandom(seed);
        return;
    }
}

inline void seedSoThatTheFirstSeatBegins() { seedSoThatTheSeatBegins(0); }

}  // namespace onlinetest
