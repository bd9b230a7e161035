// The C library's process-wide random() behind a wrapper, so tests can seed it.
// (The seeded game generator that deals cards is a different thing.)
#pragma once

namespace platform {

// ::random(): 0 .. 2^31-1. Any thread.
long random();
// ::srandom(seed).
void srandom(unsigned seed);
// Seeds from the system's entropy, as the app does at start.
void srandomdev();

}  // namespace platform
