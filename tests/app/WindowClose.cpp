#include "app/WindowClose.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>

bool actOnWindowOfProcess(pid_t pid, WindowAction action, std::string* why) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        *why = "no connection to the X server";
        return false;
    }
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (pidAtom != None && XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) == Success &&
                data && items == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid)
                found = children[i];
            if (data) XFree(data);
        }
        if (children) XFree(children);
    }
    if (!found) {
        XCloseDisplay(display);
        *why = "no window of the app's process";
        return false;
    }
    bool sent = true;
    switch (action) {
        case WindowAction::Close: {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = *found;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            sent = XSendEvent(display, *found, False, NoEventMask, &event) != 0;
            break;
        }
        case WindowAction::Destroy: XDestroyWindow(display, *found); break;
        case WindowAction::KillClient: XKillClient(display, *found); break;
    }
    XSync(display, False);  // the server has done it once this returns
    XCloseDisplay(display);
    if (!sent) *why = "the X server refused the event";
    return sent;
}

