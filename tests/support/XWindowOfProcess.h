// The top-level X window of a process, found by the _NET_WM_PID it carries
// (SDL sets it). Include after <X11/Xlib.h> and <X11/Xatom.h>, in a file of
// its own: Xlib's macros break the headers after it.
#pragma once

#include <sys/types.h>

#include <optional>

namespace testsupport {

// Another client's window can go away between the moment it is listed and the
// moment it is asked about (an app ending or crashing beside the test). Xlib's
// own handler ends the whole test process on that error; while this is alive,
// errors on the given connection are counted instead and the rest go on to
// the handler that was there before. Tests ask the X server from one thread,
// so the guards nest.
class XErrorsCounted {
  public:
    explicit XErrorsCounted(Display* display) : display_(display), outer_(counted) {
        counted = this;
        previous_ = XSetErrorHandler(&onError);
    }
    ~XErrorsCounted() {
        XSync(display_, False);  // errors of what was asked arrive while this handler is in place
        XSetErrorHandler(previous_);
        counted = outer_;
    }
    XErrorsCounted(const XErrorsCounted&) = delete;
    XErrorsCounted& operator=(const XErrorsCounted&) = delete;

    int errors() {
        XSync(display_, False);
        return errors_;
    }

  private:
    static int onError(Display* display, XErrorEvent* error) {
        XErrorsCounted* outermost = nullptr;
        for (XErrorsCounted* guard = counted; guard; guard = guard->outer_) {
            if (guard->display_ == display) {
                ++guard->errors_;
                return 0;
            }
            outermost = guard;
        }
        return outermost && outermost->previous_ ? outermost->previous_(display, error) : 0;
    }

    static inline XErrorsCounted* counted = nullptr;
    Display* display_;
    XErrorsCounted* outer_;
    XErrorHandler previous_ = nullptr;
    int errors_ = 0;
};

inline std::optional<Window> windowOfProcess(Display* display, pid_t pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    XErrorsCounted gone(display);  // a listed window may be gone when asked about: it is then not the one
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
