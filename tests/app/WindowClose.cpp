/*
 * Opens its own short-lived connection to the X server, finds the window by process id, then asks
 * its client to close it, destroys it or kills the client, and gives any failure's reason as text.
 */
#include "app/WindowClose.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>

#include "support/XWindowOfProcess.h"

// `why` must not be null: each failure writes it, and success leaves it untouched.
bool actOnWindowOfProcess(pid_t pid, WindowAction action, std::string* why) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        *why = "no connection to the X server";
        return false;
    }
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const std::optional<Window> found = testsupport::windowOfProcess(display, pid);
    if (!found) {
        XCloseDisplay(display);
        *why = "no window of the app's process";
        return false;
    }
    bool sent = true;
    bool windowWasThere = true;
    {
        testsupport::XErrorsCounted gone(display);  // the app may have ended meanwhile
        switch (action) {
            case WindowAction::Close: {
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = *found;
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = long(deleteWindow);
                event.xclient.data.l[1] = CurrentTime;
                // With an empty event mask the event goes to the client that created the window,
                // which closes it itself.
                sent = XSendEvent(display, *found, False, NoEventMask, &event) != 0;
                break;
            }
            case WindowAction::Destroy: XDestroyWindow(display, *found); break;
            case WindowAction::KillClient: XKillClient(display, *found); break;
        }
        // Xlib buffers requests and errors come back later, so a window that vanished after the
        // lookup shows here: one error makes this false though `sent` is still true.
        windowWasThere = gone.errors() == 0;  // the server has done it once this returns
    }
    XCloseDisplay(display);
    if (!windowWasThere) *why = "the app's window was gone before the X server could act on it";
    else if (!sent) *why = "the X server refused the event";
    return sent && windowWasThere;
}

