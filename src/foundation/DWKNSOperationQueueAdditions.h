// Bringing work onto the main thread in the three ways the app needs: run now
// or post, run now or wait, and run later.
#pragma once

#include <functional>

// On the main thread: runs the block at once and returns false. On any other
// thread: posts it to the main queue and returns true at once.
bool DWK_performBlockOnMainThreadIsAsynchronous(const std::function<void()>& block);

// On the main thread: runs the block at once. Elsewhere: runs it on the main
// thread and returns when it has finished. The caller must hold nothing the main
// thread may be waiting for. Returns false (and logs) when the block never ran
// because the main loop was reset meanwhile; what it was to set is then unset.
bool DWK_performBlockOnMainQueueAndWait(const std::function<void()>& block);

// Runs the block on the main queue after the delay (seconds, truncated to whole
// nanoseconds); always asynchronous, even from the main thread.
void DWK_performBlockOnMainQueue(std::function<void()> block, double afterDelay);
