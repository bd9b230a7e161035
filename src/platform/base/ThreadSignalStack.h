// Alternate signal stacks for the threads our code starts. A thread whose own
// stack has overflowed can only run a signal handler (the crash reporter's,
// which writes the crash log) on a stack of its own set aside beforehand, and
// such a stack belongs to one thread. So every thread our code starts calls
// installThreadSignalStack() first thing: queue threads, our std::threads,
// the audio callback thread at its first callback, HTTP transfer threads.
// startThread() starts a std::thread that does so.
//
// A thread inherits the signal mask of the thread that started it, and some
// libraries block every signal in theirs. The first call on a thread also
// unblocks what a crash log needs from it: the fatal signals (blocked, a fault
// kills the process before any handler runs) and the crash reporter's two
// stop signals (ThreadStopSignal.h; blocked, the thread's stack is not in the
// log, and the end of the process takes the thread for one it cannot stop).
//
// Any thread. Cheap after the first call on a thread. The stack is freed when
// the thread exits.
#pragma once

#include <cstddef>
#include <thread>
#include <utility>

namespace platform {

// Size of every alternate signal stack: room for the crash log writer.
inline constexpr size_t kThreadSignalStackSize = 0x10000;

// Gives the calling thread an alternate signal stack unless it has one already
// (of ours or anyone's), and unblocks the signals above. False, with
// *errorNumber set when given, when the stack cannot be allocated or installed.
bool installThreadSignalStack(int* errorNumber = nullptr);

// A std::thread whose body runs after installThreadSignalStack().
template <class Body>
std::thread startThread(Body&& body) {
    return std::thread([body = std::forward<Body>(body)]() mutable {
        installThreadSignalStack();
        body();
    });
}

}  // namespace platform
