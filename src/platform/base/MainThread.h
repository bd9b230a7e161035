// The main-thread contract, checked. A class whose header says "main thread
// only" puts VNH_ASSERT_MAIN_THREAD() at its entry points; in Debug builds a
// call from another thread logs "<function> called off the main thread" and
// aborts, so a contract broken in a test fails there and not in a user's hands.
// Release builds check nothing.
#pragma once

namespace platform {

// Aborts with a log line naming `function` unless called on the main run
// loop's thread. Any thread.
void checkMainThread(const char* function);

}  // namespace platform

#ifdef NDEBUG
#define VNH_ASSERT_MAIN_THREAD() ((void)0)
#else
#define VNH_ASSERT_MAIN_THREAD() ::platform::checkMainThread(__func__)
#endif
