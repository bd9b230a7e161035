/*
 * Forwards to the C library's one shared generator.
 */
#include "platform/base/Random.h"

#include <cstdlib>
#include <random>

namespace platform {

// Without the leading :: this would call itself.
long random() { return ::random(); }

void srandom(unsigned seed) { ::srandom(seed); }

void srandomdev() {
    std::random_device device;
    ::srandom(device());
}

}  // namespace platform
