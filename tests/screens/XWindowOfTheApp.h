// Whether a process has its window on the X server of $DISPLAY, asked over one
// connection kept open: the server answers at once, unlike a picture of the
// whole screen, and no connection after connection queues up at a server busy
// with a starting app. Kept apart from the tests: Xlib's macros clash with
// our headers.
#pragma once

#include <sys/types.h>

class XWindowWatch {
public:
    XWindowWatch() = default;
    ~XWindowWatch();
    XWindowWatch(const XWindowWatch&) = delete;
    XWindowWatch& operator=(const XWindowWatch&) = delete;

    bool hasWindowOf(pid_t pid);

private:
    void* display_ = nullptr;  // Xlib's Display, opened at the first question
};
