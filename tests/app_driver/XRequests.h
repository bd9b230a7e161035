// The X requests the app makes on its window's connection, counted from a
// moment on, for the quit tests that take the X server away at each request
// of the window's end. Kept apart: Xlib's macros clash with our headers.
#pragma once

namespace appdriver {

// From now on, counts the requests of the app's window's connection (each
// as Xlib has queued it, before the next one); at the `holdAt`-th (> 0)
// calls `reached`, inside Xlib with the display let go, which may wait
// there. False when the app has no window on X.
bool countXRequests(long holdAt, void (*reached)(long request));
// How many were counted so far.
long xRequestsCounted();

}  // namespace appdriver
