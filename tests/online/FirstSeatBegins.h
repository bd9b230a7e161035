// Lets the next game this process deals (from its random()) begin with the
// first seat: the generator is seeded so that the value it gives next deals
// such a game. The match's first participant, who opened it or invited the
// other, then makes the first move.
#pragma once

#include <cstdint>

#include "model/VNHGameState.h"
#include "platform/base/Random.h"

namespace onlinetest {

inline void seedSoThatTheFirstSeatBegins() {
    for (unsigned seed = 1;; ++seed) {
        platform::srandom(seed);
        VNHGameState probe;
        probe.basicSetupWithSeed(uint32_t(platform::random()));
        if (probe.startingPlayerIndex() != 0) continue;
        platform::srandom(seed);
        return;
    }
}

}  // namespace onlinetest
