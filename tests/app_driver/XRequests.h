// The X requests the app makes on its window's connection, counted from a
// moment on, for the quit tests that take the X server away at each request
// of the window's end; and the writes that carry them to the server, one of
// which can be held before it reaches the socket. Kept apart: Xlib's macros
// clash with our headers.
#pragma once

namespace appdriver {

// From now on, counts the requests of the app's window's connection (each
// as Xlib has queued it, before the next one); at the `holdAt`-th (> 0)
// calls `reached`, inside Xlib with the display let go, which may wait
// there. False when the app has no window on X.
bool countXRequests(long holdAt, void (*reached)(long request));
// How many were counted so far.
long xRequestsCounted();

// The next write of requests to the app's window's connection calls
// `reached` first, right before the bytes go to the socket (inside libxcb,
// once it found the socket ready to take them), which may wait there: a
// server that goes meanwhile leaves the write to meet a closed connection.
// False when the app has no window on X.
bool holdNextXWrite(void (*reached)());

}  // namespace appdriver
