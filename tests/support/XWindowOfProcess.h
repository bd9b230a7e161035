// The top-level X window of a process, found by the _NET_WM_PID it carries
// (SDL sets it). Include after <X11/Xlib.h> and <X11/Xatom.h>, in a file of
// its own: Xlib's macros break the headers after it.
#pragma once

#include <sys/types.h>

#include <optional>

namespace testsupport {

inline std::optional<Window> windowOfProcess(Display* display, pid_t pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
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
    return found;
}

}  // namespace testsupport
