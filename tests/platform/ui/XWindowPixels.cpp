/*
 * Reads single pixels of this process's own window back from the X server, over a display
 * connection of its own.
 */
#include "platform/ui/XWindowPixels.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include "support/XWindowOfProcess.h"

namespace testsupport {

struct XWindowPixels::Impl {
    Display* display = XOpenDisplay(nullptr);
    ~Impl() {
        if (display) XCloseDisplay(display);
    }
    std::optional<::Window> find() const {
        return display ? testsupport::windowOfProcess(display, getpid()) : std::nullopt;
    }
};

XWindowPixels::XWindowPixels() : impl_(std::make_unique<Impl>()) {}
XWindowPixels::~XWindowPixels() = default;

std::optional<unsigned long> XWindowPixels::at(int x, int y) {
    // Looked up anew at each call, so a window made after this object is found too.
    const auto window = impl_->find();
    if (!window) return std::nullopt;
    XImage* image = XGetImage(impl_->display, *window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    // Drops whatever lies above the 24 colour bits, so values compare equal to 0xRRGGBB.
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

}  // namespace testsupport
