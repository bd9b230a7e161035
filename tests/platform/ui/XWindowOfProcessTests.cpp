// The tests find an app's window among every client's windows on the X server;
// a window of another client that goes away while they look must not end the
// test (Xlib's own error handler exits the process).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/XvfbServer.h"

// Last: Xlib's macros break the headers after it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "support/XWindowOfProcess.h"

namespace {

Window windowWithPid(Display* display, unsigned long pid) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    return window;
}

}  // namespace

TEST(WindowHostXvfbWindowOfProcess, WindowsThatGoAwayWhileTheyAreListedAreNotTheOneAndEndNothing) {
    testsupport::XvfbServer server;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    Display* ours = XOpenDisplay(nullptr);
    Display* theirs = XOpenDisplay(nullptr);
    ASSERT_TRUE(ours && theirs);

    // Asked about a window that is gone: counted, and the process goes on.
    const Window gone = windowWithPid(theirs, 1);
    XDestroyWindow(theirs, gone);
    XSync(theirs, False);
    {
        testsupport::XErrorsCounted errors(ours);
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(ours, gone, XInternAtom(ours, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data);
        if (data) XFree(data);
        EXPECT_EQ(errors.errors(), 1);
    }

    // Another client makes and ends windows all the while: the one sought is
    // always found (it lies below them, so it is met first), and the others are
    // never taken for it.
    const pid_t sought = 4242;
    const Window kept = windowWithPid(theirs, sought);
    XSync(theirs, False);
    std::atomic<bool> stop = false;
    std::atomic<int> churned = 0;
    std::thread churn([&] {
        Display* other = XOpenDisplay(nullptr);
        while (!stop) {
            Window windows[50];
            for (Window& window : windows) window = windowWithPid(other, 7);
            XSync(other, False);
            for (Window window : windows) XDestroyWindow(other, window);
            XSync(other, False);
            ++churned;
        }
        XCloseDisplay(other);
    });
    int looks = 0;
    while (churned < 200 || looks < 200) {
        const auto found = testsupport::windowOfProcess(ours, sought);
        ASSERT_TRUE(found.has_value()) << "after " << looks << " looks";
        EXPECT_EQ(*found, kept);
        // A process with no window: every churned window is asked about.
        EXPECT_FALSE(testsupport::windowOfProcess(ours, sought + 1).has_value());
        ++looks;
    }
    stop = true;
    churn.join();
    EXPECT_FALSE(testsupport::windowOfProcess(ours, 7).has_value()) << "only the windows of the churn had pid 7";
    XCloseDisplay(theirs);
    XCloseDisplay(ours);
}
